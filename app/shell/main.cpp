// The Lumivex program.
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/instrument/XYStage.h"
#include "app/shell/Program.h"
#include "app/program/TextSource.h"
#include "platform/core/paths.h"
#include "platform/ui/application.h"
#include "sim/SampleHooks.h"
#include "sim/SimulatedDevices.h"

int main(int argc, char** argv) {
  plat::ui::Application qapp(argc, argv);
  const char* simulate = std::getenv("LUMIVEX_SIMULATE");
  const bool simulated = simulate != nullptr && std::strcmp(simulate, "1") == 0;
  if (simulated) {
    sim::RegisterSimulatedDevices();
    // The serial devices sit on the ports their own settings name; set before any other thread starts.
    CXYStage stage;
    stage.ReadSettings();
    sim::StartSimulatedSerialDevices(stage.m_Data.m_nPortNo, plat::ExecutableFolder() + "/Monarel.ini");
  }
  shell::UseStringTableForRecords();
  // A data file named on the command line (after the options Qt took) is
  // opened once the windows are there.
  const std::string dataFile = argc > 1 ? std::string(argv[1]) : std::string();
  int rc = 1;
  {
    shell::Program::Settings settings;
    if (simulated) settings.handPlacement = [](char placement) { sim::PlaceExcitationPolarizerByHand(placement); };
    shell::Program program(std::move(settings));
    rc = program.Start(CLumivexApp::Options{}, dataFile) ? qapp.exec() : 0;
    program.Exit();
  }
  if (simulated) {
    sim::StopSimulatedSerialDevices();
  }
  return rc;
}
