/*
 * Runs CSerialIO against a pseudo-terminal, so that opening, line settings, writing and reading
 * can be checked without an instrument. A ComPort ties a COM number to a device path, Open
 * resolves that number, and the Pty object plays the far end by sending bytes and collecting what
 * was written. Bytes cross the terminal with a delay, so the tests wait with Eventually for an
 * exact byte count before they read. Calls on CSerialIO report 1 for success and 0 for refusal.
 */
#include "app/instrument/SerialPort.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <string>

#include "tests/app/instrument/xystage_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using xystagetest::ComPort;
using xystagetest::Eventually;
using xystagetest::Pty;

// Each Open of this number here happens under a ComPort, so the tests do not reach for the
// machine's own /dev/ttyS40.
constexpr int kSerialPort = 41;

TEST(SerialPortNames, ComNumbersResolveToTheirDeviceOrTheirVariable) {
  EXPECT_EQ(ResolveComDevice(-1), "");
  EXPECT_EQ(ResolveComDevice(0), "");  // COM0 has no device of its own
  EXPECT_EQ(ResolveComDevice(1), "/dev/ttyS0");
  // Without a variable the device number is one below the COM number: 12 gives ttyS11.
  EXPECT_EQ(ResolveComDevice(12), "/dev/ttyS11");
  {
    ComPort named(12, "/dev/ttyUSB3");
    EXPECT_EQ(ResolveComDevice(12), "/dev/ttyUSB3");
    // The variable belongs to one number only: naming COM12 leaves COM13 on its default.
    EXPECT_EQ(ResolveComDevice(13), "/dev/ttyS12");
  }
  ComPort zero(0, "/dev/pts/9");
  EXPECT_EQ(ResolveComDevice(0), "/dev/pts/9");
}

// One object goes through several refused opens before a good one, which also shows that a failure
// leaves it usable.
TEST(SerialPortOpen, TakesOnlyAFreeTerminalDevice) {
  CSerialIO port;
  EXPECT_EQ(port.Open(-1), 0);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.PortNumber(), -1);

  testsupport::TempDir dir;
  testsupport::WriteBytes(dir / "plain", "not a port");
  {
    ComPort named(kSerialPort, dir / "plain");
    EXPECT_EQ(port.Open(kSerialPort), 0) << "a plain file is no serial port";
    // The refused file must keep its bytes: the attempt may neither truncate it nor write to it.
    EXPECT_EQ(testsupport::ReadBytes(dir / "plain"), "not a port");
  }
  {
    ComPort named(kSerialPort, dir / "missing");
    EXPECT_EQ(port.Open(kSerialPort), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing")) << "an open never creates the device";
  }

  Pty pty;
  ASSERT_FALSE(pty.path().empty());
  ComPort named(kSerialPort, pty.path());
  ASSERT_EQ(port.Open(kSerialPort), 1);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.PortNumber(), kSerialPort);

  CSerialIO second;
  EXPECT_EQ(second.Open(kSerialPort), 0) << "the port is held by the first object";
  port.Close();
  EXPECT_EQ(port.PortNumber(), -1);
  EXPECT_EQ(second.Open(kSerialPort), 1) << "a closed port can be opened again";
}

TEST(SerialPortOpen, DrainsWhatWaitsUpToTheFirstTerminator) {
  Pty pty;
  ComPort named(kSerialPort, pty.path());
  pty.Send("stale\rnext");
  // All 10 bytes (5 + CR + 4) must have arrived before Open, otherwise its drain could run before
  // the terminator is there.
  ASSERT_TRUE(Eventually([&] { return pty.Waiting() == 10; }));
  CSerialIO port;
  ASSERT_EQ(port.Open(kSerialPort), 1);
  char buffer[CSerialIO::kBufferSize] = {};
  // Open took "stale" and its CR, 6 of the 10 bytes, and left the 4 behind them for the first
  // Read.
  ASSERT_TRUE(Eventually([&] { return port.BytesWaiting() == 4; }));
  ASSERT_EQ(port.Read(buffer), 1);
  EXPECT_STREQ(buffer, "next");
}

