#pragma once
#include <memory>
#include <string>
// The simulated devices the program runs against when started with
// LUMIVEX_SIMULATE=1 (the program checks the variable and calls this): one
// TDC module, one control unit of the instrument (id 0), one photon-counting
// board and one TCC900 card, each registered where its library looks for it.
// The TDC module and the card count the sample of sim/sample under the
// unit's optics (sim/SampleHooks.h); the Parvel board keeps its own decay.
// Nothing is read: no variable, no file.

namespace sim {

namespace zantor {
class ControlUnit;
}
namespace tcc900 {
class Card;
}

// Registers the four devices; while they are registered a second call does
// nothing.
void RegisterSimulatedDevices();
// Removes the devices RegisterSimulatedDevices registered; each library sees
// its device removed. Nothing happens when none are registered.
void UnregisterSimulatedDevices();

// The registered control unit and card, for tests that make them fail or
// act (null while none are registered).
std::shared_ptr<zantor::ControlUnit> SimulatedControlUnit();
std::shared_ptr<tcc900::Card> SimulatedCard();

// The simulated devices on serial lines: the XY-stage controller on the port
// number the stage's settings give, and the spectrograph on the port the
// plug-in's settings file names. Call before other threads start (they set
// LUMIVEX_COMn).
void StartSimulatedSerialDevices(int stagePort, const std::string& spectrographIni);
void StopSimulatedSerialDevices();

}  // namespace sim
