#pragma once
#include <memory>
#include <string>

#include "sim/SampleHooks.h"
// The simulated devices the program runs against when started with
// LUMIVEX_SIMULATE=1 (the program checks the variable and calls this): one
// TDC module, one control unit of the instrument (id 0), one photon-counting
// board and one TCC900 card, each registered where its library looks for it.
// All three boards count the sample of sim/sample through the unit's one
// optical path (sim/SampleHooks.h, ConnectOpticalPath).

namespace sim {

namespace zantor {
class ControlUnit;
}
namespace tcc900 {
class Card;
}
class Quillon01Sim;

struct SimulatorSettings {
  Detector detector;
  // The spectrograph stands in the emission path in place of the
  // instrument's monochromator.
  bool spectrographEmission = false;
  // The boards' noise-free models of before, for tests that compare exact
  // counts: the card and the module count the sample's shape alone (the
  // card 2000 per second in the peak channel), without dark counts or
  // noise; the Parvel board counts its own decay whatever the optics.
  bool noiseFreeModels = false;
  double pulseFwhmNs = 0;  // 0: the sample model's own
};
// From section [Simulator] of the settings file: DarkRate (counts per second,
// default 30), Noise (1, or 0 for the expected counts), Seed (0, the default:
// a new one each start); and [DataManager] MonochromatorType (non-zero: the
// spectrograph is the emission path); NoiseFreeModels=1 sets noiseFreeModels;
// PulseFwhm (ns, the excitation pulse's width; the sample model's 0.2 when
// absent or not positive).
SimulatorSettings ReadSimulatorSettings(const std::string& iniFile);

// Registers the four devices; while they are registered a second call does
// nothing.
void RegisterSimulatedDevices(const SimulatorSettings& settings = {});
// Removes the devices RegisterSimulatedDevices registered; each library sees
// its device removed. Nothing happens when none are registered.
void UnregisterSimulatedDevices();

// The registered control unit, card and TDC module, for tests that make
// them fail or act (null while none are registered).
std::shared_ptr<zantor::ControlUnit> SimulatedControlUnit();
std::shared_ptr<tcc900::Card> SimulatedCard();
std::shared_ptr<Quillon01Sim> SimulatedTdc();

// The simulated devices on serial lines: the XY-stage controller on the port
// number the stage's settings give, and the spectrograph on the port the
// plug-in's settings file names. Call before other threads start (they set
// LUMIVEX_COMn).
void StartSimulatedSerialDevices(int stagePort, const std::string& spectrographIni);
void StopSimulatedSerialDevices();

}  // namespace sim
