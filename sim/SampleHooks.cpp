#include "sim/SampleHooks.h"

#include <algorithm>
#include <atomic>

#include "sim/parvel/board.h"
#include "sim/quillon01/Quillon01Sim.h"
#include "sim/tcc900/TCC900Card.h"

namespace sim {

namespace {

using Weak = std::weak_ptr<zantor::ControlUnit>;

std::atomic<char> g_handExcitation{0};

sample::Optics Current(const Weak& unit) {
  const auto u = unit.lock();
  return u ? OpticsOf(*u) : sample::Optics{};
}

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
  o.excitationNm = s.ledPosition >= 0 && s.ledPosition < 8 ? kLedNm[s.ledPosition] : 0.0;
  auto angle = [](int steps) { return std::clamp(steps / kPolarizerStepsPerDegree, 0.0, 90.0); };
  o.excitationPolarizerIn = s.excitationPolarizer && !excitationLimit.Contains(s.excitationSteps);
  o.excitationAngleDeg = angle(s.excitationSteps);
  if (!o.excitationPolarizerIn && (handExcitation == 'V' || handExcitation == 'H')) {
    o.excitationPolarizerIn = true;
    o.excitationAngleDeg = handExcitation == 'H' ? 90.0 : 0.0;
  }
  o.emissionPolarizerIn = s.emissionPolarizer && !emissionLimit.Contains(s.emissionSteps);
  o.emissionAngleDeg = angle(s.emissionSteps);
  o.shutterOpen = s.shutterOpen;
  return o;
}

sample::Optics OpticsOf(const zantor::ControlUnit& unit) {
  return OpticsOf(unit.State(), unit.ExcitationLimit(), unit.EmissionLimit(), ExcitationPolarizerByHand());
}

void PlaceExcitationPolarizerByHand(char placement) {
  g_handExcitation.store(placement == 'V' || placement == 'H' ? placement : 0);
}

char ExcitationPolarizerByHand() { return g_handExcitation.load(); }

void HookSample(const std::shared_ptr<zantor::ControlUnit>& unit, Quillon01Sim& tdc) {
  tdc.SetArrivalSource([weak = Weak(unit)]() -> Quillon01Sim::ArrivalDrawer {
    return [o = Current(weak)](std::mt19937_64& rng, double* tNs) { return sample::DrawArrival(o, rng, tNs); };
  });
}

void HookSample(const std::shared_ptr<zantor::ControlUnit>& unit, tcc900::Card& card) {
  card.SetSample(PageShape(unit));
}

void HookSample(const std::shared_ptr<zantor::ControlUnit>& unit, parvel::Board& board) {
  board.SetSample(PageShape(unit));
}

}  // namespace sim
