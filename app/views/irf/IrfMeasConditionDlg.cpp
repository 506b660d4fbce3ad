/*
 * Edits an IRF measurement condition in a modal dialog and hands it back only on OK. m_Cond is the
 * working copy: ShowCondition writes it to the controls and ReadControls takes them back, while
 * Refresh puts in the defaults that follow from a new time range or excitation. The combos for
 * time range and repetition rate may hold only a part of their tables, so m_nFirstRange and
 * m_nFirstRate turn a combo entry into a table index. The lists must be filled before indexes are
 * clamped or shown, and a new default must stand in its control before the next ReadControls.
 */
#include "app/views/irf/IrfMeasConditionDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/boards/CountingBoard.h"
#include "app/data/ConditionValues.h"
#include "app/data/DataManager.h"
#include "app/data/RepetitionRates.h"
#include "app/instrument/XYStage.h"
#include "app/instrument/Zantor.h"
#include "app/resources/StringTable.h"
#include "app/widgets/edits.h"
#include "app/widgets/listviewex.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/dialogs.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

CIRFMeasConditionDlg::CIRFMeasConditionDlg(CZantor* zantor, CCountingBoard* board, CXYStage* stage, CDataManager* data,
                                           IrfCondHooks hooks, QWidget* parent)
    : plat::ui::Dialog(parent),
      m_pZantor(zantor),
      m_pBoard(board),
      m_pStage(stage),
      m_pData(data),
      m_Hooks(std::move(hooks)) {
  SetTemplateSize(342, 305);
  const std::string title = res::Localized("Setup of IRF measurement conditions", "IRF計測条件の設定");
  setWindowTitle(Q(title));
  using plat::ui::kNoId;
  plat::ui::AddLabel(*this, IDC_HEADING, title, {7, 6, 328, 10})->setAlignment(Qt::AlignCenter);
  plat::ui::AddLabel(*this, kNoId, res::Localized("Measurement Condition", "計測条件"), {10, 25, 88, 8});
  plat::ui::AddLabel(*this, IDC_FILE, "", {100, 23, 130, 12})->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  plat::ui::AddButton(*this, IDC_OPEN, res::Localized("Open...", "開く..."), {236, 22, 45, 14});
  plat::ui::AddButton(*this, IDC_SAVE, res::Localized("Save...", "保存..."), {286, 22, 45, 14});

  plat::ui::AddLabel(*this, kNoId, res::Localized("Emission measurement", "蛍光計測"), {10, 46, 150, 8});
  plat::ui::AddLabel(*this, kNoId, res::Localized("Excitation Wavelength", "励起波長"), {10, 64, 88, 8});
  // The LED combo and the read-only wavelength field share one place; FillLists shows the one that
  // suits the light source. The two repetition rate controls below are paired in the same way by
  // clock source.
  plat::ui::AddCombo(*this, IDC_LED, {100, 62, 130, 100});
  plat::ui::AddControl(*this, IDC_EXWL, new CNumericEdit(this), {100, 62, 50, 12})->setReadOnly(true);
  m_pExwlUnit = plat::ui::AddLabel(*this, kNoId, "nm", {153, 64, 15, 8});
  plat::ui::AddLabel(*this, kNoId, res::Localized("Emission Wavelength", "蛍光波長"), {10, 83, 88, 8});
  plat::ui::AddControl(*this, IDC_EMISSION, new CNumericEdit(this), {100, 81, 50, 12});
  // The step changes the text only. No limit is applied here; the value is checked against the
  // instrument's wavelength range when ReadControls takes it into m_Cond.
  plat::ui::AddUpDown(*this, IDC_EMISSION_SPIN, {151, 81, 10, 12}, [this](int d) {
    plat::ui::SetText(*this, IDC_EMISSION,
                      plat::Format("%.0lf", plat::ui::TextDouble(*this, IDC_EMISSION) + (d > 0 ? 1 : -1)));
  });
  plat::ui::AddLabel(*this, kNoId, "nm", {165, 83, 15, 8});
  plat::ui::AddLabel(*this, kNoId, res::Localized("Time Range", "タイムレンジ"), {10, 102, 88, 8});
  plat::ui::AddCombo(*this, IDC_RANGE, {100, 100, 90, 120});
  plat::ui::AddLabel(*this, IDC_RANGE_INFO, "", {195, 102, 140, 8});
  plat::ui::AddLabel(*this, kNoId, res::Localized("Stop Condition", "停止条件"), {10, 121, 88, 8});
  plat::ui::AddCombo(*this, IDC_STOP, {100, 119, 90, 100});
  plat::ui::AddLabel(*this, kNoId, "=", {195, 121, 8, 8});
  plat::ui::AddControl(*this, IDC_STOP_VALUE, new CNumericEdit(this), {205, 119, 50, 12});
  // The lower bound matches ShowStopValue, which shows nothing below 1: a step down from 1 gives 0
  // and is put back to 1.
  plat::ui::AddUpDown(*this, IDC_STOP_SPIN, {256, 119, 10, 12}, [this](int d) {
    const double v = plat::ui::TextDouble(*this, IDC_STOP_VALUE) + (d > 0 ? 1 : -1);
    plat::ui::SetText(*this, IDC_STOP_VALUE, plat::Format("%.0lf", std::max(v, 1.0)));
  });
  plat::ui::AddLabel(*this, IDC_STOP_UNIT, "nm", {270, 121, 65, 8});
  plat::ui::AddLabel(*this, kNoId, res::Localized("Counting Rate", "カウンティングレート"), {10, 140, 88, 8});
  plat::ui::AddControl(*this, IDC_RATE, new CNumericEdit(this), {100, 138, 50, 12});
  plat::ui::AddLabel(*this, kNoId, "%", {153, 140, 10, 8});
  plat::ui::AddLabel(*this, kNoId, res::Localized("Repetition Rate", "繰り返し周波数"), {10, 159, 88, 8});
  plat::ui::AddCombo(*this, IDC_FREQ, {100, 157, 90, 120});
  plat::ui::AddControl(*this, IDC_EXT_FREQ, new CNumericEdit(this), {100, 157, 90, 12})->setReadOnly(true);
  plat::ui::AddLabel(*this, kNoId, res::Localized("Filter", "フィルター"), {10, 178, 88, 8});
  plat::ui::AddCombo(*this, IDC_FILTER, {100, 176, 90, 100});
  plat::ui::AddCheck(*this, IDC_IRF_POINT, res::Localized("IRF Measurement point", "IRF計測ポイント"),
                     {10, 200, 150, 10});
  auto* stagePoint = plat::ui::AddControl(*this, IDC_STAGE_POINT, new CListCtrl(this), {10, 213, 200, 34});
  stagePoint->setSelectionMode(QAbstractItemView::SingleSelection);
  stagePoint->horizontalHeader()->setSectionsClickable(false);
  plat::ui::AddButton(*this, plat::IDOK, res::Localized("Start measurement", "計測開始"), {150, 283, 95, 14})
      ->setDefault(true);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {255, 283, 75, 14});

  Map().OnCommand(IDC_OPEN, this, &CIRFMeasConditionDlg::OnOpen);
  Map().OnCommand(IDC_SAVE, this, &CIRFMeasConditionDlg::OnSave);
  Map().OnNotify(IDC_STOP, plat::ui::CBN_SELCHANGE, this, &CIRFMeasConditionDlg::OnSelChangeStopCondition);
  // No ReadControls is needed first, because Refresh works from the combo's selection and reads
  // the controls itself.
  Map().OnNotify(IDC_RANGE, plat::ui::CBN_SELCHANGE, [this] { Refresh(kRefreshRange); });
  Map().OnNotify(IDC_LED, plat::ui::CBN_SELCHANGE, [this] {
    ReadControls();
    Refresh(kRefreshExcitation);
  });
  // Besides storing the field, this renews the emission default, which can be the external
  // excitation wavelength.
  Map().OnNotify(IDC_EXWL, plat::ui::EN_KILLFOCUS, [this] {
    ReadControls();
    ShowCondition();
    Refresh(kRefreshExcitation);
  });
  // Reading and then showing again replaces a text that was not accepted by the value the
  // condition kept, and brings accepted ones into the field's number format.
  for (int id : {IDC_EMISSION, IDC_STOP_VALUE, IDC_RATE, IDC_EXT_FREQ})
    Map().OnNotify(id, plat::ui::EN_KILLFOCUS, [this] {
      ReadControls();
      ShowCondition();
    });
  // Only the information line changes at once. The selected rate enters m_Cond with the next
  // ReadControls, at the latest on save or OK.
  Map().OnNotify(IDC_FREQ, plat::ui::CBN_SELCHANGE, this, &CIRFMeasConditionDlg::ShowRangeInfo);
}

