// The rate monitor's readings: the counting-rate bar, and the over-light
// handling when the monitor saw the detector's limit passed while idle; the
// warning when a measurement's rate passed its target.
#include "app/boardfacts/BoardDescription.h"
#include "app/measurement/MeasManager.h"
#include "app/measurement/ui/CountingRateDlgBar.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "app/shell/MeasProgressDialogs.h"

void CMainFrame::ShowRateWarning() {
  if (m_RateWarning == nullptr) return;
  if (!m_RateWarning->isVisible()) {
    m_RateWarning->adjustSize();
    m_RateWarning->move(shell::MeasProgressDialogs::Placement({-1, -1}, m_RateWarning->frameGeometry().size(),
                                                              shell::MeasProgressDialogs::Desktop(), frameGeometry()));
  }
  // Not modal: the measurement goes on while it shows.
  m_RateWarning->show();
  m_RateWarning->raise();
}

namespace shell {

double CountingRatio(const meas::IBoard* board, double start, double stop) {
  auto ratio = [](double a, double b) { return b == 0.0 ? 0.0 : a / b; };
  if (board == nullptr) return ratio(stop, start);
  if (boards::DescriptionOf(board->GetBoardKind()).rateBySetupFactor) {
    const double f = board->GetSetupFactor();
    const bool gate = board->GetGatePort() != 0;
    if (!board->Description().RatioIsPercentage(f)) return ratio(gate ? stop : start, f);
    return gate ? ratio(stop, start) : ratio(start, stop);
  }
  return board->IsReverse() ? ratio(start, stop) : ratio(stop, start);
}

plat::LRESULT MeasFrame::OnCountingRate(plat::WPARAM startParam, plat::LPARAM stopParam) {
  const auto start = static_cast<unsigned>(startParam);
  const auto stop = static_cast<unsigned>(stopParam);
  CMeasManager* mgr = m_Dev.Manager();
  const meas::IBoard* board = mgr ? mgr->Board() : nullptr;
  if (CCountingRateDlgBar* bar = m_Frame.RateBar()) {
    bar->SetBoard(board);
    bar->SetCountingRate(start, stop, CountingRatio(board, start, stop));
  }
  if (m_Dialogs.rateShown) m_Dialogs.rateShown(start, stop, CountingRatio(board, start, stop));
  if (mgr != nullptr && mgr->SeriesIndex() == 0 && !mgr->IsMeasureThreadRunning() && !m_OverLight && mgr->OverRate())
    HandleOverLight();
  return 0;
}

}  // namespace shell
