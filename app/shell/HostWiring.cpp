/*
 * Connects the instrument controller and the main frame's measurement side to windows and dialogs.
 * Calls from the controller that only refresh the main window are queued to the UI thread, while
 * the detector dialog and the voltage-down notice run directly in the caller. The two Add
 * functions store callbacks that build their dialogs and adapters afresh at each use, so
 * AddDeviceCommands needs the main frame to exist already.
 */
#include "app/shell/HostWiring.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include "app/data/DataServices.h"
#include "app/boardfacts/BoardDescription.h"
#include "app/boards/TCC900.h"
#include "app/boards/TDC.h"
#include "app/boards/ui/BoardAdapters.h"
#include "app/boards/ui/TCC900SetupDialogs.h"
#include "app/instrument/Zantor.h"
#include "app/instrument/ui/BoardInstrumentAccess.h"
#include "app/instrument/ui/DeviceDialogAdapters.h"
#include "app/program/CommandRules.h"
#include "app/instrument/ui/DetectorInitializeDlg.h"
#include "app/instrument/ui/IRQ1WarningDlg.h"
#include "app/instrument/ui/IRQInternalProcDlg.h"
#include "app/instrument/ui/ZantorAccess.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "app/program/ProgramDevices.h"
#include "app/shell/SaveDialogs.h"
#include "platform/ui/application.h"

namespace shell {

using program::ProgramDevices;
namespace cmd = program::cmd;

bool RunDetectorInitialize(CZantor& instrument, int detectorType, int mode, QWidget* parent) {
  // Declared before dlg, so it is destroyed after the dialog that points to it.
  ZantorAccess access(instrument);
  std::unique_ptr<CDetectorInitializeDlg> dlg;
  if (detectorType == 0)
    dlg = std::make_unique<CHPDInitializeDlg>(parent);
  else if (detectorType == 1)
    dlg = std::make_unique<CDorvikInitializeDlg>(parent);
  else
    return true;
  dlg->m_pZantor = &access;
  dlg->m_nMode = mode;
  return dlg->DoModal() == plat::IDOK;
}

ProgramZantorHost::ProgramZantorHost(CLumivexApp& app, ProgramDevices& devices) : m_App(app), m_Devices(devices) {}

// The pointer is null if the main frame has already deleted the notice, and deleting null does
// nothing.
ProgramZantorHost::~ProgramZantorHost() { delete m_VoltDown.data(); }

// Queued calls run in the thread m_Posts belongs to, so this host must be created on the UI
// thread. Without an application object the call is dropped.
void ProgramZantorHost::PostToUi(std::function<void()> fn) {
  // Calls from the instrument's notification thread must not wait for the
  // UI. That thread has ended before the host goes.
  if (QCoreApplication::instance() != nullptr) QMetaObject::invokeMethod(&m_Posts, std::move(fn), Qt::QueuedConnection);
}

void ProgramZantorHost::ShowMeasuringState() {
  PostToUi([this] {
    // Looked up when the queued call runs, not when it is posted, because the frame may have gone
    // in between.
    if (CMainFrame* frame = m_App.MainFrame()) frame->UpdateCommandUI();
  });
}

void ProgramZantorHost::SetShutterButtons(bool open, bool automatic) {
  PostToUi([this, open, automatic] {
    if (CMainFrame* frame = m_App.MainFrame()) frame->SetShutterButtons(open ? 1 : 0, automatic ? 1 : 0);
  });
}

bool ProgramZantorHost::RunDetectorDialog(CZantor& instrument, int detectorType) {
  return RunDetectorInitialize(instrument, detectorType, 0, m_App.MainFrame());
}

void ProgramZantorHost::ShowVoltDownNotice(unsigned ms) {
  // Off the UI thread the notice and the wait are both skipped, so the caller goes on at once.
  if (!plat::ui::IsUiThread()) return;
  if (!m_VoltDown) m_VoltDown = new CVoltDownDlg(m_App.MainFrame());
  m_VoltDown->CreateModeless();
  QElapsedTimer clock;
  clock.start();
  // Waits in turns of event handling and a 10 ms sleep, so the notice is painted and the program
  // keeps responding. Other handlers can therefore run before this returns, and the wait can
  // overrun ms by part of a turn. The notice stays up afterwards until HideVoltDownNotice.
  while (clock.elapsed() < static_cast<qint64>(ms)) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

void ProgramZantorHost::HideVoltDownNotice() {
  // Hidden rather than deleted, so the next notice reuses the dialog.
  if (m_VoltDown) m_VoltDown->hide();
}

bool ProgramZantorHost::PauseStateHeld() {
  CMeasManager* mgr = m_Devices.MeasManager();
  // Without a manager no state counts as held.
  return mgr != nullptr && mgr->InstrumentSaved();
}

void ProgramZantorHost::BoardDetached() {
  // Depends on the board selected at the moment of the call; a board not described as reporting a
  // detach is ignored.
  if (boards::DescriptionOf(m_App.m_DataManager.GetSettings().UseBoard).reportsDetach) m_Devices.RaiseTdcDetach();
}

void AddDeviceCommands(CLumivexApp& app, ProgramDevices& devices) {
  CMainFrame* frame = app.MainFrame();
  if (frame == nullptr) return;
  // The handlers keep references to app and devices, so both must outlive the frame's use of them.
  frame->SetCommandHandler(cmd::kTcc900Setting, [&devices] {
    CTCC900SetupCardAdapter cardAccess(devices.Card());
    CZantorTCC900Instrument instrument(*devices.Instrument());
    CTCC900BasicSetupDlg dlg;
    dlg.m_pCard = &cardAccess;
    dlg.m_pZantor = &instrument;
    dlg.DoModal();
  });
  frame->SetCommandHandler(cmd::kSpectrographSetting, [&app, &devices] {
    // The command does nothing while the spectrograph is not open.
    if (devices.Spectrograph()->IsOpen()) devices.Spectrograph()->CreateUI(static_cast<QWidget*>(app.MainFrame()));
  });
  frame->SetCommandHandler(cmd::kQuillonSetting, [&app, &devices] {
    RunQuillon01TimingDialog(*devices.Instrument(), devices.Tdc(), app.m_DataManager, app.MainFrame());
  });
}

void AddInstrumentDialogs(FrameMeasDialogs& dialogs, CLumivexApp& app, ProgramDevices& devices) {
  dialogs.coverWarning = [&app, &devices] {
    ZantorAccess access(*devices.Instrument());
    CIRQ1WarningDlg dlg(app.MainFrame());
    dlg.m_pZantor = &access;
    dlg.DoModal();
  };
  dialogs.recovery = [&app, &devices](const std::string& text, bool pmtOn) {
    // Lives on the stack for as long as the recovery dialog runs.
    ZantorAccess access(*devices.Instrument());
    return CIRQInternalProcDlg::Run(app.MainFrame(), access, text, pmtOn);
  };
  dialogs.detectorInit = [&app, &devices](int detectorKind) {
    return RunDetectorInitialize(*devices.Instrument(), detectorKind, 2, app.MainFrame());
  };
}

}  // namespace shell