int CIRFMeasConditionDlg::MeasureMode() const { return m_pBoard->GetMeasureMode(); }

// External light has a timing record for each board kind and light index. LED light, and external
// light for which no record is found, use the LED timing, which differs between boards with and
// without TDC tables.
const CTimingSettingData& CIRFMeasConditionDlg::Timing() const {
  const auto& rec = m_pZantor->Current();
  const int kind = m_pBoard->m_BoardKind;
  if (rec.m_lightSource != 0)
    if (const CTimingSettingData* t = m_pData->GetTimingSetting(kind, rec.m_extLightIndex)) return *t;
  return m_pData->GetLEDTiming(boards::DescriptionOf(kind).UsesTdcTables());
}

// Picks the value by board kind, measuring mode and stop index, so the pointer must be fetched
// again after one of them changes. It can be null, and the callers test for that.
float* CIRFMeasConditionDlg::StopValue() {
  return irf::StopValueAt(m_Cond, irf::StopValueBase(m_pBoard->m_BoardKind, MeasureMode()), m_Cond.StopConditionIndex);
}

// Signals are blocked so that a selection made by the program does not run the handlers meant for
// the user's choice. An index outside the list clears the selection instead of picking a
// neighbour.
void CIRFMeasConditionDlg::Select(int id, int index) {
  auto* c = Control<QComboBox>(id);
  c->blockSignals(true);
  c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
  c->blockSignals(false);
}

