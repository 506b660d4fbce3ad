/*
 * Tests the stage class that the program works with: settings, connection, waiting, clamping,
 * teaching files and dummy mode. The fixture writes a settings file into a fresh folder and puts a
 * simulated controller behind the configured COM port. A test then connects, moves or loads
 * points, and compares the recorded commands, the simulated position and the time spent on the
 * manual clock. Connecting has to come first for anything that reaches the controller, while
 * clamping and dummy mode need only the settings. The table tests near the end feed unusable files
 * and values, and the last test runs on the real clock.
 */
#include "app/instrument/XYStage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/numconv.h"
#include "platform/core/profile.h"
#include "sim/xystage/SimulatedStage.h"
#include "sim/xystage/StageController.h"
#include "tests/app/instrument/xystage_test_support.h"
#include "tests/support/program_log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using xystagetest::ComPort;
using xystagetest::ManualClock;

// The same number as PortNo in the settings text of SetUp. A test that writes its own settings and
// wants to reach the simulator has to repeat it.
constexpr int kStagePort = 44;

// Splits the file of expected commands. A newline at the end of the text adds no empty last entry,
// so the result can be compared directly with the recorded list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A stage whose settings file is in a fresh folder, on a simulated clock,
// with its controller on "COM44".
class StageTest : public ::testing::Test {
 protected:
  // The line watch and the clock are attached before any test connects. The settings are only
  // written here; the stage reads them when it connects or when ReadSettings is called.
  void SetUp() override {
    ASSERT_TRUE(sim.Ok());
    settle.Watch(&stage.m_Control.Port());
    clock.afterSleep = [this] { settle.Wait(); };
    stage.SetIniBasePath(dir / "Lumivex");
    stage.SetClock(&clock);
    WriteSettings("PortNo=44\r\nMinPositionX=0\r\nMaxPositionX=50\r\nMinPositionY=0\r\nMaxPositionY=50\r\n");
  }
  // Replaces the whole file, so keys from an earlier call are gone. The flush makes the next read
  // see the new text instead of cached values.
  void WriteSettings(const std::string& keys) {
    testsupport::WriteBytes(dir / "Lumivex.ini", "[XYSTAGE]\r\n" + keys);
    plat::FlushProfileCache();
  }
  std::vector<std::string> Sent() {
    settle.Wait();
    return sim.Commands();
  }
  // Connect returns only after its last wait for stillness, so a test starts with the stage at
  // rest at the origin and an empty record.
  void Connect() {
    ASSERT_EQ(stage.Connect(), 1);
    sim.ClearRecord();
  }

  // The order is one of dependence: sim reads clock, settle and com use sim, and stage opens the
  // port that com provides. In reverse, the stage is destroyed while its port still exists.
  testsupport::TempDir dir;
  ManualClock clock;
  sim::xystage::StageController sim{[this] { return clock.Now(); }};
  xystagetest::LineSettle settle{sim};
  ComPort com{kStagePort, sim.DevicePath()};
  CXYStage stage;
};

TEST_F(StageTest, ConnectSendsThirteenCommandsThenWaitsReturnsToOriginAndWaits) {
  ASSERT_EQ(stage.Connect(), 1);
  EXPECT_EQ(stage.m_bConnected, 1);
  EXPECT_EQ(stage.SettingsPath(), dir / "Lumivex.ini");
  const std::vector<std::string> sent = Sent();
  // One identification query, five parameters for each axis and two moves to -1 make thirteen. The
  // parameter values are the defaults, as the settings give only the port and the limits.
  const std::vector<std::string> first = {
      "*IDN?",
      "AXISX:DRDIV 0",
      "AXISX:UNIT 2",
      "AXISX:HOMEP 0.000000",
      "AXISX:STANDARD 0.002000",
      "AXISX:SELSP 0",
      "AXISY:DRDIV 0",
      "AXISY:UNIT 2",
      "AXISY:HOMEP 0.000000",
      "AXISY:STANDARD 0.002000",
      "AXISY:SELSP 0",
      "AXISX:GOABS -1.000000",
      "AXISY:GOABS -1.000000",
  };
  // Checked before the ranges below are formed, so that begin() + 13 stays inside the list.
  ASSERT_GT(sent.size(), first.size() + 3);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 13), first);
  // Then the motion is polled until still, the origin is sought, and polled again.
  size_t i = 13;
  while (i < sent.size() && sent[i] == "MOTIONAll?") ++i;
  // The index starts at 13, so more than 14 means at least two polls: the first found the stage
  // still moving.
  EXPECT_GT(i, 14u) << "the -1 moves take time";
  ASSERT_LT(i, sent.size());
  EXPECT_EQ(sent[i], "AXISALL:GO ORG");
  for (++i; i < sent.size(); ++i) EXPECT_EQ(sent[i], "MOTIONAll?");
  EXPECT_FALSE(sim.Moving());
  EXPECT_DOUBLE_EQ(sim.PositionX(), 0.0);

  sim.ClearRecord();
  // A second call on a connected stage succeeds without sending anything, so the stage is not
  // driven to its origin again.
  EXPECT_EQ(stage.Connect(), 1);
  EXPECT_TRUE(Sent().empty()) << "already connected";
}

