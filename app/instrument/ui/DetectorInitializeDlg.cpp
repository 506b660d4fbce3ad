/*
 * Runs a detector's start-up on a worker thread behind a small modal dialog. Opening the dialog
 * starts the worker; its steps come back as messages that change the text, and its end code as a
 * message that closes the dialog. Cancel only sets an atomic flag, which the worker looks at in
 * its waits and between steps, so an instrument call under way is finished first. One worker also
 * takes the control voltage down to zero before the high voltage goes on and then up to the
 * target.
 */
#include "app/instrument/ui/DetectorInitializeDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/instrument/ui/InstrumentUiMessages.h"
#include "app/resources/StringTable.h"
#include "platform/core/guard.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/thread_wait.h"

using instrument_ui::WM_DETECTOR_INIT_STEP;
using instrument_ui::WM_WORKER_NOTIFY;

CDetectorInitializeDlg::CDetectorInitializeDlg(int cancelId, QWidget* parent, WaitClock* clock)
    : plat::ui::Dialog(parent), m_pClock(clock ? clock : &WaitClock::System()) {
  setWindowTitle("PMT");
  SetTemplateSize(186, 62);
  m_Text = plat::ui::AddLabel(*this, kTextId, res::LoadString(kStepHighVoltage), {10, 12, 166, 12});
  m_Cancel = plat::ui::AddButton(*this, cancelId, res::Localized("Cancel", "キャンセル"), {68, 38, 50, 14},
                                 plat::ui::DefaultButton::WhenFocused);
  // Enter, Escape and the close box do nothing, so the dialog cannot go away under a running
  // worker; the Cancel button has its own command, which just raises the flag.
  SetEnterRule(Rule::Ignore());
  SetEscapeRule(Rule::Ignore());
  SetCloseRule(Rule::Ignore());
  Map().On(WM_WORKER_NOTIFY, this, &CDetectorInitializeDlg::OnWorkerNotify);
  Map().On(WM_DETECTOR_INIT_STEP, this, &CDetectorInitializeDlg::OnStep);
  Map().OnCommand(cancelId, this, &CDetectorInitializeDlg::OnCancelButton);
}

CDetectorInitializeDlg::~CDetectorInitializeDlg() { EndWorker(); }

void CDetectorInitializeDlg::EndWorker() {
  // Once is enough: the base's destructor calls it again, and a second wait
  // would run the event loop in a half-destroyed dialog.
  if (m_bWorkerEnded) return;
  m_nCancel = 1;
  // The wait keeps the event loop running, so a worker still inside SendStep gets its message
  // handled and can go on to see the flag.
  m_bWorkerEnded = plat::ui::WaitForThreadOnUi(m_Thread);
}

bool CDetectorInitializeDlg::OnInitDialog() {
  m_nCancel = 0;
  m_nEndCode = -1;
  m_Cancel->setVisible(true);
  m_Thread.Start([this] {
    const int code = plat::Guarded([this] { return InitializeThreadProc(); }, kFailed);
    // The end code goes through the window's queue because the dialog may only be ended on the UI
    // thread.
    plat::PostMessage(GetSafeHwnd(), WM_WORKER_NOTIFY, 0, code);
    return static_cast<uint32_t>(code);
  });
  return true;
}

bool CDetectorInitializeDlg::Wait(uint32_t ms) {
  const uint32_t start = m_pClock->Now();
  // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 it gives 32
  // ms.
  while (static_cast<uint32_t>(m_pClock->Now() - start) < ms) {
    if (Cancelled()) return false;
    m_pClock->Sleep(1);
  }
  return !Cancelled();
}

void CDetectorInitializeDlg::SendStep(unsigned id) { plat::SendMessage(GetSafeHwnd(), WM_DETECTOR_INIT_STEP, 0, id); }

int CDetectorInitializeDlg::QueryVoltage(int* volts) {
  if (m_pZantor->DummyMode()) {
    *volts = m_pZantor->CurrentVoltage();
    return 0;
  }
  return m_pZantor->GetDetectorVoltage(volts);
}

int CDetectorInitializeDlg::WaitForCooling() {
  if (m_pZantor->DummyMode()) return kDone;
  for (;;) {
    int ready = 0;
    if (m_pZantor->GetCoolerStatus(&ready) != 0) return kFailed;
    if (ready) return kDone;
    if (!Wait(kCoolingPollMs)) return kCancelled;
  }
}