int CIRFMeasConditionDlg::Selected(int id) const { return Control<QComboBox>(id)->currentIndex(); }

// Counts what the lists hold at this moment, so the result is meaningful only after FillLists has
// run. The time range count is that of the shortened combo and goes with firstTimeRange.
irf::ConditionLimits CIRFMeasConditionDlg::CurrentLimits() const {
  irf::ConditionLimits l;
  l.boardKind = m_pBoard->m_BoardKind;
  l.measureMode = MeasureMode();
  l.stopConditionCount = static_cast<int>(m_Stops.names.size());
  l.firstTimeRange = m_nFirstRange;
  l.timeRangeCount = Control<QComboBox>(IDC_RANGE)->count();
  l.ledCount = static_cast<int>(m_pZantor->m_ledNames.size());
  l.filterCount = static_cast<int>(m_pZantor->m_filterNames.size());
  return l;
}

bool CIRFMeasConditionDlg::OnInitDialog() {
  // The lists come first because the clamp below takes its limits from them.
  FillLists();
  // A stored condition may carry indexes the lists do not offer.
  irf::ClampConditionIndexes(m_Cond, CurrentLimits());
  // The controls must hold the condition before Refresh, which takes selections and texts from
  // them and stores them in m_Cond.
  ShowCondition();
  Refresh(kRefreshRange | kRefreshExcitation);
  // These fields are shown without decimals, so they take no decimal point; the external frequency
  // and the counting rate do.
  for (int id : {IDC_STOP_VALUE, IDC_EMISSION, IDC_EXWL}) Control<CNumericEdit>(id)->m_bAllowPoint = 0;
  for (int id : {IDC_EXT_FREQ, IDC_RATE}) Control<CNumericEdit>(id)->m_bAllowPoint = 1;
  Control<CNumericEdit>(IDC_RATE)->m_bAcceptZero = 1;
  const auto& rec = m_pZantor->Current();
  m_Cond.BoardType = m_pBoard->m_BoardKind;
  m_Cond.TimingFile = Timing().Name;
  m_Cond.ExistPorem = m_pZantor->m_bEmissionConnected;
  m_Cond.ExistPorex = m_pZantor->m_bExcitationConnected;
  m_Cond.PoremAngle = rec.m_excitationAngle;
  m_Cond.PorexAngle = rec.m_emissionAngle;
  ShowRangeInfo();
  return true;
}

