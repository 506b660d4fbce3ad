/*
 * Tests the command layer of the XY stage: how each call becomes a line of text on the serial
 * port, and how the reply becomes a result code or a value. The fixture opens the control class on
 * a simulated controller behind a pseudo-terminal. Both run on one manual clock, and after each
 * simulated sleep the fixture waits for the line to settle. Tests script the controller's replies,
 * make a call, then compare the returned code and the recorded commands. The later tests cover
 * time-outs, late replies, identification and two threads sharing the port.
 */
#include "app/instrument/XYStageControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/resources/StringTable.h"
#include "sim/xystage/StageController.h"
#include "tests/app/instrument/xystage_test_support.h"

namespace {

using xystagetest::ComPort;
using xystagetest::ManualClock;

constexpr int kControlPort = 42;
// Open compares the controller's answer to *IDN? with this text; an answer that continues after it
// is accepted too.
constexpr char kIdentification[] = "LUMIVEX XY-STAGE";

// The controller on its pseudo-terminal, opened through "COM42", on a
// simulated clock shared by both sides of the line.
class StageControlTest : public ::testing::Test {
 protected:
  // The line watch and the clock must be in place before Open, which already sends *IDN? and waits
  // for the answer. Clearing the record afterwards keeps that query out of each test's list.
  void SetUp() override {
    ASSERT_TRUE(sim.Ok());
    settle.Watch(&control.Port());
    clock.afterSleep = [this] { settle.Wait(); };
    control.SetClock(&clock);
    ASSERT_EQ(control.Open(kControlPort, kIdentification), kXYStageOk);
    sim.ClearRecord();
  }
  // Waits for the line first, since the last command may not have reached the simulator when the
  // call returns.
  std::vector<std::string> Sent() {
    settle.Wait();
    return sim.Commands();
  }

