/*
 * Builds the basic and detail set-up dialogs and turns the user's changes into card calls. Both
 * fill their controls from the card's Shown() and do so again after a change, so the screen
 * follows what the card holds rather than what was typed. The basic dialog keeps no values of its
 * own; the detail dialog keeps the last loaded set in m_Values, to detect edits and to complete
 * calls that take several settings together. m_pCard must be set before DoModal, because the
 * handlers use it directly.
 */
#include "app/boards/ui/TCC900SetupDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

using plat::ui::SetText;

namespace {

void ShowError(const char* text) { plat::MessageBox(text, "", plat::MB_OK | plat::MB_ICONERROR); }

// Gives -1 both when the control does not exist and when nothing is selected; the handlers pass
// that on to the card as the index.
int Selection(const plat::ui::Dialog& dlg, int id) {
  auto* c = dlg.Control<QComboBox>(id);
  return c ? c->currentIndex() : -1;
}

// An index outside the list clears the selection instead of leaving the old entry: with the four
// channel entries, 0 to 3 select and 4 gives -1.
void Select(plat::ui::Dialog& dlg, int id, int index) {
  if (auto* c = dlg.Control<QComboBox>(id)) c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}

}  // namespace

// ---- basic ------------------------------------------------------------------------

CTCC900BasicSetupDlg::CTCC900BasicSetupDlg() {
  setWindowTitle(plat::ui::Q(res::Localized("TCC900 Setup", "TCC900 設定")));
  SetTemplateSize(200, 130);
  plat::ui::AddLabel(*this, -1, res::Localized("Time Range", "時間レンジ"), {7, 9, 60, 10});
  // The position in this list is the index exchanged with the card, not the time itself: "50ns" is
  // index 4. Reordering the entries would change which range a selection applies.
  plat::ui::AddCombo(
      *this, IDC_RANGE, {70, 7, 60, 120},
      {"2.5ns", "5ns", "10ns", "20ns", "50ns", "100ns", "200ns", "500ns", "1us", "2us", "5us", "10us", "20us", "50us"});
  plat::ui::AddLabel(*this, -1, res::Localized("Delay", "遅延"), {7, 25, 60, 10});
  plat::ui::AddCombo(*this, IDC_DELAY, {70, 23, 60, 120}, {});
  plat::ui::AddRadio(*this, nullptr, IDC_NORMAL, res::Localized("Normal", "通常"), {7, 41, 60, 12});
  plat::ui::AddRadio(*this, nullptr, IDC_REVERSE, res::Localized("Reverse", "反転"), {70, 41, 60, 12});
  plat::ui::AddLabel(*this, -1, res::Localized("Stop Condition", "停止条件"), {7, 59, 60, 10});
  // The order is the stop condition code: 0 PeakCounts, 1 Time, 2 Manual. ShowValues picks the
  // unit text by the same codes.
  plat::ui::AddCombo(*this, IDC_STOP, {70, 57, 60, 60}, {"PeakCounts", "Time", "Manual"});
  plat::ui::AddEdit(*this, IDC_STOP_VALUE, {70, 73, 50, 12});
  plat::ui::AddUpDown(*this, IDC_STOP_SPIN, {121, 73, 10, 12}, [](int) {});
  plat::ui::AddLabel(*this, IDC_STOP_UNIT, "", {134, 75, 40, 10});
  plat::ui::AddLabel(*this, -1, res::Localized("Channel", "チャンネル"), {7, 91, 60, 10});
  plat::ui::AddCombo(*this, IDC_CHANNEL, {70, 89, 60, 60}, {"512", "1024", "2048", "4096"});
  plat::ui::AddButton(*this, IDC_SETTING, res::Localized("Setting", "詳細設定"), {143, 7, 50, 14});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {143, 109, 50, 14});
  Map().OnNotify(IDC_DELAY, plat::ui::CBN_SELCHANGE, this, &CTCC900BasicSetupDlg::OnDelay);
  Map().OnCommand(IDC_NORMAL, [this] { OnDirection(0); });
  Map().OnCommand(IDC_REVERSE, [this] { OnDirection(1); });
  Map().OnNotify(IDC_RANGE, plat::ui::CBN_SELCHANGE, this, &CTCC900BasicSetupDlg::OnRange);
  Map().OnNotify(IDC_CHANNEL, plat::ui::CBN_SELCHANGE, this, &CTCC900BasicSetupDlg::OnChannel);
  Map().OnNotify(IDC_STOP, plat::ui::CBN_SELCHANGE, this, &CTCC900BasicSetupDlg::OnStopCondition);
  Map().OnNotify(IDC_STOP_VALUE, plat::ui::EN_KILLFOCUS, this, &CTCC900BasicSetupDlg::OnKillFocusStopValue);
  Map().OnCommand(IDC_SETTING, this, &CTCC900BasicSetupDlg::OnSetting);
}

