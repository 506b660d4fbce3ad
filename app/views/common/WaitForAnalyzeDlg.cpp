/*
 * Shows the progress of a running fit and closes when it ends or the operator breaks it off. A
 * timer started in OnInitDialog polls the runner; IDOK tells the caller that the fit ended by
 * itself, IDCANCEL that it was stopped.
 */
#include "app/views/common/WaitForAnalyzeDlg.h"

#include <cstdio>

#include "app/resources/StringTable.h"
#include "platform/ui/dialog_builders.h"

CWaitForAnalyzeDlg::CWaitForAnalyzeDlg(analysis::FitRunner& runner, QWidget* parent)
    : plat::ui::Dialog(parent), m_Runner(runner) {
  SetTemplateSize(187, 58);
  m_pMessage = plat::ui::AddEdit(*this, IDC_MESSAGE, {36, 7, 144, 12}, plat::ui::EditKind::ReadOnly);
  m_pMessage->setFocusPolicy(Qt::NoFocus);
  m_pShift = plat::ui::AddLabel(*this, IDC_SHIFT, "", {36, 22, 144, 8});
  m_pStatus = plat::ui::AddLabel(*this, IDC_STATUS, "", {36, 31, 144, 8});
  m_btnStop = plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Suspension", "中断"), {68, 40, 50, 14},
                                  plat::ui::DefaultButton::WhenFocused);
  // Enter does not stop the fit; Escape and the close box do.
  SetEnterRule(Rule::Ignore());
  m_Timer.setInterval(analysis::FitRunner::kPollMs);
  QObject::connect(&m_Timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

bool CWaitForAnalyzeDlg::OnInitDialog() {
  // The caller sets both texts after construction, so they can be shown only from here on.
  m_pMessage->setText(QString::fromStdString(m_strMessage));
  setWindowTitle(QString::fromStdString(m_strCaption));
  m_Timer.start();
  return true;
}

void CWaitForAnalyzeDlg::OnTimer() {
  const bool ended = m_Runner.Poll([this](int shift, const std::string& text) {
    char line[48];
    std::snprintf(line, sizeof line, "Shift = %d", shift);
    m_pShift->setText(line);
    m_pStatus->setText(QString::fromStdString(text));
  });
  if (ended) {
    // The timer stops first, so that no further tick polls an ended fit or closes the dialog
    // twice.
    m_Timer.stop();
    EndDialog(plat::IDOK);
  }
}

// Polling ends before the runner is stopped, so no later tick can report IDOK for a fit the
// operator broke off.
void CWaitForAnalyzeDlg::OnCancel() {
  m_Timer.stop();
  m_Runner.Stop();
  EndDialog(plat::IDCANCEL);
}