TEST_F(StageTest, AFailedConnectClosesThePortAndCanBeRetried) {
  sim.SetIdentification("SOME OTHER CONTROLLER");
  EXPECT_EQ(stage.Connect(), 0);
  EXPECT_FALSE(stage.m_Control.Port().IsOpen());
  EXPECT_EQ(Sent(), std::vector<std::string>{"*IDN?"}) << "nothing moves on an unknown device";

  sim.SetIdentification(sim::xystage::kDefaultIdentification);
  // Refuses the eighth command: one query, five for X, then two for Y. That it is also the last
  // one recorded shows that the set-up stops there, before any move.
  sim.ReplyTo("AXISY:UNIT", "E22");
  sim.ClearRecord();
  EXPECT_EQ(stage.Connect(), 0);
  EXPECT_FALSE(stage.m_Control.Port().IsOpen());
  EXPECT_EQ(Sent().back(), "AXISY:UNIT 2");

  sim.ReplyTo("AXISY:UNIT", "");
  // The failed attempts closed the port, so the same object can open it again.
  EXPECT_EQ(stage.Connect(), 1);
}

TEST_F(StageTest, TheConfiguredIdentificationIsTheOneCompared) {
  sim.SetIdentification("ACME STAGE 3");
  // The device answers "ACME STAGE 3", and the shorter configured text is enough. Without this key
  // the built-in identification would be expected and this device refused.
  WriteSettings("PortNo=44\r\nIdentification=ACME STAGE\r\n");
  EXPECT_EQ(stage.Connect(), 1);
  EXPECT_EQ(stage.m_Data.m_strIdentification, "ACME STAGE");
}

TEST_F(StageTest, ConnectToAStageThatNeverStopsEndsAfterTheTimeOut) {
  sim.SetNeverStops(true);
  stage.SetWaitTimeoutMs(30000);
  const auto realStart = std::chrono::steady_clock::now();
  const uint32_t start = clock.Now();
  EXPECT_EQ(stage.Connect(), 0);
  // The first wait already uses up the 30 000 ms and ends the connection. The upper bound of 32
  // 000 would not hold if Connect went on to the origin search and waited a second time.
  EXPECT_GE(clock.Now() - start, 30000u);
  EXPECT_LT(clock.Now() - start, 32000u);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(20));
  EXPECT_FALSE(stage.m_Control.Port().IsOpen());
  // STOP has to go out before the port is closed; afterwards the program could no longer reach a
  // moving stage.
  EXPECT_EQ(Sent().back(), "STOP 0") << "the stage is stopped, not left running";
}

TEST_F(StageTest, WaitForStopPollsEveryHundredMillisecondsUntilStill) {
  Connect();
  ASSERT_EQ(stage.MoveAbsX(20.0), kXYStageOk);  // 800 ms at the simulated speed
  const uint32_t start = clock.Now();
  EXPECT_EQ(stage.WaitForStop(), kXYStageOk);
  // The move takes 800 ms and the stage is asked about every 100 ms, so the end is noticed at the
  // first poll after it, inside the 1000 ms bound.
  EXPECT_GE(clock.Now() - start, 800u);
  EXPECT_LT(clock.Now() - start, 1000u);
  const std::vector<std::string> sent = Sent();
  EXPECT_GE(sent.size(), 8u);
  // Entry 0 is the move itself; everything after it is a poll.
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i], "MOTIONAll?");
}