TEST(SerialPortLine, SettingsAre38400EightNoneOneWithoutSoftwareFlowControl) {
  Pty pty;
  ComPort named(kSerialPort, pty.path());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.keep(), &before), 0);
  // Starts from the opposite of what is wanted, so a flag that SetLineSettings leaves untouched
  // fails the checks below.
  before.c_iflag |= IXON | IXOFF | INPCK;
  before.c_cflag |= PARENB | CSTOPB;
  cfsetospeed(&before, B9600);
  ASSERT_EQ(tcsetattr(pty.keep(), TCSANOW, &before), 0);

  CSerialIO port;
  ASSERT_EQ(port.Open(kSerialPort), 1);
  EXPECT_EQ(port.SetLineSettings(), 1);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.keep(), &after), 0);
  EXPECT_EQ(cfgetospeed(&after), B38400);
  EXPECT_EQ(cfgetispeed(&after), B38400);
  // CSIZE is a field of several bits, so it is compared as a whole rather than tested for a set
  // bit.
  EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(after.c_iflag & (IXON | IXOFF | IXANY | INPCK), 0u);
  // Binary transfer: CR reaches the program as CR, nothing is echoed or edited.
  EXPECT_EQ(after.c_iflag & (ICRNL | IGNCR | INLCR), 0u);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(after.c_oflag & OPOST, 0u);
}

TEST(SerialPortWrite, OneLineOfAtMost1022BytesAndOneTerminator) {
  Pty pty;
  ComPort named(kSerialPort, pty.path());
  CSerialIO port;
  EXPECT_EQ(port.Write("closed", 6), 0);
  ASSERT_EQ(port.Open(kSerialPort), 1);

  const std::string command = "AXISX:GOABS -1.000000";
  ASSERT_EQ(port.Write(command.c_str(), static_cast<int>(command.size())), 1);
  // The terminator is added by Write and is not part of the length passed in, hence size() + 1.
  EXPECT_EQ(pty.Receive(command.size() + 1), command + "\r");

  const std::string longest(1022, 'a');
  ASSERT_EQ(port.Write(longest.c_str(), 1022), 1);
  EXPECT_EQ(pty.Receive(1023), longest + "\r");

  const std::string tooLong(1023, 'b');
  // Both refusals are judged by the Receive at the end: a leaked 'b' would arrive ahead of the
  // "x".
  EXPECT_EQ(port.Write(tooLong.c_str(), 1023), 0);
  EXPECT_EQ(port.Write(tooLong.c_str(), -1), 0);
  port.SetTerminator('\n');
  ASSERT_EQ(port.Write("x", 1), 1);
  EXPECT_EQ(pty.Receive(2), "x\n") << "nothing of the refused lines went out";
}

TEST(SerialPortRead, TakesOnlyWhatWaitsUpToTheTerminator) {
  Pty pty;
  ComPort named(kSerialPort, pty.path());
  CSerialIO port;
  char buffer[CSerialIO::kBufferSize] = {};
  EXPECT_EQ(port.Read(buffer), 0) << "closed";
  ASSERT_EQ(port.Open(kSerialPort), 1);
  EXPECT_EQ(port.Read(nullptr), 0);

  // The buffer and the flag start with wrong values, so the checks prove that Read sets both even
  // when nothing waits.
  buffer[0] = 'z';
  bool ended = true;
  EXPECT_EQ(port.Read(buffer, &ended), 1) << "nothing waiting";
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(ended);

  pty.Send("OK\rXY");
  ASSERT_TRUE(Eventually([&] { return port.BytesWaiting() == 5; }));
  // Takes 3 of the 5 bytes. The CR is consumed but not stored, and the 2 after it stay for the
  // next Read.
  ASSERT_EQ(port.Read(buffer, &ended), 1);
  EXPECT_STREQ(buffer, "OK");
  EXPECT_TRUE(ended);
  EXPECT_EQ(port.BytesWaiting(), 2);
  ASSERT_EQ(port.Read(buffer, &ended), 1);
  EXPECT_STREQ(buffer, "XY");
  // A Read that runs out of bytes still returns 1; only the flag tells a partial line from a
  // finished one.
  EXPECT_FALSE(ended);

  pty.Send(std::string(1100, 'q'));
  ASSERT_TRUE(Eventually([&] { return port.BytesWaiting() == 1100; }));
  ASSERT_EQ(port.Read(buffer), 1);
  EXPECT_EQ(std::string(buffer), std::string(1022, 'q')) << "the 1023rd byte is dropped";
  // 1022 bytes are stored and one more is taken and lost, so 1100 - 1023 = 77 remain.
  EXPECT_EQ(port.BytesWaiting(), 77);

  pty.Send("left\r");
  // The 77 left over plus the 5 just sent. Discard clears them all, whereas the drain in Open
  // stops at the first terminator.
  ASSERT_TRUE(Eventually([&] { return port.BytesWaiting() == 82; }));
  port.Discard();
  EXPECT_EQ(port.BytesWaiting(), 0);
}

}  // namespace
