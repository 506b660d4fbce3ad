/*
 * Builds the dialogs of a guided measurement set-up: the condition steps, a modeless wavelength
 * adjustment, a confirmation and the choices after a run. Each constructor lays out its controls
 * in template units and connects their handlers, OnInitDialog fills them from the members, and
 * OnOK reads them back into the members before ending the dialog. The caller learns the user's
 * path from the code given to EndDialog and the chosen values from the members. The step dialogs
 * share one button row and one set of result codes, and a row of headings turns blue up to the
 * current step. The modeless dialog instead reports to the main window with posted messages.
 */
#include "app/shell/EasyDialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/ConditionValues.h"
#include "app/data/ProfileData.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/dialogs.h"

using res::Localized;
using Rule = plat::ui::Dialog::Rule;

namespace {
// Results of the step dialogs. In Win32 IDOK is 1 and IDCANCEL is 2, which here would read as
// Cancel and Back, so a step must end with these constants and not with the button ids.
constexpr int kStepOk = 0, kStepCancel = 1, kStepBack = 2;

// QString::fromStdString reads the bytes as UTF-8, which the Japanese texts rely on.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The OK, Cancel and Back row of a step dialog, with Esc and the close box
// giving Cancel's 1.
void StepButtons(plat::ui::Dialog* dlg, int backId, int y, int width) {
  // The row is laid out for three buttons of 50 with gaps of 5. With a width of 256 x is 91, so
  // OK, Cancel and Back start at 91, 146 and 201, and the last ends at 251.
  const int x = width - 3 * 55;
  // OK gets no command here; each step's own OnOK reads the controls and ends the dialog with
  // kStepOk.
  plat::ui::AddButton(*dlg, plat::IDOK, "OK", {x, y, 50, 14}, plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*dlg, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {x + 55, y, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
  // A backId of 0 means the step has nothing before it and gets no Back button.
  if (backId != 0) {
    plat::ui::AddButton(*dlg, backId, Localized("Back", "戻る"), {x + 110, y, 50, 14},
                        plat::ui::DefaultButton::WhenFocused);
    dlg->Map().OnCommand(backId, [dlg] { dlg->EndDialog(kStepBack); });
  }
  // Cancel is mapped explicitly so that the button, Esc and the close box all give the same
  // result, 1.
  dlg->Map().OnCommand(plat::IDCANCEL, [dlg] { dlg->EndDialog(kStepCancel); });
  dlg->SetEscapeRule(Rule::End(kStepCancel));
  dlg->SetCloseRule(Rule::End(kStepCancel));
}
double Number(const QLineEdit* e) { return e->text().toDouble(); }
// fmt must hold exactly one conversion, for a double. "%.0lf" rounds, so 532.6 becomes "533"; a
// result longer than 63 characters is cut by snprintf.
std::string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}
}  // namespace

namespace shell {
// blue is the number of the current step counted from 1: with 2, the first two headings are blue
// and the last two black. The headings start at 7, 69, 131 and 193 and are 60 wide, so the last
// ends at 253 and fits a dialog 256 wide.
void AddStepHeadings(plat::ui::Dialog* dlg, int blue) {
  const std::pair<const char*, const char*> texts[4] = {{"Excitation Wavelength", "励起波長"},
                                                        {"Emission Wavelength", "蛍光波長"},
                                                        {"Time Range", "時間レンジ"},
                                                        {"Stop Condition", "停止条件"}};
  for (int i = 0; i < 4; ++i) {
    // Two lines where a heading does not fit in one.
    QLabel* l = plat::ui::AddLabel(*dlg, kHeadingIds[i], Localized(texts[i].first, texts[i].second),
                                   {7 + 62 * i, 3, 60, 19}, plat::ui::LabelWrap::On);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(i < blue ? "color: rgb(0, 0, 255);" : "color: rgb(0, 0, 0);");
  }
}
}  // namespace shell

// ---- Excitation ---------------------------------------------------------
CSMSetExcitationWavelengthDlg::CSMSetExcitationWavelengthDlg(std::vector<std::string> ledNames, bool external, int led,
                                                             double wavelength, QWidget* parent)
    : Dialog(parent), m_Names(std::move(ledNames)), m_External(external), m_Led(led), m_Wavelength(wavelength) {
  setWindowTitle(Q(Localized("Excitation Wavelength setup", "励起波長の設定")));
  SetTemplateSize(256, 78);
  shell::AddStepHeadings(this, 1);
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Set excitation wavelength", "励起波長を設定してください"),
                     {14, 26, 120, 10}, plat::ui::LabelWrap::On);
  // Wide enough for the LED names with their wavelengths; the edit ends
  // where the list ends, before the unit.
  plat::ui::AddCombo(*this, kCombo, {140, 24, 80, 12});
  // List and edit overlap on purpose: OnInitDialog shows just one of them, the edit for an
  // external source and the list for the LEDs.
  plat::ui::AddEdit(*this, kEdit, {170, 24, 50, 12}, plat::ui::EditKind::Number);
  plat::ui::AddLabel(*this, plat::ui::kNoId, "nm", {224, 26, 20, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddButton(*this, kHint, Localized("Hint", "ヒント"), {7, 56, 50, 14}, plat::ui::DefaultButton::WhenFocused);
  // There is no Back button here. The extra 55 in the width moves OK and Cancel one place to the
  // right, to 146 and 201, where the later steps have Cancel and Back.
  StepButtons(this, 0, 56, 256 + 55);
  Map().OnCommand(kHint, [] { plat::MessageBox(res::LoadString(13003), "", plat::MB_OK | plat::MB_ICONINFORMATION); });
  auto* edit = Control<QLineEdit>(kEdit);
  QObject::connect(edit, &QLineEdit::editingFinished, [edit] { edit->setText(Q(Format("%.0lf", Number(edit)))); });
}

bool CSMSetExcitationWavelengthDlg::OnInitDialog() {
  auto* combo = Control<QComboBox>(kCombo);
  for (const std::string& n : m_Names) combo->addItem(Q(n));
  // An LED the list does not hold (from "Default.smc") takes the first one.
  if (combo->count() > 0) m_Led = condvalue::IndexInList(m_Led, 0, combo->count());
  // Index -1 leaves the list without a selection when there are no LED names; OnOK recognises that
  // and keeps m_Led.
  combo->setCurrentIndex(combo->count() > 0 ? m_Led : -1);
  Control<QLineEdit>(kEdit)->setText(Q(Format("%.0lf", m_Wavelength)));
  combo->setVisible(!m_External);
  Control<QLineEdit>(kEdit)->setVisible(m_External);
  return true;
}

// Reads both controls, also the hidden one. The hidden control still holds what OnInitDialog put
// there, so the value that was not offered comes back from its own starting value.
void CSMSetExcitationWavelengthDlg::OnOK() {
  m_Wavelength = condvalue::Wavelength(Number(Control<QLineEdit>(kEdit)), m_Wavelength);
  // Without an LED table there is nothing to choose: the index stays.
  if (Control<QComboBox>(kCombo)->currentIndex() >= 0) m_Led = Control<QComboBox>(kCombo)->currentIndex();
  EndDialog(kStepOk);
}

// ---- Emission -----------------------------------------------------------
CSMSetEmissionWavelengthDlg::CSMSetEmissionWavelengthDlg(double lower, double upper, int kind, int mode,
                                                         QWidget* parent)
    : Dialog(parent), m_Lower(lower), m_Upper(upper), m_Kind(kind), m_Mode(mode) {
  // The limits are cut to whole nanometres. Until SetRange is called the range is the full span
  // and the step is as wide as that span: limits 300 and 700 give 300 to 700 with step 400.
  m_Start = static_cast<int>(lower);
  m_End = static_cast<int>(upper);
  m_Step = m_End - m_Start;
  // The m_Out members are the range as the caller gets it. Edits work on m_Start, m_End and m_Step
  // and are copied over on OK or Auto Setting, so a cancelled edit does not reach the result.
  m_OutStart = m_Start;
  m_OutEnd = m_End;
  m_OutStep = m_Step;
  setWindowTitle(Q(Localized("Emission wavelength setting", "蛍光波長の設定")));
  SetTemplateSize(256, 110);
  shell::AddStepHeadings(this, 2);
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Set emission wavelength", "蛍光波長を設定してください"),
                     {14, 24, 120, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddEdit(*this, kWavelength, {100, 40, 40, 12}, plat::ui::EditKind::Number);
  plat::ui::AddLabel(*this, kWavelengthUnit, "nm", {144, 42, 20, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddButton(*this, kAutoSetting, Localized("Auto Setting...", "自動設定..."), {170, 40, 70, 14},
                      plat::ui::DefaultButton::WhenFocused);
  // The range block, moved up into the wavelength row by InitControls.
  plat::ui::AddRadio(*this, nullptr, kAuto, Localized("Auto", "自動"), {14, 62, 40, 10});
  plat::ui::AddRadio(*this, nullptr, kManual, Localized("Manual", "手動"), {14, 76, 40, 10});
  plat::ui::AddEdit(*this, kStart, {58, 62, 30, 12}, plat::ui::EditKind::Number);
  plat::ui::AddLabel(*this, kStartUnit, "nm", {90, 64, 14, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddLabel(*this, kDash, "-", {104, 64, 6, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddEdit(*this, kEnd, {112, 62, 30, 12}, plat::ui::EditKind::Number);
  plat::ui::AddLabel(*this, kEndUnit, "nm", {144, 64, 14, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddLabel(*this, kStepLabel, Localized("Step", "ステップ"), {160, 64, 36, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddEdit(*this, kStep, {198, 62, 24, 12}, plat::ui::EditKind::Number);
  plat::ui::AddButton(*this, kManualSetting, Localized("Manual Setting...", "手動設定..."), {58, 76, 80, 14},
                      plat::ui::DefaultButton::WhenFocused);
  StepButtons(this, kBack, 92, 256 - 55 + 55);
  // The mode flag must change before UpdateEnables, which decides from it whether the range edits
  // or the Manual Setting button can be used.
  Map().OnCommand(kAuto, [this] {
    m_Manual = 0;
    UpdateEnables();
  });
  Map().OnCommand(kManual, [this] {
    m_Manual = 1;
    UpdateEnables();
  });
  Map().OnCommand(kManualSetting, [this] {
    // The list editor works on copies, so the list and margin held here change only when it
    // returns true.
    std::vector<int> copy = m_List;
    int margin = m_Margin;
    if (manualSetting && manualSetting(copy, margin)) {
      m_List = copy;
      m_Margin = margin;
    }
  });
  Map().OnCommand(kAutoSetting, [this] {
    m_Wavelength = Number(Control<QLineEdit>(kWavelength));
    m_OutStart = m_Start;
    m_OutEnd = m_End;
    m_OutStep = m_Step;
    // Result 11 is separate from OK, Cancel and Back and tells the caller that Auto Setting was
    // chosen. The wavelength typed so far goes with it.
    EndDialog(11);
  });
  auto* w = Control<QLineEdit>(kWavelength);
  QObject::connect(w, &QLineEdit::editingFinished, [this, w] { ShowInt(kWavelength, Clamp(Number(w))); });
  QObject::connect(Control<QLineEdit>(kStart), &QLineEdit::editingFinished, [this] {
    // editingFinished also comes when an edit loses the focus, which can happen while the dialog
    // closes. The two conditions keep the check, and its message box, from running after OK or
    // while the dialog is not shown.
    if (m_Accepted == 0 && isVisible()) ValidateStart();
  });
  QObject::connect(Control<QLineEdit>(kEnd), &QLineEdit::editingFinished, [this] {
    if (m_Accepted == 0 && isVisible()) ValidateEnd();
  });
  QObject::connect(Control<QLineEdit>(kStep), &QLineEdit::editingFinished, [this] { m_Step = ReadInt(kStep); });
}

// Limits first, then drops the fraction: with limits 300 and 700, 532.9 gives 532, 900 gives 700
// and an empty edit, read as 0, gives 300. std::clamp requires m_Lower not to be above m_Upper.
int CSMSetEmissionWavelengthDlg::Clamp(double v) const { return static_cast<int>(std::clamp(v, m_Lower, m_Upper)); }
void CSMSetEmissionWavelengthDlg::ShowInt(int id, int value) {
  Control<QLineEdit>(id)->setText(QString::number(value));
}
// Rounds to the nearest whole number, while Clamp cuts: "500.6" is 501 here and 500 there.
int CSMSetEmissionWavelengthDlg::ReadInt(int id) const {
  return static_cast<int>(std::lround(Number(Control<QLineEdit>(id))));
}

// Sets both the working range and the result, so the values hold even if the dialog is cancelled.
// Both ends are limited first; an end below the start is then replaced by start plus step, or plus
// 10 for a step below 1. Start 500, end 400 and step 5 give 500 to 505.
void CSMSetEmissionWavelengthDlg::SetRange(int start, int end, int step) {
  int s = Clamp(start), e = Clamp(end);
  if (e < s) e = s + (step < 1 ? 10 : step);
  m_Start = m_OutStart = s;
  m_End = m_OutEnd = e;
  m_Step = m_OutStep = step;
}

// Takes the typed start if it lies below the end. Otherwise the end is pushed up by one step, if
// that stays below the upper limit; if not, the old start returns. With 400 to 500, step 10 and
// limit 700, typing 520 gives 520 to 530, while 695 would need 705 and is refused.
bool CSMSetEmissionWavelengthDlg::ValidateStart() {
  const int v = Clamp(Number(Control<QLineEdit>(kStart)));
  bool ok = true;
  if (v < m_End) {
    m_Start = v;
  } else if (m_Upper > v + m_Step) {
    m_End = v + m_Step;
    ShowInt(kEnd, m_End);
    m_Start = v;
  } else {
    plat::MessageBox(res::LoadString(11020), "", plat::MB_OK | plat::MB_ICONWARNING);
    ok = false;
  }
  // Shown in every case: it replaces the typed text with the limited value or, after a refusal,
  // with the start that still holds.
  ShowInt(kStart, m_Start);
  return ok;
}

// The mirror of ValidateStart: an end at or below the start pushes the start down by one step, as
// long as that stays above the lower limit. With 400 to 500, step 10 and lower limit 300, typing
// 350 gives 340 to 350; typing 305 would need 295 and is refused.
bool CSMSetEmissionWavelengthDlg::ValidateEnd() {
  const int v = Clamp(Number(Control<QLineEdit>(kEnd)));
  bool ok = true;
  if (v > m_Start) {
    m_End = v;
  } else if (m_Lower < v - m_Step) {
    m_Start = v - m_Step;
    ShowInt(kStart, m_Start);
    m_End = v;
  } else {
    plat::MessageBox(res::LoadString(11020), "", plat::MB_OK | plat::MB_ICONWARNING);
    ok = false;
  }
  ShowInt(kEnd, m_End);
  return ok;
}

bool CSMSetEmissionWavelengthDlg::OnInitDialog() {
  InitControls();
  return true;
}

void CSMSetEmissionWavelengthDlg::InitControls() {
  // Cleared at each opening so that the checks on leaving the start and end edits work again after
  // an earlier OK.
  m_Accepted = 0;
  m_Margin = 1;
  Control<QLineEdit>(kWavelength)->setText(Q(Format("%.0lf", m_Wavelength)));
  // The block is moved once per dialog object, as InitControls can run for more than one opening.
  if (!m_Moved) {
    // The range block takes the place of the wavelength row.
    const int dy = GetDlgItem(kStart)->y() - GetDlgItem(kWavelength)->y();
    for (int id : {kAuto, kManual, kStart, kEnd, kDash, kStartUnit, kEndUnit, kStepLabel, kStep, kManualSetting})
      GetDlgItem(id)->move(GetDlgItem(id)->x(), GetDlgItem(id)->y() - dy);
    m_Moved = true;
  }
  Control<QRadioButton>(m_Manual == 1 ? kManual : kAuto)->setChecked(true);
  ShowInt(kStart, m_Start);
  ShowInt(kEnd, m_End);
  ShowInt(kStep, m_Step);
  // Needs m_Manual and m_Mode only; which controls are seen at all is settled by the next call.
  UpdateEnables();
  ShowForMeasurementKind(m_Kind);
}

// For a single wavelength nothing of the range block can be used. In the two range modes either
// the three edits or the Manual Setting button can be used, never both. In another mode everything
// is enabled.
void CSMSetEmissionWavelengthDlg::UpdateEnables() {
  const bool range = m_Mode == EMWL_MULTI || m_Mode == EMWL_TIME_SPECTRUM;
  const bool single = m_Mode == EMWL_SINGLE;
  for (int id : {kStart, kEnd, kStep}) GetDlgItem(id)->setEnabled(single ? false : range ? m_Manual == 0 : true);
  GetDlgItem(kManualSetting)->setEnabled(single ? false : range ? m_Manual == 1 : true);
}

// Kind 1 always gets the single wavelength edit with the Auto Setting button, even if the mode
// asks for a range. Other kinds get the range block in the two range modes and the centred
// wavelength edit otherwise.
void CSMSetEmissionWavelengthDlg::ShowForMeasurementKind(int kind) {
  const int block[] = {kAuto, kManual, kStart, kEnd, kDash, kStartUnit, kEndUnit, kStepLabel, kStep, kManualSetting};
  const bool ani = kind == 1;
  const bool range = !ani && (m_Mode == EMWL_MULTI || m_Mode == EMWL_TIME_SPECTRUM);
  GetDlgItem(kAutoSetting)->setVisible(ani);
  for (int id : block) GetDlgItem(id)->setVisible(range);
  GetDlgItem(kWavelength)->setVisible(!range);
  GetDlgItem(kWavelengthUnit)->setVisible(!range);
  if (!ani && !range) {
    // The wavelength and its unit centred in the dialog.
    QWidget* e = GetDlgItem(kWavelength);
    QWidget* u = GetDlgItem(kWavelengthUnit);
    // The pair is measured from the left edge of the edit to the right edge of the unit. For a
    // dialog 500 wide and a pair 120 wide, the edit goes to 190.
    const int pair = u->x() + u->width() - e->x();
    const int x = (width() - pair) / 2;
    // The unit has to move first: its new place uses the distance to the edit's old position,
    // which the next line changes.
    u->move(x + (u->x() - e->x()), u->y());
    e->move(x, e->y());
  }
}

void CSMSetEmissionWavelengthDlg::OnOK() {
  const bool range = m_Mode == EMWL_MULTI || m_Mode == EMWL_TIME_SPECTRUM;
  // A manual range is a list of wavelengths, so an empty one has nothing to measure. The dialog
  // stays open with its values.
  if (range && m_Manual == 1 && m_List.empty()) {
    plat::MessageBox(res::LoadString(11020), "", plat::MB_OK | plat::MB_ICONWARNING);
    return;
  }
  // Read before the checks below, because ValidateStart and ValidateEnd use m_Step to push the
  // other end.
  m_Step = ReadInt(kStep);
  if (range && m_Manual == 0 && m_Step == 0) {
    plat::MessageBox(res::LoadString(11025), "", plat::MB_OK | plat::MB_ICONWARNING);
    return;
  }
  // A start or end still being typed (the focus in its edit) is checked
  // first; so is one typed but not yet taken.
  QWidget* focus = focusWidget();
  // ValidateStart comes first and may move the end and rewrite its edit, so the test for the end
  // then sees the pushed value and does not take it as newly typed. A refusal leaves the dialog
  // open.
  if (range && (focus == GetDlgItem(kStart) || ReadInt(kStart) != m_Start) && !ValidateStart()) return;
  if (range && (focus == GetDlgItem(kEnd) || ReadInt(kEnd) != m_End) && !ValidateEnd()) return;
  m_Wavelength = Clamp(Number(Control<QLineEdit>(kWavelength)));
  m_Start = std::max(m_Start, static_cast<int>(m_Lower));
  m_End = std::max(m_End, static_cast<int>(m_Lower));
  // Limits the result once more, as the end that SetRange derives can pass the upper limit. With
  // limit 700, start 695, end 600 and step 10, SetRange gives an end of 705, and the result here
  // is 700.
  m_OutStart = std::min(m_Start, static_cast<int>(m_Upper));
  m_OutEnd = std::min(m_End, static_cast<int>(m_Upper));
  m_OutStep = m_Step;
  m_OutManual = m_Manual;
  // Must be set before EndDialog, so that an edit losing the focus while the dialog closes is not
  // checked again.
  m_Accepted = 1;
  EndDialog(kStepOk);
}

// ---- Emission adjustment (modeless) ---------------------------------------
CSMFixEmissionWavelengthDlg::CSMFixEmissionWavelengthDlg(const program::FixEmissionValues& values, bool anisotropy,
                                                         int mode, std::function<void(int)> setMode,
                                                         plat::HWND mainWindow, QWidget* parent)
    : Dialog(parent),
      m_Values(values),
      m_Anisotropy(anisotropy),
      m_Mode(mode),
      m_SetMode(std::move(setMode)),
      m_Main(mainWindow) {
  setWindowTitle(Q(Localized("Emission wavelength adjustment", "蛍光波長の調整")));
  SetTemplateSize(236, 100);
  plat::ui::AddLabel(*this, plat::ui::kNoId,
                     Localized("Select emission wavelength by cursor.", "カーソルで蛍光波長を選択してください。"),
                     {7, 7, 222, 10}, plat::ui::LabelWrap::On);
  const std::pair<int, std::string> radios[] = {
      {kSingle, Localized("Single", "シングル")},
      {kMulti, Localized("Multi", "マルチ")},
      {kTimeResolved, Localized("Time resolved spectrum", "時間分解スペクトル")}};
  int y = 24;
  for (const auto& [id, text] : radios) {
    plat::ui::AddRadio(*this, nullptr, id, text, {7, y, 116, 10});
    y += 16;
  }
  plat::ui::AddLabel(*this, kSingleValue, "", {128, 24, 30, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddLabel(*this, kMultiStart, "", {128, 40, 30, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddLabel(*this, plat::ui::kNoId, "-", {160, 40, 6, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddLabel(*this, kMultiEnd, "", {168, 40, 30, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddLabel(*this, kTrStart, "", {128, 56, 30, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddLabel(*this, plat::ui::kNoId, "-", {160, 56, 6, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddLabel(*this, kTrEnd, "", {168, 56, 30, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddButton(*this, plat::IDOK, "OK", {126, 78, 50, 14}, plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {180, 78, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
  // The position in this table is the mode number stored and handed on: 0 for Single, 1 for Multi,
  // 2 for time resolved. It has to agree with the EMWL_ constants that the handlers below compare
  // against.
  const int modes[] = {kSingle, kMulti, kTimeResolved};
  for (int i = 0; i < 3; ++i)
    Map().OnCommand(modes[i], [this, i] {
      // The new mode is stored and passed to the callback before the refresh is sent, so the
      // refresh does not run with the old mode.
      m_Mode = i;
      if (m_SetMode) m_SetMode(i);
      plat::SendMessage(m_Main, WM_SPECT_VIEW_REFRESH_LIST, 0, 0);
    });
  // The message carries two cursor positions, in either order; a single wavelength uses only the
  // first. Positions 600 and 450 become the range 450 to 600. Both range modes get the same pair,
  // so switching between them keeps the selection.
  Map().On(WM_EMWL_CURSOR_CHANGED, [this](plat::WPARAM w, plat::LPARAM l) {
    const double a = static_cast<double>(static_cast<int>(w)), b = static_cast<double>(static_cast<int>(l));
    if (m_Mode == EMWL_SINGLE) {
      m_Values.single = a;
    } else if (m_Mode == EMWL_MULTI || m_Mode == EMWL_TIME_SPECTRUM) {
      m_Values.multiStart = m_Values.trStart = std::min(a, b);
      m_Values.multiEnd = m_Values.trEnd = std::max(a, b);
    }
    ShowValues();
    return plat::LRESULT{0};
  });
  // Esc goes through the Cancel command instead of ending the dialog directly, because OnCancel
  // also has to tell the main window.
  SetEscapeRule(Rule::Command(plat::IDCANCEL));
}

void CSMFixEmissionWavelengthDlg::ShowValues() {
  const std::pair<int, double> values[] = {{kSingleValue, m_Values.single},
                                           {kMultiStart, m_Values.multiStart},
                                           {kMultiEnd, m_Values.multiEnd},
                                           {kTrStart, m_Values.trStart},
                                           {kTrEnd, m_Values.trEnd}};
  for (const auto& [id, v] : values) Control<QLabel>(id)->setText(Q(Format("%.0lf", v) + " nm"));
}

bool CSMFixEmissionWavelengthDlg::OnInitDialog() {
  ShowValues();
  if (m_Anisotropy) {
    // For anisotropy only the single value and OK are left: there is no mode to choose and no
    // Cancel button.
    for (int id : {kSingle, kMulti, kTimeResolved, kMultiStart, kMultiEnd, kTrStart, kTrEnd, plat::IDCANCEL})
      GetDlgItem(id)->hide();
  } else {
    // The single value in the column of the ranges.
    GetDlgItem(kSingleValue)->move(GetDlgItem(kMultiStart)->x(), GetDlgItem(kSingleValue)->y());
  }
  // Any mode other than the two range modes falls back to the Single button.
  const int id = m_Mode == EMWL_MULTI ? kMulti : m_Mode == EMWL_TIME_SPECTRUM ? kTimeResolved : kSingle;
  Control<QRadioButton>(id)->setChecked(true);
  return true;
}

// Prepares the controls itself through OnInitDialog before showing the window. Calling it again
// refills the values and brings the window to the front.
void CSMFixEmissionWavelengthDlg::ShowModeless() {
  OnInitDialog();
  show();
  raise();
}

// Reports the wavelengths first and then asks to continue, so the order of the two posts matters:
// the next step relies on the values of the first. Fractions are cut, so 532.9 is sent as 532.
void CSMFixEmissionWavelengthDlg::OnOK() {
  auto i = [](double v) { return static_cast<plat::WPARAM>(static_cast<int>(v)); };
  if (m_Mode == EMWL_SINGLE)
    plat::PostMessage(m_Main, WM_EMWL_CURSOR_CHANGED, i(m_Values.single), 0);
  else if (m_Mode == EMWL_MULTI)
    plat::PostMessage(m_Main, WM_EMWL_CURSOR_CHANGED, i(m_Values.multiStart),
                      static_cast<plat::LPARAM>(i(m_Values.multiEnd)));
  else if (m_Mode == EMWL_TIME_SPECTRUM)
    plat::PostMessage(m_Main, WM_EMWL_CURSOR_CHANGED, i(m_Values.trStart),
                      static_cast<plat::LPARAM>(i(m_Values.trEnd)));
  plat::PostMessage(m_Main, WM_SM_CONTINUE_EMISSION, 0, 0);
  EndDialog(plat::IDOK);
  // The window was opened with show(), so it is closed here as well as ended.
  close();
}

// Sends the main window back to the mode selection; no wavelengths are posted.
void CSMFixEmissionWavelengthDlg::OnCancel() {
  plat::PostMessage(m_Main, WM_SM_SELECT_MODE, 0, 0);
  EndDialog(plat::IDCANCEL);
  close();
}

// ---- Time range -----------------------------------------------------------
CSMSetTimerangeDlg::CSMSetTimerangeDlg(std::vector<std::string> names, int first, int cut, int index, QWidget* parent)
    : Dialog(parent), m_Names(std::move(names)), m_First(std::max(first, 0)), m_Count(0), m_Index(index) {
  // cut is the position in names where the list stops, not a number of entries; a negative value
  // means no cut. With 10 names, first 2 and cut 6, entries 2 to 5 are offered and m_Count is 4.
  const int end = cut >= 0 ? std::min(cut, static_cast<int>(m_Names.size())) : static_cast<int>(m_Names.size());
  m_Count = std::max(0, end - m_First);
  setWindowTitle(Q(Localized("Time Range", "時間レンジ")));
  SetTemplateSize(256, 70);
  shell::AddStepHeadings(this, 3);
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Set time range", "時間レンジを設定してください"),
                     {14, 26, 120, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddCombo(*this, kCombo, {140, 24, 80, 12});
  StepButtons(this, kBack, 50, 256);
}

bool CSMSetTimerangeDlg::OnInitDialog() {
  auto* combo = Control<QComboBox>(kCombo);
  for (int i = 0; i < m_Count; ++i) combo->addItem(Q(m_Names[static_cast<size_t>(m_First + i)]));
  // An index past the offered part goes back to the first offered entry by way of 0: with entries
  // 2 to 5, index 9 becomes 0 and then 2. m_Index counts in the full list and the combo row from
  // m_First, hence the subtraction.
  if (m_Index >= m_First + m_Count) m_Index = 0;
  if (m_Index < m_First) m_Index = m_First;
  combo->setCurrentIndex(m_Index - m_First);
  return true;
}

void CSMSetTimerangeDlg::OnOK() {
  // Converts the row back to a position in the full list: row 3 with m_First 2 gives 5.
  m_Index = Control<QComboBox>(kCombo)->currentIndex() + m_First;
  EndDialog(kStepOk);
}

// ---- Stop condition -------------------------------------------------------
CSMSetStopConditionDlg::CSMSetStopConditionDlg(program::EasyStopLists lists, std::vector<int> allowed, int index,
                                               float value, bool directEntry, QWidget* parent)
    : Dialog(parent),
      m_Lists(std::move(lists)),
      m_Allowed(std::move(allowed)),
      m_Index(index),
      m_Value(value),
      m_DirectEntry(directEntry) {
  setWindowTitle(Q(Localized("Stop Condition", "停止条件")));
  SetTemplateSize(256, 70);
  shell::AddStepHeadings(this, 4);
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Set stop conditions", "停止条件を設定してください"),
                     {14, 26, 90, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddCombo(*this, kCombo, {106, 24, 70, 12});
  plat::ui::AddEdit(*this, kValue, {180, 24, 40, 12}, plat::ui::EditKind::Number);
  plat::ui::AddLabel(*this, kUnit, "", {222, 26, 30, 10}, plat::ui::LabelWrap::On);
  StepButtons(this, kBack, 50, 256);
  // activated comes only from the user's choice, not from setCurrentIndex, so OnInitDialog has to
  // call Select itself.
  QObject::connect(Control<QComboBox>(kCombo), qOverload<int>(&QComboBox::activated), [this](int) { Select(); });
  QObject::connect(Control<QLineEdit>(kValue), &QLineEdit::editingFinished, [this] { FixValue(); });
}

// Holds the value at 1 or more, and at 100000 or less for stop condition 1, then shows it without
// decimals. An empty edit gives 1; 250000 under condition 1 gives 100000.
void CSMSetStopConditionDlg::FixValue() {
  double v = std::max(1.0, Number(Control<QLineEdit>(kValue)));
  if (m_Index == 1) v = std::min(v, 100000.0);
  m_Value = static_cast<float>(v);
  Control<QLineEdit>(kValue)->setText(Q(Format("%.0lf", v)));
}

void CSMSetStopConditionDlg::Select() {
  auto* combo = Control<QComboBox>(kCombo);
  if (combo->currentIndex() < 0) return;
  // The item data is the index into the full lists, which differs from the row when some
  // conditions are left out. With conditions 0 and 2 allowed, row 1 stands for condition 2.
  m_Index = combo->currentData().toInt();
  const size_t i = static_cast<size_t>(m_Index);
  Control<QLabel>(kUnit)->setText(i < m_Lists.units.size() ? Q(m_Lists.units[i]) : QString());
  GetDlgItem(kValue)->setEnabled(i < m_Lists.enabled.size() && m_Lists.enabled[i] != 0);
  // Condition 1 is the one with an upper limit, so a value typed under another condition has to be
  // brought into range when it is chosen.
  if (m_Index == 1) FixValue();
}

bool CSMSetStopConditionDlg::OnInitDialog() {
  auto* combo = Control<QComboBox>(kCombo);
  // Indexes outside the name list are skipped, so an entry of m_Allowed without a name does not
  // appear.
  for (int i : m_Allowed)
    if (i >= 0 && static_cast<size_t>(i) < m_Lists.names.size())
      combo->addItem(Q(m_Lists.names[static_cast<size_t>(i)]), i);
  const int at = combo->findData(m_Index);
  // A condition that is not offered is replaced by the first one offered; Select then takes that
  // row's index into m_Index. With an empty list the selection is -1 and Select changes nothing.
  combo->setCurrentIndex(at >= 0 ? at : (combo->count() > 0 ? 0 : -1));
  Control<QLineEdit>(kValue)->setText(Q(Format("%.0lf", std::max(1.0, static_cast<double>(m_Value)))));
  Select();
  // Comes after Select, because the upper limit depends on the m_Index set there.
  FixValue();
  GetDlgItem(kBack)->setVisible(!m_DirectEntry);
  return true;
}

void CSMSetStopConditionDlg::OnOK() {
  auto* combo = Control<QComboBox>(kCombo);
  if (combo->currentIndex() >= 0) m_Index = combo->currentData().toInt();
  m_Value = static_cast<float>(std::max(1.0, Number(Control<QLineEdit>(kValue))));
  // The screen position is taken while the dialog is still open, for use after it has closed.
  m_EditPos = GetDlgItem(kValue)->mapToGlobal(QPoint(0, 0));
  EndDialog(kStepOk);
}

// ---- Confirmation ---------------------------------------------------------
ConfirmTexts MakeConfirmTexts(const CSMCondition& c, const ConfirmInput& in) {
  ConfirmTexts t;
  if (in.anisotropy) t.polarizer = in.anisotropyPair ? "VV (VH)" : "HV (HH)";
  if (in.external) {
    t.excitation = Format("%.0lf nm", c.ExternalExcitationWavelength);
  } else {
    const std::string name = c.LEDSelect >= 0 && static_cast<size_t>(c.LEDSelect) < in.ledNames.size()
                                 ? in.ledNames[static_cast<size_t>(c.LEDSelect)]
                                 : std::string();
    t.excitation = name + " nm";
  }
  // The card names its ranges from its fixed list where it measures; the
  // other boards by the list they hand out.
  const boards::BoardDescription& board = boards::DescriptionOf(in.boardKind);
  const bool card = board.rangeNames == boards::RangeNameSource::kFixedList && board.MeasuresIn(in.boardConfig);
  const int r = c.TimeRangeIndex;
  if (card) {
    const char* name = board.RangeNameAt(0, r);
    t.timeRange = name != nullptr ? name : "";
  } else {
    t.timeRange =
        r >= 0 && static_cast<size_t>(r) < in.boardRangeNames.size() ? in.boardRangeNames[static_cast<size_t>(r)] : "";
  }

  // Settings are kept per emission mode. The clamp keeps the index within 0 to 2 even if the
  // stored mode is not.
  const size_t set = static_cast<size_t>(std::clamp(c.MultiEMWL, 0, 2));
  if ((c.MultiEMWL == EMWL_MULTI || c.MultiEMWL == EMWL_TIME_SPECTRUM) && c.EMWLManual[set] != 0) {
    char one[32];
    for (size_t i = 0; i < c.EMWLManualList[set].size(); ++i) {
      // The format comes from the string table, so its conversion must fit one list entry. Each
      // entry is cut at 31 characters; the joined text grows as needed and is shown in an edit
      // field.
      std::snprintf(one, sizeof one, res::LoadString(10019).c_str(), c.EMWLManualList[set][i]);
      t.emission += (i ? ", " : "") + std::string(one);
    }
    t.emissionIsList = true;
  } else if (c.MultiEMWL == EMWL_MULTI || c.MultiEMWL == EMWL_TIME_SPECTRUM) {
    char buf[128];
    // The resource string must take start, end and step in this order and with their types.
    std::snprintf(buf, sizeof buf, res::LoadString(10018).c_str(), c.EMWLStart[set], c.EMWLEnd[set], c.EMWLStep[set]);
    t.emission = buf;
  } else {
    t.emission = Format("%.0lf nm", c.MonochromatorWavelength);
  }

  // The stops of the board where it measures, else of the Parvel board in
  // its configuration, else of the module in the range's measure mode.
  const boards::BoardDescription& listed =
      board.MeasuresIn(in.boardConfig) ? board : boards::MeasuringBoardOf(BOARD_KIND_PARVEL, in.boardConfig);
  const boards::StopTable* stops = listed.ListedStops(in.tdcRangeMode);
  const int i = c.StopConditionIndex;
  // A null row, from a missing table or an index it does not hand out, leaves the stop text empty.
  if (const boards::StopRow* row = stops != nullptr ? stops->HandedOutAt(i) : nullptr) {
    // The values of all stop tables share one array, and stopValueBase marks where this table's
    // part begins: base 3 and index 2 read slot 5. The clamp keeps the slot inside the array.
    const size_t slot = static_cast<size_t>(std::clamp(in.stopValueBase + i, 0, kStopValueCount - 1));
    if (row->nameAlone) {
      t.stop = row->name;
    } else {
      char buf[128];
      std::snprintf(buf, sizeof buf, "%s = %.0lf %s", row->name, static_cast<double>(c.StopConditionValue[slot]),
                    row->unit);
      t.stop = buf;
    }
  }
  return t;
}

CSMConfirmConditionDlg::CSMConfirmConditionDlg(ConfirmTexts texts, bool multiShown, std::function<bool()> okCheck,
                                               std::function<void()> save, QWidget* parent)
    : Dialog(parent), m_OkCheck(std::move(okCheck)) {
  setWindowTitle(Q(Localized("Measurement Condition Confirmation", "計測条件の確認")));
  SetTemplateSize(230, 150);
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Measure under the following condition", "次の条件で計測します"),
                     {7, 7, 216, 10}, plat::ui::LabelWrap::On);
  const struct {
    int label;
    const char* en;
    const char* ja;
    int id;
    // A reference into the texts parameter, which lives until the constructor ends; the rows must
    // not be kept longer.
    const std::string& text;
  } rows[] = {{kPolarizerLabel, "Polarizer Pos", "偏光子位置", kPolarizer, texts.polarizer},
              {plat::ui::kNoId, "Exicitation Wavelength", "励起波長", kExcitation, texts.excitation},
              {plat::ui::kNoId, "Emission wavelength", "蛍光波長", kEmission, texts.emission},
              {plat::ui::kNoId, "Time Range", "時間レンジ", kTimeRange, texts.timeRange},
              {plat::ui::kNoId, "Stop Condition", "停止条件", kStop, texts.stop}};
  int y = 24;
  for (const auto& r : rows) {
    QLabel* l = plat::ui::AddLabel(*this, r.label, Localized(r.en, r.ja), {14, y, 86, 10}, plat::ui::LabelWrap::On);
    QLabel* v = plat::ui::AddLabel(*this, r.id, r.text, {104, y, 120, 10}, plat::ui::LabelWrap::On);
    // The polarizer row is hidden without a text but keeps its height, so the rows below stay
    // where they are.
    if (r.id == kPolarizer) {
      l->setVisible(!r.text.empty());
      v->setVisible(!r.text.empty());
    }
    if (r.id == kEmission) {
      // The edit lies over the emission label, and exactly one of the two is shown. A list of
      // wavelengths can be longer than the field, and the edit lets the user scroll through it.
      auto* list = plat::ui::AddEdit(*this, kEmissionList, {104, y - 1, 120, 12}, plat::ui::EditKind::ReadOnly);
      list->setText(Q(r.text));
      list->setVisible(texts.emissionIsList);
      v->setVisible(!texts.emissionIsList);
    }
    y += 16;
  }
  plat::ui::AddButton(*this, kSave, Localized("Save this condition", "この条件を保存"), {7, 108, 80, 14},
                      plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, kMulti, Localized("Multi", "マルチ"), {92, 108, 50, 14},
                      plat::ui::DefaultButton::WhenFocused)
      ->setVisible(multiShown);
  // 14 is also the result of Multi in the finish dialog below.
  Map().OnCommand(kMulti, [this] { EndDialog(14); });
  Map().OnCommand(kSave, [save] {
    if (save) save();
  });
  StepButtons(this, kBack, 128, 230);
}

// The check runs before the dialog ends; if it returns false the dialog stays open. Without a
// check OK is accepted at once.
void CSMConfirmConditionDlg::OnOK() {
  if (m_OkCheck && !m_OkCheck()) return;
  EndDialog(kStepOk);
}

// ---- Finish -------------------------------------------------------------
CSMMeasureFinishDlg::CSMMeasureFinishDlg(const Input& in, std::function<bool()> nextSample, QWidget* parent)
    : Dialog(parent), m_NextSample(std::move(nextSample)) {
  setWindowTitle(Q(Localized("Measurement was completed.", "計測が完了しました。")));
  // result is the code the dialog ends with when the row's button is pressed. These numbers are
  // the interface to the caller, so changing one means changing the code that evaluates it.
  struct Row {
    int id, text, result;
    const char *en, *ja, *enText, *jaText;
  };
  const std::vector<Row> all = {
      {kEdit, 1720, 4, "Edit", "追加", "The measurement is continued (It is added to data immediately before). ",
       "計測を続けます(直前のデータに加算します)。"},
      {kNextSample, 1721, 5, "Next Sample", "次の試料", "Samples are exchanged, and the following sample is measured. ",
       "試料を交換して次の試料を計測します。"},
      {kIrf, 1723, 6, "IRF", "IRF", "IRF is measured.", "IRF を計測します。"},
      {kAnalyze, kAnalyzeText, 7, "Analyze", "解析", "", ""},
      {kFinish, 1719, 8, "Finish", "終了", "An easy measurement is ended without analyzing it. ",
       "解析せずに簡単計測を終了します。"},
      {kMulti, 1514, 14, "Multi", "マルチ", "Multi is measured. ", "マルチ計測をします。"},
  };
  int y = 22;
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Measurement completed", "計測完了"), {7, 7, 200, 10},
                     plat::ui::LabelWrap::On);
  for (const Row& r : all) {
    // Anisotropy offers neither the next sample nor the IRF, and Multi needs a connected stage.
    const bool hidden =
        (in.anisotropy && (r.id == kNextSample || r.id == kIrf)) || (r.id == kMulti && !in.stageConnected);
    QPushButton* b =
        plat::ui::AddButton(*this, r.id, Localized(r.en, r.ja), {7, y, 60, 14}, plat::ui::DefaultButton::WhenFocused);
    // The Analyze row has no texts in the table, since its description depends on anisotropy and
    // comes from the string resources.
    const std::string text =
        r.id == kAnalyze ? res::LoadString(in.anisotropy ? 108 : 107) : Localized(r.enText, r.jaText);
    QLabel* l = plat::ui::AddLabel(*this, r.text, text, {72, y, 150, 18}, plat::ui::LabelWrap::On);
    b->setVisible(!hidden);
    l->setVisible(!hidden);
    if (!hidden) y += 22;  // the shown rows close up without gaps
    if (r.id == kNextSample) {
      Map().OnCommand(r.id, [this] {
        // If the callback returns false, the sample change is not carried on and the dialog stays
        // open for another choice.
        if (m_NextSample && !m_NextSample()) return;
        EndDialog(5);
      });
    } else {
      Map().OnCommand(r.id, [this, code = r.result] { EndDialog(code); });
    }
  }
  plat::ui::AddButton(*this, kReset, Localized("Reset measurement condition", "計測条件の再設定"), {7, y, 100, 14},
                      plat::ui::DefaultButton::WhenFocused)
      ->hide();
  Map().OnCommand(kReset, [this] { EndDialog(13); });
  // Set after the loop because the height depends on the rows shown. All six give y = 154 and a
  // height of 158; anisotropy without a stage leaves three, so y = 88 and the height is 92.
  SetTemplateSize(230, y + 4);
  // These buttons stay visible when they cannot be used, unlike the rows hidden above: their
  // choice exists but does not fit the present condition.
  GetDlgItem(kAnalyze)->setEnabled(in.analysis != 0);
  GetDlgItem(kMulti)->setEnabled(in.measMenu == 1 || in.measMenu == 2);
  GetDlgItem(kEdit)->setEnabled(in.mode != EMWL_MULTI && in.mode != EMWL_TIME_SPECTRUM);
  // Enter, Esc and the close box give the standard ids instead of a row's code, so the caller has
  // to handle these two results as well.
  SetEnterRule(Rule::End(plat::IDOK));
  SetEscapeRule(Rule::End(plat::IDCANCEL));
  SetCloseRule(Rule::End(plat::IDCANCEL));
}

// ---- Number of components -------------------------------------------------
CSMSelectAnalyzeOrderDlg::CSMSelectAnalyzeOrderDlg(int order, QWidget* parent) : Dialog(parent), m_Order(order) {
  setWindowTitle(Q(Localized("Selection of the number of components", "成分数の選択")));
  SetTemplateSize(170, 60);
  plat::ui::AddLabel(*this, plat::ui::kNoId,
                     Localized("Specify the number of exponentials.", "指数関数の数を指定してください。"),
                     {7, 7, 156, 10}, plat::ui::LabelWrap::On);
  auto* combo = plat::ui::AddCombo(*this, kCombo, {7, 22, 80, 12});
  for (const char* item : {"1st Order", "2nd Order", "3rd Order", "4th Order", "5th Order"}) combo->addItem(item);
  // Connected only after the items are added: the first item added to an empty combo makes it
  // current and would set m_Order to 0, losing the order passed in.
  QObject::connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), [this](int i) { m_Order = i; });
  plat::ui::AddButton(*this, plat::IDOK, "OK", {60, 40, 50, 14}, plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {114, 40, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
}

bool CSMSelectAnalyzeOrderDlg::OnInitDialog() {
  // m_Order counts from 0, so 0 stands for "1st Order" and 4 for "5th Order"; values outside are
  // limited to these.
  Control<QComboBox>(kCombo)->setCurrentIndex(std::clamp(m_Order, 0, 4));
  // Read back because no signal comes when the row does not change: an order of -1 is limited to
  // row 0, which is already current, and only this line turns m_Order into 0.
  m_Order = Control<QComboBox>(kCombo)->currentIndex();
  return true;
}

// ---- Teaching file --------------------------------------------------------
CSMSelectTeachingFileDlg::CSMSelectTeachingFileDlg(QWidget* parent) : Dialog(parent) {
  setWindowTitle(Q(Localized("Teaching file selection", "ティーチングファイルの選択")));
  SetTemplateSize(220, 62);
  plat::ui::AddLabel(*this, plat::ui::kNoId,
                     Localized("Select the file of the measuring point.", "計測点のファイルを選択してください。"),
                     {7, 7, 206, 10}, plat::ui::LabelWrap::On);
  auto* edit = plat::ui::AddEdit(*this, kPath, {7, 22, 150, 12}, plat::ui::EditKind::Plain);
  // The path can only come from the file dialog, so the field always shows what m_Path holds.
  edit->setReadOnly(true);
  plat::ui::AddButton(*this, kOpen, Localized("Open...", "開く..."), {162, 21, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, plat::IDOK, "OK", {108, 42, 50, 14}, plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {162, 42, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
  Map().OnCommand(kOpen, [this] {
    const std::string filter = res::LoadString(12017);
    // Cancelling the file dialog gives no path, and the earlier choice stays.
    if (auto path = plat::ui::GetOpenFileName("", m_Path, filter, this)) {
      m_Path = *path;
      Control<QLineEdit>(kPath)->setText(Q(m_Path));
    }
  });
}

bool CSMSelectTeachingFileDlg::OnInitDialog() {
  Control<QLineEdit>(kPath)->setText(Q(m_Path));
  return true;
}

void CSMSelectTeachingFileDlg::OnOK() {
  // OK needs a chosen file; without one the message appears and the dialog stays open.
  if (m_Path.empty()) {
    plat::MessageBox(res::LoadString(11018), "", plat::MB_OK | plat::MB_ICONWARNING);
    return;
  }
  EndDialog(plat::IDOK);
}
