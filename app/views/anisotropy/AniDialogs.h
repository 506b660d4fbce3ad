#pragma once
// The anisotropy window's graph set-up (three scales) and the print-mode
// choice the main frame shows before printing.
#include <QCheckBox>
#include <QComboBox>
#include <array>
#include <string>

#include "app/data/SettingRecords.h"
#include "app/widgets/edits.h"
#include "platform/ui/dialog_base.h"

class CAniGraphSetupDlg : public plat::ui::Dialog {
 public:
  enum : int {
    IDC_DECAY_AUTO_X = 1204,
    IDC_DECAY_AUTO_Y = 1207,
    IDC_ANI_AUTO_X = 1649,
    IDC_ANI_AUTO_Y = 1650,
    IDC_NORMALIZE = 1655,
    IDC_NORMALIZE_TYPE = 1656,
    IDC_NORMALIZE_MAX = 1706,
    IDC_CHAIN = 1658,
    IDC_RES_AUTO_X = 1659,
    IDC_RES_AUTO_Y = 1660,
  };
  // Edit ids of each group: X min, X max, Y min, Y max.
  static constexpr std::array<std::array<int, 4>, 3> kEditIds = {
      {{1205, 1206, 1208, 1209}, {1651, 1652, 1653, 1654}, {1661, 1662, 1663, 1664}}};

  explicit CAniGraphSetupDlg(QWidget* parent = nullptr);
  void SetScales(const CGraphScaleData& decay, const CGraphScaleData& ani, const CGraphScaleData& residue);
  void GetScales(CGraphScaleData& decay, CGraphScaleData& ani, CGraphScaleData& residue) const;
  void UpdateEnableStates();
  // Reads the controls into the records; the string id of the first wrong
  // scale, or 0 when all are right.
  unsigned ReadAndCheck();
  void OnOK() override;

  std::array<CGraphScaleData, 3> m_Scale;
  std::array<QCheckBox*, 3> m_pAutoX{}, m_pAutoY{};
  std::array<std::array<CNumericEdit*, 4>, 3> m_pEdit{};
  QCheckBox* m_pNormalize;
  QComboBox* m_pNormalizeType;
  CNumericEdit* m_pNormalizeMax;
  QCheckBox* m_pChain;

 protected:
  bool OnInitDialog() override;
};

class CAniPrintTypeSelectDlg : public plat::ui::Dialog {
 public:
  enum : int { IDC_MODE = 1716, IDC_PRINT = 1712, IDC_PREVIEW = 1713, IDC_CANCEL = 1714 };
  enum : int { kPrint = 0, kPreview = 1, kCancelled = 3 };
  explicit CAniPrintTypeSelectDlg(QWidget* parent = nullptr);
  void OnOK() override {}  // Enter acts through the default button
  void OnCancel() override { EndDialog(kCancelled); }
  void Choose(int result);

  int m_nPrintMode = 0;
  QComboBox* m_pMode;

 protected:
  bool OnInitDialog() override;
};
