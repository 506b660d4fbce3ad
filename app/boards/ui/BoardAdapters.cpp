/*
 * Forwards calls made through small dialog-side interfaces to a Parvel board, a TCC900 card or a
 * general board, converting types, units of success and record layouts on the way. No adapter here
 * keeps a copy of board data between calls: each getter reads the board afresh and each setter
 * passes its values straight on. Where a signed value meets a narrower or unsigned one, it is
 * clamped when read and mostly range-checked when written, with kTCC900OutOfRange returned before
 * the card is touched.
 */
#include "app/boards/ui/BoardAdapters.h"

#include <algorithm>
#include <climits>

// ---- Parvel

IParvelDialogBoard::AdjustData CParvelDialogBoard::GetAdjustData() const {
  AdjustData d;
  d.AdjustIntegCount = m_Parvel.m_AdjustIntegCount;
  d.IntegrationTimes = m_Parvel.m_AdjustData.IntegrationTimes;
  d.MaxCountingRate = m_Parvel.m_AdjustData.MaxCountingRate;
  d.MaxCountToleranceUpper = m_Parvel.m_AdjustData.MaxCountToleranceUpper;
  d.MaxCountToleranceLower = m_Parvel.m_AdjustData.MaxCountToleranceLower;
  return d;
}

// IntegrationTimes is raised to at least 1, so 0 or a negative entry is stored as 1; the other
// values go in unchanged.
void CParvelDialogBoard::SetAdjustData(const AdjustData& d) {
  m_Parvel.m_AdjustIntegCount = d.AdjustIntegCount;
  m_Parvel.m_AdjustData.IntegrationTimes = std::max(1, d.IntegrationTimes);
  m_Parvel.m_AdjustData.MaxCountingRate = d.MaxCountingRate;
  m_Parvel.m_AdjustData.MaxCountToleranceUpper = d.MaxCountToleranceUpper;
  m_Parvel.m_AdjustData.MaxCountToleranceLower = d.MaxCountToleranceLower;
}

BoardStopCondition CParvelDialogBoard::GetStopCondition() const {
  // Zeroed first, so a field the board does not fill reads as 0.
  STOP_CONDITION c{};
  m_Parvel.GetStopCondition(&c);
  return {c.Condition, c.Value};
}

void CParvelDialogBoard::SetStopCondition(const BoardStopCondition& c) {
  const STOP_CONDITION s{c.index, c.value};
  m_Parvel.SetStopCondition(&s);
}

int CParvelDialogBoard::GetChannelCount() const {
  // The board counts in 64 bits: a negative count becomes 0, which ReadData refuses, and one above
  // INT_MAX is capped instead of wrapping in the cast.
  return static_cast<int>(std::clamp<int64_t>(m_Parvel.GetChannelCount(), 0, INT_MAX));
}

bool CParvelDialogBoard::GetCountingRate(uint32_t* rate) {
  int r = 0;
  if (m_Parvel.GetCountingRate(&r) != 1) return false;
  // A negative rate is reported as 0; cast directly, -1 would read as 4294967295. On failure the
  // caller's value stays untouched.
  if (rate) *rate = static_cast<uint32_t>(std::max(0, r));
  return true;
}

// With no channels the caller's vector is left as it was; otherwise it is resized and zeroed
// before the read, so its old contents are gone even when false is returned.
bool CParvelDialogBoard::ReadData(std::vector<double>& data) {
  const int n = GetChannelCount();
  if (n <= 0) return false;
  data.assign(static_cast<size_t>(n), 0.0);
  return m_Parvel.ReadData(data.data(), n) == 1;
}

double CParvelDialogBoard::LastFrameSum() const { return m_Parvel.LastFrameSum(); }

// ---- TCC900 as the rate monitor

bool CTCC900RateMonitor::GetCountingRate(uint32_t* start, uint32_t* stop) {
  int s = 0, p = 0;
  // The two sources signal success differently: GetCountingRate returns 1, GetSignalRates returns
  // 0.
  if (m_Card.m_DummyMode) {
    // The dummy card gives one simulated rate.
    if (m_Card.GetCountingRate(&s) != 1) return false;
    p = s;
  } else if (m_Card.Ctrl().GetSignalRates(&s, &p) != 0) {
    return false;
  }
  if (start) *start = static_cast<uint32_t>(std::max(0, s));
  if (stop) *stop = static_cast<uint32_t>(std::max(0, p));
  return true;
}

// ---- TCC900 set-up

const tagTCC900SETTING& CTCC900SetupCardAdapter::ShownRecord() const {
  // The current cell is shown only while debug timing is on and a cell exists; otherwise the
  // card's own setting is used.
  if (m_Card.m_DebugTiming)
    if (const tagTCC900SETTING* cell = m_Card.CurrentCell()) return *cell;
  return m_Card.Setting();
}

