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
// The iris and the filter wheel attenuate by their motor steps (the default
// tables: iris position p at 20 p steps, filter n at 400 n): IrisTransmission
// and FilterTransmission.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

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
// The iris passes 1 at its narrowest table position and up to
// 10^kIrisDecades when open, evenly in decades per step between them.
inline constexpr int kIrisNarrowSteps = 20;
inline constexpr int kIrisOpenSteps = 2000;
inline constexpr double kIrisDecades = 3.0;
// Filter n (the wheel's nearest position) passes 10^(-kFilterDecadesPerPosition * n).
inline constexpr int kFilterStepsPerPosition = 400;
inline constexpr int kFilterPositions = 10;
inline constexpr double kFilterDecadesPerPosition = 0.2;
// Photons per second at the band centre that the detector receives with the
// iris at its narrowest and no filter or polarizer in the path.
inline constexpr double kReferencePhotonRate = 80000.0;
// The excitation's repetition rate behind that photon rate (the card's
// trigger counter reads it): a pulse brings the detector
// kReferencePhotonRate / kExcitationRepetitionHz photons at the narrowest iris.
inline constexpr double kExcitationRepetitionHz = 1.0e7;

// The control unit's clock (CKF 0..26): 10 MHz, 5 MHz, 2 MHz, 1 MHz and on
// down in 1-2-5 steps to 20 mHz.
inline constexpr int kClockFrequencies = 27;
double ClockFrequencyHz(int index);

double IrisTransmission(int steps);
double FilterTransmission(int steps);

// handExcitation: 'V' or 'H' for the polarizer placed by hand, 0 for none.
sample::Optics OpticsOf(const zantor::InstrumentState& s, zantor::LimitWindow excitationLimit,
                        zantor::LimitWindow emissionLimit, char handExcitation = 0);
// With the polarizer placed by hand as PlaceExcitationPolarizerByHand left it.
sample::Optics OpticsOf(const zantor::ControlUnit& unit);

// The simulated operator's hand: 'V' or 'H' places the excitation polarizer
// in the sample folder, 0 takes it away. It stays until changed.
void PlaceExcitationPolarizerByHand(char placement);
char ExcitationPolarizerByHand();

// While set, the spectrograph is the emission path: the source gives its
// wavelength (none: the instrument's monochromator counts). Empty: none.
void SetEmissionPath(std::function<std::optional<double>()> spectrographNm);

// The sample's shape alone on one board under the unit's current optics
// (tests of one board). The boards keep a weak reference: a unit that is
// gone gives the default optics.
void HookSample(const std::shared_ptr<zantor::ControlUnit>& unit, Quillon01Sim& tdc);
void HookSample(const std::shared_ptr<zantor::ControlUnit>& unit, tcc900::Card& card);
void HookSample(const std::shared_ptr<zantor::ControlUnit>& unit, parvel::Board& board);

// The detector of every board behind the one optical path.
struct Detector {
  double darkRate = 30.0;  // dark counts per second
  bool noise = true;       // Poisson counts; off: the expected counts
  uint64_t seed = 1;
};
// Every board counts the photon rate kReferencePhotonRate * DetectedShare of
// the unit's current optics, plus its dark rate: the card's page holds each
// channel's share of it, its photon counter the sum; the module draws its
// events and its photon counter reads them; the Parvel board counts each
// excitation pulse's photons (the rate over kExcitationRepetitionHz) in its
// own decay shape, the pulses coming at the unit's clock frequency from the
// trigger's on, and in each gate the dark counts of the gate's width.
void ConnectOpticalPath(const std::shared_ptr<zantor::ControlUnit>& unit, const Detector& detector, Quillon01Sim& tdc,
                        tcc900::Card& card, parvel::Board& board);

}  // namespace sim