TEST_F(StageTest, WaitForStopHasATimeOutAndACancel) {
  Connect();
  EXPECT_EQ(stage.WaitTimeoutMs(), CXYStage::kDefaultWaitTimeoutMs);
  sim.SetNeverStops(true);
  const uint32_t start = clock.Now();
  const auto realStart = std::chrono::steady_clock::now();
  EXPECT_EQ(stage.WaitForStop(), kXYStageNoReply);
  EXPECT_GE(clock.Now() - start, CXYStage::kDefaultWaitTimeoutMs);
  // The margin covers the polling interval and the time taken by the last query and the stop.
  EXPECT_LT(clock.Now() - start, CXYStage::kDefaultWaitTimeoutMs + 2 * CXYStage::kPollIntervalMs + 1000);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(60));
  // A time-out does not merely give up waiting: it stops the stage first, then reports that no end
  // was seen.
  EXPECT_EQ(Sent().back(), "STOP 0");
  EXPECT_FALSE(sim.Moving());

  // A cancel stops the stage at the next poll and hands back the stop's result.
  ASSERT_EQ(stage.MoveAbsY(40.0), kXYStageOk);
  sim.ClearRecord();
  // Set before the wait begins, to show the order inside it: one motion query, then the cancel is
  // noticed and STOP is sent. No simulated travel of 40 can be finished by then.
  std::atomic<bool> cancel{true};
  // The result is that of the stop, so a cancelled wait returns OK. A caller that must know
  // whether the target was reached has to look at its own cancel flag or at the position.
  EXPECT_EQ(stage.WaitForStop(&cancel), kXYStageOk);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"MOTIONAll?", "STOP 0"}));
  EXPECT_FALSE(sim.Moving());
  EXPECT_LT(sim.PositionY(), 40.0);

  // An error reply of the motion query ends the wait with its code.
  ASSERT_EQ(stage.MoveAbsY(10.0), kXYStageOk);
  sim.ReplyTo("MOTIONAll?", "E03");
  EXPECT_EQ(stage.WaitForStop(), kXYStageE03);
}

TEST_F(StageTest, MovesRefuseNumbersThatAreNotFinite) {
  Connect();
  for (double v : {NAN, INFINITY, -INFINITY}) {
    EXPECT_EQ(stage.MoveAbsX(v), kXYStageE22);
    EXPECT_EQ(stage.MoveAbsY(v), kXYStageE22);
  }
  // The numbers are refused before anything goes to the port. Dummy mode below applies the same
  // rule and leaves the simulated position as it was.
  EXPECT_TRUE(Sent().empty());
  stage.m_nDummyMode = 1;
  stage.m_dSimX = 3.0;
  EXPECT_EQ(stage.MoveAbsX(NAN), kXYStageE22);
  EXPECT_EQ(stage.m_dSimX, 3.0);
}

TEST_F(StageTest, ClampingKeepsTheLimitsAndRoundsTowardZeroToTheResolution) {
  stage.ReadSettings();
  struct Case {
    double in, out;
  };
  // The limits are 0 to 50 and the resolution is 0.002. 12.3456 / 0.002 = 6172.8, cut to 6172
  // steps, gives 12.344. 0.0031 is 1.55 steps, cut to 1, which gives 0.002.
  const Case cases[] = {{60.0, 50.0}, {-3.0, 0.0}, {12.3456, 12.344}, {50.0, 50.0}, {0.0031, 0.002}, {7.0, 7.0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(stage.ClampPositionX(c.in), c.out, 1e-12) << c.in;
    EXPECT_NEAR(stage.ClampPositionY(c.in), c.out, 1e-12) << c.in;
  }
  // NaN passes through the clamp instead of turning into a limit, so that the move that follows
  // can refuse it.
  EXPECT_TRUE(std::isnan(stage.ClampPositionX(NAN)));

  // Limits far beyond any int: no conversion overflows.
  stage.m_Data.m_X.m_dMinPosition = -1e12;
  stage.m_Data.m_X.m_dMaxPosition = 1e300;
  // About 1.5e12 steps, far beyond a 32-bit integer. The tolerance is wider here because a double
  // near 3e9 has fewer digits left for the fraction.
  EXPECT_NEAR(stage.ClampPositionX(3e9 + 0.0031), 3e9 + 0.002, 1e-3);
  EXPECT_TRUE(std::isfinite(stage.ClampPositionX(1e299)));
  // -5.0011 is -2500.55 steps. Cutting toward zero gives -2500 and so -5.0, where rounding down
  // would give -5.002.
  EXPECT_NEAR(stage.ClampPositionX(-5.0011), -5.0, 1e-12) << "toward zero";
  // A resolution that would round by a step of 0 leaves the value unrounded.
  stage.m_Data.m_X.m_dResolution = 0.0004;
  EXPECT_DOUBLE_EQ(stage.ClampPositionX(1.23456), 1.23456);

  CXYStage fresh;
  fresh.SetIniBasePath(dir / "none");
  // A stage whose settings were never read has no room to move: every clamped target becomes 0.
  EXPECT_EQ(fresh.ClampPositionX(12.0), 0.0) << "the default limits 0 to 0";
}

TEST_F(StageTest, ClampedMovesStayWithinTheLimits) {
  Connect();
  // MoveAbsX does not clamp by itself, so the caller clamps first. 75 becomes 50 and -4 becomes 0,
  // and those are the numbers the controller receives.
  ASSERT_EQ(stage.MoveAbsX(stage.ClampPositionX(75.0)), kXYStageOk);
  ASSERT_EQ(stage.MoveAbsY(stage.ClampPositionY(-4.0)), kXYStageOk);
  EXPECT_EQ(stage.WaitForStop(), kXYStageOk);
  EXPECT_DOUBLE_EQ(sim.PositionX(), 50.0);
  EXPECT_DOUBLE_EQ(sim.PositionY(), 0.0);
  const std::vector<std::string> sent = Sent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0], "AXISX:GOABS 50.000000");
  EXPECT_EQ(sent[1], "AXISY:GOABS 0.000000");
}

