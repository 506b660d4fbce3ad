// The Lumivex program.
#include <cstdlib>
#include <cstring>

#include "app/shell/KeyFilter.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ProgramDevices.h"
#include "app/shell/ShellDialogs.h"
#include "app/shell/TextSource.h"
#include "app/instrument/XYStage.h"
#include "platform/core/paths.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "platform/ui/application.h"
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
  int rc = 1;
  {
    CLumivexApp app(std::make_unique<shell::ProgramDevices>());
    shell::ShellDevices& d = app.Devices();
    CMaintenanceKeyFilter keys({[&d] { return d.InstrumentDummy(); }, [&d] { return d.TdcDummy(); },
                                [&d](const char* text) { d.RaiseInstrumentInterrupt(text); },
                                [&d] { d.RaiseInstrumentDetach(); }, [&d] { d.RaiseTdcDetach(); }});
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
    // Template position 3 is the lifetime window's.
    app.SetViewFactory(3, MakeLifetimeViewFactory({&app.m_DataManager,
                                                   [&] { return app.Devices().IsMeasuring(); },
                                                   [&] { return app.m_bSupportMode != 0; },
                                                   &analysis::ProgramFitRunner(),
                                                   {},
                                                   {}}));
    AnisotropyViewContext ani;
    ani.data = &app.m_DataManager;
    ani.measuring = [&] { return app.Devices().IsMeasuring(); };
    ani.guided = [&] { return app.m_bSupportMode != 0; };
    ani.runner = &analysis::ProgramFitRunner();
    app.SetViewFactory(5, MakeAnisotropyViewFactory(ani));
    CLumivexApp::Options options;
    if (app.InitInstance(options)) {
      rc = qapp.exec();
    } else {
      rc = 0;
    }
    app.ExitInstance();
    qapp.removeEventFilter(&keys);
  }
  if (simulated) {
    sim::StopSimulatedSerialDevices();
  }
  return rc;
}
