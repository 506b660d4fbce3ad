/*
 * Lets the user edit the conditions of a spectrum scan and start it. RunSpectMeasConditionDialog
 * gathers instrument, board and timing facts into a SpectCondSetup, and the dialog works on its
 * own m_Cond, copied back only on OK. ReadControls moves the controls into m_Cond and corrects the
 * values; ShowCondition writes m_Cond back, so the user sees the corrected ones. The lists must be
 * filled before ShowCondition, because stored indexes are checked against them. Changing the rate
 * list can also set the clock of the instrument.
 */
#include "app/views/spectrum/SpectMeasConditionDlg.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/boards/CountingBoard.h"
#include "app/data/DataManager.h"
#include "app/instrument/XYStage.h"
#include "app/instrument/Zantor.h"
#include "app/instrument/ui/DlgCondWaveLength.h"
#include "app/instrument/ui/ZantorAccess.h"
#include "app/resources/StringTable.h"
#include "app/views/spectrum/SpectCondition.h"
#include "platform/core/guard.h"
#include "platform/core/msgbox.h"
#include "platform/core/text.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/dialogs.h"

using res::Localized;

namespace {
constexpr unsigned kRangeWrongId = 13015;
constexpr unsigned kStepTooLargeId = 13017;
constexpr unsigned kSmcFilterId = 12002;
constexpr unsigned kSmcExtensionId = 12003;
constexpr unsigned kTdfFilterId = 12017;

QString Format(const char* format, double v) {
  char buf[64];
  // snprintf cuts the text to the buffer, which matters for a huge typed number printed with
  // %.0lf.
  std::snprintf(buf, sizeof buf, format, v);
  return QString::fromLatin1(buf);
}

// An empty text, or one that does not start with a number, counts as 0; ReadControls then brings
// the value into range where it has a limit.
double NumberOf(const QLineEdit& edit) { return std::strtod(edit.text().toStdString().c_str(), nullptr); }

void ShowError(const std::string& text) { plat::MessageBox(text, "", plat::MB_OK); }
}  // namespace

// The set-up holds plain pointers to the instrument and the timing records, so these must outlive
// the dialog.
CSpectMeasConditionDlg::CSpectMeasConditionDlg(SpectCondSetup setup, QWidget* parent)
    : plat::ui::Dialog(parent),
      m_Setup(std::move(setup)),
      m_FileName(this),
      m_Excitation(this),
      m_From(this),
      m_To(this),
      m_Step(this),
      m_Accumulation(this),
      m_ExternalFrequency(this),
      m_Dwell(this),
      m_LED(this),
      m_Rate(this),
      m_Filter(this),
      m_DwellSpin(this),
      m_Multi(Localized("Multi / Time resolved spectrum", "マルチ / 時間分解スペクトル"), this),
      m_TeachingFile(this),
      m_TeachingBrowse("...", this) {
  setWindowTitle(Localized("Setup of spectrum measurement condition", "スペクトル計測条件の設定"));
  SetTemplateSize(250, 206);
  AddControls();
  WireControls();
}

