// The measurement manager's worker state, for tests that stand in for the
// worker (raising its flags as its loop would) or read what no command shows.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/measurement/MeasManager.h"

struct CMeasManager::WorkerStateForTest {
  explicit WorkerStateForTest(CMeasManager& m)
      : skip(m.m_bSkip),
        pause(m.m_bPause),
        measuring(m.m_bMeasuring),
        overRate(m.m_bOverRate),
        measType(m.m_nMeasType),
        loopError(m.m_nLoopError),
        seriesIndex(m.m_nSeriesIndex),
        stagePoint(m.m_nStagePoint),
        instrumentSaved(m.m_bInstrumentSaved),
        lastGratingStep(m.m_nLastGratingStep),
        useStage(m.m_bUseStage),
        lastSmKind(m.m_nLastSmKind),
        lastData(m.m_pLastData) {}

  std::atomic<int32_t>& skip;
  std::atomic<int32_t>& pause;
  std::atomic<int32_t>& measuring;
  std::atomic<int32_t>& overRate;
  std::atomic<int32_t>& measType;
  std::atomic<int32_t>& loopError;
  std::atomic<int32_t>& seriesIndex;
  std::atomic<int32_t>& stagePoint;
  std::atomic<int32_t>& instrumentSaved;
  std::atomic<int32_t>& lastGratingStep;
  int32_t& useStage;
  int32_t& lastSmKind;
  void*& lastData;
};

namespace testsupport {
inline CMeasManager::WorkerStateForTest WorkerState(CMeasManager& m) { return CMeasManager::WorkerStateForTest(m); }
}  // namespace testsupport
