/*
 * Turns the measurement's board calls into calls on the concrete board objects. The binding's
 * typed pointers are null when the board is of another kind, and the methods branch on them: rates
 * come from the TDC module first, then from the card, while set-up comes from the Parvel board
 * first, then from the module. With no matching pointer a neutral result is returned. Negative
 * intervals and counters are raised to 0 before becoming unsigned, where -1 would read as
 * 4294967295.
 */
#include "app/measurement/BoardBinding.h"

#include <algorithm>
#include <cstdint>

namespace meas {

int CountingBoardBinding::GetChannelCount() const {
  // A count out of range ends at 0 or INT32_MAX instead of wrapping in the cast; ReadDecayAxis
  // rejects a count below 1.
  return static_cast<int>(std::clamp<int64_t>(m_Board.GetChannelCount(), 0, INT32_MAX));
}

int CountingBoardBinding::GetStopCondition(StopCondition* stop) const {
  // Zeroed first, so a field the board does not write reads as 0.
  STOP_CONDITION c{};
  m_Board.GetStopCondition(&c);
  stop->Condition = c.Condition;
  stop->Value = c.Value;
  return 1;
}

int CountingBoardBinding::SetStopCondition(const StopCondition& stop) {
  const STOP_CONDITION c{stop.Condition, stop.Value};
  return m_Board.SetStopCondition(&c);
}

uint32_t CountingBoardBinding::GetReadInterval() const {
  return static_cast<uint32_t>(std::max(0, m_Board.GetReadInterval()));
}

uint32_t CountingBoardBinding::GetRateInterval() const {
  return m_pTdc ? static_cast<uint32_t>(std::max(0, m_pTdc->m_RateIntervalMs)) : 100u;
}

int CountingBoardBinding::GetGatePort() const { return m_pTdc ? m_pTdc->GatePort() : 0; }

void CountingBoardBinding::SetModuleMeasuringTime(int tenths) {
  if (m_pTdc) m_pTdc->SetMeasuringTime(tenths);
}

// Clears the result before reading, so a 0 return leaves default rates. Overflow means strictly
// above the limit: with limit 1000, a rate of 1000 passes and 1001 does not.
int CountingBoardBinding::GetSignalRates(SignalRates* rates, uint32_t limit) {
  *rates = SignalRates{};
  if (!m_pTdc) {
    if (!m_pCard) return 0;
    int start = 0, stop = 0;
    if (m_pCard->ReadSignalRates(&start, &stop) != 0) return 0;
    rates->start = static_cast<uint32_t>(std::max(start, 0));
    rates->stop = static_cast<uint32_t>(std::max(stop, 0));
    // The detector's channel: the start channel in reverse.
    rates->overflow = (IsReverse() ? rates->start : rates->stop) > limit;
    return 1;
  }
  int c1 = 0, c2 = 0, c3 = 0, c4 = 0;
  if (!m_pTdc->ReadSignalCounters(&c1, &c2, &c3, &c4)) return 0;
  rates->startCount = static_cast<uint32_t>(std::max(c1, 0));
  rates->start = static_cast<uint32_t>(std::max(c2, 0));
  rates->stopCount = static_cast<uint32_t>(std::max(c3, 0));
  rates->stop = static_cast<uint32_t>(std::max(c4, 0));
  // Gate port 1 is judged by c4, another port by c2. With c2 = 500, c4 = 2000 and limit 1000, only
  // port 1 overflows.
  rates->overflow = (GetGatePort() == 1 ? rates->stop : rates->start) > limit;
  return 1;
}

}  // namespace meas

namespace meas {

BoardSetup CountingBoardBinding::GetSetup() const {
  BoardSetup s;
  if (m_pParvel) {
    const CParvelSetupData& p = m_pParvel->m_SetupData;
    s.timeRange = p.Timerange;
    s.frequency = p.Frequency;
    s.wavelengthOffset = p.WavelengthOffset;
    s.filter = p.Filter;
    s.triggerCount = m_pParvel->Data().TriggerCount;
    s.triggerNumber = ParvelTriggerNumber(p.TriggerNo);
    s.triggerIndex = p.TriggerNo;
    s.integrationTimes = m_pParvel->m_AdjustData.IntegrationTimes;
    s.maxCountingRate = m_pParvel->m_AdjustData.MaxCountingRate;
    s.maxCountToleranceUpper = m_pParvel->m_AdjustData.MaxCountToleranceUpper;
  } else if (m_pTdc) {
    s.wavelengthOffset = m_pTdc->SpectrumWavelengthOffset();
  }
  return s;
}

bool CountingBoardBinding::IsAcquisitionRunning() const { return m_pParvel && m_pParvel->IsAcquisitionRunning(); }

void CountingBoardBinding::SetReadTimeout(uint32_t ms) {
  if (m_pParvel) m_pParvel->SetReadTimeout(ms);
}

void CountingBoardBinding::ReleaseAcquisition() {
  if (m_pParvel) m_pParvel->ReleaseAcquisition();
}

double CountingBoardBinding::GetLastFrameSum() const { return m_pParvel ? m_pParvel->LastFrameSum() : 0.0; }

void CountingBoardBinding::SetCursorCount(double count) {
  if (!m_pParvel) return;
  // Converting a double outside the uint32_t range is undefined, hence the clamp first; the cast
  // then drops the fraction, 12.9 becoming 12.
  const double c = std::clamp(count, 0.0, static_cast<double>(UINT32_MAX));
  m_pParvel->SetCursorCount(static_cast<uint32_t>(c));
}

int CountingBoardBinding::GetReadCount() const { return m_pParvel ? m_pParvel->ReadCount() : 0; }

}  // namespace meas