bool CTCC900BasicSetupDlg::OnInitDialog() {
  // Without a card the dialog cancels itself before any value is read.
  if (!m_pCard) {
    EndDialog(plat::IDCANCEL);
    return true;
  }
  auto* delay = Control<QComboBox>(IDC_DELAY);
  // One entry per calibration delay in the card's order, so the combo position is the delay index
  // given to SetDelayIndex. The list must be filled before ShowValues, which would otherwise find
  // no entry to select.
  delay->clear();
  for (double d : m_pCard->CalibrationDelays()) delay->addItem(plat::ui::Q(plat::Format("%.1lf", d)));
  ShowValues();
  return true;
}

void CTCC900BasicSetupDlg::ShowValues() {
  const auto v = m_pCard->Shown();
  Select(*this, IDC_CHANNEL, v.channelIndex);
  Select(*this, IDC_DELAY, v.delayIndex);
  Select(*this, IDC_STOP, v.stopCondition);
  Select(*this, IDC_RANGE, v.timeRange);
  SetText(*this, IDC_STOP_VALUE, plat::Format("%.2lf", static_cast<double>(v.stopValue)));
  Control<QRadioButton>(v.direction == 1 ? IDC_REVERSE : IDC_NORMAL)->setChecked(true);
  SetText(*this, IDC_STOP_UNIT, v.stopCondition == 0 ? "Counts" : (v.stopCondition == 1 ? "s" : ""));
  const bool debug = m_pCard->DebugTiming();
  // The delay combo and the direction radios are left out here and so stay usable without the
  // debug-timing flag.
  for (int id : {IDC_RANGE, IDC_STOP, IDC_CHANNEL, IDC_STOP_VALUE, IDC_STOP_SPIN}) plat::ui::Enable(*this, id, debug);
}

void CTCC900BasicSetupDlg::OnDelay() {
  if (m_pCard->SetDelayIndex(Selection(*this, IDC_DELAY)) != 0) ShowError("Error");
  ShowValues();
}

// The card changes direction first; only when it accepts does the instrument follow and the cell
// timing get applied. If the instrument refuses, its error is shown, but the card keeps the new
// direction and the timing is still applied.
void CTCC900BasicSetupDlg::OnDirection(int direction) {
  if (m_pCard->SetReverseData(direction) != 0) {
    ShowError("Error");
  } else {
    if (m_pZantor && !m_pZantor->SetStartStopMode(direction)) ShowError("Zantor Error");
    if (m_pCard->ApplyCellTiming() != 0) ShowError("Error");
  }
  if (m_pCard->DebugTiming() && m_pCard->ApplyAll() != 1) ShowError("Error");
  ShowValues();
}

void CTCC900BasicSetupDlg::OnRange() {
  const int r = m_pCard->ApplyTimeRangeIndex(Selection(*this, IDC_RANGE));
  // The cell timing is applied only if the range was accepted, because || stops at the first
  // failure; either failure gives the same single box.
  if (r != 0 || m_pCard->ApplyCellTiming() != 0) ShowError("Error");
  if (m_pCard->DebugTiming() && m_pCard->ApplyAll() != 1) ShowError("Error");
  ShowValues();
}

void CTCC900BasicSetupDlg::OnChannel() {
  if (m_pCard->ApplyNumChansIndex(Selection(*this, IDC_CHANNEL)) != 0) ShowError("Error");
  ShowValues();
}

// SetStopMode takes all three parts at once, so the stored value and stop words are sent along
// with the new condition; this keeps them unchanged.
void CTCC900BasicSetupDlg::OnStopCondition() {
  const auto v = m_pCard->Shown();
  if (m_pCard->SetStopMode(v.stopValue, Selection(*this, IDC_STOP), v.stopWords) != 0) ShowError("Error");
  ShowValues();
}

