// The TDC module's regulation dialog (6019) run headless against the fake
// instrument and board: texts from a settings fixture, the regulation's iris
// steps, edits, every way out with its result, and the light switched off
// whichever way the dialog ends.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog_builders.h"
#include "tests/app/boards/ui/boards_ui_test_support.h"
#include "tests/support/test_data.h"

namespace {

using namespace boardtest;
using TdcPreDlg = CTDCPreMeasureSetting;

constexpr int IDC_TARGET = 1867, IDC_PEAK = 1868, IDC_CURSOR = 1870, IDC_UNIT = 1871, IDC_AUTO = 1872,
              IDC_MANUAL = 1873, IDC_INTEG = 1874, IDC_SHOTS = 1603, IDC_IRIS = 1875, IDC_START = 1877,
              IDC_GETDATA = 1878, IDC_BACK = 1879;

// The light is off when the excitation is off and the shutter closed.
bool LightOff(const FakeZantor& z) { return !z.excitation && !z.shutterOpen; }

class TDCPreMeasure : public ::testing::Test {
 protected:
  void SetUp() override {
    tdc.LoadSettings(testsupport::TestDataDir() + "/boards_ui/tdc_settings.ini");
    dlg.m_pZantor = &z;
    dlg.m_pTDC = &tdc;
    dlg.m_pServices = &svc;
    dlg.m_Sleep = [this](uint32_t ms) { sleeps.push_back(ms); };
    plat::ClearAskedMessageBoxes();
    AnswerBoxes(nullptr);
  }

  FakeZantor z;
  FakeTDC tdc{z};
  FakeServices svc;
  TdcPreDlg dlg;
  std::vector<uint32_t> sleeps;
};

TEST_F(TDCPreMeasure, OpensInManualWithTheFixtureValuesAndTheLightOff) {
  dlg.m_bAuto = 0;
  const int r = RunScripted(dlg, [&] {
    // n 7 and AdjustIntegCount 61 give 60 integrations, shown as 8 x 7.
    EXPECT_EQ(TextOf(dlg, IDC_SHOTS), "x 7 Shots");
    EXPECT_EQ(TextOf(dlg, IDC_INTEG), "8");
    EXPECT_EQ(dlg.GetIntegrationTimes(), 60);
    // 5000000 / 50000 x (2.5 / 100 x 60)
    EXPECT_EQ(TextOf(dlg, IDC_TARGET), "150");
    EXPECT_EQ(TextOf(dlg, IDC_IRIS), "50");
    EXPECT_EQ(TextOf(dlg, IDC_START), "Start");
    EXPECT_EQ(TextOf(dlg, IDC_UNIT), "us");  // 5000 ns range
    EXPECT_EQ(TextOf(dlg, IDC_CURSOR), "0");
    for (int id : {IDC_INTEG, IDC_IRIS, IDC_CURSOR, IDC_GETDATA, IDC_AUTO, IDC_MANUAL, IDC_BACK})
      EXPECT_TRUE(Enabled(dlg, id)) << id;
    EXPECT_TRUE(LightOff(z));
    // Enter and Escape do not end the dialog.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    Click(dlg, plat::IDCANCEL);
  });
  EXPECT_EQ(r, plat::IDCANCEL);
  EXPECT_EQ(z.Events().front(), "excitation off");
  // The board gets its stop condition and count value back.
  EXPECT_EQ(tdc.stop, (BoardStopCondition{2, 1000.0f}));
  EXPECT_EQ(tdc.countRestored, 7);
}

TEST_F(TDCPreMeasure, AutoRegulatesTheIrisIntoTheBandAndAccepts) {
  dlg.m_bAuto = 1;
  // Peak = 10 x iris; target 150, band [142, 158].
  const int r = RunUntil(dlg, nullptr, [&] { return !dlg.isVisible(); });
  EXPECT_EQ(r, plat::IDOK);
  EXPECT_EQ(dlg.GetLower(), 142);
  EXPECT_EQ(dlg.GetUpper(), 158);
  EXPECT_EQ(z.IrisMoves(), (std::vector<int>{1, 11, 21, 16, 11, 12, 13, 14, 15}));
  // One pause after each regulation move.
  EXPECT_EQ(sleeps, std::vector<uint32_t>(8, 100));
  EXPECT_EQ(dlg.m_nResultCode, TdcPreDlg::kAccepted);
  // The acquisitions ran with the integration of the edit (8 x 7).
  ASSERT_FALSE(tdc.stopsSet.empty());
  EXPECT_EQ(tdc.stopsSet.front(), (BoardStopCondition{5, 56.0f}));
  EXPECT_TRUE(LightOff(z));
  EXPECT_EQ(z.irisAuto, -1);  // not touched: Auto was set by the main frame
  EXPECT_TRUE(plat::AskedMessageBoxes().empty());
}

TEST_F(TDCPreMeasure, EveryWayOutStopsThePreviewAndSwitchesTheLightOff) {
  struct Way {
    const char* name;
    std::function<void(TdcPreDlg&)> leave;
    int result;
  };
  const std::vector<Way> ways = {
      {"close box while running", [](TdcPreDlg& d) { d.close(); }, plat::IDCANCEL},
      {"ended by the main frame while running", [](TdcPreDlg& d) { d.EndDialog(kLeftOpen); }, kLeftOpen},
      {"Stop, then Cancel",
       [](TdcPreDlg& d) {
         Click(d, IDC_START);
         Click(d, plat::IDCANCEL);
       },
       plat::IDCANCEL},
      {"Stop, then Back",
       [](TdcPreDlg& d) {
         Click(d, IDC_START);
         Click(d, IDC_BACK);
       },
       TdcPreDlg::kBack},
      {"Stop, then Get Data",
       [](TdcPreDlg& d) {
         Click(d, IDC_START);
         Click(d, IDC_GETDATA);
       },
       plat::IDOK},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    z.ClearEvents();
    tdc.hold = true;  // the acquisition never completes by itself
    dlg.m_bAuto = 0;
    const int r = RunScripted(dlg, [&] {
      Click(dlg, IDC_START);
      ASSERT_TRUE(WaitFor([&] { return z.excitation.load(); }));
      EXPECT_TRUE(dlg.IsThreadRunning());
      EXPECT_EQ(TextOf(dlg, IDC_START), "Stop");
      for (int id : {IDC_GETDATA, IDC_AUTO, IDC_MANUAL, static_cast<int>(plat::IDCANCEL), IDC_BACK, IDC_INTEG})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
      way.leave(dlg);
    });
    EXPECT_EQ(r, way.result);
    EXPECT_FALSE(dlg.IsThreadRunning());
    EXPECT_TRUE(LightOff(z));
    const auto events = z.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "excitation off");
    EXPECT_EQ(events.back(), "shutter close");
    EXPECT_EQ(tdc.stop, (BoardStopCondition{2, 1000.0f}));
  }
}

