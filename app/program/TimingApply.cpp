/*
 * Sends the timing record of the light source in use to the instrument and to a card, Parvel or
 * TDC board. Each Apply method starts with Common, which makes the board's record current, picks
 * the timing record and sets the clock and light sources. The method then reads the board's time
 * range and uses it as a column in the timing tables; for the card and TDC tables the row is the
 * start/stop mode or direction. Values read before Common describe the state on entry, because
 * Common can switch the current record and rewrite its light mode. ZantorTimingTarget carries the
 * commands to the controller and boards.
 */
#include "app/program/TimingApply.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/boards/CountingBoard.h"
#include "app/boards/TCC900.h"
#include "app/boards/TDC.h"
#include "app/instrument/Zantor.h"
#include "app/messages/MeasType.h"

namespace program {

namespace {
// The position given to SelectLED when the light source is external.
constexpr int kExternalLEDPosition = 8;
constexpr int kParvelFirstChannelIndex = 4;
// In Hz and descending, so a larger index is a slower clock: index 0 is 10 MHz, 12 is 1 kHz and 26
// is 0.02 Hz. Comparisons of clock indexes in this file rely on that order.
constexpr double kFrequencies[27] = {10000000, 5000000, 2000000, 1000000, 500000, 200000, 100000, 50000, 20000,
                                     10000,    5000,    2000,    1000,    500,    200,    100,    50,    20,
                                     10,       5,       2,       1,       0.5,    0.2,    0.1,    0.05,  0.02};
template <class A>
bool InRange(const A& a, int i) {
  return i >= 0 && static_cast<size_t>(i) < a.size();
}
}  // namespace

double RepetitionFrequencyOf(int index) { return index >= 0 && index < 27 ? kFrequencies[index] : 0.0; }

// A failed command only clears ok and the remaining steps still run, so a caller has to look at
// both the returned record and ok. The board's record has already been made current when null
// comes back.
const CTimingSettingData* TimingApply::Common(bool tdc, int* newMode, bool* ok) {
  const int useBoard = m_Data.GetSettings().UseBoard;
  // A board that uses the TDC tables takes its LED timing from them even when the caller did not
  // ask for the TDC.
  const bool tdcGroup = tdc || boards::DescriptionOf(useBoard).UsesTdcTables();
  // Has to precede LightMode and ExternalIndex, which read from the record this call makes
  // current.
  m_Target.UseBoardRecord(tdc ? BOARD_KIND_TDC : useBoard);
  const int mode = m_Target.LightMode();
  const CTimingSettingData* record = nullptr;
  if (mode == 0) {
    record = tdcGroup ? &m_Data.GetTDCLEDTiming() : &m_Data.GetBoardLEDTiming();
    *newMode = 0;
  } else if (mode == 1 || mode == 2) {
    // A light index without a record sends nothing: there is no timing to apply.
    record = m_Data.GetTimingSetting(tdc ? BOARD_KIND_TDC : useBoard, m_Target.ExternalIndex());
    // Past this check the mode is recomputed from the record: a stored 1 with a nonzero TrigType
    // becomes 2, and a stored 2 with TrigType 0 becomes 1.
    if (record == nullptr) return nullptr;
    *newMode = record->TrigType != 0 ? 2 : 1;
  } else {
    return nullptr;
  }
  // The clock source is sent only when it differs from the cached one.
  if (record->TrigType != m_Target.CachedClockSource() && m_Target.SetClockSource(record->TrigType) != 0) *ok = false;
  // Read before StoreLightMode overwrites it; the test below needs the previous mode to tell
  // whether an external source is being left.
  const int cachedMode = m_Target.CachedLightMode();
  m_Target.StoreLightMode(*newMode);
  if (*newMode != 0) {
    if (m_Target.SelectLED(kExternalLEDPosition) != 0) *ok = false;
  } else if (cachedMode != 0) {
    // Coming back from an external source restores the LED that was selected before it. If the
    // previous mode was already LED, no selection is sent.
    if (m_Target.SelectLED(m_Target.LEDBeforeExternal()) != 0) *ok = false;
  }
  return record;
}

// Picks the filter position from the measurement type and the light mode. It runs after Common, so
// LightMode here is the recomputed mode. An IRF measurement uses one position whatever the light
// source; an external source has one for lifetime and one for everything else; an LED needs a
// lookup by LED index.
void TimingApply::Filter(const CTimingSettingData& record, bool* ok) {
  const int useBoard = m_Data.GetSettings().UseBoard;
  if (m_MeasType == MEAS_TYPE_SM_IRF) {
    if (m_Target.MoveFilter(record.Filter) != 0) *ok = false;
    return;
  }
  if (m_Target.LightMode() != 0) {
    if (m_Target.MoveFilter(m_MeasType == MEAS_TYPE_SM_LIFETIME ? record.FilterLife : record.FilterSpect) != 0)
      *ok = false;
    return;
  }
  // Stays -1 when UseBoard is outside the board kinds; the range check below then clears ok and no
  // filter moves.
  int led = -1;
  if (m_MeasType == MEAS_TYPE_SPECTRUM && useBoard >= 0 && useBoard < kBoardKindCount) {
    led = m_Data.GetSpectMeasCond(useBoard).LEDSelect;
  } else if (m_MeasType == MEAS_TYPE_SM_SPECTRUM || m_MeasType == MEAS_TYPE_SM_LIFETIME ||
             m_MeasType == MEAS_TYPE_SM_ANISOTROPY) {
    // The MeasType in the settings decides here, not m_MeasType, which only brought us into this
    // branch.
    const bool ani = m_Data.GetSettings().MeasType == 1;
    if (ani)
      led = m_Data.GetAniSMCondition().LEDSelect;
    else if (useBoard >= 0 && useBoard < kBoardKindCount)
      led = m_Data.GetSMConditionOf(useBoard).LEDSelect;
  } else {
    // Other measurement types leave the filter where it is, and that does not count as a failure.
    return;
  }
  // The LED index comes from a condition file: one outside the table moves nothing.
  if (!InRange(record.FilterLED, led)) {
    *ok = false;
    return;
  }
  const int filter = record.FilterLED[static_cast<size_t>(led)];
  if (filter >= 0) {
    if (m_Target.MoveFilter(filter) != 0) *ok = false;
  } else {
    // A negative table entry means the position follows from the LED index, skipping position 5:
    // LED 4 goes to 4, LED 5 to 6.
    m_Target.MoveFilter(led <= 4 ? led : led + 1);  // a failure of this fallback is ignored
  }
}

// Returns false early when there is no record or the time range is outside the tables; commands
// sent up to that point stay in effect. After that, failures are collected in ok and the sequence
// runs to its end.
bool TimingApply::ApplyTimingCard(bool applyFilter, bool applyFrequency) {
  bool ok = true;
  // Slot 0 stands for the LED; external light index 0 uses slot 1, index 1 slot 2.
  if (m_Tcc900Debug) m_Target.CardSetTimingSlot(m_Target.LightMode() != 0 ? m_Target.ExternalIndex() + 1 : 0);
  // Kept from before Common, which may rewrite the mode. The start/stop branch below goes by this
  // value.
  const int entryMode = m_Target.LightMode();
  int mode = 0;
  const CTimingSettingData* record = Common(false, &mode, &ok);
  if (record == nullptr) return false;
  if (applyFilter) Filter(*record, &ok);
  // Must come before CardTimeRange is read, since it may move the card to another range.
  if (m_StoredRange) m_Target.CardKeepRangeServed(*record);
  const int r = m_Target.CardTimeRange();
  // Row 0 of CardDelay stands for the other per-range tables: r indexes them below without a
  // further check, so they need at least as many columns.
  if (!InRange(m_Data.GetSettings().TimerangeFreq, r) || !InRange(record->CardDelay[0], r)) return false;
  // Sent before the start/stop choice below, which depends on the clock index.
  if (applyFrequency && m_Target.SetClockFrequency(m_Data.GetSettings().TimerangeFreq[static_cast<size_t>(r)]) != 0)
    ok = false;
  // With an external clock on entry the start/stop mode is left alone and the reverse flag follows
  // it.
  if (entryMode == 2) {
    m_Target.CardSetReverse(m_Target.StartStopMode() == 1 ? 1 : 0);
  } else {
    // Indexes 0 and 1 (10 and 5 MHz) call for start/stop mode 1; from index 2 (2 MHz) on it is
    // mode 0.
    const int ss = m_Target.ClockFrequency() <= 1 ? 1 : 0;
    if (m_Target.SetStartStopMode(ss) == 0) {
      // Sends the timing and delay cached for the mode just set; the record's own values follow
      // through the same setters at the end.
      if (m_Target.AutoDelay()) {
        if (m_Target.SetTriggerTiming(m_Target.CachedTriggerTiming(ss)) != 0) ok = false;
        if (m_Target.SetTriggerDelay(m_Target.CachedTriggerDelay(ss)) != 0) ok = false;
      }
    } else {
      ok = false;
    }
    m_Target.CardSetReverse(ss);
  }
  // Read back after the switch, so the row matches the mode the instrument record holds. Mode 1
  // with range 3 takes CardOffset1[1][3].
  const size_t p = m_Target.StartStopMode() == 1 ? 1 : 0;
  const size_t rr = static_cast<size_t>(r);
  if (!m_Target.CardSetCFD(record->StartThreshold[p], record->StartZeroC[p], record->StopThreshold[p],
                           record->StopZeroC[p]))
    ok = false;
  if (!m_Target.CardSetTACDAC(record->CardOffset1[p][rr], record->CardOffset2[p][rr])) ok = false;
  if (!m_Target.CardSetTACTiming(r)) ok = false;
  m_Target.Pause(100);
  if (!m_Target.CardSetDelayIndex(record->CardDelay[p][rr])) ok = false;
  if (!m_Target.CardSetDividers(record->CardStartDivider[p][rr], record->CardStopDivider[p][rr])) ok = false;
  if (m_Target.SetTriggerTiming(record->ZantorDelayTiming[p][rr]) != 0) ok = false;
  if (m_Target.SetTriggerDelay(record->ZantorDelay[p][rr]) != 0) ok = false;
  return ok;
}

// Stricter than the other two: a failure in Common, in the trigger commands or in the card's
// thresholds ends it at once. Only a failed clock command is left to the final result. The filter
// is not touched.
bool TimingApply::ApplyTimingParvel(bool applyFrequency) {
  bool ok = true;
  const int entryMode = m_Target.LightMode();
  // Taken before Common, because the record that becomes current there may hold another start/stop
  // mode.
  const int entryStartStop = m_Target.StartStopMode();
  int mode = 0;
  const CTimingSettingData* record = Common(false, &mode, &ok);
  if (record == nullptr || !ok) return false;
  const int c = m_Target.ParvelChannel(), t = m_Target.ParvelTimeRange();
  const auto& s = m_Data.GetSettings();
  // The channel is the row and the time range the column. The same pair indexes the two delay
  // tables below, which therefore need the same shape as ParvelTimerangeFreq.
  if (!InRange(s.ParvelTimerangeFreq, c) || !InRange(s.ParvelTimerangeFreq[0], t)) return false;
  const size_t cc = static_cast<size_t>(c), tt = static_cast<size_t>(t);
  // The trigger timing takes the timing table and the delay the delay table.
  if (m_Target.SetTriggerTiming(s.ParvelTimerangeDelayTiming[cc][tt]) != 0) return false;
  if (m_Target.SetTriggerDelay(s.ParvelTimerangeDelayVal[cc][tt]) != 0) return false;
  // Only this board configuration also sets the card's reverse flag and thresholds; the row comes
  // from the start/stop mode on entry.
  if (s.BoardConfig == BOARD_CONFIG_CARD_OR_PARVEL) {
    const size_t p = entryStartStop == 1 ? 1 : 0;
    m_Target.CardSetReverse(static_cast<int>(p));
    if (!m_Target.CardSetCFD(record->StartThreshold[p], record->StartZeroC[p], record->StopThreshold[p],
                             record->StopZeroC[p]))
      return false;
  }
  if (applyFrequency) {
    int v = s.ParvelTimerangeFreq[cc][tt];
    const bool externalClock = entryMode != 0 && record->TrigType != 0;
    if (externalClock) {
      // An externally clocked source is held only to the indexes of the frequency table.
      v = std::clamp(v, 0, 26);
    } else {
      // ExtLightMax is the lower bound because a smaller index is a faster clock. With ExtLightMax
      // 3 and ExtLightMin 20, index 1 becomes 3 (1 MHz) and 25 becomes 20 (2 Hz). If the two
      // limits cross, ExtLightMin wins.
      v = std::max(v, record->ExtLightMax);
      v = std::min(v, record->ExtLightMin);
    }
    if (m_Target.SetClockFrequency(v) != 0) ok = false;
  }
  return ok;
}

// The direction settled in the middle selects the row of the offset and trigger tables, so it has
// to be known before the trigger commands at the end.
bool TimingApply::ApplyTimingTdc(bool applyFilter, bool applyFrequency, bool applyTriggerTiming) {
  bool ok = true;
  const int entryMode = m_Target.LightMode();
  int mode = 0;
  const CTimingSettingData* record = Common(true, &mode, &ok);
  if (record == nullptr) return false;
  if (applyFilter) Filter(*record, &ok);
  const int r = m_Target.TdcTimeRange();
  if (!InRange(record->ZantorFreq, r)) return false;
  const size_t rr = static_cast<size_t>(r);
  // Unlike the card, the TDC takes its clock index from the timing record and not from the
  // settings.
  if (applyFrequency && m_Target.SetClockFrequency(record->ZantorFreq[rr]) != 0) ok = false;
  int direction = 0;
  if (entryMode == 2) {
    // With an external clock on entry, the direction follows the existing start/stop mode and the
    // repetition frequency is the light source's own.
    direction = m_Target.StartStopMode() == 1 ? 1 : 0;
    m_Target.TdcSetDirection(direction, r);
    m_Target.Pause(100);
    m_Target.TdcSetRepetitionFrequency(m_Target.RepetitionFrequencyOfExternalLight());
  } else {
    const int threshold = DirectionThreshold(*record, m_Target.TdcMeasureMode());
    // Otherwise the start/stop mode is set to 0 whatever the clock, and the direction alone
    // depends on the frequency.
    if (m_Target.SetStartStopMode(0) == 0) {
      if (m_Target.AutoDelay()) {
        if (m_Target.SetTriggerTiming(m_Target.CachedTriggerTiming(0)) != 0) ok = false;
        if (m_Target.SetTriggerDelay(m_Target.CachedTriggerDelay(0)) != 0) ok = false;
      }
    } else {
      ok = false;
    }
    // With a threshold of 5, index 6 (100 kHz) gives direction 0 and index 5 (200 kHz) gives
    // direction 1.
    direction = m_Target.ClockFrequency() > threshold ? 0 : 1;
    m_Target.TdcSetDirection(direction, r);
    m_Target.Pause(100);
    m_Target.TdcSetRepetitionFrequency(RepetitionFrequencyOf(m_Target.ClockFrequency()));
  }
  const size_t d = static_cast<size_t>(direction);
  if (m_Target.TdcAdjustActive()) {
    // The timing dialog's working copy stands for the record while it adjusts.
    const CTimingSettingData& a = m_Data.GetTDCAdjustTiming();
    // While adjusting, applyTriggerTiming is not consulted: the adjusted timing and delay are sent
    // in any case.
    m_Target.TdcStoreAdjust(a.TDCOffset[d][rr], direction, r);
    if (m_Target.SetTriggerTiming(a.TDCZantorDelayTiming[d][rr]) != 0) ok = false;
    if (m_Target.SetTriggerDelay(a.TDCZantorDelay[d][rr]) != 0) ok = false;
  } else if (applyTriggerTiming) {
    if (m_Target.SetTriggerTiming(record->TDCZantorDelayTiming[d][rr]) != 0) ok = false;
    if (m_Target.SetTriggerDelay(record->TDCZantorDelay[d][rr]) != 0) ok = false;
  } else {
    // Without trigger timing both values go to zero, the delay only if nothing before it failed.
    if (m_Target.SetTriggerTiming(0) != 0) ok = false;
    if (ok && m_Target.SetTriggerDelay(0) != 0) ok = false;
  }
  if (!m_Target.TdcApplyThreshold()) ok = false;
  return ok;
}

// ---- The program's target ------------------------------------------------

int ZantorTimingTarget::LightMode() const { return m_Z.m_pCurrent ? m_Z.m_pCurrent->m_lightSource : 0; }
// With no current record these readers return 0, which TimingApply takes as LED mode, start/stop
// mode 0 and the fastest clock.
int ZantorTimingTarget::ExternalIndex() const { return m_Z.m_pCurrent ? m_Z.m_pCurrent->m_extLightIndex : 0; }
int ZantorTimingTarget::StartStopMode() const { return m_Z.m_pCurrent ? m_Z.m_pCurrent->m_startStopMode : 0; }
int ZantorTimingTarget::ClockFrequency() const { return m_Z.m_pCurrent ? m_Z.m_pCurrent->m_clockFrequency : 0; }
int ZantorTimingTarget::CachedClockSource() const { return m_Z.m_cache.m_clockSource; }
int ZantorTimingTarget::CachedLightMode() const { return m_Z.m_cache.m_lightSource; }
int ZantorTimingTarget::LEDBeforeExternal() const { return m_Z.m_nLEDBeforeExternal; }
bool ZantorTimingTarget::AutoDelay() const { return m_Z.m_bAutoDelay != 0; }
// Two slots are cached, one per start/stop mode; any nonzero mode reads the second.
int ZantorTimingTarget::CachedTriggerTiming(int mode) const { return m_Z.m_cache.m_triggerTiming[mode ? 1 : 0]; }
int ZantorTimingTarget::CachedTriggerDelay(int mode) const { return m_Z.m_cache.m_triggerDelay[mode ? 1 : 0]; }
// The controller is left pointing at tables reached through m_Data, so these must outlive its use
// of them.
void ZantorTimingTarget::UseBoardRecord(int boardKind) {
  const bool tdc = boards::DescriptionOf(boardKind).UsesTdcTables();
  m_Z.m_pLightTiming = &m_Data.GetLEDTiming(tdc);
  m_Z.m_pExtLights = &m_Data.GetExtLightTable(tdc);
  m_Z.SelectRecord(boardKind);
}
// Writing both keeps the cache in step, so the next Common sees this mode as the previous one.
void ZantorTimingTarget::StoreLightMode(int mode) {
  m_Z.Current().m_lightSource = mode;
  m_Z.m_cache.m_lightSource = mode;
}
int ZantorTimingTarget::SetClockSource(int source) { return m_Z.SetClockSource(source); }
int ZantorTimingTarget::SelectLED(int position) { return m_Z.SelectLED(position); }
int ZantorTimingTarget::MoveFilter(int position) { return m_Z.MoveFilter(position); }
int ZantorTimingTarget::SetClockFrequency(int index) { return m_Z.SetClockFrequency(index); }
int ZantorTimingTarget::SetStartStopMode(int mode) { return m_Z.SetStartStopMode(mode); }
int ZantorTimingTarget::SetTriggerTiming(int value) { return m_Z.SetTriggerTiming(value); }
int ZantorTimingTarget::SetTriggerDelay(int value) { return m_Z.SetTriggerDelay(value); }
int ZantorTimingTarget::CardTimeRange() const { return m_Card.GetTimeRangeIndex(); }
void ZantorTimingTarget::CardSetReverse(int reverse) { m_Card.SetReverseData(static_cast<uint8_t>(reverse)); }
// The record has no threshold offsets here, so the card's present ones are passed back unchanged.
// The card returns 0 when done, which becomes true.
bool ZantorTimingTarget::CardSetCFD(float startThreshold, float startZeroC, float stopThreshold, float stopZeroC) {
  const tagTCC900SETTING& s = m_Card.Setting();
  const tagTCC900CFD start{startThreshold, s.StartCFD.ThresholdOffset, startZeroC};
  const tagTCC900CFD stop{stopThreshold, s.StopCFD.ThresholdOffset, stopZeroC};
  return m_Card.SetCFDParams(&start, &stop) == 0;
}
bool ZantorTimingTarget::CardSetTACDAC(int offset1, int offset2) {
  return m_Card.SetTACDAC(m_Card.Setting().DAC, offset1, offset2) == 0;
}
// The range is not used: the values come from the card's current settings.
bool ZantorTimingTarget::CardSetTACTiming(int range) {
  (void)range;
  const tagTCC900SETTING& s = m_Card.Setting();
  return m_Card.SetTACTiming(s.QStopDelay, s.ResetLength) == 0;
}
bool ZantorTimingTarget::CardSetDelayIndex(int index) { return m_Card.SetDelayIndex(index) == 0; }
// The casts keep the low 8 bits, so dividers must lie within 0..255; 256 would arrive as 0.
bool ZantorTimingTarget::CardSetDividers(int start, int stop) {
  return m_Card.SetInputFreqDividers(static_cast<uint8_t>(start), static_cast<uint8_t>(stop)) == 0;
}
void ZantorTimingTarget::CardSetTimingSlot(int slot) { m_Card.SetTimingSlot(slot); }
bool ZantorTimingTarget::CardKeepRangeServed(const CTimingSettingData& record) {
  return m_Card.KeepRangeServed(record);
}
// Sleeps on the calling thread, so a card or TDC application that passes its range check takes at
// least 100 ms.
void ZantorTimingTarget::Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
int ZantorTimingTarget::TdcTimeRange() const { return m_Tdc.GetTimeRangeIndex(); }
int ZantorTimingTarget::TdcMeasureMode() const { return m_Tdc.GetMeasureMode(); }
void ZantorTimingTarget::TdcSetDirection(int direction, int range) {
  (void)range;
  m_Tdc.SetReverseData(direction);
}
// Nowhere to keep it: neither the module's set-up record nor the blocks its
// library reads have a repetition frequency, and no measurement step reads
// one from the module (the rate-based targets take the instrument's).
void ZantorTimingTarget::TdcSetRepetitionFrequency(double hz) { (void)hz; }
double ZantorTimingTarget::RepetitionFrequencyOfExternalLight() const {
  return m_Z.m_pCurrent ? m_Z.m_pCurrent->m_repetitionFrequency : 0.0;
}
// Nonzero means success here, the reverse of the card's calls.
bool ZantorTimingTarget::TdcApplyThreshold() { return m_Tdc.ApplyThreshold() != 0; }
bool ZantorTimingTarget::TdcAdjustActive() const { return m_Tdc.m_AdjustActive != 0; }
// Only stores the three values in the module object; no command is sent from here.
void ZantorTimingTarget::TdcStoreAdjust(double offset, int direction, int range) {
  m_Tdc.m_AdjustOffset = offset;
  m_Tdc.m_AdjustDirection = direction;
  m_Tdc.m_AdjustTimingIndex = range;
}
// The board counts its channel settings from 4 (512 channels); the tables'
// rows from 0.
int ZantorTimingTarget::ParvelChannel() const {
  // Channel setting 4 gives row 0 and 6 gives row 2. Settings below 4, or no board, also give row
  // 0; rows past the table are rejected by ApplyTimingParvel.
  return m_Parvel ? std::max(0, m_Parvel->GetChannelIndex() - kParvelFirstChannelIndex) : 0;
}
int ZantorTimingTarget::ParvelTimeRange() const { return m_Parvel ? m_Parvel->GetTimeRangeIndex() : 0; }

}  // namespace program
