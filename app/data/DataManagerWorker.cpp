// The measurement worker's reads and writes of the records it measures into.
#include <utility>

#include "app/data/DataManager.h"
#include "app/data/DisplayMath.h"

double CDataManager::StoreWorkerReading(const WorkerDecay& decay, const std::vector<double>& reading) {
  // The lock spans counts and point count, so others holding it see both or neither.
  auto lock = LockLists();
  if (decay.decayCounts != nullptr)
    *decay.decayCounts = reading;
  else
    *decay.counts = reading;
  if (decay.pointCount != nullptr) *decay.pointCount = static_cast<int32_t>(reading.size());
  return display_math::SeriesMax(reading);
}

CLifetimeProfData* CDataManager::ListDecayWithItsIRF(std::unique_ptr<CLifetimeProfData> decay) {
  if (!decay) return nullptr;
  auto lock = LockLists();
  if (const CIRFProfData* irf = FindIRFByCondition(decay->MeasCondition)) {
    decay->IRF = irf->Counts;
    // The IRF is cut or zero-padded to the decay's length: 3 counts for a PointCount of 5 gain two
    // zeros.
    decay->IRF.resize(static_cast<std::size_t>(decay->PointCount), 0.0);
    decay->IRFName = irf->Name;
    decay->HasIRF = 1;
  }
  // Taken before the move, which hands the record over and leaves decay unfit for reaching it.
  CLifetimeProfData* listed = decay.get();
  AddLifetimeProfile(std::move(decay));
  return listed;
}

CDataManager::DecayRunConditions CDataManager::ConditionsForDecayRun() const {
  // One lock spans all reads, so the conditions match each other.
  auto lock = LockLists();
  const int board = m_Settings.UseBoardKind();
  DecayRunConditions c;
  c.life = GetLifetimeMeasCond();
  c.irf = GetIRFMeasCond(board);
  c.ani = m_AniMeasCond;
  GetSMCondition(c.easy);
  return c;
}