ITCC900SetupCard::Values CTCC900SetupCardAdapter::Shown() const {
  const tagTCC900SETTING& s = ShownRecord();
  Values v;
  v.timeRange = s.TimeRange;
  v.delayIndex = s.Delay;
  v.direction = s.NormalReverse;
  v.stopCondition = s.StopMode.Condition;
  v.channelIndex = s.NumChansIndex;
  v.stopValue = s.StopMode.Value;
  v.stopWords = {s.StopMode.Extra[0], s.StopMode.Extra[1], s.StopMode.Extra[2]};
  v.cfd.startThreshold = s.StartCFD.Threshold;
  v.cfd.startZeroCross = s.StartCFD.ZeroCLevel;
  v.cfd.startOffset = s.StartCFD.ThresholdOffset;
  v.cfd.stopThreshold = s.StopCFD.Threshold;
  v.cfd.stopZeroCross = s.StopCFD.ZeroCLevel;
  v.cfd.stopOffset = s.StopCFD.ThresholdOffset;
  v.useStartOffset = s.UseStartCFDOffset;
  v.useStopOffset = s.UseStopCFDOffset;
  v.startDivider = s.StartInputDivider;
  v.stopDivider = s.StopInputDivider;
  v.tacDac = s.DAC;
  v.tacOffset1 = s.OffsetCh1;
  v.tacOffset2 = s.OffsetCh2;
  // The unsigned word is capped before the cast: 3000000000 shows as 2147483647, not as a negative
  // number.
  v.qStopDelay = static_cast<int>(std::min<uint32_t>(s.QStopDelay, INT_MAX));
  v.resetLength = static_cast<int>(std::min<uint32_t>(s.ResetLength, INT_MAX));
  v.dither = s.Dither;
  v.timeAveraging = s.TimeAveraging;
  v.testMode = s.TestMode;
  v.adc1 = s.ADC1;
  v.adc2 = s.ADC2;
  return v;
}

std::array<double, 12> CTCC900SetupCardAdapter::CalibrationDelays() const {
  std::array<double, 12> out{};
  // Ties the array's fixed size to the card's delay count, so a change of that constant stops the
  // build instead of leaving the loop short or overrunning.
  static_assert(kTCC900Delays == 12);
  for (size_t i = 0; i < out.size(); ++i) out[i] = m_Card.m_DelayValues[i];
  return out;
}

int CTCC900SetupCardAdapter::SetReverseData(int direction) {
  // Checked before narrowing, since 256 cast to uint8_t would become 0 and pass as a valid
  // direction.
  if (direction < 0 || direction > 1) return kTCC900OutOfRange;
  return m_Card.SetReverseData(static_cast<uint8_t>(direction));
}

int CTCC900SetupCardAdapter::ApplyAll() {
  // Applies the card's own setting, not the debug-timing cell, and passes a copy, so changes to
  // the card's record during the call cannot alter the input.
  const tagTCC900SETTING record = m_Card.Setting();
  return m_Card.ApplyAll(&record);
}

int CTCC900SetupCardAdapter::SetStopMode(float value, int condition, const std::array<int, 3>& words) {
  const tagTCC900STOPMODE mode{value, condition, {words[0], words[1], words[2]}};
  return m_Card.SetStopMode(&mode);
}

int CTCC900SetupCardAdapter::SetCFDParams(const CFD& cfd) {
  // Positional initialisation: the offset comes before the zero-cross level here, unlike the order
  // in which Shown fills the fields.
  const tagTCC900CFD start{cfd.startThreshold, cfd.startOffset, cfd.startZeroCross};
  const tagTCC900CFD stop{cfd.stopThreshold, cfd.stopOffset, cfd.stopZeroCross};
  return m_Card.SetCFDParams(&start, &stop);
}

int CTCC900SetupCardAdapter::SetInputFreqDividers(int start, int stop) {
  // Both dividers must lie in 0..3; one bad value rejects the pair, so neither is changed alone.
  if (start < 0 || start > 3 || stop < 0 || stop > 3) return kTCC900OutOfRange;
  return m_Card.SetInputFreqDividers(static_cast<uint8_t>(start), static_cast<uint8_t>(stop));
}

void CTCC900SetupCardAdapter::SetUseOffset(bool start, int on) {
  // The flag is changeable with the debug-timing flag only, where the cell
  // is the record shown; the card keeps no setter of its own for it.
  if (tagTCC900SETTING* cell = m_Card.CurrentCell())
    (start ? cell->UseStartCFDOffset : cell->UseStopCFDOffset) = on ? 1 : 0;
}

int CTCC900SetupCardAdapter::SetTACTiming(int qStopDelay, int resetLength) {
  // A negative value would turn into a huge unsigned one in the casts below.
  if (qStopDelay < 0 || resetLength < 0) return kTCC900OutOfRange;
  return m_Card.SetTACTiming(static_cast<uint32_t>(qStopDelay), static_cast<uint32_t>(resetLength));
}

int CTCC900SetupCardAdapter::SetADCs(int adc1, int adc2) { return m_Card.SetADCs(adc1 ? 1 : 0, adc2 ? 1 : 0); }

// ---- Rate check

bool CRateCheckBoard::IsReverse() const { return m_Board.IsDataReversed(); }

int CRateCheckBoard::ProtectMode() const {
  if (!m_Board.Description().hasMeasureModes) return TDC_MODE_M_SINGLE;
  // A board with measure modes never reports one below TDC_MODE_M_SINGLE; lower values are raised
  // to it.
  return std::max<int>(TDC_MODE_M_SINGLE, m_Board.GetMeasureMode());
}

bool CRateCheckBoard::RatioIsPercentage() const {
  // The cast gives null for a board that is not a CTDC, and 10.0 then takes the place of the
  // set-up factor.
  const auto* tdc = dynamic_cast<const CTDC*>(&m_Board);
  return m_Board.Description().RatioIsPercentage(tdc != nullptr ? tdc->SetupFactor() : 10.0);
}
