/*
 * Brings the detector's high voltage down on a worker thread while a modal notice keeps the user
 * waiting. SetProcess must come before the dialog is shown, because the initialisation starts the
 * worker only when a process has been set. The worker posts its result code to the dialog, whose
 * handler joins the thread, reports a failure and enables the button. Enter, Escape and the close
 * box are ignored, so that button is the way out.
 */
#include "app/instrument/ui/IRQInternalProcDlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/instrument/ui/InstrumentUiMessages.h"
#include "app/resources/StringTable.h"
#include "app/widgets/edits.h"
#include "platform/core/guard.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/thread_wait.h"

using instrument_ui::WM_WORKER_NOTIFY;

CIRQInternalProcDlg::CIRQInternalProcDlg(QWidget* parent, WaitClock* clock)
    : plat::ui::Dialog(parent), m_pClock(clock ? clock : &WaitClock::System()) {
  setWindowTitle("Zantor");
  // The message field holds the four lines of the over-light notice.
  SetTemplateSize(230, 96);
  m_Icon = plat::ui::AddLabel(*this, kIconId, "", {10, 10, 21, 20});
  m_Message = plat::ui::AddControl(*this, kMessageId, new CMsgEdit(this), {40, 10, 180, 52});
  m_OK = plat::ui::AddButton(*this, kOKId, res::Localized("OK", "OK"), {90, 72, 50, 14},
                             plat::ui::DefaultButton::WhenFocused);
  m_OK->setEnabled(false);
  // Only the enabled button closes the dialog.
  SetEnterRule(Rule::Ignore());
  SetEscapeRule(Rule::Ignore());
  SetCloseRule(Rule::Ignore());
  Map().On(WM_WORKER_NOTIFY, this, &CIRQInternalProcDlg::OnWorkerNotify);
  Map().OnCommand(kOKId, this, &CIRQInternalProcDlg::OnOKButton);
}

// The worker's lambda uses this object's members, so the thread has to end before they are
// destroyed.
CIRQInternalProcDlg::~CIRQInternalProcDlg() { plat::ui::WaitForThreadOnUi(m_Thread); }

void CIRQInternalProcDlg::SetProcess(InstrumentAccess* instrument, const std::string& text, const char* caption) {
  // A null instrument leaves m_bProcessSet at 0, and the dialog then starts no worker that would
  // use the pointer.
  if (!instrument) return;
  m_pZantor = instrument;
  m_strText = text;
  m_bProcessSet = 1;
  if (caption) m_strCaption = caption;
}

bool CIRQInternalProcDlg::Run(QWidget* parent, InstrumentAccess& instrument, const std::string& text, bool pmtOn) {
  CIRQInternalProcDlg dlg(parent);
  dlg.SetProcess(&instrument, text, pmtOn ? kPmtOnCaption : nullptr);
  return dlg.DoModal() == plat::IDOK;
}

bool CIRQInternalProcDlg::OnInitDialog() {
  const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  m_Icon->setPixmap(icon.pixmap(m_Icon->size()));
  if (!m_bProcessSet) return true;
  if (!m_strCaption.empty()) m_OK->setText(QString::fromStdString(m_strCaption));
  m_OK->setEnabled(false);
  m_Message->setText(QString::fromStdString(m_strText));
  m_Thread.Start([this] { return RunProcess(); });
  return true;
}

uint32_t CIRQInternalProcDlg::RunProcess() {
  const int result = plat::Guarded(
      [&] {
        int r = 0;
        // Type 1 hands the whole descent to the controller. Type 0 sends the off command only if
        // the cached state says the voltage is on, and updates that state and waits a second only
        // after the command succeeded.
        if (m_pZantor->DetectorType() == 1) {
          r = m_pZantor->RampDownDetectorVoltage();
        } else if (m_pZantor->DetectorType() == 0) {
          if (m_pZantor->CachedHighVoltageOn()) {
            r = m_pZantor->SetHighVoltage(false);
            if (r == 0) {
              m_pZantor->SetHighVoltageState(false);
              m_pClock->Sleep(1000);
            }
          }
        }
        return r;
      },
      5);
  // Runs on the worker thread, where Qt widgets must not be touched, so the result travels to the
  // dialog as a message.
  plat::PostMessage(GetSafeHwnd(), WM_WORKER_NOTIFY, 0, result);
  return 0;
}

plat::LRESULT CIRQInternalProcDlg::OnWorkerNotify(plat::WPARAM, plat::LPARAM lParam) {
  plat::ui::WaitForThreadOnUi(m_Thread);
  m_nResult = static_cast<int>(lParam);
  if (lParam != 0) plat::MessageBox(m_pZantor->ErrorText(m_nResult), "Zantor", plat::MB_OK);
  // Enabled after a failure too; otherwise the user could not leave the box.
  m_OK->setEnabled(true);
  return 0;
}

void CIRQInternalProcDlg::OnOKButton() {
  if (m_OK->isEnabled()) EndDialog(plat::IDOK);
}