void CTCC900BasicSetupDlg::OnKillFocusStopValue() {
  if (!m_pCard->DebugTiming()) return;
  const auto v = m_pCard->Shown();
  const float value = static_cast<float>(plat::ui::TextDouble(*this, IDC_STOP_VALUE));
  if (m_pCard->SetStopMode(value, v.stopCondition, v.stopWords) != 0) ShowError("Error");
  ShowValues();
}

void CTCC900BasicSetupDlg::OnSetting() {
  CTCC900DetailSetupDlg detail;
  // The card has to be handed over before DoModal, or the detail dialog closes at once. No refresh
  // follows, as the detail dialog sends none of the settings shown here.
  detail.m_pCard = m_pCard;
  detail.DoModal();
}

// ---- detail -------------------------------------------------------------------------

CTCC900DetailSetupDlg::CTCC900DetailSetupDlg() {
  setWindowTitle(plat::ui::Q(res::Localized("TCC900 Setup", "TCC900 設定")));
  SetTemplateSize(250, 170);
  // One row per input side: the control ids and the column's left edge. The loop below places both
  // columns from it, with the ON box 54 units right of the edge, so at 114 and 204.
  const struct {
    const char* name;
    int thr, zero, offset, use, div;
    int x;
  } sides[2] = {{"Start", IDC_START_THR, IDC_START_ZERO, IDC_START_OFFSET, IDC_START_USE, IDC_START_DIV, 60},
                {"Stop", IDC_STOP_THR, IDC_STOP_ZERO, IDC_STOP_OFFSET, IDC_STOP_USE, IDC_STOP_DIV, 150}};
  plat::ui::AddLabel(*this, -1, res::Localized("Threshold", "しきい値"), {7, 21, 50, 10});
  plat::ui::AddLabel(*this, -1, res::Localized("Zero Cross", "ゼロクロス"), {7, 37, 50, 10});
  plat::ui::AddLabel(*this, -1, res::Localized("Offset", "オフセット"), {7, 53, 50, 10});
  plat::ui::AddLabel(*this, -1, res::Localized("Divider", "分周"), {7, 69, 50, 10});
  for (const auto& s : sides) {
    plat::ui::AddLabel(*this, -1, s.name, {s.x, 7, 50, 10});
    plat::ui::AddEdit(*this, s.thr, {s.x, 19, 50, 12});
    plat::ui::AddEdit(*this, s.zero, {s.x, 35, 50, 12});
    plat::ui::AddEdit(*this, s.offset, {s.x, 51, 50, 12});
    plat::ui::AddCheck(*this, s.use, "ON", {s.x + 54, 51, 30, 12});
    // The card gets the position, not the factor: "4" is index 2.
    plat::ui::AddCombo(*this, s.div, {s.x, 67, 50, 60}, {"1", "2", "4", "8"});
  }
  const struct {
    const char* name;
    int id, x, y;
  } tac[5] = {{"DAC", IDC_DAC, 7, 89},
              {"Offset 1", IDC_OFFSET1, 87, 89},
              {"Offset 2", IDC_OFFSET2, 167, 89},
              {"Q-Stop Delay", IDC_QSTOP, 7, 115},
              {"Reset Length", IDC_RESET, 87, 115}};
  for (const auto& t : tac) {
    plat::ui::AddLabel(*this, -1, t.name, {t.x, t.y, 70, 10});
    plat::ui::AddEdit(*this, t.id, {t.x, t.y + 11, 50, 12});
    // Each spin button takes the id after its edit, for example 1150 for the DAC edit 1149, so
    // those ids must stay free.
    plat::ui::AddUpDown(*this, t.id + 1, {t.x + 51, t.y + 11, 10, 12}, [](int) {});
  }
  const struct {
    const char* name;
    int id, x;
  } checks[5] = {{"Dither", IDC_DITHER, 7},
                 {"Time averaging", IDC_AVERAGE, 52},
                 {"Test Mode", IDC_TEST, 122},
                 {"ADC1", IDC_ADC1, 177},
                 {"ADC2", IDC_ADC2, 212}};
  for (const auto& c : checks)
    plat::ui::AddCheck(*this, c.id, c.name, {c.x, 141, c.id == IDC_AVERAGE ? 68 : (c.id == IDC_TEST ? 53 : 44), 12});
  plat::ui::AddButton(*this, IDC_SAVE, res::Localized("Save", "保存"), {137, 153, 50, 14});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {193, 153, 50, 14});
  for (int id : {IDC_START_THR, IDC_STOP_THR, IDC_START_ZERO, IDC_STOP_ZERO, IDC_START_OFFSET, IDC_STOP_OFFSET})
    Map().OnNotify(id, plat::ui::EN_KILLFOCUS, [this, id] { OnCFD(id); });
  Map().OnNotify(IDC_START_DIV, plat::ui::CBN_SELCHANGE, [this] { OnDivider(true); });
  Map().OnNotify(IDC_STOP_DIV, plat::ui::CBN_SELCHANGE, [this] { OnDivider(false); });
  Map().OnCommand(IDC_START_USE, [this] { OnUseOffset(true); });
  Map().OnCommand(IDC_STOP_USE, [this] { OnUseOffset(false); });
  for (int id : {IDC_DAC, IDC_OFFSET1, IDC_OFFSET2, IDC_QSTOP, IDC_RESET})
    Map().OnNotify(id, plat::ui::EN_KILLFOCUS, [this, id] { OnTAC(id); });
  for (int id : {IDC_DITHER, IDC_AVERAGE, IDC_TEST, IDC_ADC1, IDC_ADC2})
    Map().OnCommand(id, [this, id] { OnCheck(id); });
}

