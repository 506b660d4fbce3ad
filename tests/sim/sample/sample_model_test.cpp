// The sample model against values worked out by hand from the constants of
// sim/sample/SampleModel.h.
#include "sim/sample/SampleModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace sim::sample {
namespace {

Optics Unpolarized(double emissionNm, double excitationNm = 280.0) {
  Optics o;
  o.emissionNm = emissionNm;
  o.excitationNm = excitationNm;
  return o;
}

// Direct numerical convolution of amplitude * exp(-t / tau) with the unit-area IRF.
double NumericConvolution(double amplitude, double tau, double t) {
  const double sigma = IrfSigmaNs();
  // Midpoint rule over the IRF up to u = t, where the exponential starts.
  const double from = -10 * sigma, to = std::min(t, 10 * sigma);
  const int n = 20000;
  const double h = (to - from) / n;
  double sum = 0;
  for (int k = 0; k < n && to > from; ++k) {
    const double u = from + (k + 0.5) * h;
    sum += amplitude * std::exp(-(t - u) / tau) * std::exp(-0.5 * (u / sigma) * (u / sigma)) * h;
  }
  return sum / (sigma * std::sqrt(2.0 * 3.14159265358979323846));
}

TEST(SampleModel, ScatterGivesTheNarrowIrf) {
  // FWHM 0.2 ns: half height at +-0.1 ns, 1/16 at +-0.2 ns.
  struct Case {
    double emissionNm, tNs, expected;
  };
  const Case cases[] = {
      {280.0, 0.0, 1.0}, {280.0, 0.1, 0.5}, {280.0, -0.1, 0.5}, {280.0, 0.2, 0.0625},
      {281.5, 0.0, 1.0}, {278.0, 0.1, 0.5}, {280.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.emissionNm << " nm, " << c.tNs << " ns");
    const Optics o = Unpolarized(c.emissionNm);
    EXPECT_TRUE(IsScatter(o));
    EXPECT_NEAR(Signal(o, c.tNs), c.expected, 1e-9);
  }
  EXPECT_LT(kIrfFwhmNs, kLifetimesNs[0] / 4);
  // Past the tolerance it is fluorescence, far out in the band's tail.
  EXPECT_FALSE(IsScatter(Unpolarized(282.5)));
  EXPECT_LT(Signal(Unpolarized(282.5), 0.0), 1e-6);
}

TEST(SampleModel, ASetPulseWidthWidensTheIrfAndKeepsTheDecaysArea) {
  struct Case {
    double set, fwhm;
  };
  // Not positive or not finite: the model's own width.
  const Case cases[] = {{1.0, 1.0}, {0.0, kIrfFwhmNs}, {-1.0, kIrfFwhmNs}, {std::nan(""), kIrfFwhmNs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    SetIrfFwhmNs(c.set);
    EXPECT_DOUBLE_EQ(IrfFwhmNs(), c.fwhm);
    EXPECT_NEAR(Signal(Unpolarized(280.0), c.fwhm / 2), 0.5, 1e-9);
    EXPECT_NEAR(IrfArea(), c.fwhm / 2.3548200450309493 * std::sqrt(2.0 * 3.14159265358979323846), 1e-12);
  }
  SetIrfFwhmNs(1.0);
  // The convolution still matches, and long after the pulse the decay is as before.
  EXPECT_NEAR(ConvolvedExponential(0.7, 1.0, 0.3), NumericConvolution(0.7, 1.0, 0.3), 1e-6);
  EXPECT_NEAR(Signal(Unpolarized(450.0), 60.0) / Decay(60.0), std::exp(std::pow(IrfSigmaNs() / 12.0, 2) / 2), 1e-3);
  SetIrfFwhmNs(0);
}

TEST(SampleModel, FluorescenceIsTheThreeComponentDecayAfterTheIrf) {
  // D(t) = 0.5 e^-t + 0.3 e^-t/4 + 0.2 e^-t/12; the IRF shifts each term by
  // exp(sigma^2 / 2 tau^2), under 0.4 % here.
  struct Case {
    double tNs, expected;
  };
  const Case cases[] = {{2.0, 0.418923}, {5.0, 0.221169}, {30.0, 0.2 * std::exp(-2.5) + 0.3 * std::exp(-7.5)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tNs);
    EXPECT_NEAR(Decay(c.tNs), c.expected, 1e-6);
    EXPECT_NEAR(Signal(Unpolarized(450.0), c.tNs), c.expected, 4e-3 * c.expected);
  }
  EXPECT_EQ(Decay(-0.5), 0.0);
  EXPECT_NEAR(Decay(0.0), 1.0, 1e-12);
  // Before the pulse nothing arrives; half the first instant arrives at t = 0.
  EXPECT_LT(Signal(Unpolarized(450.0), -1.0), 1e-12);
  EXPECT_NEAR(Signal(Unpolarized(450.0), 0.0), 0.5, 0.05);
  // Long after the other two, the 12 ns component alone: the log slope is -1/12 per ns.
  const double slope = std::log(Signal(Unpolarized(450.0), 80.0) / Signal(Unpolarized(450.0), 60.0)) / 20.0;
  EXPECT_NEAR(slope, -1.0 / 12.0, 1e-4);
}

TEST(SampleModel, ConvolvedExponentialMatchesANumericalConvolution) {
  for (double tau : {kLifetimesNs[0], 0.5, 12.0}) {
    for (double t : {-0.2, -0.05, 0.0, 0.05, 0.15, 0.5, 3.0}) {
      SCOPED_TRACE(testing::Message() << "tau " << tau << ", t " << t);
      EXPECT_NEAR(ConvolvedExponential(0.7, tau, t), NumericConvolution(0.7, tau, t), 1e-6);
    }
  }
  // Far before the pulse: 0, not 0 * inf.
  EXPECT_EQ(ConvolvedExponential(1.0, 0.1, -1000.0), 0.0);
}

TEST(SampleModel, EmissionBandScalesTheDecay) {
  // Centre 450 nm, FWHM 60 nm: 2^-(d / 30 nm)^2.
  struct Case {
    double nm, expected;
  };
  const Case cases[] = {{450.0, 1.0}, {480.0, 0.5}, {420.0, 0.5}, {510.0, 0.0625}, {360.0, 1.0 / 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nm);
    EXPECT_NEAR(Band(c.nm), c.expected, 1e-6);
    EXPECT_NEAR(Signal(Unpolarized(c.nm), 5.0) / Signal(Unpolarized(450.0), 5.0), c.expected, 1e-9);
  }
}

TEST(SampleModel, FourPolarizationsFollowTheTextbookRelations) {
  // At t = 2 ns: D = 0.418923, r = 0.3 e^-1 = 0.110364;
  // VV = 0.8/3 (1 + 2r) D, VH = 1/3 (1 - r) D, HV = 0.8/3 (1 - r) D, HH = VH.
  struct Case {
    char excitation, emission;
    double expected;
  };
  const Case cases[] = {{'V', 'V', 0.136371}, {'V', 'H', 0.124230}, {'H', 'V', 0.099384}, {'H', 'H', 0.124230}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.excitation << c.emission);
    EXPECT_NEAR(Signal(Polarized(c.excitation, c.emission), 2.0), c.expected, 1e-2 * c.expected);
  }
  EXPECT_NEAR(Anisotropy(2.0), 0.110364, 1e-6);
  EXPECT_NEAR(kGFactor, 0.8, 1e-12);
  for (double t : {0.0, 0.5, 2.0, 6.0, 20.0}) {
    SCOPED_TRACE(t);
    const double vv = Signal(Polarized('V', 'V'), t), vh = Signal(Polarized('V', 'H'), t);
    const double hv = Signal(Polarized('H', 'V'), t), hh = Signal(Polarized('H', 'H'), t);
    // The G factor is HV / HH at every time.
    EXPECT_NEAR(hv / hh, kGFactor, 1e-9);
    // VV + 2 G VH holds no anisotropy: S_V times the unpolarized decay.
    EXPECT_NEAR(vv + 2 * kGFactor * vh, kSensitivityV * Signal(Unpolarized(450.0), t), 1e-9);
    // r(t) comes back from VV, VH and G once the IRF is past.
    if (t >= 0.5) {
      EXPECT_NEAR((vv - kGFactor * vh) / (vv + 2 * kGFactor * vh), Anisotropy(t), 0.01 * Anisotropy(t));
    }
  }
}

TEST(SampleModel, EmissionPolarizerAngleAndMagicAngle) {
  Optics o = Polarized('V', 'V');
  // 54.7 degrees: no anisotropy left, S = 0.8 cos^2 + sin^2.
  o.emissionAngleDeg = std::acos(1.0 / std::sqrt(3.0)) * 180.0 / 3.14159265358979323846;
  const double s = 0.8 / 3 + 2.0 / 3;
  EXPECT_NEAR(Sensitivity(o), s, 1e-9);
  for (double t : {0.5, 2.0, 10.0}) EXPECT_NEAR(Signal(o, t), s / 3 * Signal(Unpolarized(450.0), t), 1e-9);
  // Excitation out of the path counts as vertical.
  Optics out = Polarized('V', 'H');
  out.excitationPolarizerIn = false;
  out.excitationAngleDeg = 90.0;
  EXPECT_NEAR(Signal(out, 2.0), Signal(Polarized('V', 'H'), 2.0), 1e-12);
  // Scatter keeps only the detection sensitivity.
  Optics scatter = Polarized('V', 'V', 280.0);
  EXPECT_NEAR(Signal(scatter, 0.0), kSensitivityV, 1e-12);
}

// Statistics of the photon draws: mean arrival and detected share.
struct Draws {
  double share = 0, mean = 0;
};
Draws DrawMany(const Optics& o, int n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  int detected = 0;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    double t = 0;
    if (!DrawArrival(o, rng, &t)) continue;
    ++detected;
    sum += t;
  }
  return {static_cast<double>(detected) / n, detected ? sum / detected : 0.0};
}

