// The photon-counting board's regulation dialog (206) against fakes of the
// board, the rate-monitor card and the instrument: target and integration,
// the dummy window, a regulation run, the axis unit and the ways out.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "tests/app/boards/ui/boards_ui_test_support.h"

namespace {

using namespace boardtest;
using ParvelPreDlg = CParvelPreMeasureSetting;

// Each acquisition lasts two reads: StartMeasurement sets left to 2, the first IsMeasuring sees 2
// and says yes, the second sees 1 and says no. While hold is set the count is not touched, so a
// held acquisition runs on until hold is cleared.
class FakeParvel : public IParvelDialogBoard {
 public:
  // A table value of 100 with the 100 triggers below gives an integration of 1 in every row, so a
  // test changes only the entry it is about.
  explicit FakeParvel(FakeZantor& z) : zantor(z) {
    for (auto& row : adjust.AdjustIntegCount) row.fill(100);
  }
  AdjustData GetAdjustData() const override { return adjust; }
  void SetAdjustData(const AdjustData& d) override { adjust = d; }
  BoardStopCondition GetStopCondition() const override { return stop; }
  // The history is kept beside the current value because a run sets its own condition and later
  // puts the old one back: the first entry shows what the run used, stop shows what it left.
  void SetStopCondition(const BoardStopCondition& c) override {
    stop = c;
    stopsSet.push_back(c);
  }
  int GetTriggerCount() const override { return trigger; }
  int GetChannelIndex() const override { return channelIndex; }
  int GetTimeRangeIndex() const override { return range; }
  double GetTimeRange() const override { return rangeNs; }
  int GetChannelCount() const override { return channels; }
  bool GetCountingRate(uint32_t* r) override {
    *r = 10;
    return true;
  }
  bool StartMeasurement() override {
    ++starts;
    left = 2;
    return true;
  }
  // The iris is looked up at read time, so a move between two passes shows in the next data. Only
  // channel 5 is filled, so channels must be above 5.
  bool ReadData(std::vector<double>& d) override {
    d.assign(channels, 0.0);
    d[5] = peakAt(zantor.iris.load());
    return true;
  }
  bool IsMeasuring() override { return hold || left.fetch_sub(1) > 1; }
  void CloseDevice() override { ++closes; }
  double LastFrameSum() const override { return frameSum; }

  FakeZantor& zantor;
  AdjustData adjust;
  BoardStopCondition stop{3, 0.0f};
  std::vector<BoardStopCondition> stopsSet;
  int trigger = 100, channelIndex = 4, range = 0, channels = 512;
  double rangeNs = 100.0;
  std::function<double(int)> peakAt = [](int iris) { return 10.0 * iris; };
  // Atomic because the dialog's worker counts here while the test thread reads.
  std::atomic<int> starts{0}, closes{0}, left{0};
  std::atomic<bool> hold{false};
  double frameSum = 0.0;
};

// At rest the stop rate of 5 is far below the limit of 1000; a test raises stopRate above it to
// provoke over-light.
class FakeRateCard : public IRateMonitorCard {
 public:
  bool GetCountingRate(uint32_t* start, uint32_t* stop) override {
    *start = 5;
    *stop = stopRate;
    return true;
  }
  bool IsReverse() const override { return false; }
  uint32_t GetProtectLimit() const override { return 1000; }
  uint32_t stopRate = 5;
};

class ParvelPreMeasure : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg.m_pZantor = &z;
    dlg.m_pParvel = &board;
    dlg.m_pCard = &card;
    dlg.m_pServices = &svc;
    // With no real sleeping the worker's waits cost no time, so the runs end well within the
    // runner's timeout.
    dlg.m_Sleep = [](uint32_t) {};
    // The list of asked boxes outlives a test, so one left from an earlier test would break the
    // exact comparisons of AskedTexts.
    plat::ClearAskedMessageBoxes();
    AnswerBoxes(nullptr);
  }
  // The order matters: board keeps a reference to z, and dlg comes last so that it is destroyed
  // first, while the fakes its worker may still be using are alive.
  FakeZantor z;
  FakeParvel board{z};
  FakeRateCard card;
  FakeServices svc;
  ParvelPreDlg dlg;
};

