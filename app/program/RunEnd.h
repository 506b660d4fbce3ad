#pragma once
// The end of a run, on the UI thread, once the worker has posted its end:
// the light off, the bars back, whether a measurement goes on (the guided
// sequence's next step, the next wavelength or teaching point of a series,
// counts added to a single decay, the sample scan after a pre-scan) and the
// state after it. The windows and devices come in as interfaces: the
// shell's frame, or a test's.
#include <mutex>
#include <string>

#include "app/measurement/MeasDevices.h"
#include "app/messages/MeasType.h"
#include "platform/core/message.h"

class CDataManager;
class CMeasManager;

namespace program {

class EasyMeasurement;

// What the frame needs of the measurement manager and the instrument.
class FrameMeasDevices {
 public:
  virtual ~FrameMeasDevices() = default;
  // Null when the program has no measurement manager.
  virtual CMeasManager* Manager() = 0;
  virtual int SetShutter(int open) = 0;   // ZANTOR_RESULT
  virtual int SetExcitation(int on) = 0;  // ZANTOR_RESULT
  virtual bool IsShutterAuto() const = 0;
  virtual std::string ErrorText(int result) const = 0;
  virtual int QueryCoverSwitch() = 0;  // 0 closed, 1 open, -1 failed
  virtual bool CoverOpenCached() const = 0;
  virtual void SetCoverOpenCached(bool open) = 0;
  virtual bool Dummy() const = 0;
  virtual std::string LastCommand() const = 0;
  // ZANTOR_RESULT; *atOrigin 1 when the iris reports its origin.
  virtual int QueryIrisOrigin(int* atOrigin) = 0;
  virtual int DetectorKind() const = 0;  // 0 HPD, 1 Dorvik, other: none to restart
  virtual void SetFailure() = 0;
  virtual int RestoreShutterAndExcitation() = 0;
  virtual void WriteLog(const std::string& line) = 0;
  // Held around the cover warning; re-entrant, so a second event on the UI
  // thread inside the warning does not deadlock.
  virtual std::recursive_mutex& InterruptLock() = 0;
  // The board in use keeps debug records of what it measured (the TDC
  // module): they are written beside the program.
  virtual void SaveBoardDebugData() {}
};

// What the end of a run needs of the windows around it.
class RunWindows {
 public:
  virtual ~RunWindows() = default;
  virtual CDataManager& Data() = 0;
  // The guided sequence runs (the program's support-mode flag).
  virtual bool SupportMode() const = 0;
  virtual void SetSupportMode(bool on) = 0;
  virtual int MeasKind() const = 0;  // 0 lifetime, 1 anisotropy
  // The command bar's measuring state of type (Pause and Cancel while on).
  virtual void ShowMeasuringState(bool on, int type) = 0;
  virtual void DisableButtons() = 0;
  virtual void RefreshShutterButtons() = 0;
  // The command bar without Pause and Cancel, the shutter buttons again.
  virtual void EndMeasuringState(int type) = 0;
  // The bars' lists back once nothing runs and the guided sequence is off.
  virtual void EnableCombosAfterMeasurement() = 0;
  // The Pause button unchecked, with its own text again.
  virtual void ResetPauseButton() = 0;
  virtual void UpdateCommandUI() = 0;
  virtual void FinishProgress() = 0;
  virtual void DestroyWaitWindow() = 0;
  // WM_MEAS_FINISHED to the open views of kind.
  virtual void TellFinished(messages::ViewKind kind, int w, int l) = 0;
  // The spectrum window shows the time-resolved spectra of what was measured.
  virtual void RefreshTimeSpectra() = 0;
  // The automatic save of lifetime profile `profile`, decay `index` of its
  // series counted from 0 (0 starts the series' own folder); the index files
  // with it when asked.
  virtual void AutoSave(int index, int profile, int withIndexFiles) = 0;
  virtual void HandleOverLight() = 0;
  // The add-counts question for a decay of type, offering stop: 1 when the
  // operator chose Add, stop then holds the choice.
  virtual int AskAddCounts(int type, meas::StopCondition& stop) = 0;
  // Runs the command once the current message is handled.
  virtual void PostCommand(int id) = 0;
};

class RunEnd {
 public:
  RunEnd(RunWindows& windows, FrameMeasDevices& devices) : m_Win(windows), m_Dev(devices) {}

  // The guided sequence whose end processing runs here (null: none).
  void SetEasyMeasurement(EasyMeasurement* easy) { m_Easy = easy; }
  // A pre-measurement dialog asked for the condition again (1 lifetime,
  // 2 IRF, 3 anisotropy): the command runs once the measurement has ended.
  void SetRestartRequest(int kind) { m_nRestart = kind; }
  int RestartRequest() const { return m_nRestart; }

  // The worker's end messages.
  void Finished(plat::WPARAM dataSet, int type);
  void Failed(plat::WPARAM stageError, int type);
  // The guided sequence ends (its dialogs close), or the support mode without it.
  void EndEasyMeasurement();

 private:
  // What the run was and how it ended.
  struct FinishedRun {
    int type = 0;
    plat::WPARAM dataSet = 0;
    bool em = false;  // the guided sequence runs
    bool instrumentFailed = false, stopped = false, failed = false, stageNext = false, multi = false;
    int count = 0;  // emission wavelengths of the series
    // Taken while nothing runs: the worker of a next decay lists its record
    // and counts it in the series while this end processing goes on.
    int seriesIndex = 0;  // the manager's repeat count at the end of the run
    int measured = -1;    // the lifetime profile just measured (the last listed)
  };
  FinishedRun EndOfRun(CMeasManager& mgr, int type, plat::WPARAM dataSet);
  // Whether a measurement goes on: the guided sequence's, a series', added counts.
  bool ContinueRun(CMeasManager& mgr, const FinishedRun& f);
  bool ContinueEasy(CMeasManager& mgr, const FinishedRun& f);
  bool ContinueSeries(CMeasManager& mgr, const FinishedRun& f);
  // The add-counts question after a single decay; true when the added
  // measurement started.
  bool AddCounts(CMeasManager& mgr, int type, plat::WPARAM dataSet);
  void AfterRun(CMeasManager& mgr, const FinishedRun& f, bool continues);
  void RunRestartRequest();

  RunWindows& m_Win;
  FrameMeasDevices& m_Dev;
  EasyMeasurement* m_Easy = nullptr;
  int m_nRestart = 0;
};

}  // namespace program
