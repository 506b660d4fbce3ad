#pragma once
// Easy Measurement in the running program: the sequence's devices over the
// program's instrument, boards, stage, data manager and main frame, its
// hooks opening the real step and outcome dialogs, and the main window's
// command that starts it.
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "app/shell/EasyDialogs.h"
#include "app/shell/EasyFrame.h"

class CLumivexApp;
class CMainFrame;
class CTimingSettingData;
struct SpectViewServices;
namespace plat::ui {
class Dialog;
}

namespace program {
class ProgramDevices;
}  // namespace program

namespace shell {

class ProgramEasyDevices : public program::EasyDevices {
 public:
  ProgramEasyDevices(CLumivexApp& app, program::ProgramDevices& devices, CMainFrame& frame)
      : m_App(app), m_Devices(devices), m_Frame(frame) {}

  CMeasManager* Manager() override;
  int MeasureMode() const override;
  std::vector<std::string> TimeRangeNames() override;
  program::EasyStopLists StopConditionLists() override;
  int StopValueIndexBase() const override;
  int SetTimeRangeIndex(int index) override;
  bool UsesExternalLight() const override;
  double LedWavelength(int led) const override;
  std::optional<double> TimingExcitation() const override;
  bool BlockingFilter() const override;
  bool StageConnected() const override;
  bool IrisAutomatic() const override;
  void SetEasyIrisAutomatic(bool on) override;
  bool EmissionMarginOk(const CSMCondition& cond) override;
  bool IrfExistsFor(const CSMCondition& cond) override;
  void WriteLog(const std::string& line) override;
  void RefreshShutterButtons() override;
  void EnableBarCombos() override;
  void UpdateSpectrumCursors() override;
  void ClearTimeResolvedSpectra() override;
  void SetTimeSpectrumFlags(const CSMCondition& cond) override;
  void ExcitationPolarizerPlacedByHand(char placement) override;

  // The timing record of the current light source (null without one).
  const CTimingSettingData* TimingRecord() const;
  // The Easy-Measurement copy of the automatic-iris flag.
  bool EasyIrisAutomatic() const { return m_EasyIris; }

 private:
  CLumivexApp& m_App;
  program::ProgramDevices& m_Devices;
  CMainFrame& m_Frame;
  bool m_EasyIris = false;
};

// Runs a dialog modally and gives its end code; tests drive the dialogs
// through their own runner.
using EasyDialogRunner = std::function<int(plat::ui::Dialog&)>;

class ProgramEasy {
 public:
  ProgramEasy(CLumivexApp& app, program::ProgramDevices& devices, CMainFrame& frame, EasyDialogRunner run = {});
  ~ProgramEasy();
  ProgramEasy(const ProgramEasy&) = delete;
  ProgramEasy& operator=(const ProgramEasy&) = delete;

  // The frame's Easy Measurement command, the sequence's messages, its end
  // processing and the measurement manager's host.
  void Install();
  // The main window's Easy Measurement command.
  void OnEasyMeasurement();

  program::EasyMeasurement& Sequence() { return *m_Easy; }
  ProgramEasyDevices& Devices() { return *m_Dev; }
  // The open modeless emission adjustment (null when none).
  CSMFixEmissionWavelengthDlg* FixEmissionDialog() const { return m_Fix.data(); }

 private:
  program::EasyDialogs MakeDialogs();
  // The parts of MakeDialogs.
  void AddStepDialogs(program::EasyDialogs& d);
  std::function<int(program::EmissionStep&)> EmissionDialog();
  std::function<int(const CSMCondition&)> ConfirmDialog();
  void AddFinishDialogs(program::EasyDialogs& d);
  void AddWindowHooks(program::EasyDialogs& d);
  // Runs dlg through the runner and keeps it among the open dialogs, so an
  // interrupt can end it with endCode.
  int Run(plat::ui::Dialog& dlg, int endCode);
  void SendUpdateButtons(int enable);

  CLumivexApp& m_App;
  program::ProgramDevices& m_Devices;
  CMainFrame& m_Frame;
  EasyDialogRunner m_Runner;
  std::unique_ptr<ProgramEasyDevices> m_Dev;
  std::unique_ptr<FrameEasyWindows> m_Windows;
  std::unique_ptr<program::EasyMeasurement> m_Easy;
  std::unique_ptr<program::EasyMeasHost> m_Host;
  struct Open {
    QPointer<plat::ui::Dialog> dialog;
    int endCode;
  };
  std::vector<Open> m_Open;
  QPointer<CSMFixEmissionWavelengthDlg> m_Fix;
};

// The spectrum window's part in Easy Measurement and in the scans: the
// measurement manager's current type, the sequence's condition and its
// record of the spectrum (through sequence, null until one is installed),
// the photon-counting board's scan range and the monochromator's range.
void AddEasySpectrumServices(SpectViewServices& spect, CLumivexApp& app, program::ProgramDevices& devices,
                             std::function<program::EasyMeasurement*()> sequence);

}  // namespace shell
