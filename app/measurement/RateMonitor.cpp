// The counting-rate monitor: once a second the start and stop rates go to
// the main frame, and the over-rate flag is raised when the detector's rate
// stayed above the limit for a whole ring of readings.
#include <algorithm>

#include "app/measurement/MeasManager.h"
#include "platform/core/guard.h"

int CMeasManager::StartRateMonitor() {
  if (m_RateWorker.IsRunning()) return 1;
  m_bMonitorStop = 0;
  m_bMonitorRunning = 1;
  // The ring length follows the current setting, however it changed since
  // the start-up.
  ResizeRings();
  const bool tdc = m_pBoard && m_pBoard->Description().moduleRates;
  const bool started = m_RateWorker.Start([this, tdc](plat::WorkerContext&) {
    const bool ok = plat::Guarded(
        [&] {
          if (tdc)
            MonitorTdcCountingRate();
          else
            MonitorCountingRate();
          return true;
        },
        false);
    m_bMonitorRunning = 0;
    return ok;
  });
  if (!started) m_bMonitorRunning = 0;
  return 1;
}

int CMeasManager::StopRateMonitor() {
  m_bMonitorStop = 1;
  m_RateWorker.Join();
  std::lock_guard<std::mutex> lock(m_RingMutex);
  std::fill(m_StartRates.begin(), m_StartRates.end(), 0u);
  std::fill(m_StopRates.begin(), m_StopRates.end(), 0u);
  return 1;
}

void CMeasManager::StoreRate(size_t& index, uint32_t start, uint32_t stop) {
  std::lock_guard<std::mutex> lock(m_RingMutex);
  if (index >= m_StartRates.size()) index = 0;
  m_StartRates[index] = start;
  m_StopRates[index] = stop;
  index = (index + 1) % m_StartRates.size();
}

namespace {
bool AllAbove(const std::vector<uint32_t>& ring, uint32_t limit) {
  return !ring.empty() && std::all_of(ring.begin(), ring.end(), [limit](uint32_t v) { return v > limit; });
}
}  // namespace

void CMeasManager::MonitorCountingRate() {
  // The card's rate against the card's limit, also while the Parvel board
  // is in use.
  const uint32_t limit = m_pZantor->GetCardProtectLimit();
  size_t index = 0;
  int lastMode = m_pZantor->GetStartStopMode();
  while (!m_bMonitorStop.load()) {
    const int mode = m_pZantor->GetStartStopMode();
    if (mode != lastMode) {
      std::lock_guard<std::mutex> lock(m_RingMutex);
      std::fill(m_StartRates.begin(), m_StartRates.end(), 0u);
      std::fill(m_StopRates.begin(), m_StopRates.end(), 0u);
      lastMode = mode;
    }
    meas::SignalRates r;
    m_pBoard->GetSignalRates(&r, limit);
    StoreRate(index, r.start, r.stop);
    {
      std::lock_guard<std::mutex> lock(m_RingMutex);
      if (AllAbove(mode == 1 ? m_StartRates : m_StopRates, limit)) m_bOverRate = 1;
    }
    if (plat::IsWindow(m_pMainWnd)) plat::PostMessage(m_pMainWnd, meas::WM_COUNTING_RATE, r.start, r.stop);
    if (!meas::SleepUnless(*m_pClock, 1000, m_bMonitorStop)) break;
  }
}

void CMeasManager::MonitorTdcCountingRate() {
  const uint32_t limit = m_pZantor->GetCountingRateLimit();
  const int gate = m_pBoard->GetGatePort();
  size_t index = 0;
  {
    std::lock_guard<std::mutex> lock(m_RingMutex);
    std::fill(m_StartRates.begin(), m_StartRates.end(), 0u);
    std::fill(m_StopRates.begin(), m_StopRates.end(), 0u);
  }
  while (!m_bMonitorStop.load()) {
    meas::SignalRates r;
    m_pBoard->GetSignalRates(&r, limit);
    // The module counts per 100 ms.
    const uint32_t start = r.start * 10;
    const uint32_t stop = r.stop * 10;
    StoreRate(index, start, stop);
    {
      std::lock_guard<std::mutex> lock(m_RingMutex);
      if (AllAbove(gate == 1 ? m_StopRates : m_StartRates, limit)) m_bOverRate = 1;
    }
    if (plat::IsWindow(m_pMainWnd)) {
      plat::PostMessage(m_pMainWnd, meas::WM_COUNTING_RATE, start, stop);
      if (m_pBoard->IsCountingRateDebug())
        plat::PostMessage(m_pMainWnd, meas::WM_COUNTING_RATE_DETAIL, r.startCount * 10, r.stopCount * 10);
    }
    if (!meas::SleepUnless(*m_pClock, 1000, m_bMonitorStop)) break;
  }
}
