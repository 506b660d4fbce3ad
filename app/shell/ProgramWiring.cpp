/*
 * Builds the application over its devices and ties views, condition dialogs, main frame and relays
 * to them through callbacks. The constructor makes the devices, the application, the instrument's
 * host, the key filter and the view services; Start brings the application up and then wires the
 * main frame; Exit takes the relays away before the application ends. Callbacks hold references or
 * raw pointers to the application, the devices or this object and look up the current state when
 * they run. The order of construction and destruction therefore matters.
 */
#include "app/shell/ProgramWiring.h"

#include <QCoreApplication>

#include "app/analysis/FitRunner.h"
#include "app/instrument/ui/DeviceDialogAdapters.h"
#include "app/shell/KeyFilter.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "app/shell/MeasureCommands.h"
#include "app/messages/Messages.h"
#include "app/program/EmissionMargin.h"
#include "app/program/ProgramDevices.h"
#include "app/shell/EasyWiring.h"
#include "app/shell/FrameDevicesWiring.h"
#include "app/shell/HostWiring.h"
#include "app/shell/MeasDialogsWiring.h"
#include "app/shell/SaveDialogs.h"
#include "app/shell/SetupCommands.h"
#include "app/shell/ShellDialogs.h"
#include "app/views/irf/IrfMeasConditionDlg.h"
#include "app/views/irf/IrfMeasView.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/spectrum/SpectMeasConditionDlg.h"
#include "app/views/spectrum/SpectStatusRelay.h"
#include "app/views/spectrum/TimeSpectrumDlg.h"
#include "app/views/spectrum/TimeSpectrumRelay.h"

namespace shell {

using program::EasyMeasurement;
using program::ProgramDevices;
using program::ShellDevices;

namespace {
// What the margin checks of the lifetime condition dialog read of the
// program: the excitation of a condition's light and the board's margins.
struct MarginFacts {
  int lightMode = 0;
  std::vector<double> ledWavelengths;
  // An offset stays 0 when its board is not there.
  double smThreshold = 0.0, parvelOffset = 0.0, tdcOffset = 0.0;
  int boardConfig = 0;

  // An index outside the list counts as wavelength 0.0: with three LEDs, led 2 reads the last
  // entry, while led 3 or -1 gives 0.0. The choice between that value and the external wavelength
  // is left to ExcitationOf, by light mode.
  double Excitation(double external, int led) const {
    const double w =
        led >= 0 && led < static_cast<int>(ledWavelengths.size()) ? ledWavelengths[static_cast<std::size_t>(led)] : 0.0;
    return program::ExcitationOf(lightMode, external, w);
  }
};

// Collected anew for each check, so a light source or setting changed while the condition dialog
// is open is taken into account.
MarginFacts MarginFactsOf(CLumivexApp& app, ProgramDevices& program) {
  MarginFacts f;
  f.lightMode = program.Instrument()->Current().m_lightSource;
  f.ledWavelengths = program.LedWavelengths();
  f.smThreshold = app.m_DataManager.GetSettings().SMEmExThreshold;
  f.boardConfig = app.m_DataManager.GetSettings().BoardConfig;
  if (CCountingBoard* b = program.BoardOf(BOARD_KIND_PARVEL)) f.parvelOffset = b->SpectrumWavelengthOffset();
  if (CCountingBoard* b = program.BoardOf(BOARD_KIND_TDC)) f.tdcOffset = b->SpectrumWavelengthOffset();
  return f;
}

// The lifetime condition dialog's hooks for the board in use: the save of
// the multi-data question and the too-close checks of its Start and of its
// manual wavelength lists.
LifetimeCondHooks LifetimeHooksOf(CLumivexApp& app, ProgramDevices& program, int useBoard) {
  // The hooks keep references to app and program but a copy of useBoard, so they belong to one run
  // of the dialog and must not outlive the program.
  LifetimeCondHooks hooks;
  // Sent, not posted: the dialog waits for the save and gets its answer. Without a main frame the
  // answer is 1.
  hooks.saveData = [&app] {
    CMainFrame* f = app.MainFrame();
    return f != nullptr ? static_cast<int>(plat::SendMessage(f->GetSafeHwnd(), WM_SAVE_DATA, 0, 0)) : 1;
  };
  hooks.checkEmissionMargin = [&app, &program, useBoard](const CLifetimeMeasCond& cond) {
    const MarginFacts f = MarginFactsOf(app, program);
    // The Start check takes its margin from the board kind alone, while the list check below also
    // passes the board configuration. The two can therefore work with different margins.
    const double margin = program::EmissionMarginOfKind(useBoard, f.smThreshold, f.parvelOffset, f.tdcOffset);
    return program::CheckEmissionMarginOnBoard(useBoard, margin,
                                               f.Excitation(cond.ExternalExcitationWavelength, cond.LEDSelect),
                                               program::EmissionWavelengthsOf(cond));
  };
  hooks.checkListMargin = [&app, &program, useBoard](const CSMCondition& cond, const std::vector<int32_t>& list) {
    const MarginFacts f = MarginFactsOf(app, program);
    const double margin =
        program::EmissionMarginOf(useBoard, f.boardConfig, f.smThreshold, f.parvelOffset, f.tdcOffset);
    // The list holds whole numbers and the check takes doubles, hence the converted copy.
    return program::CheckEmissionMargin(margin, f.Excitation(cond.ExternalExcitationWavelength, cond.LEDSelect),
                                        std::vector<double>(list.begin(), list.end()));
  };
  return hooks;
}

// The intensity regulation's re-application of the timing, on the program's boards.
class ProgramTiming : public TimingAccess {
 public:
  explicit ProgramTiming(ShellDevices& d) : m_D(d) {}
  // Unpacks the three flags in their order and hands back the devices' result unchanged.
  int ApplyTiming(int boardKind, const boards::TimingFlags& f) override {
    return m_D.ApplyTimingWith(boardKind, f.flag1, f.flag2, f.flag3);
  }

