#pragma once
// What main() sets up around the program: with the simulated instrument, its
// devices (the serial ones on the ports their settings name), and the string
// table that the records' texts come from. The operator tests start the
// program through the same set-up.
#include <string>

#include "app/shell/ProgramWiring.h"

namespace shell {

// LUMIVEX_SIMULATE=1 in the environment.
bool SimulationRequested();

class MainSetUp {
 public:
  // iniBasePath: the program's settings file without ".ini" (the stage's
  // port and the simulator's settings are read from it); spectrographIni: the spectrograph plug-in's
  // settings file; switchPath: the file whose commands the simulated devices
  // run while the program runs (sim/SimulatorSwitch.h), none when empty. All
  // only matter when simulated. Call before any other thread starts.
  MainSetUp(bool simulated, const std::string& iniBasePath, const std::string& spectrographIni,
            const std::string& switchPath);
  ~MainSetUp();
  MainSetUp(const MainSetUp&) = delete;
  MainSetUp& operator=(const MainSetUp&) = delete;

  bool Simulated() const { return m_Simulated; }
  // The program's settings for this set-up.
  Program::Settings ProgramSettings() const;

 private:
  bool m_Simulated;
};

}  // namespace shell
