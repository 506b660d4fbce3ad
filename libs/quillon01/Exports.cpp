// The 41 exported functions: each runs on the caller's thread against the one
// device object.
#include <cstdint>

#include "libs/quillon01/Quillon01.h"
#include "libs/quillon01/TDCModule.h"
#include "platform/core/api.h"

using tdc::Module;

namespace {
// A uint64 range above INT64_MAX can never be in range; keep it out of range.
int64_t Range(uint64_t v) { return v > uint64_t{INT64_MAX} ? -1 : static_cast<int64_t>(v); }
}  // namespace

LUMIVEX_EXPORT int TDC_InitializeDLL(TDC_PARAMETER* params, TDC_MEASURE_INFO* info) {
  return Module().InitializeDLL(params, info);
}
LUMIVEX_EXPORT int TDC_UninitializeDLL() { return Module().UninitializeDLL(); }
LUMIVEX_EXPORT int64_t TDC_InitializeUSB() { return Module().InitializeUSB(); }
LUMIVEX_EXPORT int TDC_UninitializeUSB(int64_t slot) { return Module().UninitializeUSB(slot); }
LUMIVEX_EXPORT int64_t TDC_Open(int64_t slot) { return Module().Open(slot); }
LUMIVEX_EXPORT int TDC_Close() { return Module().Close(); }
LUMIVEX_EXPORT int TDC_SendSetCommand(const char* command, intptr_t, const char* value) {
  return Module().SendSetCommand(command, value);
}
LUMIVEX_EXPORT int TDC_SendGetCommand(char* buffer, unsigned size, const char* query) {
  return Module().SendGetCommand(buffer, size, query);
}
LUMIVEX_EXPORT int TDC_ConnectON() { return Module().ConnectOn(); }
LUMIVEX_EXPORT int TDC_ConnectOFF() { return Module().ConnectOff(); }
LUMIVEX_EXPORT int TDC_DataClear() { return Module().DataClear(); }
LUMIVEX_EXPORT int TDC_GetSignalRates(int* rate1, int* rate2, int* rate3, int* rate4) {
  return Module().GetSignalRates(rate1, rate2, rate3, rate4);
}
LUMIVEX_EXPORT int TDC_GetPhotonCount(int* count) { return Module().GetPhotonCount(count); }
LUMIVEX_EXPORT int TDC_GetTDCRegister07(char* text, unsigned size) { return Module().GetRegister07(text, size); }
LUMIVEX_EXPORT int TDC_SetTDCRegister(int which) { return Module().SetTDCRegister(which); }
LUMIVEX_EXPORT int TDC_SetTDCThreshold(int thresholdA, int thresholdB) {
  return Module().SetThreshold(thresholdA, thresholdB);
}
LUMIVEX_EXPORT int TDC_GetTDCDutyRate(int* duty) { return Module().GetDutyRate(duty); }
LUMIVEX_EXPORT int TDC_SetDeviceControlMode(int mode) { return Module().SetDeviceControlMode(mode); }
LUMIVEX_EXPORT int TDC_SetDataMeasureStart(int start) { return Module().SetDataMeasureStart(start); }
LUMIVEX_EXPORT int TDC_GetDataMeasureStart(int* state) { return Module().GetDataMeasureStart(state); }
LUMIVEX_EXPORT int TDC_SetTimeModeStopCondition(int value) { return Module().SetMTC(value); }
LUMIVEX_EXPORT int TDC_SetCountModeStopCondition(int value) { return Module().SetSCC(value); }
LUMIVEX_EXPORT int TDC_SetGatePort(int port) { return Module().SetGIS(port); }
LUMIVEX_EXPORT int TDC_GetGatePort(int* port) { return Module().GetGatePort(port); }
LUMIVEX_EXPORT int TDC_SetStopConditionMode(int mode) { return Module().SetMSM(mode); }
LUMIVEX_EXPORT int TDC_SetIModeMeasTimeRange(uint64_t range) { return Module().SetIMT(Range(range)); }
LUMIVEX_EXPORT int TDC_SetMModeMeasTimeRange(uint64_t range) { return Module().SetMMT(Range(range)); }
LUMIVEX_EXPORT int TDC_SetSmoothing(int value) { return Module().SetMSE(value); }
LUMIVEX_EXPORT int TDC_SetGateMode(int mode) { return Module().SetGCM(mode); }
LUMIVEX_EXPORT int TDC_GetIModeRegister() { return Module().GetIModeRegister(); }
LUMIVEX_EXPORT int TDC_SetCallbackDAttatch(void* context, TDC_DETACH_CALLBACK callback) {
  return Module().SetCallbackDetach(context, callback);
}
LUMIVEX_EXPORT int TDC_SetCallbackInterrupt(TDC_INTERRUPT_CALLBACK callback) {
  return Module().SetCallbackInterrupt(callback);
}
LUMIVEX_EXPORT int TDC_GetDataPage(int page, unsigned channels, int* histogram) {
  return Module().GetDataPage(page, channels, histogram);
}
LUMIVEX_EXPORT int TDC_SetMeasureInfo(TDC_TIMING_INFO* info) { return Module().SetMeasureInfo(info); }
LUMIVEX_EXPORT int TDC_IsAcquire() { return Module().IsAcquire(); }
LUMIVEX_EXPORT int TDC_SetAcquire(int flag) { return Module().SetAcquire(flag); }
LUMIVEX_EXPORT int TDC_StopAcquisition(int* last) { return Module().StopAcquisition(last); }
LUMIVEX_EXPORT int TDC_SaveDebugData(const char* folder) { return Module().SaveDebugData(folder); }
LUMIVEX_EXPORT int TDC_GetNumberOfCycle(int* cycles) { return Module().GetNumberOfCycle(cycles); }
LUMIVEX_EXPORT int TDC_ClearNumberOfCycle() { return Module().ClearNumberOfCycle(); }
LUMIVEX_EXPORT int TDC_GetTDCLastError(int* status) { return Module().GetLastError(status); }
