/*
 * Two dialogs for the instrument's iris, shutter, light source, grating, filter and clock. The
 * outer one acts on the instrument as soon as the user changes something, then redraws itself from
 * the instrument's current record. Its set-up button opens the inner one, which fills its lists
 * from the instrument, the board and a timing record, and on OK hands back indices for the outer
 * one to send. List rows can differ from instrument indices by an offset stored while filling, so
 * the lists must be filled before values are shown or read. Closing the outer dialog shuts the
 * shutter and turns excitation off.
 */
#include "app/instrument/ui/IrisSetting.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cmath>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataManager.h"
#include "app/instrument/ui/SpinButton.h"
#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

namespace {

// A repetition frequency in Hz as the dialogs show it: "%.3lf" and its unit.
std::string FrequencyText(double f) {
  // The comparisons are strict, so a value exactly on a limit keeps the smaller unit: 1000 gives
  // "1000.000 Hz", while 2500000 gives "2.500 MHz".
  if (f > 1000000.0) return plat::Format("%.3lf MHz", f / 1000000.0);
  if (f > 1000.0) return plat::Format("%.3lf kHz", f / 1000.0);
  return plat::Format("%.3lf Hz", f);
}

// Bounds-checked read: a negative index or one past the end gives the fallback.
template <class T>
T At(const std::vector<T>& v, int i, T fallback) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<size_t>(i)] : fallback;
}

}  // namespace

// The position in this table is the instrument's frequency index, and it grows as the rate falls:
// index 0 is 10 MHz, 18 is 10 Hz and 26 is 20 mHz. The order must stay as it is, since indices are
// sent to the instrument unchanged.
const char* const CIrisLightAdjustDlg::kRateTexts[27] = {
    "10 MHz", "5 MHz", "2 MHz", "1 MHz", "500 kHz", "200 kHz", "100 kHz", "50 kHz", "20 kHz",
    "10 kHz", "5 kHz", "2 kHz", "1 kHz", "500 Hz",  "200 Hz",  "100 Hz",  "50 Hz",  "20 Hz",
    "10 Hz",  "5 Hz",  "2 Hz",  "1 Hz",  "500 mHz", "200 mHz", "100 mHz", "50 mHz", "20 mHz"};

