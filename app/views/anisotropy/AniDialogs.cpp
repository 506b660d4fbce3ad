#include "app/views/anisotropy/AniDialogs.h"

#include <QLabel>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"

using res::Localized;

namespace {

std::string G(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

double Number(const CNumericEdit* e) { return std::strtod(e->GetText().c_str(), nullptr); }

}  // namespace

CAniGraphSetupDlg::CAniGraphSetupDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(Localized("Graph Setting", "グラフ設定"));
  SetTemplateSize(282, 299);
  const char* groups[3][2] = {
      {"Lifetime Measurement Data", "蛍光寿命測定データ"}, {"Anisotropy Data", "異方性データ"}, {"Residual", "残差"}};
  const int autoX[3] = {IDC_DECAY_AUTO_X, IDC_ANI_AUTO_X, IDC_RES_AUTO_X};
  const int autoY[3] = {IDC_DECAY_AUTO_Y, IDC_ANI_AUTO_Y, IDC_RES_AUTO_Y};
  const int top[3] = {6, 90, 196};
  for (int g = 0; g < 3; ++g) {
    const int y0 = top[g] + (g == 2 ? 14 : 0);
    Place(new QLabel(Localized(groups[g][0], groups[g][1]), this), 7, top[g], 200, 10);
    for (int axis = 0; axis < 2; ++axis) {
      const int x = 10 + axis * 136;
      Place(new QLabel(axis == 0 ? Localized("Axis X", "X軸") : Localized("Axis Y", "Y軸"), this), x, y0 + 12, 60, 10);
      QCheckBox*& box = axis == 0 ? m_pAutoX[g] : m_pAutoY[g];
      box = new QCheckBox(Localized("Auto Scale", "自動スケール"), this);
      Place(box, x, y0 + 24, 80, 12);
      SetControlId(box, axis == 0 ? autoX[g] : autoY[g]);
      Map().OnCommand(axis == 0 ? autoX[g] : autoY[g], [this] { UpdateEnableStates(); });
      for (int k = 0; k < 2; ++k) {
        Place(new QLabel(k == 0 ? "Min" : "Max", this), x + k * 62, y0 + 40, 20, 10);
        CNumericEdit*& e = m_pEdit[g][axis * 2 + k];
        e = new CNumericEdit(this);
        e->m_bAllowMinus = 1;
        Place(e, x + 20 + k * 62, y0 + 38, 40, 12);
        SetControlId(e, kEditIds[g][axis * 2 + k]);
      }
    }
  }
  m_pNormalize = new QCheckBox(Localized("Normalize", "規格化"), this);
  Place(m_pNormalize, 10, 160, 60, 12);
  SetControlId(m_pNormalize, IDC_NORMALIZE);
  m_pNormalizeType = new QComboBox(this);
  m_pNormalizeType->addItems({"Peak Count", "Cursor1", "Cursor2"});
  Place(m_pNormalizeType, 74, 159, 70, 60);
  SetControlId(m_pNormalizeType, IDC_NORMALIZE_TYPE);
  Place(new QLabel(Localized("To", "値"), this), 150, 160, 16, 10);
  m_pNormalizeMax = new CNumericEdit(this);
  Place(m_pNormalizeMax, 168, 159, 40, 12);
  SetControlId(m_pNormalizeMax, IDC_NORMALIZE_MAX);
  m_pChain = new QCheckBox(Localized("Same Scale of Axis X as Profile", "X軸をプロファイルと同じにする"), this);
  Place(m_pChain, 10, 208, 200, 12);
  SetControlId(m_pChain, IDC_CHAIN);
  Map().OnCommand(IDC_NORMALIZE, [this] { UpdateEnableStates(); });
  Map().OnCommand(IDC_CHAIN, [this] { UpdateEnableStates(); });
  QObject::connect(m_pNormalizeType, &QComboBox::currentIndexChanged, this, [this](int) { UpdateEnableStates(); });
  auto* ok = new QPushButton("OK", this);
  auto* cancel = new QPushButton(Localized("Cancel", "キャンセル"), this);
  ok->setDefault(true);
  Place(ok, 150, 278, 60, 14);
  Place(cancel, 215, 278, 60, 14);
  SetControlId(ok, plat::IDOK);
  SetControlId(cancel, plat::IDCANCEL);
}

void CAniGraphSetupDlg::SetScales(const CGraphScaleData& decay, const CGraphScaleData& ani,
                                  const CGraphScaleData& residue) {
  m_Scale = {decay, ani, residue};
}

void CAniGraphSetupDlg::GetScales(CGraphScaleData& decay, CGraphScaleData& ani, CGraphScaleData& residue) const {
  decay = m_Scale[0];
  ani = m_Scale[1];
  residue = m_Scale[2];
}