bool CTCC900DetailSetupDlg::OnInitDialog() {
  if (!m_pCard) {
    EndDialog(plat::IDCANCEL);
    return true;
  }
  if (QWidget* save = GetDlgItem(IDC_SAVE)) save->hide();
  LoadValues();
  return true;
}

// Replaces m_Values as well as the texts. OnCFD and OnTAC compare against this copy, so it has to
// be renewed after each card call.
void CTCC900DetailSetupDlg::LoadValues() {
  m_Values = m_pCard->Shown();
  const auto& v = m_Values;
  const auto f = [](float x) { return plat::Format("%.1f", static_cast<double>(x)); };
  SetText(*this, IDC_START_THR, f(v.cfd.startThreshold));
  SetText(*this, IDC_STOP_THR, f(v.cfd.stopThreshold));
  SetText(*this, IDC_START_ZERO, f(v.cfd.startZeroCross));
  SetText(*this, IDC_STOP_ZERO, f(v.cfd.stopZeroCross));
  SetText(*this, IDC_START_OFFSET, f(v.cfd.startOffset));
  SetText(*this, IDC_STOP_OFFSET, f(v.cfd.stopOffset));
  Control<QCheckBox>(IDC_START_USE)->setChecked(v.useStartOffset != 0);
  Control<QCheckBox>(IDC_STOP_USE)->setChecked(v.useStopOffset != 0);
  plat::ui::Enable(*this, IDC_START_OFFSET, v.useStartOffset != 0);
  plat::ui::Enable(*this, IDC_STOP_OFFSET, v.useStopOffset != 0);
  Select(*this, IDC_START_DIV, v.startDivider);
  Select(*this, IDC_STOP_DIV, v.stopDivider);
  SetText(*this, IDC_DAC, plat::Format("%d", v.tacDac));
  SetText(*this, IDC_OFFSET1, plat::Format("%d", v.tacOffset1));
  SetText(*this, IDC_OFFSET2, plat::Format("%d", v.tacOffset2));
  SetText(*this, IDC_QSTOP, plat::Format("%d", v.qStopDelay));
  SetText(*this, IDC_RESET, plat::Format("%d", v.resetLength));
  Control<QCheckBox>(IDC_DITHER)->setChecked(v.dither != 0);
  Control<QCheckBox>(IDC_AVERAGE)->setChecked(v.timeAveraging != 0);
  Control<QCheckBox>(IDC_TEST)->setChecked(v.testMode != 0);
  Control<QCheckBox>(IDC_ADC1)->setChecked(v.adc1 != 0);
  Control<QCheckBox>(IDC_ADC2)->setChecked(v.adc2 != 0);
}

// Reloading also after a failure puts the card's values back in the controls and in m_Values, so
// the next comparison starts from the real state.
void CTCC900DetailSetupDlg::After(int status) {
  if (status != 0) ShowError("Error");
  LoadValues();
}

