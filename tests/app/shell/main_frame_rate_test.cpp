// The counting rate during a measurement: the ratio of the board, the rate bar,
// the over-rate recovery and the raw counts.
#include <algorithm>
#include <cctype>
#include <cmath>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QToolBar>
#include <map>

#include "app/measurement/ui/CountingRateDlgBar.h"
#include "app/shell/SaveDialogs.h"
#include "app/shell/StatusIndicators.h"
#include <QLabel>
#include <QStatusBar>
#include "tests/app/shell/frame_measure_fixture.h"
#include "tests/support/meas_worker_state.h"

namespace {

namespace fs = std::filesystem;
using frametest::FrameMeasure;
using shelltest::BoxScript;

// Checks the ratio of two counting rates as a plain function of a board, then follows rate
// messages through the frame to the texts on its bar. RatioBoard lets the table fix the direction,
// gate and factor that the ratio depends on. The frame tests send their messages, so the bar can
// be read as soon as each call returns.
struct RatioBoard : meastest::SimBoard {
  RatioBoard(meas::IClock& c, int kind, bool reverse, int gatePort, double setupFactor)
      : meastest::SimBoard(c, kind), reversed(reverse) {
    // Members of the base cannot stand in this initialiser list, so they are set once the base is
    // built.
    gate = gatePort;
    factor = setupFactor;
  }
  bool IsReverse() const override { return reversed; }
  bool reversed;
};

TEST(CountingRatio, FollowsTheBoardDirectionAndTheTdcFactor) {
  meastest::VirtualClock clock;
  struct Case {
    const char* what;
    int kind;
    bool reverse;
    int gate;
    double factor;
    double start, stop, ratio;
  };
  // The card kinds go by the reverse flag; the TDC rows set that flag against the gate to show
  // that only the gate counts there. With factor 4 the TDC result is no ratio of rates but one
  // rate over the factor: 2000 / 4 = 500. A start rate of 0 gives 0 instead of a division by zero.
  const Case cases[] = {
      {"card normal: stop / start", BOARD_KIND_TCC900, false, 0, 10.0, 200000, 50000, 0.25},
      {"card reverse: start / stop", BOARD_KIND_TCC900, true, 0, 10.0, 50000, 200000, 0.25},
      {"card, no start rate", BOARD_KIND_TCC900, false, 0, 10.0, 0, 50000, 0.0},
      {"Parvel like the card", BOARD_KIND_PARVEL, false, 0, 10.0, 100000, 10000, 0.1},
      {"TDC gate set: stop / start", BOARD_KIND_TDC, true, 1, 10.0, 100000, 20000, 0.2},
      {"TDC gate 0: start / stop", BOARD_KIND_TDC, false, 0, 10.0, 20000, 100000, 0.2},
      {"TDC small factor, gate set: stop / f", BOARD_KIND_TDC, false, 1, 4.0, 100000, 2000, 500.0},
      {"TDC small factor, gate 0: start / f", BOARD_KIND_TDC, false, 0, 4.0, 2000, 100000, 500.0},
  };
  for (const Case& c : cases) {
    RatioBoard board(clock, c.kind, c.reverse, c.gate, c.factor);
    EXPECT_DOUBLE_EQ(shell::CountingRatio(&board, c.start, c.stop), c.ratio) << c.what;
  }
}

TEST_F(FrameMeasure, TheRateReadingFillsTheBarAndAnIdleOverRateRunsTheRecovery) {
  plat::SendMessage(frame->GetSafeHwnd(), WM_COUNTING_RATE, 100000, 25000);
  ASSERT_NE(frame->RateBar(), nullptr);
  EXPECT_EQ(frame->RateBar()->m_pStart->text().trimmed().toStdString(), "100000");
  EXPECT_EQ(frame->RateBar()->m_pStop->text().trimmed().toStdString(), "25000");
  // Shown in percent with three decimals: 25000 / 100000 = 0.25, so 25.000.
  EXPECT_EQ(frame->RateBar()->m_pRatio->text().trimmed().toStdString(), "25.000");
  EXPECT_TRUE(recoveries.empty());
  BoxScript boxes;
  // The rates sent next are the same as before, so the flag and not their size sets off the
  // recovery. It must be 0 afterwards, or the next reading would run the recovery again.
  testsupport::WorkerState(mgr).overRate = 1;
  plat::SendMessage(frame->GetSafeHwnd(), WM_COUNTING_RATE, 100000, 25000);
  EXPECT_EQ(recoveries.size(), 1u);
  EXPECT_EQ(testsupport::WorkerState(mgr).overRate.load(), 0);
}

// The detail is added to the rates already shown, so the rates go first. Raw counts are padded to
// four places, 12 becoming "(  12)"; trimmed() strips the ends only and keeps that padding.
TEST_F(FrameMeasure, TheRawCountsFollowTheRatesOnTheBar) {
  plat::SendMessage(frame->GetSafeHwnd(), WM_COUNTING_RATE, 1000, 500);
  plat::SendMessage(frame->GetSafeHwnd(), WM_COUNTING_RATE_DETAIL, 12, 34);
  EXPECT_EQ(frame->RateBar()->m_pStart->text().trimmed().toStdString(), "1000 (  12)");
  EXPECT_EQ(frame->RateBar()->m_pStop->text().trimmed().toStdString(), "500 (  34)");
}

}  // namespace
