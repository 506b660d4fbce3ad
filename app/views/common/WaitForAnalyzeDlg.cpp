#include "app/views/common/WaitForAnalyzeDlg.h"

#include <cstdio>

#include "app/resources/StringTable.h"

CWaitForAnalyzeDlg::CWaitForAnalyzeDlg(analysis::FitRunner& runner, QWidget* parent)
    : plat::ui::Dialog(parent), m_Runner(runner) {
  SetTemplateSize(187, 58);
  m_pMessage = new QLineEdit(this);
  m_pMessage->setReadOnly(true);
  m_pMessage->setFocusPolicy(Qt::NoFocus);
  m_pShift = new QLabel(this);
  m_pStatus = new QLabel(this);
  m_btnStop = new QPushButton(res::Localized("Suspension", "中断"), this);
  SetControlId(m_pMessage, IDC_MESSAGE);
  SetControlId(m_pShift, IDC_SHIFT);
  SetControlId(m_pStatus, IDC_STATUS);
  SetControlId(m_btnStop, plat::IDCANCEL);
  Place(m_pMessage, 36, 7, 144, 12);
  Place(m_pShift, 36, 22, 144, 8);
  Place(m_pStatus, 36, 31, 144, 8);
  Place(m_btnStop, 68, 40, 50, 14);
  // Enter does not stop the fit; Escape and the close box do.
  SetEnterRule(Rule::Ignore());
  m_Timer.setInterval(analysis::FitRunner::kPollMs);
  QObject::connect(&m_Timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

bool CWaitForAnalyzeDlg::OnInitDialog() {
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
    m_Timer.stop();
    EndDialog(plat::IDOK);
  }
}

void CWaitForAnalyzeDlg::OnCancel() {
  m_Timer.stop();
  m_Runner.Stop();
  EndDialog(plat::IDCANCEL);
}
