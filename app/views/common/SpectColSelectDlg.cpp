/*
 * Lets the operator tick which columns a list shows, working on the flags in m_Data. The caller
 * fills m_Data before running the dialog and reads it after OK. Flags pairs each box with its
 * field, and that one pairing serves both the filling of the boxes and the reading back.
 */
#include "app/views/common/SpectColSelectDlg.h"

#include "app/resources/StringTable.h"
#include "platform/ui/dialog_builders.h"

CSpectColSelectDlg::CSpectColSelectDlg(int mode, bool useXYStage, QWidget* parent)
    : plat::ui::Dialog(parent), m_nMode(mode), m_UseXYStage(useXYStage) {
  setWindowTitle(plat::ui::Q(res::Localized("Selection of column", "列の選択")));
  SetTemplateSize(120, 156);
  static constexpr const char* kLabels[kBoxCount][2] = {
      {"XYPos", "XY位置"}, {"Cursor1", "カーソル1"},   {"Cursor2", "カーソル2"},         {"Meas. Time", "計測時間"},
      {"FWHM", "FWHM"},    {"Peak Pos", "ピーク位置"}, {"Peak Intensity", "ピーク強度"}, {"Integral", "積分"},
      {"TR / S", "TR / S"}};
  // The index ties kLabels, kBoxIds and the array in Flags together, so all three must keep the
  // same order. Rows are 14 units apart; the last starts at 120 and ends at 132, just above the
  // buttons at 136.
  for (int i = 0; i < kBoxCount; ++i)
    plat::ui::AddCheck(*this, kBoxIds[static_cast<std::size_t>(i)], res::Localized(kLabels[i][0], kLabels[i][1]),
                       {10, 8 + 14 * i, 100, 12});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {8, 136, 50, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {62, 136, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
}

// The entries point into m_Data, so they are valid only as long as this dialog. Hidden boxes are
// listed as well.
std::vector<views::ColumnCheck> CSpectColSelectDlg::Flags() {
  CSpectColSelectData& d = m_Data;
  const std::array<int32_t*, kBoxCount> flags{&d.XYPos,   &d.Cursor1,       &d.Cursor2,  &d.MeasTime, &d.FWHM,
                                              &d.PeakPos, &d.PeakIntensity, &d.Integral, &d.STR};
  std::vector<views::ColumnCheck> checks;
  for (int i = 0; i < kBoxCount; ++i)
    checks.push_back({kBoxIds[static_cast<std::size_t>(i)], flags[static_cast<std::size_t>(i)]});
  return checks;
}

bool CSpectColSelectDlg::OnInitDialog() {
  // Cursor1, Cursor2 and Meas. Time each take the place of the box before.
  if (!m_UseXYStage) views::CloseUpColumnBoxes(*this, kBoxIds[0], {kBoxIds[1], kBoxIds[2], kBoxIds[3]});
  GetDlgItem(kBoxIds[3])->setVisible(m_nMode != 0);  // the spectrum list has no measurement time
  GetDlgItem(kBoxIds[8])->setVisible(m_nMode != 1);  // the IRF list has no TR / S
  views::ShowColumnChecks(*this, Flags());
  return true;
}

void CSpectColSelectDlg::OnOK() {
  views::ReadColumnChecks(*this, Flags());
  EndDialog(plat::IDOK);
}