CIrisLightAdjustDlg::CIrisLightAdjustDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(res::Localized("Setup", "設定"));
  SetTemplateSize(220, 130);
  m_Result.IrisPosition = 1;
  m_Result.FrequencyIndex = 0;
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Excitation Wavelength", "励起波長"), {10, 12, 90, 10});
  m_LED = plat::ui::AddCombo(*this, kLEDId, {105, 10, 80, 100});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "nm", {190, 12, 20, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Emission Wavelength", "蛍光波長"), {10, 30, 90, 10});
  m_Emission = plat::ui::AddEdit(*this, kEmissionId, {105, 28, 68, 12});
  m_EmissionSpin = plat::ui::AddControl(*this, kEmissionSpinId, new CSpinButton(this), {174, 28, 11, 12});
  m_EmissionSpin->OnDeltaPos = [this](int d) { OnDeltaPosEmission(d); };
  plat::ui::AddLabel(*this, plat::ui::kNoId, "nm", {190, 30, 20, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Time Range", "時間レンジ"), {10, 48, 90, 10});
  m_TimeRange = plat::ui::AddCombo(*this, kTimeRangeId, {105, 46, 80, 100});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Repetition Rate", "繰り返し周波数"), {10, 66, 90, 10});
  m_Rate = plat::ui::AddCombo(*this, kRateId, {105, 64, 80, 100});
  m_ExternalRate = plat::ui::AddEdit(*this, kExternalRateId, {105, 64, 80, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Filter", "フィルター"), {10, 84, 90, 10});
  m_Filter = plat::ui::AddCombo(*this, kFilterId, {105, 82, 80, 100});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {100, 108, 50, 14})->setDefault(true);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {160, 108, 50, 14});
  Map().OnNotify(kLEDId, plat::ui::CBN_SELCHANGE, [this] { SelectDefaultRate(); });
  Map().OnNotify(kTimeRangeId, plat::ui::CBN_SELCHANGE, [this] { SelectDefaultRate(); });
}

// The result is never null: m_NoRecord stands in when there is no data manager or no matching
// record, so callers use the pointer unchecked. The internal LED has its own timing records,
// chosen by whether the board uses the TDC tables.
const CTimingSettingData* CIrisLightAdjustDlg::TimingRecord() const {
  const InstrumentRecord rec = m_pZantor->Current();
  const int kind = m_pBoard ? m_pBoard->BoardKind() : 0;
  if (!m_pDataManager) return &m_NoRecord;
  if (rec.LightSourceMode == 0) return &m_pDataManager->GetLEDTiming(boards::DescriptionOf(kind).UsesTdcTables());
  // An external light without a record of its own is treated as one
  // without limits or defaults, never read beyond the table.
  const CTimingSettingData* t = m_pDataManager->GetTimingSetting(kind, rec.ExtLightIndex);
  return t ? t : &m_NoRecord;
}

void CIrisLightAdjustDlg::FillLists() {
  m_LED->clear();
  for (const auto& n : m_pZantor->LEDNames()) m_LED->addItem(QString::fromStdString(n));
  m_Filter->clear();
  for (const auto& n : m_pZantor->FilterNames()) m_Filter->addItem(QString::fromStdString(n));
  const CTimingSettingData* t = TimingRecord();
  const std::vector<std::string> ranges = m_pBoard ? m_pBoard->GetTimeRangeList() : std::vector<std::string>{};
  // The list shows a window of the board's ranges, and row + m_nTimeRangeOffset is the board's own
  // range index. With a lower cut of 2, an upper cut of 6 and ten ranges, rows 0 to 3 stand for
  // ranges 2 to 5. The upper cut applies only to boards whose description asks for it.
  m_nTimeRangeOffset = std::max(0, t->TimeRangeCutNoMin);
  int end = static_cast<int>(ranges.size());
  if (m_pBoard && boards::DescriptionOf(m_pBoard->BoardKind()).rangesCutByTiming)
    end = std::min(end, t->TimeRangeCutNo);
  m_TimeRange->clear();
  for (int i = m_nTimeRangeOffset; i < end; ++i)
    m_TimeRange->addItem(QString::fromStdString(ranges[static_cast<size_t>(i)]));
}

void CIrisLightAdjustDlg::FillRepetitionRates() {
  const InstrumentRecord rec = m_pZantor->Current();
  const CTimingSettingData* t = TimingRecord();
  int lo = 0, hi = 26;
  // The record's limits hold for the internal LED or the internal clock. An external light on the
  // external clock gets the full table.
  if (rec.LightSourceMode == 0 || rec.ClockSource == 0) {
    // The highest rate has the smallest index, so ExtLightMax gives the lower end: 3 and 20 list
    // "1 MHz" down to "2 Hz". Using lo as the floor for hi keeps at least one entry even if the
    // two limits are reversed.
    lo = std::clamp(t->ExtLightMax, 0, 26);
    hi = std::clamp(t->ExtLightMin, lo, 26);
  }
  m_Rate->clear();
  // An instrument rate outside the window is moved to the nearer end before the list is filled, so
  // opening the dialog can already send a command. With a window of 3 to 20, index 1 becomes 3 and
  // index 25 becomes 20.
  int correction = -1;
  if (rec.FrequencyIndex < lo) correction = lo;
  if (rec.FrequencyIndex > hi) correction = hi;
  if (correction >= 0) {
    const int r = m_pZantor->SetClockFrequency(correction);
    if (r != 0) {
      plat::MessageBox(m_pZantor->ErrorText(r), "Zantor", plat::MB_OK);
      // Leaves the list empty and the first and last rate as they were; code that uses the list
      // has to check its count.
      return;
    }
  }
  for (int i = lo; i <= hi; ++i) m_Rate->addItem(kRateTexts[i]);
  m_nFirstRate = lo;
  m_nLastRate = hi;
}

void CIrisLightAdjustDlg::ShowValues() {
  const InstrumentRecord rec = m_pZantor->Current();
  const auto mono = m_pZantor->MonochromatorWavelengths();
  m_Emission->setText(QString::fromStdString(plat::Format("%.0lf", At(mono, rec.GratingPosition, 0.0))));
  // Board index to list row, the reverse of the sum in OnOK. A range outside the window selects
  // the first row.
  int range = m_pBoard ? m_pBoard->GetTimeRangeIndex() - m_nTimeRangeOffset : 0;
  if (range < 0 || range >= m_TimeRange->count()) range = 0;
  m_TimeRange->setCurrentIndex(range);
  // The same conversion for the rate: index 18 in a list starting at 3 selects row 15.
  int rate = rec.FrequencyIndex - m_nFirstRate;
  if (rate < 0 || rate >= m_Rate->count()) rate = 0;
  m_Rate->setCurrentIndex(rate);
  m_LED->setCurrentIndex(rec.LEDIndex);
  m_Filter->setCurrentIndex(rec.FilterIndex);
  m_LED->setEnabled(rec.LightSourceMode == 0);
  m_ExternalRate->setText(QString::fromStdString(FrequencyText(rec.RepetitionFrequency)));
}

// Proposes a rate for the chosen time range and, with the internal LED, a filter for the chosen
// LED. It changes the selections in the lists and sends nothing. The board's description decides
// which table gives the rate; freq stays -1 when no entry applies, and the present selection is
// then kept.
void CIrisLightAdjustDlg::SelectDefaultRate() {
  const InstrumentRecord rec = m_pZantor->Current();
  if (rec.LightSourceMode < 0 || rec.LightSourceMode > 2) return;
  const int range = m_TimeRange->currentIndex();
  const int kind = m_pBoard ? m_pBoard->BoardKind() : 0;
  const int config = m_pDataManager ? m_pDataManager->GetSettings().BoardConfig : BOARD_CONFIG_CARD_ONLY;
  const CTimingSettingData* t = TimingRecord();
  int freq = -1;
  const boards::RateDefaults defaults =
      m_pDataManager ? boards::MeasuringBoardOf(kind, config).rateDefaults : boards::RateDefaults::kTimingRecord;
  if (defaults == boards::RateDefaults::kByRange) {
    const auto& table = m_pDataManager->GetSettings().TimerangeFreq;
    if (range >= 0 && range < static_cast<int>(table.size())) freq = table[static_cast<size_t>(range)];
  } else if (defaults == boards::RateDefaults::kByChannelModeAndRange) {
    const auto& table = m_pDataManager->GetSettings().ParvelTimerangeFreq;
    // Channel index 4 is the table's first row; a lower index gives a negative mode and so no
    // default. The mode is checked first, which also proves that table[0] exists.
    const int mode = (m_pBoard ? m_pBoard->GetChannelIndex() : 0) - 4;
    if (mode >= 0 && mode < static_cast<int>(table.size()) && range >= 0 && range < static_cast<int>(table[0].size()))
      freq = table[static_cast<size_t>(mode)][static_cast<size_t>(range)];
  } else {
    // The timing record is indexed by the board's range number, so the offset goes back on: row 1
    // with an offset of 2 reads entry 3.
    const int g = range + m_nTimeRangeOffset;
    if (range >= 0 && g < CTimingSettingData::kTDCTimeRanges) freq = t->ZantorFreq[static_cast<size_t>(g)];
  }
  // A default outside the listed window takes the nearest listed rate: index 1 in a window of 3 to
  // 20 selects row 0.
  if (freq >= 0 && m_Rate->count() > 0)
    m_Rate->setCurrentIndex(std::clamp(freq, m_nFirstRate, m_nLastRate) - m_nFirstRate);
  if (rec.LightSourceMode == 0) {
    const int led = m_LED->currentIndex();
    int filter = led >= 0 && led < CTimingSettingData::kLEDCount ? t->FilterLED[static_cast<size_t>(led)] : -1;
    // Without a filter in the record, LEDs 0 to 4 take the filter with their own index and later
    // ones skip one position: LED 4 gives filter 4, LED 5 gives filter 6. With no LED selected the
    // value stays -1 and the check below leaves the filter alone.
    if (filter < 0) filter = led > 4 ? led + 1 : led;
    if (filter >= 0 && filter < m_Filter->count()) m_Filter->setCurrentIndex(filter);
  }
}

bool CIrisLightAdjustDlg::OnInitDialog() {
  // The order matters. The two fill steps set the offsets that ShowValues subtracts, and
  // SelectDefaultRate reads the range and LED that ShowValues has selected, then replaces the rate
  // shown with the default.
  FillLists();
  FillRepetitionRates();
  const bool external = m_pZantor->Current().ClockSource == 1;
  m_ExternalRate->setVisible(external);
  m_Rate->setVisible(!external);
  ShowValues();
  SelectDefaultRate();
  return true;
}

void CIrisLightAdjustDlg::OnDeltaPosEmission(int delta) {
  double w = plat::AtoF(m_Emission->text().toStdString().c_str());
  // A negative delta means up, as with the Windows spin control, so 500 becomes 501. The field may
  // hold a wavelength the grating table lacks; OnOK turns it into the nearest position.
  w += delta < 0 ? 1.0 : -1.0;
  m_Emission->setText(QString::fromStdString(plat::Format("%.0lf", w)));
}

// Walks forward while the next entry is strictly closer, so the table must be in wavelength order
// for the result to be the nearest. For 400, 410, 420 a wavelength of 416 gives position 2, while
// 415 is a tie and stays at position 1. An empty table gives -1.
int CIrisLightAdjustDlg::NearestPosition(const std::vector<double>& table, double wavelength) {
  if (table.empty()) return -1;
  size_t p = 0;
  while (p + 1 < table.size() && std::fabs(table[p + 1] - wavelength) < std::fabs(table[p] - wavelength)) ++p;
  return static_cast<int>(p);
}

// Collects the choices as instrument and board indices and sends nothing; CIrisSetting::OnSetup
// applies them after the dialog has ended.
void CIrisLightAdjustDlg::OnOK() {
  const InstrumentRecord rec = m_pZantor->Current();
  m_nTimeRangeIndex = m_TimeRange->currentIndex() + m_nTimeRangeOffset;
  m_Result.LEDIndex = m_LED->currentIndex();
  m_Result.GratingPosition =
      NearestPosition(m_pZantor->MonochromatorWavelengths(), plat::AtoF(m_Emission->text().toStdString().c_str()));
  // An empty rate list (its correction failed) keeps the instrument's rate.
  m_Result.FrequencyIndex = m_Rate->count() > 0 ? m_Rate->currentIndex() + m_nFirstRate : rec.FrequencyIndex;
  m_Result.FilterIndex = m_Filter->currentIndex();
  EndDialog(plat::IDOK);
}

// ---------------------------------------------------------------------------

CIrisSetting::CIrisSetting(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle("Zantor");
  SetTemplateSize(200, 150);
  auto* heading = plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Optical Intensity regulation", "光量調整"),
                                     {10, 8, 180, 10});
  SetControlId(heading, 6051);
  plat::ui::AddGroup(*this, res::Localized("Optical Intensity regulation", "光量調整"), {10, 22, 180, 56});
  auto* irisGroup = new QButtonGroup(this);
  m_IrisAuto = plat::ui::AddRadio(*this, irisGroup, kIrisAutoId, res::Localized("Auto", "自動"), {20, 36, 60, 10});
  m_IrisManual =
      plat::ui::AddRadio(*this, irisGroup, kIrisManualId, res::Localized("Manual", "手動"), {85, 36, 60, 10});
  plat::ui::AddButton(*this, kSetupId, res::Localized("Setup", "設定"), {135, 52, 48, 14});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Iris", "アイリス"), {20, 56, 40, 10});
  m_Iris = plat::ui::AddEdit(*this, kIrisEditId, {62, 54, 36, 12});
  m_IrisSpin = plat::ui::AddControl(*this, kIrisSpinId, new CSpinButton(this), {99, 54, 11, 12});
  m_IrisSpin->OnDeltaPos = [this](int d) { OnDeltaPosIris(d); };
  plat::ui::AddGroup(*this, res::Localized("Shutter", "シャッター"), {10, 84, 180, 56});
  auto* modeGroup = new QButtonGroup(this);
  m_ShutterAuto =
      plat::ui::AddRadio(*this, modeGroup, kShutterAutoId, res::Localized("Auto", "自動"), {20, 98, 60, 10});
  m_ShutterManual =
      plat::ui::AddRadio(*this, modeGroup, kShutterManualId, res::Localized("Manual", "手動"), {85, 98, 60, 10});
  auto* stateGroup = new QButtonGroup(this);
  m_Open = plat::ui::AddRadio(*this, stateGroup, kShutterOpenId, res::Localized("Open", "開"), {20, 118, 60, 10});
  m_Close = plat::ui::AddRadio(*this, stateGroup, kShutterCloseId, res::Localized("Close", "閉"), {85, 118, 60, 10});
  Map().OnNotify(kIrisEditId, plat::ui::EN_KILLFOCUS, this, &CIrisSetting::OnKillFocusIris);
  Map().OnCommand(kIrisAutoId, this, &CIrisSetting::OnIrisAuto);
  Map().OnCommand(kIrisManualId, this, &CIrisSetting::OnIrisManual);
  Map().OnCommand(kShutterAutoId, this, &CIrisSetting::OnShutterAuto);
  Map().OnCommand(kShutterManualId, this, &CIrisSetting::OnShutterManual);
  Map().OnCommand(kShutterOpenId, this, &CIrisSetting::OnShutterOpen);
  Map().OnCommand(kShutterCloseId, this, &CIrisSetting::OnShutterClose);
  Map().OnCommand(kSetupId, this, &CIrisSetting::OnSetup);
}

CIrisSetting::~CIrisSetting() { OnDestroy(); }

bool CIrisSetting::OnInitDialog() {
  // Marks that closing has to switch the light off; no command is sent here.
  m_bLightOn = true;
  UpdateControls();
  return true;
}

void CIrisSetting::hideEvent(QHideEvent* e) {
  OnDestroy();
  plat::ui::Dialog::hideEvent(e);
}

// Reached from both hideEvent and the destructor. Clearing m_bLightOn before the commands makes
// the second call return at once, so the switch-off is sent once. With the automatic shutter the
// trigger output is turned off as well, and its flag is cleared only if that command succeeded.
void CIrisSetting::OnDestroy() {
  if (!m_bLightOn || !m_pZantor) return;
  m_bLightOn = false;
  if (m_pZantor->Current().ShutterAutomatic && m_pZantor->SetTriggerOut(0) == 0) m_pZantor->ClearTriggerOutFlag();
  m_pZantor->SetShutter(0);
  m_pZantor->SetExcitation(0);
}

// Every control is set from the instrument's record and not from the user's last click, so a
// button or number whose command did not change the record falls back to the real state.
// m_SetShutterButtons, when set, passes the shutter state on to the opener.
void CIrisSetting::UpdateControls() {
  const InstrumentRecord rec = m_pZantor->Current();
  m_Iris->setText(QString::fromStdString(plat::Format("%03d", rec.IrisPosition)));
  (rec.IrisAutomatic ? m_IrisAuto : m_IrisManual)->setChecked(true);
  (rec.ShutterAutomatic ? m_ShutterAuto : m_ShutterManual)->setChecked(true);
  (rec.ShutterOpen ? m_Open : m_Close)->setChecked(true);
  m_Iris->setEnabled(!rec.IrisAutomatic);
  m_IrisSpin->setEnabled(!rec.IrisAutomatic);
  m_Open->setEnabled(!rec.ShutterAutomatic);
  m_Close->setEnabled(!rec.ShutterAutomatic);
  if (m_SetShutterButtons) m_SetShutterButtons(rec.ShutterOpen, rec.ShutterAutomatic);
}

void CIrisSetting::Report(int result) {
  if (result != 0) plat::MessageBox(m_pZantor->ErrorText(result), "Zantor", plat::MB_OK);
  // Redraws after success and failure alike, which also removes a typed iris value that the
  // instrument did not take.
  UpdateControls();
}

void CIrisSetting::OnKillFocusIris() {
  // Leaving the field as it shows the instrument moves nothing (also when
  // the dialog closes).
  if (!m_bLightOn || !isVisible()) return;
  const int typed = plat::AtoL(m_Iris->text().toStdString().c_str());
  // The redraw restores the three-digit form: a typed 7 at position 7 becomes "007" without a
  // move.
  if (typed == m_pZantor->Current().IrisPosition) return UpdateControls();
  Report(m_pZantor->MoveIris(typed));
}

void CIrisSetting::OnDeltaPosIris(int delta) {
  const int pos = m_pZantor->Current().IrisPosition;
  // A negative delta opens a step upwards, and the target stays within 1 to 100. It starts from
  // the instrument's position, so a number typed but not yet applied does not count.
  const int target = delta < 0 ? std::min(pos + 1, 100) : std::max(pos - 1, 1);
  Report(m_pZantor->MoveIris(target));
}

void CIrisSetting::OnIrisAuto() {
  // A change in the record alone, with no command that could fail, hence the plain redraw instead
  // of Report.
  m_pZantor->SetIrisAutomatic(1);
  UpdateControls();
}

void CIrisSetting::OnIrisManual() {
  m_pZantor->SetIrisAutomatic(0);
  UpdateControls();
}

void CIrisSetting::OnShutterAuto() {
  // Set before the close command so that the redraw in Report already finds the automatic mode and
  // disables the Open and Close buttons.
  m_pZantor->SetShutterAutomatic(1);
  Report(m_pZantor->SetShutter(0));
}

void CIrisSetting::OnShutterManual() {
  // Leaves the shutter as it stands; the redraw enables the Open and Close buttons again.
  m_pZantor->SetShutterAutomatic(0);
  UpdateControls();
}

void CIrisSetting::OnShutterOpen() { Report(m_pZantor->SetShutter(1)); }

void CIrisSetting::OnShutterClose() { Report(m_pZantor->SetShutter(0)); }

void CIrisSetting::OnSetup() {
  CIrisLightAdjustDlg dlg(this);
  dlg.m_pZantor = m_pZantor;
  dlg.m_pBoard = m_pBoard;
  dlg.m_pDataManager = m_pDataManager;
  // m_RunSetup, when set, replaces the modal run and receives the prepared dialog; it must return
  // IDOK for the choices to be applied.
  const int r = m_RunSetup ? m_RunSetup(dlg) : dlg.DoModal();
  if (r != plat::IDOK) return UpdateControls();
  const InstrumentRecord rec = m_pZantor->Current();
  // The LED choice counts only for the internal light source, as the rate further down counts only
  // for the internal clock; an external source is not driven from here.
  if (rec.LightSourceMode == 0) m_pZantor->SelectLED(dlg.m_Result.LEDIndex);
  m_pZantor->MoveGrating(dlg.m_Result.GratingPosition);
  if (m_pBoard) m_pBoard->SetTimeRangeIndex(dlg.m_nTimeRangeIndex);
  m_pZantor->MoveFilter(dlg.m_Result.FilterIndex);
  if (rec.ClockSource == 0) m_pZantor->SetClockFrequency(dlg.m_Result.FrequencyIndex);
  if (m_pTiming) {
    const int kind = m_pBoard ? m_pBoard->BoardKind() : 0;
    const int config = m_pDataManager ? m_pDataManager->GetSettings().BoardConfig : BOARD_CONFIG_CARD_ONLY;
    const int useBoard = m_pDataManager ? m_pDataManager->GetSettings().UseBoard : 0;
    // The description chosen here supplies both the board kind and the flags, so the kind passed
    // on comes from it and not directly from the board in use. The call follows the range and
    // clock commands, so the timing is applied after they have been sent.
    const boards::BoardDescription& timing = boards::IrisTimingOf(kind, useBoard, config);
    m_pTiming->ApplyTiming(timing.kind, timing.irisTiming);
  }
  // Excitation and shutter come after the LED, grating and filter commands, so the light is
  // requested once the new optics have been.
  m_pZantor->SetExcitation(1);
  m_pZantor->SetShutter(1);
  // The light is on again until the dialog closes.
  m_bLightOn = true;
  UpdateControls();
}
