#pragma once
// What the instrument dialog tests share: the application, a simulated
// instrument that answers like the control unit and records every command
// text it was given, a simulated board and stage, a clock that runs without
// sleeping, and the check that no text of a dialog is cut.
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/instrument/ui/InstrumentAccess.h"
#include "platform/ui/dialog_base.h"

namespace instrument_ui_test {

// Virtual milliseconds: Sleep advances the time at once; a hook runs once
// when the time first reaches its moment (on the sleeping thread).
class VirtualClock : public WaitClock {
 public:
  uint32_t Now() override { return now_.load(); }
  void Sleep(uint32_t ms) override;
  void At(uint32_t when, std::function<void()> hook);
  uint64_t TotalSlept() const { return slept_.load(); }

 private:
  std::atomic<uint32_t> now_{0};
  std::atomic<uint64_t> slept_{0};
  std::mutex m_;
  std::multimap<uint32_t, std::function<void()>> hooks_;
};

// The instrument as the control unit answers: a state model, the command
// texts it received in its language ("PVC 5", "PHV O", "?PVC", "SHT C"), and
// failures injected by command word.
class SimInstrument : public InstrumentAccess {
 public:
  SimInstrument();

  // ---- The model (all under the lock)
  bool dummy = false;
  int detectorType = 1;
  int dorvikTarget = 50;
  int voltage = 0;           // what "?PVC" reports
  int stuckVoltage = -1;     // >= 0: "?PVC" always reports this
  int coolQueries = 0;       // "?PCS" answers 0 this many times
  int coverOpenQueries = 0;  // "?CSW" answers open this many times
  bool coolerOn = true;
  bool highVoltage = false;
  int currentVoltage = 0;  // the controller's copy
  bool coverFlag = false;
  InstrumentRecord record;
  double emissionMin = 300.0, emissionMax = 800.0;
  std::vector<std::string> ledNames{"LED-A", "LED-B", "LED-C", "LED-D", "LED-E", "LED-F", "LED-G", "LED-H", "EXT"};
  std::vector<double> ledWavelengths{280, 300, 340, 370, 405, 450, 470, 590, 0};
  std::vector<std::string> filterNames{"None", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"};
  std::vector<double> monoWavelengths;
  std::map<std::string, int> failures;  // command word (e.g. "PHV", "?PVC") -> result
  bool excitationOn = false;

  std::vector<std::string> Commands() const;
  // Adds a text to the command record (for the board and timing doubles).
  void Note(const std::string& text) { Command(text); }
  void ClearCommands();
  // Commands with this word, in order.
  std::vector<std::string> CommandsOf(const std::string& word) const;
  // Runs f under the model's lock.
  void With(const std::function<void(SimInstrument&)>& f);

  // ---- InstrumentAccess
  bool DummyMode() const override;
  int DetectorType() const override;
  int DorvikTargetVoltage() const override;
  InstrumentRecord Current() const override;
  bool CachedCoolerOn() const override;
  bool CachedHighVoltageOn() const override;
  int CurrentVoltage() const override;
  void SetCurrentVoltage(int v) override;
  void SetCoolerState(bool on) override;
  void SetHighVoltageState(bool on) override;
  void SetShutterAutomatic(int on) override;
  void ClearTriggerOutFlag() override;
  void SetIrisAutomatic(int on) override;
  void SetCoverFlag(bool open) override;
  std::vector<std::string> LEDNames() const override;
  std::vector<double> LEDWavelengths() const override;
  std::vector<std::string> FilterNames() const override;
  std::vector<double> MonochromatorWavelengths() const override;
  double MinEmissionWavelength() const override;
  double MaxEmissionWavelength() const override;
  int GetCoverSwitch(int* closed) override;
  int GetCoolerStatus(int* ready) override;
  int GetDetectorVoltage(int* volts) override;
  int CoolerOn() override;
  int SetHighVoltage(bool on) override;
  int SetDetectorVoltage(int value) override;
  int RampDownDetectorVoltage() override;
  int SetTriggerOut(int on) override;
  int MoveIris(int position) override;
  int SetShutter(int open) override;
  int SetExcitation(int on) override;
  int SelectLED(int index) override;
  int MoveGrating(int position) override;
  int MoveFilter(int index) override;
  int SetClockFrequency(int index) override;
  std::string ErrorText(int result) const override;

 private:
  // Records the text; the injected result for its word, else 0.
  int Command(const std::string& text);
  mutable std::recursive_mutex m_;
  std::vector<std::string> commands_;
};

// DoModal's result when a run left the dialog open past its limit.
inline constexpr int kStillOpen = -1000;

// Runs dlg modally; action runs once its loop runs and ready() holds. The
// check is a timer, never a wait inside the action: the dialog's own
// handlers may run nested loops. A dialog still open after a real-time
// limit is ended with kStillOpen.
int RunModal(plat::ui::Dialog& dlg, const std::function<void()>& action = {}, const std::function<bool()>& ready = {},
             int limitMs = 20000);

// Runs action on the next modal dialog above the current one once it is
// shown (for nested dialogs and message-less sub-dialogs).
void OnNextModal(QWidget* below, std::function<void(QWidget*)> action);

// Selects a row of a table as a click does; double-clicks it when asked.
void ClickRow(QWidget* table, int row, bool doubleClick = false);

// The board in use: its time ranges and the calls it received, written to
// the instrument's command record as "BOARD TR n" so the order shows.
class SimBoard : public BoardAccess {
 public:
  explicit SimBoard(SimInstrument* log = nullptr) : log_(log) {}
  int kind = 0;
  int timeRange = 0;
  int channelIndex = 4;
  std::vector<std::string> ranges{"5ns", "10ns", "20ns", "50ns", "100ns", "200ns", "500ns", "1us"};
  int BoardKind() const override { return kind; }
  std::vector<std::string> GetTimeRangeList() const override { return ranges; }
  int GetTimeRangeIndex() const override { return timeRange; }
  int SetTimeRangeIndex(int index) override;
  int GetChannelIndex() const override { return channelIndex; }

