#pragma once
// Which analysis columns of a result list are shown, on a copy of a column
// selection; the lifetime and the anisotropy windows open it.
#include <QCheckBox>
#include <vector>

#include "app/data/SettingRecords.h"
#include "app/views/common/ColumnChecks.h"
#include "platform/ui/dialog_base.h"

class CLifetimeColSelectDlg : public plat::ui::Dialog {
 public:
  enum : int {
    IDC_XYPOS = 1266,
    IDC_EMWL = 1271,
    IDC_CHI = 1272,
    IDC_MEAS_TIME = 1628,
    IDC_BG = 1365,
    IDC_LIFETIME = 1269,
    IDC_TAU1 = 1169,
    IDC_A1 = 1174,
    IDC_CURSOR1 = 1179,
    IDC_FWHM = 1183,
    IDC_ONE_E = 1184,
    IDC_PEAK_POS = 1185,
    IDC_PEAK_INTENSITY = 1186,
    IDC_INTEGRAL = 1187
  };

  explicit CLifetimeColSelectDlg(QWidget* parent = nullptr);

  CLifetimeColSelectData m_Select;
  bool m_bUseXYStage = true;   // without the stage its box is hidden
  bool m_bAnisotropy = false;  // the anisotropy list has no mean-lifetime box

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::vector<views::ColumnCheck> Flags();
};
