#pragma once
// The boards' dialogs that the main frame runs for a measurement, on the
// program's devices: the pre-measurement light regulation of the board in
// use (run for the worker, which waits), the progress windows' boards and
// the counting rates shown in the rate-check dialogs.
#include <memory>

#include "app/shell/FrameActivity.h"
#include "app/shell/MainFrameMeasure.h"

class CAutoCountingRateAdjustDlg;
class CLumivexApp;
class CPreviewRegulationDlg;
class CRateCheckDlg;
namespace plat::ui {
class Dialog;
}

namespace program {
class ProgramDevices;
}  // namespace program

namespace shell {

// Also the automatic counting-rate adjustment's dialog, which the
// measurement manager runs, and what an interrupt reaches of it and of the
// pre-measurement dialog that runs.
class ProgramMeasDialogs : public FrameActivity {
 public:
  ProgramMeasDialogs(CLumivexApp& app, program::ProgramDevices& devices);
  ~ProgramMeasDialogs();
  ProgramMeasDialogs(const ProgramMeasDialogs&) = delete;
  ProgramMeasDialogs& operator=(const ProgramMeasDialogs&) = delete;

  // Sets the frame's pre-measurement hook, the progress ports, the rate
  // relay and the activity; this object outlives the frame's use of them.
  // The manager runs its automatic adjustment in this object's dialog.
  void AddTo(FrameMeasDialogs& dialogs);
  // The pre-measurement dialog of a MeasType on a board kind: 1 go on,
  // 2 cancel, 3 reopen the condition.
  int RunPreMeasAdjust(int type, int boardKind);
  CAutoCountingRateAdjustDlg* AdjustDialog() const { return m_Adjust.get(); }

  // FrameActivity
  bool Adjusting() const override;
  void HoldAdjustment(bool hold) override;
  void CancelAdjustment() override;
  PreMeasure PreMeasureOpen() const override { return m_PreMeasure; }
  bool PreviewRunning() const override;
  void StopPreview() override;
  void EndPreMeasure() override;

 private:
  struct Ports;
  struct PreMeasRun;
  class ManagerClock;
  // Runs a pre-measurement dialog modally, known to the interrupts meanwhile.
  int RunPreMeasureDialog(plat::ui::Dialog& dlg, PreMeasure kind, CPreviewRegulationDlg* preview);
  // The last step of RunPreMeasAdjust: the board's dialog's answer taken.
  int FinishPreMeasAdjust(PreMeasRun& run, int type, int result);
  CLumivexApp& m_App;
  program::ProgramDevices& m_Devices;
  std::unique_ptr<Ports> m_Ports;
  CRateCheckDlg* m_pRateCheck = nullptr;  // while one runs
  CPreviewRegulationDlg* m_pPreview = nullptr;
  plat::ui::Dialog* m_pPreMeasure = nullptr;
  PreMeasure m_PreMeasure = PreMeasure::kNone;
  std::unique_ptr<ManagerClock> m_Clock;
  std::unique_ptr<CAutoCountingRateAdjustDlg> m_Adjust;  // its thread uses the clock
};

}  // namespace shell
