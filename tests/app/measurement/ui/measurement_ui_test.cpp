// The progress dialog, the rate bar and the adjustment dialog on the
// offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/measurement/ui/AutoCountingRateAdjustDlg.h"
#include "app/measurement/ui/CountingRateDlgBar.h"
#include "app/boards/ui/MeasProgressDlg.h"
#include "app/measurement/ui/MeasSkipServices.h"
#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "platform/ui/application.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/meas_worker_state.h"

namespace {

bool ProcessUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents();
  }
  return true;
}

class ProgressDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::WorkerState(mgr).measType = MEAS_TYPE_LIFETIME; }
  // The window as the frame opens it on the manager.
  void Bind(CMeasProgressDlg& dlg) {
    dlg.m_nMeasType = mgr.MeasType();
    dlg.m_bAnisotropy = dm.GetSettings().MeasType == 1 ? 1 : 0;
    dlg.m_pServices = &skip;
  }
  CDataManager dm;
  CMeasManager mgr;
  CMeasSkipServices skip{mgr};
};

TEST_F(ProgressDlgTest, TextsByKind) {
  struct Case {
    const char* name;
    meas::DecayProgress block;
    const char* label;
    const char* value;
    const char* remain;
    int position;
    const char* labelJapanese;
  };
  auto Block = [](int kind, uint32_t target, uint32_t elapsed, double targetCount, double peak) {
    meas::DecayProgress b;
    b.kind = kind;
    b.targetTime = target;
    b.elapsed = elapsed;
    b.targetCount = targetCount;
    b.peakCount = peak;
    return b;
  };
  const Case cases[] = {
      {"time past its target", Block(1, 60000, 75000, 0, 0), "Time", "60/60 s", "00:00:00", 60000, "時間"},
      {"time running", Block(1, 7200000, 3661000, 0, 0), "Time", "3661/7200 s", "00:58:59", 3661000, "時間"},
      {"peak count", Block(0, 0, 30000, 10000, 2500), "Peak Count /ch", "2500/10000 Counts", "00:01:30", 2500,
       "ピークカウント /ch"},
      {"peak past its target", Block(0, 0, 30000, 100, 2500), "Peak Count /ch", "2500/100 Counts", "00:00:00", 100,
       "ピークカウント /ch"},
      {"manual", Block(2, 0, 0, 0, 17), "Peak Count", "17", "*** / ***", 0, "ピークカウント"},
  };
  for (res::Language language : {res::Language::kEnglish, res::Language::kJapanese}) {
    res::SetLanguage(language);
    const bool japanese = language == res::Language::kJapanese;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (japanese ? " (Japanese)" : ""));
      CMeasProgressDlg dlg;
      Bind(dlg);
      meas::DecayProgress b = c.block;
      dlg.UpdateProgress(b);
      // The label of every update is in the language of the window.
      EXPECT_EQ(dlg.m_pLabel->text().toStdString(), japanese ? c.labelJapanese : c.label);
      EXPECT_EQ(dlg.m_pValue->text().toStdString(), c.value);
      EXPECT_EQ(dlg.m_pRemain->text().toStdString(), c.remain);
      EXPECT_EQ(dlg.m_pProgress->value(), c.position);
      // A bar with a range, never the busy indicator of an empty one.
      EXPECT_GT(dlg.m_pProgress->maximum(), dlg.m_pProgress->minimum());
    }
  }
  res::SetLanguage(res::Language::kEnglish);
}

TEST_F(ProgressDlgTest, PeakOfZeroLeavesTheTextsAndRangeIsSetOnFirstUpdateAndOnReset) {
  CMeasProgressDlg dlg;
  Bind(dlg);
  meas::DecayProgress b;
  b.kind = 0;
  b.targetCount = 1000;
  b.peakCount = 100;
  b.elapsed = 1000;
  dlg.UpdateProgress(b);
  EXPECT_EQ(dlg.m_pProgress->maximum(), 1000);
  b.peakCount = 0;
  b.targetCount = 5000;
  dlg.UpdateProgress(b);
  EXPECT_EQ(dlg.m_pValue->text().toStdString(), "100/1000 Counts");
  EXPECT_EQ(dlg.m_pProgress->maximum(), 1000);  // no reset asked
  b.rangeReset = 1;
  dlg.UpdateProgress(b);
  EXPECT_EQ(dlg.m_pProgress->maximum(), 5000);
  EXPECT_EQ(b.rangeReset, 0);
}

