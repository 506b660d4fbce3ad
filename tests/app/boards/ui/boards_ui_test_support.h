#pragma once
// Stand-ins for the instrument, the boards and the measurement manager as the
// board dialogs see them, and a runner for dialogs whose steps wait for a
// worker. The fakes record what they were asked, in order.
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/boards/ui/BoardDialogPorts.h"
#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog_base.h"

namespace boardtest {

class FakeZantor : public IBoardDialogInstrument {
 public:
  int MoveIris(int position) override;
  int GetIrisPosition() const override { return iris.load(); }
  int GetIrisMax() const override { return irisMax; }
  int SetExcitation(bool on) override;
  int SetShutter(bool open) override;
  bool HasShutterControl() const override { return shutterControl; }
  int GratingOrigin() override;
  int MoveGrating(double position) override;
  bool GratingNeedsOrigin() const override { return needsOrigin; }
  std::string GetErrorText(int result) const override { return "instrument error " + std::to_string(result); }
  uint32_t GetCountingRateLimit(int) const override { return rateLimit; }
  uint32_t GetPMTProtectLimit(int mode) const override;
  bool DetectorFailed() const override { return detectorFailed.load(); }
  bool IsDummy() const override { return dummy; }
  void SetIrisAuto(bool on) override;

  std::vector<std::string> Events() const;
  std::vector<int> IrisMoves() const;
  void ClearEvents();

  std::atomic<int> iris{50};
  int irisMax = 100;
  std::atomic<bool> excitation{false};
  std::atomic<bool> shutterOpen{false};
  bool shutterControl = true;
  bool needsOrigin = false;
  bool dummy = false;
  uint32_t rateLimit = 1000000;
  std::vector<uint32_t> protectLimits{100000, 100000, 100000};
  std::atomic<bool> detectorFailed{false};
  std::atomic<int> irisResult{0};
  std::atomic<int> irisAuto{-1};

 private:
  void Record(std::string e);
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<int> moves_;
};

// The TDC module: each acquisition is `polls` reads long, and the peak of its
// histogram follows the iris through peakAt (default: 10 counts per position).
class FakeTDC : public ITDCDialogBoard, public IRateCheckBoard {
 public:
  explicit FakeTDC(FakeZantor& z) : zantor(z) {}
  // Reads the board's values from the sections "TDC-TDC", "TDC-Setup" and
  // "TDCAdjustData" of a settings file, and "Fake" for the simulated state.
  void LoadSettings(const std::string& path);

  AdjustData GetAdjustData() const override { return adjust; }
  void SetAdjustData(const AdjustData& d) override { adjust = d; }
  BoardStopCondition GetStopCondition() const override;
  void SetStopCondition(const BoardStopCondition& c) override;
  int GetDataUpdateCount() const override { return updateCount; }
  int GetTimeRangeIndex() const override { return timeRange; }
  int GetChannelIndex() const override { return 0; }
  int GetMode() const override { return mode; }
  double GetTimeRange() const override { return rangeNs; }
  int GetChannelCount() const override { return channels; }
  double GetTimePerChannel(int, int) const override { return timePerChannel; }
  bool IsReverse() const override { return reverse; }
  bool IsDummy() const override { return false; }
  bool GetCountingRate(uint32_t* start, uint32_t* stop) override;
  bool ApplySetup() override { return true; }
  bool StartMeasurement() override;
  bool ReadData(std::vector<double>& data) override;
  bool IsMeasuring() override;
  void MeasureStop() override { ++stops; }
  double LastFrameSum() const override { return frameSum.load(); }
  double GetSignalRatio(int) override { return ratio; }
  void SetCountModeStopCondition(int count) override { countRestored = count; }
  int ProtectMode() const override { return mode; }

