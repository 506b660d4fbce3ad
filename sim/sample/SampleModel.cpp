/*
 * Computes in closed form the light a detector sees after an excitation pulse, and draws single
 * photons that follow the same curve. Signal, DetectedShare and DrawArrival share the polarizer
 * weight from WeightOf, so curve, area and photon statistics agree only while they change
 * together. The IRF width is the one piece of mutable state; it is read again at each use, so a
 * new width acts on the next evaluation.
 */
#include "sim/sample/SampleModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace sim::sample {

namespace {

constexpr double kFwhmPerSigma = 2.3548200450309493;  // 2 sqrt(2 ln 2)

double Radians(double deg) { return deg * std::numbers::pi / 180.0; }

bool HorizontalExcitation(const Optics& o) { return o.excitationPolarizerIn && o.excitationAngleDeg >= 45.0; }

// The decay's weight w(t) = D_polarized(t) / D(t): c0 + c1 * r(t).
struct Weight {
  double c0 = 1.0;
  double c1 = 0.0;
};

// With s = S/3 the factors come out as s * (1 + 2r) for VV and s * (1 - r) for horizontal
// excitation. VV has S = 0.8, so c0 = 0.267 and c1 = 0.533; at t = 0, where r = 0.3, the weight is
// 0.427.
Weight WeightOf(const Optics& o) {
  if (!o.emissionPolarizerIn) return {};
  const double s = Sensitivity(o) / 3.0;
  if (HorizontalExcitation(o)) return {s, -s};
  const double c = std::cos(Radians(o.emissionAngleDeg));
  return {s, s * (3.0 * c * c - 1.0)};
}

// Lifetime of the product of two exponentials, whose rates add: 1/tau + 1/kRotationNs. A tau of 4
// with a rotation of 2 gives 8 / 6 = 1.33 ns.
double RotatedLifetime(double tau) { return tau * kRotationNs / (tau + kRotationNs); }

// Set before the boards draw; read from their threads.
std::atomic<double> g_irfFwhmNs{kIrfFwhmNs};

}  // namespace

// Any letter other than a capital 'H' counts as vertical.
Optics Polarized(char excitation, char emission, double emissionNm) {
  Optics o;
  o.emissionNm = emissionNm;
  o.excitationPolarizerIn = true;
  o.excitationAngleDeg = excitation == 'H' ? 90.0 : 0.0;
  o.emissionPolarizerIn = true;
  o.emissionAngleDeg = emission == 'H' ? 90.0 : 0.0;
  return o;
}

void SetIrfFwhmNs(double fwhmNs) { g_irfFwhmNs = std::isfinite(fwhmNs) && fwhmNs > 0 ? fwhmNs : kIrfFwhmNs; }
double IrfFwhmNs() { return g_irfFwhmNs; }
double IrfSigmaNs() { return IrfFwhmNs() / kFwhmPerSigma; }

double IrfShape(double tNs) {
  const double z = tNs / IrfSigmaNs();
  return std::exp(-0.5 * z * z);
}

double Decay(double tNs) {
  if (tNs < 0) return 0.0;
  double d = 0;
  for (int i = 0; i < kComponents; ++i) d += kAmplitudes[i] * std::exp(-tNs / kLifetimesNs[i]);
  return d;
}

double Anisotropy(double tNs) { return kR0 * std::exp(-tNs / kRotationNs); }

double Band(double nm) {
  const double s = kBandFwhmNm / kFwhmPerSigma;
  const double z = (nm - kBandCentreNm) / s;
  return std::exp(-0.5 * z * z);
}

bool IsScatter(const Optics& o) { return std::abs(o.emissionNm - o.excitationNm) <= kScatterToleranceNm; }

double Sensitivity(const Optics& o) {
  if (!o.emissionPolarizerIn) return 1.0;
  const double c = std::cos(Radians(o.emissionAngleDeg));
  return kSensitivityV * c * c + kSensitivityH * (1.0 - c * c);
}

double ConvolvedExponential(double amplitude, double tauNs, double tNs) {
  const double sigma = IrfSigmaNs();
  // Far before the pulse the product below is 0 * inf; the value is 0 there.
  if (tNs < -12.0 * sigma) return 0.0;
  // The closed form holds for a negative amplitude too, which horizontal excitation needs for its
  // c1 term. Far after the pulse erfc tends to 2, leaving the plain exponential times exp(sigma^2
  // / (2 tau^2)).
  const double arg = (sigma * sigma / tauNs - tNs) / (sigma * std::numbers::sqrt2);
  const double e = sigma * sigma / (2.0 * tauNs * tauNs) - tNs / tauNs;
  return 0.5 * amplitude * std::exp(e) * std::erfc(arg);
}

