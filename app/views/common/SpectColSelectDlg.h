#pragma once
// "Selection of column" of the spectrum list (mode 0) and of the IRF list
// (mode 1): nine check boxes over the list's column flags.
#include <array>

#include "app/data/SettingRecords.h"
#include "app/views/common/ColumnChecks.h"
#include "platform/ui/dialog_base.h"

class CSpectColSelectDlg : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 201;
  static constexpr int kBoxCount = 9;
  // In the order of the template: XYPos, Cursor1, Cursor2, Meas. Time,
  // FWHM, Peak Pos, Peak Intensity, Integral, TR / S.
  static constexpr std::array<int, kBoxCount> kBoxIds{1519, 1521, 1520, 1629, 1515, 1516, 1517, 1518, 1522};

  CSpectColSelectDlg(int mode, bool useXYStage, QWidget* parent = nullptr);
  void OnOK() override;

  int m_nMode = 0;
  CSpectColSelectData m_Data;

 protected:
  bool OnInitDialog() override;

 private:
  std::vector<views::ColumnCheck> Flags();
  bool m_UseXYStage = true;
};