  FakeZantor& zantor;
  AdjustData adjust;
  BoardStopCondition stop{0, 0.0f};
  std::vector<BoardStopCondition> stopsSet;
  int updateCount = 7;
  int timeRange = 0;
  int mode = 1;
  double rangeNs = 1000.0;
  int channels = 1024;
  double timePerChannel = 50000.0;
  bool reverse = false;
  int polls = 2;
  std::function<double(int iris)> peakAt = [](int iris) { return 10.0 * iris; };
  std::atomic<uint32_t> startRate{1000}, stopRate{1000};
  std::atomic<bool> rateFails{false}, readFails{false};
  std::atomic<double> frameSum{0.0};
  double ratio = 0.0;
  std::atomic<int> starts{0}, stops{0};
  int countRestored = -1;
  // Each start waits here while held (tests that stop a running preview).
  std::atomic<bool> hold{false};

 private:
  mutable std::mutex mutex_;
  std::atomic<int> pollsLeft_{0};
};

class FakeServices : public IPreMeasureServices {
 public:
  bool StopRequested() const override { return stopRequested; }
  bool ExcitationOffAtEnd() const override { return excitationOffAtEnd; }
  bool RunOverLightRecovery(unsigned textId, bool pmtOn) override;
  Detector GetDetector() const override { return detector; }
  bool ReinitializeDetector() override { return reinitOk; }
  void SetDetectorFailed() override { detectorFailedSet = true; }
  bool MeasureCountingRate() override {
    ++rateMeasured;
    return rateOk;
  }
  void RaiseInstrumentIrq0() override { ++irq0; }

  bool stopRequested = false;
  bool excitationOffAtEnd = false;
  Detector detector = Detector::kOther;
  bool recoveryOk = true;
  bool reinitOk = true;
  bool rateOk = true;
  std::vector<unsigned> recoveryTexts;
  // When set, whether its light was on at a recovery box is recorded.
  const FakeZantor* zantor = nullptr;
  bool lightOnAtRecovery = false;
  bool detectorFailedSet = false;
  int rateMeasured = 0;
  int irq0 = 0;
};

// Runs dlg modally; script runs once the dialog is shown. A dialog still
// open after the script is ended with kLeftOpen.
constexpr int kLeftOpen = -1000;
int RunScripted(plat::ui::Dialog& dlg, const std::function<void()>& script);
// Runs dlg modally: start runs once the dialog is shown; then cond is
// looked at on every tick of a timer, so that it is never waited for inside
// one of the dialog's own handlers. Once cond holds (or after timeoutMs, a
// failure) a dialog still open is ended with kLeftOpen.
int RunUntil(plat::ui::Dialog& dlg, const std::function<void()>& start, const std::function<bool()>& cond,
             int timeoutMs = 5000);
// Opens a regulation dialog without its modal run, in Auto, so that the
// opening starts its worker, and destroys it at once, times over: nothing
// but the destructor stops the worker. fill gives each one its ports; after
// each, check looks at what it left.
template <class Dlg>
void DestroyAtTheStart(int times, const std::function<void(Dlg&)>& fill, const std::function<void()>& check) {
  struct Opened : Dlg {
    using Dlg::OnInitDialog;
  };
  for (int i = 0; i < times; ++i) {
    auto d = std::make_unique<Opened>();
    fill(*d);
    d->m_Sleep = [](uint32_t) {};
    d->m_bAuto = 1;
    d->OnInitDialog();
    d.reset();
    check();
  }
}
// Handles events until cond holds (at most timeoutMs of real time).
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 5000);
// Clicks a button of the dialog by id.
void Click(plat::ui::Dialog& dlg, int id);
// Types into an edit and leaves it (its kill-focus runs).
void TypeAndLeave(plat::ui::Dialog& dlg, int id, const std::string& text);
std::string TextOf(const plat::ui::Dialog& dlg, int id);
bool Enabled(const plat::ui::Dialog& dlg, int id);

// Boxes are answered by answer (null: their default button).
void AnswerBoxes(std::function<int(const plat::MessageBoxRequest&)> answer);
// Texts of message boxes asked since the last clear.
std::vector<std::string> AskedTexts();

// Every label, button and check box of a widget whose text does not fit its
// rectangle (empty when all fit).
std::vector<std::string> CutTexts(const QWidget& root);

}  // namespace boardtest
