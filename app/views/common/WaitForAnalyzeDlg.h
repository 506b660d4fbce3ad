#pragma once
// Modal wait while the fit runner's request runs: polls every 10 ms, shows the
// IRF-shift search and the fit library's status, and lets the operator stop.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "app/analysis/FitRunner.h"
#include "platform/ui/dialog_base.h"

class CWaitForAnalyzeDlg : public plat::ui::Dialog {
 public:
  static constexpr int IDC_MESSAGE = 1247;
  static constexpr int IDC_SHIFT = 1373;
  static constexpr int IDC_STATUS = 1374;
  static constexpr int kTimerId = 88;

  // The runner's request must already run (FitRunner::Begin returned true).
  CWaitForAnalyzeDlg(analysis::FitRunner& runner, QWidget* parent = nullptr);

  std::string m_strCaption;
  std::string m_strMessage;

  // One timer tick (public for tests).
  void OnTimer();

 protected:
  bool OnInitDialog() override;
  void OnCancel() override;

 private:
  analysis::FitRunner& m_Runner;
  QLineEdit* m_pMessage;
  QLabel* m_pShift;
  QLabel* m_pStatus;
  QPushButton* m_btnStop;
  QTimer m_Timer;
};
