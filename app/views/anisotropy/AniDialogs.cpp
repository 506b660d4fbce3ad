/*
 * Two modal dialogs that edit plain members which the caller sets before and reads after. The
 * graph set-up works on copies of three scale records: SetScales fills them, OnInitDialog shows
 * them, ReadAndCheck takes the controls back, and GetScales hands them out after OK.
 * UpdateEnableStates runs after each change of a check box or of the normalize type, so that just
 * the fields in force can be edited. The print choice returns its mode in m_nPrintMode and the
 * button pressed as the dialog result.
 */
#include "app/views/anisotropy/AniDialogs.h"

#include <cstdio>
#include <cstdlib>

#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog_builders.h"

using plat::ui::kNoId;
using res::Localized;

namespace {

// Six significant digits: 1234567 becomes 1.23457e+06.
std::string G(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// An empty field, or one that does not start with a number, reads as 0.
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
    // The third group starts 14 units lower under its title, at 210 and not 196, to leave room for
    // the "Same Scale" check box at 208.
    const int y0 = top[g] + (g == 2 ? 14 : 0);
    plat::ui::AddLabel(*this, kNoId, Localized(groups[g][0], groups[g][1]), {7, top[g], 200, 10});
    for (int axis = 0; axis < 2; ++axis) {
      // The X half of a group starts at 10, the Y half at 146.
      const int x = 10 + axis * 136;
      plat::ui::AddLabel(*this, kNoId, axis == 0 ? Localized("Axis X", "X軸") : Localized("Axis Y", "Y軸"),
                         {x, y0 + 12, 60, 10});
      const int autoId = axis == 0 ? autoX[g] : autoY[g];
      (axis == 0 ? m_pAutoX[g] : m_pAutoY[g]) =
          plat::ui::AddCheck(*this, autoId, Localized("Auto Scale", "自動スケール"), {x, y0 + 24, 80, 12});
      Map().OnCommand(autoId, [this] { UpdateEnableStates(); });
      for (int k = 0; k < 2; ++k) {
        plat::ui::AddLabel(*this, kNoId, k == 0 ? "Min" : "Max", {x + k * 62, y0 + 40, 20, 10});
        // The index axis * 2 + k gives X min 0, X max 1, Y min 2, Y max 3, the order of kEditIds
        // and of the arrays in OnInitDialog and ReadAndCheck.
        CNumericEdit*& e = m_pEdit[g][axis * 2 + k];
        e = plat::ui::AddControl(*this, kEditIds[g][axis * 2 + k], new CNumericEdit(this),
                                 {x + 20 + k * 62, y0 + 38, 40, 12});
        e->m_bAllowMinus = 1;
      }
    }
  }
  m_pNormalize = plat::ui::AddCheck(*this, IDC_NORMALIZE, Localized("Normalize", "規格化"), {10, 160, 60, 12});
  // The order of the entries is the stored value: NormalizeType 0, 1 and 2 are their indexes.
  m_pNormalizeType =
      plat::ui::AddCombo(*this, IDC_NORMALIZE_TYPE, {74, 159, 70, 60}, {"Peak Count", "Cursor1", "Cursor2"});
  plat::ui::AddLabel(*this, kNoId, Localized("To", "値"), {150, 160, 16, 10});
  m_pNormalizeMax = plat::ui::AddControl(*this, IDC_NORMALIZE_MAX, new CNumericEdit(this), {168, 159, 40, 12});
  m_pChain = plat::ui::AddCheck(*this, IDC_CHAIN,
                                Localized("Same Scale of Axis X as Profile", "X軸をプロファイルと同じにする"),
                                {10, 208, 200, 12});
  Map().OnCommand(IDC_NORMALIZE, [this] { UpdateEnableStates(); });
  Map().OnCommand(IDC_CHAIN, [this] { UpdateEnableStates(); });
  // Connected after the controls that UpdateEnableStates reads exist; setting the index in
  // OnInitDialog already fires this signal.
  QObject::connect(m_pNormalizeType, &QComboBox::currentIndexChanged, this, [this](int) { UpdateEnableStates(); });
  plat::ui::AddButton(*this, plat::IDOK, "OK", {150, 278, 60, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {215, 278, 60, 14},
                      plat::ui::DefaultButton::WhenFocused);
}

void CAniGraphSetupDlg::SetScales(const CGraphScaleData& decay, const CGraphScaleData& ani,
                                  const CGraphScaleData& residue) {
  // Whole records are copied, so fields without a control here come back from GetScales unchanged.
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
  // A stored type outside 0 to 2 is pulled to the nearest entry, so 7 shows "Cursor2".
  m_pNormalizeType->setCurrentIndex(std::clamp(m_Scale[1].NormalizeType, 0, 2));
  m_pNormalizeMax->SetText(G(m_Scale[1].NormalizeMax));
  m_pChain->setChecked(m_Scale[2].Chain != 0);
  UpdateEnableStates();
  return true;
}

void CAniGraphSetupDlg::UpdateEnableStates() {
  for (int g = 0; g < 3; ++g) {
    // The residual's X limits need two things to be editable: its own auto scale off and the chain
    // to the anisotropy graph off.
    const bool x = !m_pAutoX[g]->isChecked() && !(g == 2 && m_pChain->isChecked());
    m_pEdit[g][0]->setEnabled(x);
    m_pEdit[g][1]->setEnabled(x);
    m_pEdit[g][2]->setEnabled(!m_pAutoY[g]->isChecked());
    m_pEdit[g][3]->setEnabled(!m_pAutoY[g]->isChecked());
  }
  m_pNormalizeType->setEnabled(m_pNormalize->isChecked());
  m_pNormalizeMax->setEnabled(m_pNormalize->isChecked());
}

// The records take the new values before the check, so they hold the wrong ones too when an id is
// returned. A caller must not use them until this returns 0.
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
  // A combo box without a selection has index -1, which is stored as 0.
  m_Scale[1].NormalizeType = std::max(m_pNormalizeType->currentIndex(), 0);
  m_Scale[1].NormalizeMax = Number(m_pNormalizeMax);
  m_Scale[2].Chain = m_pChain->isChecked() ? 1 : 0;
  // Limits count when the axis is not automatic, and equal ones are wrong as well: 5 to 5 fails, 5
  // to 6 passes.
  const auto wrong = [](const CGraphScaleData& s, bool checkX) {
    return (checkX && !s.Flag1 && s.FixedXMin >= s.FixedXMax) || (!s.Flag2 && s.FixedYMin >= s.FixedYMax);
  };
  if (wrong(m_Scale[0], true)) return 13009;
  if (wrong(m_Scale[1], true)) return 13049;
  // A chained residual takes its X range from the anisotropy graph, so its own X limits are not
  // checked.
  if (wrong(m_Scale[2], m_Scale[2].Chain == 0)) return 13010;
  return 0;
}

