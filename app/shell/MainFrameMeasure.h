#pragma once
// The main frame's side of a running measurement: the worker's questions,
// the start, progress and end messages routed to the open views, the end
// processing (series continuation, automatic saves), the instrument's
// interrupts and device events, and saving and closing without losing data.
//
// Everything here runs on the UI thread. The frame never holds the
// interrupt lock while it waits for a worker.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/messages/MeasType.h"
#include "app/program/EasyMeasurement.h"
#include "app/program/RunEnd.h"
#include "app/shell/FrameActivity.h"
#include "app/shell/MeasProgressDialogs.h"
#include "platform/core/message.h"

class CLifetimeAddMeasureDlg;
class CLumivexApp;
class CWaitCursorDlg;
class CMainFrame;
class CMeasManager;
namespace meas {
class IBoard;
}
namespace plat::ui {
class MessageMap;
}

namespace program {
class EasyMeasurement;
}  // namespace program

namespace shell {

// The dialogs the frame runs for these events: the program's, or a test's.
struct FrameMeasDialogs {
  std::function<void()> coverWarning;  // returns once the cover is closed
  // The board's pre-measurement dialog for a MeasType and board kind: its
  // result (1 go on, 2 cancel, 3 reopen the condition).
  std::function<int(int type, int boardKind)> preMeasAdjust;
  // The recovery dialog with its text; true for OK.
  std::function<bool(const std::string& text, bool pmtButton)> recovery;
  // The detector's re-initialisation (mode 2); true when it ended with OK.
  std::function<bool(int detectorKind)> detectorInit;
  // The save-as dialog on the folder offered: the folder and name chosen,
  // or none when cancelled.
  std::function<std::optional<std::pair<std::string, std::string>>(const std::string& folder)> saveAs;
  // The boards and instrument behind the progress windows.
  ProgressPorts progress;
  // The board's stop-condition names, units and value flags (the add-counts
  // question offers them).
  std::function<program::EasyStopLists()> stopLists;
  // Each counting-rate reading, for a rate-check dialog that shows it.
  std::function<void(unsigned start, unsigned stop, double ratio)> rateShown;
  // What runs for the worker while it prepares.
  FrameActivity* activity = nullptr;
};

constexpr auto HooksOf(plat::hooks::Of<FrameMeasDialogs>) {
  using namespace plat::hooks;
  using S = FrameMeasDialogs;
  return List(Wired("coverWarning", &S::coverWarning), Wired("preMeasAdjust", &S::preMeasAdjust),
              Wired("recovery", &S::recovery), Wired("detectorInit", &S::detectorInit), Wired("saveAs", &S::saveAs),
              Wired("progress", &S::progress), Wired("stopLists", &S::stopLists), Wired("rateShown", &S::rateShown),
              Wired("activity", &S::activity));
}
static_assert(plat::hooks::Listed<FrameMeasDialogs>());

// The counting ratio the rate bar shows for a start and a stop rate, by the
// board in use (0 when the divisor is 0).
double CountingRatio(const meas::IBoard* board, double start, double stop);

class MeasFrame : private program::RunWindows {
 public:
  // Results of SaveData. The cancelled case keeps its value 1 (the answer
  // of WM_SAVE_DATA); a failed save is told apart so that nothing is
  // dropped after it.
  enum SaveResult { kSaved = 0, kCancelled = 1, kSaveFailed = 2 };

  MeasFrame(CLumivexApp& app, CMainFrame& frame, program::FrameMeasDevices& devices, FrameMeasDialogs dialogs);
  ~MeasFrame() override;

  void Install(plat::ui::MessageMap& map);

  // Measurement messages (MainFrameMeasure.cpp).
  plat::LRESULT OnAskUser(plat::WPARAM textId, plat::LPARAM style);
  plat::LRESULT OnPreMeasCheck();
  plat::LRESULT OnMeasStarted(plat::LPARAM type);
  plat::LRESULT OnMeasProgress(plat::LPARAM type);
  plat::LRESULT OnMeasFinished(plat::WPARAM dataSet, plat::LPARAM type);
  plat::LRESULT OnMeasFailed(plat::WPARAM stageError, plat::LPARAM type);
  // The command bar's Pause (a check box: checked pauses) and Cancel.
  void OnPauseMeasurement();
  void OnCancelMeasurement();
  // The rate monitor's reading (MainFrameRate.cpp).
  plat::LRESULT OnCountingRate(plat::WPARAM start, plat::LPARAM stop);
  // Sends msg to every open view of the window through its document.
  void TellViews(messages::ViewKind kind, uint32_t msg, plat::WPARAM w, plat::LPARAM l);

