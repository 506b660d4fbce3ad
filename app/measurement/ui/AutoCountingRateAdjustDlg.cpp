/*
 * Runs a search on a worker thread behind a modal dialog and returns the dialog's end code
 * together with the search's result. RunAdjust clears old requests, stores the settings and opens
 * the dialog; OnInitDialog then starts the thread, whose posted notice reaches OnWorkerNotify,
 * which ends the dialog. Cancelling only sets a flag in the shared search object, so the dialog
 * stays open until the search returns.
 */
#include "app/measurement/ui/AutoCountingRateAdjustDlg.h"

#include "app/resources/StringTable.h"
#include "platform/core/guard.h"
#include "platform/ui/dialog_builders.h"

CAutoCountingRateAdjustDlg::CAutoCountingRateAdjustDlg(meas::IInstrument& instrument, meas::IBoard& board,
                                                       meas::IClock& clock, plat::HWND appMainWnd, QWidget* parent)
    : plat::ui::Dialog(parent),
      m_Instrument(instrument),
      m_Search(instrument, board, clock),
      m_pAppMainWnd(appMainWnd) {
  setWindowTitle("Zantor");
  setWindowFlags(windowFlags() & ~Qt::WindowSystemMenuHint & ~Qt::WindowCloseButtonHint);
  SetTemplateSize(186, 62);
  m_pText = plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("In preparation", "準備中"), {20, 14, 146, 10});
  m_pCancel = plat::ui::AddButton(*this, kCancelId, res::Localized("Cancel(&A)", "キャンセル(&A)"), {68, 36, 50, 14},
                                  plat::ui::DefaultButton::WhenFocused);
  // The dialog ends only by its thread's notice.
  SetEnterRule(Rule::Ignore());
  SetEscapeRule(Rule::Ignore());
  SetCloseRule(Rule::Ignore());
  Map().OnCommand(kCancelId, this, &CAutoCountingRateAdjustDlg::OnCancelAdjust);
  Map().On(meas::WM_WORKER_NOTIFY, this, &CAutoCountingRateAdjustDlg::OnWorkerNotify);
}

CAutoCountingRateAdjustDlg::~CAutoCountingRateAdjustDlg() {
  // The flag goes up before the join, or closing would wait for the search to run its full course.
  m_Search.m_nCancel = 1;
  m_Thread.Join();
}

void CAutoCountingRateAdjustDlg::Reset() {
  m_Search.m_nCancel = 0;
  m_Search.m_nHold = 0;
  m_Settings = meas::AdjustSettings{};
}

int CAutoCountingRateAdjustDlg::RunAdjust(const meas::AdjustSettings& settings, int32_t* result) {
  Reset();
  m_Settings = settings;
  m_bAdjusting = true;
  const int end = DoModal();
  // The notice is posted from inside the thread, so the dialog can end before the thread function
  // has returned.
  m_Thread.Join();
  m_bAdjusting = false;
  if (result) *result = m_nResult.load();
  return end;
}

bool CAutoCountingRateAdjustDlg::OnInitDialog() {
  m_nResult = 0;
  plat::HWND self = GetSafeHwnd();
  const meas::AdjustSettings settings = m_Settings;
  m_Thread.Start([this, self, settings](plat::WorkerContext&) {
    const meas::AdjustOutcome o = plat::Guarded([&] { return m_Search.Run(settings); }, meas::AdjustOutcome{0, 2});
    plat::PostMessage(self, meas::WM_WORKER_NOTIFY, static_cast<plat::WPARAM>(o.wParam), o.lParam);
    return true;
  });
  return true;
}

void CAutoCountingRateAdjustDlg::OnCancelAdjust() { m_Search.m_nCancel = 1; }

plat::LRESULT CAutoCountingRateAdjustDlg::OnWorkerNotify(plat::WPARAM wParam, plat::LPARAM lParam) {
  // An instrument error outranks the search's outcome: the end code is 1 and m_nResult keeps the 0
  // set in OnInitDialog.
  if (m_Instrument.HasStickyError()) {
    EndDialog(1);
    plat::PostMessage(m_pAppMainWnd, meas::WM_RAISE_INSTRUMENT_IRQ0, 0, 0);
    return 0;
  }
  m_nResult = static_cast<int32_t>(wParam);
  EndDialog(static_cast<int>(lParam));
  return 0;
}
