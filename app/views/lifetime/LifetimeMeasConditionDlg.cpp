/*
 * Runs the dialog in which the operator sets up a lifetime or anisotropy measurement, and hands
 * the condition back on OK. m_Cond is the state behind the controls: ReadControls takes the
 * controls into it, and ShowCondition writes it back to them. The range and rate combos count from
 * m_nFirstRange and m_nFirstRate, which FillLists sets up, so the lists must be filled before
 * positions are turned into indexes. A new range or light passes through OnSelChangeRangeOrLED,
 * which brings rate, stop condition and filter into line. OnOK makes the last checks before the
 * dialog closes.
 */
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/boards/CountingBoard.h"
#include "app/data/ConditionValues.h"
#include "app/data/DataManager.h"
#include "app/instrument/XYStage.h"
#include "app/instrument/Zantor.h"
#include "app/instrument/ui/DlgCondWaveLength.h"
#include "app/instrument/ui/ZantorAccess.h"
#include "app/resources/StringTable.h"
#include "app/widgets/edits.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/dialogs.h"

using namespace lifetimecond;

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
int Box(uint32_t id, uint32_t flags = plat::MB_OK) { return plat::MessageBox(res::LoadString(id), "", flags); }
}  // namespace

// The constructor creates and wires the controls but fills no list, because m_Cond and
// m_bAnisotropy are set after it; OnInitDialog does the filling. The zantor, board, stage and data
// pointers are kept as they are, so these objects must outlive the dialog.
CLifetimeMeasConditionDlg::CLifetimeMeasConditionDlg(CZantor* zantor, CCountingBoard* board, CXYStage* stage,
                                                     CDataManager* data, LifetimeCondHooks hooks, QWidget* parent)
    : plat::ui::Dialog(parent),
      m_pZantor(zantor),
      m_pBoard(board),
      m_pStage(stage),
      m_pData(data),
      m_Hooks(std::move(hooks)) {
  SetTemplateSize(400, 250);
  AddFileRow();
  AddEmissionRows();
  AddAnisotropyRows();
  AddMeasurementRows();
  AddMultiPointRow();
  WireCommands();
}

namespace {
using plat::ui::kNoId;

// The dialog checks its radios itself (the polarizer pairs, the emission
// modes and their Auto/Manual).
constexpr auto kOwnChecks = plat::ui::AutoExclusive::Off;
}  // namespace

void CLifetimeMeasConditionDlg::AddFileRow() {
  // The heading starts empty because its text depends on m_bAnisotropy, which is not set yet;
  // FillLists writes it.
  plat::ui::AddLabel(*this, IDC_HEADING, "", {7, 4, 386, 10});
  plat::ui::AddLabel(*this, kNoId, res::Localized("Measurement condition", "計測条件"), {7, 18, 82, 8});
  plat::ui::AddLabel(*this, IDC_FILE, "", {90, 18, 200, 8});
  plat::ui::AddButton(*this, IDC_OPEN, res::Localized("Open...", "開く..."), {295, 16, 45, 13});
  plat::ui::AddButton(*this, IDC_SAVE, res::Localized("Save...", "保存..."), {345, 16, 45, 13});
}

void CLifetimeMeasConditionDlg::AddEmissionRows() {
  plat::ui::AddLabel(*this, kNoId, res::Localized("Excitation Wavelength", "励起波長"), {7, 36, 82, 8});
  // The LED combo and the read-only wavelength field share one place. FillLists shows the combo
  // when m_lightSource is 0 and the field otherwise, so a change to one rectangle concerns the
  // other too.
  plat::ui::AddCombo(*this, IDC_LED, {90, 34, 100, 100});
  auto* exwl = plat::ui::AddControl(*this, IDC_EXWL, new CNumericEdit(this), {90, 34, 60, 12});
  exwl->m_bAllowPoint = 0;
  exwl->setReadOnly(true);
  // The emission-mode radios get the width of their longest text, "Time
  // resolved spectrum"; each row's series controls follow after it.
  plat::ui::AddRadio(*this, nullptr, IDC_SINGLE, res::Localized("Single", "シングル"), {7, 52, 80, 10}, kOwnChecks);
  plat::ui::AddControl(*this, IDC_EMISSION, new CNumericEdit(this), {106, 51, 46, 12})->m_bAllowPoint = 0;
  // The spin moves the text by exactly 1, whatever the size of d, and leaves m_Cond alone. The new
  // wavelength reaches the condition when ReadControls runs, which passes it on together with the
  // instrument's wavelength limits.
  plat::ui::AddUpDown(*this, IDC_EMISSION_SPIN, {153, 51, 10, 12}, [this](int d) {
    SetText(IDC_EMISSION, plat::Format("%.0lf", plat::ui::TextDouble(*this, IDC_EMISSION) + (d > 0 ? 1 : -1)));
  });
  // This label and the next have no id, so they cannot be found through GetDlgItem.
  // ShowAnisotropyControls has to move the one and show or hide the other, and therefore needs the
  // pointers.
  m_pSingleUnit = plat::ui::AddLabel(*this, kNoId, "nm", {167, 53, 15, 8});
  m_pAniEmissionLabel =
      plat::ui::AddLabel(*this, kNoId, res::Localized("Emission Wavelength", "蛍光波長"), {157, 138, 76, 8});
  struct SeriesRow {
    int mode, y, autoId, manualId, start, end, step, setting;
    std::string text;
  };
  // The two series rows differ in ids, height and text, so one loop builds both. The offsets from
  // y line up controls of different heights: for y = 68 the radios sit at 68, the edits at 67, the
  // labels at 69 and the button at 66.
  const SeriesRow series[] = {
      {IDC_MULTI, 68, IDC_MULTI_AUTO, IDC_MULTI_MANUAL, IDC_MULTI_START, IDC_MULTI_END, IDC_MULTI_STEP,
       IDC_MULTI_SETTING, res::Localized("Multi", "マルチ")},
      {IDC_TRES, 84, IDC_TRES_AUTO, IDC_TRES_MANUAL, IDC_TRES_START, IDC_TRES_END, IDC_TRES_STEP, IDC_TRES_SETTING,
       res::Localized("Time resolved spectrum", "時間分解スペクトル")},
  };
  for (const SeriesRow& r : series) {
    plat::ui::AddRadio(*this, nullptr, r.mode, r.text, {7, r.y, 98, 10}, kOwnChecks);
    plat::ui::AddRadio(*this, nullptr, r.autoId, res::Localized("Auto", "自動"), {106, r.y, 32, 10}, kOwnChecks);
    plat::ui::AddRadio(*this, nullptr, r.manualId, res::Localized("Manual", "手動"), {139, r.y, 40, 10}, kOwnChecks);
    plat::ui::AddControl(*this, r.start, new CNumericEdit(this), {181, r.y - 1, 28, 12})->m_bAllowPoint = 0;
    QLabel* texts[] = {plat::ui::AddLabel(*this, kNoId, "-", {211, r.y + 1, 5, 8}),
                       plat::ui::AddLabel(*this, kNoId, res::Localized("Step", "間隔"), {248, r.y + 1, 20, 8}),
                       plat::ui::AddLabel(*this, kNoId, "nm", {299, r.y + 1, 15, 8})};
    plat::ui::AddControl(*this, r.end, new CNumericEdit(this), {217, r.y - 1, 28, 12})->m_bAllowPoint = 0;
    plat::ui::AddControl(*this, r.step, new CNumericEdit(this), {270, r.y - 1, 26, 12})->m_bAllowPoint = 0;
    plat::ui::AddButton(*this, r.setting, res::Localized("Manual Setting...", "マニュアル設定..."),
                        {318, r.y - 2, 75, 13});
    // The Multi row's labels are kept, since they have no ids and must vanish with that row for
    // anisotropy, where the polarizer controls take its place. The time-resolved row at 84 is not
    // hidden, so its labels need no pointers.
    if (r.mode == IDC_MULTI) m_MultiRowLabels.assign(std::begin(texts), std::end(texts));
  }
}