TEST_F(StageTest, SettingsAreReadWithSharedKeysForBothAxesAndWrittenInOrder) {
  WriteSettings(
      "DummyMode=1\r\nPortNo=7\r\nDriverDivision=3\r\nResolution=0.005\r\nSpeedTableNo=2\r\nUnitType=1\r\n"
      "HomePositionX=1.5\r\nHomePositionY=2.5\r\nMinPositionX=-1\r\nMaxPositionX=40\r\nMinPositionY=-2\r\n"
      "MaxPositionY=45\r\nIdentification=ACME\r\n");
  stage.ReadSettings();
  const CXYStageData& d = stage.m_Data;
  EXPECT_EQ(stage.m_nDummyMode, 1);
  EXPECT_EQ(d.m_nPortNo, 7);
  // Division, resolution, speed table and unit have one key each that sets both axes; the home
  // position and the limits have a key for each axis.
  for (const CXYStageAxisPrm* a : {&d.m_X, &d.m_Y}) {
    EXPECT_EQ(a->m_nDriverDivision, 3);
    EXPECT_DOUBLE_EQ(a->m_dResolution, 0.005);
    EXPECT_EQ(a->m_nSpeedTableNo, 2);
    EXPECT_EQ(a->m_nUnitType, 1);
  }
  EXPECT_DOUBLE_EQ(d.m_X.m_dHomePosition, 1.5);
  EXPECT_DOUBLE_EQ(d.m_Y.m_dHomePosition, 2.5);
  EXPECT_DOUBLE_EQ(d.m_X.m_dMinPosition, -1.0);
  EXPECT_DOUBLE_EQ(d.m_Y.m_dMaxPosition, 45.0);
  EXPECT_EQ(d.m_strIdentification, "ACME");

  // Missing keys leave the values; unusable ones are refused.
  WriteSettings("Resolution=0.0005\r\nMaxPositionX=nan\r\nMinPositionY=1e999\r\n");
  stage.ReadSettings();
  EXPECT_DOUBLE_EQ(d.m_X.m_dResolution, 0.005);
  EXPECT_DOUBLE_EQ(d.m_Y.m_dResolution, 0.005);
  EXPECT_DOUBLE_EQ(d.m_X.m_dMaxPosition, 40.0);
  EXPECT_DOUBLE_EQ(d.m_Y.m_dMinPosition, -2.0);
  EXPECT_EQ(d.m_nPortNo, 7);

  testsupport::TempDir other;
  CXYStage fresh;
  fresh.SetIniBasePath(other / "Lumivex");
  // Close writes the settings whether or not there was a connection. As nothing was read here, the
  // file shows the defaults, and the byte comparison also fixes the order of the keys and the
  // number format.
  EXPECT_EQ(fresh.Close(), 1) << "written also when the stage never connected";
  EXPECT_EQ(testsupport::ReadBytes(other / "Lumivex.ini"),
            "[XYSTAGE]\r\nDummyMode=0\r\nPortNo=0\r\nDriverDivision=0\r\nResolution=0.002000\r\nSpeedTableNo=0\r\n"
            "UnitType=2\r\nHomePositionX=0.000000\r\nHomePositionY=0.000000\r\nMinPositionX=0.000000\r\n"
            "MaxPositionX=0.000000\r\nMinPositionY=0.000000\r\nMaxPositionY=0.000000\r\n"
            "Identification=LUMIVEX XY-STAGE\r\n");
}

