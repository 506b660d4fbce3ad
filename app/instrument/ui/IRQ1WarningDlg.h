#pragma once
// The sample-cover warning: its OK asks the instrument again until the
// cover is closed or the instrument fails.
#include "app/instrument/ui/InstrumentAccess.h"
#include "platform/ui/dialog_base.h"

class QLabel;
class QPushButton;

class CIRQ1WarningDlg : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 137;
  explicit CIRQ1WarningDlg(QWidget* parent = nullptr);
  InstrumentAccess* m_pZantor = nullptr;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  QLabel* m_Text;
  QPushButton* m_OK;
};