double Signal(const Optics& o, double tNs) {
  if (!o.shutterOpen) return 0.0;
  if (IsScatter(o)) return o.transmission * kScatterLevel * Sensitivity(o) * IrfShape(tNs);
  const Weight w = WeightOf(o);
  double v = 0;
  for (int i = 0; i < kComponents; ++i) {
    v += ConvolvedExponential(w.c0 * kAmplitudes[i], kLifetimesNs[i], tNs);
    if (w.c1 != 0) v += ConvolvedExponential(w.c1 * kR0 * kAmplitudes[i], RotatedLifetime(kLifetimesNs[i]), tNs);
  }
  return o.transmission * Band(o.emissionNm) * v;
}

// Each exponential has the area amplitude * lifetime: 0.5 + 1.2 + 2.4 = 4.1 ns.
double ReferenceArea() {
  double area = 0;
  for (int i = 0; i < kComponents; ++i) area += kAmplitudes[i] * kLifetimesNs[i];
  return area;
}

double IrfArea() { return IrfSigmaNs() * std::sqrt(2.0 * std::numbers::pi); }

double DrawRate(const Optics& o, double referenceRate) {
  if (!o.shutterOpen) return 0.0;
  // Scatter is drawn from the IRF alone, so its rate shrinks by the ratio of the areas: at the
  // default width 0.213 / 4.1, about 5 draws per 100 reference photons.
  return referenceRate * o.transmission * (IsScatter(o) ? IrfArea() / ReferenceArea() : 1.0);
}

double DetectedShare(const Optics& o) {
  if (!o.shutterOpen) return 0.0;
  if (IsScatter(o)) return o.transmission * kScatterLevel * Sensitivity(o) * IrfArea() / ReferenceArea();
  const Weight w = WeightOf(o);
  double area = 0;
  for (int i = 0; i < kComponents; ++i) {
    const double tau = kLifetimesNs[i];
    // The unit-area IRF leaves the area unchanged, so no convolution is needed here. VV at the
    // band centre with full transmission gives about 1.27 / 4.1 = 0.31.
    area += w.c0 * kAmplitudes[i] * tau + w.c1 * kR0 * kAmplitudes[i] * RotatedLifetime(tau);
  }
  return o.transmission * Band(o.emissionNm) * area / ReferenceArea();
}

void FillSignal(const Optics& o, double t0Ns, double stepNs, double* out, size_t n) {
  // Each time comes from the index, not from a running sum, so rounding errors do not build up
  // along the trace.
  for (size_t i = 0; i < n; ++i) out[i] = Signal(o, t0Ns + static_cast<double>(i) * stepNs);
}

bool DrawArrival(const Optics& o, std::mt19937_64& rng, double* tNs) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  // Box-Muller from two fresh uniforms: no value is kept between draws.
  auto gauss = [&] {
    // The uniform lies in [0, 1), so taking it from 1 keeps the logarithm away from zero.
    const double u1 = 1.0 - uniform(rng);
    const double u2 = uniform(rng);
    return IrfSigmaNs() * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
  };
  if (!o.shutterOpen) return false;
  if (IsScatter(o)) {
    const double keep = std::min(1.0, kScatterLevel * Sensitivity(o));
    *tNs = gauss();
    return uniform(rng) < keep;
  }
  // Picks a component in proportion to its area. A uniform of 0.3 gives 1.23; less 0.5 leaves
  // 0.73, less 1.2 goes negative, so the 4 ns component is taken. If rounding leaves no negative
  // value, the last component stands.
  double pick = uniform(rng) * ReferenceArea();
  int c = kComponents - 1;
  for (int i = 0; i < kComponents; ++i) {
    pick -= kAmplitudes[i] * kLifetimesNs[i];
    if (pick < 0) {
      c = i;
      break;
    }
  }
  const double td = -kLifetimesNs[c] * std::log(1.0 - uniform(rng));
  const Weight w = WeightOf(o);
  // The weight is taken at the decay time before the IRF jitter is added, because polarization
  // acts on the impulse response and the convolution follows.
  const double keep = std::clamp(Band(o.emissionNm) * (w.c0 + w.c1 * Anisotropy(td)), 0.0, 1.0);
  *tNs = td + gauss();
  return uniform(rng) < keep;
}

}  // namespace sim::sample