void CTCC900DetailSetupDlg::OnCFD(int id) {
  const bool offset = id == IDC_START_OFFSET || id == IDC_STOP_OFFSET;
  if (offset && !m_pCard->DebugTiming()) return;
  // The card takes all six levels together, so a copy of the loaded set is sent with just the
  // edited member replaced.
  ITCC900SetupCard::CFD cfd = m_Values.cfd;
  const float value = static_cast<float>(plat::ui::TextDouble(*this, id));
  switch (id) {
    case IDC_START_THR:
      cfd.startThreshold = value;
      break;
    case IDC_START_ZERO:
      cfd.startZeroCross = value;
      break;
    case IDC_START_OFFSET:
      cfd.startOffset = value;
      break;
    case IDC_STOP_THR:
      cfd.stopThreshold = value;
      break;
    case IDC_STOP_ZERO:
      cfd.stopZeroCross = value;
      break;
    default:
      cfd.stopOffset = value;
      break;
  }
  if (cfd == m_Values.cfd) return;  // left without a change
  After(m_pCard->SetCFDParams(cfd));
}

// Both dividers go out in one call, the untouched one from m_Values. With stored indices 1 and 2,
// choosing "8" on the start side sends 3 and 2.
void CTCC900DetailSetupDlg::OnDivider(bool start) {
  const int sel = Selection(*this, start ? IDC_START_DIV : IDC_STOP_DIV);
  After(m_pCard->SetInputFreqDividers(start ? sel : m_Values.startDivider, start ? m_Values.stopDivider : sel));
}

void CTCC900DetailSetupDlg::OnUseOffset(bool start) {
  if (!m_pCard->DebugTiming()) {
    LoadValues();
    return;
  }
  // The flag is stored first and the CFD levels are then sent again, read afresh from the card.
  // SetUseOffset returns nothing, so the error box can only reflect the second call.
  m_pCard->SetUseOffset(start, Control<QCheckBox>(start ? IDC_START_USE : IDC_STOP_USE)->isChecked() ? 1 : 0);
  After(m_pCard->SetCFDParams(m_pCard->Shown().cfd));
}

void CTCC900DetailSetupDlg::OnTAC(int id) {
  if (!m_pCard->DebugTiming()) return;
  const int value = plat::ui::TextInt(*this, id);
  // v refers to m_Values, which After overwrites on reload, so v must not be relied on for the old
  // values once After has run.
  const auto& v = m_Values;
  switch (id) {
    case IDC_DAC:
      // The DAC and both offsets form one call. Changing the DAC from 10 to 12 with offsets 3 and
      // 4 sends 12, 3, 4; leaving the field unchanged sends nothing.
      if (value != v.tacDac) After(m_pCard->SetTACDAC(value, v.tacOffset1, v.tacOffset2));
      break;
    case IDC_OFFSET1:
      if (value != v.tacOffset1) After(m_pCard->SetTACDAC(v.tacDac, value, v.tacOffset2));
      break;
    case IDC_OFFSET2:
      if (value != v.tacOffset2) After(m_pCard->SetTACDAC(v.tacDac, v.tacOffset1, value));
      break;
    case IDC_QSTOP:
      if (value != v.qStopDelay) After(m_pCard->SetTACTiming(value, v.resetLength));
      break;
    default:
      if (value != v.resetLength) After(m_pCard->SetTACTiming(v.qStopDelay, value));
      break;
  }
}

void CTCC900DetailSetupDlg::OnCheck(int id) {
  if (!m_pCard->DebugTiming()) {
    LoadValues();  // nothing is sent: the box shows the stored state again
    return;
  }
  const int on = Control<QCheckBox>(id)->isChecked() ? 1 : 0;
  switch (id) {
    case IDC_DITHER:
      After(m_pCard->SetDither(on));
      break;
    case IDC_AVERAGE:
      After(m_pCard->SetTimeAveraging(on));
      break;
    case IDC_TEST:
      After(m_pCard->SetTestMode(on));
      break;
    case IDC_ADC1:
      // The two ADC switches travel as a pair, so the other one is repeated from m_Values.
      After(m_pCard->SetADCs(on, m_Values.adc2));
      break;
    default:
      After(m_pCard->SetADCs(m_Values.adc1, on));
      break;
  }
}