 private:
  SimInstrument* log_;
};

// The timing re-application, recorded as "TIMING card|parvel|tdc".
class SimTiming : public TimingAccess {
 public:
  explicit SimTiming(SimInstrument* log) : log_(log) {}
  int ApplyTiming(int boardKind, const boards::TimingFlags& flags) override;

 private:
  SimInstrument* log_;
};

// The XY stage as its controller answers, with commands recorded in its
// language ("AXISX:GOABS 9.500000", "MOTIONAll?"). A move keeps the stage
// moving for movingQueries motion queries; WaitForStop runs onWait first.
class SimStage : public StageAccess {
 public:
  bool dummy = false;
  StageLimits limits;
  double x = 0, y = 0, simX = 0, simY = 0;
  int movingQueries = 0;
  int movingAfterMove = 1;
  std::map<std::string, int> failures;  // command word -> code
  std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> teachingFiles;
  std::function<void()> onWait;
  std::vector<std::string> commands;

  bool DummyMode() const override { return dummy; }
  StageLimits Limits() const override { return limits; }
  double SimulatedX() const override { return simX; }
  double SimulatedY() const override { return simY; }
  void SetSimulated(double sx, double sy) override {
    simX = sx;
    simY = sy;
  }
  int GetPositionX(double* out) override;
  int GetPositionY(double* out) override;
  int MoveAbsX(double v) override;
  int MoveAbsY(double v) override;
  int MoveToHome() override;
  int IsMoving(int* moving) override;
  int WaitForStop() override;
  bool ParseTeachingFile(const std::string& path, std::vector<double>* px, std::vector<double>* py) override;
  std::string ErrorText(int code) const override { return "stage error " + std::to_string(code); }

 private:
  int Command(const std::string& text);
};

// Reads the stage's limits from the "XYSTAGE" section of a settings file.
StageLimits ReadStageLimits(const std::string& path);

// Reads the instrument record of a scenario from a fixture settings file.
InstrumentRecord ReadRecord(const std::string& path, const std::string& section);

// Texts of labels, buttons and group boxes of w that do not fit their
// rectangle ("id/caption: need WxH, have WxH").
std::vector<std::string> CutTexts(QWidget* w);

// Message boxes answered by answer (IDOK/IDYES...) and recorded; returns texts asked.
void AnswerBoxes(int answer);
std::vector<std::string> AskedTexts();

// A file dialog script: the next paths to answer with, in order (nullopt cancels).
void AnswerFileDialogs(std::vector<std::string> paths);

}  // namespace instrument_ui_test
