#pragma once
// The notice shown while a worker brings the detector's voltage down after
// an interrupt; its one button is enabled when the worker has finished.
#include <QString>
#include <string>

#include "app/instrument/ui/InstrumentAccess.h"
#include "platform/core/sync.h"
#include "platform/ui/dialog_base.h"

class QLabel;
class QPushButton;
class CMsgEdit;

class CIRQInternalProcDlg : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 215;
  static constexpr int kMessageId = 1633;
  static constexpr int kIconId = 1634;
  static constexpr int kOKId = 1635;
  // The button's caption when the detector is switched back on after an
  // over-light.
  static constexpr const char kPmtOnCaption[] = "PMT ON";

  explicit CIRQInternalProcDlg(QWidget* parent = nullptr, WaitClock* clock = nullptr);
  ~CIRQInternalProcDlg() override;

  void SetProcess(InstrumentAccess* instrument, const std::string& text, const char* caption = nullptr);
  // Runs the box modally over parent with the text, its button captioned
  // "PMT ON" when pmtOn; true for its OK.
  static bool Run(QWidget* parent, InstrumentAccess& instrument, const std::string& text, bool pmtOn);
  // The worker's result (the high-voltage command's), once it has reported.
  int ProcessResult() const { return m_nResult; }

 protected:
  bool OnInitDialog() override;

 private:
  uint32_t RunProcess();
  plat::LRESULT OnWorkerNotify(plat::WPARAM, plat::LPARAM lParam);
  void OnOKButton();

  std::string m_strText;
  std::string m_strCaption;
  CMsgEdit* m_Message;
  InstrumentAccess* m_pZantor = nullptr;
  int m_bProcessSet = 0;
  QPushButton* m_OK;
  QLabel* m_Icon;
  WaitClock* m_pClock;
  int m_nResult = 0;
  plat::Thread m_Thread;
};