TEST_F(StageTest, ATeachingFileLoadsItsValidPointsClampedAndSendsThem) {
  Connect();
  const std::string tdf = testsupport::TestDataDir() + "/xystage/teach.tdf";
  int error = -1;
  ASSERT_EQ(stage.ReadTeachingFile(tdf, &error), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(stage.m_Data.m_strTeachingFile, tdf);
  // The values expected after clamping to 0 to 50 and cutting to steps of 0.002, so they need not
  // equal the numbers in the file.
  const std::vector<double> x = {1.5, 12.344, 50.0, 20.0, 49.998};
  const std::vector<double> y = {2.25, 7.0, 0.0, 30.0, 0.0};
  ASSERT_EQ(stage.m_Data.m_X.m_Teaching.size(), x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(stage.m_Data.m_X.m_Teaching[i], x[i], 1e-9) << i;
    EXPECT_NEAR(stage.m_Data.m_Y.m_Teaching[i], y[i], 1e-9) << i;
  }
  // The transfer is compared with a stored list of commands, which has to be updated together with
  // the teaching file or the limits in SetUp.
  EXPECT_EQ(Sent(), Lines(testsupport::ReadBytes(testsupport::TestDataDir() + "/xystage/teach.commands")));
  EXPECT_NEAR(sim.TeachingPoints()[1].first, 12.344, 1e-9);

  sim.ClearRecord();
  ASSERT_EQ(stage.MoveToTeachingPoint(4), kXYStageOk);
  EXPECT_EQ(stage.WaitForStop(), kXYStageOk);
  EXPECT_NEAR(sim.PositionX(), 49.998, 1e-9);
  // Five points have the indexes 0 to 4. Both 5 and -1 are refused by the program, and the count
  // at the end confirms that no such command went out.
  EXPECT_EQ(stage.MoveToTeachingPoint(5), kXYStagePortFailure);
  EXPECT_EQ(stage.MoveToTeachingPoint(-1), kXYStagePortFailure);
  const std::vector<std::string> sent = Sent();
  EXPECT_EQ(sent.front(), "GOTCH 4");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "GOTCH 5"), 0);
}

TEST_F(StageTest, AFileWithoutPointsLoadsNothingAndAFailedTransferKeepsThePoints) {
  Connect();
  const std::string tdf = testsupport::TestDataDir() + "/xystage/teach.tdf";
  int error = -1;
  ASSERT_EQ(stage.ReadTeachingFile(tdf, &error), 1);

  // The first section marks both axes with N, and the second has no AxisY. Neither makes a point,
  // since a point needs a number for both axes.
  testsupport::WriteBytes(dir / "unused.tdf",
                          "[TeachingNo 00]\r\nAxisX=N\r\nAxisY=N\r\n[TeachingNo 01]\r\nAxisX=1\r\n");
  sim.ClearRecord();
  for (const std::string& path : {dir / "unused.tdf", dir / "missing.tdf"}) {
    // Reset for each file, so that the 0 below must have been written by the call. Return 0 with
    // error 0 means that there was nothing to load; a failed transfer gives return 0 with the
    // controller's code.
    error = -1;
    EXPECT_EQ(stage.ReadTeachingFile(path, &error), 0) << path;
    EXPECT_EQ(error, 0);
  }
  EXPECT_EQ(stage.m_Data.m_strTeachingFile, tdf) << "the loaded points stay";
  EXPECT_EQ(stage.m_Data.m_X.m_Teaching.size(), 5u);
  EXPECT_TRUE(Sent().empty());

  // Sections 00 and 05 become points 0 and 1: points are numbered in the order found, not by
  // section. The second is therefore sent as TCH01, the command refused below.
  testsupport::WriteBytes(dir / "two.tdf",
                          "[TeachingNo 00]\r\nAxisX=1\r\nAxisY=2\r\n[TeachingNo 05]\r\nAxisX=3\r\nAxisY=4\r\n");
  sim.ReplyTo("TCH01", "E41");
  EXPECT_EQ(stage.ReadTeachingFile(dir / "two.tdf", &error), 0);
  EXPECT_EQ(error, kXYStageE41);
  // The new file and points replace the old ones before the transfer and stay when it fails. After
  // such an error the program's list can differ from the points held by the controller.
  EXPECT_EQ(stage.m_Data.m_strTeachingFile, dir / "two.tdf");
  EXPECT_EQ(stage.m_Data.m_X.m_Teaching, (std::vector<double>{1.0, 3.0}));
}