TEST_F(TDCPreMeasure, DestroyedWhileRunningStopsTheWorkerAndSwitchesTheLightOff) {
  auto owned = std::make_unique<TdcPreDlg>();
  owned->m_pZantor = &z;
  owned->m_pTDC = &tdc;
  owned->m_pServices = &svc;
  tdc.hold = true;
  owned->m_bAuto = 0;
  // The dialog is deleted from inside its own run, as the main frame's
  // destruction would.
  TdcPreDlg* raw = owned.get();
  RunScripted(*raw, [&] {
    Click(*raw, IDC_START);
    ASSERT_TRUE(WaitFor([&] { return z.excitation.load(); }));
    raw->hide();
  });
  owned.reset();
  EXPECT_TRUE(LightOff(z));
}

TEST_F(TDCPreMeasure, DestroyedTheMomentItsWorkerStartsEndsTheWorkerFirst) {
  // The worker's first act is the dialog's own run: the dialog must still be
  // whole when it gets there, however soon after the start it goes.
  DestroyAtTheStart<TdcPreDlg>(
      20,
      [&](TdcPreDlg& d) {
        d.m_pZantor = &z;
        d.m_pTDC = &tdc;
        d.m_pServices = &svc;
      },
      [&] { EXPECT_TRUE(LightOff(z)); });
}

TEST_F(TDCPreMeasure, APendingStopLeavesAtOnceWithoutLight) {
  svc.stopRequested = true;
  dlg.m_bAuto = 1;
  EXPECT_EQ(dlg.DoModal(), plat::IDCANCEL);
  EXPECT_TRUE(z.IrisMoves().empty());
  EXPECT_EQ(tdc.starts, 0);
  const auto events = z.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "excitation on"), 0);
}

