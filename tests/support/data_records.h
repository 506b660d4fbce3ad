// The data manager's record groups as they are, for tests that stand in for
// the worker or a file (filling the anisotropy set or the time-resolved
// spectra) or read what a run left there once nothing else runs.
#pragma once

#include "app/data/DataManager.h"

struct CDataManager::RecordsForTest {
  explicit RecordsForTest(CDataManager& dm) : anisotropy(dm.m_AniProfData), timeSpectra(dm.m_TimeSpectrumData) {}

  CAniProfData& anisotropy;
  CTimeSpectrumData& timeSpectra;
};

namespace testsupport {
inline CAniProfData& AniRecord(CDataManager& dm) { return CDataManager::RecordsForTest(dm).anisotropy; }
inline CTimeSpectrumData& TimeSpectraRecord(CDataManager& dm) { return CDataManager::RecordsForTest(dm).timeSpectra; }
inline const CAniProfData& AniRecord(const CDataManager& dm) { return AniRecord(const_cast<CDataManager&>(dm)); }
inline const CTimeSpectrumData& TimeSpectraRecord(const CDataManager& dm) {
  return TimeSpectraRecord(const_cast<CDataManager&>(dm));
}
}  // namespace testsupport