void CIRFMeasConditionDlg::FillLists() {
  const CTimingSettingData& t = Timing();
  auto* led = Control<QComboBox>(IDC_LED);
  auto* range = Control<QComboBox>(IDC_RANGE);
  auto* filter = Control<QComboBox>(IDC_FILTER);
  // Signals stay blocked while the lists are rebuilt, otherwise clearing and adding entries would
  // report selections from half-filled lists.
  for (auto* c : {led, range, filter}) {
    c->blockSignals(true);
    c->clear();
  }
  for (const auto& n : m_pZantor->m_ledNames) led->addItem(Q(n));
  std::vector<std::string> ranges;
  m_pBoard->GetTimeRangeList(&ranges);
  // Keeps the first range inside the board's list; an empty list gives 0.
  m_nFirstRange = std::clamp(t.TimeRangeCutNoMin, 0, std::max(0, static_cast<int>(ranges.size()) - 1));
  int end = static_cast<int>(ranges.size());
  // TimeRangeCutNo is an exclusive end and is never taken below the first range. With 12 ranges, a
  // minimum of 2 and a cut at 8, ranges 2 to 7 remain, and combo entry 0 stands for range 2.
  if (m_pBoard->Description().rangesCutByTiming) end = std::min(end, std::max(t.TimeRangeCutNo, m_nFirstRange));
  // Ranges the timing record cannot serve are not offered.
  end = m_pBoard->ServedRangeEnd(t, m_nFirstRange, end);
  for (int i = m_nFirstRange; i < end; ++i) range->addItem(Q(ranges[static_cast<std::size_t>(i)]));
  for (const auto& n : m_pZantor->m_filterNames) filter->addItem(Q(n));
  for (auto* c : {led, range, filter}) c->blockSignals(false);
  FillStopConditions();
  FillRepetitionRates();
  FillStagePoint();
  const auto& rec = m_pZantor->Current();
  // An internal clock offers a choice of rates, an external one only shows the frequency held in
  // the instrument's record.
  GetDlgItem(IDC_FREQ)->setVisible(rec.m_clockSource == 0);
  GetDlgItem(IDC_EXT_FREQ)->setVisible(rec.m_clockSource != 0);
  GetDlgItem(IDC_LED)->setVisible(rec.m_lightSource == 0);
  GetDlgItem(IDC_EXWL)->setVisible(rec.m_lightSource != 0);
  m_pExwlUnit->setVisible(rec.m_lightSource != 0);
  // The stage pointer may be null; the measurement point is offered only with a connected stage.
  const bool stage = m_pStage != nullptr && m_pStage->m_bConnected != 0;
  GetDlgItem(IDC_IRF_POINT)->setVisible(stage);
  GetDlgItem(IDC_STAGE_POINT)->setVisible(stage);
  plat::ui::SetText(*this, IDC_EXT_FREQ, irf::FrequencyText(rec.m_repetitionFrequency));
}

