/*
 * Adapts the TDC board object to the two interfaces its dialogs use, one for regulation and
 * progress and one for timing adjustment. Both adapters hold only a reference to the board, so
 * they keep no state and must not outlive it. On the way, status codes become bool and several
 * numbers are brought into range.
 */
#include "app/boards/ui/TDCDialogBoard.h"

#include <algorithm>
#include <cmath>
#include <limits>

ITDCDialogBoard::AdjustData CTDCDialogBoard::GetAdjustData() const {
  AdjustData d;
  d.AdjustIntegCount.assign(std::begin(m_TDC.m_AdjustIntegCount), std::end(m_TDC.m_AdjustIntegCount));
  d.CountingRateWarning.assign(std::begin(m_TDC.m_CountingRateWarning), std::end(m_TDC.m_CountingRateWarning));
  d.MaxCountingRate = m_TDC.m_AdjustData.m_MaxCountingRate;
  d.BaseTimeCh = m_TDC.m_AdjustData.m_BaseTimeCh;
  d.MaxCountToleranceUpper = m_TDC.m_AdjustData.m_MaxCountToleranceUpper;
  d.MaxCountToleranceLower = m_TDC.m_AdjustData.m_MaxCountToleranceLower;
  return d;
}

// The two tables filled by GetAdjustData are not written back; only the four single values are.
void CTDCDialogBoard::SetAdjustData(const AdjustData& d) {
  m_TDC.m_AdjustData.m_MaxCountingRate = d.MaxCountingRate;
  m_TDC.m_AdjustData.m_BaseTimeCh = d.BaseTimeCh;
  m_TDC.m_AdjustData.m_MaxCountToleranceUpper = d.MaxCountToleranceUpper;
  m_TDC.m_AdjustData.m_MaxCountToleranceLower = d.MaxCountToleranceLower;
}

BoardStopCondition CTDCDialogBoard::GetStopCondition() const {
  STOP_CONDITION c{};
  m_TDC.GetStopCondition(&c);
  return {c.Condition, c.Value};
}

void CTDCDialogBoard::SetStopCondition(const BoardStopCondition& cond) {
  const STOP_CONDITION c{cond.index, cond.value};
  m_TDC.SetStopCondition(&c);
}

int CTDCDialogBoard::GetDataUpdateCount() const { return std::max(1, m_TDC.Ctrl().m_Setup.GetDataUpdateCount()); }

bool CTDCDialogBoard::GetCountingRate(uint32_t* startRate, uint32_t* stopRate) {
  int rate = 0;
  // The board gives one rate, reported as both start and stop; a negative one becomes 0. On
  // failure the outputs stay untouched.
  if (m_TDC.GetCountingRate(&rate) != 1) return false;
  *startRate = *stopRate = static_cast<uint32_t>(std::max(0, rate));
  return true;
}

// With no channels, data is left as it was; otherwise it is resized to the channel count before
// the read, even if that then fails.
bool CTDCDialogBoard::ReadData(std::vector<double>& data) {
  const int n = GetChannelCount();
  if (n <= 0) return false;
  data.assign(static_cast<size_t>(n), 0.0);
  return m_TDC.ReadData(data.data(), n) == 1;
}

double CTDCDialogBoard::LastFrameSum() const { return m_TDC.Ctrl().m_AcquireInfo.LastFrameSum(); }

double CTDCDialogBoard::GetSignalRatio(int darkOffset) {
  double ratio = 0.0;
  // A negative offset becomes 0 first, as -1 cast to a 32-bit unsigned would give 4294967295.
  m_TDC.GetSignalRates(&ratio, static_cast<unsigned>(std::max(0, darkOffset)), std::numeric_limits<unsigned>::max(),
                       nullptr);
  return ratio;
}

void CTDCDialogBoard::SetCountModeStopCondition(int count) {
  m_TDC.Ctrl().CallOr(0, &CTDCData::m_TDC_SetCountModeStopCondition, count);
}

// ---- timing adjustment

ITDCTimingBoard::Adjustment CTDCTimingBoard::GetAdjustment() const {
  return {m_TDC.m_AdjustActive != 0, m_TDC.m_AdjustThresholdA, m_TDC.m_AdjustThresholdB,
          m_TDC.m_AdjustOffset,      m_TDC.m_AdjustDirection,  m_TDC.m_AdjustTimingIndex};
}

void CTDCTimingBoard::SetAdjustment(const Adjustment& a) {
  m_TDC.m_AdjustActive = a.active ? 1 : 0;
  m_TDC.m_AdjustThresholdA = a.pmt;
  m_TDC.m_AdjustThresholdB = a.ref;
  // A NaN or infinite offset is stored as 0.
  m_TDC.m_AdjustOffset = std::isfinite(a.offset) ? a.offset : 0.0;
  m_TDC.m_AdjustDirection = a.direction;
  m_TDC.m_AdjustTimingIndex = a.range;
}

bool CTDCTimingBoard::ApplyThreshold(int pmt, int ref) {
  (void)pmt;
  (void)ref;
  return m_TDC.Ctrl().ApplyThreshold() == 1;
}

std::vector<std::string> CTDCTimingBoard::GetTimeRangeList() const {
  std::vector<std::string> names;
  m_TDC.GetTimeRangeList(&names);
  return names;
}

int64_t CTDCTimingBoard::GetMaxAcquisitionTimeNs() const {
  const double ns = m_TDC.GetTimeRange();
  if (!std::isfinite(ns) || ns <= 0.0) return 0;
  // Values from 9.2e18 up are capped, because llround has no defined result beyond the int64 limit
  // of about 9.22e18; 12.5 gives 13.
  return ns >= 9.2e18 ? std::numeric_limits<int64_t>::max() : std::llround(ns);
}

bool CTDCTimingBoard::GatePortNonzero() const {
  int port = 0;
  // In dummy mode the call is skipped and port stays 0, so the result is false.
  if (!m_TDC.m_DummyMode && m_TDC.Ctrl().CallOr(0, &CTDCData::m_TDC_GetGatePort, &port) != 0) return false;
  return port != 0;
}
