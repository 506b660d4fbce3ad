/*
 * Turns the control unit's motor positions, LED and shutter into the optics of a simulated sample,
 * and feeds the simulated detector electronics from them. The hooks hold the unit weakly and read
 * its state when called, so a moved motor shows in later data without hooking again. Two
 * process-wide settings override that state: a polarizer placed by hand and a spectrograph that
 * supplies the emission wavelength. HookSample gives a device only the signal's time shape, while
 * ConnectOpticalPath also sets its rates, dark counts and noise.
 */
#include "sim/SampleHooks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "sim/parvel/board.h"
#include "sim/quillon01/Quillon01Sim.h"
#include "sim/tcc900/TCC900Card.h"

namespace sim {

namespace {

using Weak = std::weak_ptr<zantor::ControlUnit>;

std::atomic<char> g_handExcitation{0};
std::mutex g_emissionLock;
std::function<std::optional<double>()> g_spectrographNm;

// Once the unit is gone, default optics stand in, so a device that outlives it can still call its
// hooks.
sample::Optics Current(const Weak& unit) {
  const auto u = unit.lock();
  return u ? OpticsOf(*u) : sample::Optics{};
}

double PhotonRate(const Weak& unit) { return kReferencePhotonRate * sample::DetectedShare(Current(unit)); }

// The page-shape hook of the two histogram boards.
auto PageShape(Weak unit) {
  return [unit](double t0Ns, double stepNs, double* out, size_t n) {
    sample::FillSignal(Current(unit), t0Ns, stepNs, out, n);
  };
}

}  // namespace

sample::Optics OpticsOf(const zantor::InstrumentState& s, zantor::LimitWindow excitationLimit,
                        zantor::LimitWindow emissionLimit, char handExcitation) {
  sample::Optics o;
  o.emissionNm = kMonoStartNm + kMonoStepNm * s.gratingSteps;
  // A position outside the eight LEDs gives 0 nm instead of reading past the table.
  o.excitationNm = s.ledPosition >= 0 && s.ledPosition < 8 ? kLedNm[s.ledPosition] : 0.0;
  auto angle = [](int steps) { return std::clamp(steps / kPolarizerStepsPerDegree, 0.0, 90.0); };
  // A polarizer counts as in the beam only if it is fitted and its motor stands outside the limit
  // window.
  o.excitationPolarizerIn = s.excitationPolarizer && !excitationLimit.Contains(s.excitationSteps);
  o.excitationAngleDeg = angle(s.excitationSteps);
  // The hand-placed polarizer matters only while the motorised one is out of the beam; V is 0
  // degrees, H is 90.
  if (!o.excitationPolarizerIn && (handExcitation == 'V' || handExcitation == 'H')) {
    o.excitationPolarizerIn = true;
    o.excitationAngleDeg = handExcitation == 'H' ? 90.0 : 0.0;
  }
  o.emissionPolarizerIn = s.emissionPolarizer && !emissionLimit.Contains(s.emissionSteps);
  o.emissionAngleDeg = angle(s.emissionSteps);
  o.shutterOpen = s.shutterOpen;
  o.transmission = IrisTransmission(s.irisSteps) * FilterTransmission(s.filterSteps);
  return o;
}

sample::Optics OpticsOf(const zantor::ControlUnit& unit) {
  sample::Optics o = OpticsOf(unit.State(), unit.ExcitationLimit(), unit.EmissionLimit(), ExcitationPolarizerByHand());
  std::function<std::optional<double>()> spectrograph;
  {
    // The function is copied under the lock and called after its release, so a slow callback, or
    // one that calls SetEmissionPath, does not block on it.
    std::lock_guard lock(g_emissionLock);
    spectrograph = g_spectrographNm;
  }
  // With no function set, or none returning a value, the wavelength from the grating steps stays.
  if (spectrograph)
    if (const std::optional<double> nm = spectrograph()) o.emissionNm = *nm;
  return o;
}

double IrisTransmission(int steps) {
  const int s = std::clamp(steps, kIrisNarrowSteps, kIrisOpenSteps);
  // Logarithmic in the steps and relative to the narrow end, which gives 1; the open end gives 10
  // to the power kIrisDecades, and halfway gives the square root of that.
  return std::pow(10.0, kIrisDecades * (s - kIrisNarrowSteps) / double(kIrisOpenSteps - kIrisNarrowSteps));
}

double ClockFrequencyHz(int index) {
  static constexpr double kMantissa[3] = {1.0, 0.5, 0.2};
  const int i = std::clamp(index, 0, kClockFrequencies - 1);
  // Steps through 10, 5 and 2 MHz, then a decade lower: index 4 has i % 3 = 1 and i / 3 = 1, so
  // 1e7 * 0.5 * 0.1 = 500 kHz. The integer division is intended.
  return 1.0e7 * kMantissa[i % 3] * std::pow(10.0, -(i / 3));
}

double FilterTransmission(int steps) {
  // Rounds to the nearest filter position; the cast to double keeps the division from truncating
  // first. Position 0 transmits everything.
  const int n =
      std::clamp(static_cast<int>(std::lround(steps / double(kFilterStepsPerPosition))), 0, kFilterPositions - 1);
  return std::pow(10.0, -kFilterDecadesPerPosition * n);
}

void SetEmissionPath(std::function<std::optional<double>()> spectrographNm) {
  std::lock_guard lock(g_emissionLock);
  g_spectrographNm = std::move(spectrographNm);
}

// Any character other than V or H, lower case included, removes the polarizer.
void PlaceExcitationPolarizerByHand(char placement) {
  g_handExcitation.store(placement == 'V' || placement == 'H' ? placement : 0);
}

char ExcitationPolarizerByHand() { return g_handExcitation.load(); }

void HookSample(const std::shared_ptr<zantor::ControlUnit>& unit, Quillon01Sim& tdc) {
  tdc.SetArrivalSource([weak = Weak(unit)]() -> Quillon01Sim::ArrivalDrawer {
    // The optics are captured once per drawer, so its draws share one state and need not lock the
    // unit each time; a change shows in the next drawer.
    return [o = Current(weak)](std::mt19937_64& rng, double* tNs) { return sample::DrawArrival(o, rng, tNs); };
  });
}

void HookSample(const std::shared_ptr<zantor::ControlUnit>& unit, tcc900::Card& card) {
  card.SetSample(PageShape(unit));
}

void HookSample(const std::shared_ptr<zantor::ControlUnit>& unit, parvel::Board& board) {
  board.SetSample(PageShape(unit));
}

void ConnectOpticalPath(const std::shared_ptr<zantor::ControlUnit>& unit, const Detector& detector, Quillon01Sim& tdc,
                        tcc900::Card& card, parvel::Board& board) {
  const Weak weak(unit);
  HookSample(unit, tdc);
  tdc.SetLight({[weak] { return sample::DrawRate(Current(weak), kReferencePhotonRate); },
                [weak] { return PhotonRate(weak); }, detector.darkRate, detector.noise, detector.seed});

  // Each channel holds its share of the photons: the signal there times the
  // channel's width over the reference area.
  card.SetSample([weak](double t0Ns, double stepNs, double* out, size_t n) {
    sample::FillSignal(Current(weak), t0Ns, stepNs, out, n);
    const double share = stepNs / sample::ReferenceArea();
    for (size_t i = 0; i < n; ++i) out[i] *= share;
  });
  tcc900::Decay cd;
  cd.peakRate = kReferencePhotonRate;
  cd.background = 0;
  card.SetDecay(cd);
  card.SetDarkRate(detector.darkRate);
  // Each device gets its own seed (seed, + 1, + 2), so their noise sequences do not repeat one
  // another.
  card.SetNoise(detector.noise, detector.seed + 1);

  // Each pulse brings the board its share of the detector's rate; a sweep
  // longer than the clock's period holds the pulses that follow.
  board.SetSample({});
  board.SetDecay(parvel::Decay{});
  // Photons per pulse: a rate of 1e6 per second at 1e7 pulses per second would give 0.1.
  board.SetLight({[weak] { return PhotonRate(weak) / kExcitationRepetitionHz; },
                  [weak] {
                    const auto u = weak.lock();
                    // The clock period in ns, for example 100 at 10 MHz; 0 once the unit is gone.
                    return u ? 1e9 / ClockFrequencyHz(u->State().clockFrequency) : 0.0;
                  },
                  detector.darkRate});
  board.SetNoise(detector.noise, static_cast<uint32_t>(detector.seed + 2));
}

}  // namespace sim
