/*
 * Runs two small modal dialogs that edit a value held in a public member. The caller fills m_Scale
 * or m_strName before the dialog opens, OnInitDialog copies it into the controls, and OnOK checks
 * the input and writes the member back. Input that is refused brings up a message and keeps the
 * dialog open with the member unchanged, so the member holds a new value only after the dialog has
 * ended with IDOK.
 */
#include "app/views/irf/IrfDialogs.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

namespace {
QString Q(const char* s) { return QString::fromUtf8(s); }
// String number of the message shown when nothing is left of the entered name.
constexpr uint32_t kNothingInput = 13007;

}  // namespace

// ---- Graph set-up

CIRFGraphSetupDlg::CIRFGraphSetupDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(Q(res::Localized("Graph setting", "グラフ設定")));
  SetTemplateSize(281, 127);
  plat::ui::AddGroup(*this, res::Localized("Profile", "プロファイル"), {7, 7, 267, 98});
  plat::ui::AddGroup(*this, res::Localized("Axis X", "X 軸"), {14, 14, 121, 54});
  plat::ui::AddCheck(*this, IDC_AUTO_X, res::Localized("Auto Scale", "自動スケール"), {25, 26, 61, 8});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "Min", {35, 39, 12, 12});
  plat::ui::AddControl(*this, IDC_X_MIN, new CFloatEdit(this), {57, 39, 69, 12});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "Max", {35, 52, 17, 12});
  plat::ui::AddControl(*this, IDC_X_MAX, new CFloatEdit(this), {57, 52, 69, 12});
  plat::ui::AddGroup(*this, res::Localized("Axis Y", "Y 軸"), {145, 14, 121, 54});
  plat::ui::AddCheck(*this, IDC_AUTO_Y, res::Localized("Auto Scale", "自動スケール"), {153, 26, 54, 8});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "Min", {163, 39, 15, 12});
  plat::ui::AddControl(*this, IDC_Y_MIN, new CFloatEdit(this), {187, 39, 69, 12});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "Max", {163, 52, 15, 12});
  plat::ui::AddControl(*this, IDC_Y_MAX, new CFloatEdit(this), {187, 52, 69, 12});
  plat::ui::AddCheck(*this, IDC_NORMALIZE, res::Localized("Normalize", "規格化"), {15, 73, 49, 8});
  plat::ui::AddCombo(*this, IDC_NORMALIZE_TYPE, {12, 84, 71, 126}, {"Peak Count", "Cursor1", "Cursor2"});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "to", {88, 87, 9, 8});
  plat::ui::AddControl(*this, IDC_NORMALIZE_MAX, new CFloatEdit(this),
                       {100, 84, res::GetLanguage() == res::Language::kJapanese ? 69 : 43, 12});
  // The box is never shown, yet it carries the record's Optimize flag from OnInitDialog to OnOK
  // and takes part in UpdateControlStates.
  QCheckBox* hidden =
      plat::ui::AddCheck(*this, IDC_OPTIMIZE, "Set the scale to X scale of measurement", {15, 107, 144, 10});
  hidden->setVisible(false);
  plat::ui::AddButton(*this, plat::IDOK, "OK", {150, 107, 59, 13}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {215, 107, 59, 13},
                      plat::ui::DefaultButton::WhenFocused);
  // These three boxes and the normalisation combo decide which fields can be edited, so each
  // change works the states out again.
  for (int id : {IDC_AUTO_X, IDC_AUTO_Y, IDC_NORMALIZE}) Map().OnCommand(id, [this] { UpdateControlStates(); });
  Map().OnNotify(IDC_NORMALIZE_TYPE, plat::ui::CBN_SELCHANGE, [this] { UpdateControlStates(); });
}

bool CIRFGraphSetupDlg::OnInitDialog() {
  Check(IDC_AUTO_X)->setChecked(m_Scale.Flag1 != 0);
  Check(IDC_AUTO_Y)->setChecked(m_Scale.Flag2 != 0);
  Edit(IDC_X_MAX)->SetText(plat::Format("%g", m_Scale.FixedXMax));
  Edit(IDC_X_MIN)->SetText(plat::Format("%g", m_Scale.FixedXMin));
  Edit(IDC_Y_MAX)->SetText(plat::Format("%g", m_Scale.FixedYMax));
  Edit(IDC_Y_MIN)->SetText(plat::Format("%g", m_Scale.FixedYMin));
  Edit(IDC_NORMALIZE_MAX)->SetText(plat::Format("%g", m_Scale.NormalizeMax));
  Check(IDC_NORMALIZE)->setChecked(m_Scale.NormalizeOn != 0);
  auto* combo = Control<QComboBox>(IDC_NORMALIZE_TYPE);
  // A stored type outside the combo's entries is shown as entry 0. With three entries, types 0 to
  // 2 are kept, while 3 or -1 becomes 0.
  combo->setCurrentIndex(m_Scale.NormalizeType >= 0 && m_Scale.NormalizeType < combo->count() ? m_Scale.NormalizeType
                                                                                              : 0);
  Check(IDC_OPTIMIZE)->setChecked(m_Scale.Optimize != 0);
  // The handlers answer changes only, so the states are set once here for the values just loaded.
  UpdateControlStates();
  return true;
}