bool CAniGraphSetupDlg::OnInitDialog() {
  for (int g = 0; g < 3; ++g) {
    const CGraphScaleData& s = m_Scale[static_cast<std::size_t>(g)];
    m_pAutoX[g]->setChecked(s.Flag1 != 0);
    m_pAutoY[g]->setChecked(s.Flag2 != 0);
    const double v[4] = {s.FixedXMin, s.FixedXMax, s.FixedYMin, s.FixedYMax};
    for (int k = 0; k < 4; ++k) m_pEdit[g][k]->SetText(G(v[k]));
  }
  m_pNormalize->setChecked(m_Scale[1].NormalizeOn != 0);
  m_pNormalizeType->setCurrentIndex(std::clamp(m_Scale[1].NormalizeType, 0, 2));
  m_pNormalizeMax->SetText(G(m_Scale[1].NormalizeMax));
  m_pChain->setChecked(m_Scale[2].Chain != 0);
  UpdateEnableStates();
  return true;
}

void CAniGraphSetupDlg::UpdateEnableStates() {
  for (int g = 0; g < 3; ++g) {
    const bool x = !m_pAutoX[g]->isChecked() && !(g == 2 && m_pChain->isChecked());
    m_pEdit[g][0]->setEnabled(x);
    m_pEdit[g][1]->setEnabled(x);
    m_pEdit[g][2]->setEnabled(!m_pAutoY[g]->isChecked());
    m_pEdit[g][3]->setEnabled(!m_pAutoY[g]->isChecked());
  }
  m_pNormalizeType->setEnabled(m_pNormalize->isChecked());
  m_pNormalizeMax->setEnabled(m_pNormalize->isChecked());
}

unsigned CAniGraphSetupDlg::ReadAndCheck() {
  for (int g = 0; g < 3; ++g) {
    CGraphScaleData& s = m_Scale[static_cast<std::size_t>(g)];
    s.Flag1 = m_pAutoX[g]->isChecked() ? 1 : 0;
    s.Flag2 = m_pAutoY[g]->isChecked() ? 1 : 0;
    s.FixedXMin = Number(m_pEdit[g][0]);
    s.FixedXMax = Number(m_pEdit[g][1]);
    s.FixedYMin = Number(m_pEdit[g][2]);
    s.FixedYMax = Number(m_pEdit[g][3]);
  }
  m_Scale[1].NormalizeOn = m_pNormalize->isChecked() ? 1 : 0;
  m_Scale[1].NormalizeType = std::max(m_pNormalizeType->currentIndex(), 0);
  m_Scale[1].NormalizeMax = Number(m_pNormalizeMax);
  m_Scale[2].Chain = m_pChain->isChecked() ? 1 : 0;
  const auto wrong = [](const CGraphScaleData& s, bool checkX) {
    return (checkX && !s.Flag1 && s.FixedXMin >= s.FixedXMax) || (!s.Flag2 && s.FixedYMin >= s.FixedYMax);
  };
  if (wrong(m_Scale[0], true)) return 13009;
  if (wrong(m_Scale[1], true)) return 13049;
  if (wrong(m_Scale[2], m_Scale[2].Chain == 0)) return 13010;
  return 0;
}

void CAniGraphSetupDlg::OnOK() {
  const unsigned id = ReadAndCheck();
  if (id != 0) {
    plat::MessageBox(res::LoadString(id), "", plat::MB_OK);
    return;
  }
  EndDialog(plat::IDOK);
}

CAniPrintTypeSelectDlg::CAniPrintTypeSelectDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(Localized("Anisotropy Printing", "異方性の印刷"));
  SetTemplateSize(186, 62);
  Place(new QLabel(Localized("Print Mode", "印刷モード"), this), 10, 12, 50, 10);
  m_pMode = new QComboBox(this);
  m_pMode->addItems({"Mode 1", "Mode 2"});
  Place(m_pMode, 64, 10, 110, 40);
  SetControlId(m_pMode, IDC_MODE);
  auto* print = new QPushButton(Localized("Print(&P)", "印刷(&P)"), this);
  auto* preview = new QPushButton(Localized("Preview(&V)", "プレビュー(&V)"), this);
  auto* cancel = new QPushButton(Localized("Cancel", "キャンセル"), this);
  print->setDefault(true);
  Place(print, 10, 38, 50, 14);
  Place(preview, 68, 38, 50, 14);
  Place(cancel, 126, 38, 50, 14);
  SetControlId(print, IDC_PRINT);
  SetControlId(preview, IDC_PREVIEW);
  SetControlId(cancel, IDC_CANCEL);
  Map().OnCommand(IDC_PRINT, [this] { Choose(kPrint); });
  Map().OnCommand(IDC_PREVIEW, [this] { Choose(kPreview); });
  Map().OnCommand(IDC_CANCEL, [this] { EndDialog(kCancelled); });
}

bool CAniPrintTypeSelectDlg::OnInitDialog() {
  m_pMode->setCurrentIndex(m_nPrintMode == 1 ? 1 : 0);
  return true;
}

void CAniPrintTypeSelectDlg::Choose(int result) {
  m_nPrintMode = std::max(m_pMode->currentIndex(), 0);
  EndDialog(result);
}
