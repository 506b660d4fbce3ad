#pragma once
// Small dialogs of the Easy Measurement sequence whose end codes the
// sequence relies on exactly: the spectrum question (6 YES, 7 NO), the mode
// selection (0 OK, 1 Cancel, 2 Back), the analysis-finish dialog (9 Save,
// 10 Cancel) and the two warnings, which Esc and the close box cannot end.
#include "platform/ui/dialog_base.h"

class QRadioButton;

class CSMConfirmSpect : public plat::ui::Dialog {
 public:
  explicit CSMConfirmSpect(QWidget* parent = nullptr);
};

class CSMSelectMeasMode : public plat::ui::Dialog {
 public:
  static constexpr int kSingle = 1859, kMulti = 1860, kTimeResolved = 1861, kBack = 1862;
  explicit CSMSelectMeasMode(int mode, QWidget* parent = nullptr);
  int Mode() const { return m_Mode; }

 private:
  bool OnInitDialog() override;
  void OnOK() override;
  int m_Mode = 0;
};

class CSMAnalyzeFinishDlg : public plat::ui::Dialog {
 public:
  static constexpr int kSave = 1353, kCancel = 1391;
  explicit CSMAnalyzeFinishDlg(QWidget* parent = nullptr);
};

class CSMTooCloseWavelengthsWarningDlg : public plat::ui::Dialog {
 public:
  static constexpr int kContinue = 1355, kReset = 1392;
  explicit CSMTooCloseWavelengthsWarningDlg(QWidget* parent = nullptr);
};

class CSMTooSmallPeakcountWarningDlg : public plat::ui::Dialog {
 public:
  static constexpr int kText = 1410, kIgnore = 5;
  explicit CSMTooSmallPeakcountWarningDlg(int minimum, QWidget* parent = nullptr);
};
