// The board in use reaches the chosen board with every call of the board
// interface, and follows the choice from one call to the next. A call that
// stopped at the interface's default would leave the measurement running on
// made-up values (a mode-1 index base of 0, no acquisition end, no cursor).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/measurement/BoardBinding.h"

namespace {

// Overrides every call and notes its name; the values differ from the
// interface's defaults so that a call answered by a default shows.
class RecordingBoard final : public meas::IBoard {
 public:
  // Each override answers through Note, which logs the name and hands the value straight back, so
  // one expression leaves the trace and gives the answer. The name is typed by hand and must match
  // the entry in EveryCall letter for letter, since the test compares the two as text.
  int GetBoardKind() const override { return Note("GetBoardKind", 2); }
  int GetChannelCount() const override { return Note("GetChannelCount", 77); }
  // 7.5 has an exact binary form, so the checks in EveryCall can compare doubles with == and need
  // no tolerance.
  double GetTimeRange() const override { return Note("GetTimeRange", 7.5); }
  int SetTimeRangeIndex(int) override { return Note("SetTimeRangeIndex", 7); }
  int GetStopCondition(meas::StopCondition*) const override { return Note("GetStopCondition", 7); }
  int SetStopCondition(const meas::StopCondition&) override { return Note("SetStopCondition", 7); }
  int GetStopValueIndexBase() const override { return Note("GetStopValueIndexBase", 4); }
  int GetMeasureMode() const override { return Note("GetMeasureMode", 7); }
  int StartMeasurement(int, int) override { return Note("StartMeasurement", 7); }
  int StopMeasurement() override { return Note("StopMeasurement", 7); }
  int IsMeasuring() override { return Note("IsMeasuring", 7); }
  int ReadData(double*, int) override { return Note("ReadData", 7); }
  int GetCountingRate(int*) override { return Note("GetCountingRate", 7); }
  uint32_t GetReadInterval() const override { return Note("GetReadInterval", 7u); }
  uint32_t GetRateInterval() const override { return Note("GetRateInterval", 7u); }
  int GetSignalRates(meas::SignalRates*, uint32_t) override { return Note("GetSignalRates", 7); }
  bool IsDummy() const override { return Note("IsDummy", true); }
  int GetGatePort() const override { return Note("GetGatePort", 7); }
  double GetSetupFactor() const override { return Note("GetSetupFactor", 7.5); }
  bool IsReverse() const override { return Note("IsReverse", true); }
  int SendMeasureInfo() override { return Note("SendMeasureInfo", 7); }
  int ApplySetup() override { return Note("ApplySetup", 7); }
  int ApplyDeviceMode() override { return Note("ApplyDeviceMode", 7); }
  bool IsCountingRateDebug() const override { return Note("IsCountingRateDebug", true); }
  bool IsDeadTimeCorrectionOn() const override { return Note("IsDeadTimeCorrectionOn", true); }
  bool GetDeadTimes(double*, double*) const override { return Note("GetDeadTimes", true); }
  int GetTimeRangeIndex() const override { return Note("GetTimeRangeIndex", 7); }
  // A structure can't be compared with one number, so a single field carries the mark: EveryCall
  // looks at triggerIndex alone, and the other fields keep what BoardSetup gives them.
  meas::BoardSetup GetSetup() const override {
    meas::BoardSetup s;
    s.triggerIndex = 7;
    return Note("GetSetup", s);
  }
  bool IsAcquisitionRunning() const override { return Note("IsAcquisitionRunning", true); }
  // The calls without a result have no value to check. The 0 only satisfies Note's parameter and
  // is dropped; the log entry is the sole proof that the call arrived.
  void SetReadTimeout(uint32_t) override { Note("SetReadTimeout", 0); }
  void ReleaseAcquisition() override { Note("ReleaseAcquisition", 0); }
  double GetLastFrameSum() const override { return Note("GetLastFrameSum", 7.5); }
  int GetReadCount() const override { return Note("GetReadCount", 7); }
  int ConnectSpectrum() override { return Note("ConnectSpectrum", 7); }
  int SetMultiStopEndFlag() override { return Note("SetMultiStopEndFlag", 7); }
  int GetNumberOfCycle() override { return Note("GetNumberOfCycle", 7); }
  int GetMultistopLightAdjustMethod() const override { return Note("GetMultistopLightAdjustMethod", 7); }
  int GetCardCountingRate(int*) override { return Note("GetCardCountingRate", 7); }
  void SetCursorChannel(int) override { Note("SetCursorChannel", 0); }
  void SetCursorCount(double) override { Note("SetCursorCount", 0); }
  int PullHistogram(double*, int) override { return Note("PullHistogram", 7); }
  int GetStartCycles() const override { return Note("GetStartCycles", 7); }
  int GetDataUpdateCount() const override { return Note("GetDataUpdateCount", 7); }