TEST(SampleModel, PhotonDrawsFollowTheSignal) {
  constexpr int kN = 400000;
  // Mean arrival of the decay: sum a tau^2 / sum a tau = 34.1 / 4.1 ns.
  const Draws plain = DrawMany(Unpolarized(450.0), kN, 1);
  EXPECT_NEAR(plain.share, 1.0, 1e-12);
  EXPECT_NEAR(plain.mean, 34.1 / 4.1, 0.08);
  EXPECT_NEAR(DrawMany(Unpolarized(480.0), kN, 2).share, 0.5, 0.005);
  // Scatter: centred on 0.
  const Draws irf = DrawMany(Unpolarized(280.0), kN, 3);
  EXPECT_NEAR(irf.share, 1.0, 1e-12);
  EXPECT_NEAR(irf.mean, 0.0, 0.001);
  // Shares of the polarized decay: <e^-t/theta> = 1.07619 / 4.1 = 0.262485,
  // VV = 0.8/3 (1 + 0.6 * 0.262485), VH = HH = 1/3 (1 - 0.3 * 0.262485), HV = 0.8 HH.
  struct Case {
    char excitation, emission;
    double share;
  };
  const Case cases[] = {{'V', 'V', 0.308664}, {'V', 'H', 0.307085}, {'H', 'V', 0.245668}, {'H', 'H', 0.307085}};
  uint64_t seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.excitation << c.emission);
    EXPECT_NEAR(DrawMany(Polarized(c.excitation, c.emission), kN, ++seed).share, c.share, 0.003);
  }
}

}  // namespace
}  // namespace sim::sample
