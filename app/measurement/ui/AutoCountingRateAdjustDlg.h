// The automatic counting-rate adjustment's small dialog: "In preparation"
// and a Cancel button while its own thread searches the iris position. The
// preparation runs it from the measurement worker; the dialog is shown on
// the UI thread and the worker waits for its end code. The main frame sets
// the cancel and hold requests from the UI thread; IsAdjusting() tells it
// whether a run is open.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <atomic>

#include "app/measurement/AutoRateAdjust.h"
#include "app/measurement/MeasManager.h"
#include "platform/core/worker.h"
#include "platform/ui/dialog_base.h"

class CAutoCountingRateAdjustDlg : public plat::ui::Dialog, public meas::IAdjustRunner {
 public:
  static constexpr int kCancelId = 1361;

  // appMainWnd receives WM_RAISE_INSTRUMENT_IRQ0 after an instrument failure.
  CAutoCountingRateAdjustDlg(meas::IInstrument& instrument, meas::IBoard& board, meas::IClock& clock,
                             plat::HWND appMainWnd, QWidget* parent = nullptr);
  ~CAutoCountingRateAdjustDlg() override;

  void Reset();
  // From any thread: runs the dialog on the UI thread and returns its end
  // code; result is the search's wparam.
  int RunAdjust(const meas::AdjustSettings& settings, int32_t* result) override;

  void SetCancelRequest() { m_Search.m_nCancel = 1; }
  void SetHoldRequest(bool hold) { m_Search.m_nHold = hold ? 1 : 0; }
  bool IsAdjusting() const { return m_bAdjusting.load(); }

  std::atomic<int32_t> m_nResult{0};

 protected:
  bool OnInitDialog() override;
  void OnCancelAdjust();
  plat::LRESULT OnWorkerNotify(plat::WPARAM wParam, plat::LPARAM lParam);

 private:
  meas::IInstrument& m_Instrument;
  meas::CAutoRateAdjust m_Search;
  plat::HWND m_pAppMainWnd;
  meas::AdjustSettings m_Settings;
  std::atomic<bool> m_bAdjusting{false};
  QLabel* m_pText;
  QPushButton* m_pCancel;
  plat::Worker m_Thread;  // last: joined first
};
