/*
 * Talks to the simulated stage controller through its terminal device, as a client program would,
 * with commands ended by CR and one reply line for each. Line does the raw file work, while the
 * controller object gives the tests its inner state and its fault switches. Motion and reply
 * delays follow a counter that the test advances, but waiting for a reply takes real time. State
 * carries over from one command to the next within a test, so the order of the steps matters.
 */
#include "sim/xystage/StageController.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// The program's side of the line, as bare file operations.
class Line {
 public:
  // Reads must not block, as ReadLine keeps its own time limit. Raw mode matters too: a cooked
  // terminal could echo bytes or turn the CR that ends a reply into a newline. A failed open shows
  // only through Ok().
  explicit Line(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~Line() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  void Write(const std::string& bytes) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    // The result is dropped on purpose; a lost command shows up as a missing reply.
    static_cast<void>(n);
  }
  // One reply line without its CR; "<none>" when none came within 300 ms.
  std::string ReadLine() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
      char c = 0;
      // Reading single bytes leaves whatever follows the CR for the next call.
      if (::read(fd_, &c, 1) == 1) {
        if (c == '\r') {
          std::string line = buffer_;
          buffer_.clear();
          return line;
        }
        // Bytes of an unfinished line stay here after a timeout, and the next call goes on from
        // them.
        buffer_.push_back(c);
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    return "<none>";
  }
  // A reply left unread earlier would be taken for the answer to this command.
  std::string Ask(const std::string& command) {
    Write(command + "\r");
    return ReadLine();
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

class StageControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Ok());
    ASSERT_TRUE(line.Ok());
  }
  // The order of these members matters: the controller reads now, and the line opens the
  // controller's device. They are destroyed in reverse, so the line closes first.
  std::atomic<uint32_t> now{1000};
  sim::xystage::StageController sim{[this] { return now.load(); }};
  Line line{sim.DevicePath()};
};

TEST_F(StageControllerTest, AnswersItsCommandSet) {
  struct Case {
    const char* command;
    const char* reply;
  };
  // E20 stands for a line that cannot be parsed, E22 for a well-formed one with a value that is
  // not accepted. Point 5 lies within 0 to 63 but was never taught, so GOTCH 5 gets E22.
  const Case cases[] = {
      {"*IDN?", sim::xystage::kDefaultIdentification},
      {"AXISX:DRDIV 4", "OK"},
      {"AXISY:UNIT 1", "OK"},
      {"AXISX:HOMEP 10.000000", "OK"},
      {"AXISY:HOMEP 20.000000", "OK"},
      {"AXISX:STANDARD 0.004000", "OK"},
      {"AXISY:SELSP 9", "OK"},
      {"MOTIONAll?", "4"},
      {"AXISX:POS?", "0.000"},
      {"TCH00 1.500000/2.500000/N/N/N/N", "OK"},
      {"TCH63 3.000000/4.000000/N/N/N/N", "OK"},
      {"STOP 0", "OK"},
      // Syntax, range and delimiter errors.
      {"HELLO", "E20"},
      {"AXISZ:POS?", "E20"},
      {"AXISX:DRDIV", "E20"},
      {"AXISX:DRDIV four", "E20"},
      {"AXISX:POS? 1", "E20"},
      {"AXISY:UNIT 4", "E22"},
      {"AXISY:SELSP 10", "E22"},
      {"AXISX:STANDARD 0", "E22"},
      {"AXISX:GOABS 55.5", "E22"},
      {"AXISX:GOABS -5.5", "E22"},
      {"TCH64 1.000000/1.000000/N/N/N/N", "E22"},
      {"TCH01 1.000000/1.000000", "E20"},
      {"TCH01 x/1.000000/N/N/N/N", "E20"},
      {"GOTCH 5", "E22"},
      {"AXISALL:GO NOWHERE", "E20"},
  };
  for (const Case& c : cases) EXPECT_EQ(line.Ask(c.command), c.reply) << c.command;
  // The refused "DRDIV four" and "STANDARD 0" have left the earlier values in place.
  EXPECT_EQ(sim.DriverDivision('X'), 4);
  EXPECT_DOUBLE_EQ(sim.Resolution('X'), 0.004);
  EXPECT_DOUBLE_EQ(sim.TeachingPoints()[63].second, 4.0);

  line.Write("AXISX:POS?\n");
  EXPECT_EQ(line.ReadLine(), "E21") << "a line must end in CR";
  EXPECT_EQ(sim.Commands().back(), "AXISX:POS?");
  // Refused lines are logged as well; the extra one is the line that ended in a newline.
  EXPECT_EQ(sim.Commands().size(), std::size(cases) + 1);
}