TEST_F(ParvelPreMeasure, TargetFollowsTriggersRateIntegrationAndGate) {
  struct Case {
    int table, range;
    double rate;
    std::string integration, target;
  };
  // 100 triggers: integration = table / 100; target = 100 x rate x integration x gate / 100.
  const std::vector<Case> cases = {
      {100, 0, 3.0, "1", "3"}, {500, 0, 3.0, "5", "15"}, {100, 8, 3.0, "1", "765"}, {99, 0, 3.0, "0", "0"}};
  // Range 8 has a gate factor of 255, hence 100 x 3 x 1 x 255 / 100 = 765. In the last case 99 /
  // 100 is cut to 0, and the target with it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    board.adjust.AdjustIntegCount[0][c.range] = c.table;
    board.range = c.range;
    board.adjust.MaxCountingRate = c.rate;
    RunScripted(dlg, [&] {
      EXPECT_EQ(TextOf(dlg, 1603), "x 100 times");
      EXPECT_EQ(TextOf(dlg, 1538), c.integration);
      EXPECT_EQ(TextOf(dlg, 1621), c.target);
    });
  }
  // A target of 0 refuses Start.
  EXPECT_EQ(AskedTexts(), std::vector<std::string>{});
  // This run depends on the last case above: its table value of 99 is still in the board, so the
  // target is 0 when Start is clicked.
  RunScripted(dlg, [&] { Click(dlg, 1545); });
  EXPECT_EQ(AskedTexts(), std::vector<std::string>{res::LoadString(34000)});
  EXPECT_EQ(board.starts, 0);
}

TEST_F(ParvelPreMeasure, AnIndexOutsideTheTablesGivesNoIntegration) {
  // The dialog has to show 0 for an index with no table row instead of reading past the table.
  board.channelIndex = 9;
  RunScripted(dlg, [&] { EXPECT_EQ(TextOf(dlg, 1621), "0"); });
}

TEST_F(ParvelPreMeasure, AxisUnitFollowsTheRange) {
  board.channels = 4096;
  // 52.21e6 ns is 52.21 ms and 5000 ns is 5 us, so the unit follows the size of the whole range.
  board.rangeNs = 52.21e6;
  RunScripted(dlg, [&] { EXPECT_EQ(TextOf(dlg, 1612), "ms"); });
  board.rangeNs = 5000;
  RunScripted(dlg, [&] { EXPECT_EQ(TextOf(dlg, 1612), "us"); });
}

TEST_F(ParvelPreMeasure, AutoRegulatesClosesTheDeviceEachPassAndAccepts) {
  board.adjust.AdjustIntegCount[0][0] = 5000;  // integration 50, target 150, band [142, 158]
  dlg.m_bAuto = 1;
  // No start function is needed, since Auto begins by itself. The dialog must also close by
  // itself: on a timeout the runner ends it with kLeftOpen and the result check fails.
  const int r = RunUntil(dlg, nullptr, [&] { return !dlg.isVisible(); });
  EXPECT_EQ(r, plat::IDOK);
  // The peak is 10 x iris. 1, 11 and 21 give 10, 110 and 210; the reversal narrows the step to 5,
  // and 16 gives 160, still above 158. 11 is too dark again, so the step becomes 1 and climbs to
  // 15, whose 150 lies in the band.
  EXPECT_EQ(z.IrisMoves(), (std::vector<int>{1, 11, 21, 16, 11, 12, 13, 14, 15}));
  EXPECT_EQ(board.stopsSet.front(), (BoardStopCondition{2, 50.0f}));
  EXPECT_EQ(board.stop, (BoardStopCondition{3, 0.0f}));  // restored
  // At least one close for each start; extra closes do no harm, so the counts need not be equal.
  EXPECT_GE(board.closes, board.starts.load());
  EXPECT_FALSE(z.excitation);
  EXPECT_FALSE(z.shutterOpen);
}

