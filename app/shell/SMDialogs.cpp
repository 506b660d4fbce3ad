/*
 * Builds the small question and warning dialogs that ask about the measurement mode, report a
 * finished analysis and warn about a doubtful condition. Each constructor lays out the controls,
 * binds the buttons to end codes and sets what Esc and the close box do, some also Enter. The end
 * code is the answer to the caller, and each dialog has its own set of codes. The mode dialog also
 * keeps the chosen mode in a member, written only on OK.
 */
#include "app/shell/SMDialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>

#include "app/resources/StringTable.h"
#include "app/shell/EasyDialogs.h"
#include "platform/ui/dialog_builders.h"

using res::Localized;
using Rule = plat::ui::Dialog::Rule;

namespace {
// Used by the mode dialog alone. Its OK ends with 0, so a non-zero result there means that no mode
// was confirmed.
constexpr int kResultCancel = 1, kResultBack = 2;

// A button that ends the dialog with code.
void Ends(plat::ui::Dialog* dlg, int id, int code) {
  // The handler sits in the dialog's own map, so the captured pointer is used only while the
  // dialog exists.
  dlg->Map().OnCommand(id, [dlg, code] { dlg->EndDialog(code); });
}
}  // namespace

// Gives three answers, not two: IDYES, IDNO and, from Esc or the close box, IDCANCEL. A caller
// that tests only for yes would take a cancel for a no.
CSMConfirmSpect::CSMConfirmSpect(QWidget* parent) : Dialog(parent) {
  setWindowTitle("Lumivex");
  SetTemplateSize(256, 76);
  shell::AddStepHeadings(this, 2);
  plat::ui::AddLabel(*this, plat::ui::kNoId,
                     Localized("Do you want to measure a spectrum?", "スペクトルを測定しますか?"), {14, 26, 228, 16},
                     plat::ui::LabelWrap::On);
  plat::ui::AddButton(*this, plat::IDYES, "YES", {70, 52, 50, 14}, plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, plat::IDNO, "NO", {136, 52, 50, 14}, plat::ui::DefaultButton::WhenFocused);
  Ends(this, plat::IDYES, plat::IDYES);
  Ends(this, plat::IDNO, plat::IDNO);
  // Enter runs the focused button; Esc and the close box give Cancel (2).
  SetEscapeRule(Rule::End(plat::IDCANCEL));
  SetCloseRule(Rule::End(plat::IDCANCEL));
}

CSMSelectMeasMode::CSMSelectMeasMode(int mode, QWidget* parent) : Dialog(parent), m_Mode(mode) {
  setWindowTitle(QString::fromStdString(Localized("Select Measurement Mode", "計測モードの選択")));
  SetTemplateSize(256, 106);
  shell::AddStepHeadings(this, 2);
  // The order of the rows is the order on screen. Starting at y 26 with steps of 14, the buttons
  // stand at 26, 40 and 54; a fourth row would come at 68, still above the push buttons at 84.
  const std::pair<int, std::string> radios[] = {
      {kSingle, Localized("Single", "シングル")},
      {kMulti, Localized("Multi", "マルチ")},
      {kTimeResolved, Localized("Time resolved spectrum", "時間分解スペクトル")}};
  int y = 26;
  for (const auto& [id, text] : radios) {
    plat::ui::AddRadio(*this, nullptr, id, text, {14, y, 150, 10});
    y += 14;
  }
  plat::ui::AddButton(*this, plat::IDOK, "OK", {91, 84, 50, 14}, plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {146, 84, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, kBack, Localized("Back", "戻る"), {201, 84, 50, 14}, plat::ui::DefaultButton::WhenFocused);
  // Bound explicitly so that the Cancel button gives the same 1 as Esc and the close box.
  Map().OnCommand(plat::IDCANCEL, [this] { EndDialog(kResultCancel); });
  Ends(this, kBack, kResultBack);
  SetEscapeRule(Rule::End(kResultCancel));
  SetCloseRule(Rule::End(kResultCancel));
}

// Mode 1 selects Multi, 2 the time resolved spectrum, and any other value, such as 0 or 7, Single.
// One button is therefore always checked when the dialog opens.
bool CSMSelectMeasMode::OnInitDialog() {
  const int id = m_Mode == 1 ? kMulti : m_Mode == 2 ? kTimeResolved : kSingle;
  Control<QRadioButton>(id)->setChecked(true);
  return true;
}

// The reverse of the mapping in OnInitDialog. Cancel and Back do not come through here, so after
// them m_Mode is still the value given to the constructor.
void CSMSelectMeasMode::OnOK() {
  m_Mode = Control<QRadioButton>(kMulti)->isChecked() ? 1 : Control<QRadioButton>(kTimeResolved)->isChecked() ? 2 : 0;
  EndDialog(0);  // OK is 0 here: never Qt's Rejected by accident
}

CSMAnalyzeFinishDlg::CSMAnalyzeFinishDlg(QWidget* parent) : Dialog(parent) {
  setWindowTitle(QString::fromStdString(Localized("Completion of the analysis", "解析の完了")));
  SetTemplateSize(160, 56);
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Analysis completed.", "解析が完了しました。"),
                     {10, 10, 140, 10}, plat::ui::LabelWrap::On);
  plat::ui::AddButton(*this, kSave, Localized("Save...", "保存..."), {20, 32, 55, 14},
                      plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, kCancel, Localized("Cancel", "キャンセル"), {85, 32, 55, 14},
                      plat::ui::DefaultButton::WhenFocused);
  // The Cancel button ends with 10, while Esc and the close box give IDCANCEL, so a caller meets
  // two codes for leaving without a save.
  Ends(this, kSave, 9);
  Ends(this, kCancel, 10);
  // Enter and Esc give the framework's OK and Cancel.
  SetEnterRule(Rule::End(plat::IDOK));
  SetEscapeRule(Rule::End(plat::IDCANCEL));
  SetCloseRule(Rule::End(plat::IDCANCEL));
}

