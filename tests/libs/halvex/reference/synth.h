#pragma once
// Seeded synthetic decays: a Gaussian IRF convolved with exponentials (the
// engine's own trapezoidal convolution, so a noiseless decay is exactly
// representable), plus background and optional Poisson noise, normalised as
// the program normalises them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "libs/halvex/halvex.h"
#include "libs/morvex/morvex.h"

namespace synth {

struct Spec {
  int channels = 4096;
  int n = 1;
  double tau[5] = {20, 60, 150, 400, 900};  // channels
  double weight[5] = {1, 1, 1, 1, 1};       // relative amplitudes
  double irfCentre = 100, irfSigma = 5;
  int trueShift = 0;  // the decay's IRF is the given IRF moved by this
  double peakCounts = 1e4, bgCounts = 10;
  bool noise = true;
  uint64_t seed = 1;
};

struct Decay {
  std::vector<double> data, irf;  // normalised, `channels` long
  double scale = 1;               // peak count
  double bg = 0;                  // background in normalised units
};

inline std::vector<double> Convolve(const std::vector<double>& irf, double tau) {
  std::vector<double> c(irf.size());
  const double f = std::exp(-1.0 / tau);
  c[0] = irf[0] / 2;
  for (size_t j = 1; j < irf.size(); ++j) c[j] = (c[j - 1] + irf[j - 1] / 2) * f + irf[j] / 2;
  return c;
}

inline Decay Make(const Spec& s) {
  Decay d;
  const int N = s.channels;
  d.irf.resize(N);
  std::vector<double> moved(N);
  for (int j = 0; j < N; ++j) {
    d.irf[j] = std::exp(-0.5 * std::pow((j - s.irfCentre) / s.irfSigma, 2));
    moved[j] = std::exp(-0.5 * std::pow((j - s.trueShift - s.irfCentre) / s.irfSigma, 2));
  }
  std::vector<double> model(N, 0.0);
  for (int k = 0; k < s.n; ++k) {
    const std::vector<double> c = Convolve(moved, s.tau[k]);
    for (int j = 0; j < N; ++j) model[j] += s.weight[k] * c[j];
  }
  const double mmax = *std::max_element(model.begin(), model.end());
  std::mt19937_64 rng(s.seed);
  std::vector<double> counts(N);
  for (int j = 0; j < N; ++j) {
    const double mean = s.peakCounts * model[j] / mmax + s.bgCounts;
    counts[j] = s.noise ? static_cast<double>(std::poisson_distribution<long long>(mean)(rng)) : mean;
  }
  const double peak = *std::max_element(counts.begin(), counts.end());
  d.scale = peak;
  d.data.resize(N);
  for (int j = 0; j < N; ++j) d.data[j] = counts[j] / peak;
  d.bg = s.bgCounts / peak;
  return d;
}

// The decays the fit's speed is measured on: 4096 channels, peak 1e4 counts
// over 10, lifetimes 200 / 40, 300 / 15, 90, 600 channels for one to three
// components, the defaults for four and five.
inline Decay SpeedDecay(int n) {
  Spec s;
  s.channels = 4096;
  s.n = n;
  s.seed = 1000 + n;
  const double taus[3][3] = {{200}, {40, 300}, {15, 90, 600}};
  if (n <= 3)
    for (int k = 0; k < n; ++k) s.tau[k] = taus[n - 1][k];
  return Make(s);
}

// An engine table over [start, end) with a fixed (or free) background.
inline void FillTable(DTBL* t, const Decay& d, int n, int start, int end, bool fixedBg) {
  std::memset(t, 0, sizeof(DTBL));
  std::copy(d.data.begin(), d.data.end(), t->data);
  std::copy(d.irf.begin(), d.irf.end(), t->irf);
  t->startCh = start;
  t->endCh = end;
  t->components = n;
  t->reserved = 0.1;
  t->fixedBackground = fixedBg ? 1 : 0;
  t->background = fixedBg ? d.bg : 0.0;
}

// A request as the program fills it.
inline void FillRequest(tagFITREQUEST* r, const Decay& d, int n, int start, int end, bool fixedBg, bool autoShift) {
  std::memset(r, 0, sizeof(tagFITREQUEST));
  std::copy(d.data.begin(), d.data.end(), r->data);
  std::copy(d.irf.begin(), d.irf.end(), r->irf);
  r->startCh = start;
  r->endCh = end;
  r->irfStartCh = 0;
  r->irfEndCh = static_cast<int>(d.irf.size());
  r->components = n;
  r->autoShift = autoShift ? 1 : 0;
  r->scale = d.scale;
  r->fixedBackground = fixedBg ? 1 : 0;
  r->background = fixedBg ? d.bg : 0.0;
}

}  // namespace synth
