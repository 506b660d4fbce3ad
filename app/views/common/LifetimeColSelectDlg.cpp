/*
 * Lets the user choose the columns of a result list by ticking boxes that edit the flags in
 * m_Select. Flags pairs each box with its record field, and both loading and OK go through that
 * one list. The opener sets m_Select and the two mode switches before the dialog is shown.
 */
#include "app/views/common/LifetimeColSelectDlg.h"

#include <QGroupBox>
#include <QPushButton>

#include "app/resources/StringTable.h"
#include "app/views/common/ColumnChecks.h"
#include "platform/ui/dialog_builders.h"

namespace {
QString Q(const char* s) { return QString::fromUtf8(s); }
}  // namespace

CLifetimeColSelectDlg::CLifetimeColSelectDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(Q(res::Localized("Selection of column", "表示項目の選択")));
  SetTemplateSize(200, 196);
  plat::ui::AddGroup(*this, res::Localized("Check display", "表示の選択"), {4, 4, 192, 168});
  plat::ui::AddGroup(*this, res::Localized("Fitting analyze", "フィッティング解析"), {10, 14, 86, 154});
  plat::ui::AddCheck(*this, IDC_XYPOS, "XYPos", {16, 26, 80, 10});
  plat::ui::AddCheck(*this, IDC_EMWL, "EMWL", {16, 38, 80, 10});
  plat::ui::AddCheck(*this, IDC_CHI, "CHI", {16, 50, 80, 10});
  plat::ui::AddCheck(*this, IDC_MEAS_TIME, "Meas. time", {16, 62, 80, 10});
  plat::ui::AddCheck(*this, IDC_LIFETIME, "Lifetime", {16, 74, 80, 10});
  // The numbered ids are consecutive: five Tau boxes from 1169, five A boxes from 1174, four
  // cursors from 1179, then FWHM at 1183. A sixth Tau or A box, or a fifth cursor, would run into
  // the next id.
  for (int j = 0; j < 5; ++j)
    plat::ui::AddCheck(*this, IDC_TAU1 + j, "Tau" + std::to_string(j + 1), {16, 86 + 12 * j, 80, 10});
  plat::ui::AddCheck(*this, IDC_BG, "Background", {16, 146, 80, 10});
  for (int j = 0; j < 5; ++j)
    plat::ui::AddCheck(*this, IDC_A1 + j, "A" + std::to_string(j + 1), {56, 86 + 12 * j, 80, 10});
  plat::ui::AddGroup(*this, res::Localized("Cursor information", "カーソル情報"), {102, 14, 88, 120});
  for (int j = 0; j < 4; ++j)
    plat::ui::AddCheck(*this, IDC_CURSOR1 + j, "Cursor" + std::to_string(j + 1), {108, 26 + 12 * j, 80, 10});
  plat::ui::AddCheck(*this, IDC_FWHM, "FWHM", {108, 74, 80, 10});
  plat::ui::AddCheck(*this, IDC_ONE_E, "1/e", {108, 86, 80, 10});
  plat::ui::AddCheck(*this, IDC_PEAK_POS, "Peak Pos", {108, 98, 80, 10});
  plat::ui::AddCheck(*this, IDC_PEAK_INTENSITY, "Peak Intensity", {108, 110, 80, 10});
  plat::ui::AddCheck(*this, IDC_INTEGRAL, "Integral", {108, 122, 80, 10});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {86, 177, 50, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {142, 177, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
}

// Built anew on each call, with pointers into this dialog's own m_Select, so the list must not
// outlive the dialog. A new column needs an entry here as well as a box in the constructor;
// without it the box would be neither loaded nor read.
std::vector<views::ColumnCheck> CLifetimeColSelectDlg::Flags() {
  CLifetimeColSelectData& s = m_Select;
  std::vector<views::ColumnCheck> f = {
      {IDC_XYPOS, &s.XYPos},
      {IDC_EMWL, &s.EMWL},
      {IDC_CHI, &s.CHI},
      {IDC_MEAS_TIME, &s.MeasTime},
      {IDC_BG, &s.BG},
      {IDC_LIFETIME, &s.Lifetime},
      {IDC_FWHM, &s.FWHM},
      {IDC_ONE_E, &s.OneE},
      {IDC_PEAK_POS, &s.PeakPos},
      {IDC_PEAK_INTENSITY, &s.PeakIntensity},
      {IDC_INTEGRAL, &s.Integral},
  };
  for (int j = 0; j < 5; ++j) {
    f.push_back({IDC_TAU1 + j, &s.Tau[j]});
    f.push_back({IDC_A1 + j, &s.A[j]});
  }
  for (int j = 0; j < 4; ++j) f.push_back({IDC_CURSOR1 + j, &s.Cursor[j]});
  return f;
}

bool CLifetimeColSelectDlg::OnInitDialog() {
  // EMWL takes the place of XYPos and CHI that of EMWL.
  if (!m_bUseXYStage) views::CloseUpColumnBoxes(*this, IDC_XYPOS, {IDC_EMWL, IDC_CHI});
  // This box is hidden where it stands, and the ones below it do not move up.
  if (m_bAnisotropy) GetDlgItem(IDC_LIFETIME)->setVisible(false);
  views::ShowColumnChecks(*this, Flags());
  return true;
}

void CLifetimeColSelectDlg::OnOK() {
  views::ReadColumnChecks(*this, Flags());
  // Has to follow the reading of the boxes, so that the table is built from the new choice.
  m_Select.BuildColumnTable();
  EndDialog(plat::IDOK);
}
