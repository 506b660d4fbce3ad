// The four polarised decays of the simulated sample (r0 0.3, 2 ns) as a
// counting board gives them, for tests that make and fit r(t): 1024 channels
// over 50 ns, the pulse at 5 ns, VV peaking at 5000 counts over a dark level
// of 0.05 a channel, drawn with a seed. Before the pulse VV saw two photons
// where VH saw none: r is 1 there, the curve's largest magnitude.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "app/data/ProfileData.h"
#include "sim/sample/SampleModel.h"

namespace testsupport {

inline constexpr int kAniChannels = 1024;
inline constexpr double kAniChannelNs = 50.0 / kAniChannels;
inline constexpr double kAniPulseNs = 5.0;
inline constexpr int kAniSpikeChannel = 3;

inline void MeasureSimulatedAnisotropy(CAniProfData& a, uint64_t seed) {
  namespace sample = sim::sample;
  std::mt19937_64 rng(seed);
  const char pairs[4][2] = {{'V', 'V'}, {'V', 'H'}, {'H', 'V'}, {'H', 'H'}};
  std::vector<double> model(kAniChannels);
  sample::FillSignal(sample::Polarized('V', 'V'), -kAniPulseNs, kAniChannelNs, model.data(), kAniChannels);
  const double top = *std::max_element(model.begin(), model.end());
  for (int k = 0; k < 4; ++k) {
    a.SetSize(k, kAniChannels);
    a.RowValid[k] = 1;
    a.MeasCondition[k].EmissionWavelength = sample::kBandCentreNm;
    sample::FillSignal(sample::Polarized(pairs[k][0], pairs[k][1]), -kAniPulseNs, kAniChannelNs, model.data(),
                       kAniChannels);
    for (int i = 0; i < kAniChannels; ++i) {
      a.Time[k][i] = kAniChannelNs * i;
      a.Data[k][i] = std::poisson_distribution<int>(model[i] / top * 5000.0 + 0.05)(rng);
    }
  }
  a.Data[CAniProfData::ROW_VV][kAniSpikeChannel] = 2;
  a.Data[CAniProfData::ROW_VH][kAniSpikeChannel] = 0;
}

// The curve a one-component r(t) fit describes over [first, last]:
// a exp(-t / tau) started by the fit's impulse at channel impulse (the first
// point takes half of it, the engine's trapezoids; an impulse before the
// range starts the curve whole), plus the background; 0 elsewhere.
inline std::vector<double> AnisotropyFitCurve(int n, double channelNs, double tauNs, double a, double background,
                                              int first, int last, int impulse) {
  std::vector<double> c(static_cast<std::size_t>(n), 0.0), out(c.size(), 0.0);
  if (first < 0 || last >= n || first > last) return out;
  const double f = std::exp(-channelNs / tauNs);
  const auto half = [&](int j) { return j == impulse ? 0.5 : 0.0; };
  c[first] = impulse < first ? std::pow(f, first - impulse) : half(first);
  for (int j = first + 1; j <= last; ++j) c[j] = (c[j - 1] + half(j - 1)) * f + half(j);
  for (int j = first; j <= last; ++j) out[j] = a * c[j] + background;
  return out;
}

}  // namespace testsupport
