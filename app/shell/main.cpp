// The Lumivex program.
#include <cstdlib>
#include <cstring>

#include "app/shell/KeyFilter.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ProgramDevices.h"
#include "app/shell/TextSource.h"
#include "app/views/lifetime/LifetimeMeasView.h"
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
    CMaintenanceKeyFilter keys({[&] { return app.Devices().InstrumentDummy(); }, [] { return false; }, {}, {}, {}});
    qapp.installEventFilter(&keys);
    // Template position 3 is the lifetime window's.
    app.SetViewFactory(3, MakeLifetimeViewFactory({&app.m_DataManager,
                                                   [&] { return app.Devices().IsMeasuring(); },
                                                   [&] { return app.m_bSupportMode != 0; },
                                                   &analysis::ProgramFitRunner(),
                                                   {}}));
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
