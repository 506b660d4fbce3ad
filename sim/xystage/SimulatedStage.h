#pragma once
// The simulated XY-stage controller the program runs against when started
// with LUMIVEX_SIMULATE=1: one controller on a pseudo-terminal, named in
// LUMIVEX_COM<port> so that the stage's "COM<port>" opens it. The program
// calls RegisterSimulatedStage once at start-up, before other threads read
// the environment (the variable is set with setenv), with the stage's
// configured port number.
#include <string>

namespace sim::xystage {

// Starts the controller and sets LUMIVEX_COM<port> to its device; returns
// that device, empty when no pseudo-terminal could be opened or the port is
// negative. While one is running a second call names it for the new port.
std::string RegisterSimulatedStage(int port);
// Stops the controller and removes the variable it set.
void UnregisterSimulatedStage();

class StageController;
// The running controller, so that a test can make it fail; null when none runs.
StageController* RegisteredStage();

}  // namespace sim::xystage
