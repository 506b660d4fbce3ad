#pragma once
// The simulated devices the program runs against when started with
// LUMIVEX_SIMULATE=1 (the program checks the variable and calls this): one
// TDC module, one control unit of the instrument (id 0), one photon-counting
// board and one TCC900 card, each registered where its library looks for it.
// Nothing is read: no variable, no file.

namespace sim {

// Registers the four devices; while they are registered a second call does
// nothing.
void RegisterSimulatedDevices();
// Removes the devices RegisterSimulatedDevices registered; each library sees
// its device removed. Nothing happens when none are registered.
void UnregisterSimulatedDevices();

}  // namespace sim