 private:
  ShellDevices& m_D;
};
}  // namespace

// The order is fixed: the devices are made first because the application takes them over, and the
// views come last because their callbacks need both. No window is used yet; Start and Wire deal
// with those.
Program::Program(Settings settings) {
  auto owned = std::make_unique<ProgramDevices>();
  // Kept as a raw pointer before ownership moves to the application below. It is valid only as
  // long as m_App lives.
  m_Devices = owned.get();
  if (settings.handPlacement) m_Devices->SetHandPlacement(std::move(settings.handPlacement));
  m_App = std::make_unique<CLumivexApp>(std::move(owned));
  m_FrameDevices = std::make_unique<ProgramFrameDevices>(*m_App, *m_Devices);
  // Set before the devices start: the instrument's start-up runs the detector dialog.
  m_ZantorHost = std::make_unique<ProgramZantorHost>(*m_App, *m_Devices);
  m_Devices->Instrument()->SetHost(m_ZantorHost.get());
  ShellDevices& d = m_App->Devices();
  // The key actions refer to the devices through d, so they are usable only while the application
  // lives. Exit takes the filter off Qt's application object.
  m_Keys = std::make_unique<CMaintenanceKeyFilter>(
      CMaintenanceKeyFilter::Actions{[&d] { return d.InstrumentDummy(); }, [&d] { return d.TdcDummy(); },
                                     [&d](const char* text) { d.RaiseInstrumentInterrupt(text); },
                                     [&d] { d.RaiseInstrumentDetach(); }, [&d] { d.RaiseTdcDetach(); }});
  if (QCoreApplication* q = QCoreApplication::instance()) q->installEventFilter(m_Keys.get());
  MakeViews();
}

// Exit returns at once if it was called before, so destroying the program after an explicit exit
// is fine. The application is reset by hand because members declared after it, such as m_TdcInfo,
// would otherwise be destroyed first while the data manager still holds a pointer to them.
Program::~Program() {
  Exit();
  m_Easy.reset();
  // The application closes the windows; the devices' host goes after it.
  m_App.reset();
}

// Runs from the constructor, when the main frame, m_Easy and m_Windows do not exist yet. The
// services therefore carry callbacks that look these up later and cope with null, not the pointers
// themselves.
void Program::MakeViews() {
  CLumivexApp& app = *m_App;
  ProgramDevices& program = *m_Devices;
  // What every view has of the program; each view's services add theirs.
  views::ViewServices shared;
  shared.data = &app.m_DataManager;
  shared.measuring = [&app] { return app.Devices().IsMeasuring(); };
  shared.guided = [&app] { return app.m_bSupportMode != 0; };
  shared.mainFrame = [&app]() -> plat::HWND { return app.MainFrame() ? app.MainFrame()->GetSafeHwnd() : nullptr; };
  shared.stageConnected = [&program] { return program.Stage()->m_bConnected != 0; };
  shared.printing = [&app] { return app.m_bPrinting != 0; };
  shared.setPrinting = [&app](int on) { app.m_bPrinting = on; };
  // The caller's name changes only on OK; a cancel returns false and leaves it untouched.
  shared.askName = [](std::string& name) {
    CUpdateNameDlg dlg(name);
    if (dlg.DoModal() != plat::IDOK) return false;
    name = dlg.Name();
    return true;
  };
  SpectViewServices& spect = m_Spect;
  // Assigns only the base part, so the view's own members are not touched. The same is done for
  // the other three kinds of view below.
  static_cast<views::ViewServices&>(spect) = shared;
  // Fetched through a callback because Wire makes the guided sequence much later; until then the
  // view gets null.
  AddEasySpectrumServices(spect, app, program,
                          [this]() -> EasyMeasurement* { return m_Easy ? &m_Easy->Sequence() : nullptr; });
  LifetimeViewContext& lifetime = m_Lifetime;
  static_cast<views::ViewServices&>(lifetime) = shared;
  lifetime.runner = &analysis::ProgramFitRunner();
  // The module as the decays' texts and the data sets read it.
  m_TdcInfo = std::make_unique<CBoardInfo>(program.BoardOf(BOARD_KIND_TDC));
  app.m_DataManager.SetTDCBoardInfo(m_TdcInfo.get());
  // The set-up is read from the TDC at each call into one buffer shared by all copies of this
  // callback. The returned context only points into it: the next call overwrites the data, and it
  // ends with the last copy of the callback.
  lifetime.conditionText = [&program, info = m_TdcInfo.get(), setup = std::make_shared<CTDCSetupData>()] {
    program.Tdc().GetSetupData(*setup);
    ConditionTextContext c;
    c.tdcBoard = info;
    c.tdcSetup = setup.get();
    return c;
  };
  lifetime.stopChannel = [&program] { return program.MeasManager()->LifetimeCursorChannel(); };
  lifetime.setStopChannel = [&program](int c) { program.MeasManager()->SetCursorChannel(false, c); };
  IrfViewServices irf;
  static_cast<views::ViewServices&>(irf) = shared;
  irf.lifetimeView = [&app]() -> plat::HWND {
    plat::ui::View* v = app.View(ViewKind::kLifetime);
    return v != nullptr ? v->GetSafeHwnd() : nullptr;
  };
  AnisotropyViewContext& ani = m_Ani;
  static_cast<views::ViewServices&>(ani) = shared;
  ani.runner = &analysis::ProgramFitRunner();
  // Comes before the factories below are made from spect and ani.
  AddPrintServices(app, m_PrintChoice, spect, ani);
  // Captures locals by reference, so it may be used only inside this function. kNone gives an
  // empty factory.
  auto factoryOf = [&](ViewKind kind) -> plat::ui::DocTemplate::ViewFactory {
    switch (kind) {
      case ViewKind::kSpectrum:
        return MakeSpectMeasViewFactory(app.m_DataManager, spect);
      case ViewKind::kLifetime:
        return MakeLifetimeViewFactory(lifetime);
      case ViewKind::kIrf:
        return MakeIRFMeasViewFactory(app.m_DataManager, irf);
      case ViewKind::kAnisotropy:
        return MakeAnisotropyViewFactory(ani);
      case ViewKind::kNone:
        break;
    }
    return {};
  };
  for (const ViewRegistration& row : ViewTable()) app.SetViewFactory(row.kind, factoryOf(row.kind));
  ConditionDialogs& conditions = app.m_ConditionDialogs;
  // Board and hooks are resolved when the dialog is run, from the useBoard in its context, so
  // nothing here depends on the board in use at start-up.
  conditions.lifetime = [&app, &program](CLifetimeMeasCond& cond, const ConditionDialogContext& c) {
    return RunLifetimeMeasConditionDlg(cond, c.instrument, program.BoardOf(c.useBoard), c.stage, c.data, c.parent,
                                       LifetimeHooksOf(app, program, c.useBoard));
  };
  // The anisotropy condition is edited in the lifetime condition dialog.
  conditions.anisotropy = [&app, &program](CAniMeasCondData& a, const ConditionDialogContext& c) {
    // The stored lifetime condition is the base of the edit, so without a data manager there is
    // nothing to start from and the result is 0.
    if (!c.data) return 0;
    CLifetimeMeasCond cond = c.data->GetLifetimeMeasCond();
    // The anisotropy values are laid over a copy of the lifetime condition, and the copy is
    // edited. They go back into a only when the dialog returns 1, and the stored lifetime
    // condition is not written here.
    a.CopyTo(cond);
    const int r = RunLifetimeMeasConditionDlg(cond, c.instrument, program.BoardOf(c.useBoard), c.stage, c.data,
                                              c.parent, LifetimeHooksOf(app, program, c.useBoard));
    if (r == 1) a.CopyFrom(cond);
    return r;
  };
  conditions.irf = [&program](CLifetimeMeasCond& cond, const ConditionDialogContext& c) {
    return RunIrfMeasConditionDlg(cond, c.instrument, program.BoardOf(c.useBoard), c.stage, c.data, c.parent);
  };
  conditions.clearTimeResolvedSpectra = [&app] {
    // The cast also gives null when no spectrum view is open, and then there is nothing to clear.
    if (auto* v = dynamic_cast<CSpectMeasView*>(app.View(ViewKind::kSpectrum))) v->ClearTimeResolvedSpectra(1);
  };
  conditions.recomputeTimeSpectrumRange = [this] {
    // m_Windows is empty until Wire has run and again after Exit.
    if (m_Windows) m_Windows->Dialog().CalcDataTimeRange();
  };
  conditions.spectrum = [&program](CSpectMeasCond& cond, const ConditionDialogContext& c) {
    // Both are dereferenced in the call below, so either one missing ends with 0 and no dialog.
    if (!c.instrument || !c.data) return 0;
    return RunSpectMeasConditionDialog(cond, *c.instrument, c.stage, program.BoardOf(c.useBoard), *c.data, c.parent);
  };
  conditions.lightSetting = [&program](const ConditionDialogContext& c) {
    return RunLightSettingDialog(c.instrument, program.BoardOf(c.useBoard), c.data, c.parent);
  };
  conditions.intensityRegulation = [&program](const ConditionDialogContext& c,
                                              std::function<void(int, int)> setShutterButtons) {
    // Lives only until RunIrisSettingDialog returns, and is passed by reference.
    ProgramTiming timing(program);
    RunIrisSettingDialog(c.instrument, program.BoardOf(c.useBoard), c.data, timing, std::move(setShutterButtons),
                         c.parent);
  };
}

bool Program::Start(const CLumivexApp::Options& options, const std::string& dataFile) {
  // Wire looks up the main frame, so it must follow InitInstance; when that fails, nothing is
  // wired.
  if (!m_App->InitInstance(options)) return false;
  Wire();
  // What a kill left of the saves of an earlier run, before anything is opened.
  if (CMainFrame* f = m_App->MainFrame())
    if (MeasFrame* m = f->Measurement()) m->RecoverStoppedSaves();
  // A data file that cannot be opened also makes the start fail, although the frame is wired by
  // then. The destructor's Exit still undoes the wiring.
  if (!dataFile.empty() && !m_App->OpenFileByExtension(dataFile)) return false;
  return true;
}

// Fills the frame's dialog hooks, installs the measurement side with them, then adds the guided
// sequence, the time spectrum relay and the scan status window. Without a main frame it does
// nothing and Start carries on.
void Program::Wire() {
  CLumivexApp& app = *m_App;
  ProgramDevices& program = *m_Devices;
  CMainFrame* f = app.MainFrame();
  if (f == nullptr) return;
  FrameMeasDialogs frameDialogs;
  frameDialogs.saveAs = [&app](const std::string& folder) -> std::optional<std::pair<std::string, std::string>> {
    CSaveZelDlg dlg(folder, app.m_DataManager.GetSettings().SaveNameHistory, {}, app.MainFrame());
    // An empty result stands for a cancelled dialog, so the caller can tell it from a chosen
    // folder and name.
    if (dlg.DoModal() != plat::IDOK) return std::nullopt;
    return std::make_pair(dlg.Folder(), dlg.Name());
  };
  AddInstrumentDialogs(frameDialogs, app, program);
  // A member, not a local: AddTo puts pointers to this object and its adapters into hooks that the
  // frame keeps after Wire returns.
  m_MeasDialogs = std::make_unique<ProgramMeasDialogs>(app, program);
  m_MeasDialogs->AddTo(frameDialogs);
  AddDeviceCommands(app, program);
  AddSetupCommands(app);
  // The hooks are moved away here, so whatever adds to frameDialogs must come before this line.
  f->InstallMeasurement(*m_FrameDevices, std::move(frameDialogs));
  InstallPrintChoice(app, m_PrintChoice);
  m_Easy = std::make_unique<ProgramEasy>(app, program, *f);
  m_Easy->Install();
  // The two views are given as callbacks, so the relay gets whichever view is open when it asks.
  m_Windows =
      std::make_unique<CTimeSpectrumRelay>(app.m_DataManager, f, f->GetSafeHwnd(),
                                           CTimeSpectrumRelay::Views{[&app] { return app.View(ViewKind::kLifetime); },
                                                                     [&app] { return app.View(ViewKind::kSpectrum); }});
  m_Windows->Install(f->Map());
  f->SetCommandHandler(CTimeSpectrumRelay::kCommand, [this] { m_Windows->OnCommand(); });
  // The listener uses m_Windows without a test, which is why Exit removes it before that relay is
  // destroyed.
  f->SetTimeUnitListener([this] { m_Windows->Dialog().OnTimeUnitChanged(); });
  if (MeasFrame* m = f->Measurement()) {
    // The scan's status window opens where the card's progress window
    // would: at its stored point, else centred on the frame.
    CDataManager& dm = app.m_DataManager;
    CSpectStatusRelay::Placement place;
    // The stored point and the frame's geometry are read each time the window opens, so a moved
    // frame or a newly kept point counts.
    place.open = [&dm, f](QSize size) {
      const CDataManagerSettings& s = dm.GetSettings();
      return MeasProgressDialogs::Placement({s.X, s.Y}, size, MeasProgressDialogs::Desktop(), f->frameGeometry());
    };
    // Stores the point in the same two settings that open reads, so the window comes back where it
    // was left.
    place.keep = [&dm](QPoint at) {
      auto s = dm.EditSettings();
      s->X = at.x();
      s->Y = at.y();
    };
    m_Status = std::make_unique<CSpectStatusRelay>(
        f,
        [&program] {
          // Takes one progress record from the manager and passes its values on by position: both
          // counts, then point, scan, wavelength and the elapsed time cut to 32 bits. A change of
          // the field order in SpectProgress must be followed here.
          const meas::SpectrumProgress p = program.MeasManager()->GetSpectrumProgress();
          return SpectProgress{p.scanCount, p.pointCount, p.point,
                               p.scan,      p.wavelength, static_cast<uint32_t>(p.elapsed)};
        },
        std::move(place));
    // The relay installs itself in the frame's map and is handed the measurement frame's handlers
    // for started, progress, finished and failed. They hold m as a raw pointer; Exit drops the
    // relay before the application ends.
    m_Status->Install(f->Map(), {[m](plat::WPARAM, plat::LPARAM l) { return m->OnMeasStarted(l); },
                                 [m](plat::WPARAM, plat::LPARAM l) { return m->OnMeasProgress(l); },
                                 [m](plat::WPARAM w, plat::LPARAM l) { return m->OnMeasFinished(w, l); },
                                 [m](plat::WPARAM w, plat::LPARAM l) { return m->OnMeasFailed(w, l); }});
  }
}

// Does its work once, whether called by the owner or by the destructor. The flag is set first, so
// a call that comes in during the exit returns at once.
void Program::Exit() {
  if (m_Exited) return;
  m_Exited = true;
  // The order matters: the listener goes before m_Windows, which it uses, and both relays go
  // before ExitInstance, while the main frame they were given can still be there.
  if (CMainFrame* f = m_App->MainFrame()) f->SetTimeUnitListener(nullptr);
  m_Status.reset();
  m_Windows.reset();
  m_App->ExitInstance();
  if (QCoreApplication* q = QCoreApplication::instance()) q->removeEventFilter(m_Keys.get());
}

}  // namespace shell