CSMTooCloseWavelengthsWarningDlg::CSMTooCloseWavelengthsWarningDlg(QWidget* parent) : Dialog(parent) {
  setWindowTitle(QString::fromStdString(Localized("Warning", "警告")));
  SetTemplateSize(200, 60);
  plat::ui::AddLabel(
      *this, plat::ui::kNoId,
      Localized("Emission wavelength is too close to the excitation wavelength.", "蛍光波長が励起波長に近すぎます。"),
      {10, 8, 180, 20}, plat::ui::LabelWrap::On);
  plat::ui::AddButton(*this, kContinue, Localized("Continue anyway", "このまま続ける"), {10, 36, 85, 14},
                      plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, kReset, Localized("Reset emission wavelength", "蛍光波長を設定し直す"), {100, 36, 90, 14},
                      plat::ui::DefaultButton::WhenFocused);
  // Continue gives 3, the same code as Ignore in the peak count warning below; 12 asks for a new
  // emission wavelength.
  Ends(this, kContinue, 3);
  Ends(this, kReset, 12);
  // Only the two buttons end it.
  SetEnterRule(Rule::Ignore());
  SetEscapeRule(Rule::Ignore());
  SetCloseRule(Rule::Ignore());
}

CSMTooSmallPeakcountWarningDlg::CSMTooSmallPeakcountWarningDlg(int minimum, QWidget* parent) : Dialog(parent) {
  setWindowTitle(QString::fromStdString(Localized("Warning", "警告")));
  SetTemplateSize(180, 66);
  plat::ui::AddLabel(
      *this, plat::ui::kNoId,
      Localized("Peak count of the stop condition is too low.", "停止条件のピークカウントが小さすぎます。"),
      {10, 8, 160, 10}, plat::ui::LabelWrap::On);
  char text[128];
  // The loaded string serves as the format, so it must take exactly one int. A longer text is cut
  // to 127 bytes plus the terminating zero.
  std::snprintf(text, sizeof text, res::LoadString(13002).c_str(), minimum);
  QLabel* l = plat::ui::AddLabel(*this, plat::ui::kNoId, text, {10, 22, 160, 10}, plat::ui::LabelWrap::On);
  // The label is created without an id and gets one here, so that the text with the minimum can be
  // found by kText.
  SetControlId(l, kText);
  plat::ui::AddButton(*this, plat::IDOK, "OK", {30, 42, 50, 14}, plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, kIgnore, Localized("Ignore", "無視"), {100, 42, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
  // OK ends with 0 and Ignore with 3. Esc and the close box are ignored, so the user has to
  // choose; unlike in the wavelength warning, no Enter rule is set here.
  Map().OnCommand(plat::IDOK, [this] { EndDialog(0); });
  Ends(this, kIgnore, 3);
  SetEscapeRule(Rule::Ignore());
  SetCloseRule(Rule::Ignore());
}
