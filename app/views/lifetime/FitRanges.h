#pragma once
// Automatic placement of the fit ranges on a decay and its excitation
// profile from the fitting set-up. Plain C++ so every rule can be tested.
#include <vector>

#include "app/data/SettingRecords.h"

namespace lifetime {

struct FitRangeChannels {
  int emStart = 0, emEnd = 0, exStart = 0, exEnd = 0;
};

// counts: raw decay; irf: excitation counts (empty without one); time: the
// display time axis. useDefault: the 0.1 % rules replace the set-up. Every
// channel is clamped to 0 ... n - 1; n is the number of decay points (> 0).
FitRangeChannels AutoFitRange(const std::vector<double>& counts, const std::vector<double>& irf,
                              const std::vector<double>& time, const CFittingSetupData& setup, bool useDefault);

}  // namespace lifetime