  // T is taken from the argument, so 7 gives an int, 7u an unsigned value, true a bool and a
  // BoardSetup a copy of itself. It is const because the const overrides call it too.
  template <typename T>
  T Note(const char* name, T value) const {
    calls.push_back(name);
    return value;
  }
  // Names in the order the calls arrived. It is mutable so that const overrides can append to it,
  // and the test clears it before each call so that old entries don't count.
  mutable std::vector<std::string> calls;
};

// One step of the test. The name is both the trace label on a failure and the exact log entry
// expected from the board; std::function lets lambdas of different types, some with their own
// buffers, share one list.
struct Call {
  const char* name;
  // True when the answer is the recording board's, not a default.
  std::function<bool(meas::IBoard&)> run;
};

// Builds the list by hand: nothing here enumerates the interface, so a call added to it needs both
// an override in RecordingBoard and an entry here, or the test passes without covering it. The
// arguments are arbitrary, because the recording board ignores them and only the call and its
// answer are judged.
std::vector<Call> EveryCall() {
  // These locals are gone once the list is returned, so the lambdas that need them capture copies;
  // a reference would dangle. Those lambdas are mutable because a captured copy is otherwise const
  // and couldn't be passed as an output pointer. The array is copied whole, and its two elements
  // match the length of 2 passed to ReadData and PullHistogram.
  double d[2] = {0, 0};
  int i = 0;
  meas::SignalRates r;
  meas::StopCondition s;
  return {
      {"GetBoardKind", [](meas::IBoard& b) { return b.GetBoardKind() == 2; }},
      {"GetChannelCount", [](meas::IBoard& b) { return b.GetChannelCount() == 77; }},
      {"GetTimeRange", [](meas::IBoard& b) { return b.GetTimeRange() == 7.5; }},
      {"SetTimeRangeIndex", [](meas::IBoard& b) { return b.SetTimeRangeIndex(1) == 7; }},
      {"GetStopCondition", [s](meas::IBoard& b) mutable { return b.GetStopCondition(&s) == 7; }},
      {"SetStopCondition",
       [](meas::IBoard& b) {
         return b.SetStopCondition({1, 2.0f}) == 7;
       }},
      {"GetStopValueIndexBase", [](meas::IBoard& b) { return b.GetStopValueIndexBase() == 4; }},
      {"GetMeasureMode", [](meas::IBoard& b) { return b.GetMeasureMode() == 7; }},
      {"StartMeasurement", [](meas::IBoard& b) { return b.StartMeasurement(0, 1) == 7; }},
      {"StopMeasurement", [](meas::IBoard& b) { return b.StopMeasurement() == 7; }},
      {"IsMeasuring", [](meas::IBoard& b) { return b.IsMeasuring() == 7; }},
      {"ReadData", [d](meas::IBoard& b) mutable { return b.ReadData(d, 2) == 7; }},
      {"GetCountingRate", [i](meas::IBoard& b) mutable { return b.GetCountingRate(&i) == 7; }},
      {"GetReadInterval", [](meas::IBoard& b) { return b.GetReadInterval() == 7u; }},
      {"GetRateInterval", [](meas::IBoard& b) { return b.GetRateInterval() == 7u; }},
      {"GetSignalRates", [r](meas::IBoard& b) mutable { return b.GetSignalRates(&r, 5) == 7; }},
      {"IsDummy", [](meas::IBoard& b) { return b.IsDummy(); }},
      {"GetGatePort", [](meas::IBoard& b) { return b.GetGatePort() == 7; }},
      {"GetSetupFactor", [](meas::IBoard& b) { return b.GetSetupFactor() == 7.5; }},
      {"IsReverse", [](meas::IBoard& b) { return b.IsReverse(); }},
      {"SendMeasureInfo", [](meas::IBoard& b) { return b.SendMeasureInfo() == 7; }},
      {"ApplySetup", [](meas::IBoard& b) { return b.ApplySetup() == 7; }},
      {"ApplyDeviceMode", [](meas::IBoard& b) { return b.ApplyDeviceMode() == 7; }},
      {"IsCountingRateDebug", [](meas::IBoard& b) { return b.IsCountingRateDebug(); }},
      {"IsDeadTimeCorrectionOn", [](meas::IBoard& b) { return b.IsDeadTimeCorrectionOn(); }},
      {"GetDeadTimes", [d](meas::IBoard& b) mutable { return b.GetDeadTimes(&d[0], &d[1]); }},
      {"GetTimeRangeIndex", [](meas::IBoard& b) { return b.GetTimeRangeIndex() == 7; }},
      {"GetSetup", [](meas::IBoard& b) { return b.GetSetup().triggerIndex == 7; }},
      {"IsAcquisitionRunning", [](meas::IBoard& b) { return b.IsAcquisitionRunning(); }},
      {"SetReadTimeout",
       [](meas::IBoard& b) {
         // With no answer to compare, this returns true unconditionally, and the test's look at
         // the log decides whether the call got through.
         b.SetReadTimeout(5);
         return true;
       }},
      {"ReleaseAcquisition",
       [](meas::IBoard& b) {
         b.ReleaseAcquisition();
         return true;
       }},
      {"GetLastFrameSum", [](meas::IBoard& b) { return b.GetLastFrameSum() == 7.5; }},
      {"GetReadCount", [](meas::IBoard& b) { return b.GetReadCount() == 7; }},
      {"ConnectSpectrum", [](meas::IBoard& b) { return b.ConnectSpectrum() == 7; }},
      {"SetMultiStopEndFlag", [](meas::IBoard& b) { return b.SetMultiStopEndFlag() == 7; }},
      {"GetNumberOfCycle", [](meas::IBoard& b) { return b.GetNumberOfCycle() == 7; }},
      {"GetMultistopLightAdjustMethod", [](meas::IBoard& b) { return b.GetMultistopLightAdjustMethod() == 7; }},
      {"GetCardCountingRate", [i](meas::IBoard& b) mutable { return b.GetCardCountingRate(&i) == 7; }},
      {"SetCursorChannel",
       [](meas::IBoard& b) {
         // The channel passed here isn't checked on the other side: the log holds names, not
         // arguments.
         b.SetCursorChannel(3);
         return true;
       }},
      {"SetCursorCount",
       [](meas::IBoard& b) {
         b.SetCursorCount(3.0);
         return true;
       }},
      {"PullHistogram", [d](meas::IBoard& b) mutable { return b.PullHistogram(d, 2) == 7; }},
      {"GetStartCycles", [](meas::IBoard& b) { return b.GetStartCycles() == 7; }},
      {"GetDataUpdateCount", [](meas::IBoard& b) { return b.GetDataUpdateCount() == 7; }},
  };
}

// Runs each call twice through one BoardInUse, changing nothing but the index between the runs. A
// wrapper that kept the board from its first call would still reach boards[0] when chosen is 1,
// and both log checks would fail.
TEST(BoardInUse, EveryCallReachesTheChosenBoardAndFollowsTheChoice) {
  RecordingBoard boards[2];
  int chosen = 0;
  // The lambda holds references to boards and chosen, so both are declared before inUse and
  // outlive it. It reads chosen whenever it is invoked, which is how a later change of the index
  // can take effect.
  meas::BoardInUse inUse([&]() -> meas::IBoard& { return boards[chosen]; });
  for (const Call& c : EveryCall()) {
    SCOPED_TRACE(c.name);
    // The loop counter is the very variable the lambda reads. It is left at 2, past the end of
    // boards, when the loop ends, but no call is made until the next entry sets it back to 0.
    for (chosen = 0; chosen < 2; ++chosen) {
      // Both logs are emptied, not just the chosen one's, because the other board was the chosen
      // one in the previous pass and still holds that call.
      boards[0].calls.clear();
      boards[1].calls.clear();
      EXPECT_TRUE(c.run(inUse));
      // Comparing the whole log with a one-element list also catches a call forwarded twice, or
      // one that reaches the board through a different method.
      EXPECT_EQ(boards[chosen].calls, std::vector<std::string>{c.name});
      // With two boards, 1 - chosen is the other index: 0 gives 1 and 1 gives 0.
      EXPECT_TRUE(boards[1 - chosen].calls.empty());
    }
  }
}

}  // namespace