TEST_F(StageControllerTest, AxesMoveAtTheirSpeedWithMotionBits) {
  sim.SetSpeed(10.0);
  ASSERT_EQ(line.Ask("AXISX:GOABS 10.000000"), "OK");
  // Bit 1 stands for X moving and 2 for Y, so 3 is both; 4 means that both are at rest.
  EXPECT_EQ(line.Ask("MOTIONAll?"), "1");
  ASSERT_EQ(line.Ask("AXISY:GOABS 5.000000"), "OK") << "one axis may start while the other moves";
  EXPECT_EQ(line.Ask("MOTIONAll?"), "3");
  EXPECT_EQ(line.Ask("AXISALL:GO ORG"), "E01");
  now += 500;
  // 0.5 s at 10 per second is 5. Y has reached its target by then, so only the bit of X remains.
  EXPECT_EQ(line.Ask("AXISX:POS?"), "5.000");
  EXPECT_EQ(line.Ask("MOTIONAll?"), "1");
  now += 500;
  EXPECT_EQ(line.Ask("MOTIONAll?"), "4");
  EXPECT_EQ(line.Ask("AXISY:POS?"), "5.000");

  // STOP freezes both axes where they are.
  ASSERT_EQ(line.Ask("AXISX:HOMEP 30.000000"), "OK");
  ASSERT_EQ(line.Ask("AXISALL:GO HOME"), "OK");
  // In 1 s X goes from 10 to 20 on its way to 30, while Y has already come from 5 to 0.
  now += 1000;
  ASSERT_EQ(line.Ask("STOP 0"), "OK");
  EXPECT_EQ(line.Ask("MOTIONAll?"), "4");
  EXPECT_EQ(line.Ask("AXISX:POS?"), "20.000");
  EXPECT_EQ(line.Ask("AXISY:POS?"), "0.000");

  ASSERT_EQ(line.Ask("TCH02 40.000000/50.000000/N/N/N/N"), "OK");
  ASSERT_EQ(line.Ask("GOTCH 2"), "OK");
  now += 10000;
  EXPECT_DOUBLE_EQ(sim.PositionX(), 40.0);
  EXPECT_DOUBLE_EQ(sim.PositionY(), 50.0);
  ASSERT_EQ(line.Ask("AXISALL:GO ORG"), "OK");
  now += 10000;
  EXPECT_EQ(line.Ask("AXISY:POS?"), "0.000");
}

TEST_F(StageControllerTest, FaultsCanBeInjected) {
  sim.SetIdentification("OTHER,1");
  EXPECT_EQ(line.Ask("*IDN?"), "OTHER,1");

  // ReplyNext holds for one command, whereas ReplyTo below answers that command until it is reset.
  sim.ReplyNext("E40");
  EXPECT_EQ(line.Ask("AXISX:GOABS 3.000000"), "E40");
  EXPECT_FALSE(sim.Moving()) << "an error reply carries out nothing";
  sim.ReplyTo("AXISX:GOABS", "E02");
  EXPECT_EQ(line.Ask("AXISX:GOABS 3.000000"), "E02");
  EXPECT_EQ(line.Ask("AXISX:GOABS 4.000000"), "E02");
  sim.ReplyTo("AXISX:GOABS", "");
  EXPECT_EQ(line.Ask("AXISX:GOABS 4.000000"), "OK");
  now += 10000;

  sim.SetNeverStops(true);
  // Both motion bits stay set although no axis has a way left to go, until STOP clears them.
  EXPECT_EQ(line.Ask("MOTIONAll?"), "3");
  EXPECT_EQ(line.Ask("MOTIONAll?"), "3");
  EXPECT_EQ(line.Ask("STOP 0"), "OK");
  EXPECT_EQ(line.Ask("MOTIONAll?"), "4");

  sim.SetNoReply(true);
  EXPECT_EQ(line.Ask("MOTIONAll?"), "<none>");
  sim.SetNoReply(false);

  sim.SetReplyDelay(200);
  // Ask would not do here, as the reply is held until the test's clock has moved by the full 200
  // ms; at 199 there is still none.
  line.Write("AXISX:POS?\r");
  EXPECT_EQ(line.ReadLine(), "<none>");
  now += 199;
  EXPECT_EQ(line.ReadLine(), "<none>");
  now += 1;
  EXPECT_EQ(line.ReadLine(), "4.000");
  ASSERT_TRUE(sim.WaitIdle());

  // The reply comes in two pieces, and ReadLine must join them up to the CR.
  sim.SendRaw("E0");
  sim.SendRaw("1\r");
  EXPECT_EQ(line.ReadLine(), "E01");
}

}  // namespace
