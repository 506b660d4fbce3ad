/*
 * Registers the simulated devices before the program runs and takes them down again in the
 * destructor, both under the m_Simulated flag that the constructor stores. The records' string
 * table is set up with or without simulation, while ProgramSettings adds the hand-placement hook
 * only when simulated.
 */
#include "app/shell/MainSetUp.h"

#include <cstdlib>
#include <cstring>

#include "app/instrument/XYStage.h"
#include "app/program/TextSource.h"
#include "sim/SampleHooks.h"
#include "sim/SimulatedDevices.h"
#include "sim/SimulatorSwitch.h"

namespace shell {

using program::UseStringTableForRecords;

bool SimulationRequested() {
  const char* simulate = std::getenv("LUMIVEX_SIMULATE");
  return simulate != nullptr && std::strcmp(simulate, "1") == 0;
}

MainSetUp::MainSetUp(bool simulated, const std::string& iniBasePath, const std::string& spectrographIni,
                     const std::string& switchPath)
    : m_Simulated(simulated) {
  if (m_Simulated) {
    sim::RegisterSimulatedDevices(sim::ReadSimulatorSettings(iniBasePath + ".ini"));
    // The serial devices sit on the ports their own settings name.
    CXYStage stage;
    // This local stage only serves to read the port number; the path must be set first, as the
    // settings are read from there.
    stage.SetIniBasePath(iniBasePath);
    stage.ReadSettings();
    sim::StartSimulatedSerialDevices(stage.m_Data.m_nPortNo, spectrographIni);
    if (!switchPath.empty()) sim::StartSwitch(switchPath);
  }
  UseStringTableForRecords();
}

MainSetUp::~MainSetUp() {
  // Taken down in the reverse order of the constructor.
  if (m_Simulated) {
    sim::StopSwitch();
    sim::StopSimulatedSerialDevices();
    sim::UnregisterSimulatedDevices();
  }
}

Program::Settings MainSetUp::ProgramSettings() const {
  Program::Settings settings;
  if (m_Simulated) settings.handPlacement = [](char placement) { sim::PlaceExcitationPolarizerByHand(placement); };
  return settings;
}

}  // namespace shell