  // Declared in order of dependence: sim reads clock, settle and com use sim, and control opens
  // the port that com provides. Destruction in reverse closes the control first.
  ManualClock clock;
  sim::xystage::StageController sim{[this] { return clock.Now(); }};
  xystagetest::LineSettle settle{sim};
  ComPort com{kControlPort, sim.DevicePath()};
  CXYStageControl control;
};

// A command is done only when the controller says so: an empty reply or
// "OK". Its error replies give their codes; any other text says nothing the
// program could trust, so the command counts as not answered.
TEST_F(StageControlTest, EveryReplyToACommandIsDoneAnErrorOrNoAnswer) {
  struct Case {
    const char* reply;
    int code;
    const char* english;
  };
  // The known error replies give 1 to 9 in table order, and a well-formed error outside the table
  // gives 10. Done is 0. Text that differs from a known word by as little as a space or a
  // lower-case letter gives 12.
  const Case cases[] = {
      {"E00", 1, "XYSTAGE : The stage is not connected(E00)"},
      {"E01", 2, "XYSTAGE : The stage is moving(E01)"},
      {"E02", 3, "XYSTAGE : Detect limit(E02)"},
      {"E03", 4, "XYSTAGE : Detect the Emergency stop(E03)"},
      {"E20", 5, "XYSTAGE : Command syntacs error(E20)"},
      {"E21", 6, "XYSTAGE : Delimiter send error(E21)"},
      {"E22", 7, "XYSTAGE : Setting range error(E22)"},
      {"E40", 8, "XYSTAGE : Communication error(E40)"},
      {"E41", 9, "XYSTAGE : Flash memory write error(E41)"},
      // An error code the table lacks is the unknown error.
      {"E05", 10, "XYSTAGE : Unknown error(E?\?)"},
      {"E?\?", 10, "XYSTAGE : Unknown error(E?\?)"},
      // Done.
      {"OK", 0, nullptr},
      {"", 0, nullptr},
      // Neither: only the exact texts are words of the controller's.
      {" E00", 12, nullptr},
      {"E00 ", 12, nullptr},
      {"e00", 12, nullptr},
      {"ok", 12, nullptr},
      {"#%&garbage", 12, nullptr},
      {"12.345", 12, nullptr},
  };
  for (const Case& c : cases) {
    // The scripted reply serves the next command only. ReturnToOrigin is merely the carrier: it
    // takes no argument that could be refused before sending.
    sim.ReplyNext(c.reply);
    EXPECT_EQ(control.ReturnToOrigin(), c.code) << c.reply;
    // Null marks the codes whose message is not checked here.
    if (c.english == nullptr) continue;
    std::string text;
    EXPECT_EQ(GetXYStageErrorText(c.code, text), 1);
    EXPECT_EQ(text, c.english) << c.reply;
  }
}

TEST(XYStageErrorText, CodesMapToTheirMessagesInBothLanguages) {
  const std::string disconnected = "Disconnected to the stage. Exit the software and reboot.";
  std::string text;
  GetXYStageErrorText(10, text);
  EXPECT_EQ(text, "XYSTAGE : Unknown error(E?\?)");
  // Neither 0, nor numbers past the table, nor negative ones have an entry of their own. They fall
  // back to the disconnected message, so a caller gets a text for such a code as well.
  for (int code : {0, 11, 13, -1}) {
    GetXYStageErrorText(code, text);
    EXPECT_EQ(text, disconnected) << code;
    EXPECT_EQ(text, res::LoadString(31011));
  }
  GetXYStageErrorText(12, text);
  EXPECT_EQ(text, res::LoadString(31012));
  EXPECT_EQ(text, disconnected);
  EXPECT_FALSE(res::HasString(31010));

  // The language is shared by the whole program, so it is set back to English at the end; tests
  // that run later in this process compare English texts.
  res::SetLanguage(res::Language::kJapanese);
  GetXYStageErrorText(7, text);
  EXPECT_EQ(text, "XYSTAGE : 設定範囲エラー(E22)");
  GetXYStageErrorText(12, text);
  EXPECT_EQ(text, "ステージの接続(USB)が切断されました。ソフトウエアを終了し、再起動してください");
  res::SetLanguage(res::Language::kEnglish);
}

TEST_F(StageControlTest, CommandTextsEndInExactlyOneCarriageReturn) {
  // Only some fields are set. The Y lines in the expected list therefore show the defaults:
  // division 0, unit 2, resolution 0.002 and speed table 0.
  CXYStageAxisPrm x, y;
  x.m_nDriverDivision = 4;
  x.m_nUnitType = 1;
  x.m_dHomePosition = 12.5;
  x.m_dResolution = 0.002;
  x.m_nSpeedTableNo = 3;
  y.m_dHomePosition = -1.0;
  ASSERT_EQ(control.SetAxisParameters(x, y), kXYStageOk);
  ASSERT_EQ(control.SetTeachingPoints({1.0, 2.25}, {3.5, 4.0}), kXYStageOk);
  EXPECT_EQ(control.MoveAbsX(-1.0), kXYStageOk);
  EXPECT_EQ(control.MoveAbsY(12.5), kXYStageOk);
  // An axis under way answers a new move with E01, so each Stop brings the stage to rest before
  // the next motion command. The two moves above need none between them because they drive
  // different axes.
  EXPECT_EQ(control.Stop(), kXYStageOk);
  EXPECT_EQ(control.ReturnToOrigin(), kXYStageOk);
  EXPECT_EQ(control.Stop(), kXYStageOk);
  EXPECT_EQ(control.MoveToHome(), kXYStageOk);
  EXPECT_EQ(control.Stop(), kXYStageOk);
  EXPECT_EQ(control.MoveToTeachingPoint(1), kXYStageOk);
  double pos = 0.0;
  EXPECT_EQ(control.GetPositionX(&pos), kXYStageOk);
  EXPECT_EQ(control.GetPositionY(&pos), kXYStageOk);
  int moving = 0;
  EXPECT_EQ(control.IsMoving(&moving), kXYStageOk);

  const std::vector<std::string> expected = {
      "AXISX:DRDIV 4",
      "AXISX:UNIT 1",
      "AXISX:HOMEP 12.500000",
      "AXISX:STANDARD 0.002000",
      "AXISX:SELSP 3",
      "AXISY:DRDIV 0",
      "AXISY:UNIT 2",
      "AXISY:HOMEP -1.000000",
      "AXISY:STANDARD 0.002000",
      "AXISY:SELSP 0",
      "TCH00 1.000000/3.500000/N/N/N/N",
      "TCH01 2.250000/4.000000/N/N/N/N",
      "AXISX:GOABS -1.000000",
      "AXISY:GOABS 12.500000",
      "STOP 0",
      "AXISALL:GO ORG",
      "STOP 0",
      "AXISALL:GO HOME",
      "STOP 0",
      "GOTCH 1",
      "AXISX:POS?",
      "AXISY:POS?",
      "MOTIONAll?",
  };
  EXPECT_EQ(Sent(), expected);
  // The raw bytes are compared as well as the split commands, so a line feed or a second carriage
  // return would show.
  std::string bytes;
  for (const std::string& c : expected) bytes += c + "\r";
  EXPECT_EQ(sim.ReceivedBytes(), bytes);
}

TEST_F(StageControlTest, AxisParametersAndTeachingPointsStopAtTheFirstError) {
  sim.ReplyTo("AXISX:HOMEP", "E22");
  EXPECT_EQ(control.SetAxisParameters({}, {}), kXYStageE22);
  // The three are DRDIV, UNIT and the refused HOMEP. Neither the rest of X nor any of Y follows.
  EXPECT_EQ(Sent().size(), 3u);
  // ReplyTo stays in force for its command, so it is reset with an empty reply, which counts as
  // done.
  sim.ReplyTo("AXISX:HOMEP", "");

  sim.ClearRecord();
  sim.ReplyTo("TCH01", "E41");
  EXPECT_EQ(control.SetTeachingPoints({1, 2, 3}, {1, 2, 3}), kXYStageE41);
  // The third point is never sent, because the second was refused. Points go out as pairs of the
  // same index from the X and Y lists.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"TCH00 1.000000/1.000000/N/N/N/N", "TCH01 2.000000/2.000000/N/N/N/N"}));
}

TEST_F(StageControlTest, BadPointListsAndValuesAreRefusedBeforeAnythingIsSent) {
  // Lists of different length cannot be paired and are refused as a whole, while two empty lists
  // are a success with nothing to do. Numbers that are not finite get E22, the code the controller
  // uses for a value out of range.
  EXPECT_EQ(control.SetTeachingPoints({1, 2, 3}, {1, 2}), kXYStagePortFailure);
  EXPECT_EQ(control.SetTeachingPoints({}, {}), kXYStageOk);
  EXPECT_EQ(control.SetTeachingPoints({1, NAN}, {1, 2}), kXYStageE22);
  EXPECT_EQ(control.MoveAbsX(INFINITY), kXYStageE22);
  EXPECT_EQ(control.MoveAbsY(NAN), kXYStageE22);
  CXYStageAxisPrm bad;
  bad.m_dHomePosition = NAN;
  // The bad home position would be the third command. That nothing is sent shows that the values
  // are checked before the first one.
  EXPECT_EQ(control.SetAxisParameters(bad, {}), kXYStageE22);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(StageControlTest, PositionRepliesAreNumbersOrFailures) {
  double x = 7.0;
  sim.ReplyNext("12.345");
  ASSERT_EQ(control.GetPositionX(&x), kXYStageOk);
  EXPECT_DOUBLE_EQ(x, 12.345);
  // Leading spaces and text after the number are ignored, so this reads as -3.5.
  sim.ReplyNext("  -3.5mm");
  ASSERT_EQ(control.GetPositionY(&x), kXYStageOk);
  EXPECT_DOUBLE_EQ(x, -3.5);
  // A position the stage did not give is not 0.0.
  for (const char* reply : {"", "nan", "inf", "garbage", "OK", "- 3", "#12"}) {
    // A value no reply contains: if it is still there after the call, a failed query has left the
    // caller's variable alone.
    x = 7.0;
    sim.ReplyNext(reply);
    EXPECT_EQ(control.GetPositionX(&x), kXYStageNoReply) << '"' << reply << '"';
    EXPECT_EQ(x, 7.0);
  }
  sim.ReplyNext("E00");
  EXPECT_EQ(control.GetPositionX(&x), kXYStageE00);
  EXPECT_EQ(x, 7.0);
}

TEST_F(StageControlTest, MotionWordBitsZeroAndOneMeanMoving) {
  struct Case {
    const char* reply;
    int result;
    int moving;
  };
  // Only the two lowest bits count: 3 has both set, 4 has neither, and the 6 of " 6 axes" has bit
  // 1 set. An empty reply is an error here, although it means done for a motion command.
  const Case cases[] = {{"2", 0, 1},
                        {"1", 0, 1},
                        {"3", 0, 1},
                        {"4", 0, 0},
                        {"0", 0, 0},
                        {" 6 axes", 0, 1},
                        {"", 11, 0},
                        {"E01", 2, 0},
                        {"E07", 10, 0},
                        // A word that is no number is no "still".
                        {"x", 12, 0},
                        {"OK", 12, 0},
                        {"-", 12, 0}};
  for (const Case& c : cases) {
    // Starts at a value that is neither answer. Unlike a failed position query, a failed motion
    // query does write its output: 0.
    int moving = 9;
    sim.ReplyNext(c.reply);
    EXPECT_EQ(control.IsMoving(&moving), c.result) << '"' << c.reply << '"';
    EXPECT_EQ(moving, c.moving) << '"' << c.reply << '"';
  }
}

TEST_F(StageControlTest, TheModelMovesInSimulatedTime) {
  ASSERT_EQ(control.MoveAbsX(10.0), kXYStageOk);
  int moving = 0;
  ASSERT_EQ(control.IsMoving(&moving), kXYStageOk);
  EXPECT_EQ(moving, 1);
  // The refused move must not replace the first target either, which is why the position below is
  // 10 and not 20.
  EXPECT_EQ(control.MoveAbsX(20.0), kXYStageE01) << "the axis is busy";
  clock.Advance(1000);
  ASSERT_EQ(control.IsMoving(&moving), kXYStageOk);
  EXPECT_EQ(moving, 0);
  double x = 0.0;
  ASSERT_EQ(control.GetPositionX(&x), kXYStageOk);
  EXPECT_DOUBLE_EQ(x, 10.0);
  // This class sends a finite target as it is. The refusal comes from the controller, and keeping
  // to the configured limits is up to the caller.
  EXPECT_EQ(control.MoveAbsX(80.0), kXYStageE22) << "outside the travel";
}

TEST_F(StageControlTest, AMissingReplyTimesOutOnTheClock) {
  sim.SetNoReply(true);
  const uint32_t start = clock.Now();
  const auto realStart = std::chrono::steady_clock::now();
  EXPECT_EQ(control.ReturnToOrigin(), kXYStageNoReply);
  // The wait ends no sooner than the time-out and less than two polling intervals after it. The
  // real-time check below shows that the waiting is done on the manual clock.
  EXPECT_GE(clock.Now() - start, CXYStageControl::kReplyTimeoutMs);
  EXPECT_LT(clock.Now() - start, CXYStageControl::kReplyTimeoutMs + 2 * CXYStageControl::kReplyPollMs);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5)) << "the wait is not slept";
  double x = 1.0;
  EXPECT_EQ(control.GetPositionX(&x), kXYStageNoReply);
  EXPECT_EQ(x, 1.0);
}

