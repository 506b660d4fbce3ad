// Simulated devices and a main-frame fixture for the measurement tests.
// The clock is virtual: every sleep moves it on at once, so a 10 s decay
// runs in milliseconds. The board draws its histogram from a model decay
// (peak channel, lifetime, rate), so the data shows the model.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/measurement/MeasDevices.h"
#include "app/measurement/MeasTypes.h"
#include "platform/core/message.h"

namespace meastest {

// Waits on the calling thread until done() or the time-out, handling only
// what other threads send to it (a worker's questions); nothing posted runs,
// so the waiting handler is not entered again. Returns done().
inline bool ServeSentUntil(const std::function<bool()>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  // The deadline runs on the real steady clock, not the virtual one, so a stalled worker ends the
  // wait even when simulated time stands still.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // done() is tested before the deadline in each round, so a condition that is already met
    // returns true even with a zero time-out.
    if (std::chrono::steady_clock::now() > end) return false;
    plat::ServeSentMessages();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// Time moves only through Sleep and Set. Sleeps from several threads add up: two threads that each
// sleep 10 ms move the clock on by 20 ms.
class VirtualClock : public meas::IClock {
 public:
  uint32_t Now() override { return now_.load(); }
  void Sleep(uint32_t ms) override {
    // The clock moves before the real pause, so another thread that runs during the pause already
    // sees the new time.
    now_ += ms;
    // The short real pause lets other threads run between steps. A 10 s wait in 10 ms steps makes
    // 1000 pauses of at least 20 us each, so it costs at least 20 ms of real time.
    std::this_thread::sleep_for(std::chrono::microseconds(ms == 0 ? 1 : 20));
  }
  void Set(uint32_t t) { now_ = t; }
  std::atomic<uint32_t> now_{1000};
};

// Commands store what they are given and the getters hand it back, so a test can check the end
// state. The fail fields make single commands return a non-zero code, while 0 means success for
// the commands; GetCoverSwitch is the exception.
class SimInstrument : public meas::IInstrument {
 public:
  // The assignment sits in the branch taken on success, so a failing call returns 5 and leaves
  // excitation as it was. Count records the call in both cases.
  int SetExcitation(bool on) override { return Count("SetExcitation", failExcitation ? 5 : ((excitation = on), 0)); }
  int SetShutter(bool open) override { return Count("SetShutter", failShutter ? 5 : ((shutterOpen = open), 0)); }
  bool IsShutterOpen() const override { return shutterOpen; }
  bool IsShutterAuto() const override { return shutterAuto; }
  void GetSavedState(bool* open, bool* on) const override {
    *open = savedShutterOpen;
    *on = savedExcitationOn;
  }
  // A failing position returns 3 before anything changes and is not listed. Otherwise irisMoves
  // keeps the position asked for while iris is capped: with irisStepMax 100, a move to 150 lists
  // 150 and leaves iris at 100.
  int MoveIris(int position) override {
    if (failIrisAt == position) return 3;
    iris = std::min(position, irisStepMax);
    irisMoves.push_back(position);
    return 0;
  }
  // The origin is position 1, not 0, and this move is not added to irisMoves.
  int IrisOrigin() override {
    iris = 1;
    return 0;
  }
  int GetIrisPosition() const override { return iris; }
  int GetIrisStepMax() const override { return irisStepMax; }
  int GratingOrigin() override {
    grating = 0;
    return 0;
  }
  // On failure the grating keeps its old step, so GetGratingPosition still gives the last position
  // reached.
  int MoveGrating(int step) override {
    if (failGrating) return 4;
    grating = step;
    return 0;
  }
  int GetGratingPosition() const override { return grating; }
  // The index counts tenths of the wavelength unit, rounded to the nearest: 500.04 gives 5000 and
  // 500.06 gives 5001.
  int FindNearestIndex(double wavelength) const override { return static_cast<int>(std::lround(wavelength * 10)); }
  int SetEmissionPolarizerAngle(int index) override {
    polarizer = index;
    return 0;
  }
  int UseExcitationPolarizer(bool) override { return 0; }
  uint32_t GetPMTProtectLimit() const override { return protectLimit; }
  uint32_t GetCountingRateLimit() const override { return rateLimit; }
  int GetStartStopMode() const override { return startStopMode.load(); }
  // The result is the reverse of the commands above: 1 is success and 0 is failure. On failure
  // *open is not written, so the caller must not read it.
  int GetCoverSwitch(int* open) override {
    if (failCover) return 0;
    *open = coverOpenAtStart;
    return 1;
  }
  int GetCoverOpenFlag() const override { return coverFlag.load(); }
  void SetCoverOpenFlag(int v) override { coverFlag = v; }
  bool HasStickyError() const override { return sticky; }
  // The code comes from answering, which is atomic, so a test can change it in the middle of a
  // run.
  int CheckAnswering() override { return Count("CheckAnswering", answering.load()); }
  bool IsIrisAuto() const override { return irisAuto; }
  std::string GetErrorText(int r) const override { return "instrument error " + std::to_string(r); }
  // Takes the same mutex as Record and Count, so it must not be called with m held.
  void WriteLog(const std::string& line) override {
    std::lock_guard<std::mutex> l(m);
    log.push_back(line);
  }
  int SelectLED(int v) override { return Record("SelectLED", v); }
  int SetClockFrequency(int v) override { return Record("SetClockFrequency", v); }
  int SetTriggerTiming(int v) override { return Record("SetTriggerTiming", v); }
  int SetTriggerDelay(int v) override { return Record("SetTriggerDelay", v); }
  int MoveFilter(int v) override { return Record("MoveFilter", v); }
  int GetLightSource() const override { return lightSource; }
  bool IsInternalClock() const override { return internalClock; }
  int GetClockFrequencyIndex() const override { return clockIndex; }
  double GetLEDWavelength(int led) const override { return 400.0 + led; }
  std::vector<int> GetScanFilterThresholds() const override { return scanThresholds; }
  bool IsPreMeasAutoRegulation() const override { return preMeasAuto; }
  uint32_t GetCardProtectLimit() const override { return cardLimit == 0 ? protectLimit : cardLimit; }
  // Commands of the preparation in order, as "name value".
  int Record(const char* what, int v) {
    // One lock covers both the count and the step, so calls and steps agree when commands come
    // from different threads.
    std::lock_guard<std::mutex> l(m);
    ++calls[what];
    steps.push_back(std::string(what) + " " + std::to_string(v));
    // The index is stored even when this command is the one set to fail. The std::string makes
    // this a comparison of text rather than of pointers.
    if (what == std::string("SetClockFrequency")) clockIndex = v;
    // failStep holds a command's name as passed in, such as "MoveFilter". That command returns 3
    // but still appears in steps, so a test can see where the sequence ended.
    return failStep == what ? 3 : 0;
  }
  // Returns a copy made under the lock, so the caller can go through it while another thread adds
  // steps.
  std::vector<std::string> Steps() {
    std::lock_guard<std::mutex> l(m);
    return steps;
  }
  // Counts the call and passes r through unchanged. Unlike Record it adds nothing to steps, so
  // these calls do not show up in the preparation sequence.
  int Count(const char* what, int r) {
    std::lock_guard<std::mutex> l(m);
    ++calls[what];
    return r;
  }

  // Guards calls, steps and log. It is not recursive, so code that holds it must not call Record,
  // Count, Steps or WriteLog.
  std::mutex m;
  std::map<std::string, int> calls;
  std::vector<std::string> log;
  std::atomic<bool> excitation{false};
  std::atomic<bool> shutterOpen{false};
  bool shutterAuto = true;
  bool savedShutterOpen = false;
  bool savedExcitationOn = false;
  bool failExcitation = false;
  bool failShutter = false;
  bool failGrating = false;
  bool failCover = false;
  bool sticky = false;
  bool irisAuto = false;
  // The iris position at which MoveIris fails; -1 matches no position from 0 up.
  int failIrisAt = -1;
  int iris = 1;
  int irisStepMax = 100;
  int grating = 0;
  // Starts at -1 so that a polarizer never set can be told from one set to index 0.
  int polarizer = -1;
  int coverOpenAtStart = 0;
  std::atomic<int> coverFlag{0};
  std::atomic<int> answering{0};  // what CheckAnswering gives: 0, or the failed query's result
  std::atomic<int> startStopMode{0};
  uint32_t protectLimit = 1000000;
  uint32_t rateLimit = 1000000;
  uint32_t cardLimit = 0;  // 0: the protection limit
  std::vector<int> irisMoves;
  std::vector<std::string> steps;
  std::string failStep;
  int lightSource = 0;
  bool internalClock = true;
  int clockIndex = 18;
  bool preMeasAuto = false;
  std::vector<int> scanThresholds;
};

// A counting board over a model decay: counts per channel grow with the
// acquisition time as rate x t x exp(-(i - peak) / tau) after the peak.
class SimBoard : public meas::IBoard {
 public:
  // The clock is kept by reference and must outlive the board. All acquisition time is measured on
  // it, so the histogram grows only when that clock moves.
  explicit SimBoard(meas::IClock& clock, int kind = 0) : clock_(clock), kind_(kind) {}
  int GetBoardKind() const override { return kind_; }
  int GetChannelCount() const override { return channels; }
  double GetTimeRange() const override { return timeRange; }
  // Accepts any index and leaves timeRange alone; a test sets that field directly.
  int SetTimeRangeIndex(int) override { return 1; }
  int GetStopCondition(meas::StopCondition* s) const override {
    std::lock_guard<std::mutex> l(m);
    *s = stop;
    return 1;
  }
  // Each condition is also kept in stopHistory, so a test can check the ones that were later
  // replaced.
  int SetStopCondition(const meas::StopCondition& s) override {
    std::lock_guard<std::mutex> l(m);
    stop = s;
    stopHistory.push_back(s);
    return 1;
  }
  int StartMeasurement(int bContinue, int) override {
    std::lock_guard<std::mutex> l(m);
    // A continued start keeps the time gathered so far, so the histogram grows on from its old
    // height. A fresh start drops it, which empties the model's histogram.
    if (!bContinue) acquiredMs = 0;
    segmentMs = 0;
    running = true;
    startTick = clock_.Now();
    ++starts;
    return 1;
  }
  int StopMeasurement() override {
    std::lock_guard<std::mutex> l(m);
    // Only a running segment is added. If IsMeasuring has already ended the run, its time is in
    // acquiredMs and must not be counted twice.
    if (running) Accumulate();
    running = false;
    // The tick is noted even when the board had already stopped, so stopTicks lists the stop calls
    // and not the ends of acquisition.
    stopTicks.push_back(clock_.Now());
    return 1;
  }
  // The stop condition is checked only when someone polls, so a run can overshoot by the polling
  // step. With a 2 s limit and polls every 300 ms, it ends at 2100 ms.
  int IsMeasuring() override {
    std::lock_guard<std::mutex> l(m);
    if (!running) return 0;
    // Unsigned subtraction gives the right length even when the tick counter wraps round to 0
    // during the segment.
    const uint32_t seg = clock_.Now() - startTick;
    // Condition 1 is a time in seconds and looks at the current segment only, so each continued
    // start gets the full time again. Condition 0 compares the peak over all segments: at 100
    // counts per second, a value of 500 is reached after 5 s in total. Other conditions do not end
    // the run here.
    if (stop.Condition == 1 && seg >= static_cast<uint32_t>(stop.Value * 1000.0f)) {
      Accumulate();
      running = false;
    } else if (stop.Condition == 0 && Peak(acquiredMs + seg) >= stop.Value) {
      Accumulate();
      running = false;
    }
    return running ? 1 : 0;
  }
  int ReadData(double* data, int count) override {
    std::lock_guard<std::mutex> l(m);
    // failReadAfter is the number of reads that succeed first: 2 lets two through and fails the
    // third, 0 fails at once and a negative value turns this off. A failed read leaves data
    // untouched and is not counted.
    if (failReadAfter >= 0 && reads >= failReadAfter) return 0;
    ++reads;
    // The running segment is added for this read only. acquiredMs stays as it is, so reading does
    // not change the acquisition.
    const double t = (acquiredMs + (running ? clock_.Now() - startTick : 0)) / 1000.0;
    for (int i = 0; i < count; ++i) data[i] = Model(i, t);
    return 1;
  }
  // Attempts are counted even when they fail. rateFn, if set, takes the place of rate and is
  // called without the lock held.
  int GetCountingRate(int* r) override {
    ++ownRateReads;
    if (failRate) return 0;
    *r = rateFn ? rateFn() : rate.load();
    return 1;
  }
  int GetCardCountingRate(int* r) override {
    // A negative cardRate hands over to the base class's own implementation, and the call is then
    // not counted as a card read.
    if (cardRate < 0) return IBoard::GetCardCountingRate(r);
    ++cardRateReads;
    *r = cardRate;
    return 1;
  }
  // The running histogram, as the TDC module gives it between reads.
  int PullHistogram(double* data, int count) override {
    if (!pullable) return 0;
    std::lock_guard<std::mutex> l(m);
    // Counted apart from reads, so pulling the histogram does not use up the reads that
    // failReadAfter allows.
    ++pulls;
    const double t = (acquiredMs + (running ? clock_.Now() - startTick : 0)) / 1000.0;
    for (int i = 0; i < count; ++i) data[i] = Model(i, t);
    return 1;
  }
  void SetCursorChannel(int c) override {
    std::lock_guard<std::mutex> l(m);
    cursorChannels.push_back(c);
  }
  void SetCursorCount(double c) override {
    std::lock_guard<std::mutex> l(m);
    cursorCounts.push_back(c);
  }
  // One cycle per 100 ms of acquisition, counted on from startCycles.
  int GetNumberOfCycle() override {
    std::lock_guard<std::mutex> l(m);
    // Whole cycles only: with startCycles 5 and 1990 ms acquired, the result is 5 + 19 = 24.
    return startCycles + static_cast<int>((acquiredMs + (running ? clock_.Now() - startTick : 0)) / 100);
  }
  int GetStartCycles() const override { return startCycles; }
  int GetDataUpdateCount() const override { return dataUpdateCount; }
  double GetLastFrameSum() const override { return frameSum; }
  int GetReadCount() const override {
    std::lock_guard<std::mutex> l(m);
    return reads;
  }
  void ReleaseAcquisition() override { ++releases; }
  meas::BoardSetup GetSetup() const override { return setup; }
  uint32_t GetReadInterval() const override { return readInterval; }
  int GetSignalRates(meas::SignalRates* r, uint32_t limit) override {
    // signalFn takes over completely: it must fill every field the caller uses, and it does not
    // get the limit.
    if (signalFn) return signalFn(r);
    r->start = signalStart;
    r->stop = signalStop;
    r->startCount = signalStart / 2;
    r->stopCount = signalStop / 2;
    // A rate equal to the limit is not an overflow; it has to be above it.
    r->overflow = r->stop > limit;
    return 1;
  }
  double GetSetupFactor() const override { return factor; }
  int GetGatePort() const override { return gate; }
  bool IsDeadTimeCorrectionOn() const override { return deadTimeOn; }
  // When it returns false, neither output is written.
  bool GetDeadTimes(double* d0, double* d1) const override {
    if (!hasDeadTimes) return false;
    *d0 = fixedNs;
    *d1 = perRangeNs;
    return true;
  }
  int GetMeasureMode() const override { return mode; }
  bool ClaimPreMeasurementDialog() override { return claimsDialog; }

  // There is no noise, so equal times give equal data. With the default values after 2 s, channel
  // 40 holds 200 counts, channel 70 holds floor(200 / e) = 73 and channel 39 holds 0.
  double Model(int i, double seconds) const {
    if (i < peakChannel) return 0.0;
    return std::floor(countsPerSecond * seconds * std::exp(-(i - peakChannel) / tauChannels));
  }
  double Peak(uint32_t ms) const { return Model(peakChannel, ms / 1000.0); }
  // The caller must hold m; locking here would deadlock, as the mutex is not recursive. Moving
  // startTick to now keeps the same time from being added again.
  void Accumulate() {
    acquiredMs += clock_.Now() - startTick;
    startTick = clock_.Now();
  }
  // Gives only the time of ended segments; a segment still running is not included until it stops.
  uint32_t AcquiredMs() {
    std::lock_guard<std::mutex> l(m);
    return acquiredMs;
  }

  meas::IClock& clock_;
  int kind_;
  // Mutable so that the const getters can lock it too.
  mutable std::mutex m;
  int channels = 256;
  double timeRange = 50.0;
  int peakChannel = 40;
  double tauChannels = 30.0;
  double countsPerSecond = 100.0;
  // By default the board stops after 2 s of a segment.
  meas::StopCondition stop{1, 2.0f};
  std::vector<meas::StopCondition> stopHistory;
  bool running = false;
  uint32_t startTick = 0;
  uint32_t acquiredMs = 0;
  uint32_t segmentMs = 0;
  int starts = 0;
  int reads = 0;
  int failReadAfter = -1;
  std::vector<uint32_t> stopTicks;
  bool failRate = false;
  std::atomic<int> rate{100};
  std::function<int()> rateFn;
  std::function<int(meas::SignalRates*)> signalFn;
  uint32_t signalStart = 1000;
  uint32_t signalStop = 20;
  uint32_t readInterval = 50;
  double factor = 10.0;
  int gate = 0;
  int mode = 0;
  bool claimsDialog = true;  // the module's pre-measurement flag lets the dialog be asked for
  bool deadTimeOn = false;
  bool hasDeadTimes = true;
  double fixedNs = 0.0;
  double perRangeNs = 0.0;
  std::atomic<int> ownRateReads{0};
  std::atomic<int> cardRateReads{0};
  int cardRate = -1;  // -1: the board's own rate
  bool pullable = false;
  int pulls = 0;
  std::vector<int> cursorChannels;
  std::vector<double> cursorCounts;
  int startCycles = 0;
  int dataUpdateCount = 1;
  double frameSum = 0.0;
  int releases = 0;
  meas::BoardSetup setup;
};

// Moves take effect at once in the stored position, while IsMoving goes on reporting motion for a
// set number of polls. The stage therefore depends on polling and not on the clock.
class SimStage : public meas::IStage {
 public:
  bool IsOpen() const override { return open; }
  std::string GetTeachingFile() const override { return file; }
  // A failed read gives error 7, returns 0 and keeps the previous file name. readCount includes
  // the failed attempts.
  int ReadTeachingFile(const std::string& path, int* error) override {
    ++readCount;
    *error = failRead ? 7 : 0;
    if (failRead) return 0;
    file = path;
    return 1;
  }
  int GetTeachingPointCount() const override { return teachingPoints; }
  // The index is recorded without a check against teachingPoints, so a test can see exactly which
  // points were asked for.
  int MoveToTeachingPoint(int index) override {
    points.push_back(index);
    ++moves;
    movingPolls = pollsPerMove;
    return 0;
  }
  int MoveAbsX(double x) override {
    px = x;
    movingPolls = pollsPerMove;
    return 0;
  }
  // Only the X move starts the motion count; a Y move alone does not make IsMoving report motion.
  int MoveAbsY(double y) override {
    py = y;
    return 0;
  }
  // With pollsPerMove 3, three polls report motion and the fourth reports rest. While endless is
  // set the count is not used up. Later polls take it below zero, which does no harm since the
  // next move sets it again.
  int IsMoving(bool* moving) override {
    *moving = endless || movingPolls-- > 0;
    return 0;
  }
  // Only counts the request and returns stopResult; the motion count and endless stay as they are.
  int Stop() override {
    ++stops;
    return stopResult;
  }
  // The coordinates are written even when positionRead is false, so a caller has to go by the
  // result.
  bool GetPosition(double* x, double* y) override {
    *x = px;
    *y = py;
    return positionRead;
  }

  bool open = true;
  bool failRead = false;
  bool positionRead = true;
  bool endless = false;
  std::string file;
  int readCount = 0;
  int teachingPoints = 3;
  int pollsPerMove = 3;
  std::atomic<int> movingPolls{0};
  std::atomic<int> moves{0};
  std::vector<int> points;
  double px = 1.5;
  double py = 2.5;
  int stops = 0;
  int stopResult = 9;
};

// The main frame's side of the measurement messages, as a queue target on
// the test thread: the go-ahead, the pre-measurement dialog's result, the
// progress (a hook may act on it) and the end messages it records.
class FrameFixture {
 public:
  // One recorded message with its parameters, used for the end messages and for the counting
  // rates.
  struct End {
    uint32_t msg;
    plat::WPARAM wParam;
    plat::LPARAM lParam;
  };
  // The handler holds this, so the fixture must stay at its address and not be copied or moved.
  FrameFixture() : target([this](uint32_t msg, plat::WPARAM w, plat::LPARAM l) { return Handle(msg, w, l); }) {}
  plat::LRESULT Handle(uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
    switch (msg) {
      case meas::WM_PRE_MEAS_CHECK:
        return preMeasCheck;
      case meas::WM_PRE_MEAS_ADJUST:
        ++adjustRequests;
        // A requested stop is answered with 2 before onAdjust or adjustResult is looked at. The
        // request has already been counted by then.
        if (stopRequested && stopRequested()) return 2;
        return onAdjust ? onAdjust() : adjustResult;
      case meas::WM_MEAS_STARTED:
        ++started;
        startedTypes.push_back(static_cast<int>(l));
        // Hooks run after the counters are updated, so a hook sees the current message already
        // counted.
        if (onStarted) onStarted();
        return 0;
      case meas::WM_MEAS_PROGRESS:
        ++progress;
        if (onProgress) onProgress();
        return 0;
      case meas::WM_MEAS_FINISHED:
      case meas::WM_MEAS_FAILED:
        ends.push_back({msg, w, l});
        // The hook gets a reference into ends, which is valid only until another end message is
        // added.
        if (onEnd) onEnd(ends.back());
        return 0;
      case meas::WM_COUNTING_RATE:
        rates.push_back({msg, w, l});
        return 0;
      default:
        return 0;
    }
  }
  // count is the total since the fixture was built, not the number of new ends: to wait for a
  // second run, pass 2.
  bool PumpUntilEnded(size_t count = 1, int seconds = 20) {
    return target.PumpUntil([&] { return ends.size() >= count; }, std::chrono::seconds(seconds));
  }

  plat::QueueTarget target;
  plat::LRESULT preMeasCheck = 1;
  plat::LRESULT adjustResult = 1;
  std::function<bool()> stopRequested;
  std::function<plat::LRESULT()> onAdjust;
  std::function<void()> onStarted;
  std::function<void()> onProgress;
  std::function<void(const End&)> onEnd;
  int adjustRequests = 0;
  int started = 0;
  std::vector<int> startedTypes;
  int progress = 0;
  std::vector<End> ends;
  std::vector<End> rates;
};

}  // namespace meastest
