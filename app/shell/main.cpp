// The Lumivex program.
#include <cstdlib>
#include <cstring>

#include "app/shell/KeyFilter.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ProgramDevices.h"
#include "app/shell/TextSource.h"
#include "platform/ui/application.h"
#include "sim/SimulatedDevices.h"

int main(int argc, char** argv) {
  plat::ui::Application qapp(argc, argv);
  const char* simulate = std::getenv("LUMIVEX_SIMULATE");
  if (simulate != nullptr && std::strcmp(simulate, "1") == 0) sim::RegisterSimulatedDevices();
  shell::UseStringTableForRecords();
  int rc = 1;
  {
    CLumivexApp app(std::make_unique<shell::ProgramDevices>());
    shell::ShellDevices& d = app.Devices();
    CMaintenanceKeyFilter keys({[&d] { return d.InstrumentDummy(); }, [&d] { return d.TdcDummy(); },
                                [&d](const char* text) { d.RaiseInstrumentInterrupt(text); },
                                [&d] { d.RaiseInstrumentDetach(); }, [&d] { d.RaiseTdcDetach(); }});
    qapp.installEventFilter(&keys);
    CLumivexApp::Options options;
    if (app.InitInstance(options)) {
      rc = qapp.exec();
    } else {
      rc = 0;
    }
    app.ExitInstance();
    qapp.removeEventFilter(&keys);
  }
  return rc;
}
