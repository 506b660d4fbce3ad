/*
 * Builds two modal dialogs in code and moves their values between public members and controls. In
 * both, the constructor creates the controls and hooks their events, OnInitDialog loads the
 * members, UpdateControlStates greys out what does not apply, and OnOK writes the members back
 * before it closes the dialog. The opener therefore has to fill the members after construction and
 * before the dialog is shown. OnOK is the only place here that writes them, so they stay as they
 * were until OK is pressed.
 */
#include "app/views/common/FitSetupDialogs.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "app/resources/StringTable.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

namespace {
// The captions are UTF-8 literals, Japanese included, so they are decoded as such.
QString Q(const char* s) { return QString::fromUtf8(s); }

double Number(const CFloatEdit* e) { return plat::AtoF(e->GetText().c_str()); }
}  // namespace

// ---- Start values

CTauSetupDlg::CTauSetupDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(Q(res::Localized("Setup of fitting analysis", "フィッティング解析の設定")));
  SetTemplateSize(141, 134);
  plat::ui::AddCheck(*this, IDC_USE_ALL, res::Localized("Use All Data", "全データに適用"), {7, 7, 100, 10});
  for (int j = 0; j < 5; ++j) {
    // Rows are 15 units apart, at y 22, 37, 52, 67 and 82; the background row below continues the
    // step at 97.
    const int y = 22 + 15 * j;
    plat::ui::AddLabel(*this, plat::ui::kNoId, plat::Format("Tau %d", j + 1), {10, y + 2, 25, 8});
    plat::ui::AddControl(*this, kTauEdit[j], new CFloatEdit(this), {38, y, 50, 12});
    plat::ui::AddCheck(*this, kTauFixed[j], res::Localized("Fixed", "固定"), {94, y + 2, 40, 10});
  }
  plat::ui::AddLabel(*this, plat::ui::kNoId, "BG", {10, 99, 25, 8});
  plat::ui::AddControl(*this, IDC_BG, new CFloatEdit(this), {38, 97, 50, 12});
  plat::ui::AddCheck(*this, IDC_BG_FIXED, res::Localized("Fixed", "固定"), {94, 99, 40, 10});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {14, 115, 50, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {77, 115, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
  // Each Fixed box refreshes the edits, so ticking one opens its value for entry at once.
  for (int id : kTauFixed) Map().OnCommand(id, [this] { UpdateControlStates(); });
  Map().OnCommand(IDC_BG_FIXED, [this] { UpdateControlStates(); });
}

bool CTauSetupDlg::OnInitDialog() {
  Control<QCheckBox>(IDC_USE_ALL)->setChecked(m_bUseAll != 0);
  for (int j = 0; j < 5; ++j) {
    Control<QCheckBox>(kTauFixed[j])->setChecked(m_bTauFixed[j] != 0);
    // The lifetime is kept in ns and shown in the display unit: with a factor of 1000, 2.5 ns
    // appears as 2500. OnOK divides by the same factor, so the two places must change together.
    // Factor turns a factor of 0 into 1, which keeps that division defined.
    Control<CFloatEdit>(kTauEdit[j])->SetText(plat::Format("%g", m_dTau[j] * Factor()));
  }
  Control<QCheckBox>(IDC_BG_FIXED)->setChecked(m_bBGFixed != 0);
  // The background is not a time, so it goes in and out without the unit factor.
  Control<CFloatEdit>(IDC_BG)->SetText(plat::Format("%g", m_dBG));
  // Brings the edits in line with the boxes just loaded, before the user has clicked anything.
  UpdateControlStates();
  return true;
}

void CTauSetupDlg::UpdateControlStates() {
  // A value is entered only for what is held fixed.
  for (int j = 0; j < 5; ++j)
    Control<CFloatEdit>(kTauEdit[j])->setEnabled(Control<QCheckBox>(kTauFixed[j])->isChecked());
  Control<CFloatEdit>(IDC_BG)->setEnabled(Control<QCheckBox>(IDC_BG_FIXED)->isChecked());
}

void CTauSetupDlg::OnOK() {
  m_bUseAll = Control<QCheckBox>(IDC_USE_ALL)->isChecked() ? 1 : 0;
  for (int j = 0; j < 5; ++j) {
    m_bTauFixed[j] = Control<QCheckBox>(kTauFixed[j])->isChecked() ? 1 : 0;
    // Disabled edits are read too: their values travel with the record.
    m_dTau[j] = Number(Control<CFloatEdit>(kTauEdit[j])) / Factor();
  }
  m_bBGFixed = Control<QCheckBox>(IDC_BG_FIXED)->isChecked() ? 1 : 0;
  m_dBG = Number(Control<CFloatEdit>(IDC_BG));
  // Comes last, so the members are complete when the opener gets control back.
  EndDialog(plat::IDOK);
}

// ---- Fit ranges

CFittingSetupDlg::CFittingSetupDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(Q(res::Localized("Setup of fitting range", "フィット範囲の設定")));
  SetTemplateSize(218, 233);
  const bool jp = res::GetLanguage() == res::Language::kJapanese;
  plat::ui::AddCheck(*this, IDC_USE_DEFAULT, res::Localized("Use Default", "既定値を使う"), {7, 7, 100, 10});
  plat::ui::AddGroup(*this, res::Localized("Excitation", "励起"), {7, 20, 204, 50});
  plat::ui::AddCheck(*this, IDC_AUTO_SHIFT, res::Localized("Auto Shift", "自動シフト"), {14, 32, 60, 10});
  plat::ui::AddCheck(*this, IDC_SHIFT_DISPLAY, res::Localized("Shift Display", "シフト表示"), {78, 32, 64, 10});
  plat::ui::AddCheck(*this, IDC_NORMALIZE, res::Localized("Normalize", "規格化"), {148, 32, 58, 10});
  // The shift-offset group is kept but never shown.
  plat::ui::AddControl(*this, IDC_SHIFT_CH, new CFloatEdit(this), {14, 48, 40, 12})->setVisible(false);
  plat::ui::AddGroup(*this, res::Localized("Fitting Range", "フィット範囲"), {7, 74, 204, 134});
  const QStringList units = {"ch", jp ? QString::fromUtf8("時間") : QString("Time"), "%"};
  // One block of the range group. Emission and excitation have the same layout and differ only in
  // title, height, item texts and control ids, so one loop can build both.
  struct Part {
    const char* title;
    int y;
    QStringList startItems, endItems;
    int ids[6];  // state, unit, value of start; state, unit, value of end
  };
  // The position of an item in its list is the state that gets stored, and UpdateControlStates
  // tests for 0, 1 and 2. Reordering or inserting items would change the meaning of stored records
  // as well as the enabling rules. Start and end lists keep the same order, so one rule serves
  // both.
  const Part parts[2] = {
      {res::Localized("Emission", "蛍光"),
       86,
       {"Peak", "Peak Position", "Peak Count - X", "Count"},
       {"SQR (Peak)", "Peak Position", "Peak Count + X", "Count"},
       {IDC_EM_STATE_START, IDC_EM_UNIT_START, IDC_EM_VALUE_START, IDC_EM_STATE_END, IDC_EM_UNIT_END,
        IDC_EM_VALUE_END}},
      {res::Localized("Excitation", "励起"),
       146,
       {"=Emission Start", "Peak Position", "Peak Count - X", "Count"},
       {"=Emission End", "Peak Position", "Peak Count + X", "Count"},
       {IDC_EX_STATE_START, IDC_EX_UNIT_START, IDC_EX_VALUE_START, IDC_EX_STATE_END, IDC_EX_UNIT_END,
        IDC_EX_VALUE_END}},
  };
  for (const Part& p : parts) {
    plat::ui::AddGroup(*this, p.title, {13, p.y, 192, 56});
    // k is 0 for the start half at x 19 and 1 for the end half at x 112. The ids lie in groups of
    // three, so k * 3 picks the state, + 1 the unit and + 2 the value: 0, 1, 2 for the start and
    // 3, 4, 5 for the end.
    for (int k = 0; k < 2; ++k) {
      const int x = 19 + k * 93;
      plat::ui::AddLabel(
          *this, plat::ui::kNoId,
          k == 0 ? res::Localized("Start Position", "開始位置") : res::Localized("End Position", "終了位置"),
          {x, p.y + 11, 86, 8});
      plat::ui::AddCombo(*this, p.ids[k * 3], {x, p.y + 21, 86, 80}, k == 0 ? p.startItems : p.endItems);
      plat::ui::AddControl(*this, p.ids[k * 3 + 2], new CFloatEdit(this), {x, p.y + 37, 44, 12});
      plat::ui::AddCombo(*this, p.ids[k * 3 + 1], {x + 48, p.y + 37, 38, 80}, units);
    }
  }
  plat::ui::AddButton(*this, plat::IDOK, "OK", {98, 213, 53, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {158, 213, 53, 14},
                      plat::ui::DefaultButton::WhenFocused);
  for (int id : {IDC_USE_DEFAULT, IDC_AUTO_SHIFT, IDC_NORMALIZE, IDC_SHIFT_DISPLAY})
    Map().OnCommand(id, [this] { UpdateControlStates(); });
  // Only the state combos are hooked. UpdateControlStates may set a unit combo itself, and that
  // does not call it again.
  for (int id : {IDC_EM_STATE_START, IDC_EM_STATE_END, IDC_EX_STATE_START, IDC_EX_STATE_END})
    Map().OnNotify(id, plat::ui::CBN_SELCHANGE, [this] { UpdateControlStates(); });
}

bool CFittingSetupDlg::OnInitDialog() {
  const CFittingSetupData& s = m_Setup;
  Check(IDC_USE_DEFAULT)->setChecked(s.UseDefault != 0);
  Check(IDC_AUTO_SHIFT)->setChecked(s.AutoShift != 0);
  Check(IDC_SHIFT_DISPLAY)->setChecked(s.ShiftDisplay != 0);
  Check(IDC_NORMALIZE)->setChecked(s.IRFNormalize != 0);
  Edit(IDC_SHIFT_CH)->SetText(plat::Format("%d", s.ShiftCH));
  auto pick = [&](int id, int index) {
    QComboBox* c = Combo(id);
    // A stored index outside the list shows no item rather than a wrong one.
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
  };
  pick(IDC_EM_STATE_START, s.EMStateStart);
  pick(IDC_EM_STATE_END, s.EMStateEnd);
  pick(IDC_EM_UNIT_START, s.EMUnitStart);
  pick(IDC_EM_UNIT_END, s.EMUnitEnd);
  pick(IDC_EX_STATE_START, s.EXStateStart);
  pick(IDC_EX_STATE_END, s.EXStateEnd);
  pick(IDC_EX_UNIT_START, s.EXUnitStart);
  pick(IDC_EX_UNIT_END, s.EXUnitEnd);
  Edit(IDC_EM_VALUE_START)->SetText(plat::Format("%.2lf", s.EMValueStart));
  Edit(IDC_EM_VALUE_END)->SetText(plat::Format("%.2lf", s.EMValueEnd));
  Edit(IDC_EX_VALUE_START)->SetText(plat::Format("%.2lf", s.EXValueStart));
  Edit(IDC_EX_VALUE_END)->SetText(plat::Format("%.2lf", s.EXValueEnd));
  // Must follow the loading of the combos and boxes, whose current state it reads. It can also
  // change a unit that was just loaded, when the state of that end is 2.
  UpdateControlStates();
  return true;
}

// Works out every enabled state afresh from the controls, not from m_Setup, so it can run after
// any change and in any order of clicks. Use Default locks the range rules and the automatic
// shift.
void CFittingSetupDlg::UpdateControlStates() {
  const bool def = Check(IDC_USE_DEFAULT)->isChecked();
  Check(IDC_AUTO_SHIFT)->setEnabled(!def);
  Combo(IDC_EM_STATE_START)->setEnabled(!def);
  Combo(IDC_EM_STATE_END)->setEnabled(!def);
  Edit(IDC_SHIFT_CH)->setEnabled(!def && Check(IDC_AUTO_SHIFT)->isChecked());
  // Applies the rule for one end of a range. State 0 needs no number, so value and unit are both
  // off; state 1 takes a value in a unit of choice; the later states take a value but leave the
  // unit locked. off locks the end whatever its state.
  auto end = [&](int stateId, int valueId, int unitId, bool off) {
    const int state = Combo(stateId)->currentIndex();
    Edit(valueId)->setEnabled(!off && !def && state != 0);
    Combo(unitId)->setEnabled(!off && !def && state == 1);
    // State 2 is always in percent, the third unit. This happens even while the controls are
    // locked, so OnOK stores unit 2 for such an end whatever the record held before.
    if (state == 2) Combo(unitId)->setCurrentIndex(2);
  };
  end(IDC_EM_STATE_START, IDC_EM_VALUE_START, IDC_EM_UNIT_START, false);
  end(IDC_EM_STATE_END, IDC_EM_VALUE_END, IDC_EM_UNIT_END, false);
  // In a tail fit the excitation states are locked too, not just their values and units, because
  // the lambda does not touch the state combos.
  Combo(IDC_EX_STATE_START)->setEnabled(!m_bTailFit && !def);
  Combo(IDC_EX_STATE_END)->setEnabled(!m_bTailFit && !def);
  end(IDC_EX_STATE_START, IDC_EX_VALUE_START, IDC_EX_UNIT_START, m_bTailFit);
  end(IDC_EX_STATE_END, IDC_EX_VALUE_END, IDC_EX_UNIT_END, m_bTailFit);
  // These two stay available with Use Default or a tail fit: neither places a range.
  Check(IDC_SHIFT_DISPLAY)->setEnabled(true);
  Check(IDC_NORMALIZE)->setEnabled(true);
}

// Writes the controls back into the record, locked ones included, so values entered before Use
// Default was ticked are kept. ShiftCH is not read back and keeps the value the opener gave.
void CFittingSetupDlg::OnOK() {
  CFittingSetupData& s = m_Setup;
  s.UseDefault = Check(IDC_USE_DEFAULT)->isChecked() ? 1 : 0;
  s.AutoShift = Check(IDC_AUTO_SHIFT)->isChecked() ? 1 : 0;
  s.ShiftDisplay = Check(IDC_SHIFT_DISPLAY)->isChecked() ? 1 : 0;
  s.IRFNormalize = Check(IDC_NORMALIZE)->isChecked() ? 1 : 0;
  // An empty combo keeps the stored value.
  auto index = [&](int id, int32_t& v) {
    // currentIndex is -1 for a combo without a selection, which is how OnInitDialog shows a stored
    // index outside the list; such an index survives OK unchanged.
    if (Combo(id)->currentIndex() >= 0) v = Combo(id)->currentIndex();
  };
  index(IDC_EM_STATE_START, s.EMStateStart);
  index(IDC_EM_STATE_END, s.EMStateEnd);
  index(IDC_EX_STATE_START, s.EXStateStart);
  index(IDC_EX_STATE_END, s.EXStateEnd);
  index(IDC_EM_UNIT_START, s.EMUnitStart);
  index(IDC_EM_UNIT_END, s.EMUnitEnd);
  index(IDC_EX_UNIT_START, s.EXUnitStart);
  index(IDC_EX_UNIT_END, s.EXUnitEnd);
  s.EMValueStart = Number(Edit(IDC_EM_VALUE_START));
  s.EMValueEnd = Number(Edit(IDC_EM_VALUE_END));
  s.EXValueStart = Number(Edit(IDC_EX_VALUE_START));
  s.EXValueEnd = Number(Edit(IDC_EX_VALUE_END));
  EndDialog(plat::IDOK);
}
