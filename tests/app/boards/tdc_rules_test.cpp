// The TDC controller's and board's own rules over a fake library binding:
// stop rules, set-up sequences, register words, counts and rates.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/boards/TDC.h"
#include "app/boards/TDCCtrl.h"
#include "platform/core/msgbox.h"
#include "tests/app/boards/board_test_fakes.h"
#include "tests/app/boards/tdc_fake_library.h"

namespace {

using tdcfake::S;

// A controller bound to the fake library, with four ranges of 64 channels. The range index equals
// the mode for 0 to 2, and range 3 has the unknown mode 7. The clock and the host are declared
// before the controller because it keeps pointers to them, so they outlive it.
class TdcRules : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets the recorded state as well, so nothing carries over from the test before.
    tdcfake::Install(ctrl_.m_Data);
    tdcfake::SetRanges(ctrl_, {{0, 64}, {1, 64}, {2, 64}, {7, 64}});
    ctrl_.SetClock(&clock_);
    ctrl_.SetHost(&host_);
    ctrl_.m_Setup.m_Info.channelSelect = 3;
  }
  boardtest::FakeClock clock_;
  boardtest::FakeHost host_;
  CTDCCtrl ctrl_;
};

// Each row builds a complete measurement state by hand and then polls once. The poll has two
// results to check: its answer, and whether it started another module run.
TEST_F(TdcRules, StopRulesOfEachMode) {
  struct Row {
    int range;  // its mode is the range index (3: an unknown mode)
    int stop;
    float value;
    int running;
    uint32_t max;
    uint32_t elapsedMs;
    int cycles;
    int cursor;  // channel, -1 outside the histogram
    uint32_t cursorSum;
    int expected;
    bool restarted;
  };
  // Compare the rows of mode 1 with a peak limit of 100. While the module runs, a peak of 100
  // still answers 1. Once the run is over, 100 ends the measurement, whereas 99 answers 1 and
  // starts the next run. In mode 0 the same peak of 100 ends it even while the module runs. For a
  // time stop, 2 means 2000 ms, so 1999 goes on and 2000 ends.
  const Row rows[] = {
      // single stop (modes 0 and 2): the module's run counts only for Time and an invalid cursor
      {0, 0, 100, 1, 99, 0, 0, 0, 0, 1, false},
      {0, 0, 100, 1, 100, 0, 0, 0, 0, 0, false},
      {0, 0, 100, 0, 50, 0, 0, 0, 0, 1, false},
      {0, 0, 100, 1, 0x80000000u, 0, 0, 0, 0, 0, false},  // unsigned: a huge peak has reached the limit
      {0, 1, 2, 1, 0, 5000, 0, 0, 0, 1, false},
      {0, 1, 2, 0, 0, 1999, 0, 0, 0, 1, false},
      {0, 1, 2, 0, 0, 2000, 0, 0, 0, 0, false},
      {0, 2, 0, 0, 0, 0, 0, 0, 0, 1, false},
      {0, 3, 100, 1, 0, 0, 0, 3, 99, 1, false},
      {0, 3, 100, 1, 0, 0, 0, 3, 100, 0, false},
      {0, 3, 100, 1, 0, 0, 0, -1, 0, 1, false},
      {0, 3, 100, 0, 0, 0, 0, 64, 0, 0, false},
      {0, 9, 100, 1, 0, 0, 0, 3, 500, 1, false},
      {0, 9, 100, 0, 0, 0, 0, 3, 0, 0, false},
      {2, 0, 100, 1, 100, 0, 0, 0, 0, 0, false},
      {2, 1, 2, 0, 0, 2000, 0, 0, 0, 0, false},
      // multi stop (mode 1): a sequence of module runs until the program's condition holds
      {1, 0, 100, 1, 100, 0, 0, 0, 0, 1, false},
      {1, 0, 100, 0, 100, 0, 0, 0, 0, 0, false},
      {1, 0, 100, 0, 99, 0, 0, 0, 0, 1, true},
      {1, 1, 2, 0, 0, 1999, 0, 0, 0, 1, true},
      {1, 1, 2, 0, 0, 2000, 0, 0, 0, 0, false},
      {1, 1, 2, 1, 0, 5000, 0, 0, 0, 1, false},
      {1, 2, 5, 0, 0, 0, 4, 0, 0, 1, true},
      {1, 2, 5, 0, 0, 0, 5, 0, 0, 0, false},
      {1, 2, 5, 1, 0, 0, 9, 0, 0, 1, false},
      {1, 3, 0, 0, 0, 0, 0, 0, 0, 1, true},
      {1, 4, 100, 0, 0, 0, 0, 3, 100, 0, false},
      {1, 4, 100, 0, 0, 0, 0, 3, 10, 1, true},
      {1, 5, 0, 1, 0, 0, 0, 0, 0, 1, false},
      {1, 5, 0, 0, 0, 0, 0, 0, 0, 0, false},
      {3, 0, 100, 1, 0, 0, 0, 0, 0, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("range " + std::to_string(r.range) + " stop " + std::to_string(r.stop) + " running " +
                 std::to_string(r.running));
    ctrl_.m_Setup.m_Info.timeRangeIndex = r.range;
    ctrl_.m_Setup.m_Info.stopConditionIndex = r.stop;
    ctrl_.m_Setup.m_Info.stopConditionValue = r.value;
    // A row that ended leaves the controller in its ended state, which would otherwise decide the
    // answer of the next row.
    ctrl_.m_Stop = 0;
    ctrl_.m_StopRequest = 0;
    ctrl_.m_AcquireInfo.Reset();
    ASSERT_EQ(ctrl_.m_AcquireInfo.Allocate(64), 1);
    std::vector<uint32_t> frame(64, r.cursorSum);
    ctrl_.m_AcquireInfo.AddFrame(frame.data(), 64);
    // Set after AddFrame, so that the row's peak stands whatever the frame made of it. The peak
    // and the cursor sum can then be chosen independently.
    ctrl_.m_AcquireInfo.m_Max = r.max;
    ctrl_.m_CursorIndex = r.cursor;
    // The start is moved back instead of the clock forward, so the rows do not depend on their
    // order.
    ctrl_.m_StartTime = clock_.Now() - r.elapsedMs;
    // A start value other than zero shows that cycles are counted from the start: for a limit of
    // 5, a counter of 14 goes on and 15 ends.
    ctrl_.m_StartCycles = 10;
    S().cycles = 10 + r.cycles;
    S().measureState = r.running;
    S().calls.clear();
    EXPECT_EQ(ctrl_.IsMeasuring(), r.expected);
    EXPECT_EQ(!S().calls.empty() && S().calls.back() == "SetDataMeasureStart(1)", r.restarted);
  }
}

TEST_F(TdcRules, StopRequestEndsOnceTheModuleHasStopped) {
  ctrl_.m_Setup.m_Info.timeRangeIndex = 1;
  ctrl_.m_Setup.m_Info.stopConditionIndex = 3;  // Manual never ends by itself
  ASSERT_EQ(ctrl_.m_AcquireInfo.Allocate(64), 1);
  ctrl_.m_StopRequest = 1;
  S().measureState = 1;
  // The request alone does not end the measurement; the controller waits for the module's current
  // run.
  EXPECT_EQ(ctrl_.IsMeasuring(), 1);
  S().measureState = 0;
  EXPECT_EQ(ctrl_.IsMeasuring(), 0);
  EXPECT_EQ(ctrl_.IsMeasuring(), 0);  // stays ended until the next start
  // A new start clears both the request and the ended state, so the poll after it answers 1 again.
  EXPECT_EQ(ctrl_.MeasureStart(true, false), 1);
  S().measureState = 1;
  EXPECT_EQ(ctrl_.IsMeasuring(), 1);
}

TEST_F(TdcRules, DummyModeEndsOncePerHundredPolls) {
  ctrl_.m_Dummy = 1;
  int ends = 0, last = -1;
  for (int i = 0; i < 300; ++i)
    if (ctrl_.IsMeasuring() == 0) {
      ++ends;
      last = i;
    }
  // The ends fall on polls 99, 199 and 299, so the counter starts again after each one.
  EXPECT_EQ(ends, 3);
  EXPECT_EQ(last, 299);
}

TEST_F(TdcRules, RefusedStartIsReportedAsFailure) {
  ctrl_.m_Setup.m_Info.timeRangeIndex = 0;
  S().startResult = 4;
  EXPECT_EQ(ctrl_.MeasureStart(false, false), 0);
  // The two layers report a refusal differently: MeasureStart answers 0 and StartAcquisition
  // answers 5.
  EXPECT_EQ(ctrl_.StartAcquisition(false, nullptr), 5);
  S().startResult = 0;
  EXPECT_EQ(ctrl_.MeasureStart(false, false), 1);
  // A start takes the page size from the channels of the selected range, here 64.
  EXPECT_EQ(ctrl_.m_PageSize, 64);
}

TEST_F(TdcRules, TimeStopContinuesForTheRemainingTenths) {
  ctrl_.m_Setup.m_Info.timeRangeIndex = 0;
  ctrl_.m_Setup.m_Info.stopConditionIndex = 1;
  ctrl_.m_Setup.m_Info.stopConditionValue = 2.5f;
  S().stopLast = 12;
  EXPECT_EQ(ctrl_.MeasureStop(), 1);
  // The stop value of 2.5 s is 25 tenths; the library reports 12 of them as done, so 13 are sent
  // for the continuation.
  EXPECT_EQ(S().calls.back(), "SetTimeModeStopCondition(13)");
  S().calls.clear();
  EXPECT_EQ(ctrl_.MeasureStop(), 1);  // already stopped: nothing sent
  EXPECT_TRUE(S().calls.empty());
}

TEST_F(TdcRules, SetupSequencesByMode) {
  struct Row {
    int range, stop;
    float value;
    // Counted from SetMeasureInfo as call 0. The three common calls are 1 to 3, so 4 is
    // SetStopConditionMode and 5 is the stop value that follows it.
    int failAt;
    std::vector<std::string> calls;
    int result;
  };
  // Thresholds of a zero-mV timing record are 0; base count 1000 / 13.89 = 72.
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> v = {"SetDeviceControlMode(0)", "SetTDCRegister(0)", "SetTDCThreshold(0,0)"};
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  // The time stop goes out in tenths, so 2.5 s becomes 25. Mode 0 finishes with device control
  // mode 2, modes 1 and 2 with control mode 1 after GetIModeRegister. Control mode is set again
  // even after a failure, but DataClear is sent just when the set-up succeeded. Stop index 7 is
  // unknown: mode 0 refuses it, while mode 2 leaves out the stop condition and carries on.
  const std::vector<Row> rows = {
      {0, 1, 2.5f, -1,
       with({"SetStopConditionMode(1)", "SetTimeModeStopCondition(25)", "SetMModeMeasTimeRange(72)", "SetSmoothing(3)",
             "SetGatePort(1)", "SetGateMode(2)", "SetDeviceControlMode(2)", "DataClear"}),
       1},
      {0, 0, 100, -1,
       with({"SetStopConditionMode(0)", "SetMModeMeasTimeRange(72)", "SetSmoothing(3)", "SetGatePort(1)",
             "SetGateMode(2)", "SetDeviceControlMode(2)", "DataClear"}),
       1},
      {0, 7, 0, -1, with({"SetDeviceControlMode(2)"}), 0},
      // mode 0: a failed time stop fails the set-up; mode 2 goes on
      {0, 1, 2.5f, 5, with({"SetStopConditionMode(1)", "SetTimeModeStopCondition(25)", "SetDeviceControlMode(2)"}), 0},
      {2, 1, 2.5f, 5,
       with({"SetStopConditionMode(1)", "SetTimeModeStopCondition(25)", "SetIModeMeasTimeRange(72)", "SetSmoothing(3)",
             "SetGatePort(1)", "SetGateMode(2)", "GetIModeRegister", "SetDeviceControlMode(1)", "DataClear"}),
       1},
      {2, 7, 0, -1,
       with({"SetIModeMeasTimeRange(72)", "SetSmoothing(3)", "SetGatePort(1)", "SetGateMode(2)", "GetIModeRegister",
             "SetDeviceControlMode(1)", "DataClear"}),
       1},
      {1, 5, 42, -1,
       with({"SetStopConditionMode(2)", "SetCountModeStopCondition(42)", "SetIModeMeasTimeRange(72)", "SetSmoothing(3)",
             "SetGatePort(1)", "SetGateMode(1)", "GetIModeRegister", "SetDeviceControlMode(1)", "DataClear"}),
       1},
      // mode 1 sends its measurement time also after a failure
      {1, 0, 0, 4,
       with({"SetStopConditionMode(2)", "SetCountModeStopCondition(10)", "SetIModeMeasTimeRange(72)",
             "GetIModeRegister", "SetDeviceControlMode(1)"}),
       0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("range " + std::to_string(r.range) + " stop " + std::to_string(r.stop));
    ctrl_.m_Setup.m_Info.timeRangeIndex = r.range;
    ctrl_.m_Setup.m_Info.stopConditionIndex = r.stop;
    ctrl_.m_Setup.m_Info.stopConditionValue = r.value;
    // Cleared before every set-up because failAt counts from the start of the list.
    S().calls.clear();
    S().failing = r.failAt;
    EXPECT_EQ(ctrl_.ApplySetup(), r.result);
    std::vector<std::string> expected = r.calls;
    expected.insert(expected.begin(), "SetMeasureInfo(" + std::to_string(r.range) + ")");
    EXPECT_EQ(S().calls, expected);
  }
  // The last row leaves a failing index of 4 behind, which would cut short the sequences checked
  // below.
  S().failing = -1;
  // The reversed direction drives gate port 0, unless the instrument overrides it.
  ctrl_.m_Setup.m_Info.timeRangeIndex = 0;
  ctrl_.m_Setup.m_Info.stopConditionIndex = 0;
  ctrl_.m_Reverse = 1;
  S().calls.clear();
  ctrl_.ApplySetup();
  // Index 7 in mode 0 with a peak stop: measurement block 0, common calls 1 to 3, stop mode 4,
  // time range 5, smoothing 6, gate port 7.
  EXPECT_EQ(S().calls[7], "SetGatePort(0)");
  // The host's value wins over m_Reverse, which is still 1, so the port goes back to 1.
  host_.override = 0;
  S().calls.clear();
  ctrl_.ApplySetup();
  EXPECT_EQ(S().calls[7], "SetGatePort(1)");
  // A range outside the table sets up nothing past the measurement block.
  ctrl_.m_Setup.m_Info.timeRangeIndex = 4;
  S().calls.clear();
  EXPECT_EQ(ctrl_.ApplySetup(), 0);
  EXPECT_EQ(S().calls, (std::vector<std::string>{"SetMeasureInfo(0)"}));
}

TEST_F(TdcRules, MeasurementBlockCarriesOnlySlotsOfTheTable) {
  CTDC board;
  tdcfake::Install(board.Ctrl().m_Data);
  tdcfake::SetRanges(board.Ctrl(), {{0, 64}, {1, 64}});
  // 0x101 comes out as slot 1, its low byte. 250, -3 and 99 lie outside the two ranges and are
  // sent as slot 0.
  for (auto [raw, slot] : std::vector<std::pair<int, int>>{{1, 1}, {0x101, 1}, {250, 0}, {-3, 0}, {99, 0}}) {
    board.SetTimeRangeIndex(raw);
    S().calls.clear();
    board.Ctrl().SendMeasureInfo();
    EXPECT_EQ(S().calls, std::vector<std::string>{"SetMeasureInfo(" + std::to_string(slot) + ")"}) << raw;
  }
}

TEST_F(TdcRules, ConnectFailsOnADutySpreadAboveTheLimit) {
  // Static, so that the lambda below can count without a capture.
  static int reads;
  ctrl_.m_Data.m_TDC_ConnectON = [] { return tdcfake::Rec("ConnectON"); };
  ctrl_.m_Data.m_TDC_GetTDCDutyRate = [](int* duty) {
    *duty = (reads++ % 2) ? 50 : 40;
    return 0;
  };
  struct Row {
    int dutyDiff, result, reads;
    bool box;
  };
  // With a limit of 20 the spread of 10 passes and all ten readings are taken. With a limit of 9
  // the second reading already breaks it, so Connect stops after two and shows the box.
  for (const Row& r : {Row{20, 1, 10, false}, Row{9, 0, 2, true}}) {
    // Set back for each row, so that the first reading is 40 again and the count belongs to this
    // connection.
    reads = 0;
    plat::ClearAskedMessageBoxes();
    ctrl_.m_Param->DutyDiff = r.dutyDiff;
    EXPECT_EQ(ctrl_.Connect(0), r.result);
    EXPECT_EQ(reads, r.reads);
    const auto boxes = plat::AskedMessageBoxes();
    // ASSERT, because the text check below indexes the first box.
    ASSERT_EQ(boxes.size(), r.box ? 1u : 0u);
    if (r.box) {
      EXPECT_EQ(boxes[0].text, "Duty ratio error");
    }
  }
  // A failed duty read fails the connection without a box.
  ctrl_.m_Data.m_TDC_GetTDCDutyRate = [](int*) { return 4; };
  plat::ClearAskedMessageBoxes();
  EXPECT_EQ(ctrl_.Connect(0), 0);
  EXPECT_TRUE(plat::AskedMessageBoxes().empty());
}

TEST(TdcRegisterWords, BinDivisorFromTheLastUsableLine) {
  struct Row {
    std::vector<std::string> lines;
    uint32_t low;
    bool refused;
  };
  // The low byte of the word is the divisor: 0x281FC8 ends in C8, which is 200, and 0x12 is 18.
  // With several usable R07 lines the last one wins. A line whose low byte is zero, such as 0x100,
  // is refused and the earlier 18 stays. With no usable line the default passed as the third
  // argument supplies the 200.
  const std::vector<Row> rows = {
      {{"R07 0x281FC8"}, 200, false},
      {{"R07 0x12"}, 18, false},
      {{"R07 0x1"}, 200, false},  // seven characters: ignored
      {{"R07 0x12", "R01 0x5", "R07 0x0000C8"}, 200, false},
      {{"R07 0x12", "R07 0x100"}, 18, true},  // a zero divisor would make the bin width infinite
      {{"R05 0x12"}, 200, false},
  };
  for (const Row& r : rows) {
    char lines[4][TDC_LINE_SIZE] = {};
    for (size_t i = 0; i < r.lines.size(); ++i) std::snprintf(lines[i], TDC_LINE_SIZE, "%s", r.lines[i].c_str());
    bool refused = false;
    const uint32_t word = CTDCCtrl::Register07(lines, static_cast<int>(r.lines.size()), 0x281FC8, &refused);
    EXPECT_EQ(word & 0xFF, r.low) << r.lines.back();
    EXPECT_EQ(refused, r.refused) << r.lines.back();
  }
  // A line filling its 255 bytes without a terminator is read within them.
  char full[1][TDC_LINE_SIZE];
  // Fills the whole line with digits and leaves no terminator; the six prefix bytes are copied
  // without one as well. The word itself is not pinned down, just that it is not zero.
  std::memset(full[0], '1', TDC_LINE_SIZE);
  std::memcpy(full[0], "R07 0x", 6);
  EXPECT_NE(CTDCCtrl::Register07(full, 1, 0x281FC8), 0u);
}

TEST(TdcSetupData, DataUpdateCountIsAtLeastOne) {
  struct Row {
    int mode, startTimesMode, value, minimum;
    double factor;
    int expected;
  };
  // With start-times mode 1, update mode 0 takes milliseconds: 50000 gives 50, and 5000 gives 5,
  // which the minimum raises to 10. Update mode 1 also divides by 1000 and applies the factor, so
  // 20000 with a factor of 2 gives 40. Update mode 2 takes the count directly and ignores the
  // minimum, as -4 ending at 1 shows. In the last row 100 comes to less than one and is raised to
  // 1.
  const Row rows[] = {
      {0, 1, 5000, 10, 1.0, 10},  // 5 s in ms, below the minimum
      {0, 1, 50000, 10, 1.0, 50}, {1, 0, 20000, 10, 2.0, 40}, {0, 0, 7, 10, 1.0, 7},
      {2, 1, 33, 10, 1.0, 33},    {0, 0, 0, 10, 1.0, 1},  // would divide by zero downstream
      {2, 1, -4, 10, 1.0, 1},     {1, 1, 100, 0, 1.0, 1},
  };
  for (const Row& r : rows) {
    CTDCSetupData s;
    s.m_DataUpdateMode = r.mode;
    s.m_StartTimesMode = r.startTimesMode;
    s.m_DataUpdate[r.mode] = r.value;
    s.m_StartTimesMin = r.minimum;
    s.m_Factor = r.factor;
    EXPECT_EQ(s.GetDataUpdateCount(), r.expected) << r.mode << " " << r.value;
  }
}

TEST_F(TdcRules, PagesFoldWithoutCuttingCountsTo16Bits) {
  ctrl_.m_Setup.m_Info.timeRangeIndex = 0;
  ASSERT_EQ(ctrl_.m_AcquireInfo.Allocate(64), 1);
  // Set by hand because no start has run here to take it from the range.
  ctrl_.m_PageSize = 64;
  // Above 65535: cut to 16 bits, the count would come out as 4464.
  S().pageValue = 70000;
  S().measureState = 1;
  // Called for its side effect, since polling is what fetches a page and folds it into the
  // histogram.
  ctrl_.IsMeasuring();
  EXPECT_EQ(ctrl_.m_AcquireInfo.Sum()[5], 70000u);
  EXPECT_EQ(ctrl_.m_AcquireInfo.m_Max, 70000u);
  EXPECT_EQ(ctrl_.m_AcquireInfo.m_ReadCount, 1);
  EXPECT_EQ(ctrl_.m_AcquireInfo.m_FrameCount, 1);
}

TEST_F(TdcRules, PageBufferFollowsTheChannelsItIsReadFor) {
  // Before any start the page size is the preset 5000; a range of more
  // channels must not be folded past the page.
  tdcfake::SetRanges(ctrl_, {{0, 8192}});
  ctrl_.m_Setup.m_Info.timeRangeIndex = 0;
  ASSERT_EQ(ctrl_.m_AcquireInfo.Allocate(8192), 1);
  S().pageValue = 1;
  S().measureState = 1;
  ctrl_.IsMeasuring();
  // Channel 4999 is the last one the page of 5000 covers. Channel 5000 exists in the histogram but
  // must stay empty, as the page holds no data for it.
  EXPECT_EQ(ctrl_.m_AcquireInfo.Sum()[4999], 1u);
  EXPECT_EQ(ctrl_.m_AcquireInfo.Sum()[5000], 0u);
}

TEST_F(TdcRules, HistogramAddsPreviousDataAndNeedsItsBuffer) {
  std::vector<double> out(8, -1.0);
  EXPECT_EQ(ctrl_.GetHistogram(out.data(), 8), 0);  // never cleared: no histogram
  EXPECT_EQ(ctrl_.GetHistogram(nullptr, 8), 0);
  ctrl_.m_Setup.m_Info.timeRangeIndex = 0;
  // ClearData is what creates the histogram, sized for the selected range, so the reads that
  // failed above can now succeed.
  ctrl_.ClearData();
  std::vector<uint32_t> frame(64, 3);
  ctrl_.m_AcquireInfo.AddFrame(frame.data(), 64);
  // Shorter than the histogram on purpose of the case: the first two channels become 3 + 10 and 3
  // + 20, and the others keep their 3. Four channels are asked for, so the rest of the buffer
  // keeps its -1.
  ctrl_.m_Previous = {10, 20};
  ASSERT_EQ(ctrl_.GetHistogram(out.data(), 4), 1);
  EXPECT_EQ(out, (std::vector<double>{13, 23, 3, 3, -1, -1, -1, -1}));
}

TEST_F(TdcRules, RefusedUninitializeKeepsTheHistogram) {
  ctrl_.m_Setup.m_Info.timeRangeIndex = 0;
  ctrl_.ClearData();
  // While the library reports an acquisition, Uninitialize refuses and must leave the data
  // readable. Once it succeeds, the histogram is gone and reading it fails.
  S().acquire = 1;
  EXPECT_EQ(ctrl_.Uninitialize(), 0);
  std::vector<double> out(64);
  EXPECT_EQ(ctrl_.GetHistogram(out.data(), 64), 1);
  S().acquire = 0;
  EXPECT_EQ(ctrl_.Uninitialize(), 1);
  EXPECT_EQ(ctrl_.GetHistogram(out.data(), 64), 0);
}

TEST(TdcDummyFrame, FallsInThreeSegmentsAndStaysFiniteForFewChannels) {
  std::vector<uint32_t> frame;
  CTDCCtrl::MakeDummyFrame(1024, 0, 0, 0, frame);
  ASSERT_EQ(frame.size(), 1024u);
  // d = 968.75: E + g + F = (74 + 18 + 8) d / 100
  EXPECT_EQ(frame[0], 968u);
  // The curve falls within each segment, but the tests make no claim about the steps between them.
  // For 1024 channels the segments are 0 to 255, 256 to 511 and 512 to 1023.
  EXPECT_GE(frame[0], frame[255]);
  EXPECT_GE(frame[256], frame[511]);
  EXPECT_GE(frame[512], frame[1023]);
  // So few channels leave segments of very few channels or none, where a division by their length
  // could give values that are not finite. The bound of 1100 would expose such a value after its
  // conversion to an integer.
  for (int64_t n : {1, 2, 8, 16, 31}) {
    CTDCCtrl::MakeDummyFrame(n, 0, 0, 0, frame);
    ASSERT_EQ(frame.size(), static_cast<size_t>(n));
    for (uint32_t v : frame) EXPECT_LE(v, 1100u) << n;
  }
}

TEST_F(TdcRules, DummyReadWaitsOnTheInjectedClock) {
  ctrl_.m_Dummy = 1;
  ctrl_.m_Setup.m_Info.timeRangeIndex = 0;
  ctrl_.ClearData();
  std::vector<double> out(64);
  // Waiting goes through the fake clock set in SetUp, so the read does not depend on real time.
  ASSERT_EQ(ctrl_.ReadData(out.data(), 64), 1);
  EXPECT_GT(out[0], 900.0);
  EXPECT_EQ(ctrl_.m_AcquireInfo.m_ReadCount, 1);
  ASSERT_EQ(ctrl_.ReadData(out.data(), 64), 1);
  EXPECT_GT(out[0], 1800.0);  // the second frame adds to the first
  EXPECT_EQ(ctrl_.MeasureStop(), 1);
}

// The pre-measurement flag: 1 from construction, so the preparation never
// asks for the multi-stop dialog; a flag of 0 lets it ask once.
TEST(TdcBoard, PreMeasurementFlagLetsTheDialogBeAskedForOnlyOnce) {
  CTDC board;
  EXPECT_FALSE(board.ClaimPreMeasurementDialog());
  EXPECT_FALSE(board.ClaimPreMeasurementDialog());
  board.m_PreMeasurement = 0;
  // The claim that answers true also sets the flag back to 1, which is why the next one answers
  // false.
  EXPECT_TRUE(board.ClaimPreMeasurementDialog());
  EXPECT_FALSE(board.ClaimPreMeasurementDialog());
  EXPECT_EQ(board.m_PreMeasurement, 1);
}

TEST(TdcBoard, SignalRatesFromTheGatePortsCounter) {
  CTDC board;
  tdcfake::Install(board.Ctrl().m_Data);
  struct Row {
    int gate;
    int c2, c4;
    double factor;
    unsigned offset, limit;
    double ratio;
    int over;
  };
  // Gate port 1 reads c4 and port 0 reads c2: 300 - 100 gives 200 and 1000 - 100 gives 900. A
  // count below the offset gives 0 instead of wrapping round. With a factor of 2 the result is 300
  // / 2 = 150, yet the limit is compared with the 300. With a factor of 20 the result is c4 / c2 =
  // 0.3, and a c2 of zero gives 0.
  const Row rows[] = {
      {1, 1000, 300, 1.0, 100, 1000, 200.0, 0}, {0, 1000, 300, 1.0, 100, 500, 900.0, 1},
      {1, 1000, 300, 20.0, 0, 1000, 0.3, 0},    {1, 0, 300, 20.0, 0, 1000, 0.0, 0},
      {1, 1000, 50, 1.0, 100, 1000, 0.0, 0},    {1, 1000, 300, 2.0, 0, 299, 150.0, 1},
  };
  for (const Row& r : rows) {
    S().gatePort = r.gate;
    S().rates[1] = r.c2;
    S().rates[3] = r.c4;
    board.Ctrl().m_Setup.m_Factor = r.factor;
    double ratio = -1;
    int over = -1;
    EXPECT_EQ(board.GetSignalRates(&ratio, r.offset, r.limit, &over), 0);
    EXPECT_DOUBLE_EQ(ratio, r.ratio) << r.gate << " " << r.factor;
    EXPECT_EQ(over, r.over);
  }
  // A failed reading gives no ratio from counters it never wrote.
  S().ratesResult = 4;
  double ratio = -1;
  int over = -1;
  EXPECT_EQ(board.GetSignalRates(&ratio, 0, 0, &over), 5);
  EXPECT_EQ(ratio, 0.0);
  EXPECT_EQ(over, 0);
  board.Ctrl().m_Data.m_TDC_GetSignalRates = nullptr;
  EXPECT_EQ(board.GetSignalRates(&ratio, 0, 0, &over), 5);
}

TEST(TdcBoard, DetachIsReportedOnceEvenFromInsideItsOwnHandler) {
  boardtest::FakeHost host;
  CTDC board(&host);
  tdcfake::Install(board.Ctrl().m_Data);
  int messages = 0;
  plat::QueueTarget frame([&](uint32_t m, plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
    EXPECT_EQ(m, 2124u);
    EXPECT_EQ(w, 0u);
    ++messages;
    // The device must already be marked as lost when the message is sent; otherwise this call
    // would notify the frame again and recurse.
    board.OnDeviceDetached(nullptr);  // a second removal notice while the frame handles the first
    return 0;
  });
  board.SetNotifyWindow(&frame, 2124);
  board.OnDeviceDetached(&frame);
  board.OnDeviceDetached(&frame);
  EXPECT_EQ(messages, 1);
  EXPECT_EQ(host.byes.load(), 1);
  EXPECT_EQ(board.Ctrl().m_DeviceLost.load(), 1);
  // Lost: transaction lines are no longer logged.
  board.OnDriverMessage(0, "Time : x", 8);
  EXPECT_TRUE(host.Log().empty());
}

TEST(TdcBoard, DriverLinesAreTakenByTheirLength) {
  boardtest::FakeHost host;
  CTDC board(&host);
  const char text[] = {'S', 'e', 't', 'C', 'm', 'd', 'X', 'Y'};  // no terminator
  // Six of the eight characters are passed, so X and Y must not appear in the log. The last call
  // shows the other limit: a zero byte inside the given length ends the line, and "cd" is dropped.
  board.OnDriverMessage(0, text, 6);
  board.OnDriverMessage(1, text, 6);  // other codes are not log lines
  board.OnDriverMessage(0, "ab\0cd", 5);
  EXPECT_EQ(host.Log(), (std::vector<std::string>{"SetCmd", "ab"}));
}

TEST(TdcBoard, StartRangeStaysInsideTheSelectableRanges) {
  struct Row {
    int range, lower, upper, expected;
  };
  // The lower limit is included and the upper one is not: with 4 and 40, 39 stays while 45 falls
  // back to 4. Anything outside becomes the lower limit, not the nearest one.
  const Row rows[] = {
      {5, 0, 100, 5}, {100, 0, 100, 0}, {150, 0, 40, 0}, {3, 4, 40, 4}, {45, 4, 40, 4}, {39, 4, 40, 39}, {-2, 0, 10, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(CTDC::StartTimeRange(r.range, r.lower, r.upper), r.expected)
        << r.range << " " << r.lower << " " << r.upper;
}

TEST(TdcBoard, ListsAndModesOfTheParameterBlock) {
  CTDC board;
  tdcfake::SetRanges(board.Ctrl(), {{0, 4096}, {1, 8192}, {2, 1024}});
  // Marks the block as loaded, so that the ranges written above are the ones the board uses.
  board.m_ParamLoaded = true;
  std::vector<std::string> names{"old"}, units, flags_names;
  std::vector<int> flags;
  board.GetTimeRangeList(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"Range 0", "Range 1", "Range 2"}));
  // The strict rule: an index equal to the count is outside the table.
  const std::pair<int, int> modes[] = {{0, 0}, {1, 1}, {2, 2}, {3, -1}, {-1, -1}, {100, -1}};
  for (auto [index, mode] : modes) EXPECT_EQ(board.GetMeasureModeOf(index), mode) << index;

  board.SetTimeRangeIndex(1);
  board.SetChannelIndex(2);
  // Binning index 2 halves the channels: 8192 / 2 = 4096. The four indices divide by 8, 4, 2 and
  // 1, which gives the list checked below.
  EXPECT_EQ(board.GetChannelCount(), 4096);
  EXPECT_EQ(board.GetStopValueIndexBase(), 4);
  names.clear();
  board.GetChannelCountList(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"1024", "2048", "4096", "8192"}));
  EXPECT_EQ(board.GetStopConditionList(&names, &units, &flags), 0);
  // Mode 1 has the extra cycle entry at index 2, which moves Manual to 3 and Cursor to 4; in the
  // other modes they are 2 and 3. Manual takes no value, so its unit is empty and its flag is 0.
  EXPECT_EQ(names, (std::vector<std::string>{"Peak", "Time", "Number of Cycle", "Manual", "Cursor"}));
  EXPECT_EQ(units, (std::vector<std::string>{"Counts", "s", "Times", "", "Counts"}));
  EXPECT_EQ(flags, (std::vector<int>{1, 1, 1, 0, 1}));

  // A range past the table: no channels, no mode; the list resets it to 0.
  board.SetTimeRangeIndex(7);
  EXPECT_EQ(board.GetChannelCount(), -1);
  EXPECT_EQ(board.GetMeasureMode(), -1);
  // This query has a side effect: it moves an index outside the table back to 0 and then answers
  // for range 0.
  EXPECT_EQ(board.GetStopConditionList(&names, &units, &flags), 0);
  EXPECT_EQ(board.GetTimeRangeIndex(), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"Peak", "Time", "Manual", "Cursor"}));
  EXPECT_EQ(units, (std::vector<std::string>{"Counts", "s", "", "Counts"}));
  EXPECT_EQ(flags, (std::vector<int>{1, 1, 0, 1}));
  EXPECT_EQ(board.GetStopValueIndexBase(), 0);
  board.SetTimeRangeIndex(2);
  EXPECT_EQ(board.GetStopValueIndexBase(), 10);

  // A binning index past the four divisors has no channel count.
  board.SetChannelIndex(4);
  EXPECT_EQ(board.GetChannelCount(), -1);
  EXPECT_EQ(board.GetMeasureTimeRange(), 0.0);
  EXPECT_EQ(board.GetTimePerChannel(4, 0), 0.0);
}