void CIRFMeasConditionDlg::FillStopConditions() {
  auto* stop = Control<QComboBox>(IDC_STOP);
  // Clearing the combo loses its selection, so it is kept here and restored if the new list still
  // has that entry. Entry 6 of the old list becomes entry 0 when the new one has only five.
  const int remembered = stop->currentIndex();
  m_Stops = {};
  m_pBoard->GetStopConditionList(&m_Stops.names, &m_Stops.units, &m_Stops.enabled);
  // Has to happen before the combo is filled, so that a combo entry and the same index into
  // m_Stops mean the same condition.
  irf::DropCursorStop(m_pBoard->m_BoardKind, m_Stops);
  stop->blockSignals(true);
  stop->clear();
  for (const auto& n : m_Stops.names) stop->addItem(Q(n));
  const int at = remembered >= 0 && remembered < stop->count() ? remembered : 0;
  stop->setCurrentIndex(stop->count() > 0 ? at : -1);
  stop->blockSignals(false);
  // The index follows the selection, so the value shown next is that of the selected entry.
  m_Cond.StopConditionIndex = std::max(0, stop->currentIndex());
}

// Offers the rates between two limits of the timing record, or the whole table for external light
// with an external clock. If the instrument's present rate lies outside, it is moved to the nearer
// limit first. When that fails, the error is shown and the method returns before the combo,
// m_nFirstRate and m_nLastRate are touched.
bool CIRFMeasConditionDlg::FillRepetitionRates() {
  const auto& rec = m_pZantor->Current();
  int first = 0, last = reprate::kCount - 1;
  if (!(rec.m_lightSource != 0 && rec.m_clockSource != 0)) {
    const CTimingSettingData& t = Timing();
    // ExtLightMax gives the lower table index and ExtLightMin the upper one. The second clamp
    // starts at first, so at least one rate is left even when the record's limits cross.
    first = std::clamp(t.ExtLightMax, 0, reprate::kCount - 1);
    last = std::clamp(t.ExtLightMin, first, reprate::kCount - 1);
  }
  const int now = rec.m_clockFrequency;
  if (now < first || now > last) {
    // With limits 2 and 5, a present index of 1 moves to 2 and one of 7 moves to 5.
    const int target = now < first ? first : last;
    // A hook, if set, takes the place of the instrument call. Both report success with 0.
    const int r = m_Hooks.setClockFrequency ? m_Hooks.setClockFrequency(target) : m_pZantor->SetClockFrequency(target);
    if (r != 0) {
      std::string text;
      CZantor::GetErrorText(r, &text);
      plat::MessageBox(text, "", plat::MB_OK);
      return false;
    }
  }
  auto* freq = Control<QComboBox>(IDC_FREQ);
  freq->blockSignals(true);
  freq->clear();
  for (int i = first; i <= last; ++i) freq->addItem(reprate::kTable[static_cast<std::size_t>(i)].name);
  freq->blockSignals(false);
  m_nFirstRate = first;
  m_nLastRate = last;
  return true;
}

void CIRFMeasConditionDlg::FillStagePoint() {
  auto* list = Control<CListCtrl>(IDC_STAGE_POINT);
  list->DeleteAllItems();
  while (list->GetColumnCount() > 0) list->removeColumn(0);
  // Two equal columns fill the width inside the frame; the lower bound keeps a width of at least 1
  // for a very narrow list.
  const int half = std::max(1, (list->width() - 2 * list->frameWidth()) / 2);
  list->InsertColumn(0, res::LoadString(2002), LVCFMT_CENTER, half);
  list->InsertColumn(1, res::LoadString(2003), LVCFMT_CENTER, half);
  const int row = list->InsertItem(0, plat::Format("%.03f", m_pData->GetSettings().IRFStagePointX));
  list->SetItemText(row, 1, plat::Format("%.03f", m_pData->GetSettings().IRFStagePointY));
  for (int c = 0; c < 2; ++c)
    if (QTableWidgetItem* item = list->item(row, c)) item->setTextAlignment(Qt::AlignCenter);
}

void CIRFMeasConditionDlg::ShowStopValue() {
  if (float* v = StopValue()) {
    // Corrects the condition itself and not just the text, so that both agree when the field is
    // read back.
    if (*v < 1) *v = 1;
    plat::ui::SetText(*this, IDC_STOP_VALUE, plat::Format("%.0lf", static_cast<double>(*v)));
  }
}

