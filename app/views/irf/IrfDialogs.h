// The IRF window's dialogs: the graph set-up and the name entry of a
// rename.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <array>
#include <string>

#include "app/data/SettingRecords.h"
#include "app/widgets/edits.h"
#include "platform/ui/dialog_base.h"

// Graph set-up (automatic or fixed ranges, normalisation) on a copy of the
// IRF graph-scale record; OK always sets the logarithmic count axis.
class CIRFGraphSetupDlg : public plat::ui::Dialog {
 public:
  enum : int {
    IDC_NORMALIZE = 1298,
    IDC_AUTO_X = 1299,
    IDC_X_MAX = 1300,
    IDC_X_MIN = 1301,
    IDC_AUTO_Y = 1302,
    IDC_Y_MAX = 1303,
    IDC_Y_MIN = 1304,
    IDC_NORMALIZE_TYPE = 1305,
    IDC_NORMALIZE_MAX = 1307,
    IDC_OPTIMIZE = 1570
  };
  static constexpr uint32_t kScaleWrong = 13011;

  explicit CIRFGraphSetupDlg(QWidget* parent = nullptr);
  void UpdateControlStates();

  CGraphScaleData m_Scale;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  CFloatEdit* Edit(int id) const { return Control<CFloatEdit>(id); }
  QCheckBox* Check(int id) const { return Control<QCheckBox>(id); }
};

// A new name for a profile; an empty one is refused.
class CIrfNameDlg : public plat::ui::Dialog {
 public:
  static constexpr int IDC_NAME = 1200;
  static constexpr int kMaxName = 260;
  explicit CIrfNameDlg(QWidget* parent = nullptr);
  std::string m_strName;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
};
