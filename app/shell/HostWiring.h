#pragma once
// What the running program gives the instrument controller and the main
// frame's measurement side: the main window's bars, the detector start-up
// dialogs, the voltage-down notice, the cover warning and the recovery
// notice, each on the instrument of the program.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/instrument/ZantorHost.h"

class CLumivexApp;
class CVoltDownDlg;
class QWidget;

namespace program {
class ProgramDevices;
}  // namespace program

namespace shell {

struct FrameMeasDialogs;

// Runs the detector start-up dialog of detectorType (0 HPD, 1 Dorvik) on
// the instrument, modally; mode 2 is the recovery after over-light. True
// when it ended with OK; other detector types have no dialog and pass.
bool RunDetectorInitialize(CZantor& instrument, int detectorType, int mode, QWidget* parent);

class ProgramZantorHost : public IZantorHost {
 public:
  ProgramZantorHost(CLumivexApp& app, program::ProgramDevices& devices);
  ~ProgramZantorHost() override;

  void ShowMeasuringState() override;
  void SetShutterButtons(bool open, bool automatic) override;
  bool RunDetectorDialog(CZantor& instrument, int detectorType) override;
  void ShowVoltDownNotice(unsigned ms) override;
  void HideVoltDownNotice() override;
  bool PauseStateHeld() override;
  void BoardDetached() override;

 private:
  CLumivexApp& m_App;
  program::ProgramDevices& m_Devices;
  // Runs fn on the UI thread later, unless this host is gone by then.
  void PostToUi(std::function<void()> fn);

  // Parented to the main frame, which may delete it first.
  QPointer<CVoltDownDlg> m_VoltDown;
  // The receiver of what PostToUi queues: what is still queued when the
  // host goes is dropped with it.
  QObject m_Posts;
};

// The Device menu's set-up commands (card, spectrograph, TDC timing) on the
// program's devices.
void AddDeviceCommands(CLumivexApp& app, program::ProgramDevices& devices);

// The cover warning, the recovery notice and the detector re-initialisation
// of the main frame, on the program's instrument.
void AddInstrumentDialogs(FrameMeasDialogs& dialogs, CLumivexApp& app, program::ProgramDevices& devices);

}  // namespace shell