void CAniGraphSetupDlg::OnOK() {
  const unsigned id = ReadAndCheck();
  // The dialog stays open after the message with the typed texts in place, and the next OK reads
  // the controls afresh. Just the first wrong scale is reported.
  if (id != 0) {
    plat::MessageBox(res::LoadString(id), "", plat::MB_OK);
    return;
  }
  EndDialog(plat::IDOK);
}

CAniPrintTypeSelectDlg::CAniPrintTypeSelectDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(Localized("Anisotropy Printing", "異方性の印刷"));
  SetTemplateSize(186, 62);
  plat::ui::AddLabel(*this, kNoId, Localized("Print Mode", "印刷モード"), {10, 12, 50, 10});
  m_pMode = plat::ui::AddCombo(*this, IDC_MODE, {64, 10, 110, 40}, {"Mode 1", "Mode 2"});
  using plat::ui::DefaultButton;
  plat::ui::AddButton(*this, IDC_PRINT, Localized("Print(&P)", "印刷(&P)"), {10, 38, 50, 14}, DefaultButton::Always);
  plat::ui::AddButton(*this, IDC_PREVIEW, Localized("Preview(&V)", "プレビュー(&V)"), {68, 38, 50, 14},
                      DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, IDC_CANCEL, Localized("Cancel", "キャンセル"), {126, 38, 50, 14},
                      DefaultButton::WhenFocused);
  Map().OnCommand(IDC_PRINT, [this] { Choose(kPrint); });
  Map().OnCommand(IDC_PREVIEW, [this] { Choose(kPreview); });
  Map().OnCommand(IDC_CANCEL, [this] { EndDialog(kCancelled); });
}

bool CAniPrintTypeSelectDlg::OnInitDialog() {
  m_pMode->setCurrentIndex(m_nPrintMode == 1 ? 1 : 0);
  return true;
}

// The mode is stored before the dialog ends, so the caller finds it with the result. Cancel does
// not come through here and leaves m_nPrintMode as it was.
void CAniPrintTypeSelectDlg::Choose(int result) {
  m_nPrintMode = std::max(m_pMode->currentIndex(), 0);
  EndDialog(result);
}