// Anisotropy: its heading in the place of the lifetime one (one heading
// line, not two), the polarizer pair and the conditions of measured rows
// in the rows that the series controls leave free in that kind.
void CLifetimeMeasConditionDlg::AddAnisotropyRows() {
  plat::ui::AddLabel(*this, IDC_ANI_HEADING, res::LoadString(106), {7, 4, 386, 10});
  plat::ui::AddLabel(*this, IDC_EX_POLARIZER_LABEL, res::Localized("Excitation polarizer", "励起偏光子"),
                     {7, 53, 82, 8});
  plat::ui::AddRadio(*this, nullptr, IDC_EX_POLARIZER_V, "V", {90, 52, 25, 10}, kOwnChecks);
  plat::ui::AddRadio(*this, nullptr, IDC_EX_POLARIZER_H, "H", {118, 52, 25, 10}, kOwnChecks);
  plat::ui::AddLabel(*this, IDC_EM_POLARIZER_LABEL, res::Localized("Emission polarizer", "蛍光偏光子"), {7, 69, 82, 8});
  plat::ui::AddRadio(*this, nullptr, IDC_EM_POLARIZER_V, "V", {90, 68, 25, 10}, kOwnChecks);
  plat::ui::AddRadio(*this, nullptr, IDC_EM_POLARIZER_H, "H", {118, 68, 25, 10}, kOwnChecks);
  plat::ui::AddLabel(*this, IDC_COPY_LABEL, res::Localized("Copy Condition", "条件のコピー"), {160, 53, 70, 8});
  plat::ui::AddCombo(*this, IDC_COPY, {230, 51, 90, 100});
}