TEST_F(ParvelPreMeasure, TheDummyInstrumentRegulatesIntoItsFixedWindow) {
  z.dummy = true;
  // The table still gives a target of 3 here, which neither 100 nor 10005 would meet. Only the
  // fixed window of 10000 to 10010 lets the run end with OK, once the iris reaches 20 or more.
  board.peakAt = [](int iris) { return iris >= 20 ? 10005.0 : 100.0; };
  dlg.m_bAuto = 1;
  const int r = RunUntil(dlg, nullptr, [&] { return !dlg.isVisible(); });
  EXPECT_EQ(r, plat::IDOK);
  EXPECT_EQ(dlg.GetLower(), 10000);
  EXPECT_EQ(dlg.GetUpper(), 10010);
}

TEST_F(ParvelPreMeasure, ACardRateAboveItsLimitIsOverLightAndAFailedRecoveryCancels) {
  card.stopRate = 5000;
  svc.detector = IPreMeasureServices::Detector::kHPD;
  svc.reinitOk = false;
  // Without this pointer the services cannot look at the light, and lightOnAtRecovery would stay
  // false whatever the dialog did.
  svc.zantor = &z;
  const int r = RunUntil(
      dlg, [&] { Click(dlg, 1545); }, [&] { return !dlg.isVisible(); });
  EXPECT_EQ(r, plat::IDCANCEL);
  // The order of events is over-light, light off, recovery box, then the failed reinitialization,
  // which brings the second message, marks the detector as failed and cancels.
  EXPECT_EQ(svc.recoveryTexts, std::vector<unsigned>{30014});
  EXPECT_FALSE(svc.lightOnAtRecovery);
  EXPECT_EQ(AskedTexts(), std::vector<std::string>{res::LoadString(30021)});
  EXPECT_TRUE(svc.detectorFailedSet);
}

TEST_F(ParvelPreMeasure, DestroyedTheMomentItsWorkerStartsEndsTheWorkerFirst) {
  // The worker's first act is the dialog's own run: the dialog must still be
  // whole when it gets there, however soon after the start it goes.
  DestroyAtTheStart<ParvelPreDlg>(
      20,
      [&](ParvelPreDlg& d) {
        // Each round builds a new dialog, not the fixture's, so it needs its own ports. They lead
        // to the shared fakes, where the check can still see the light and shutter after the
        // dialog is gone.
        d.m_pZantor = &z;
        d.m_pParvel = &board;
        d.m_pCard = &card;
        d.m_pServices = &svc;
      },
      [&] { EXPECT_TRUE(!z.excitation.load() && !z.shutterOpen.load()); });
}

TEST_F(ParvelPreMeasure, APendingStopLeavesBeforeAnythingStarts) {
  svc.stopRequested = true;
  dlg.m_bAuto = 1;
  EXPECT_EQ(dlg.DoModal(), plat::IDCANCEL);
  EXPECT_EQ(board.starts, 0);
  // Not even a switch-off may be sent, so the stop has to be looked at before the instrument is
  // touched.
  EXPECT_TRUE(z.Events().empty());
}

TEST_F(ParvelPreMeasure, BackWhileIdleEndsWithThreeAndTheLightOff) {
  const int r = RunScripted(dlg, [&] {
    Click(dlg, 1545);
    // Button 1545 both starts and stops. Waiting for the light makes sure that the second click
    // meets a running preview.
    ASSERT_TRUE(WaitFor([&] { return z.excitation.load(); }));
    Click(dlg, 1545);  // Stop
    Click(dlg, 1618);
  });
  EXPECT_EQ(r, ParvelPreDlg::kResultBack);
  EXPECT_FALSE(z.excitation);
  EXPECT_FALSE(z.shutterOpen);
}

}  // namespace