TEST_F(StageTest, DummyModeSimulatesTheStageWithoutAPort) {
  // The fixture provides no device for port 45, so this Connect can succeed only if dummy mode
  // leaves the port alone.
  WriteSettings("DummyMode=1\r\nPortNo=45\r\nMaxPositionX=50\r\nMaxPositionY=50\r\n");
  ASSERT_EQ(stage.Connect(), 1);
  EXPECT_FALSE(stage.m_Control.Port().IsOpen());
  uint32_t start = clock.Now();
  EXPECT_EQ(stage.MoveAbsX(12.0), kXYStageOk);
  // A dummy move takes effect at once and costs a fixed 100 ms on the clock; a move to a teaching
  // point costs 3000 ms.
  EXPECT_EQ(clock.Now() - start, 100u);
  EXPECT_EQ(stage.m_dSimX, 12.0);

  int error = -1;
  ASSERT_EQ(stage.ReadTeachingFile(testsupport::TestDataDir() + "/xystage/teach.tdf", &error), 1);
  start = clock.Now();
  EXPECT_EQ(stage.MoveToTeachingPoint(1), kXYStageOk);
  EXPECT_EQ(clock.Now() - start, 3000u);
  EXPECT_NEAR(stage.m_dSimX, 12.344, 1e-9);
  EXPECT_NEAR(stage.m_dSimY, 7.0, 1e-9);
  EXPECT_EQ(stage.m_nSimIndex, 1);
  // The length of a dummy wait is not fixed, so it is tried 20 times. Each one must be a multiple
  // of 200 ms and at most 1800 ms.
  for (int i = 0; i < 20; ++i) {
    start = clock.Now();
    EXPECT_EQ(stage.WaitForStop(), kXYStageOk);
    EXPECT_LE(clock.Now() - start, 1800u);
    EXPECT_EQ((clock.Now() - start) % 200, 0u);
  }
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(stage.Close(), 1);
  EXPECT_EQ(stage.m_bConnected, 0);
}

