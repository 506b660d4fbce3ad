/*
 * Implements the start-up mode choice, the warm-up countdown, the data-name entry and the about
 * box, along with the name check that the save dialog shares. The mode choice runs a
 * caller-supplied initialisation while it stays open and ends only when that reports 1. The
 * countdown drives itself with a single-shot timer that each tick starts again until the time is
 * over. The name entry stores its text only after the checks have passed.
 */
#include "app/shell/ShellDialogs.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <chrono>

#include "app/resources/StringTable.h"
#include "app/program/ShellText.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog_builders.h"

using res::Localized;

namespace {
constexpr const char kVersion[] = "1.0.0.0";
}  // namespace

// The unsigned char matters: bytes of a UTF-8 name are 0x80 or higher, and as signed values they
// would fall below 0x20 and be refused. "a..b" passes, while ".." and "a/b" do not.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

CModeSelect::CModeSelect(Init acquisition, Init analyze, QWidget* parent)
    : plat::ui::Dialog(parent), m_Acquisition(std::move(acquisition)), m_Analyze(std::move(analyze)) {
  setWindowTitle("Corvanta");
  SetTemplateSize(186, 130);
  plat::ui::AddRadio(*this, nullptr, kAcquisition, Localized("Acquisition Mode", "計測モード"), {14, 10, 100, 10});
  plat::ui::AddRadio(*this, nullptr, kAnalyze, Localized("Analyze Mode", "解析モード"), {14, 24, 100, 10});
  plat::ui::AddTextBox(*this, kErrorText, {7, 40, 172, 62});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {40, 108, 50, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {96, 108, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
}

bool CModeSelect::OnInitDialog() {
  Control<QRadioButton>(kAcquisition)->setChecked(true);
  return true;
}

// Runs one initialisation and ends the dialog with endCode if it returns 1. Any other result keeps
// the dialog open with the error text shown, so the user can try again or choose the other mode.
void CModeSelect::Run(const Init& init, int endCode) {
  // The start shows dialogs of its own and runs their events: an Escape or a
  // close meanwhile must not start a second one over the first.
  if (m_Busy) return;
  m_Busy = true;
  // The disabled buttons stop clicks, while m_Busy stops the Escape and close paths that do not go
  // through a button.
  GetDlgItem(plat::IDOK)->setEnabled(false);
  GetDlgItem(plat::IDCANCEL)->setEnabled(false);
  std::string error;
  // An empty function counts as a failure with result 0 and leaves the error text blank.
  const int result = init ? init(error) : 0;
  GetDlgItem(plat::IDOK)->setEnabled(true);
  GetDlgItem(plat::IDCANCEL)->setEnabled(true);
  m_Busy = false;
  if (result == 1) {
    EndDialog(endCode);
    return;
  }
  Control<QTextEdit>(kErrorText)->setPlainText(QString::fromUtf8(error.c_str()));
}

void CModeSelect::OnOK() {
  Run(Control<QRadioButton>(kAcquisition)->isChecked() ? m_Acquisition : m_Analyze, plat::IDOK);
}
// Cancel does not simply close: it starts the analyze initialisation, and the dialog ends with
// IDCANCEL only if that succeeds.
void CModeSelect::OnCancel() { Run(m_Analyze, plat::IDCANCEL); }

CWarmUpTimeDlg::CWarmUpTimeDlg(int seconds, std::function<long long()> now, QWidget* parent)
    : plat::ui::Dialog(parent), m_Seconds(seconds), m_Now(std::move(now)), m_Timer(new QTimer(this)) {
  if (!m_Now)
    m_Now = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  setWindowTitle(QString::fromUtf8(Localized("Warm Up Time", "ウォームアップ")));
  SetTemplateSize(186, 74);
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Warm Up", "ウォームアップ中"), {7, 7, 100, 8});
  plat::ui::AddProgress(*this, kProgress, {7, 20, 172, 12});
  plat::ui::AddLabel(*this, kRemain, "Remain: ", {7, 38, 172, 8});
  plat::ui::AddButton(*this, plat::IDOK, Localized("Measure now", "すぐに計測"), {68, 53, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
  // Single shot, so ticks cannot pile up; OnTimer starts the next one itself after updating the
  // display.
  m_Timer->setSingleShot(true);
  QObject::connect(m_Timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

std::string CWarmUpTimeDlg::RemainText() const { return Control<QLabel>(kRemain)->text().toStdString(); }

bool CWarmUpTimeDlg::OnInitDialog() {
  Control<QLabel>(kRemain)->setText(QString::asprintf("Remain: %d s / %d s", m_Seconds, m_Seconds));
  // The start time must be taken before the first tick, because OnTimer measures the remaining
  // time from it.
  m_Start = m_Now();
  auto* bar = Control<QProgressBar>(kProgress);
  // With zero or negative seconds the range becomes 0..0, and the first tick ends the dialog.
  bar->setRange(0, m_Seconds > 0 ? m_Seconds : 0);
  bar->setValue(m_Seconds > 0 ? m_Seconds : 0);
  m_Timer->start(10);
  return true;
}

void CWarmUpTimeDlg::OnTimer() {
  m_Timer->stop();
  // Computed from the clock, not by counting ticks, so late ticks cause no drift. The product is
  // widened to long long before it can overflow int. Whole seconds are kept: with 30 s and 10 ms
  // elapsed, 29990 / 1000 shows 29, and the dialog ends once less than a full second remains.
  const long long remaining = (static_cast<long long>(m_Seconds) * 1000 + m_Start - m_Now()) / 1000;
  if (remaining <= 0) {
    EndDialog(plat::IDOK);
    return;
  }
  Control<QLabel>(kRemain)->setText(QString::asprintf("Remain: %d s / %d s", static_cast<int>(remaining), m_Seconds));
  Control<QProgressBar>(kProgress)->setValue(static_cast<int>(remaining));
  m_Timer->start(10);
}

void CWarmUpTimeDlg::OnOK() {
  // Stopped first, so no later tick calls EndDialog a second time.
  m_Timer->stop();
  EndDialog(plat::IDOK);
}

CUpdateNameDlg::CUpdateNameDlg(std::string name, QWidget* parent) : plat::ui::Dialog(parent), m_Name(std::move(name)) {
  setWindowTitle(QString::fromUtf8(Localized("Data Name", "データ名")));
  SetTemplateSize(186, 58);
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Input file name", "ファイル名を入力してください"),
                     {7, 7, 172, 8});
  plat::ui::AddEdit(*this, kName, {7, 18, 172, 14})->setMaxLength(260);
  plat::ui::AddButton(*this, plat::IDOK, "OK", {40, 38, 50, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {96, 38, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
}

bool CUpdateNameDlg::OnInitDialog() {
  auto* edit = Control<QLineEdit>(kName);
  edit->setText(QString::fromUtf8(m_Name.c_str()));
  // Focus and selection together let the first typed character replace the old name.
  edit->setFocus();
  edit->selectAll();
  return false;
}

void CUpdateNameDlg::OnOK() {
  const std::string name = Control<QLineEdit>(kName)->text().toStdString();
  if (name.empty()) {
    plat::MessageBox(res::LoadString(program::text::kNothingInput), "", plat::MB_OK);
    return;
  }
  // The name becomes a file name when the data are saved.
  if (!IsPlainName(name)) {
    plat::MessageBox(res::LoadString(program::text::kInvalidDirectory), "", plat::MB_OK);
    return;
  }
  // Reached only with an accepted name; until then Name() returns the one passed in.
  m_Name = name;
  EndDialog(plat::IDOK);
}

CAboutDlg::CAboutDlg(std::string firmware, QWidget* parent)
    : plat::ui::Dialog(parent), m_Firmware(std::move(firmware)) {
  setWindowTitle(QString::fromUtf8(Localized("About Lumivex", "Lumivex について")));
  SetTemplateSize(180, 62);
  plat::ui::AddLabel(*this, plat::ui::kNoId, "Lumivex Version", {40, 10, 70, 8});
  plat::ui::AddLabel(*this, kProgramVersion, "", {112, 10, 60, 8});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "Zantor Version", {40, 24, 70, 8});
  plat::ui::AddLabel(*this, kFirmwareVersion, "xxx.xxx", {112, 24, 60, 8});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {123, 41, 50, 14}, plat::ui::DefaultButton::Always);
}

bool CAboutDlg::OnInitDialog() {
  // Replaces the placeholder text that the constructor gave the label.
  Control<QLabel>(kFirmwareVersion)->setText(QString::fromUtf8(m_Firmware.c_str()));
  Control<QLabel>(kProgramVersion)->setText(kVersion);
  return true;
}