// Derives the enabled states from the four check boxes alone, so it can be called at any time
// after the controls exist. A fixed limit is open only when its axis is not automatic and Optimize
// is off; Optimize also locks the two automatic boxes. The normalisation fields depend on their
// own box only.
void CIRFGraphSetupDlg::UpdateControlStates() {
  const bool autoX = Check(IDC_AUTO_X)->isChecked(), autoY = Check(IDC_AUTO_Y)->isChecked();
  const bool optimize = Check(IDC_OPTIMIZE)->isChecked(), normalize = Check(IDC_NORMALIZE)->isChecked();
  Edit(IDC_X_MAX)->setEnabled(!autoX && !optimize);
  Edit(IDC_X_MIN)->setEnabled(!autoX && !optimize);
  Edit(IDC_Y_MAX)->setEnabled(!autoY && !optimize);
  Edit(IDC_Y_MIN)->setEnabled(!autoY && !optimize);
  Check(IDC_AUTO_X)->setEnabled(!optimize);
  Check(IDC_AUTO_Y)->setEnabled(!optimize);
  Edit(IDC_NORMALIZE_MAX)->setEnabled(normalize);
  Control<QComboBox>(IDC_NORMALIZE_TYPE)->setEnabled(normalize);
}

void CIRFGraphSetupDlg::OnOK() {
  // Works on a copy, so that a refused range leaves m_Scale untouched and fields without a control
  // here keep their values.
  CGraphScaleData s = m_Scale;
  s.Flag1 = Check(IDC_AUTO_X)->isChecked() ? 1 : 0;
  s.Flag2 = Check(IDC_AUTO_Y)->isChecked() ? 1 : 0;
  auto value = [&](int id) { return plat::AtoF(Edit(id)->GetText().c_str()); };
  s.FixedXMax = value(IDC_X_MAX);
  s.FixedXMin = value(IDC_X_MIN);
  s.FixedYMax = value(IDC_Y_MAX);
  s.FixedYMin = value(IDC_Y_MIN);
  s.NormalizeOn = Check(IDC_NORMALIZE)->isChecked() ? 1 : 0;
  s.NormalizeMax = value(IDC_NORMALIZE_MAX);
  s.NormalizeType = Control<QComboBox>(IDC_NORMALIZE_TYPE)->currentIndex();
  // Linear is cleared whatever the record held, which gives the logarithmic count axis.
  s.Linear = 0;
  s.Chain = 0;
  s.Optimize = Check(IDC_OPTIMIZE)->isChecked() ? 1 : 0;
  // Only an axis with fixed limits is checked, since an automatic one may keep limits that make no
  // range. Equal limits are refused too: 10 to 10 fails, 10 to 11 passes.
  if ((!s.Flag1 && s.FixedXMin >= s.FixedXMax) || (!s.Flag2 && s.FixedYMin >= s.FixedYMax)) {
    plat::MessageBox(res::LoadString(kScaleWrong), "", plat::MB_OK);
    return;
  }
  m_Scale = s;
  EndDialog(plat::IDOK);
}

// ---- Name entry

CIrfNameDlg::CIrfNameDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(Q(res::Localized("Name", "名前")));
  SetTemplateSize(186, 46);
  auto* e = new CFileNameEdit(this);
  // Qt counts this limit in UTF-16 units, not in the bytes of the std::string that is stored.
  e->setMaxLength(kMaxName);
  SetControlId(e, IDC_NAME);
  Place(e, 7, 7, 172, 14);
  plat::ui::AddButton(*this, plat::IDOK, "OK", {68, 26, 50, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {129, 26, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
}

bool CIrfNameDlg::OnInitDialog() {
  Control<CFileNameEdit>(IDC_NAME)->SetText(m_strName);
  return true;
}

void CIrfNameDlg::OnOK() {
  // The test for an empty name comes after the cleaning, so an entry that CleanName reduces to
  // nothing is refused as well.
  const std::string name = CFileNameEdit::CleanName(Control<CFileNameEdit>(IDC_NAME)->GetText());
  if (name.empty()) {
    plat::MessageBox(res::LoadString(kNothingInput), "", plat::MB_OK);
    return;
  }
  m_strName = name;
  EndDialog(plat::IDOK);
}