TEST_F(StageControlTest, ALateReplyIsWaitedForAndOneTooLateIsNotTakenForTheNext) {
  // Within the time-out the reply is its command's own, error included.
  sim.SetReplyDelay(300);
  sim.ReplyNext("E02");
  // The scripted E02 arrives 300 ms late and is still returned as this command's result.
  EXPECT_EQ(control.MoveAbsX(5.0), kXYStageE02);

  // Past it the command fails; the reply that follows is thrown away.
  sim.SetReplyDelay(1500);
  EXPECT_EQ(control.MoveAbsX(5.0), kXYStageNoReply);
  sim.SetReplyDelay(0);
  // Lets the late reply fall due and reach the port's input before the next command, so that the
  // query below has something stale to discard.
  clock.Advance(2000);
  settle.Wait();
  ASSERT_GT(control.Port().BytesWaiting(), 0) << "the late reply is waiting";
  double x = 0.0;
  // Without clearing the input first, the query would read the old "OK" and fail as no number. The
  // value 5 also shows that the stage can have moved although the program got no answer.
  ASSERT_EQ(control.GetPositionX(&x), kXYStageOk);
  EXPECT_DOUBLE_EQ(x, 5.0) << "the stale \"OK\" is not the position";
}

TEST(StageControlOpen, TheIdentificationMustBeTheConfiguredController) {
  ManualClock clock;
  sim::xystage::StageController sim([&clock] { return clock.Now(); });
  ASSERT_TRUE(sim.Ok());
  xystagetest::LineSettle settle(sim);
  clock.afterSleep = [&settle] { settle.Wait(); };
  ComPort com(kControlPort, sim.DevicePath());
  struct Case {
    const char* identification;
    const char* expected;
    int result;
  };
  // The answer may be longer than the expected text but not shorter. An empty expected text
  // matches nothing, so a missing setting does not let every device through. An error reply keeps
  // its own code.
  const Case cases[] = {
      {"LUMIVEX XY-STAGE,SIM,0,1.00", kIdentification, kXYStageOk},
      {"OTHER DEVICE 2.0", kIdentification, kXYStageNoReply},
      {"LUMIVEX", kIdentification, kXYStageNoReply},
      {"anything", "", kXYStageNoReply},
      {"", kIdentification, kXYStageNoReply},
      {"E00", kIdentification, kXYStageE00},
  };
  for (const Case& c : cases) {
    sim.SetIdentification(c.identification);
    sim.ClearRecord();
    CXYStageControl control;
    control.SetClock(&clock);
    settle.Watch(&control.Port());
    EXPECT_EQ(control.Open(kControlPort, c.expected), c.result) << c.identification;
    EXPECT_TRUE(control.Port().IsOpen()) << "the caller closes the port";
    settle.Wait();
    // Whatever the outcome, Open sends nothing beyond the query, so an unknown device gets no
    // motion command.
    EXPECT_EQ(sim.Commands(), std::vector<std::string>{"*IDN?"});
  }
  sim.SetNoReply(true);
  CXYStageControl control;
  control.SetClock(&clock);
  settle.Watch(&control.Port());
  EXPECT_EQ(control.Open(kControlPort, kIdentification), kXYStageNoReply);
  // Open leaves the port open after a failed identification, so it is closed here before the same
  // object tries another port.
  control.Close();
  ComPort missing(kControlPort + 1, "/nonexistent/tty");
  // A device that cannot be opened has a code of its own, distinct from a device that does not
  // answer.
  EXPECT_EQ(control.Open(kControlPort + 1, kIdentification), kXYStagePortFailure);
}

