#pragma once
// The running program: the application object over the program's own
// devices, the measurement windows with their services, the main frame's
// measurement side, Easy Measurement, printing, the time-resolved spectra
// and the scan status window, wired as the program runs them. main() starts
// one; the shell's tests start the same one.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/LumivexApp.h"
#include "app/shell/MainFramePrint.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"

class CBoardInfo;
class CMaintenanceKeyFilter;
class CSpectStatusRelay;
class CTimeSpectrumRelay;

namespace program {
class ProgramDevices;
}  // namespace program

namespace shell {

class ProgramEasy;
class ProgramFrameDevices;
class ProgramMeasDialogs;
class ProgramZantorHost;

class Program {
 public:
  struct Settings {
    // Follows the operator's placement of the excitation polarizer (the
    // simulated instrument); empty for a real one.
    std::function<void(char placement)> handPlacement;
  };

  explicit Program(Settings settings = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The start-up of the application object, then the wiring of the main
  // frame. dataFile, when not empty, is the data file named on the command
  // line, read once the windows are there. False when the program does not
  // start (the application has shown why).
  bool Start(const CLumivexApp::Options& options, const std::string& dataFile = {});
  // The end: the relays go first, then the application's exit.
  void Exit();

  CLumivexApp& App() { return *m_App; }
  program::ProgramDevices& Devices() { return *m_Devices; }
  ProgramEasy* Easy() { return m_Easy ? &*m_Easy : nullptr; }

 private:
  void MakeViews();
  void Wire();

  program::ProgramDevices* m_Devices = nullptr;  // owned by the application
  // The frame keeps references to these: they outlive the application.
  std::unique_ptr<ProgramFrameDevices> m_FrameDevices;
  std::unique_ptr<ProgramZantorHost> m_ZantorHost;
  std::unique_ptr<ProgramMeasDialogs> m_MeasDialogs;
  std::unique_ptr<CLumivexApp> m_App;
  std::unique_ptr<ProgramEasy> m_Easy;  // ends before the application
  std::unique_ptr<CMaintenanceKeyFilter> m_Keys;
  program::PrintSelection m_PrintChoice;
  std::unique_ptr<CBoardInfo> m_TdcInfo;  // the module, for the data manager and the decays' texts
  SpectViewServices m_Spect;
  LifetimeViewContext m_Lifetime;
  AnisotropyViewContext m_Ani;
  std::unique_ptr<CTimeSpectrumRelay> m_Windows;
  std::unique_ptr<CSpectStatusRelay> m_Status;
  bool m_Exited = false;
};

}  // namespace shell