// Writes m_Cond to the controls and on the way corrects indexes the present lists cannot show, so
// calling it may change the condition. It expects filled lists and works for an empty one, where
// the selection is cleared.
void CIRFMeasConditionDlg::ShowCondition() {
  plat::ui::SetText(*this, IDC_FILE, m_Cond.FileName);
  plat::ui::SetText(*this, IDC_EXWL, plat::Format("%.0lf", Timing().EXWL));
  plat::ui::SetText(*this, IDC_EMISSION, plat::Format("%.0lf", m_Cond.MonochromatorWavelength));
  plat::ui::SetText(*this, IDC_RATE, plat::Format("%.1lf", m_Cond.GetCountingRate() * 100));
  const int ranges = Control<QComboBox>(IDC_RANGE)->count();
  // An index past the end goes to 0 and the next line lifts it to the first offered range, so the
  // order matters. With first range 2 and six entries, 2 to 7 are kept, while 9 becomes 0 and then
  // 2.
  if (m_Cond.TimeRangeIndex >= m_nFirstRange + ranges) m_Cond.TimeRangeIndex = 0;
  if (m_Cond.TimeRangeIndex < m_nFirstRange) m_Cond.TimeRangeIndex = m_nFirstRange;
  Select(IDC_RANGE, m_Cond.TimeRangeIndex - m_nFirstRange);
  const int stops = static_cast<int>(m_Stops.names.size());
  if (m_Cond.StopConditionIndex < 0 || m_Cond.StopConditionIndex >= stops) m_Cond.StopConditionIndex = 0;
  Select(IDC_STOP, m_Cond.StopConditionIndex);
  ShowStopValue();
  // An empty rate list (a refused rate change) leaves the index alone.
  const int rates = Control<QComboBox>(IDC_FREQ)->count();
  if (rates > 0 && (m_Cond.FrequencySelect - m_nFirstRate >= rates || m_Cond.FrequencySelect - m_nFirstRate < 0))
    m_Cond.FrequencySelect = m_nFirstRate;
  // The condition stores the index into the full rate table: with first rate 2, index 4 selects
  // entry 2.
  Select(IDC_FREQ, m_Cond.FrequencySelect - m_nFirstRate);
  Select(IDC_LED, m_Cond.LEDSelect);
  Select(IDC_FILTER, m_Cond.FilterSelect);
  const auto s = static_cast<std::size_t>(m_Cond.StopConditionIndex);
  plat::ui::SetText(*this, IDC_STOP_UNIT, s < m_Stops.units.size() ? m_Stops.units[s] : "");
  // Units and flags are looked up with a size test of their own; an entry without a flag counts as
  // one that takes no value.
  const bool valueOn = s < m_Stops.enabled.size() && m_Stops.enabled[s] != 0;
  plat::ui::Enable(*this, IDC_STOP_VALUE, valueOn);
  plat::ui::Enable(*this, IDC_STOP_SPIN, valueOn);
  Control<QCheckBox>(IDC_IRF_POINT)->setChecked(m_Cond.IRFMeasPoint != 0);
  plat::ui::Enable(*this, IDC_RATE, m_pBoard->ShowsCountingRate());
}

