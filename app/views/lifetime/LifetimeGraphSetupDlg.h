/*
 * Declares a modal dialog that edits two graph-scale records. Both are public members, so the
 * caller can set them before the dialog runs and take them back after it has closed.
 */
#pragma once
// Graph set-up of the lifetime window: the decay graph's scale ("Profile")
// and the residual graph's scale ("Residual"), on copies.
#include <QCheckBox>

#include "app/data/SettingRecords.h"
#include "app/widgets/edits.h"
#include "platform/ui/dialog_base.h"

class CLifetimeGraphSetupDlg : public plat::ui::Dialog {
 public:
  enum : int {
    IDC_P_X_MAX = 1190,
    IDC_P_X_MIN = 1191,
    IDC_P_Y_MAX = 1192,
    IDC_P_Y_MIN = 1193,
    IDC_R_X_MAX = 1194,
    IDC_R_X_MIN = 1195,
    IDC_R_Y_MAX = 1196,
    IDC_R_Y_MIN = 1197,
    IDC_P_AUTO_X = 1198,
    IDC_P_AUTO_Y = 1199,
    IDC_R_AUTO_X = 1200,
    IDC_R_AUTO_Y = 1201,
    IDC_NORMALIZE = 1202,
    IDC_NORMALIZE_TYPE = 1203,
    IDC_NORMALIZE_MAX = 1438,
    IDC_CHAIN = 1569,
    IDC_OPTIMIZE = 1572,
  };
  static constexpr uint32_t kProfileScaleWrong = 13009;
  static constexpr uint32_t kResidualScaleWrong = 13010;

  explicit CLifetimeGraphSetupDlg(QWidget* parent = nullptr);
  void UpdateControlStates();

  CGraphScaleData m_scaleProfile;
  CGraphScaleData m_scaleResidual;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  // Edit and Check look a control up by its id as the given type, so the id must belong to a
  // control created with that type; the two are not interchangeable.
  CFloatEdit* Edit(int id) const { return Control<CFloatEdit>(id); }
  QCheckBox* Check(int id) const { return Control<QCheckBox>(id); }
};
