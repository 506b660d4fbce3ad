// The 41 exported functions: each runs on the caller's thread against the one
// device object. Nothing is thrown to the program: an exception (running out
// of memory while building a command or a log line, a callback of the
// program that throws) becomes the export's failure result.
#include <cstdint>

#include "libs/quillon01/Quillon01.h"
#include "libs/quillon01/TDCModule.h"
#include "platform/core/api.h"
#include "platform/core/guard.h"

using plat::Guarded;
using tdc::Module;

namespace {

// A command that did not get through.
constexpr int kFailed = TDC_ERROR_NOT_CONNECTED;
// A uint64 range above INT64_MAX can never be in range; keep it out of range.
int64_t Range(uint64_t v) { return v > uint64_t{INT64_MAX} ? -1 : static_cast<int64_t>(v); }
}  // namespace

// The module keeps both pointers after a successful call and goes on reading the records through
// them, so the program must keep them alive and in place. TDC_ERROR_OTHER covers a null params,
// each settings failure and an exception alike; TDC_GetTDCLastError tells the settings failures
// apart.
LUMIVEX_EXPORT int TDC_InitializeDLL(TDC_PARAMETER* params, TDC_MEASURE_INFO* info) {
  return Guarded([&] { return Module().InitializeDLL(params, info); }, TDC_ERROR_OTHER);
}
// Empties only the event map. The USB side stays as it is and needs TDC_Close and
// TDC_UninitializeUSB of its own.
LUMIVEX_EXPORT int TDC_UninitializeDLL() {
  return Guarded([&] { return Module().UninitializeDLL(); }, 0);
}
// The result is the slot number to hand to TDC_Open, counted from 0, or -1 when no module could be
// brought up.
LUMIVEX_EXPORT int64_t TDC_InitializeUSB() {
  return Guarded([&] { return Module().InitializeUSB(); }, -1);
}
LUMIVEX_EXPORT int TDC_UninitializeUSB(int64_t slot) {
  return Guarded([&] { return Module().UninitializeUSB(slot); }, 0);
}
// Must follow TDC_InitializeUSB, which creates the pipe records this call fills in. Passing on a
// -1 from there touches no device and returns 0.
LUMIVEX_EXPORT int64_t TDC_Open(int64_t slot) {
  return Guarded([&] { return Module().Open(slot); }, -1);
}
LUMIVEX_EXPORT int TDC_Close() {
  return Guarded([&] { return Module().Close(); }, 0);
}
// The unnamed second argument is ignored and only keeps the call's parameter list in step with the
// declaration. A null value is treated as an empty one.
LUMIVEX_EXPORT int TDC_SendSetCommand(const char* command, intptr_t, const char* value) {
  return Guarded([&] { return Module().SendSetCommand(command, value); }, kFailed);
}
LUMIVEX_EXPORT int TDC_SendGetCommand(char* buffer, unsigned size, const char* query) {
  return Guarded([&] { return Module().SendGetCommand(buffer, size, query); }, kFailed);
}
LUMIVEX_EXPORT int TDC_ConnectON() {
  return Guarded([&] { return Module().ConnectOn(); }, kFailed);
}
LUMIVEX_EXPORT int TDC_ConnectOFF() {
  return Guarded([&] { return Module().ConnectOff(); }, kFailed);
}
LUMIVEX_EXPORT int TDC_DataClear() {
  return Guarded([&] { return Module().DataClear(); }, kFailed);
}
// The failure result here is 0 and not a TDC_RESULT error, so an exception cannot be told apart by
// a result of 0.
LUMIVEX_EXPORT int TDC_GetSignalRates(int* rate1, int* rate2, int* rate3, int* rate4) {
  return Guarded([&] { return Module().GetSignalRates(rate1, rate2, rate3, rate4); }, 0);
}
LUMIVEX_EXPORT int TDC_GetPhotonCount(int* count) {
  return Guarded([&] { return Module().GetPhotonCount(count); }, kFailed);
}
LUMIVEX_EXPORT int TDC_GetTDCRegister07(char* text, unsigned size) {
  return Guarded([&] { return Module().GetRegister07(text, size); }, kFailed);
}
LUMIVEX_EXPORT int TDC_SetTDCRegister(int which) {
  return Guarded([&] { return Module().SetTDCRegister(which); }, kFailed);
}
LUMIVEX_EXPORT int TDC_SetTDCThreshold(int thresholdA, int thresholdB) {
  return Guarded([&] { return Module().SetThreshold(thresholdA, thresholdB); }, kFailed);
}
LUMIVEX_EXPORT int TDC_GetTDCDutyRate(int* duty) {
  return Guarded([&] { return Module().GetDutyRate(duty); }, kFailed);
}
LUMIVEX_EXPORT int TDC_SetDeviceControlMode(int mode) {
  return Guarded([&] { return Module().SetDeviceControlMode(mode); }, kFailed);
}
LUMIVEX_EXPORT int TDC_SetDataMeasureStart(int start) {
  return Guarded([&] { return Module().SetDataMeasureStart(start); }, kFailed);
}
LUMIVEX_EXPORT int TDC_GetDataMeasureStart(int* state) {
  return Guarded([&] { return Module().GetDataMeasureStart(state); }, kFailed);
}
LUMIVEX_EXPORT int TDC_SetTimeModeStopCondition(int value) {
  return Guarded([&] { return Module().SetMTC(value); }, kFailed);
}
LUMIVEX_EXPORT int TDC_SetCountModeStopCondition(int value) {
  return Guarded([&] { return Module().SetSCC(value); }, kFailed);
}
LUMIVEX_EXPORT int TDC_SetGatePort(int port) {
  return Guarded([&] { return Module().SetGIS(port); }, kFailed);
}
LUMIVEX_EXPORT int TDC_GetGatePort(int* port) {
  return Guarded([&] { return Module().GetGatePort(port); }, kFailed);
}
LUMIVEX_EXPORT int TDC_SetStopConditionMode(int mode) {
  return Guarded([&] { return Module().SetMSM(mode); }, kFailed);
}
// Range turns 9223372036854775808 into -1 before SetIMT compares the number with the limits of its
// query, and a refused number is never sent.
LUMIVEX_EXPORT int TDC_SetIModeMeasTimeRange(uint64_t range) {
  return Guarded([&] { return Module().SetIMT(Range(range)); }, kFailed);
}
LUMIVEX_EXPORT int TDC_SetMModeMeasTimeRange(uint64_t range) {
  return Guarded([&] { return Module().SetMMT(Range(range)); }, kFailed);
}
LUMIVEX_EXPORT int TDC_SetSmoothing(int value) {
  return Guarded([&] { return Module().SetMSE(value); }, kFailed);
}
LUMIVEX_EXPORT int TDC_SetGateMode(int mode) {
  return Guarded([&] { return Module().SetGCM(mode); }, kFailed);
}
LUMIVEX_EXPORT int TDC_GetIModeRegister() {
  return Guarded([&] { return Module().GetIModeRegister(); }, 0);
}
// Both pointers must be non-null or nothing is stored. The context only has to be present: the
// callback itself is called with two nulls.
LUMIVEX_EXPORT int TDC_SetCallbackDAttatch(void* context, TDC_DETACH_CALLBACK callback) {
  return Guarded([&] { return Module().SetCallbackDetach(context, callback); }, TDC_ERROR_E3);
}
// The receiver runs on the thread that issued the command, for commands while the transaction lock
// is still held, so a slow receiver delays the commands of other threads. A null callback is
// refused, so logging cannot be switched off this way.
LUMIVEX_EXPORT int TDC_SetCallbackInterrupt(TDC_INTERRUPT_CALLBACK callback) {
  return Guarded([&] { return Module().SetCallbackInterrupt(callback); }, TDC_ERROR_E3);
}
LUMIVEX_EXPORT int TDC_GetDataPage(int page, unsigned channels, int* histogram) {
  return Guarded([&] { return Module().GetDataPage(page, channels, histogram); }, 0);
}
// The record is kept by pointer and not copied, so it must outlive its use, and later changes by
// the program take effect directly. The result is 1 on success and after an exception.
LUMIVEX_EXPORT int TDC_SetMeasureInfo(TDC_TIMING_INFO* info) {
  return Guarded([&] { return Module().SetMeasureInfo(info); }, 1);
}
LUMIVEX_EXPORT int TDC_IsAcquire() {
  return Guarded([&] { return Module().IsAcquire(); }, 0);
}
LUMIVEX_EXPORT int TDC_SetAcquire(int flag) {
  return Guarded([&] { return Module().SetAcquire(flag); }, 0);
}
// The result is 1 whether or not an acquisition was running. Only when one was running is the last
// number written, so the caller should preset it.
LUMIVEX_EXPORT int TDC_StopAcquisition(int* last) {
  return Guarded([&] { return Module().StopAcquisition(last); }, 1);
}
LUMIVEX_EXPORT int TDC_SaveDebugData(const char* folder) {
  return Guarded([&] { return Module().SaveDebugData(folder); }, 0);
}
LUMIVEX_EXPORT int TDC_GetNumberOfCycle(int* cycles) {
  return Guarded([&] { return Module().GetNumberOfCycle(cycles); }, 0);
}
LUMIVEX_EXPORT int TDC_ClearNumberOfCycle() {
  return Guarded([&] { return Module().ClearNumberOfCycle(); }, 0);
}
LUMIVEX_EXPORT int TDC_GetTDCLastError(int* status) {
  return Guarded([&] { return Module().GetLastError(status); }, 0);
}
