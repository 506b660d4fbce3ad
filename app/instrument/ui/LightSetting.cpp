/*
 * Lets the user choose the light source and the trigger, rate, channel and polarizer settings that
 * go with it, and applies them to the instrument on OK. The constructor only builds the controls
 * and their handlers; OnInitDialog then fills the lists and loads the present state, so the access
 * pointers and the board kind must be set between the two. UpdateLightSourceInfo derives the
 * wavelength, filter and trigger display from the timing record of the selected row, and OnOK
 * sends the entries out through m_pLight. Rows of the source list and indices of the external
 * light table differ by m_nListOffset, which FillLists sets and the other methods rely on. The
 * data manager may be null, in which case an empty record and fixed defaults are used; m_pZantor
 * and m_pLight are used without a check.
 */
#include "app/instrument/ui/LightSetting.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cmath>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataManager.h"
#include "app/resources/StringTable.h"
#include "app/widgets/edits.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

namespace {

// Bounds-checked lookup: a negative index or one past the end gives the fallback. A timing record
// whose filter number has no entry in the instrument's filter names therefore shows an empty
// label.
template <class T>
T At(const std::vector<T>& v, int i, T fallback) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<size_t>(i)] : fallback;
}

// Cut from the names of the TDC light table for display only; the records keep their full names.
constexpr const char kTdcPrefix[] = "Quillon-01-";

}  // namespace

