// The Lumivex program.
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/shell/KeyFilter.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MeasureCommands.h"
#include "app/shell/ProgramDevices.h"
#include "app/shell/ProgramFrameDevices.h"
#include "app/shell/SaveDialogs.h"
#include "app/shell/ShellDialogs.h"
#include "app/shell/TextSource.h"
#include "app/instrument/XYStage.h"
#include "platform/core/paths.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/spectrum/SpectMeasConditionDlg.h"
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
    auto owned = std::make_unique<shell::ProgramDevices>();
    shell::ProgramDevices& program = *owned;
    // Outlives the application object: the main frame keeps a reference.
    std::optional<shell::ProgramFrameDevices> frameDevices;
    CLumivexApp app(std::move(owned));
    frameDevices.emplace(app, program);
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
    shell::ConditionDialogs& conditions = app.m_ConditionDialogs;
    conditions.lifetime = [&program](CLifetimeMeasCond& cond, const shell::ConditionDialogContext& c) {
      LifetimeCondHooks hooks;
      if (c.data) hooks.clearDataRequest = &c.data->ClearBeforeMeasure;
      return RunLifetimeMeasConditionDlg(cond, c.instrument, program.BoardOf(c.useBoard), c.stage, c.data, c.parent,
                                         hooks);
    };
    // The anisotropy condition is edited in the lifetime condition dialog.
    conditions.anisotropy = [&program](CAniMeasCondData& ani, const shell::ConditionDialogContext& c) {
      if (!c.data) return 0;
      CLifetimeMeasCond cond = c.data->GetLifetimeMeasCond();
      ani.CopyTo(cond);
      const int r =
          RunLifetimeMeasConditionDlg(cond, c.instrument, program.BoardOf(c.useBoard), c.stage, c.data, c.parent);
      if (r == 1) ani.CopyFrom(cond);
      return r;
    };
    conditions.spectrum = [&program](CSpectMeasCond& cond, const shell::ConditionDialogContext& c) {
      if (!c.instrument || !c.data) return 0;
      return RunSpectMeasConditionDialog(cond, *c.instrument, c.stage, program.BoardOf(c.useBoard), *c.data, c.parent);
    };
    CLumivexApp::Options options;
    if (app.InitInstance(options)) {
      shell::FrameMeasDialogs frameDialogs;
      frameDialogs.saveAs = [&app](const std::string& folder) -> std::optional<std::pair<std::string, std::string>> {
        CSaveZelDlg dlg(folder, {}, {}, app.MainFrame());
        if (dlg.DoModal() != plat::IDOK) return std::nullopt;
        return std::make_pair(dlg.Folder(), dlg.Name());
      };
      if (app.MainFrame()) app.MainFrame()->InstallMeasurement(*frameDevices, std::move(frameDialogs));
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
