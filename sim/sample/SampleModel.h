#pragma once
// The one sample that every simulated counting board sees: what the detector
// receives for a given state of the simulated instrument's optics, as a
// function of the time after the excitation pulse's centre.
//
// - Emission monochromator at the excitation wavelength (within
//   kScatterToleranceNm): scattered excitation light, the instrument
//   response alone: kScatterLevel * exp(-t^2 / (2 sigma^2)), a Gaussian of
//   FWHM IrfFwhmNs() (kIrfFwhmNs unless set) with peak 1 at t = 0.
// - Otherwise fluorescence: the impulse response
//   D(t) = sum_i kAmplitudes[i] * exp(-t / kLifetimesNs[i])  (t >= 0, D(0) = 1)
//   convolved with the IRF normalised to unit area (so the decay keeps its
//   scale), times the emission band
//   Band(nm) = exp(-(nm - kBandCentreNm)^2 / (2 s^2)), FWHM kBandFwhmNm.
// - Polarizers: the anisotropy is r(t) = kR0 * exp(-t / kRotationNs). With
//   vertical excitation and the emission polarizer at angle phi from the
//   vertical, the detector sees S(phi) / 3 * [D(t) + (3 cos^2 phi - 1) r(t) D(t)],
//   with horizontal excitation S(phi) / 3 * [D(t) - r(t) D(t)], where the
//   detection sensitivity is S(phi) = kSensitivityV cos^2 phi + kSensitivityH sin^2 phi.
//   So VV = kSensitivityV/3 (1 + 2r) D, VH = kSensitivityH/3 (1 - r) D,
//   HV = kSensitivityV/3 (1 - r) D, HH = kSensitivityH/3 (1 - r) D, and
//   G = HV / HH = kGFactor; (VV - G VH) / (VV + 2 G VH) = r(t) (before the IRF).
//   r(t) D(t) is itself a sum of exponentials with lifetimes
//   tau * theta / (tau + theta), so every term is convolved in closed form.
//   With the emission polarizer out of the path the detector sees D(t) (as
//   at the magic angle); without an excitation polarizer in the path the
//   excitation counts as vertical (the LED's light is taken as vertically
//   polarized).
//   Scattered light is scaled by S(phi) alone.
// The excitation wavelength decides only whether the light is scatter.
// A closed shutter keeps every light from the detector: no signal, no photon;
// what a board then counts is its own dark background.
// The iris and the filter wheel scale the light by Optics::transmission
// (1 with the iris at its narrowest table position and no filter).
#include <cstddef>
#include <random>

namespace sim::sample {

inline constexpr double kIrfFwhmNs = 0.2;
inline constexpr int kComponents = 3;
inline constexpr double kLifetimesNs[kComponents] = {1.0, 4.0, 12.0};
inline constexpr double kAmplitudes[kComponents] = {0.5, 0.3, 0.2};  // at t = 0, sum 1
inline constexpr double kBandCentreNm = 450.0;
inline constexpr double kBandFwhmNm = 60.0;
inline constexpr double kScatterToleranceNm = 2.0;
inline constexpr double kScatterLevel = 1.0;
inline constexpr double kR0 = 0.3;
inline constexpr double kRotationNs = 2.0;
inline constexpr double kSensitivityV = 0.8;
inline constexpr double kSensitivityH = 1.0;
inline constexpr double kGFactor = kSensitivityV / kSensitivityH;  // HV / HH

// The instrument's optics as the sample model needs them.
struct Optics {
  double excitationNm = 280.0;
  double emissionNm = 450.0;
  bool excitationPolarizerIn = false;
  double excitationAngleDeg = 0.0;  // 0 vertical; 45 and above count as horizontal
  bool emissionPolarizerIn = false;
  double emissionAngleDeg = 0.0;  // 0 vertical, 90 horizontal
  bool shutterOpen = true;
  double transmission = 1.0;  // iris and filter wheel
};

// Polarizer positions of the textbook notation.
Optics Polarized(char excitation, char emission, double emissionNm = kBandCentreNm);  // 'V' or 'H'

// The excitation pulse's FWHM; a positive finite value replaces kIrfFwhmNs
// (0 restores it).
void SetIrfFwhmNs(double fwhmNs);
double IrfFwhmNs();
double IrfSigmaNs();
double IrfShape(double tNs);  // peak 1 at t = 0
double Decay(double tNs);     // D(t), 0 before t = 0
double Anisotropy(double tNs);
double Band(double nm);
bool IsScatter(const Optics& o);
double Sensitivity(const Optics& o);  // S(phi), 1 without an emission polarizer
// Exponential amplitude * exp(-t / tau) (t >= 0) convolved with the unit-area IRF.
double ConvolvedExponential(double amplitude, double tauNs, double tNs);

// What the detector receives at time t (ns after the excitation pulse's
// centre), as described above.
double Signal(const Optics& o, double tNs);
// Signal at t0 + i * step for i < n.
void FillSignal(const Optics& o, double t0Ns, double stepNs, double* out, size_t n);

// The unpolarized decay's area at the band centre (ns), the reference of the
// detected share.
double ReferenceArea();
double IrfArea();  // of IrfShape, ns
// Signal's area over ReferenceArea: the share of the reference photon rate
// that reaches the detector, transmission included; 0 behind the closed
// shutter.
double DetectedShare(const Optics& o);
// How many DrawArrival calls per second detect referenceRate * DetectedShare
// photons per second.
double DrawRate(const Optics& o, double referenceRate);

// Draws one photon for single-photon counting: true with its arrival time
// in *tNs (it may lie before 0), false when it is not detected. The detected arrivals
// follow Signal(o, t) and their share of the draws is Signal's area over the
// area of the unpolarized decay at the band centre (scatter: over the
// IRF's area), at most 1. The transmission is left to the rate of the draws.
bool DrawArrival(const Optics& o, std::mt19937_64& rng, double* tNs);

}  // namespace sim::sample