TEST(TdcBoard, ReplaceSpacesWithZeros) {
  std::string line = "     123,      4,";
  // The return value counts the replaced characters, five in the first field and six in the
  // second. The text is changed in place and keeps its length.
  EXPECT_EQ(CTDC::ReplaceSpacesWithZeros(line), 11);
  EXPECT_EQ(line, "00000123,0000004,");
}

TEST(TdcBoard, ReversalSleepsOnTheBoardsClock) {
  boardtest::FakeClock clock;
  CTDC board(nullptr, &clock);
  EXPECT_EQ(board.SetReverseData(1), 0);
  EXPECT_EQ(board.Ctrl().m_Reverse, 1);
  // The wait of 100 is spent on the injected clock, so the test itself does not pause.
  EXPECT_EQ(clock.Slept(), 100u);
}

// The measurement worker and the rate monitor call the controller at once:
// the library is entered by one of them at a time.
TEST_F(TdcRules, CallsFromTwoThreadsEnterTheLibraryOneAtATime) {
  // Static, because the entries put into the binding have no captures. most keeps the largest
  // number of threads seen inside at once.
  static std::atomic<int> inside{0}, most{0};
  inside = 0;
  most = 0;
  // An entry that stays inside for a while and notes how many are inside.
  static constexpr auto kVisit = [] {
    const int now = ++inside;
    // Raises the maximum without a lock. When the exchange fails, seen is reloaded with the
    // current value, so the loop ends once this thread has stored its count or another has stored
    // one at least as large.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Yielding while inside gives the other thread a chance to enter, so missing serialisation
    // would show up in the count.
    for (int i = 0; i < 50; ++i) std::this_thread::yield();
    --inside;
  };
  ctrl_.m_Data.m_TDC_GetPhotonCount = [](int* rate) {
    kVisit();
    *rate = 7;
    return 0;
  };
  ctrl_.m_Data.m_TDC_GetNumberOfCycle = [](int* cycles) {
    kVisit();
    *cycles = 3;
    return 0;
  };
  ctrl_.m_Data.m_TDC_IsAcquire = [] {
    kVisit();
    return 0;
  };
  constexpr int kRounds = 300;
  std::atomic<int> wrong{0};
  std::thread monitor([&] {
    for (int i = 0; i < kRounds; ++i) {
      int rate = 0;
      if (ctrl_.GetCountingRate(&rate) != 1 || rate != 7) ++wrong;
    }
  });
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (ctrl_.GetNumberOfCycle() != 3) ++wrong;
      if (ctrl_.IsAcquiring()) ++wrong;
    }
  });
  monitor.join();
  worker.join();
  EXPECT_EQ(wrong.load(), 0);
  // Exactly 1: a value of 2 would mean that both threads were inside together, and 0 that no entry
  // was reached at all.
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