void CLifetimeMeasConditionDlg::AddMeasurementRows() {
  plat::ui::AddLabel(*this, kNoId, res::Localized("Time Range", "タイムレンジ"), {7, 102, 82, 8});
  plat::ui::AddCombo(*this, IDC_RANGE, {90, 100, 100, 120});
  plat::ui::AddLabel(*this, IDC_RANGE_INFO, "", {195, 102, 130, 8});
  plat::ui::AddLabel(*this, kNoId, res::Localized("Stop Condition", "停止条件"), {7, 120, 82, 8});
  plat::ui::AddCombo(*this, IDC_STOP, {90, 118, 80, 100});
  plat::ui::AddLabel(*this, kNoId, "=", {175, 120, 8, 8});
  plat::ui::AddControl(*this, IDC_STOP_VALUE, new CNumericEdit(this), {185, 118, 50, 12})->m_bAllowPoint = 0;
  // A step is 1 up or down with a floor of 1: from 1, a step down gives 0, and max turns it back
  // into 1. ShowStopCondition holds the stored value to the same floor.
  plat::ui::AddUpDown(*this, IDC_STOP_SPIN, {236, 118, 10, 12}, [this](int d) {
    const double v = plat::ui::TextDouble(*this, IDC_STOP_VALUE) + (d > 0 ? 1 : -1);
    SetText(IDC_STOP_VALUE, plat::Format("%.0lf", std::max(v, 1.0)));
  });
  plat::ui::AddLabel(*this, IDC_STOP_UNIT, "", {250, 120, 40, 8});
  plat::ui::AddLabel(*this, kNoId, res::Localized("Counting Rate", "カウンティングレート"), {7, 138, 82, 8});
  plat::ui::AddControl(*this, IDC_RATE, new CNumericEdit(this), {90, 136, 50, 12});
  plat::ui::AddLabel(*this, kNoId, "%", {143, 138, 10, 8});
  plat::ui::AddLabel(*this, kNoId, res::Localized("Repetition Rate", "繰り返し周波数"), {7, 156, 82, 8});
  // The rate combo and the read-only external frequency lie on top of each other. FillLists shows
  // the combo when m_clockSource is 0 and the external frequency in the other cases.
  plat::ui::AddCombo(*this, IDC_FREQ, {90, 154, 80, 120});
  plat::ui::AddEdit(*this, IDC_EXT_FREQ, {90, 154, 80, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddLabel(*this, kNoId, res::Localized("Filter", "フィルター"), {7, 174, 82, 8});
  plat::ui::AddCombo(*this, IDC_FILTER, {90, 172, 80, 100});
}

void CLifetimeMeasConditionDlg::AddMultiPointRow() {
  plat::ui::AddCheck(*this, IDC_MULTI_POINT, res::Localized("Multi", "マルチ"), {7, 192, 50, 10});
  plat::ui::AddEdit(*this, IDC_TEACHING, {60, 190, 200, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddButton(*this, IDC_TEACHING_BROWSE, "...", {265, 190, 20, 12});
  plat::ui::AddButton(*this, plat::IDOK, res::Localized("Start measurement", "計測開始"), {220, 228, 85, 14})
      ->setDefault(true);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {315, 228, 75, 14});
}

// Connects the controls to their handlers. Where a handler takes in typed text, it calls
// ReadControls and then ShowCondition, in this order: the first accepts, limits or rejects the
// text, and the second replaces it with what the condition now holds.
void CLifetimeMeasConditionDlg::WireCommands() {
  Map().OnCommand(IDC_OPEN, this, &CLifetimeMeasConditionDlg::OnOpen);
  Map().OnCommand(IDC_SAVE, this, &CLifetimeMeasConditionDlg::OnSave);
  Map().OnCommand(IDC_TEACHING_BROWSE, this, &CLifetimeMeasConditionDlg::OnBrowseTeachingFile);
  Map().OnCommand(IDC_MULTI_POINT, [this] {
    m_Cond.Multi = Control<QCheckBox>(IDC_MULTI_POINT)->isChecked() ? 1 : 0;
    ShowCondition();
  });
  Map().OnCommand(IDC_SINGLE, [this] { OnEmissionMode(EMWL_SINGLE); });
  // Each polarizer is V or H: a click checks its radio and clears the other.
  for (auto [on, off] :
       {std::pair{IDC_EX_POLARIZER_V, IDC_EX_POLARIZER_H}, std::pair{IDC_EX_POLARIZER_H, IDC_EX_POLARIZER_V},
        std::pair{IDC_EM_POLARIZER_V, IDC_EM_POLARIZER_H}, std::pair{IDC_EM_POLARIZER_H, IDC_EM_POLARIZER_V}})
    Map().OnCommand(on, [this, on = on, off = off] {
      // Both radios are set by hand because they do not exclude each other automatically. In that
      // state a click on a radio that is already on would switch it off and leave the polarizer
      // with neither direction chosen.
      Control<QRadioButton>(on)->setChecked(true);
      Control<QRadioButton>(off)->setChecked(false);
      ReadControls();
    });
  Map().OnNotify(IDC_COPY, plat::ui::CBN_SELCHANGE, this, &CLifetimeMeasConditionDlg::OnSelChangeCopyCondition);
  Map().OnCommand(IDC_MULTI, [this] { OnEmissionMode(EMWL_MULTI); });
  Map().OnCommand(IDC_TRES, [this] { OnEmissionMode(EMWL_TIME_SPECTRUM); });
  // The Auto and Manual radios of both rows share these handlers, which take the row from the
  // current mode and not from the id. This works because UpdateEmissionModeControls enables only
  // the radios of the active row.
  for (int id : {IDC_MULTI_AUTO, IDC_TRES_AUTO}) Map().OnCommand(id, [this] { OnManualFlag(0); });
  for (int id : {IDC_MULTI_MANUAL, IDC_TRES_MANUAL}) Map().OnCommand(id, [this] { OnManualFlag(1); });
  for (int id : {IDC_MULTI_SETTING, IDC_TRES_SETTING})
    Map().OnCommand(id, this, &CLifetimeMeasConditionDlg::OnManualSetting);
  for (int id : {IDC_RANGE, IDC_LED})
    Map().OnNotify(id, plat::ui::CBN_SELCHANGE, this, &CLifetimeMeasConditionDlg::OnSelChangeRangeOrLED);
  Map().OnNotify(IDC_STOP, plat::ui::CBN_SELCHANGE, this, &CLifetimeMeasConditionDlg::OnSelChangeStopCondition);
  Map().OnNotify(IDC_FREQ, plat::ui::CBN_SELCHANGE, [this] {
    // The combo position is counted from the first offered rate: with m_nFirstRate = 2, position 3
    // is rate 5. UpdateRangeInfo must come before ShowCountingRate, since it works out m_bReverse
    // from the new rate and ShowCountingRate reads that flag.
    m_Cond.FrequencySelect = Control<QComboBox>(IDC_FREQ)->currentIndex() + m_nFirstRate;
    UpdateRangeInfo();
    ShowCountingRate();
  });
  for (int id : {IDC_EMISSION, IDC_EXWL, IDC_STOP_VALUE, IDC_EXT_FREQ})
    Map().OnNotify(id, plat::ui::EN_KILLFOCUS, [this] {
      ReadControls();
      ShowCondition();
    });
  Map().OnNotify(IDC_RATE, plat::ui::EN_KILLFOCUS, [this] {
    // The typed rate is stored here before the general read because StoreCountingRate also decides
    // whether a rate entered in time-spectrum mode goes into the common CountingRate as well as
    // into CountingRate_TR.
    StoreCountingRate(plat::ui::TextDouble(*this, IDC_RATE));
    ReadControls();
    ShowCondition();
  });
  for (int id : {IDC_MULTI_START, IDC_TRES_START})
    Map().OnNotify(id, plat::ui::EN_KILLFOCUS, this, &CLifetimeMeasConditionDlg::OnKillFocusStart);
  for (int id : {IDC_MULTI_END, IDC_TRES_END})
    Map().OnNotify(id, plat::ui::EN_KILLFOCUS, this, &CLifetimeMeasConditionDlg::OnKillFocusEnd);
  for (int id : {IDC_MULTI_STEP, IDC_TRES_STEP})
    Map().OnNotify(id, plat::ui::EN_KILLFOCUS, [this, id] {
      // Slot 1 of the EMWL arrays belongs to the Multi row and slot 2 to the time-resolved row. A
      // text that is no number gives 0 through atoi, and that is what the field then shows.
      const int m = id == IDC_MULTI_STEP ? 1 : 2;
      m_Cond.EMWLStep[static_cast<std::size_t>(m)] = std::atoi(Text(id).c_str());
      SetText(id, plat::Format("%d", m_Cond.EMWLStep[static_cast<std::size_t>(m)]));
    });
}

std::string CLifetimeMeasConditionDlg::Text(int id) const { return plat::ui::Text(*this, id); }
void CLifetimeMeasConditionDlg::SetText(int id, const std::string& s) { plat::ui::SetText(*this, id, s); }

// Falls back to TDC_MODE_M_SINGLE when there is no board. The mode is asked of the board at each
// call and not cached, because choosing another time range can change it on boards with measure
// modes.
int CLifetimeMeasConditionDlg::MeasureMode() const { return m_pBoard ? m_pBoard->GetMeasureMode() : TDC_MODE_M_SINGLE; }

// Finds the timing record that limits the ranges and rates. The internal light (m_lightSource 0)
// uses the LED record for the board's table family; an external light uses the record at
// m_extLightIndex, and falls back to the LED record when the data manager has none for it.
const CTimingSettingData& CLifetimeMeasConditionDlg::Timing() const {
  const auto& rec = m_pZantor->Current();
  const int kind = m_pBoard ? m_pBoard->m_BoardKind : 0;
  const CTimingSettingData& led = m_pData->GetLEDTiming(boards::DescriptionOf(kind).UsesTdcTables());
  if (rec.m_lightSource == 0) return led;
  if (const CTimingSettingData* t = m_pData->GetTimingSetting(kind, rec.m_extLightIndex)) return *t;
  return led;
}

// Returns a pointer into m_Cond, to the value that belongs to the current stop condition; callers
// test it for null. The place depends on the measure mode and on StopConditionIndex, so fetch the
// pointer again after either has changed.
float* CLifetimeMeasConditionDlg::StopValue() {
  return StopValueAt(m_Cond, StopValueBase(m_pBoard->m_BoardKind, MeasureMode()), m_Cond.StopConditionIndex);
}

// Collects the extent of the current lists for checking a condition's indexes. It is meaningful
// only once FillLists has run, as it reads the range combo's count and the first and last offered
// values.
lifetimecond::Limits CLifetimeMeasConditionDlg::CurrentLimits() const {
  Limits l;
  l.boardKind = m_pBoard->m_BoardKind;
  l.measureMode = MeasureMode();
  l.stopConditionCount = static_cast<int>(m_StopNames.size());
  l.firstTimeRange = m_nFirstRange;
  l.timeRangeCount = Control<QComboBox>(IDC_RANGE)->count();
  l.ledCount = static_cast<int>(m_pZantor->m_ledNames.size());
  l.filterCount = static_cast<int>(m_pZantor->m_filterNames.size());
  l.firstRate = m_nFirstRate;
  l.lastRate = m_nLastRate;
  return l;
}

bool CLifetimeMeasConditionDlg::OnInitDialog() {
  // The condition is kept as it came in, before anything below adapts it to the board, so that the
  // "---" entry of the copy list can bring it back.
  m_Opening = m_Cond;
  m_Cond.BoardType = m_pBoard->m_BoardKind;
  m_Cond.TimingFile = Timing().Name;
  // The lists come first because the clamp below takes its limits from them.
  FillLists();
  // A condition from elsewhere may carry indexes the lists do not offer.
  ClampIndexes(m_Cond, CurrentLimits());
  // The condition must be in the combos before OnSelChangeRangeOrLED runs, since that method takes
  // range and LED from the controls and not from m_Cond.
  ShowCondition();
  UpdateRangeInfo();
  OnSelChangeRangeOrLED();
  // With false, a stop condition that came with the condition is kept unless it is the manual
  // stop, which is replaced by the default for the mode.
  SelectDefaultStopCondition(false);
  ShowAnisotropyControls(m_bAnisotropy);
  return true;
}

// Swaps the lifetime controls for the anisotropy ones, which occupy the same rows. Only the value
// 1 selects anisotropy; 0 puts the lifetime layout back, including the positions of the shared
// emission controls.
void CLifetimeMeasConditionDlg::ShowAnisotropyControls(int kind) {
  const bool ani = kind == 1;
  for (int id : {IDC_EX_POLARIZER_V, IDC_EX_POLARIZER_H, IDC_EM_POLARIZER_V, IDC_EM_POLARIZER_H, IDC_EX_POLARIZER_LABEL,
                 IDC_EM_POLARIZER_LABEL, IDC_ANI_HEADING, IDC_COPY_LABEL, IDC_COPY})
    GetDlgItem(id)->setVisible(ani);
  for (int id : {IDC_HEADING, IDC_SINGLE, IDC_MULTI, IDC_MULTI_AUTO, IDC_MULTI_MANUAL, IDC_MULTI_START, IDC_MULTI_END,
                 IDC_MULTI_STEP, IDC_MULTI_SETTING})
    GetDlgItem(id)->setVisible(!ani);
  for (QLabel* l : m_MultiRowLabels) l->setVisible(!ani);
  // The anisotropy placements are measured at one emission wavelength too:
  // the polarizer pair takes its row, so it sits beside the counting rate.
  Place(GetDlgItem(IDC_EMISSION), ani ? 235 : 106, ani ? 136 : 51, ani ? 38 : 46, 12);
  Place(GetDlgItem(IDC_EMISSION_SPIN), ani ? 274 : 153, ani ? 136 : 51, 10, 12);
  Place(m_pSingleUnit, ani ? 287 : 167, ani ? 138 : 53, 15, 8);
  m_pAniEmissionLabel->setVisible(ani);
}

void CLifetimeMeasConditionDlg::OnSelChangeCopyCondition() {
  auto* copy = Control<QComboBox>(IDC_COPY);
  // Position 0 is the "---" entry, and -1 means that nothing is selected; both restore the
  // condition the dialog was opened with.
  if (copy->currentIndex() <= 0) {
    m_Cond = m_Opening;
  } else {
    CMeasCondition mc;
    const std::string name = copy->currentText().toStdString();
    // The row is looked up by name while the data manager holds the data for the visitor. If the
    // name is no longer there, the method returns with the condition unchanged.
    if (!m_pData->VisitAnisotropy([&](const CAniProfData& a) { return a.GetConditionByName(name, &mc) != 0; })) return;
    m_Cond.StopConditionIndex = 1;  // "Time", for the measured row's time
    // StopConditionIndex is set first because StopValue picks its slot by it. The row's MeasTime
    // is divided by 1000 for the stop value: 60000 becomes 60.
    if (float* v = StopValue()) *v = static_cast<float>(mc.MeasTime / 1000.0);
    m_Cond.MonochromatorWavelength = mc.EmissionWavelength;
    m_Cond.ExternalExcitationWavelength = mc.ExternalExcitationWavelength;
    m_Cond.LEDSelect = mc.LEDSelect;
    m_Cond.ExternalFrequency = mc.ExternalFrequency;
    m_Cond.FrequencySelect = mc.FrequencySelect;
    // The copied LED and rate indexes come from an earlier measurement and may lie outside the
    // lists offered now.
    ClampIndexes(m_Cond, CurrentLimits());
  }
  ShowCondition();
}

// Fills the combos and decides which of the overlapping controls are visible. It sets
// m_nFirstRange itself and m_nFirstRate and m_nLastRate through FillRepetitionRates; later
// conversions between combo position and index rest on these.
void CLifetimeMeasConditionDlg::FillLists() {
  auto* copy = Control<QComboBox>(IDC_COPY);
  copy->clear();
  copy->addItem("---");
  const CAniProfData rows = m_pData->AnisotropySnapshot();
  for (int row = 0; row < 4; ++row)
    if (rows.RowValid[static_cast<std::size_t>(row)]) copy->addItem(Q(rows.RowName[static_cast<std::size_t>(row)]));
  copy->setCurrentIndex(0);
  // With no valid anisotropy row the list holds just "---", and there is nothing to choose.
  copy->setEnabled(copy->count() > 1);
  const uint32_t heading = m_bAnisotropy ? 106 : 105;
  SetText(IDC_HEADING, res::LoadString(heading));
  setWindowTitle(Q(res::LoadString(heading)));
  m_Ranges.clear();
  m_pBoard->GetTimeRangeList(&m_Ranges);
  m_StopNames.clear();
  m_StopUnits.clear();
  m_StopFlags.clear();
  m_pBoard->GetStopConditionList(&m_StopNames, &m_StopUnits, &m_StopFlags);
  auto* led = Control<QComboBox>(IDC_LED);
  led->clear();
  for (const auto& n : m_pZantor->m_ledNames) led->addItem(Q(n));
  const CTimingSettingData& t = Timing();
  // The inner max keeps the upper bound at 0 when the board reports no ranges; otherwise it would
  // be -1, below the lower bound, which std::clamp does not allow.
  m_nFirstRange = std::clamp(t.TimeRangeCutNoMin, 0, std::max(0, static_cast<int>(m_Ranges.size()) - 1));
  int end = static_cast<int>(m_Ranges.size());
  // The end is exclusive, and a cut at or below the first range is ignored. With 12 ranges, a
  // first range of 2 and a cut of 9, ranges 2 to 8 are candidates; if ServedRangeEnd leaves the 9,
  // the combo has 7 entries and its position 3 is range 5.
  if (m_pBoard->Description().rangesCutByTiming && t.TimeRangeCutNo > m_nFirstRange)
    end = std::min(end, t.TimeRangeCutNo);
  // Ranges the timing record cannot serve are not offered.
  end = m_pBoard->ServedRangeEnd(t, m_nFirstRange, end);
  auto* range = Control<QComboBox>(IDC_RANGE);
  range->clear();
  for (int i = m_nFirstRange; i < end; ++i) range->addItem(Q(m_Ranges[static_cast<std::size_t>(i)]));
  auto* filter = Control<QComboBox>(IDC_FILTER);
  filter->clear();
  for (const auto& n : m_pZantor->m_filterNames) filter->addItem(Q(n));
  FillStopConditions();
  FillRepetitionRates();
  const auto& rec = m_pZantor->Current();
  GetDlgItem(IDC_FREQ)->setVisible(rec.m_clockSource == 0);
  GetDlgItem(IDC_EXT_FREQ)->setVisible(rec.m_clockSource != 0);
  GetDlgItem(IDC_LED)->setVisible(rec.m_lightSource == 0);
  GetDlgItem(IDC_EXWL)->setVisible(rec.m_lightSource != 0);
  // A board with its own answer about multi-point measurement decides alone. For the others a
  // connected stage and MeasMode 1 or 2 are needed; the stage pointer may be null, which counts as
  // no stage.
  const bool multiPoint = m_pBoard->OwnMultiPoint().value_or(
      m_pStage && m_pStage->m_bConnected &&
      (m_pData->GetSettings().MeasMode == 1 || m_pData->GetSettings().MeasMode == 2));
  for (int id : {IDC_MULTI_POINT, IDC_TEACHING, IDC_TEACHING_BROWSE}) GetDlgItem(id)->setVisible(multiPoint);
  SetText(IDC_EXT_FREQ, FrequencyText(rec.m_repetitionFrequency));
}

// Fills the rate list and, if the instrument's clock lies outside it, moves the clock to the
// nearer end. This is a change on the instrument itself, made while the dialog opens and not on
// OK.
bool CLifetimeMeasConditionDlg::FillRepetitionRates() {
  const auto& rec = m_pZantor->Current();
  int first = 0, last = kRateCount - 1;
  // When light and clock are both external, the whole rate table is offered. Otherwise the timing
  // record bounds it, with ExtLightMax as the first index and ExtLightMin as the last; clamping
  // last to at least first leaves one rate or more.
  if (!(rec.m_lightSource != 0 && rec.m_clockSource != 0)) {
    const CTimingSettingData& t = Timing();
    first = std::clamp(t.ExtLightMax, 0, kRateCount - 1);
    last = std::clamp(t.ExtLightMin, first, kRateCount - 1);
  }
  const int now = rec.m_clockFrequency;
  if (now < first || now > last) {
    // With rates 2 to 6 offered, a clock at 0 is set to 2 and a clock at 8 to 6. A
    // setClockFrequency hook, if given, takes the place of the direct instrument call.
    const int target = now < first ? first : last;
    const int r = m_Hooks.setClockFrequency ? m_Hooks.setClockFrequency(target) : m_pZantor->SetClockFrequency(target);
    if (r != 0) {
      std::string text;
      CZantor::GetErrorText(r, &text);
      plat::MessageBox(text, "", plat::MB_OK);
      // On failure the combo and the two rate bounds are both left untouched, so they still belong
      // together; they are replaced only after the clock has been accepted.
      return false;
    }
  }
  auto* freq = Control<QComboBox>(IDC_FREQ);
  freq->clear();
  for (int i = first; i <= last; ++i) freq->addItem(RateName(i));
  m_nFirstRate = first;
  m_nLastRate = last;
  return true;
}

// Rebuilds the stop list for the current emission and measure mode. Each entry carries its
// condition index as item data, because the offered set can have gaps: if 1 and 2 are offered,
// position 0 stands for condition 1.
void CLifetimeMeasConditionDlg::FillStopConditions() {
  auto* stop = Control<QComboBox>(IDC_STOP);
  // The selection is remembered by condition index and not by position, since the same condition
  // can move when the offered set changes. If it is no longer offered, the first entry is taken.
  const int remembered = stop->currentIndex() >= 0 ? stop->currentData().toInt() : -1;
  // Clearing and refilling a QComboBox changes its current index and emits signals; blocked, they
  // cannot set off a selection handler while the list is half built.
  stop->blockSignals(true);
  stop->clear();
  const std::vector<int> offered =
      OfferedStopConditions(m_Cond.MultiEMWL, m_pBoard->m_BoardKind, m_pData->GetSettings().BoardConfig,
                            m_pData->IsTDCConfig(), MeasureMode(), static_cast<int>(m_StopNames.size()));
  for (int i : offered) stop->addItem(Q(m_StopNames[static_cast<std::size_t>(i)]), i);
  if (remembered >= 0) {
    const int at = stop->findData(remembered);
    stop->setCurrentIndex(at >= 0 ? at : 0);
  }
  stop->blockSignals(false);
}

// Writes m_Cond to the controls, and is not purely a display step: a time range, stop condition or
// rate that is not offered is replaced in m_Cond too. Text that has not been read yet is
// overwritten, so call ReadControls first where the operator's input must survive.
void CLifetimeMeasConditionDlg::ShowCondition() {
  SetText(IDC_FILE, m_Cond.FileName);
  SetText(IDC_EXWL, plat::Format("%.0lf", Timing().EXWL));
  SetText(IDC_EMISSION, plat::Format("%.0lf", m_Cond.MonochromatorWavelength));
  // The condition holds the rate as a fraction and the field shows percent, so 0.025 appears as
  // 2.5. StoreCountingRate and ReadControls divide by 100 on the way back.
  SetText(IDC_RATE, plat::Format("%.1lf", m_Cond.GetCountingRate() * 100));
  SetText(IDC_TEACHING, m_Cond.TeachingFile);
  auto* range = Control<QComboBox>(IDC_RANGE);
  // With m_nFirstRange = 2 and 7 entries, indexes 2 to 8 are valid; 9 goes back to 2. An empty
  // list makes the upper bound smaller than the lower one, so the index always becomes the first
  // range.
  if (m_Cond.TimeRangeIndex < m_nFirstRange || m_Cond.TimeRangeIndex > m_nFirstRange + range->count() - 1)
    m_Cond.TimeRangeIndex = m_nFirstRange;
  // QComboBox emits its index signals for changes made by code as well. They are blocked here and
  // for the combos below, so that no handler can work on m_Cond while it is only partly shown.
  range->blockSignals(true);
  range->setCurrentIndex(m_Cond.TimeRangeIndex - m_nFirstRange);
  range->blockSignals(false);
  auto* stop = Control<QComboBox>(IDC_STOP);
  stop->blockSignals(true);
  const int at = stop->findData(m_Cond.StopConditionIndex);
  stop->setCurrentIndex(at >= 0 ? at : 0);
  stop->blockSignals(false);
  // If the wanted stop condition was not in the list, the first entry is now selected; the
  // condition takes it over, so that display and condition agree and ShowStopCondition shows the
  // matching value.
  if (stop->currentIndex() >= 0) m_Cond.StopConditionIndex = stop->currentData().toInt();
  ShowStopCondition();
  if (m_Cond.FrequencySelect < m_nFirstRate || m_Cond.FrequencySelect > m_nLastRate)
    m_Cond.FrequencySelect = m_nFirstRate;
  auto* freq = Control<QComboBox>(IDC_FREQ);
  freq->blockSignals(true);
  freq->setCurrentIndex(m_Cond.FrequencySelect - m_nFirstRate);
  freq->blockSignals(false);
  for (auto [id, v] : {std::pair{IDC_LED, m_Cond.LEDSelect}, std::pair{IDC_FILTER, m_Cond.FilterSelect}}) {
    auto* c = Control<QComboBox>(id);
    c->blockSignals(true);
    c->setCurrentIndex(v);
    c->blockSignals(false);
  }
  Control<QCheckBox>(IDC_MULTI_POINT)->setChecked(m_Cond.Multi != 0);
  plat::ui::Enable(*this, IDC_RATE, m_pBoard->ShowsCountingRate());
  // The type packs both polarizers into one number: excitation H counts 2 and emission H counts 1.
  // Type 2 therefore shows excitation H and emission V, and a value outside 0 to 3 is shown as V
  // and V. ReadControls builds the number in the same way.
  const int pair = m_Cond.SelectedAniProfType >= 0 && m_Cond.SelectedAniProfType <= 3 ? m_Cond.SelectedAniProfType : 0;
  Control<QRadioButton>(IDC_EX_POLARIZER_V)->setChecked(pair < 2);
  Control<QRadioButton>(IDC_EX_POLARIZER_H)->setChecked(pair >= 2);
  Control<QRadioButton>(IDC_EM_POLARIZER_V)->setChecked(pair % 2 == 0);
  Control<QRadioButton>(IDC_EM_POLARIZER_H)->setChecked(pair % 2 == 1);
  Control<QRadioButton>(IDC_SINGLE)->setChecked(m_Cond.MultiEMWL != 1 && m_Cond.MultiEMWL != 2);
  Control<QRadioButton>(IDC_MULTI)->setChecked(m_Cond.MultiEMWL == 1);
  Control<QRadioButton>(IDC_TRES)->setChecked(m_Cond.MultiEMWL == 2);
  Control<QRadioButton>(IDC_MULTI_AUTO)->setChecked(m_Cond.EMWLManual[1] == 0);
  Control<QRadioButton>(IDC_MULTI_MANUAL)->setChecked(m_Cond.EMWLManual[1] != 0);
  Control<QRadioButton>(IDC_TRES_AUTO)->setChecked(m_Cond.EMWLManual[2] == 0);
  Control<QRadioButton>(IDC_TRES_MANUAL)->setChecked(m_Cond.EMWLManual[2] != 0);
  SetText(IDC_MULTI_START, plat::Format("%d", m_Cond.EMWLStart[1]));
  SetText(IDC_MULTI_END, plat::Format("%d", m_Cond.EMWLEnd[1]));
  SetText(IDC_MULTI_STEP, plat::Format("%d", m_Cond.EMWLStep[1]));
  SetText(IDC_TRES_START, plat::Format("%d", m_Cond.EMWLStart[2]));
  SetText(IDC_TRES_END, plat::Format("%d", m_Cond.EMWLEnd[2]));
  SetText(IDC_TRES_STEP, plat::Format("%d", m_Cond.EMWLStep[2]));
  UpdateEmissionModeControls();
}

// Enables the controls of the active emission mode. Within a series row the flag in EMWLManual
// decides between start, end and step (Auto) and the list button (Manual). A mode other than 1 or
// 2 counts as single.
void CLifetimeMeasConditionDlg::UpdateEmissionModeControls() {
  const int m = m_Cond.MultiEMWL;
  const bool single = m != 1 && m != 2;
  plat::ui::Enable(*this, IDC_EMISSION, single);
  plat::ui::Enable(*this, IDC_EMISSION_SPIN, single);
  for (int id : {IDC_MULTI_AUTO, IDC_MULTI_MANUAL}) plat::ui::Enable(*this, id, m == 1);
  for (int id : {IDC_MULTI_START, IDC_MULTI_END, IDC_MULTI_STEP})
    plat::ui::Enable(*this, id, m == 1 && !m_Cond.EMWLManual[1]);
  plat::ui::Enable(*this, IDC_MULTI_SETTING, m == 1 && m_Cond.EMWLManual[1]);
  for (int id : {IDC_TRES_AUTO, IDC_TRES_MANUAL}) plat::ui::Enable(*this, id, m == 2);
  for (int id : {IDC_TRES_START, IDC_TRES_END, IDC_TRES_STEP})
    plat::ui::Enable(*this, id, m == 2 && !m_Cond.EMWLManual[2]);
  plat::ui::Enable(*this, IDC_TRES_SETTING, m == 2 && m_Cond.EMWLManual[2]);
}

// Takes the controls into m_Cond, the reverse of ShowCondition. The controls must therefore show
// the current condition beforehand; a stale field would overwrite a newer value.
void CLifetimeMeasConditionDlg::ReadControls() {
  const CLifetimeMeasCond before = m_Cond;
  const double minWL = m_pZantor->m_dMinWL, maxWL = m_pZantor->m_dMaxWL;
  // A text that is no value of its field keeps what the condition held.
  m_Cond.GetCountingRate() =
      condvalue::CountingRateOr(plat::ui::TextDouble(*this, IDC_RATE) / 100.0, m_Cond.GetCountingRate());
  m_Cond.ExternalExcitationWavelength =
      condvalue::Wavelength(plat::ui::TextDouble(*this, IDC_EXWL), m_Cond.ExternalExcitationWavelength);
  // The external frequency comes from the instrument's record and not from its field, which is
  // read-only and only displays it.
  m_Cond.ExternalFrequency = condvalue::Frequency(m_pZantor->Current().m_repetitionFrequency, m_Cond.ExternalFrequency);
  m_Cond.FrequencySelect = Control<QComboBox>(IDC_FREQ)->currentIndex() + m_nFirstRate;
  if (Control<QComboBox>(IDC_LED)->currentIndex() >= 0) m_Cond.LEDSelect = Control<QComboBox>(IDC_LED)->currentIndex();
  m_Cond.MonochromatorWavelength =
      condvalue::EmissionIn(plat::ui::TextDouble(*this, IDC_EMISSION), m_Cond.MonochromatorWavelength, minWL, maxWL);
  auto* stop = Control<QComboBox>(IDC_STOP);
  // The stop condition has to be stored before its value is read further down, since StopValue
  // chooses the slot by this index. In the other order the typed number would land with the
  // previous stop condition.
  if (stop->currentIndex() >= 0) m_Cond.StopConditionIndex = stop->currentData().toInt();
  m_Cond.TimeRangeIndex = std::max(0, Control<QComboBox>(IDC_RANGE)->currentIndex()) + m_nFirstRange;
  if (Control<QComboBox>(IDC_FILTER)->currentIndex() >= 0)
    m_Cond.FilterSelect = Control<QComboBox>(IDC_FILTER)->currentIndex();
  if (float* v = StopValue())
    *v = ClampStopValue(m_Cond.StopConditionIndex, plat::ui::TextDouble(*this, IDC_STOP_VALUE), *v);
  // Reads a series wavelength and holds it to the instrument's range: for 200 to 900, a typed 950
  // gives 900, and an empty text, which atol reads as 0, gives 200. The max keeps the bounds in
  // order for std::clamp even if the upper limit is below the lower.
  auto wl = [&](int id) {
    const long v = std::atol(Text(id).c_str());
    return static_cast<int32_t>(
        std::clamp<long>(v, static_cast<long>(minWL), static_cast<long>(std::max(minWL, maxWL))));
  };
  m_Cond.EMWLStart[1] = wl(IDC_MULTI_START);
  m_Cond.EMWLEnd[1] = wl(IDC_MULTI_END);
  m_Cond.EMWLStart[2] = wl(IDC_TRES_START);
  m_Cond.EMWLEnd[2] = wl(IDC_TRES_END);
  m_Cond.EMWLStep[1] = std::atoi(Text(IDC_MULTI_STEP).c_str());
  m_Cond.EMWLStep[2] = std::atoi(Text(IDC_TRES_STEP).c_str());
  m_Cond.SelectedAniProfType = (Control<QRadioButton>(IDC_EX_POLARIZER_H)->isChecked() ? 2 : 0) +
                               (Control<QRadioButton>(IDC_EM_POLARIZER_H)->isChecked() ? 1 : 0);
  // The file name stands for a condition that still matches its file, so it is dropped as soon as
  // reading the controls has changed something. The polarizer pair is compared on its own in
  // addition to IsEqual.
  if (!m_Cond.IsEqual(before) || m_Cond.SelectedAniProfType != before.SelectedAniProfType) m_Cond.FileName.clear();
}

// Adapts the rest of the condition to the chosen range and light. It runs when the dialog opens
// and when either combo changes, and so also sets rate and filter where the timing data names
// them.
void CLifetimeMeasConditionDlg::OnSelChangeRangeOrLED() {
  const auto& rec = m_pZantor->Current();
  if (rec.m_lightSource < 0 || rec.m_lightSource > 2) return;
  const CTimingSettingData& t = Timing();
  const int kind = m_pBoard->m_BoardKind;
  const int rangeIndex = std::max(0, Control<QComboBox>(IDC_RANGE)->currentIndex()) + m_nFirstRange;
  if (auto rate = RateOfTimeRange(m_pData->GetSettings(), t, kind, m_pData->GetSettings().BoardConfig,
                                  m_pBoard->GetChannelIndex(), rangeIndex)) {
    // The rate for the range is brought into the offered rates before it becomes a position: with
    // rates 2 to 6, a rate of 1 becomes 2 and thus position 0.
    const int r = std::clamp(*rate, m_nFirstRate, m_nLastRate);
    Control<QComboBox>(IDC_FREQ)->setCurrentIndex(r - m_nFirstRate);
  }
  if (boards::DescriptionOf(kind).hasMeasureModes) {
    // The board must know the new range before it is asked for its stop conditions, as its measure
    // mode may follow from the range. Names, units and flags are read together because they are
    // looked up by the same index.
    m_pBoard->SetTimeRangeIndex(rangeIndex);
    m_StopNames.clear();
    m_StopUnits.clear();
    m_StopFlags.clear();
    m_pBoard->GetStopConditionList(&m_StopNames, &m_StopUnits, &m_StopFlags);
    FillStopConditions();
    OnSelChangeStopCondition();
  }
  m_Cond.TimeRangeIndex = rangeIndex;
  const int led = std::max(0, Control<QComboBox>(IDC_LED)->currentIndex());
  const int filter = FilterOfLight(t, rec.m_lightSource != 0, led);
  if (rec.m_lightSource == 0) m_Cond.LEDSelect = led;
  auto* fc = Control<QComboBox>(IDC_FILTER);
  // A filter number outside the list leaves the present choice alone.
  if (filter >= 0 && filter < fc->count()) fc->setCurrentIndex(filter);
  m_Cond.FrequencySelect = Control<QComboBox>(IDC_FREQ)->currentIndex() + m_nFirstRate;
  m_Cond.FilterSelect = std::max(0, fc->currentIndex());
  // ReadControls collects the combos set above before ShowCondition writes everything back. The
  // range information follows, as it sets m_bReverse, which ShowCountingRate needs last.
  ReadControls();
  ShowCondition();
  UpdateRangeInfo();
  ShowCountingRate();
}

void CLifetimeMeasConditionDlg::OnSelChangeStopCondition() {
  auto* stop = Control<QComboBox>(IDC_STOP);
  if (stop->currentIndex() < 0) return;
  m_Cond.StopConditionIndex = m_Cond.MultiEMWL == 0 ? stop->currentIndex() : stop->currentData().toInt();
  // Only the stop condition's own fields: a new time range of the module
  // comes here before the condition holds that range, and the whole
  // condition shown again would put the range and rate lists back.
  ShowStopCondition();
}

void CLifetimeMeasConditionDlg::ShowStopCondition() {
  if (float* v = StopValue()) {
    // The floor is written into the condition and not just shown, so a stop value below 1 cannot
    // remain behind a field that displays 1.
    if (*v < 1) *v = 1;
    SetText(IDC_STOP_VALUE, plat::Format("%.0lf", static_cast<double>(*v)));
  }
  const auto s = static_cast<std::size_t>(std::max(0, m_Cond.StopConditionIndex));
  // An index beyond the board's lists gives an empty unit and a disabled value field. A flag of 0
  // disables the field and its spin too, for a stop condition that takes no number.
  SetText(IDC_STOP_UNIT, s < m_StopUnits.size() ? m_StopUnits[s] : "");
  const bool valueOn = s < m_StopFlags.size() && m_StopFlags[s] != 0;
  plat::ui::Enable(*this, IDC_STOP_VALUE, valueOn);
  plat::ui::Enable(*this, IDC_STOP_SPIN, valueOn);
}

// Refills the stop list and, where called for, puts the default stop condition into m_Cond. With
// always false, this happens only if the condition holds the manual stop; a change of mode or of
// Auto/Manual passes true.
void CLifetimeMeasConditionDlg::SelectDefaultStopCondition(bool always) {
  FillStopConditions();
  const int mode = MeasureMode();
  if (!always &&
      m_Cond.StopConditionIndex != ManualStopIndex(m_pBoard->m_BoardKind, m_pData->GetSettings().BoardConfig, mode)) {
    ShowCondition();
    return;
  }
  const int m = Mode();
  const int manual = m == EMWL_SINGLE ? m_Cond.EMWLManual[1] : m_Cond.EMWLManual[static_cast<std::size_t>(m)];
  m_Cond.StopConditionIndex = DefaultStopCondition(m_pData->GetSettings(), m, manual, m_pBoard->m_BoardKind, mode);
  ShowCondition();
}

// Works out the start/stop direction for the current sources, rate and timing threshold, keeps it
// in m_bReverse and describes it beside the range. The rate is read from the combo, so that must
// be up to date. Direction rules other than the two below leave the text empty.
void CLifetimeMeasConditionDlg::UpdateRangeInfo() {
  const auto& rec = m_pZantor->Current();
  DirectionInput in;
  in.boardKind = m_pBoard->m_BoardKind;
  in.measureMode = MeasureMode();
  in.lightSource = rec.m_lightSource;
  in.clockSource = rec.m_clockSource;
  in.startStopReverse = rec.m_startStopMode;
  in.rateIndex = Control<QComboBox>(IDC_FREQ)->currentIndex() + m_nFirstRate;
  in.threshold = DirectionThreshold(Timing(), in.measureMode);
  m_bReverse = IsReverse(in) ? 1 : 0;
  const std::string word = res::LoadString(m_bReverse ? 3035 : 3034);
  std::string text;
  const boards::DirectionRule rule = boards::DescriptionOf(in.boardKind).direction;
  if (rule == boards::DirectionRule::kFirstTwoRates)
    text = plat::Format("(%d ch, %s)", static_cast<int>(m_pBoard->GetChannelCount()), word.c_str());
  else if (rule == boards::DirectionRule::kModeThreshold)
    text = plat::Format("(%lld ch, %s, %s)", static_cast<long long>(m_pBoard->GetChannelCount()), word.c_str(),
                        res::LoadString(in.measureMode == TDC_MODE_I_MULTI ? 3033 : 3032).c_str());
  SetText(IDC_RANGE_INFO, text);
}

// Stores a typed percentage for the current emission mode; 2.0 is kept as 0.02. In time-spectrum
// mode it goes into CountingRate_TR, and also into the common rate unless ShowCountingRate derives
// the rate from the maximum count, since a derived value should not become the rate of the other
// modes.
void CLifetimeMeasConditionDlg::StoreCountingRate(double percent) {
  const double rate = condvalue::CountingRateOr(percent / 100.0, m_Cond.GetCountingRate());
  if (m_Cond.MultiEMWL == EMWL_TIME_SPECTRUM) {
    m_Cond.CountingRate_TR = rate;
    const bool maxCount = m_pData->GetSettings().TRESMaxCountEnable == 1 &&
                          m_pBoard->GetMeasureModeOf(m_Cond.TimeRangeIndex) == TDC_MODE_M_SINGLE && m_bReverse == 1;
    if (!maxCount) m_Cond.CountingRate = rate;
  } else {
    m_Cond.CountingRate = rate;
  }
}

// In time-spectrum mode CountingRate_TR is first renewed, either from the maximum count and the
// repetition frequency or as a copy of the common rate. The condition for the first case is the
// same as in StoreCountingRate, and the two must stay alike.
void CLifetimeMeasConditionDlg::ShowCountingRate() {
  if (m_Cond.MultiEMWL == EMWL_TIME_SPECTRUM) {
    const auto& rec = m_pZantor->Current();
    if (m_pData->GetSettings().TRESMaxCountEnable == 1 &&
        m_pBoard->GetMeasureModeOf(m_Cond.TimeRangeIndex) == TDC_MODE_M_SINGLE && m_bReverse == 1) {
      // An external clock supplies its frequency directly; for the internal clock it is looked up
      // from the selected rate index.
      const double f = rec.m_clockSource != 0 ? rec.m_repetitionFrequency : RateHz(m_Cond.FrequencySelect);
      // A zero frequency keeps the rate that was there.
      if (auto r = MaxCountRate(m_pData->GetSettings().TRESMaxCount, f)) m_Cond.CountingRate_TR = *r;
    } else {
      m_Cond.CountingRate_TR = m_Cond.CountingRate;
    }
  }
  SetText(IDC_RATE, plat::Format("%.1lf", m_Cond.GetCountingRate() * 100));
}

void CLifetimeMeasConditionDlg::OnEmissionMode(int mode) {
  // The rate on display belongs to the mode being left, so it is stored before MultiEMWL changes;
  // afterwards StoreCountingRate would file it under the new mode.
  StoreCountingRate(plat::ui::TextDouble(*this, IDC_RATE));
  m_Cond.MultiEMWL = mode;
  // The stop list is built from MultiEMWL, so the default can be chosen only now. A rate derived
  // for time spectra is worked out last, by ShowCountingRate.
  SelectDefaultStopCondition(true);
  UpdateEmissionModeControls();
  FillStopConditions();
  ShowCondition();
  ShowCountingRate();
}

// Sets Auto (0) or Manual (1) for the active series. The default stop condition is chosen again
// because it depends on this flag; in single mode there is no series and nothing happens.
void CLifetimeMeasConditionDlg::OnManualFlag(int manual) {
  const int m = Mode();
  if (m == EMWL_SINGLE) return;
  m_Cond.EMWLManual[static_cast<std::size_t>(m)] = manual;
  SelectDefaultStopCondition(true);
  UpdateEmissionModeControls();
  FillStopConditions();
  ReadControls();
  ShowCondition();
}

// A hook, if given, answers in place of the warning dialog and must return the same kind of
// result, since OnOK compares it with CWaveLengthTooCloseDlg::kReset.
int CLifetimeMeasConditionDlg::RunTooCloseWarning() {
  if (m_Hooks.runTooCloseWarning) return m_Hooks.runTooCloseWarning(this);
  CWaveLengthTooCloseDlg warning(this);
  return warning.DoModal();
}

void CLifetimeMeasConditionDlg::OnManualSetting() {
  const int m = Mode();
  if (m != EMWL_MULTI && m != EMWL_TIME_SPECTRUM) return;
  const auto set = static_cast<std::size_t>(m);
  // The wrapper is handed over by address, so it is declared before the dialog and lives until
  // after it.
  ZantorAccess instrument(*m_pZantor);
  CDlgCondWaveLength dlg(0, &m_Cond, this);
  dlg.m_pDataManager = m_pData;
  dlg.m_pZantor = &instrument;
  dlg.m_nBoardKind = m_pBoard->m_BoardKind;
  dlg.m_CheckEmissionMargin = m_Hooks.checkListMargin;
  dlg.m_RunTooCloseWarning = m_Hooks.runTooCloseWarning;
  // The dialog receives its own copy of the active mode's list, which is taken back only when it
  // closes with OK.
  dlg.m_List = m_Cond.EMWLManualList[set];
  if (dlg.DoModal() == plat::IDOK) m_Cond.EMWLManualList[set] = dlg.m_List;
}

// Checks a start wavelength when its field loses the focus. With limits 200 to 900, an end of 600
// and a step of 10, 550 is stored; 650 pushes the end field to 660; 895 would need 905, so a
// message appears and the old start returns. The limit itself is excluded: 890 is refused as well.
void CLifetimeMeasConditionDlg::OnKillFocusStart() {
  // The flag suppresses one check, for a focus change caused by closing or by a message box, and
  // is used up by it.
  if (m_bSkip) {
    m_bSkip = 0;
    return;
  }
  const int m = Mode();
  if (m == EMWL_SINGLE) return;
  const auto mi = static_cast<std::size_t>(m);
  const int startId = m == 1 ? IDC_MULTI_START : IDC_TRES_START, endId = m == 1 ? IDC_MULTI_END : IDC_TRES_END;
  const long minWL = static_cast<long>(m_pZantor->m_dMinWL), maxWL = static_cast<long>(m_pZantor->m_dMaxWL);
  const long v = std::clamp<long>(std::atol(Text(startId).c_str()), minWL, std::max(minWL, maxWL));
  const long step = std::atol(Text(m == 1 ? IDC_MULTI_STEP : IDC_TRES_STEP).c_str());
  if (v < m_Cond.EMWLEnd[mi]) {
    m_Cond.EMWLStart[mi] = static_cast<int32_t>(v);
    SetText(startId, plat::Format("%ld", v));
  } else if (maxWL > v + step) {
    // Only the end field changes here; both texts enter the condition the next time ReadControls
    // runs.
    SetText(endId, plat::Format("%ld", v + step));
  } else {
    Box(kInvalidMulti);
    SetText(startId, plat::Format("%d", m_Cond.EMWLStart[mi]));
  }
}

// The mirror image of OnKillFocusStart, with the start giving way. For a start of 500, a step of
// 10 and a lower limit of 200, an end of 450 moves the start field to 440, while 205 would need
// 195 and is refused with the old end restored.
void CLifetimeMeasConditionDlg::OnKillFocusEnd() {
  if (m_bSkip) {
    m_bSkip = 0;
    return;
  }
  const int m = Mode();
  if (m == EMWL_SINGLE) return;
  const auto mi = static_cast<std::size_t>(m);
  const int startId = m == 1 ? IDC_MULTI_START : IDC_TRES_START, endId = m == 1 ? IDC_MULTI_END : IDC_TRES_END;
  const long minWL = static_cast<long>(m_pZantor->m_dMinWL), maxWL = static_cast<long>(m_pZantor->m_dMaxWL);
  const long v = std::clamp<long>(std::atol(Text(endId).c_str()), minWL, std::max(minWL, maxWL));
  const long step = std::atol(Text(m == 1 ? IDC_MULTI_STEP : IDC_TRES_STEP).c_str());
  if (m_Cond.EMWLStart[mi] < v) {
    m_Cond.EMWLEnd[mi] = static_cast<int32_t>(v);
    SetText(endId, plat::Format("%ld", v));
  } else if (minWL < v - step) {
    SetText(startId, plat::Format("%ld", v - step));
  } else {
    Box(kInvalidMulti);
    SetText(endId, plat::Format("%d", m_Cond.EMWLEnd[mi]));
  }
}

void CLifetimeMeasConditionDlg::OnOpen() {
  const uint32_t ext = m_bAnisotropy ? 12018 : 12001, filter = m_bAnisotropy ? 12019 : 12000;
  (void)ext;
  const auto path = plat::ui::GetOpenFileName("", "", res::LoadString(filter), this);
  // An empty result means that the operator cancelled the file dialog; the condition stays as it
  // is.
  if (!path) return;
  std::string message;
  if (!OpenConditionFile(*path, m_bAnisotropy != 0, m_Cond, CurrentLimits(), &message)) {
    plat::MessageBox(message, "", plat::MB_OK);
    return;
  }
  ShowCondition();
}

void CLifetimeMeasConditionDlg::OnSave() {
  // The controls are read first, so that a number just typed is saved even if its field has not
  // yet passed through its own handler.
  ReadControls();
  const uint32_t ext = m_bAnisotropy ? 12018 : 12001, filter = m_bAnisotropy ? 12019 : 12000;
  const auto path = plat::ui::GetSaveFileName("", "", "", res::LoadString(filter), res::LoadString(ext), this);
  if (!path) return;
  if (!SaveConditionFile(*path, m_bAnisotropy != 0, m_Cond, m_pBoard->m_BoardKind))
    plat::MessageBox(*path, "", plat::MB_OK);
}

void CLifetimeMeasConditionDlg::OnBrowseTeachingFile() {
  const auto path = plat::ui::GetOpenFileName("", "", res::LoadString(12017), this);
  if (!path) return;
  // The path goes straight into the condition because its field is read-only and ReadControls does
  // not look at it.
  m_Cond.TeachingFile = *path;
  SetText(IDC_TEACHING, *path);
}

void CLifetimeMeasConditionDlg::OnCancel() {
  // Set before the dialog ends, because closing can take the focus from a start or end field,
  // whose check would then show a message to an operator who is cancelling.
  m_bSkip = 1;
  EndDialog(plat::IDCANCEL);
}

void CLifetimeMeasConditionDlg::OnOK() {
  // These checks use the texts and come before ReadControls, so a zero step or a reversed range is
  // refused without entering the condition, and the last stored start and end can be put back.
  if (Control<QRadioButton>(IDC_MULTI)->isChecked() && Control<QRadioButton>(IDC_MULTI_AUTO)->isChecked()) {
    if (std::atoi(Text(IDC_MULTI_STEP).c_str()) == 0) {
      Box(kStepTooSmall);
      return;
    }
    if (std::atol(Text(IDC_MULTI_END).c_str()) < std::atol(Text(IDC_MULTI_START).c_str())) {
      if (!m_bSkip) {
        // The flag is set before the message box, so that a kill-focus handler that runs as the
        // box takes the focus skips its check and shows no second message.
        m_bSkip = 1;
        Box(kInvalidMulti);
        SetText(IDC_MULTI_START, plat::Format("%d", m_Cond.EMWLStart[1]));
        SetText(IDC_MULTI_END, plat::Format("%d", m_Cond.EMWLEnd[1]));
      }
      return;
    }
  }
  ReadControls();
  const int m = Mode();
  // A manual series takes its wavelengths from the list, so an empty list would leave nothing to
  // measure.
  if (m != EMWL_SINGLE && m_Cond.EMWLManual[static_cast<std::size_t>(m)] != 0 &&
      m_Cond.EMWLManualList[static_cast<std::size_t>(m)].empty()) {
    Box(kInvalidMulti);
    return;
  }
  // The margin is tested only if a hook is given. The warning is advice: kReset returns the
  // operator to the emission field, while other answers let the start go on.
  if (m_Hooks.checkEmissionMargin && !m_Hooks.checkEmissionMargin(m_Cond) &&
      RunTooCloseWarning() == CWaveLengthTooCloseDlg::kReset) {
    GetDlgItem(IDC_EMISSION)->setFocus();
    return;
  }
  if (m_Cond.Multi) {
    if (m_Cond.TeachingFile.empty()) {
      Box(kNoTeachingFile);
      return;
    }
    // Multi-point measurement is accepted only with stop condition 0; the others are refused here.
    if (m_Cond.StopConditionIndex != 0) {
      Box(kMultiNeedsPeak);
      return;
    }
  }
  const int last = m_pData->GetLastEmissionMode();
  // Asks about existing profiles when either the new or the last measurement is a series. Yes
  // calls the save hook, and without a hook, or if it returns 0, the dialog goes on to mark the
  // data for clearing only as the condition below allows.
  if ((m == 1 || m == 2 || last == 1 || last == 2) && m_pData->GetLifetimeProfileCount() > 0) {
    // Nothing is cleared unless the data were saved or the operator chose not to.
    if (Box(kClearData, plat::MB_YESNO) == plat::IDYES && (!m_Hooks.saveData || m_Hooks.saveData() != 0)) return;
    m_pData->SetClearBeforeMeasure(1);
  }
  m_pData->SetLastEmissionMode(m_Cond.MultiEMWL);
  EndDialog(plat::IDOK);
}

// Returns 1 and updates cond only when the dialog ends with OK; otherwise it returns 0 and cond
// keeps its value. The stage may be null, but the other three objects are required. The kind and
// the condition are set before DoModal because OnInitDialog builds the lists from them.
int RunLifetimeMeasConditionDlg(CLifetimeMeasCond& cond, CZantor* zantor, CCountingBoard* board, CXYStage* stage,
                                CDataManager* data, QWidget* parent, LifetimeCondHooks hooks) {
  if (!zantor || !board || !data) return 0;
  CLifetimeMeasConditionDlg dlg(zantor, board, stage, data, std::move(hooks), parent);
  dlg.m_bAnisotropy = data->GetSettings().MeasType == 1 ? 1 : 0;
  dlg.m_Cond = cond;
  if (dlg.DoModal() != plat::IDOK) return 0;
  cond = dlg.m_Cond;
  return 1;
}
