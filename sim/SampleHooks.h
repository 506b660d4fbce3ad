#pragma once
// The simulated instrument's optics as the sample model reads them, and the
// hooks that let the three counting boards count that sample.
//
// From the control unit's state: the emission wavelength is
// kMonoStartNm + kMonoStepNm * grating steps (the default grating table),
// the excitation wavelength that of the selected LED (the default LED names,
// kLedNm); a polarizer counts only when connected, and is out of the path
// while its limit switch reports its INOUT position, else at
// steps / kPolarizerStepsPerDegree degrees (the default polarizer tables:
// 0-degree at 0 steps, 90-degree at 800); the shutter is the unit's.
// The anisotropy arrangement takes the motorised excitation polarizer out of
// the path and has the operator place one by hand in the sample folder; while
// the motorised one is out, the hand-placed one polarizes the excitation.
#include <memory>

#include "sim/sample/SampleModel.h"
#include "sim/zantor/control_unit.h"

namespace sim {

namespace parvel {
class Board;
}
namespace tcc900 {
class Card;
}
class Quillon01Sim;

inline constexpr double kMonoStartNm = 200.0;
inline constexpr double kMonoStepNm = 0.5;
inline constexpr double kLedNm[8] = {280, 340, 370, 405, 450, 510, 590, 635};
inline constexpr double kPolarizerStepsPerDegree = 800.0 / 90.0;

// handExcitation: 'V' or 'H' for the polarizer placed by hand, 0 for none.
sample::Optics OpticsOf(const zantor::InstrumentState& s, zantor::LimitWindow excitationLimit,
                        zantor::LimitWindow emissionLimit, char handExcitation = 0);
// With the polarizer placed by hand as PlaceExcitationPolarizerByHand left it.
sample::Optics OpticsOf(const zantor::ControlUnit& unit);

// The simulated operator's hand: 'V' or 'H' places the excitation polarizer
// in the sample folder, 0 takes it away. It stays until changed.
void PlaceExcitationPolarizerByHand(char placement);
char ExcitationPolarizerByHand();

// Each board counts the sample under the unit's current optics. The boards
// keep a weak reference: a unit that is gone gives the default optics.
void HookSample(const std::shared_ptr<zantor::ControlUnit>& unit, Quillon01Sim& tdc);
void HookSample(const std::shared_ptr<zantor::ControlUnit>& unit, tcc900::Card& card);
void HookSample(const std::shared_ptr<zantor::ControlUnit>& unit, parvel::Board& board);

}  // namespace sim