  // Interrupts and device events (MainFrameInterrupts.cpp).
  plat::LRESULT OnInstrumentInterrupt(plat::WPARAM code, plat::LPARAM text);
  plat::LRESULT OnDeviceDetached(plat::WPARAM code);
  // A worker's instrument command failed: the interrupt callback runs here
  // with "IRQ 0", which refreshes the status and comes back as code 0.
  plat::LRESULT OnRaiseInstrumentIrq0();
  void HandleOverLight() override;
  // The devices went away or failed: commands needing them stay off.
  bool DevicesLost() const { return m_DevicesLost; }

  // Save and close (MainFrameSave.cpp).
  int SaveData();
  // The Easy anisotropy loop's copy of the set, in a folder of the
  // anisotropy log folder named by the minute.
  plat::LRESULT OnSaveAnisotropyLog();
  void AutoSave(int index, int profile, int withIndexFiles) override;
  // The close questions; false keeps the window.
  bool QueryClose();
  // Deletes the automatic-save folders this program wrote (see the .cpp).
  void CleanUpAutoSaves();
  // At the start: finishes or drops what saves stopped by a kill left (in
  // the folders of saves under way and of the automatic saves), and tells
  // the operator of each series that was stopped before its end.
  void RecoverStoppedSaves();
  const std::string& AutoSavePath() const { return m_AutoSavePath; }

  // The guided sequence whose end processing runs here (null: none).
  void SetEasyMeasurement(program::EasyMeasurement* easy) {
    m_Easy = easy;
    m_RunEnd.SetEasyMeasurement(easy);
  }
  program::EasyMeasurement* Easy() const { return m_Easy; }
  // A pre-measurement dialog asked for the condition again (1 lifetime,
  // 2 IRF, 3 anisotropy): the command runs once the measurement has ended.
  void SetRestartRequest(int kind) { m_RunEnd.SetRestartRequest(kind); }
  int RestartRequest() const { return m_RunEnd.RestartRequest(); }

  const FrameMeasDialogs& Dialogs() const { return m_Dialogs; }
  // The progress window of the running decay (null before the first start).
  MeasProgressDialogs* Progress() const { return m_Progress.get(); }

  // The additional-measurement dialog for a decay of type, offering stop;
  // 1 when the operator chose Add, stop then holds the choice.
  int RunAddMeasureDialog(int type, meas::StopCondition& stop);

  // Tests' seams.
  std::function<std::string()> timeStamp;  // "%Y_%m_%d_%H_%M_%S" of now
  // Called once the add-counts question is shown, before it is waited for.
  std::function<void(CLifetimeAddMeasureDlg&)> onAddMeasureShown;
  CLifetimeAddMeasureDlg* AddMeasureDialog() const { return m_AddDlg.get(); }
  // The wait window of a cancel (null when none).
  CWaitCursorDlg* WaitWindow() const { return m_Wait.get(); }

 private:
  // What the end of a run asks of the frame.
  CDataManager& Data() override;
  bool SupportMode() const override;
  void SetSupportMode(bool on) override;
  int MeasKind() const override;
  void ShowMeasuringState(bool on, int type) override;
  void DisableButtons() override;
  void RefreshShutterButtons() override;
  void EndMeasuringState(int type) override;
  void EnableCombosAfterMeasurement() override;
  void ResetPauseButton() override;
  void UpdateCommandUI() override;
  void FinishProgress() override;
  void DestroyWaitWindow() override;
  void TellFinished(messages::ViewKind kind, int w, int l) override;
  void RefreshTimeSpectra() override;
  int AskAddCounts(int type, meas::StopCondition& stop) override { return RunAddMeasureDialog(type, stop); }
  void PostCommand(int id) override;

  void EndEasyMeasurement() { m_RunEnd.EndEasyMeasurement(); }
  void StopActivity();
  // Ends the adjustment or the pre-measurement dialog that runs; on an
  // error also a regulation that waits without its preview, where the
  // error ends that one.
  void EndWorkerDialogs(bool error);
  bool RunDetectorRecovery(const std::string& text, bool pmt);
  void MarkDevicesLost();
  // The full-screen wait window while a cancelled measurement ends.
  void ShowWaitWindow();

  CLumivexApp& m_App;
  CMainFrame& m_Frame;
  program::FrameMeasDevices& m_Dev;
  program::EasyMeasurement* m_Easy = nullptr;
  FrameMeasDialogs m_Dialogs;
  program::RunEnd m_RunEnd{*this, m_Dev};
  std::unique_ptr<MeasProgressDialogs> m_Progress;
  std::unique_ptr<CLifetimeAddMeasureDlg> m_AddDlg;
  std::unique_ptr<CWaitCursorDlg> m_Wait;
  bool m_OverLight = false;
  bool m_DevicesLost = false;
  std::string m_AutoSavePath;
  std::set<std::string> m_WrittenAutoSaves;  // full paths this run created
};

}  // namespace shell