// Teaching files come from outside: whatever one holds, at most its 64
// sections are points, each point is a finite position within the limits, a
// coordinate that is no number makes no point (never one at 0), and a file
// that cannot be a teaching file loads nothing and sends nothing.
TEST_F(StageTest, HostileTeachingFilesAreRefusedOrBounded) {
  Connect();
  const std::string path = dir / "hostile.tdf";
  // Builds one section with a number of at least two digits, as in "[TeachingNo 05]". The
  // coordinates are passed as text, so that a case can put anything there.
  auto point = [](int n, const std::string& x, const std::string& y) {
    return plat::Format("[TeachingNo %02d]\r\nAxisX=%s\r\nAxisY=%s\r\n", n, x.c_str(), y.c_str());
  };
  std::string many;
  // The X values run from 0 to 49, inside the limits, so clamping leaves them unchanged and the
  // loaded list shows which sections were taken.
  for (int n = 0; n < 100000; ++n) many += point(n, plat::Format("%d", n % 50), "1");
  struct Case {
    const char* name;
    std::function<void()> make;
    std::vector<double> x;  // the points loaded (empty: none)
  };
  const Case cases[] = {
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", path); }, {}},
      {"a folder", [&] { std::filesystem::create_directory(path); }, {}},
      {"larger than a settings file",
       [&] {
         // The file begins with a valid point and is then extended to one byte over the limit. An
         // empty result must therefore come from the size, not from the content.
         testsupport::WriteBytes(path, point(0, "1", "1"));
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(plat::kMaxProfileFileBytes) + 1), 0);
       },
       {}},
      {"100 000 sections", [&] { testsupport::WriteBytes(path, many); },
       [] {
         std::vector<double> x;
         // Only the first kTeachingSections sections count, so these are the X values of sections
         // 0 up to that number, however many follow.
         for (int n = 0; n < CXYStage::kTeachingSections; ++n) x.push_back(n % 50);
         return x;
       }()},
      {"coordinates that are no numbers",
       [&] {
         // Each section fails through at least one coordinate: plain text, a symbol, nan,
         // infinities, or 1500 nines, which overflow a double. The good partner of a bad
         // coordinate must not make a point alone.
         testsupport::WriteBytes(path, point(0, "abc", "1") + point(1, "1", "#") + point(2, "N/A", "2") +
                                           point(3, "nan", "1") + point(4, "1e999", "1") + point(5, "1", "-inf") +
                                           point(6, std::string(1500, '9'), "1") + point(7, "NNNN", "1"));
       },
       {}},
      {"huge coordinates and section numbers",
       [&] {
         // 1e308 is finite, so it is clamped to 50, and its partner -1e308 to 0. "12.5mm" reads as
         // 12.5 and "+3" as 3. The sections numbered 99999999 and -1 are outside the range and add
         // no point.
         testsupport::WriteBytes(path, point(0, "1e308", "-1e308") + point(1, "12.5mm", "+3") +
                                           "[TeachingNo 99999999]\r\nAxisX=1\r\nAxisY=1\r\n" +
                                           "[TeachingNo -1]\r\nAxisX=1\r\nAxisY=1\r\n");
       },
       {50.0, 12.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path may hold a file, a folder or a link from the previous case. For a link, remove_all
    // deletes the link and not its target.
    std::filesystem::remove_all(path);
    c.make();
    // The same path gets new content in each case, so the cached copy of the previous one has to
    // go.
    plat::FlushProfileCache();
    sim.ClearRecord();
    std::vector<double> x, y;
    // Parsing is tried on its own first. The command count below covers both calls, so it also
    // shows that ParseTeachingFile sends nothing.
    EXPECT_EQ(stage.ParseTeachingFile(path, x, y), c.x.empty() ? 0 : 1);
    EXPECT_EQ(x, c.x);
    ASSERT_EQ(y.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      EXPECT_TRUE(std::isfinite(y[i]) && y[i] >= 0.0 && y[i] <= 50.0) << i;
    }
    int error = -1;
    EXPECT_EQ(stage.ReadTeachingFile(path, &error), c.x.empty() ? 0 : 1);
    EXPECT_EQ(error, 0);
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(sent.size(), c.x.size());
    if (!c.x.empty()) {
      // Points are sent in order, so the last command carries the index of the last point; with
      // two points that is TCH01.
      EXPECT_EQ(sent.back(),
                plat::Format("TCH%02d %lf/%lf/N/N/N/N", static_cast<int>(x.size()) - 1, x.back(), y.back()));
    }
  }
  std::filesystem::remove_all(path);
}