// Takes all controls into m_Cond. Combos without a selection are skipped, and texts go through
// checks that are given the old value to fall back on. Since whatever stands in a field is stored,
// a caller that changes m_Cond directly has to update the control before calling this.
void CIRFMeasConditionDlg::ReadControls() {
  const CLifetimeMeasCond before = m_Cond;
  // A text that is no value of its field keeps what the condition held.
  m_Cond.ExternalExcitationWavelength =
      condvalue::Wavelength(plat::ui::TextDouble(*this, IDC_EXWL), m_Cond.ExternalExcitationWavelength);
  m_Cond.ExternalFrequency = condvalue::Frequency(m_pZantor->Current().m_repetitionFrequency, m_Cond.ExternalFrequency);
  // An empty list (a failed rate change) keeps what was there.
  if (Selected(IDC_FREQ) >= 0) m_Cond.FrequencySelect = Selected(IDC_FREQ) + m_nFirstRate;
  if (Selected(IDC_LED) >= 0) m_Cond.LEDSelect = Selected(IDC_LED);
  const double emission = plat::ui::TextDouble(*this, IDC_EMISSION);
  // The stop index must be stored before StopValue is called below, which uses it to find the
  // value that receives the text.
  if (Selected(IDC_STOP) >= 0) m_Cond.StopConditionIndex = Selected(IDC_STOP);
  if (Selected(IDC_RANGE) >= 0) m_Cond.TimeRangeIndex = Selected(IDC_RANGE) + m_nFirstRange;
  if (Selected(IDC_FILTER) >= 0) m_Cond.FilterSelect = Selected(IDC_FILTER);
  if (float* v = StopValue())
    *v = irf::ClampStopValue(m_Cond.StopConditionIndex, plat::ui::TextDouble(*this, IDC_STOP_VALUE), *v);
  // The field shows percent and the condition holds a fraction: 0.05 is shown as 5.0 and read back
  // as 0.05.
  m_Cond.GetCountingRate() =
      condvalue::CountingRateOr(plat::ui::TextDouble(*this, IDC_RATE) / 100.0, m_Cond.GetCountingRate());
  m_Cond.MonochromatorWavelength =
      condvalue::EmissionIn(emission, m_Cond.MonochromatorWavelength, m_pZantor->m_dMinWL, m_pZantor->m_dMaxWL);
  m_Cond.IRFMeasPoint = Control<QCheckBox>(IDC_IRF_POINT)->isChecked() ? 1 : 0;
  // A condition changed by hand is no longer the one in the file, so the file name is dropped.
  if (!m_Cond.IsEqual(before)) m_Cond.FileName.clear();
}

// Brings in the defaults that depend on the chosen range or excitation, as the flags ask, then
// stores and shows the result. The flags are bits and can be combined. A light source above 2
// leaves everything as it is.
void CIRFMeasConditionDlg::Refresh(int flags) {
  const auto& rec = m_pZantor->Current();
  if (rec.m_lightSource > 2) return;
  const CTimingSettingData& t = Timing();
  const int kind = m_pBoard->m_BoardKind;
  if (flags & kRefreshRange) {
    const int range = std::max(0, Selected(IDC_RANGE)) + m_nFirstRange;
    // A range without a rate of its own keeps the present selection. Otherwise the rate is held
    // inside the offered part of the table: with limits 2 and 5, rate 7 becomes 5 and selects
    // entry 3.
    if (auto rate = irf::RateOfTimeRange(m_pData->GetSettings(), t, kind, m_pData->GetSettings().BoardConfig,
                                         m_pBoard->GetChannelIndex(), range))
      Select(IDC_FREQ, std::clamp(*rate, m_nFirstRate, m_nLastRate) - m_nFirstRate);
    if (boards::DescriptionOf(kind).hasMeasureModes) {
      // The board must know the new range before it is asked for its stop list and mode.
      m_pBoard->SetTimeRangeIndex(range);
      FillStopConditions();
      // The new stop value has to be in the field before ReadControls, or the text of the former
      // condition would be stored as the value of the new one.
      ShowStopValue();
      ReadControls();
      ShowCondition();
    }
    // Comes after ShowCondition, which would select the old filter again; the ReadControls at the
    // end stores the new one.
    Select(IDC_FILTER, t.Filter);
  }
  if (flags & kRefreshExcitation) {
    const std::vector<int> nominal(m_pZantor->m_ledWavelengths.begin(), m_pZantor->m_ledWavelengths.end());
    m_Cond.MonochromatorWavelength =
        irf::DefaultEmissionWavelength(t, rec.m_lightSource, Selected(IDC_LED), nominal,
                                       plat::ui::TextDouble(*this, IDC_EXWL), m_Cond.MonochromatorWavelength);
    // ReadControls below reads the wavelength back from this text, so without this line the old
    // text would overwrite the new default.
    plat::ui::SetText(*this, IDC_EMISSION, plat::Format("%.0lf", m_Cond.MonochromatorWavelength));
  }
  ShowStopValue();
  ReadControls();
  ShowCondition();
  ShowRangeInfo();
}

