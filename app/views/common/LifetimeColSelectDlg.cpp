#include "app/views/common/LifetimeColSelectDlg.h"

#include <QGroupBox>
#include <QPushButton>

#include "app/resources/StringTable.h"

namespace {
QString Q(const char* s) { return QString::fromUtf8(s); }
}  // namespace

CLifetimeColSelectDlg::CLifetimeColSelectDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(Q(res::Localized("Selection of column", "表示項目の選択")));
  SetTemplateSize(200, 196);
  auto group = [&](const char* text, int x, int y, int cx, int cy) {
    auto* g = new QGroupBox(Q(text), this);
    Place(g, x, y, cx, cy);
    g->lower();
  };
  auto check = [&](int id, const QString& text, int x, int y) {
    auto* c = new QCheckBox(text, this);
    SetControlId(c, id);
    Place(c, x, y, 80, 10);
  };
  group(res::Localized("Check display", "表示の選択"), 4, 4, 192, 168);
  group(res::Localized("Fitting analyze", "フィッティング解析"), 10, 14, 86, 154);
  check(IDC_XYPOS, "XYPos", 16, 26);
  check(IDC_EMWL, "EMWL", 16, 38);
  check(IDC_CHI, "CHI", 16, 50);
  check(IDC_MEAS_TIME, "Meas. time", 16, 62);
  check(IDC_LIFETIME, "Lifetime", 16, 74);
  for (int j = 0; j < 5; ++j) check(IDC_TAU1 + j, QString("Tau%1").arg(j + 1), 16, 86 + 12 * j);
  check(IDC_BG, "Background", 16, 146);
  for (int j = 0; j < 5; ++j) check(IDC_A1 + j, QString("A%1").arg(j + 1), 56, 86 + 12 * j);
  group(res::Localized("Cursor information", "カーソル情報"), 102, 14, 88, 120);
  for (int j = 0; j < 4; ++j) check(IDC_CURSOR1 + j, QString("Cursor%1").arg(j + 1), 108, 26 + 12 * j);
  check(IDC_FWHM, "FWHM", 108, 74);
  check(IDC_ONE_E, "1/e", 108, 86);
  check(IDC_PEAK_POS, "Peak Pos", 108, 98);
  check(IDC_PEAK_INTENSITY, "Peak Intensity", 108, 110);
  check(IDC_INTEGRAL, "Integral", 108, 122);
  auto button = [&](int id, const char* text, int x, bool isDefault) {
    auto* b = new QPushButton(Q(text), this);
    b->setDefault(isDefault);
    SetControlId(b, id);
    Place(b, x, 177, 50, 14);
  };
  button(plat::IDOK, "OK", 86, true);
  button(plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), 142, false);
}

std::vector<std::pair<int, int32_t*>> CLifetimeColSelectDlg::Flags() {
  CLifetimeColSelectData& s = m_Select;
  std::vector<std::pair<int, int32_t*>> f = {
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
    f.emplace_back(IDC_TAU1 + j, &s.Tau[j]);
    f.emplace_back(IDC_A1 + j, &s.A[j]);
  }
  for (int j = 0; j < 4; ++j) f.emplace_back(IDC_CURSOR1 + j, &s.Cursor[j]);
  return f;
}

bool CLifetimeColSelectDlg::OnInitDialog() {
  if (!m_bUseXYStage) {
    // EMWL takes the place of XYPos and CHI that of EMWL, each keeping its size.
    QWidget* xy = GetDlgItem(IDC_XYPOS);
    QWidget* em = GetDlgItem(IDC_EMWL);
    QWidget* chi = GetDlgItem(IDC_CHI);
    const QPoint xyPos = xy->pos(), emPos = em->pos();
    xy->setVisible(false);
    em->move(xyPos);
    chi->move(emPos);
  }
  if (m_bAnisotropy) GetDlgItem(IDC_LIFETIME)->setVisible(false);
  for (auto [id, flag] : Flags()) Control<QCheckBox>(id)->setChecked(*flag != 0);
  return true;
}

void CLifetimeColSelectDlg::OnOK() {
  // A hidden box still holds the state it was given, so its flag stays.
  for (auto [id, flag] : Flags()) *flag = Control<QCheckBox>(id)->isChecked() ? 1 : 0;
  m_Select.BuildColumnTable();
  EndDialog(plat::IDOK);
}
