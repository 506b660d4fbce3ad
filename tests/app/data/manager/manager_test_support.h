// Fixture folders of the data manager: a copy of tests/data/manager/<name>
// in a fresh temporary folder, which then stands in for the program folder.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "tests/app/data/records/records_test_support.h"

namespace manager_test {

using records_test::ReadFile;
using records_test::TempDir;
using records_test::WriteFile;

// Path of a fixture file or folder under tests/data/manager.
std::string FixturePath(const std::string& name);
// Copies the fixture folder's contents into target (recursively).
void CopyFixtureFolder(const std::string& name, const std::string& target);

// The instrument's LED table.
class FakeInstrument : public IInstrumentTables {
 public:
  const std::vector<double>& GetLEDWavelengths() const override { return wavelengths; }
  const std::vector<std::string>& GetLEDNames() const override { return names; }
  std::vector<double> wavelengths{280.0, 340.0, 405.0};
  std::vector<std::string> names{"LED280", "LED340", "LED405"};
};

// The lifetime condition of every board kind, read through the condition of
// the board in use (the board in use is left as it was).
inline std::array<CLifetimeMeasCond, kBoardKindCount> LifetimeConds(CDataManager& dm) {
  std::array<CLifetimeMeasCond, kBoardKindCount> conds;
  const int32_t inUse = dm.GetSettings().UseBoard;
  for (int k = 0; k < kBoardKindCount; ++k) {
    dm.EditSettings()->UseBoard = k;
    conds[static_cast<std::size_t>(k)] = dm.GetLifetimeMeasCond();
  }
  dm.EditSettings()->UseBoard = inUse;
  return conds;
}

// Records 0..N-1 of an indexed getter (conditions by board kind, graph scales).
template <int N, typename Get>
auto EachOf(Get get) {
  std::array<decltype(get(0)), N> records;
  for (int i = 0; i < N; ++i) records[static_cast<std::size_t>(i)] = get(i);
  return records;
}

// A decay of n channels: time step dt ns from 0, counts from a function.
template <typename F>
std::unique_ptr<CLifetimeProfData> MakeDecay(int n, double dt, F counts) {
  auto p = std::make_unique<CLifetimeProfData>();
  p->SetSize(n);
  for (int i = 0; i < n; ++i) {
    p->Time[static_cast<std::size_t>(i)] = i * dt;
    p->TimeDisplay[static_cast<std::size_t>(i)] = i * dt;
    p->Counts[static_cast<std::size_t>(i)] = counts(i);
  }
  return p;
}

}  // namespace manager_test
