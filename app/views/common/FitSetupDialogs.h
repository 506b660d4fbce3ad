#pragma once
// The two fit set-up dialogs: start values of a fit (lifetimes and background
// held fixed) and the rules that place the fit ranges. Both work on copies the
// opener fills before DoModal and reads back after IDOK; neither touches the
// data manager, so the anisotropy window uses them as they are.
#include <QCheckBox>
#include <QComboBox>
#include <array>

#include "app/data/SettingRecords.h"
#include "app/widgets/edits.h"
#include "platform/ui/dialog_base.h"

class CTauSetupDlg : public plat::ui::Dialog {
 public:
  enum : int { IDC_USE_ALL = 1212, IDC_BG = 1343, IDC_BG_FIXED = 1276 };
  static constexpr std::array<int, 5> kTauEdit = {1206, 1208, 1209, 1248, 1261};
  static constexpr std::array<int, 5> kTauFixed = {1207, 1210, 1211, 1264, 1267};

  explicit CTauSetupDlg(QWidget* parent = nullptr);
  void UpdateControlStates();

  int m_bUseAll = 0;
  std::array<double, 5> m_dTau{};  // ns
  std::array<int, 5> m_bTauFixed{};
  double m_dBG = 0.0;
  int m_bBGFixed = 0;
  double m_dUnitFactor = 1.0;  // ns -> display unit

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  double Factor() const { return m_dUnitFactor != 0.0 ? m_dUnitFactor : 1.0; }
};

class CFittingSetupDlg : public plat::ui::Dialog {
 public:
  enum : int {
    IDC_USE_DEFAULT = 1213,
    IDC_AUTO_SHIFT = 1214,
    IDC_SHIFT_CH = 1215,
    IDC_EM_STATE_START = 1216,
    IDC_EM_UNIT_START = 1217,
    IDC_EM_VALUE_START = 1218,
    IDC_EM_STATE_END = 1219,
    IDC_EM_UNIT_END = 1220,
    IDC_EM_VALUE_END = 1221,
    IDC_EX_STATE_START = 1222,
    IDC_EX_UNIT_START = 1223,
    IDC_EX_VALUE_START = 1224,
    IDC_EX_STATE_END = 1225,
    IDC_EX_UNIT_END = 1226,
    IDC_EX_VALUE_END = 1227,
    IDC_SHIFT_DISPLAY = 1228,
    IDC_NORMALIZE = 1257,
  };

  explicit CFittingSetupDlg(QWidget* parent = nullptr);
  void UpdateControlStates();

  CFittingSetupData m_Setup;
  // The opener's tail-fit state: the excitation range then follows the emission range.
  bool m_bTailFit = false;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  QCheckBox* Check(int id) const { return Control<QCheckBox>(id); }
  QComboBox* Combo(int id) const { return Control<QComboBox>(id); }
  CFloatEdit* Edit(int id) const { return Control<CFloatEdit>(id); }
};