// The status monitor and the UI ask the stage at the same time: each
// transaction keeps the port until its reply is in, so that no thread takes
// another's reply and no command line is cut into another.
TEST_F(StageControlTest, TwoThreadsTransactionsDoNotMix) {
  // The axes stand at different positions, so a reply taken by the wrong thread shows as a wrong
  // number.
  ASSERT_EQ(control.MoveAbsX(10.0), kXYStageOk);
  ASSERT_EQ(control.MoveAbsY(20.0), kXYStageOk);
  clock.Advance(2000);
  sim.ClearRecord();
  constexpr int kRounds = 60;
  // Each thread counts in its own entry, and the counts are read only after both joins, so they
  // need no lock.
  struct Asker {
    XYSTAGE_ERROR (CXYStageControl::*get)(double*);
    double expected;
    int wrong = 0;
  };
  Asker askers[] = {{&CXYStageControl::GetPositionX, 10.0}, {&CXYStageControl::GetPositionY, 20.0}};
  std::vector<std::thread> threads;
  for (Asker& a : askers)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        double v = -1.0;
        if ((control.*a.get)(&v) != kXYStageOk || v != a.expected) ++a.wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(askers[0].wrong, 0);
  EXPECT_EQ(askers[1].wrong, 0);
  const std::vector<std::string> sent = Sent();
  // Two threads of 60 rounds make 120 lines. A lost line changes the count, and a line cut into
  // another fails the check below.
  EXPECT_EQ(sent.size(), 2u * kRounds);
  for (const std::string& line : sent) EXPECT_TRUE(line == "AXISX:POS?" || line == "AXISY:POS?") << line;
}

}  // namespace