void CSpectMeasConditionDlg::AddControls() {
  plat::ui::AddLabel(*this, plat::ui::kNoId,
                     Localized("Setup of spectrum measurement conditions", "スペクトル計測条件の設定"),
                     {8, 6, 200, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Measurement condition", "計測条件"), {8, 22, 80, 10});
  plat::ui::AddControl(*this, IDC_FILE_NAME, &m_FileName, {96, 22, 56, 10});
  using plat::ui::DefaultButton;
  plat::ui::AddButton(*this, IDC_OPEN, Localized("Open...", "開く..."), {154, 20, 42, 14}, DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, IDC_SAVE, Localized("Save...", "保存..."), {200, 20, 42, 14}, DefaultButton::WhenFocused);
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Excitation wavelength", "励起波長"), {8, 42, 90, 10});
  // Wide enough for an LED's name with its wavelength.
  plat::ui::AddControl(*this, IDC_EXCITATION, &m_Excitation, {100, 40, 80, 14});
  // Shares the rectangle of the excitation edit, just as the external frequency shares that of the
  // rate list. ShowCondition makes one of each pair visible.
  plat::ui::AddControl(*this, IDC_LED, &m_LED, {100, 40, 80, 14});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "nm", {184, 42, 20, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Emission wavelength", "蛍光波長"), {8, 60, 90, 10});
  plat::ui::AddControl(*this, IDC_EMISSION_FROM, &m_From, {100, 58, 50, 14});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "-", {153, 60, 6, 10});
  plat::ui::AddControl(*this, IDC_EMISSION_TO, &m_To, {160, 58, 50, 14});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "nm", {214, 60, 20, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Step", "ステップ"), {8, 78, 90, 10});
  plat::ui::AddControl(*this, IDC_STEP, &m_Step, {100, 76, 60, 14});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "nm", {164, 78, 20, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Accumulation", "積算"), {8, 96, 90, 10});
  plat::ui::AddControl(*this, IDC_ACCUMULATION, &m_Accumulation, {100, 94, 60, 14});
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("times", "回"), {164, 96, 20, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Repetition Rate", "繰り返し周波数"), {8, 114, 90, 10});
  plat::ui::AddControl(*this, IDC_RATE, &m_Rate, {100, 112, 60, 14});
  plat::ui::AddControl(*this, IDC_EXTERNAL_FREQUENCY, &m_ExternalFrequency, {100, 112, 60, 14});
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Filter", "フィルタ"), {8, 132, 90, 10});
  plat::ui::AddControl(*this, IDC_FILTER, &m_Filter, {100, 130, 60, 14});
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Dwell time", "ドウェル時間"), {8, 150, 90, 10});
  plat::ui::AddControl(*this, IDC_DWELL, &m_Dwell, {100, 148, 50, 14});
  plat::ui::AddControl(*this, IDC_DWELL_SPIN, &m_DwellSpin, {150, 148, 10, 14});
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("s", "秒"), {164, 150, 20, 10});
  plat::ui::AddControl(*this, IDC_MULTI, &m_Multi, {8, 168, 120, 12});
  plat::ui::AddControl(*this, IDC_TEACHING_FILE, &m_TeachingFile, {130, 166, 90, 14});
  plat::ui::AddControl(*this, IDC_TEACHING_BROWSE, &m_TeachingBrowse, {222, 166, 20, 14});
  plat::ui::AddButton(*this, plat::IDOK, Localized("Start measurement", "計測開始"), {100, 186, 70, 14},
                      DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {176, 186, 66, 14},
                      DefaultButton::WhenFocused);
  m_Excitation.setReadOnly(true);
  m_ExternalFrequency.setReadOnly(true);
  m_TeachingFile.setReadOnly(true);
}

void CSpectMeasConditionDlg::WireControls() {
  // The arrows only step; the value lives in the edit.
  m_DwellSpin.setRange(-1, 1);
  m_DwellSpin.setValue(0);
  // The sign is turned round for StepDwellTime, where a delta of 0 or less lengthens the time.
  // Going back to 0 afterwards lets the same arrow fire again, and the blocker keeps that reset
  // silent.
  QObject::connect(&m_DwellSpin, &QSpinBox::valueChanged, [this](int v) {
    if (v == 0) return;
    plat::Guarded([&] { OnDwellTimeSpin(v > 0 ? -1 : 1); });
    const QSignalBlocker block(m_DwellSpin);
    m_DwellSpin.setValue(0);
  });
  Map().OnCommand(IDC_OPEN, [this] { OnOpen(); });
  Map().OnCommand(IDC_SAVE, [this] { OnSave(); });
  Map().OnCommand(IDC_TEACHING_BROWSE, [this] { OnBrowseTeachingFile(); });
  Map().OnCommand(IDC_MULTI, [this] { OnMultiClicked(); });
  // The two emission edits pass their id, so that the focus can return to the one just left when
  // the wavelength is to be entered again.
  Map().OnNotify(IDC_EMISSION_FROM, plat::ui::EN_KILLFOCUS, [this] { OnKillFocusEmission(IDC_EMISSION_FROM); });
  Map().OnNotify(IDC_EMISSION_TO, plat::ui::EN_KILLFOCUS, [this] { OnKillFocusEmission(IDC_EMISSION_TO); });
  for (int id : {IDC_DWELL, IDC_STEP, IDC_ACCUMULATION, IDC_EXTERNAL_FREQUENCY, IDC_EXCITATION})
    Map().OnNotify(id, plat::ui::EN_KILLFOCUS, [this] { OnKillFocusEdit(); });
  Map().OnNotify(IDC_LED, plat::ui::CBN_SELCHANGE, [this] { OnSelChangeLED(); });
  Map().OnNotify(IDC_RATE, plat::ui::CBN_SELCHANGE, [this] { OnSelChangeRepetitionRate(); });
}

bool CSpectMeasConditionDlg::OnInitDialog() {
  // While this is 0, ShowCondition may take the rate from the board's set-up instead of from
  // m_Cond.
  m_bFilled = 0;
  FillLists();
  ShowCondition();
  // Runs after ShowCondition on purpose: the filter that belongs to the light replaces the one
  // stored in the condition, if the list has it.
  SelectFilterForLight();
  for (CNumericEdit* e : {&m_Excitation, &m_From, &m_To, &m_Step, &m_Accumulation}) e->m_bAllowPoint = 0;
  m_ExternalFrequency.m_bAllowPoint = 1;
  m_Dwell.m_bAllowPoint = 1;
  // Stamps the condition with the present board and timing file. OnOpen compares a loaded file
  // against these fields, so they must not be left over from an earlier set-up.
  m_Cond.BoardType = m_Setup.boardKind;
  if (m_Setup.timing != nullptr) m_Cond.TimingFile = m_Setup.timing->Name;
  m_Cond.ExistPorem = m_Setup.existPorem;
  m_Cond.ExistPorex = m_Setup.existPorex;
  m_Cond.PoremAngle = m_Setup.poremAngle;
  m_Cond.PorexAngle = m_Setup.porexAngle;
  m_bWarningOpen = 0;
  return true;
}

void CSpectMeasConditionDlg::FillLists() {
  m_LED.clear();
  for (const std::string& n : m_Setup.instrument->LEDNames()) m_LED.addItem(QString::fromStdString(n));
  FillRepetitionRates();
  // The multi controls need a connected stage as well as measurement mode 1 or 2.
  const bool multi = m_Setup.stageConnected && (m_Setup.measMode == 1 || m_Setup.measMode == 2);
  m_Multi.setVisible(multi);
  m_TeachingFile.setVisible(multi);
  m_TeachingBrowse.setVisible(multi);
  m_Filter.clear();
  for (const std::string& n : m_Setup.instrument->FilterNames()) m_Filter.addItem(QString::fromStdString(n));
  m_ExternalFrequency.setText(QString::fromStdString(spectrum::ExternalFrequencyText(Record().RepetitionFrequency)));
}

// Moves the instrument's own clock to the nearest end of the range and leaves it alone when it
// already lies inside. With a range of 3..10, index 1 becomes 3 and index 12 becomes 10. On
// failure the error is shown and false returned, so callers must stop there.
bool CSpectMeasConditionDlg::BringRateIntoRange(int first, int last) {
  const int now = Record().FrequencyIndex;
  int result = 0;
  if (now < first)
    result = m_Setup.instrument->SetClockFrequency(first);
  else if (now > last)
    result = m_Setup.instrument->SetClockFrequency(last);
  if (result == 0) return true;
  ShowError(m_Setup.instrument->ErrorText(result));
  return false;
}

int CSpectMeasConditionDlg::FillRepetitionRates() {
  const InstrumentRecord r = Record();
  const spectrum::RateRange range = spectrum::OfferedRates(r.LightSourceMode == 0 ? m_Setup.ledTiming : m_Setup.timing,
                                                           r.LightSourceMode, r.ClockSource);
  // On failure the list and its first and last index keep their former state, so they still belong
  // together.
  if (!BringRateIntoRange(range.first, range.last)) return 0;
  m_Rate.clear();
  for (int i = range.first; i <= range.last; ++i)
    m_Rate.addItem(QString::fromStdString(spectrum::RepetitionRateName(i)));
  // The list starts at this rate, so a list position plus m_nFirstRate is the index in the rate
  // table. Code that reads or sets the selection relies on this offset.
  m_nFirstRate = range.first;
  m_nLastRate = range.last;
  m_Cond.FrequencySelect = std::clamp(m_Cond.FrequencySelect, m_nFirstRate, m_nLastRate);
  return 1;
}

// Besides showing m_Cond it repairs it: indexes that do not fit the lists are replaced by the
// first entry in m_Cond itself, not just on screen.
void CSpectMeasConditionDlg::ShowCondition() {
  // The excitation comes from the timing record and not from m_Cond; without a record it shows 0.
  m_Excitation.setText(Format("%.0lf", m_Setup.timing != nullptr ? m_Setup.timing->EXWL : 0.0));
  m_From.setText(Format("%.0lf", m_Cond.EmissionWavelengthFrom));
  m_To.setText(Format("%.0lf", m_Cond.EmissionWavelengthTo));
  m_Step.setText(Format("%.0lf", m_Cond.StepWidth));
  m_Accumulation.setText(QString::number(m_Cond.IntegCount));
  m_Dwell.setText(Format("%.1lf", m_Cond.DwellTime));
  m_FileName.setText(QString::fromStdString(m_Cond.FileName));
  m_TeachingFile.setText(QString::fromStdString(m_Cond.TeachingFile));
  // Indexes of a file or an older set-up may lie outside the lists.
  if (m_Cond.LEDSelect < 0 || m_Cond.LEDSelect >= m_LED.count()) m_Cond.LEDSelect = 0;
  m_LED.setCurrentIndex(m_Cond.LEDSelect);

  const int count = m_Rate.count();
  int selection = 0;
  const boards::BoardDescription& board = boards::DescriptionOf(m_Setup.boardKind);
  // On such a board the first fill shows the board's rate; later calls follow m_Cond. With a list
  // of 4..20, a board index of 2 is clamped to 4 and selects position 0, while a FrequencySelect
  // of 9 selects position 5.
  if (board.rateFromBoardSetup && m_bFilled == 0) {
    selection = std::clamp(m_Setup.boardRateIndex, m_nFirstRate, m_nLastRate) - m_nFirstRate;
  } else {
    if (m_Cond.FrequencySelect - m_nFirstRate < 0 || m_Cond.FrequencySelect - m_nFirstRate >= count)
      m_Cond.FrequencySelect = m_nFirstRate;
    selection = m_Cond.FrequencySelect - m_nFirstRate;
  }
  m_Rate.setCurrentIndex(selection);
  m_Multi.setChecked(m_Cond.Multi != 0);

  // Laid exactly over each other, since just one of each pair is shown: the LED list for light
  // source 0, and the rate list for clock source 0.
  m_LED.setGeometry(m_Excitation.geometry());
  m_ExternalFrequency.setGeometry(m_Rate.geometry());
  const InstrumentRecord r = Record();
  m_Excitation.setVisible(r.LightSourceMode != 0);
  m_LED.setVisible(r.LightSourceMode == 0);
  m_ExternalFrequency.setVisible(r.ClockSource != 0);
  m_Rate.setVisible(r.ClockSource == 0);
  if (m_Cond.FilterSelect < 0 || m_Cond.FilterSelect >= m_Filter.count()) m_Cond.FilterSelect = 0;
  m_Filter.setCurrentIndex(m_Cond.FilterSelect);
  // The rate is fixed by the board's set-up here, so the dwell time and both forms of the rate are
  // shown but cannot be edited.
  if (board.rateFromBoardSetup) {
    m_Dwell.setEnabled(false);
    m_DwellSpin.setEnabled(false);
    m_Rate.setEnabled(false);
    m_ExternalFrequency.setEnabled(false);
  }
  m_bFilled = 1;
}

// Changes only the selection in the list; m_Cond.FilterSelect follows at the next ReadControls.
void CSpectMeasConditionDlg::SelectFilterForLight() {
  const int light = Record().LightSourceMode;
  if (light == 0) {
    const int led = m_LED.currentIndex();
    if (led < 0 || m_Setup.ledTiming == nullptr) return;
    const int filter = spectrum::FilterForLED(*m_Setup.ledTiming, led);
    // FilterForLED gives no negative position for a valid LED, so only the upper end is tested. A
    // position beyond the list leaves the selection as it was.
    if (filter < m_Filter.count()) m_Filter.setCurrentIndex(filter);
  } else if ((light == 1 || light == 2) && m_Setup.timing != nullptr) {
    const int filter = m_Setup.timing->FilterSpect;
    if (filter >= 0 && filter < m_Filter.count()) m_Filter.setCurrentIndex(filter);
  }
}

void CSpectMeasConditionDlg::ReadControls() {
  // Kept to find out at the end whether anything has changed.
  const CSpectMeasCond before = m_Cond;
  m_Cond.DwellTime = NumberOf(m_Dwell);
  m_Cond.EmissionWavelengthFrom = NumberOf(m_From);
  m_Cond.EmissionWavelengthTo = NumberOf(m_To);
  m_Cond.ExternalExcitationWavelength = NumberOf(m_Excitation);
  m_Cond.ExternalFrequency = Record().RepetitionFrequency;
  // A step of 0 or an empty edit becomes 1 nm.
  m_Cond.StepWidth = std::max(NumberOf(m_Step), 1.0);
  const long count = std::strtol(m_Accumulation.text().toStdString().c_str(), nullptr, 10);
  // An empty text or 0 becomes 1, and the upper limit is the largest signed 32-bit number.
  m_Cond.IntegCount = static_cast<uint32_t>(std::clamp<long>(count, 1, 0x7fffffff));
  // An empty list has the position -1; the stored index then stays. The LED and filter lists
  // follow the same rule.
  if (m_Rate.currentIndex() >= 0) m_Cond.FrequencySelect = m_Rate.currentIndex() + m_nFirstRate;
  if (m_LED.currentIndex() >= 0) m_Cond.LEDSelect = m_LED.currentIndex();
  const double lo = m_Setup.instrument->MinEmissionWavelength(), hi = m_Setup.instrument->MaxEmissionWavelength();
  // std::clamp is defined only for a lower bound not above the upper one, so limits that cross are
  // not applied.
  if (lo <= hi) {
    m_Cond.EmissionWavelengthFrom = std::clamp(m_Cond.EmissionWavelengthFrom, lo, hi);
    m_Cond.EmissionWavelengthTo = std::clamp(m_Cond.EmissionWavelengthTo, lo, hi);
  }
  m_Cond.DwellTime = spectrum::CutDwellTime(m_Cond.DwellTime);
  if (m_Filter.currentIndex() >= 0) m_Cond.FilterSelect = m_Filter.currentIndex();
  // Once a value differs, the condition no longer matches the file it was loaded from, so the
  // file's name is dropped.
  if (m_Cond.IsEqual(before) == 0) m_Cond.FileName.clear();
}

// Returns true only if the user chose to reset the wavelength. With an excitation of 470 and an
// offset of 20, a start of 485 brings up the warning, while 490 passes. It uses m_Cond, so
// ReadControls has to run first.
bool CSpectMeasConditionDlg::TooCloseAndReset() {
  // Only boards whose emission keeps its margin above the excitation check here.
  const boards::BoardDescription& board = boards::DescriptionOf(m_Setup.boardKind);
  if (!board.Known() || board.marginBothSides) return false;
  double excitation = m_Cond.ExternalExcitationWavelength;
  if (IsLED()) {
    const std::vector<double> w = m_Setup.instrument->LEDWavelengths();
    // With no wavelength known for the LED there is nothing to compare, and the start is accepted.
    if (m_Cond.LEDSelect < 0 || static_cast<std::size_t>(m_Cond.LEDSelect) >= w.size()) return false;
    excitation = w[static_cast<std::size_t>(m_Cond.LEDSelect)];
  }
  if (m_Cond.EmissionWavelengthFrom >= excitation + m_Setup.wavelengthOffset) return false;
  int result = 0;
  // A function given in the set-up takes the place of the warning dialog and has to return the
  // same result codes.
  if (m_Setup.runTooCloseWarning) {
    result = m_Setup.runTooCloseWarning(this);
  } else {
    CWaveLengthTooCloseDlg warning(this);
    result = warning.DoModal();
  }
  return result == CWaveLengthTooCloseDlg::kReset;
}

void CSpectMeasConditionDlg::OnOK() {
  // Enter can arrive while an edit still has the focus, so the controls are read here and not left
  // to the kill-focus handlers.
  ReadControls();
  if (m_Cond.EmissionWavelengthFrom >= m_Cond.EmissionWavelengthTo) {
    ShowError(res::LoadString(kRangeWrongId));
    return;
  }
  // From 500 to 600 a step of 100 is accepted and 101 refused. The range check above has already
  // made the difference positive.
  if (m_Cond.StepWidth > m_Cond.EmissionWavelengthTo - m_Cond.EmissionWavelengthFrom) {
    ShowError(res::LoadString(kStepTooLargeId));
    return;
  }
  // Only a reset keeps the dialog open; any other answer to the warning accepts the wavelength and
  // goes on.
  if (TooCloseAndReset()) {
    m_From.setFocus();
    return;
  }
  EndDialog(plat::IDOK);
}

// The set-up may supply its own answer; otherwise Qt is asked which widget has the focus now.
int CSpectMeasConditionDlg::FocusedControl() const {
  if (m_Setup.focusedControl) return m_Setup.focusedControl();
  return ControlId(QApplication::focusWidget());
}

void CSpectMeasConditionDlg::OnKillFocusEmission(int id) {
  const int to = FocusedControl();
  // Moving to Cancel closes at once, so that a user who is giving up gets no warning about the
  // wavelength.
  if (to == plat::IDCANCEL) {
    EndDialog(plat::IDCANCEL);
    return;
  }
  // OnOK reads and checks the same values; going on here would show the warning twice.
  if (to == plat::IDOK) return;
  ReadControls();
  ShowCondition();
  // The warning dialog takes the focus itself, which can bring in another kill-focus. The flag
  // stops a second warning from opening on top of the first, and it stays set until the focus has
  // been put back.
  if (m_bWarningOpen != 0) return;
  m_bWarningOpen = 1;
  if (TooCloseAndReset()) {
    if (QWidget* w = GetDlgItem(id)) w->setFocus();
  }
  m_bWarningOpen = 0;
}

// Reading and then showing puts the corrected value in the edit: a dwell time typed as 2.37 reads
// 2.3 after leaving it.
void CSpectMeasConditionDlg::OnKillFocusEdit() {
  ReadControls();
  ShowCondition();
}

void CSpectMeasConditionDlg::OnSelChangeLED() { SelectFilterForLight(); }

void CSpectMeasConditionDlg::OnSelChangeRepetitionRate() {
  // On other boards a new rate leaves the dwell time alone.
  if (!boards::DescriptionOf(m_Setup.boardKind).spectrumRateInTimingRange) return;
  const InstrumentRecord r = Record();
  const spectrum::RateRange range = spectrum::OfferedRates(r.LightSourceMode == 0 ? m_Setup.ledTiming : m_Setup.timing,
                                                           r.LightSourceMode, r.ClockSource);
  if (!BringRateIntoRange(range.first, range.last)) return;
  const int selection = m_Rate.currentIndex();
  if (selection < 0) return;
  // Suggests a dwell time for the new rate, for example 0.2 s at 50 Hz. It goes into the edit only
  // and reaches m_Cond with the next ReadControls.
  m_Dwell.setText(Format("%.1lf", spectrum::DwellForRate(selection + m_nFirstRate)));
}

// Steps what the edit shows, typed text included. There is no upper limit at this point;
// ReadControls cuts the time to 10 s.
void CSpectMeasConditionDlg::OnDwellTimeSpin(int delta) {
  m_Dwell.setText(Format("%.1lf", spectrum::StepDwellTime(NumberOf(m_Dwell), delta)));
}

void CSpectMeasConditionDlg::OnMultiClicked() {
  m_Cond.Multi = m_Multi.isChecked() ? 1 : 0;
  ShowCondition();
}

void CSpectMeasConditionDlg::OnBrowseTeachingFile() {
  const std::optional<std::string> path = plat::ui::GetOpenFileName("", "", res::LoadString(kTdfFilterId), this);
  if (!path) return;
  // Stored right away, since the field is read-only and ReadControls does not look at it.
  m_Cond.TeachingFile = *path;
  m_TeachingFile.setText(QString::fromStdString(*path));
}

void CSpectMeasConditionDlg::OnOpen() {
  const std::optional<std::string> path = plat::ui::GetOpenFileName("", "", res::LoadString(kSmcFilterId), this);
  if (!path) return;
  // Read into a separate record, so that a refused file leaves the present condition untouched.
  CSpectMeasCond read;
  read.ReadIni(*path, CSpectMeasCond::kFileSection);
  std::string message;
  if (m_Cond.IsCompatible(read, &message) == 0) {
    // The texts come from this dialog's table, whatever the data layer has.
    const unsigned id = read.BoardType != m_Cond.BoardType                        ? 13030u
                        : !plat::EqualsNoCase(read.TimingFile, m_Cond.TimingFile) ? 13031u
                                                                                  : 13032u;
    ShowError(res::LoadString(id));
    return;
  }
  m_Cond = read;
  // m_bFilled is already 1, so the rate of the file is shown even on a board that first showed its
  // own. Indexes that do not fit the lists are put right here.
  ShowCondition();
}

void CSpectMeasConditionDlg::OnSave() {
  // Brings m_Cond up to date first, so the file gets the corrected values. This happens even if
  // the file dialog is then cancelled.
  ReadControls();
  const std::optional<std::string> path =
      plat::ui::GetSaveFileName("", "", "", res::LoadString(kSmcFilterId), res::LoadString(kSmcExtensionId), this);
  if (!path) return;
  if (m_Cond.WriteIni(*path, CSpectMeasCond::kFileSection) == 0) ShowError(*path);
}

int RunSpectMeasConditionDialog(CSpectMeasCond& cond, CZantor& zantor, CXYStage* stage, CCountingBoard* board,
                                CDataManager& data, QWidget* parent) {
  ZantorAccess instrument(zantor);
  SpectCondSetup setup;
  setup.instrument = &instrument;
  // Without a board the kind, rate index and wavelength offset keep the defaults of the set-up
  // record.
  if (board != nullptr) {
    setup.boardKind = board->m_BoardKind;
    setup.boardRateIndex = board->SpectrumRateIndex();
    setup.wavelengthOffset = board->SpectrumWavelengthOffset();
  }
  setup.stageConnected = stage != nullptr && stage->m_bConnected != 0;
  setup.measMode = data.GetSettings().MeasMode;
  setup.existPorem = zantor.m_bEmissionConnected;
  setup.existPorex = zantor.m_bExcitationConnected;
  setup.poremAngle = zantor.Current().m_emissionAngle;
  setup.porexAngle = zantor.Current().m_excitationAngle;
  const InstrumentRecord r = instrument.Current();
  // Asked for with light source 0, so the LED record is there whatever light is in use. The record
  // after it depends on the present light.
  setup.ledTiming = spectrum::TimingInUse(data, setup.boardKind, 0, 0);
  setup.timing = spectrum::TimingInUse(data, setup.boardKind, r.LightSourceMode, r.ExtLightIndex);
  CSpectMeasConditionDlg dlg(setup, parent);
  // Must be set before DoModal, because OnInitDialog fills the controls from it.
  dlg.m_Cond = cond;
  // Any end other than OK leaves the caller's condition unchanged, though a clock rate already set
  // on the instrument is not taken back.
  if (dlg.DoModal() != plat::IDOK) return 0;
  cond = dlg.m_Cond;
  return 1;
}