TEST_F(TDCPreMeasure, TooBrightAtIrisOneEndsTheRegulationWithTheNDFilterMessage) {
  tdc.peakAt = [](int) { return 10000.0; };
  dlg.m_bAuto = 1;
  bool visibleAfter = false;
  const int r = RunUntil(dlg, nullptr, [&] {
    visibleAfter = dlg.isVisible();
    return !dlg.IsThreadRunning() && !plat::AskedMessageBoxes().empty();
  });
  EXPECT_TRUE(visibleAfter);
  EXPECT_EQ(r, kLeftOpen);
  EXPECT_EQ(z.IrisMoves(), std::vector<int>{1});
  EXPECT_EQ(AskedTexts(), std::vector<std::string>{res::LoadString(13029)});
  EXPECT_TRUE(LightOff(z));
}

// After a detector restart failed the regulation measures nothing: it hands
// the frame the stepping-motor limit and stays open for it to end.
TEST_F(TDCPreMeasure, AFailedDetectorEndsTheRegulationAndRaisesTheMotorLimit) {
  z.detectorFailed = true;
  dlg.m_bAuto = 1;
  const int r = RunUntil(dlg, nullptr, [&] { return svc.irq0 > 0 && !dlg.IsThreadRunning(); });
  EXPECT_EQ(r, kLeftOpen);
  EXPECT_EQ(svc.irq0, 1);
  EXPECT_TRUE(z.IrisMoves().empty());
  EXPECT_TRUE(LightOff(z));
  EXPECT_TRUE(plat::AskedMessageBoxes().empty());
}

TEST_F(TDCPreMeasure, PeakAboveTheBandInManualAsksBeforeAccepting) {
  for (const int answer : {plat::IDYES, plat::IDNO}) {
    SCOPED_TRACE(answer == plat::IDYES ? "Yes" : "No");
    plat::ClearAskedMessageBoxes();
    AnswerBoxes([answer](const plat::MessageBoxRequest&) { return answer; });
    z.iris = 50;  // 500 counts, above 158
    tdc.hold = false;
    tdc.starts = 0;
    dlg.m_bAuto = 0;
    // Manual previews until stopped; the main frame's interrupt stop ends
    // the run as a stop that is not the operator's.
    const int r = RunScripted(dlg, [&] {
      Click(dlg, IDC_START);
      ASSERT_TRUE(WaitFor([&] { return tdc.starts.load() >= 3; }));
      dlg.StopPreview();
      WaitFor([&] { return !plat::AskedMessageBoxes().empty(); }, 2000);
    });
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{res::LoadString(14005)});
    EXPECT_EQ(r, answer == plat::IDYES ? plat::IDOK : kLeftOpen);
    EXPECT_TRUE(LightOff(z));
  }
}

TEST_F(TDCPreMeasure, ATargetOfZeroRefusesStart) {
  tdc.adjust.MaxCountingRate = 0.0;
  dlg.m_bAuto = 0;
  RunScripted(dlg, [&] {
    EXPECT_EQ(TextOf(dlg, IDC_TARGET), "0");
    Click(dlg, IDC_START);
    EXPECT_FALSE(dlg.IsThreadRunning());
  });
  EXPECT_EQ(AskedTexts(), std::vector<std::string>{res::LoadString(34000)});
  EXPECT_EQ(tdc.starts, 0);
}

TEST_F(TDCPreMeasure, AZeroBaseTimeGivesNoTargetInsteadOfAnInfiniteOne) {
  tdc.adjust.BaseTimeCh = 0.0;
  RunScripted(dlg, [&] { EXPECT_EQ(TextOf(dlg, IDC_TARGET), "0"); });
}

TEST_F(TDCPreMeasure, AZeroDataUpdateCountCountsAsOne) {
  tdc.updateCount = 0;
  RunScripted(dlg, [&] {
    EXPECT_EQ(TextOf(dlg, IDC_SHOTS), "x 1 Shots");
    EXPECT_EQ(TextOf(dlg, IDC_INTEG), "61");
  });
  EXPECT_EQ(tdc.countRestored, 1);
}

