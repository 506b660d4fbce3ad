// The Lumivex program.
#include <string>

#include "app/shell/LumivexApp.h"
#include "app/shell/MainSetUp.h"
#include "app/shell/ProgramWiring.h"
#include "platform/core/paths.h"
#include "platform/ui/application.h"
#include "sim/SimulatorSwitch.h"

int main(int argc, char** argv) {
  plat::ui::Application qapp(argc, argv);
  shell::MainSetUp setUp(shell::SimulationRequested(), GetIniBasePathOf(plat::ExecutablePath()),
                         plat::ExecutableFolder() + "/Monarel.ini", sim::DefaultSwitchPath(plat::ExecutableFolder()));
  // A data file named on the command line (after the options Qt took) is
  // opened once the windows are there.
  const std::string dataFile = argc > 1 ? std::string(argv[1]) : std::string();
  int rc = 1;
  {
    shell::Program program(setUp.ProgramSettings());
    rc = program.Start(CLumivexApp::Options{}, dataFile) ? qapp.exec() : 0;
    program.Exit();
  }
  return rc;
}
