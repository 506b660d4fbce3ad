// The Lumivex program.
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/shell/KeyFilter.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "app/shell/MainFramePrint.h"
#include "app/shell/MeasureCommands.h"
#include "app/shell/ProgramEasy.h"
#include "app/shell/ProgramDevices.h"
#include "app/shell/ProgramFrameDevices.h"
#include "app/shell/ProgramHost.h"
#include "app/shell/ProgramMeasDialogs.h"
#include "app/shell/SaveDialogs.h"
#include "app/shell/SetupCommands.h"
#include "app/shell/ShellDialogs.h"
#include "app/shell/TextSource.h"
#include "app/instrument/XYStage.h"
#include "app/instrument/ui/DeviceDialogAdapters.h"
#include "platform/core/paths.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/views/irf/IrfMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/spectrum/SpectMeasConditionDlg.h"
#include "app/views/spectrum/SpectStatusRelay.h"
#include "app/views/spectrum/TimeSpectrumRelay.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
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
  int rc = 1;
  {
    auto owned = std::make_unique<shell::ProgramDevices>();
    shell::ProgramDevices& program = *owned;
    if (simulated) program.SetHandPlacement([](char placement) { sim::PlaceExcitationPolarizerByHand(placement); });
    // Outlives the application object: the main frame keeps a reference.
    std::optional<shell::ProgramFrameDevices> frameDevices;
    std::optional<shell::ProgramZantorHost> zantorHost;
    std::optional<shell::ProgramMeasDialogs> measDialogs;  // as frameDevices
    CLumivexApp app(std::move(owned));
    std::optional<shell::ProgramEasy> easy;  // ends before the application
    frameDevices.emplace(app, program);
    // Set before the devices start: the instrument's start-up runs the detector dialog.
    zantorHost.emplace(app, program);
    program.Instrument()->SetHost(&*zantorHost);
    shell::ShellDevices& d = app.Devices();
    CMaintenanceKeyFilter keys({[&d] { return d.InstrumentDummy(); }, [&d] { return d.TdcDummy(); },
                                [&d](const char* text) { d.RaiseInstrumentInterrupt(text); },
                                [&d] { d.RaiseInstrumentDetach(); }, [&d] { d.RaiseTdcDetach(); }});
    qapp.installEventFilter(&keys);
    shell::PrintSelection printChoice;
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
    shell::AddEasySpectrumServices(spect, app, program,
                                   [&easy]() -> shell::EasyMeasurement* { return easy ? &easy->Sequence() : nullptr; });
    app.SetViewFactory(2, MakeSpectMeasViewFactory(app.m_DataManager, spect));
    // Template position 3 is the lifetime window's.
    LifetimeViewContext lifetime{&app.m_DataManager, [&] { return app.Devices().IsMeasuring(); },
                                 [&] { return app.m_bSupportMode != 0; }, &analysis::ProgramFitRunner()};
    lifetime.mainFrame = spect.mainWindow;
    lifetime.askName = spect.askName;
    lifetime.printing = [&app] { return app.m_bPrinting != 0; };
    lifetime.setPrinting = [&app](int on) { app.m_bPrinting = on; };
    lifetime.stageConnected = [&program] { return program.Stage()->m_bConnected != 0; };
    lifetime.stopChannel = [&program] { return program.MeasManager()->m_nLifetimeCursorChannel.load(); };
    lifetime.setStopChannel = [&program](int c) { program.MeasManager()->m_nLifetimeCursorChannel = c; };
    app.SetViewFactory(3, MakeLifetimeViewFactory(lifetime));
    AnisotropyViewContext ani;
    ani.data = &app.m_DataManager;
    ani.measuring = [&] { return app.Devices().IsMeasuring(); };
    ani.guided = [&] { return app.m_bSupportMode != 0; };
    ani.runner = &analysis::ProgramFitRunner();
    ani.askName = spect.askName;
    // The spectrum window again, now with the print services.
    shell::AddPrintServices(app, printChoice, spect, ani);
    app.SetViewFactory(2, MakeSpectMeasViewFactory(app.m_DataManager, spect));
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
    conditions.irf = [&program](CLifetimeMeasCond& cond, const shell::ConditionDialogContext& c) {
      return RunIrfMeasConditionDlg(cond, c.instrument, program.BoardOf(c.useBoard), c.stage, c.data, c.parent);
    };
    conditions.clearTimeResolvedSpectra = [&app] {
      if (auto* v = dynamic_cast<CSpectMeasView*>(app.GetSpectMeasView())) v->ClearTimeResolvedSpectra(1);
    };
    conditions.spectrum = [&program](CSpectMeasCond& cond, const shell::ConditionDialogContext& c) {
      if (!c.instrument || !c.data) return 0;
      return RunSpectMeasConditionDialog(cond, *c.instrument, c.stage, program.BoardOf(c.useBoard), *c.data, c.parent);
    };
    conditions.lightSetting = [&program](const shell::ConditionDialogContext& c) {
      return RunLightSettingDialog(c.instrument, program.BoardOf(c.useBoard), c.data, c.parent);
    };
    CLumivexApp::Options options;
    if (app.InitInstance(options)) {
      shell::FrameMeasDialogs frameDialogs;
      frameDialogs.saveAs = [&app](const std::string& folder) -> std::optional<std::pair<std::string, std::string>> {
        CSaveZelDlg dlg(folder, {}, {}, app.MainFrame());
        if (dlg.DoModal() != plat::IDOK) return std::nullopt;
        return std::make_pair(dlg.Folder(), dlg.Name());
      };
      shell::AddInstrumentDialogs(frameDialogs, app, program);
      measDialogs.emplace(app, program);
      measDialogs->AddTo(frameDialogs);
      shell::AddDeviceCommands(app, program);
      shell::AddSetupCommands(app);
      if (app.MainFrame()) app.MainFrame()->InstallMeasurement(*frameDevices, std::move(frameDialogs));
      shell::InstallPrintChoice(app, printChoice);
      if (CMainFrame* f = app.MainFrame()) easy.emplace(app, program, *f).Install();
      std::optional<CTimeSpectrumRelay> windows;
      if (CMainFrame* f = app.MainFrame()) {
        windows.emplace(app.m_DataManager, f, f->GetSafeHwnd(),
                        CTimeSpectrumRelay::Views{[&] { return app.GetLifetimeMeasView(); },
                                                  [&] { return app.GetSpectMeasView(); }});
        windows->Install(f->Map());
        f->SetCommandHandler(CTimeSpectrumRelay::kCommand, [&windows] { windows->OnCommand(); });
      }
      std::optional<CSpectStatusRelay> status;
      if (CMainFrame* f = app.MainFrame(); f && f->Measurement()) {
        status.emplace(f, [&program] {
          const meas::SpectrumProgress p = program.MeasManager()->GetSpectrumProgress();
          return SpectProgress{p.scanCount, p.pointCount, p.point,
                               p.scan,      p.wavelength, static_cast<uint32_t>(p.elapsed)};
        });
        shell::MeasFrame* m = f->Measurement();
        status->Install(f->Map(), {[m](plat::WPARAM, plat::LPARAM l) { return m->OnMeasStarted(l); },
                                   [m](plat::WPARAM, plat::LPARAM l) { return m->OnMeasProgress(l); },
                                   [m](plat::WPARAM w, plat::LPARAM l) { return m->OnMeasFinished(w, l); },
                                   [m](plat::WPARAM w, plat::LPARAM l) { return m->OnMeasFailed(w, l); }});
      }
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