TEST_F(TDCPreMeasure, IntegrationEditAcceptsPositiveCountsAndTakesOneForTheRest) {
  struct Case {
    std::string typed, shown, target;
  };
  const std::vector<Case> cases = {
      {"5", "5", "87"}, {"12", "12", "210"}, {"0", "1", "17"}, {"", "1", "17"}, {"-3", "1", "17"}, {"abc", "1", "17"},
  };
  dlg.m_bAuto = 0;
  RunScripted(dlg, [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE("typed \"" + c.typed + "\"");
      TypeAndLeave(dlg, IDC_INTEG, c.typed);
      EXPECT_EQ(TextOf(dlg, IDC_INTEG), c.shown);
      EXPECT_EQ(TextOf(dlg, IDC_TARGET), c.target);
    }
  });
}

TEST_F(TDCPreMeasure, CursorEditIsClampedToTheAxis) {
  struct Case {
    std::string typed, shown;
  };
  const std::vector<Case> cases = {{"2.5", "2.5"}, {"99", "5"}, {"-1", "0"}, {"x", "0"}};
  RunScripted(dlg, [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE("typed \"" + c.typed + "\"");
      TypeAndLeave(dlg, IDC_CURSOR, c.typed);
      EXPECT_EQ(TextOf(dlg, IDC_CURSOR), c.shown);
    }
  });
  // The cursor time is kept in ns for the next opening; the main frame
  // reads the channel.
  EXPECT_DOUBLE_EQ(dlg.m_dCursorTime, 0.0);
  EXPECT_EQ(dlg.m_nCursorChannel, 0);
}

TEST_F(TDCPreMeasure, IrisEditAndSpinMoveTheIris) {
  RunScripted(dlg, [&] {
    TypeAndLeave(dlg, IDC_IRIS, "30");
    EXPECT_EQ(TextOf(dlg, IDC_IRIS), "30");
    dlg.Control<plat::ui::UpDown>(1876)->Press(1);
    EXPECT_EQ(TextOf(dlg, IDC_IRIS), "31");
    TypeAndLeave(dlg, IDC_IRIS, "500");
    EXPECT_EQ(TextOf(dlg, IDC_IRIS), "100");
  });
  EXPECT_EQ(z.IrisMoves(), (std::vector<int>{30, 31, 100}));
}

TEST_F(TDCPreMeasure, OverLightRunsTheRecoveryAndSwitchesTheLightOffFirst) {
  struct Case {
    const char* name;
    IPreMeasureServices::Detector detector;
    bool reinitOk;
    unsigned text;
    std::vector<std::string> boxes;
    int resultCode;
    int rateMeasured;
  };
  const std::vector<Case> cases = {
      {"other detector", IPreMeasureServices::Detector::kOther, true, 30024, {}, 0, 1},
      {"Dorvik re-initialised", IPreMeasureServices::Detector::kDorvik, true, 30014, {}, 0, 1},
      {"Dorvik fails", IPreMeasureServices::Detector::kDorvik, false, 30014, {res::LoadString(30015)}, 2, 0},
      {"HPD fails", IPreMeasureServices::Detector::kHPD, false, 30014, {res::LoadString(30021)}, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ClearAskedMessageBoxes();
    svc = FakeServices();
    svc.detector = c.detector;
    svc.reinitOk = c.reinitOk;
    tdc.frameSum = 1e9;  // above every protection limit
    dlg.m_bAuto = 0;
    svc.zantor = &z;
    const int r = RunUntil(
        dlg, [&] { Click(dlg, IDC_START); }, [&] { return !svc.recoveryTexts.empty() && !dlg.IsThreadRunning(); });
    EXPECT_FALSE(svc.lightOnAtRecovery);
    EXPECT_EQ(r, kLeftOpen);
    EXPECT_EQ(svc.recoveryTexts, std::vector<unsigned>{c.text});
    EXPECT_EQ(AskedTexts(), c.boxes);
    EXPECT_EQ(svc.detectorFailedSet, !c.reinitOk);
    EXPECT_EQ(dlg.m_nResultCode, c.resultCode);
    EXPECT_EQ(svc.rateMeasured, c.rateMeasured);
  }
}

}  // namespace
