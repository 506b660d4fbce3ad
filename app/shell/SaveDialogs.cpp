/*
 * Builds the dialogs around saving and printing, plus two modeless windows for times when the
 * program is busy. The choice dialogs share one path: the constructor keeps the caller's values
 * and creates the controls, OnInitDialog fills the controls from those values, and the accepting
 * handler reads them back into the members before it calls EndDialog. The caller then reads the
 * getters, which after a cancel still give what the constructor stored. The two busy windows open
 * through CreateModeless and differ in whether OnInitDialog runs before or after show.
 */
#include "app/shell/SaveDialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <set>

#include "app/data/DataManager.h"
#include "app/data/Utility.h"
#include "app/resources/StringTable.h"
#include "app/shell/ShellDialogs.h"
#include "app/program/ShellText.h"
#include "app/widgets/edits.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/dialogs.h"

using res::Localized;

namespace {
// Text is held as UTF-8; going through c_str() ends the conversion at the first NUL byte.
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }

}  // namespace

// ---- Save dialog -------------------------------------------------------------

CSaveZelDlg::CSaveZelDlg(std::string folder, std::vector<std::string> history, Browse browse, QWidget* parent)
    : plat::ui::Dialog(parent),
      m_Folder(std::move(folder)),
      m_History(std::move(history)),
      m_Browse(std::move(browse)) {
  // Calling an empty std::function throws, so OnBrowse relies on this default being filled in. The
  // lambda captures this to make the dialog the chooser's parent.
  if (!m_Browse)
    m_Browse = [this](const std::string& title, const std::string& start) {
      return plat::ui::ChooseFolder(title, start, this);
    };
  setWindowTitle(Q(Localized("Save As", "名前を付けて保存")));
  SetTemplateSize(236, 104);
  plat::ui::AddGroup(*this, Localized("Save Directory", "保存フォルダ"), {7, 4, 222, 34});
  plat::ui::AddEdit(*this, kFolder, {14, 17, 184, 14});
  plat::ui::AddButton(*this, kBrowse, "...", {202, 17, 20, 14}, plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddGroup(*this, Localized("Save Name", "保存名"), {7, 42, 222, 34});
  auto* names = plat::ui::AddCombo(*this, kName, {14, 55, 208, 80});
  // Editable, so a new name can be typed as well as picked; OnOK reads currentText, which covers
  // both.
  names->setEditable(true);
  names->lineEdit()->setMaxLength(260);
  plat::ui::AddButton(*this, plat::IDOK, "OK", {118, 83, 50, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {179, 83, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
  Map().OnCommand(kBrowse, this, &CSaveZelDlg::OnBrowse);
}

bool CSaveZelDlg::OnInitDialog() {
  Control<QLineEdit>(kFolder)->setText(Q(m_Folder));
  auto* names = Control<QComboBox>(kName);
  names->clear();
  for (const std::string& n : m_History) names->addItem(Q(n));
  // The history is newest first, so row 0 offers the latest name. Without a history the field
  // starts empty, and OnOK refuses it until something is entered.
  if (names->count() > 0) names->setCurrentIndex(0);
  return true;
}

void CSaveZelDlg::OnBrowse() {
  // The chooser starts from the text now in the edit, which may already differ from m_Folder. A
  // result without a value leaves the edit as it is, and m_Folder itself changes only in OnOK.
  const std::string start = Control<QLineEdit>(kFolder)->text().toStdString();
  if (auto chosen = m_Browse(Localized("Select save folder.", "保存フォルダを選択してください。"), start))
    Control<QLineEdit>(kFolder)->setText(Q(*chosen));
}

// Checks the folder first, then the name. Each failure shows its message and returns without
// EndDialog, so the dialog stays open and the input can be corrected.
void CSaveZelDlg::OnOK() {
  const std::string folder = Control<QLineEdit>(kFolder)->text().toStdString();
  const std::string name = Control<QComboBox>(kName)->currentText().toStdString();
  if (!IsFolderExisting(folder)) {
    plat::MessageBox(res::LoadString(program::text::kDirectoryNotFound), "", plat::MB_OK);
    return;
  }
  // The name becomes the data set's folder inside the chosen one.
  if (name.empty()) {
    plat::MessageBox(res::LoadString(program::text::kNothingInput), "", plat::MB_OK);
    return;
  }
  // A name such as "a/b" or ".." would lead to some other place than a direct subfolder of the
  // chosen one.
  if (!IsPlainName(name)) {
    plat::MessageBox(res::LoadString(program::text::kInvalidDirectory), "", plat::MB_OK);
    return;
  }
  // Stored only after every check has passed, so a refused attempt leaves Folder() and Name()
  // unchanged.
  m_Folder = folder;
  m_Name = name;
  EndDialog(plat::IDOK);
}

// ---- Print-type choice ---------------------------------------------------------

CPrintTypeSelectDlg::CPrintTypeSelectDlg(int type, int mode, QWidget* parent)
    : plat::ui::Dialog(parent), m_Type(type), m_Mode(mode) {
  setWindowTitle(Q(Localized("Print type selection", "印刷の種類")));
  SetTemplateSize(196, 82);
  // The group makes the three radio buttons exclusive, which lets Store take the checked one as
  // the type.
  auto* group = new QButtonGroup(this);
  plat::ui::AddRadio(*this, group, kSpectrum, Localized("Print spectrum", "スペクトルを印刷"), {14, 10, 100, 10});
  plat::ui::AddRadio(*this, group, kLifetime, Localized("Print lifetime", "蛍光寿命を印刷"), {14, 24, 100, 10});
  plat::ui::AddRadio(*this, group, kReport, Localized("Print report", "レポートを印刷"), {14, 38, 80, 10});
  plat::ui::AddCombo(*this, kMode, {100, 37, 80, 60}, {"Mode 1", "Mode 2", "Mode 3", "Mode 4"});
  plat::ui::AddButton(*this, kPrint, Localized("Print(&P)...", "印刷(&P)..."), {14, 60, 54, 14},
                      plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, kPreview, Localized("Preview(&V)...", "プレビュー(&V)..."), {72, 60, 54, 14},
                      plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, kCancel, Localized("Cancel", "キャンセル"), {130, 60, 54, 14},
                      plat::ui::DefaultButton::WhenFocused);
  for (int id : {kSpectrum, kLifetime, kReport}) Map().OnCommand(id, this, &CPrintTypeSelectDlg::UpdateEnables);
  Map().OnCommand(kPrint, [this] { Store(kResultPrint); });
  Map().OnCommand(kPreview, [this] { Store(kResultPreview); });
  // Cancel bypasses Store, so Type() and Mode() keep the constructor's values, even ones out of
  // range.
  Map().OnCommand(kCancel, [this] { EndDialog(kResultCancel); });
  // Enter must not start printing; Escape and the close box cancel.
  SetEnterRule(Rule::Ignore());
  SetEscapeRule(Rule::End(kResultCancel));
  SetCloseRule(Rule::End(kResultCancel));
}

bool CPrintTypeSelectDlg::OnInitDialog() {
  // The radio ids are consecutive, so type 2 gives 1424 + 2 = 1426, kReport. A type of 3 would
  // reach 1427, the mode list, which is no radio button; values outside 0..2 therefore fall back
  // to spectrum.
  const int type = m_Type >= 0 && m_Type <= 2 ? m_Type : 0;
  Control<QRadioButton>(kSpectrum + type)->setChecked(true);
  Control<QComboBox>(kMode)->setCurrentIndex(m_Mode >= 0 && m_Mode <= 3 ? m_Mode : 0);
  // An auto-default push button in a QDialog reacts to Enter, so this is switched off in addition
  // to the Enter rule set in the constructor.
  for (int id : {kPrint, kPreview, kCancel}) Control<QPushButton>(id)->setAutoDefault(false);
  UpdateEnables();
  return true;
}

void CPrintTypeSelectDlg::UpdateEnables() {
  GetDlgItem(kMode)->setEnabled(Control<QRadioButton>(kReport)->isChecked());
}

void CPrintTypeSelectDlg::Store(int result) {
  for (int t = 0; t < 3; ++t)
    if (Control<QRadioButton>(kSpectrum + t)->isChecked()) m_Type = t;
  // Stored for every type, even while the list is disabled, so the selected mode is kept when
  // spectrum or lifetime is chosen.
  m_Mode = Control<QComboBox>(kMode)->currentIndex();
  EndDialog(result);
}

// ---- Report excitation wavelength ---------------------------------------------

std::vector<int> MeasuredLeds(const CDataManager& data) {
  // The set sorts and removes duplicates across all visited containers: LEDs 4, 2, 4 come out as
  // {2, 4}. Profiles with a nonzero ExcitationMode do not count.
  std::set<int> leds;
  data.VisitLifetimeProfiles([&leds](const auto& decays) {
    for (const CLifetimeProfData& p : decays)
      if (p.MeasCondition.ExcitationMode == 0) leds.insert(p.MeasCondition.LEDSelect);
  });
  return {leds.begin(), leds.end()};
}

// m_EntryLeds translates a drop-down row into an LED index. With five names and measuredLeds {4,
// 1, 9} it becomes {1, 4}: the order follows the names, and 9 is dropped because it has no name.
// The loop must read m_LedNames, as the parameter has been moved from.
CReportModeSelectEXWLDlg::CReportModeSelectEXWLDlg(int internal, double wavelength, int led,
                                                   std::vector<std::string> ledNames, std::vector<int> measuredLeds,
                                                   QWidget* parent)
    : plat::ui::Dialog(parent),
      m_Internal(internal),
      m_Wavelength(wavelength),
      m_Led(led),
      m_LedNames(std::move(ledNames)) {
  // Entries in the instrument's LED order.
  for (int i = 0; i < static_cast<int>(m_LedNames.size()); ++i)
    if (std::find(measuredLeds.begin(), measuredLeds.end(), i) != measuredLeds.end()) m_EntryLeds.push_back(i);
  setWindowTitle(Q(Localized("Excitaion Wavelength", "励起波長")));
  SetTemplateSize(186, 76);
  auto* group = new QButtonGroup(this);
  plat::ui::AddRadio(*this, group, kExternal, Localized("External Light", "外部光源"), {14, 10, 70, 10});
  plat::ui::AddRadio(*this, group, kInternal, Localized("Internal LED", "内蔵 LED"), {14, 30, 70, 10});
  plat::ui::AddControl(*this, kWavelength, new CNumericEdit(this), {90, 9, 60, 12});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "nm", {154, 11, 20, 8});
  plat::ui::AddCombo(*this, kLeds, {90, 29, 84, 60});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {68, 54, 50, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {124, 54, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
  for (int id : {kExternal, kInternal}) Map().OnCommand(id, this, &CReportModeSelectEXWLDlg::UpdateEnables);
}

bool CReportModeSelectEXWLDlg::OnInitDialog() {
  auto* leds = Control<QComboBox>(kLeds);
  leds->clear();
  for (int i : m_EntryLeds) leds->addItem(Q(m_LedNames[static_cast<size_t>(i)]));
  // Internal light needs at least one entry; otherwise the dialog opens on external light,
  // whatever the caller passed.
  const bool internal = m_Internal == 1 && !m_EntryLeds.empty();
  Control<QRadioButton>(internal ? kInternal : kExternal)->setChecked(true);
  // Three decimals are shown and OnOK reads this text back, so 365.12345 returns as 365.123 even
  // if the user edits nothing.
  Control<QLineEdit>(kWavelength)->setText(QString::asprintf("%.3lf", m_Wavelength));
  // An LED without an entry selects the first one, so OK always has an LED to take.
  const auto it = std::find(m_EntryLeds.begin(), m_EntryLeds.end(), m_Led);
  // With entries {1, 4}, an m_Led of 4 selects row 1, and an m_Led of 2 selects row 0.
  if (!m_EntryLeds.empty()) leds->setCurrentIndex(it != m_EntryLeds.end() ? int(it - m_EntryLeds.begin()) : 0);
  UpdateEnables();
  return true;
}

// Keeps just the input of the chosen light source enabled. Without entries the internal choice is
// disabled too, so it cannot be picked with an empty list.
void CReportModeSelectEXWLDlg::UpdateEnables() {
  const bool internal = Control<QRadioButton>(kInternal)->isChecked();
  const bool entries = !m_EntryLeds.empty();
  GetDlgItem(kWavelength)->setEnabled(!internal);
  GetDlgItem(kLeds)->setEnabled(internal && entries);
  GetDlgItem(kInternal)->setEnabled(entries);
}

void CReportModeSelectEXWLDlg::OnOK() {
  m_Wavelength = Control<QLineEdit>(kWavelength)->text().toDouble();
  const int sel = Control<QComboBox>(kLeds)->currentIndex();
  // Row 1 of entries {1, 4} gives LED 4. An empty list has the current index -1, and m_Led becomes
  // -1.
  m_Led = sel >= 0 && sel < static_cast<int>(m_EntryLeds.size()) ? m_EntryLeds[static_cast<size_t>(sel)] : -1;
  m_Internal = Control<QRadioButton>(kInternal)->isChecked() ? 1 : 0;
  EndDialog(plat::IDOK);
}

// ---- Voltage-down notice and wait window -----------------------------------------

CVoltDownDlg::CVoltDownDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle("PMT");
  SetTemplateSize(140, 40);
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Do not power off", "電源を切らないでください"),
                     {7, 14, 126, 10})
      ->setAlignment(Qt::AlignCenter);
}

bool CVoltDownDlg::OnInitDialog() {
  // Painted at once: the caller blocks while the voltage ramps down.
  QCoreApplication::processEvents();
  return true;
}

// The window must be shown first: the processEvents call in OnInitDialog can paint only a window
// that is already visible. That call also runs other pending events of the program.
void CVoltDownDlg::CreateModeless() {
  show();
  OnInitDialog();
}

CWaitCursorDlg::CWaitCursorDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setCursor(Qt::WaitCursor);
}

bool CWaitCursorDlg::OnInitDialog() {
  // With no primary screen, the geometry stays as it was and no picture is taken, which leads to
  // the translucent case below.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Taken before the window shows, so it holds what lies under it.
    if (!isVisible() && m_Backdrop.isNull()) m_Backdrop = screen->grabWindow(0);
    setGeometry(QRect(QPoint(0, 0), screen->size()));
  }
  // Qt wants this attribute set before the window is shown, another reason for running
  // OnInitDialog ahead of show.
  if (m_Backdrop.isNull()) setAttribute(Qt::WA_TranslucentBackground);
  raise();
  activateWindow();
  return true;
}

void CWaitCursorDlg::paintEvent(QPaintEvent* e) {
  if (m_Backdrop.isNull()) return plat::ui::Dialog::paintEvent(e);
  QPainter painter(this);
  // Drawing into rect() scales the picture to the window, so it still covers everything when its
  // pixel size differs from the window's logical size.
  painter.drawPixmap(rect(), m_Backdrop);
}

// The reverse order of CVoltDownDlg: showing first would put this window on the screen before the
// picture is taken. The second raise is there because the one in OnInitDialog ran while the window
// was still hidden.
void CWaitCursorDlg::CreateModeless() {
  OnInitDialog();
  show();
  raise();
}
