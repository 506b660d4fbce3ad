#pragma once
// The boards' dialogs that the main frame runs for a measurement, on the
// program's devices: the pre-measurement light regulation of the board in
// use (run for the worker, which waits), the progress windows' boards and
// the counting rates shown in the rate-check dialogs.
#include <memory>

#include "app/shell/MainFrameMeasure.h"

class CLumivexApp;
class CRateCheckDlg;

namespace shell {

class ProgramDevices;

class ProgramMeasDialogs {
 public:
  ProgramMeasDialogs(CLumivexApp& app, ProgramDevices& devices);
  ~ProgramMeasDialogs();
  ProgramMeasDialogs(const ProgramMeasDialogs&) = delete;
  ProgramMeasDialogs& operator=(const ProgramMeasDialogs&) = delete;

  // Sets the frame's pre-measurement hook, the progress ports and the rate
  // relay; this object outlives the frame's use of them.
  void AddTo(FrameMeasDialogs& dialogs);
  // The pre-measurement dialog of a MeasType on a board kind: 1 go on,
  // 2 cancel, 3 reopen the condition.
  int RunPreMeasAdjust(int type, int boardKind);

 private:
  struct Ports;
  struct PreMeasRun;
  // The steps of RunPreMeasAdjust: one dialog each, then its answer taken.
  int RunParvelRegulation(PreMeasRun& run);
  int RunTdcRegulation(PreMeasRun& run);
  int RunRateCheck(PreMeasRun& run, bool tdc);
  int FinishPreMeasAdjust(PreMeasRun& run, int type, int result);
  CLumivexApp& m_App;
  ProgramDevices& m_Devices;
  std::unique_ptr<Ports> m_Ports;
  CRateCheckDlg* m_pRateCheck = nullptr;  // while one runs
};

}  // namespace shell