plat::LRESULT CDetectorInitializeDlg::OnWorkerNotify(plat::WPARAM, plat::LPARAM lParam) {
  // The message is posted from inside the thread function, so the thread may still be on its way
  // out here.
  plat::ui::WaitForThreadOnUi(m_Thread);
  m_nEndCode = static_cast<int>(lParam);
  EndDialog(lParam == kDone ? plat::IDOK : plat::IDCANCEL);
  return 0;
}

plat::LRESULT CDetectorInitializeDlg::OnStep(plat::WPARAM, plat::LPARAM lParam) {
  m_Text->setText(QString::fromStdString(res::LoadString(static_cast<unsigned>(lParam))));
  if (m_nMode == 2 && lParam == kStepHighVoltage) m_Cancel->setVisible(false);
  return 0;
}

void CDetectorInitializeDlg::OnCancelButton() { m_nCancel = 1; }

// ---------------------------------------------------------------------------

int CDorvikInitializeDlg::SendVoltage(int value) {
  const int r = m_pZantor->SetDetectorVoltage(value);
  // The recorded voltage follows accepted commands only; the ramps compare against it to leave out
  // a value already set.
  if (r == 0) m_pZantor->SetCurrentVoltage(value);
  return r;
}

int CDorvikInitializeDlg::InitializeThreadProc() {
  const int target = m_pZantor->DorvikTargetVoltage();
  if (!m_pZantor->CachedCoolerOn() && m_pZantor->CoolerOn() == 0) m_pZantor->SetCoolerState(true);
  SendStep(kStepCooling);
  if (const int c = WaitForCooling(); c != kDone) return c;

  int volts = 0;
  if (QueryVoltage(&volts) != 0) return kFailed;
  while (volts > 0 && !Cancelled()) {
    // Enters the table just below the reported voltage: at 50 it sends 49, 48 and so on to 0, 500
    // ms apart, about 25 s. From above 77 it starts at 77. The outer loop reads the voltage again
    // and repeats the ramp while it is still above zero.
    for (int v = kRampTop; v >= 0; --v) {
      if (v >= volts) continue;
      if (v != m_pZantor->CurrentVoltage() && SendVoltage(v) != 0) return kFailed;
      if (!Wait(kRampStepMs)) return kCancelled;
    }
    if (QueryVoltage(&volts) != 0) return kFailed;
    if (volts < 1) break;
  }
  if (Cancelled()) return kCancelled;

  SendStep(kStepHighVoltage);
  if (!m_pZantor->CachedHighVoltageOn()) {
    if (m_pZantor->SetHighVoltage(true) != 0) return kFailed;
    m_pZantor->SetHighVoltageState(true);
  }

  // Up the table while its values are below the target; then the target itself.
  for (int v = 0; v <= kRampTop && v < target; ++v) {
    if (v != m_pZantor->CurrentVoltage() && SendVoltage(v) != 0) return kFailed;
    if (!Wait(kRampStepMs)) return kCancelled;
  }
  // A target of 40 is reached after 0 to 39; one of 100 is set in a single step after 77.
  if (m_pZantor->CurrentVoltage() != target && SendVoltage(target) != 0) return kFailed;
  if (Cancelled()) return kCancelled;

  // The instrument must report the target; a voltage that never settles is
  // a failure, not an endless wait (Cancel may be hidden by now).
  uint32_t waited = 0;
  for (;;) {
    if (QueryVoltage(&volts) != 0) return kFailed;
    if (volts == target) return kDone;
    // With 500 ms rounds and a 10000 ms limit the voltage is read up to 21 times, the last time
    // after the full wait.
    if (waited >= kSettleLimitMs) return kFailed;
    if (!Wait(kRampStepMs)) return kCancelled;
    waited += kRampStepMs;
  }
}

int CHPDInitializeDlg::InitializeThreadProc() {
  SendStep(kStepCooling);
  if (const int c = WaitForCooling(); c != kDone) return c;
  if (Cancelled()) return kCancelled;
  SendStep(kStepHighVoltage);
  // High voltage recorded as on needs no second command, and this worker sets no control voltage.
  if (m_pZantor->CachedHighVoltageOn()) return kDone;
  if (m_pZantor->SetHighVoltage(true) != 0) return kFailed;
  m_pZantor->SetHighVoltageState(true);
  return kDone;
}