TEST_F(ProgressDlgTest, SeriesWavelengthPlacementAndSkip) {
  CMeasProgressDlg dlg;
  Bind(dlg);
  dlg.m_nSeriesMode = 2;
  meas::DecayProgress b;
  b.emissionWavelength = 450;
  b.seriesIndex = 3;
  b.seriesCount = 5;
  b.placement = 1;
  dlg.UpdateProgress(b);
  EXPECT_EQ(dlg.m_pWavelength->text().toStdString(), "Emission Wavelength 450 nm (3/5)");
  EXPECT_EQ(dlg.m_pPlacement->text().toStdString(), "Measuring VH");
  EXPECT_EQ(dlg.m_pLamp->m_Color, RGB(0, 0, 255));
  plat::ClearAskedMessageBoxes();
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDYES; });
  dlg.SendCommand(CMeasProgressDlg::IDC_SKIP);
  plat::SetMessageBoxResponder(nullptr);
  ASSERT_EQ(plat::AskedMessageBoxes().size(), 1u);
  EXPECT_EQ(plat::AskedMessageBoxes()[0].text, "Do you skip 450 nm measurement?");
  EXPECT_EQ(testsupport::WorkerState(mgr).skip, 1);
}

TEST(RateBarTest, RatesAndRatio) {
  meastest::VirtualClock clock;
  CCountingRateDlgBar bar;
  bar.SetCountingRate(7, 123456, 0.0123);
  EXPECT_EQ(bar.m_pStart->text().toStdString(), "   7");
  EXPECT_EQ(bar.m_pStop->text().toStdString(), "123456");
  EXPECT_EQ(bar.m_pRatio->text().toStdString(), "  1.230");
  bar.SetRawCounts(3, 4);
  EXPECT_EQ(bar.m_pStart->text().toStdString(), "   7 (   3)");
  EXPECT_EQ(bar.m_pStop->text().toStdString(), "123456 (   4)");
  meastest::SimBoard tdc{clock, BOARD_KIND_TDC};
  tdc.factor = 1.0;
  bar.SetBoard(&tdc);
  bar.SetCountingRate(1, 2, 0.5);
  EXPECT_EQ(bar.m_pRatio->text().toStdString(), "-");
  meastest::SimBoard card{clock, BOARD_KIND_TCC900};
  card.factor = 1.0;
  bar.SetBoard(&card);
  bar.SetCountingRate(1, 2, 0.5);
  EXPECT_EQ(bar.m_pRatio->text().toStdString(), " 50.000");
  bar.SetLabels();
  EXPECT_EQ(bar.m_pStartLabel->text().toStdString(), "Start");
}

// The dialog runs from a worker, as the preparation runs it, and is shown
// on the UI thread, where its Cancel button and the hold request are set.
TEST(AdjustDlgTest, RunsFromTheWorkerAndIsCancelledOnTheUiThread) {
  meastest::VirtualClock clock;
  meastest::SimInstrument inst;
  meastest::SimBoard board{clock};
  int samples = 0;
  // The first search waits for the UI thread's presses (at most 10 s), so
  // that on a loaded machine it cannot end before them.
  std::atomic<bool> pressed{false};
  board.signalFn = [&](meas::SignalRates* r) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pressed && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ++samples;
    r->start = 10000;
    r->stop = 0;  // far below the window
    return 1;
  };
  plat::QueueTarget appMain([](uint32_t, plat::WPARAM, plat::LPARAM) { return plat::LRESULT{0}; });
  CAutoCountingRateAdjustDlg dlg(inst, board, clock, &appMain);
  meas::AdjustSettings s;
  s.target = 0.02;
  s.averageCount = 2;
  std::atomic<int> end{-5};
  int32_t result = -1;
  // The UI thread's actions run from its event loop, inside the dialog's
  // modal loop: hold the search, then press Cancel.
  bool adjustingSeen = false;
  QTimer ui;
  QObject::connect(&ui, &QTimer::timeout, [&] {
    if (!pressed && dlg.isVisible()) {
      adjustingSeen = dlg.IsAdjusting();
      dlg.SetHoldRequest(true);
      dlg.SendCommand(CAutoCountingRateAdjustDlg::kCancelId);
      pressed = true;
    }
  });
  ui.start(1);
  std::thread worker([&] { end = dlg.RunAdjust(s, &result); });
  const bool ended = ProcessUntil([&] { return end.load() != -5; });
  if (!ended) dlg.EndDialog(9);
  worker.join();
  ASSERT_TRUE(ended);
  ui.stop();
  EXPECT_TRUE(adjustingSeen);
  EXPECT_EQ(end.load(), 1);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(dlg.IsAdjusting());

  // Again, to its end: the iris reaches its last step and the check accepts.
  dlg.SetHoldRequest(false);
  end = -5;
  std::thread again([&] { end = dlg.RunAdjust(s, &result); });
  const bool endedAgain = ProcessUntil([&] { return end.load() != -5; });
  if (!endedAgain) dlg.EndDialog(9);
  again.join();
  ASSERT_TRUE(endedAgain);
  EXPECT_EQ(end.load(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  plat::ui::Application app(argc, argv);
  plat::SetMessageBoxPresenter(nullptr);  // boxes are answered by the tests
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