void CIRFMeasConditionDlg::OnSelChangeStopCondition() {
  const int sel = Selected(IDC_STOP);
  if (sel < 0) return;
  const auto s = static_cast<std::size_t>(sel);
  plat::ui::SetText(*this, IDC_STOP_UNIT, s < m_Stops.units.size() ? m_Stops.units[s] : "");
  const bool valueOn = s < m_Stops.enabled.size() && m_Stops.enabled[s] != 0;
  plat::ui::Enable(*this, IDC_STOP_VALUE, valueOn);
  plat::ui::Enable(*this, IDC_STOP_SPIN, valueOn);
  // Must be set before ShowStopValue, which finds the value through this index.
  m_Cond.StopConditionIndex = sel;
  ShowStopValue();
}

void CIRFMeasConditionDlg::ShowRangeInfo() {
  const auto& rec = m_pZantor->Current();
  irf::RangeInfoInput in;
  in.boardKind = m_pBoard->m_BoardKind;
  in.channels = static_cast<long long>(m_pBoard->GetChannelCount());
  in.measureMode = MeasureMode();
  in.lightSource = rec.m_lightSource;
  in.clockSource = rec.m_clockSource;
  in.startStopMode = rec.m_startStopMode;
  in.rateIndex = Selected(IDC_FREQ) + m_nFirstRate;
  // The threshold depends on both the timing record and the measuring mode, so it is looked up
  // anew each time.
  in.threshold = irf::DirectionThreshold(Timing(), in.measureMode);
  plat::ui::SetText(*this, IDC_RANGE_INFO, irf::RangeInfoText(in));
}

void CIRFMeasConditionDlg::OnOpen() {
  const auto path = plat::ui::GetOpenFileName("", "", res::LoadString(12004), this);
  if (!path) return;
  std::string message;
  if (!irf::OpenImcFile(*path, m_Cond, CurrentLimits(), &message)) {
    plat::MessageBox(message, "", plat::MB_OK);
    return;
  }
  // The file replaces the condition as a whole, so the controls are written and not read; reading
  // them here would put the former entries over those of the file.
  ShowCondition();
}

void CIRFMeasConditionDlg::OnSave() {
  // Takes in a field that is still being edited, so that the file holds what the dialog shows.
  ReadControls();
  const auto path = plat::ui::GetSaveFileName("", "", "", res::LoadString(12004), res::LoadString(12005), this);
  if (!path) return;
  if (!irf::SaveImcFile(*path, m_Cond, m_pBoard->m_BoardKind)) plat::MessageBox(*path, "", plat::MB_OK);
}

void CIRFMeasConditionDlg::OnOK() {
  // A field that still has the focus may not have been stored yet, so everything is read once more
  // before closing.
  ReadControls();
  EndDialog(plat::IDOK);
}

// Returns 1 and updates cond only when the dialog ends with OK. Cancel, or a missing instrument,
// board or data manager, gives 0 and leaves cond alone; the stage may be null.
int RunIrfMeasConditionDlg(CLifetimeMeasCond& cond, CZantor* zantor, CCountingBoard* board, CXYStage* stage,
                           CDataManager* data, QWidget* parent, IrfCondHooks hooks) {
  if (!zantor || !board || !data) return 0;
  CIRFMeasConditionDlg dlg(zantor, board, stage, data, std::move(hooks), parent);
  // Has to be set before DoModal, because OnInitDialog fills the controls from it.
  dlg.m_Cond = cond;
  if (dlg.DoModal() != plat::IDOK) return 0;
  cond = dlg.m_Cond;
  return 1;
}