// The access pointers are still null here, so nothing may be read from the instrument. Lists whose
// rows depend on the board or the tables stay empty until FillLists.
CLightSetting::CLightSetting(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle("Zantor");
  SetTemplateSize(300, 262);
  plat::ui::AddLabel(*this, 6051, res::Localized("Light source and all kinds of settings", "光源と各種設定"),
                     {10, 6, 280, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Selection of light source", "光源の選択"),
                     {10, 22, 110, 10});
  m_Source = plat::ui::AddCombo(*this, kLightSourceId, {125, 20, 165, 100});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Excitation Wavelength", "励起波長"), {10, 38, 110, 10});
  m_ExWL = plat::ui::AddLabel(*this, kExcitationWLId, "", {125, 38, 165, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("IRF Emission Wavelength", "IRF蛍光波長"),
                     {10, 50, 110, 10});
  m_IRFWL = plat::ui::AddLabel(*this, kIRFWLId, "", {125, 50, 165, 10});
  plat::ui::AddGroup(*this, res::Localized("Filter", "フィルター"), {10, 64, 280, 48});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Spectrum Measurement", "スペクトル測定"),
                     {18, 75, 100, 10});
  m_FilterSpect = plat::ui::AddLabel(*this, kFilterSpectId, "", {125, 75, 160, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Lifetime Measurement", "寿命測定"), {18, 86, 100, 10});
  m_FilterLife = plat::ui::AddLabel(*this, kFilterLifeId, "", {125, 86, 160, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("IRF Measurement", "IRF測定"), {18, 97, 100, 10});
  m_FilterIRF = plat::ui::AddLabel(*this, kFilterIRFId, "", {125, 97, 160, 10});
  plat::ui::AddGroup(*this, res::Localized("Trigger", "トリガー"), {10, 116, 280, 46});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Type", "種類"), {18, 128, 40, 10});
  m_TriggerType = plat::ui::AddLabel(*this, kTriggerTypeId, "", {60, 128, 60, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Mode", "モード"), {130, 128, 40, 10});
  m_TriggerMode = plat::ui::AddCombo(*this, kTriggerModeId, {175, 126, 100, 100});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Repetition Rate", "繰り返し周波数"), {18, 146, 90, 10});
  m_Rate = new CNumericEdit(this);
  m_Rate->m_bAllowPoint = 1;
  m_Rate->m_bAcceptZero = 1;
  SetControlId(m_Rate, kRateId);
  Place(m_Rate, 115, 144, 55, 12);
  m_Unit = plat::ui::AddCombo(*this, kUnitId, {175, 144, 50, 100});
  // The row order is a rule shared with OnInitDialog and OnOK, which treat index 0 as a factor of
  // 1000000, 1 as 1000 and 2 as 1.
  for (const char* u : {"MHz", "kHz", "Hz"}) m_Unit->addItem(u);
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Number of channels for time axis", "時間軸のチャンネル数"),
                     {10, 168, 150, 10});
  m_Channels = plat::ui::AddCombo(*this, kChannelsId, {165, 166, 70, 100});
  m_Setup = plat::ui::AddButton(*this, kSetupId, res::Localized("Setup", "設定"), {240, 166, 50, 14});
  plat::ui::AddGroup(*this, res::Localized("Excitation", "励起側"), {10, 184, 138, 42});
  plat::ui::AddGroup(*this, res::Localized("Emission", "蛍光側"), {152, 184, 138, 42});
  // Each IN/OUT pair has its own group. All four radio buttons belong to the same dialog, so
  // without the groups Qt would treat them as one exclusive set.
  auto* ex = new QButtonGroup(this);
  m_ExIn = plat::ui::AddRadio(*this, ex, kExInId, "IN", {18, 196, 34, 10});
  m_ExOut = plat::ui::AddRadio(*this, ex, kExOutId, "OUT", {55, 196, 34, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Angle", "角度"), {18, 210, 30, 10});
  m_ExAngle = plat::ui::AddCombo(*this, kExAngleId, {50, 208, 90, 100});
  auto* em = new QButtonGroup(this);
  m_EmIn = plat::ui::AddRadio(*this, em, kEmInId, "IN", {160, 196, 34, 10});
  m_EmOut = plat::ui::AddRadio(*this, em, kEmOutId, "OUT", {197, 196, 34, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Angle", "角度"), {160, 210, 30, 10});
  m_EmAngle = plat::ui::AddCombo(*this, kEmAngleId, {192, 208, 90, 100});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("Polarizer Rotation Interval", "偏光子の回転間隔"),
                     {10, 234, 120, 10});
  m_Interval = new CNumericEdit(this);
  m_Interval->m_bAllowPoint = 0;
  m_Interval->m_bAcceptZero = 1;
  SetControlId(m_Interval, kIntervalId);
  Place(m_Interval, 135, 232, 45, 12);
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("s", "秒"), {183, 234, 15, 10});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {185, 244, 50, 14})->setDefault(true);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {240, 244, 50, 14});

  Map().OnNotify(kLightSourceId, plat::ui::CBN_SELCHANGE, [this] { UpdateLightSourceInfo(); });
  // The polarizer buttons share the refresh of the light source because it also decides whether
  // the angle lists are enabled.
  for (const int id : {kExInId, kExOutId, kEmInId, kEmOutId}) Map().OnCommand(id, [this] { UpdateLightSourceInfo(); });
  Map().OnCommand(kSetupId, this, &CLightSetting::OnSetup);
  Map().OnNotify(kRateId, plat::ui::EN_KILLFOCUS, this, &CLightSetting::OnKillFocusRepetitionRate);
  Map().OnNotify(kIntervalId, plat::ui::EN_KILLFOCUS, this, &CLightSetting::OnKillFocusRotationInterval);
}

// Without a data manager the configuration counts as card only.
int CLightSetting::Config() const {
  return m_pDataManager ? m_pDataManager->GetSettings().BoardConfig : BOARD_CONFIG_CARD_ONLY;
}

const boards::BoardDescription& CLightSetting::Board() const { return boards::DescriptionOf(m_nBoardKind); }

// The board must both drive the LED and take part in measuring under the present configuration.
bool CLightSetting::InternalLEDAvailable() const { return Board().drivesInternalLed && Board().MeasuresIn(Config()); }

// Tells how channel rows map to channel indices: directly when true, shifted by 4 when false.
// OnInitDialog and OnOK must use the same rule, or opening the dialog and pressing OK would change
// the channel count.
bool CLightSetting::ChannelsDirect() const { return InternalLEDAvailable(); }

// Never returns null: a missing data manager or record gives the empty m_NoRecord. The flag is
// written in every case, so it can be true even when m_NoRecord is returned. With an offset of 1,
// row 0 is the internal LED and row 3 is external light 2; with an offset of 0, row 3 is external
// light 3.
const CTimingSettingData* CLightSetting::SelectedTiming(bool* internalLED) const {
  const int index = m_Source->currentIndex();
  *internalLED = index == 0 && m_nListOffset == 1;
  if (!m_pDataManager) return &m_NoRecord;
  if (*internalLED) return &m_pDataManager->GetLEDTiming(Board().UsesTdcTables());
  const CTimingSettingData* t = m_pDataManager->GetTimingSetting(m_nBoardKind, index - m_nListOffset);
  return t ? t : &m_NoRecord;
}

void CLightSetting::FillLists() {
  m_TriggerMode->clear();
  m_TriggerMode->addItem(QString::fromStdString(res::LoadString(3034)));
  m_TriggerMode->addItem(QString::fromStdString(res::LoadString(3035)));
  // The internal LED is listed only where it is available: a board in use
  // that does not drive it would give an external index of -1.
  m_Source->clear();
  m_nListOffset = InternalLEDAvailable() ? 1 : 0;
  if (m_nListOffset) m_Source->addItem(res::Localized("Internal LED", "内部LED"));
  if (m_pDataManager) {
    const bool tdc = Board().UsesTdcTables();
    // Rows are added in table order without skipping any, since the row minus the offset is later
    // used as the table index.
    const auto& table = tdc ? m_pDataManager->GetTDCExtLightTable() : m_pDataManager->GetBoardExtLightTable();
    for (const auto& t : table) {
      std::string name = t.Name;
      // rfind with position 0 tests only the start of the name. sizeof counts the closing zero
      // character, hence the 1 taken off.
      if (tdc && name.rfind(kTdcPrefix, 0) == 0) name = name.substr(sizeof(kTdcPrefix) - 1);
      m_Source->addItem(QString::fromStdString(name));
    }
  }
  m_Channels->clear();
  for (const auto& c : m_pLight->GetChannelCountList()) m_Channels->addItem(QString::fromStdString(c));
  m_ExAngle->clear();
  for (const auto& n : m_pLight->ExcitationAngleNames()) m_ExAngle->addItem(QString::fromStdString(n));
  m_EmAngle->clear();
  for (const auto& n : m_pLight->EmissionAngleNames()) m_EmAngle->addItem(QString::fromStdString(n));
}

// The lists must be filled before any row is selected, and UpdateLightSourceInfo runs last because
// it reads the selected source and the checked polarizer buttons.
bool CLightSetting::OnInitDialog() {
  m_bSetupChanged = 0;
  FillLists();
  const InstrumentRecord rec = m_pZantor->Current();
  // Mode 0 is the internal source and selects row 0. Otherwise, with an offset of 1, external
  // light 2 selects row 3. A row outside the list falls back to 0 on the next line.
  const int source = rec.LightSourceMode != 0 ? m_nListOffset + rec.ExtLightIndex : 0;
  m_Source->setCurrentIndex(source >= 0 && source < m_Source->count() ? source : 0);
  m_TriggerMode->setCurrentIndex(std::clamp(m_pLight->StartStopMode(), 0, 1));
  const auto p = m_pLight->PolarizerState();
  (p.ExcitationOut ? m_ExOut : m_ExIn)->setChecked(true);
  // While the polarizer is out, the list shows the angle kept as "before" instead of the current
  // one; UpdateLightSourceInfo then disables the list.
  m_ExAngle->setCurrentIndex(p.ExcitationOut ? p.ExcitationAngleBefore : p.ExcitationAngle);
  (p.EmissionOut ? m_EmOut : m_EmIn)->setChecked(true);
  m_EmAngle->setCurrentIndex(p.EmissionOut ? p.EmissionAngleBefore : p.EmissionAngle);
  const int ch = m_pLight->GetChannelIndex();
  // With shifted rows, channel index 6 selects row 2, and indices below 4 end at row 0. OnOK adds
  // the 4 again.
  const int item = ChannelsDirect() ? std::max(0, ch) : std::max(0, ch - 4);
  m_Channels->setCurrentIndex(item < m_Channels->count() ? item : 0);
  const double f = rec.RepetitionFrequency;
  // Picks the unit for display: 2500000 Hz appears as 2.500 MHz and 50000 Hz as 50.000 kHz.
  const int unit = f > 1000000.0 ? 0 : (f > 1000.0 ? 1 : 2);
  const double shown = unit == 0 ? f / 1000000.0 : (unit == 1 ? f / 1000.0 : f);
  m_Rate->SetText(plat::Format("%.3lf", shown));
  m_Unit->setCurrentIndex(unit);
  // Either polarizer being absent is enough to disable the rotation interval as well.
  if (!p.ExcitationPresent)
    for (QWidget* w : std::initializer_list<QWidget*>{m_ExAngle, m_ExIn, m_ExOut, m_Interval}) w->setEnabled(false);
  if (!p.EmissionPresent)
    for (QWidget* w : std::initializer_list<QWidget*>{m_EmAngle, m_EmIn, m_EmOut, m_Interval}) w->setEnabled(false);
  m_Interval->SetText(
      plat::Format("%d", m_pDataManager ? static_cast<int>(m_pDataManager->GetSettings().AniSMIntervalTime) : 0));
  UpdateLightSourceInfo();
  return true;
}

// Called at start-up and after each change of source or polarizer button. It changes only the
// display and the enabled state, except that ReloadTdcSetup may be called on the way.
void CLightSetting::UpdateLightSourceInfo() {
  bool internal = false;
  const CTimingSettingData* t = SelectedTiming(&internal);
  const auto filters = m_pZantor->FilterNames();
  auto filter = [&](int i) { return QString::fromStdString(At(filters, i, std::string())); };
  if (internal) {
    m_ExWL->setText(QString::fromStdString(res::LoadString(10007)));
    m_IRFWL->setText(QString::fromStdString(res::LoadString(t->IRFDefaultEMWLUse ? 10008 : 10007)));
    m_FilterSpect->setText("--");
    m_FilterLife->setText("--");
  } else {
    m_ExWL->setText(QString::fromStdString(plat::Format("%.0lf nm", t->EXWL)));
    // The IRF wavelength is the record's own only when IRFDefaultEMWLUse is set; otherwise the
    // excitation wavelength is repeated, so a record with EXWL 405 shows "405 nm" twice.
    m_IRFWL->setText(QString::fromStdString(plat::Format("%.0lf nm", t->IRFDefaultEMWLUse ? t->IRFEMWL : t->EXWL)));
    m_FilterSpect->setText(filter(t->FilterSpect));
    m_FilterLife->setText(filter(t->FilterLife));
  }
  m_FilterIRF->setText(filter(t->Filter));
  // Trigger mode, rate and unit can be edited only for a source with an external trigger.
  const bool external = t->TrigType == 1;
  m_TriggerType->setText(external ? res::Localized("External", "外部") : res::Localized("Internal", "内部"));
  m_TriggerMode->setEnabled(external);
  m_Rate->setEnabled(external);
  m_Unit->setEnabled(external);
  const boards::BoardDescription& board = Board();
  // Reloaded before the permission is asked for below, so that the button follows the module's
  // current set-up.
  if (board.setupOnPermission) m_pLight->ReloadTdcSetup();
  m_Setup->setEnabled(board.lightSettingSetup && (!board.setupOnPermission || m_pLight->TdcSetupAllowed()));
  const auto p = m_pLight->PolarizerState();
  m_ExAngle->setEnabled(p.ExcitationPresent && m_ExIn->isChecked());
  m_EmAngle->setEnabled(p.EmissionPresent && m_EmIn->isChecked());
  // For the internal LED the trigger mode comes from its timing record. The clamp keeps the value
  // within the two rows of the list.
  if (internal) m_TriggerMode->setCurrentIndex(std::clamp(t->ExtTimingReverse, 0, 1));
}

// Hands over the values as they stand in the dialog, before OK has applied them. m_bSetupChanged
// is set only on confirmation and stays set until the dialog is initialised again.
void CLightSetting::OnSetup() {
  bool internal = false;
  const CTimingSettingData* t = SelectedTiming(&internal);
  if (m_pLight->RunBoardSetup(m_Rate->GetText(), m_Unit->currentIndex(), m_Channels->currentIndex() + 4,
                              t->TrigType == 0))
    m_bSetupChanged = 1;
}

// Only the upper end is limited: 1500 becomes 999.999 whatever the unit, and smaller entries keep
// their text.
void CLightSetting::OnKillFocusRepetitionRate() {
  if (plat::AtoF(m_Rate->GetText().c_str()) >= 999.999) m_Rate->SetText("999.999");
}

void CLightSetting::OnKillFocusRotationInterval() {
  if (!m_pDataManager) return;
  // Compared as unsigned numbers: a negative entry becomes the maximum.
  uint32_t v = static_cast<uint32_t>(plat::AtoL(m_Interval->GetText().c_str()));
  // With limits of 5 and 60, an entry of 3 becomes 5 and 100 becomes 60.
  v = std::max(v, m_pDataManager->GetSettings().AniSMIntervalMin);
  v = std::min(v, m_pDataManager->GetSettings().AniSMIntervalMax);
  m_Interval->SetText(plat::Format("%d", static_cast<int>(v)));
}

// Result 0 is silent. Other results are shown, and the caller carries on afterwards.
void CLightSetting::Report(int result) {
  if (result != 0) plat::MessageBox(m_pLight->ErrorText(result), "Zantor", plat::MB_OK);
}

// Compares the period in nanoseconds with the span (n - 1) * factor * 50. For 1000 Hz and 4096
// channels the period is 1000000; factor 1 spans 204750, factor 2 spans 409500 and factor 5
// already 1023750, so the result is 1, the index for factor 2.
int CLightSetting::ParvelTimerange(double rateHz, int n) {
  // Written as a negation so that a NaN rate is refused along with zero and negative ones; it also
  // keeps the division below valid.
  if (!(rateHz > 0.0) || n < 2) return 0;
  const double period = 1e9 / rateHz;
  static constexpr int kFactors[] = {2, 5, 10, 20, 50, 100, 200, 255};
  int best = 0;
  // Index 0 stands for factor 1, which is not in the table; table entry i therefore gives index i
  // + 1. If even this span exceeds the period, no larger one can fit and 0 remains.
  double diff = std::fabs(period - (n - 1) * 50.0);
  for (int i = 0; i < 8; ++i) {
    const double span = static_cast<double>(n - 1) * kFactors[i] * 50.0;
    if (span < period && period - span < diff) {
      diff = period - span;
      best = i + 1;
    }
  }
  return best;
}

// A failing step is reported but does not stop the later ones, and the dialog still closes with
// OK. The two limit checks are repeated first so that the values applied below are within range
// even if a field still has the focus.
void CLightSetting::OnOK() {
  OnKillFocusRepetitionRate();
  OnKillFocusRotationInterval();
  const int triggerMode = m_TriggerMode->currentIndex();
  bool internal = false;
  const CTimingSettingData* selected = SelectedTiming(&internal);
  int mode = 0;
  if (!internal) {
    const int ext = m_Source->currentIndex() - m_nListOffset;
    // Mode 0 is the internal LED, 1 an external light with internal trigger and 2 one with
    // external trigger. It is worked out before EditTimingSetting, and the selected record is not
    // read after that edit.
    mode = selected->TrigType == 1 ? 2 : 1;
    m_pLight->SetLightSourceMode(mode);
    Report(m_pLight->SelectLED(8));
    if (m_pDataManager)
      m_pDataManager->EditTimingSetting(m_nBoardKind, ext,
                                        [triggerMode](CTimingSettingData& t) { t.ExtTimingReverse = triggerMode; });
    m_pLight->SetExtLightIndex(ext);
  } else {
    // Must be read before SetLightSourceMode(0) overwrites the mode in the record. The earlier LED
    // is selected again only when coming from an external source.
    const int before = m_pZantor->Current().LightSourceMode;
    m_pLight->SetLightSourceMode(0);
    if (before != 0) Report(m_pLight->SelectLED(m_pLight->LEDBeforeExternal()));
  }
  Report(m_pLight->SetClockSource(mode == 2 ? 1 : 0));
  // Asks the record for the clock source instead of relying on mode, so the start/stop mode is
  // sent only when the external clock is recorded as in use.
  if (m_pZantor->Current().ClockSource == 1) {
    const int r = m_pLight->SetStartStopMode(triggerMode);
    Report(r);
    // The data direction follows the start/stop mode, so it is left alone when setting that mode
    // failed.
    if (r == 0 && Board().reversesData) {
      const int error = m_pLight->SetReverseData(triggerMode == 1);
      if (Board().reverseErrorFormat != nullptr && error != 0)
        plat::MessageBox(plat::Format(Board().reverseErrorFormat, error & 0xFF), "Zantor", plat::MB_OK);
    }
  }
  const bool exOut = m_ExOut->isChecked();
  int r = m_pLight->UseExcitationPolarizer(exOut ? 1 : 0);
  Report(r);
  // An angle is sent only when the polarizer is in the path and the call that put it there
  // succeeded. The emission side below follows the same rule.
  if (r == 0 && !exOut) Report(m_pLight->SetExcitationPolarizerAngle(m_ExAngle->currentIndex()));
  const bool emOut = m_EmOut->isChecked();
  r = m_pLight->UseEmissionPolarizer(emOut ? 1 : 0);
  Report(r);
  if (r == 0 && !emOut) Report(m_pLight->SetEmissionPolarizerAngle(m_EmAngle->currentIndex()));
  // Reverses the mapping of OnInitDialog: with shifted rows, row 2 is stored as channel index 6.
  m_pLight->SetChannelIndex(m_Channels->currentIndex() + (ChannelsDirect() ? 0 : 4));
  m_pLight->SetRepetitionFrequency(m_Rate->GetText(), m_Unit->currentIndex());
  if (Board().setupTakesTimeRange) {
    // -1 leaves the time range to the board's set-up record; only an external clock calls for one
    // computed from the rate.
    int timerange = -1;
    if (mode == 2) {
      static constexpr int kCounts[] = {512, 1024, 2048, 4096};
      const int c = m_Channels->currentIndex();
      // Rows outside the table, including no selection at all, count as 4096 channels.
      const int n = c >= 0 && c < 4 ? kCounts[c] : 4096;
      const double factor[] = {1000000.0, 1000.0, 1.0};
      const int u = std::clamp(m_Unit->currentIndex(), 0, 2);
      // The rate is turned into Hz first: 2.5 with kHz gives 2500.
      timerange = ParvelTimerange(plat::AtoF(m_Rate->GetText().c_str()) * factor[u], n);
    }
    m_pLight->ApplyBoardSetup(timerange);
  } else if (Board().lightSettingSetup && Board().MeasuresIn(Config())) {
    m_pLight->ApplyBoardSetup(-1);
  }
  // The text was already limited by OnKillFocusRotationInterval above, so the stored interval lies
  // within the configured range.
  if (m_pDataManager)
    m_pDataManager->EditSettings()->AniSMIntervalTime =
        static_cast<uint32_t>(plat::AtoL(m_Interval->GetText().c_str()));
  EndDialog(plat::IDOK);
}
