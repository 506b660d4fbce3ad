// The Lumivex program.
#include <cstdlib>
#include <cstring>

#include "app/shell/KeyFilter.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ProgramDevices.h"
#include "app/shell/ShellDialogs.h"
#include "app/shell/TextSource.h"
#include "app/views/spectrum/SpectMeasView.h"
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
    SpectViewServices spect;
    spect.isMeasuring = [&] { return app.Devices().IsMeasuring(); };
    spect.supportMode = [&] { return app.m_bSupportMode != 0; };
    spect.mainWindow = [&] { return app.MainFrame() ? app.MainFrame()->GetSafeHwnd() : nullptr; };
    spect.askName = [](std::string& name) {
      CUpdateNameDlg dlg(name);
      if (dlg.DoModal() != plat::IDOK) return false;
      name = dlg.Name();
      return true;
    };
    app.SetViewFactory(2, MakeSpectMeasViewFactory(app.m_DataManager, spect));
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