// Every key of the "XYSTAGE" section with values no stage holds: the stage
// either connects with a usable value or fails to connect (the start-up's
// "X-Y Stage is missing"), in bounded time; a value the program or the
// controller refused is named in the program's log.
TEST_F(StageTest, HostileSettingsStartWithADefaultOrFailTheConnection) {
  struct Case {
    const char* line;  // put first: the first of a key wins
    int connected;
    const char* refusedKey;  // named in the program's log, or null
    std::function<void(const CXYStage&)> check;
  };
  const std::string over(2000, '8');
  // Kept in a variable because the table stores only a pointer to its characters.
  const std::string overId = "Identification=" + std::string(2000, 'L');
  // Two outcomes are mixed here. A refused value with a usable fallback, such as
  // HomePositionX=nan, leaves the default and the stage connects; one that the set-up cannot do
  // without, such as UnitType=-1, ends the connection. Any DummyMode other than 0, even -99,
  // counts as dummy mode, so no port is opened.
  const Case cases[] = {
      {"PortNo=2147483647", 0, nullptr, {}},
      {"PortNo=-1", 0, nullptr, {}},
      {"PortNo=COM44", 0, nullptr, {}},
      {"DummyMode=-99", 1, nullptr, [](const CXYStage& s) { EXPECT_FALSE(s.m_Control.Port().IsOpen()); }},
      {"DriverDivision=2147483647", 0, "DriverDivision", {}},
      {"DriverDivision=-5", 0, "DriverDivision", {}},
      {"DriverDivision=many", 1, nullptr, [](const CXYStage& s) { EXPECT_EQ(s.m_Data.m_X.m_nDriverDivision, 0); }},
      {"UnitType=-1", 0, "UnitType", {}},
      {"SpeedTableNo=99", 0, "SpeedTableNo", {}},
      {"HomePositionY=1e308", 0, "HomePositionY", {}},
      {"HomePositionX=nan", 1, "HomePositionX",
       [](const CXYStage& s) { EXPECT_EQ(s.m_Data.m_X.m_dHomePosition, 0.0); }},
      {"Resolution=1e999", 1, "Resolution", [](const CXYStage& s) { EXPECT_EQ(s.m_Data.m_Y.m_dResolution, 0.002); }},
      {"Resolution=-1", 1, "Resolution", [](const CXYStage& s) { EXPECT_EQ(s.m_Data.m_X.m_dResolution, 0.002); }},
      {"Resolution=fine", 1, "Resolution", [](const CXYStage& s) { EXPECT_EQ(s.m_Data.m_X.m_dResolution, 0.002); }},
      {"MaxPositionX=1e308", 1, nullptr,
       [](const CXYStage& s) { EXPECT_TRUE(std::isfinite(s.ClampPositionX(1e308))); }},
      {"MinPositionY=-inf", 1, "MinPositionY", [](const CXYStage& s) { EXPECT_EQ(s.m_Data.m_Y.m_dMinPosition, 0.0); }},
      {overId.c_str(), 0, nullptr, {}},
      {"Identification=", 1, nullptr, {}},  // empty: the default stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new log for each case, so that a message from an earlier value cannot satisfy the check
    // below.
    testsupport::ProgramLog log;
    // The line under test stands before the usual keys. For PortNo that matters: the 44 further
    // down is then ignored.
    WriteSettings(std::string(c.line) +
                  "\r\nPortNo=44\r\nMinPositionX=0\r\nMaxPositionX=50\r\nMinPositionY=0\r\nMaxPositionY=50\r\n");
    // A new stage for each case, since a refused or missing key leaves the value already there,
    // which must be the default and not a leftover.
    CXYStage s;
    s.SetIniBasePath(dir / "Lumivex");
    s.SetClock(&clock);
    settle.Watch(&s.m_Control.Port());
    EXPECT_EQ(s.Connect(), c.connected);
    if (c.refusedKey != nullptr) {
      EXPECT_NE(log.Text().find(std::string("[XYSTAGE] ") + c.refusedKey + "="), std::string::npos) << log.Text();
    } else {
      // A failed connection alone is not logged as a refused key: a port that does not exist
      // leaves the log empty.
      EXPECT_EQ(log.Text(), "");
    }
    if (c.connected == 1 && c.check) c.check(s);
    s.m_nDummyMode = 0;
    // Frees the port, so that the stage of the next case can open the same device.
    s.m_Control.Close();
  }
  // The stages of the loop are gone, so the watch goes back to the port of the fixture's own
  // stage.
  settle.Watch(&stage.m_Control.Port());
}

TEST(SimulatedStage, TheProgramFindsItThroughItsComPort) {
  testsupport::TempDir dir;
  testsupport::WriteBytes(dir / "Lumivex.ini", "[XYSTAGE]\r\nPortNo=46\r\nMaxPositionX=50\r\nMaxPositionY=50\r\n");
  plat::FlushProfileCache();
  // Registers the simulator under COM46, the PortNo in the settings above, so that the stage finds
  // it by its ordinary look-up, without a fixture or a scripted clock.
  const std::string device = sim::xystage::RegisterSimulatedStage(46);
  ASSERT_FALSE(device.empty());
  EXPECT_EQ(ResolveComDevice(46), device);
  {
    // The inner scope ends the stage, and with it its use of the port, before the simulator is
    // unregistered. On the real clock the connection and the move take real time, so the distance
    // is kept short.
    CXYStage stage;  // on the real clock, as in the program
    stage.SetIniBasePath(dir / "Lumivex");
    ASSERT_EQ(stage.Connect(), 1);
    ASSERT_EQ(stage.MoveAbsX(stage.ClampPositionX(2.0)), kXYStageOk);
    EXPECT_EQ(stage.WaitForStop(), kXYStageOk);
    double x = 0.0;
    ASSERT_EQ(stage.m_Control.GetPositionX(&x), kXYStageOk);
    EXPECT_DOUBLE_EQ(x, 2.0);
  }
  sim::xystage::UnregisterSimulatedStage();
  // Without a registration the number maps to the system's serial device, counted from 0: COM46 is
  // ttyS45.
  EXPECT_EQ(ResolveComDevice(46), "/dev/ttyS45");
}

}  // namespace
