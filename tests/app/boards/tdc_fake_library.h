// The TDC library's entries as free functions over one recorded state, put
// straight into a controller's binding: the controller's rules run without
// the library or a module.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "app/boards/TDC.h"
#include "app/boards/TDCCtrl.h"
#include "app/data/TimingSetting.h"

namespace tdcfake {

// What the fake entries answer and what they were asked. A test sets the answers before it calls
// the controller and reads calls afterwards; clearing calls also restarts the numbering that
// failing refers to.
struct State {
  std::vector<std::string> calls;
  int measureState = 0;  // TDC_GetDataMeasureStart
  int cycles = 0;
  int acquire = 0;
  int startResult = 0;  // TDC_SetDataMeasureStart
  // In tenths of a second: with a time stop of 2.5 s, 12 here leaves 13 to run.
  int stopLast = 0;     // TDC_StopAcquisition
  int pageValue = 0;    // added to every channel of a page
  int rates[4] = {0, 0, 0, 0};
  int ratesResult = 0;
  int gatePort = 1;
  int failing = -1;  // the n-th recorded call (0-based) answers 5
};

// One object for the whole program, reached through a function so that the lambdas in Install can
// use it without a capture.
inline State& S() {
  static State s;
  return s;
}

// The call is stored before its index is compared, so failing = 0 hits the first call after a
// clear and -1 hits none.
inline int Rec(const std::string& call) {
  S().calls.push_back(call);
  return static_cast<int>(S().calls.size()) - 1 == S().failing ? 5 : 0;
}

// Starts from a fresh State, so answers must be set after this call. Entries used for polling are
// not recorded, which keeps calls down to the commands that change the set-up or start a run.
inline void Install(CTDCData& d) {
  S() = State();
  d.m_TDC_GetDataMeasureStart = [](int* state) {
    *state = S().measureState;
    return 0;
  };
  d.m_TDC_GetNumberOfCycle = [](int* c) {
    *c = S().cycles;
    return 0;
  };
  d.m_TDC_IsAcquire = [] { return S().acquire; };
  d.m_TDC_SetAcquire = [](int a) {
    S().acquire = a;
    return 0;
  };
  // Its answer comes from startResult, so failing has no effect on it even though the call is
  // counted.
  d.m_TDC_SetDataMeasureStart = [](int v) {
    Rec("SetDataMeasureStart(" + std::to_string(v) + ")");
    return S().startResult;
  };
  d.m_TDC_GetDataPage = [](int, unsigned count, int* buf) {
    // Adds to the buffer instead of overwriting it, so the caller sees pageValue alone only if it
    // passed a zeroed page.
    for (unsigned i = 0; i < count; ++i) buf[i] += S().pageValue;
    return 1;
  };
  d.m_TDC_StopAcquisition = [](int* last) {
    *last = S().stopLast;
    return 1;
  };
  d.m_TDC_GetSignalRates = [](int* a, int* b, int* c, int* e) {
    *a = S().rates[0];
    *b = S().rates[1];
    *c = S().rates[2];
    *e = S().rates[3];
    return S().ratesResult;
  };
  d.m_TDC_GetGatePort = [](int* p) {
    *p = S().gatePort;
    return 0;
  };
  d.m_TDC_ClearNumberOfCycle = [] { return 0; };
  d.m_TDC_SetMeasureInfo = [](TDC_TIMING_INFO* b) {
    // This entry answers 1 on success and 0 on failure, the reverse of the recorded setters around
    // it, so the result of Rec is turned round.
    return Rec("SetMeasureInfo(" + std::to_string(b->timingSlot) + ")") == 0 ? 1 : 0;
  };
  d.m_TDC_DataClear = [] { return Rec("DataClear"); };
  d.m_TDC_SetDeviceControlMode = [](int m) { return Rec("SetDeviceControlMode(" + std::to_string(m) + ")"); };
  d.m_TDC_SetTDCRegister = [](int v) { return Rec("SetTDCRegister(" + std::to_string(v) + ")"); };
  d.m_TDC_SetTDCThreshold = [](int a, int b) {
    return Rec("SetTDCThreshold(" + std::to_string(a) + "," + std::to_string(b) + ")");
  };
  d.m_TDC_SetStopConditionMode = [](int m) { return Rec("SetStopConditionMode(" + std::to_string(m) + ")"); };
  d.m_TDC_SetTimeModeStopCondition = [](int v) { return Rec("SetTimeModeStopCondition(" + std::to_string(v) + ")"); };
  d.m_TDC_SetCountModeStopCondition = [](int v) { return Rec("SetCountModeStopCondition(" + std::to_string(v) + ")"); };
  d.m_TDC_SetMModeMeasTimeRange = [](uint64_t v) { return Rec("SetMModeMeasTimeRange(" + std::to_string(v) + ")"); };
  d.m_TDC_SetIModeMeasTimeRange = [](uint64_t v) { return Rec("SetIModeMeasTimeRange(" + std::to_string(v) + ")"); };
  d.m_TDC_SetSmoothing = [](int v) { return Rec("SetSmoothing(" + std::to_string(v) + ")"); };
  d.m_TDC_SetGatePort = [](int v) { return Rec("SetGatePort(" + std::to_string(v) + ")"); };
  d.m_TDC_SetGateMode = [](int v) { return Rec("SetGateMode(" + std::to_string(v) + ")"); };
  d.m_TDC_GetIModeRegister = [] { return Rec("GetIModeRegister"); };
}

// A parameter block of the given (mode, channels) ranges.
inline void SetRanges(CTDCCtrl& c, const std::vector<std::pair<int, int64_t>>& ranges) {
  // Writes straight into the controller's parameter block and sets its count; rows past the new
  // count keep their old contents.
  TDC_PARAMETER& p = *c.m_Param;
  p.TimeRangeCount = static_cast<int32_t>(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    std::snprintf(p.TimeRangeName[i], TDC_LINE_SIZE, "Range %zu", i);
    p.TimeRangeMode[i] = ranges[i].first;
    p.TimeRangeChannels[i] = ranges[i].second;
    p.TimeRangeUnitsPerChannel[i] = 10;
    // A base count of 1000 is what the set-up tests see again as a measurement time of 72, and the
    // smoothing below as SetSmoothing(3).
    p.TimeRangeBaseCount[i] = 1000;
    p.TimeRangeSmoothing[i] = 3;
  }
}

}  // namespace tdcfake
