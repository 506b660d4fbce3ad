// The measurement worker's reads and writes of the records it measures into.
#include <algorithm>
#include <utility>

#include "app/data/DataManager.h"

double CDataManager::StoreWorkerReading(const WorkerDecay& decay, const std::vector<double>& reading) {
  auto lock = LockLists();
  Series& counts = *decay.counts;
  if (counts.size() != reading.size()) counts.resize(reading.size(), 0.0);
  if (decay.pointCount != nullptr) *decay.pointCount = static_cast<int32_t>(reading.size());
  std::copy(reading.begin(), reading.end(), counts.begin());
  return reading.empty() ? 0.0 : *std::max_element(reading.begin(), reading.end());
}

CLifetimeProfData* CDataManager::ListDecayWithItsIRF(std::unique_ptr<CLifetimeProfData> decay) {
  if (!decay) return nullptr;
  auto lock = LockLists();
  if (const CIRFProfData* irf = FindIRFByCondition(decay->MeasCondition)) {
    decay->IRF = irf->Counts;
    decay->IRF.resize(static_cast<std::size_t>(decay->PointCount), 0.0);
    decay->IRFName = irf->Name;
    decay->HasIRF = 1;
  }
  CLifetimeProfData* listed = decay.get();
  AddLifetimeProfile(std::move(decay));
  return listed;
}

CDataManager::DecayRunConditions CDataManager::ConditionsForDecayRun() const {
  auto lock = LockLists();
  const int board = m_Settings.UseBoardKind();
  DecayRunConditions c;
  c.life = GetLifetimeMeasCond();
  c.irf = GetIRFMeasCond(board);
  c.ani = m_AniMeasCond;
  c.easy = m_Settings.MeasType == 1 ? m_AniSMCondition : RecordAt(m_SMCondition, board);
  return c;
}
