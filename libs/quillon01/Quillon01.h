#pragma once
// Public interface of the TDC module library Quillon-01_64.so: result codes,
// the records shared with the program by pointer, the callback types and the
// 41 exported functions (bound at run time by name). What goes over the wire
// is in Quillon01Wire.h.
#include <cstddef>
#include <cstdint>

// Result of the command exports, returned in the low byte of an int.
enum TDC_RESULT : int {
  TDC_OK = 0,
  TDC_ERROR_E2 = 1,             // the module answered "E2"
  TDC_ERROR_E3 = 2,             // "E3" to a set command, a text too long, a malformed register query
  TDC_ERROR_NOT_CONNECTED = 4,  // not connected, transfer failure, no valid or confirmed answer
  TDC_ERROR_OTHER = 5,          // any other answer, empty query answer, unknown command
};

// Status of the last TDC_InitializeDLL (TDC_GetTDCLastError).
enum TDC_LAST_ERROR : int {
  TDC_SETTINGS_READ = 0,
  TDC_SETTINGS_UNREADABLE = 1,
  TDC_SETTINGS_MISSING = 2,
  TDC_SETTINGS_NO_REGISTER_LINES = 3,
};

constexpr int TDC_MAX_LINES = 100;
constexpr int TDC_LINE_SIZE = 255;
constexpr int TDC_MAX_RANGES = 100;
// The most channels one TDC_GetDataPage call fills.
constexpr uint32_t TDC_MAX_CHANNELS = 8388608;

// Log line receiver: code is always 0; text is valid during the call only.
typedef void (*TDC_INTERRUPT_CALLBACK)(int code, const char* text, int length);
// Removal of the open module; both arguments are always null.
typedef void (*TDC_DETACH_CALLBACK)(void* wParam, void* lParam);

// Filled from "Quillon-01.ini" by TDC_InitializeDLL; owned by the program.
struct TDC_PARAMETER {
  char MmodeRegister[TDC_MAX_LINES][TDC_LINE_SIZE];  // "[Register_Mmode]" lines
  int32_t MmodeRegisterCount;
  char ImodeRegister[TDC_MAX_LINES][TDC_LINE_SIZE];  // "[Register_Imode]" lines
  int32_t ImodeRegisterCount;
  char TimeRangeName[TDC_MAX_RANGES][TDC_LINE_SIZE];  // "TimeRange_%02d_0"
  int32_t TimeRangeMode[TDC_MAX_RANGES];              // "_12": 0 4-byte records, 1 and 2 8-byte records
  int64_t TimeRangeBaseCount[TDC_MAX_RANGES];         // "_4", for the program
  int64_t TimeRangeUnitsPerChannel[TDC_MAX_RANGES];   // "_6": raw units per channel at binning 1
  int64_t TimeRangeChannels[TDC_MAX_RANGES];          // "_7": channels at binning 1
  int32_t TimeRangeSmoothing[TDC_MAX_RANGES];         // "_8", for the program
  int32_t TimeRangeCount;
  int32_t DutyDiff;
  int32_t CommandRetryCount;
  int32_t DebugDataType;    // 0 none, 1 raw times, 2 channels
  int32_t DebugDataFormat;  // 0 comma text, 1 tab text, 2 binary
  int32_t UpperTimeRange;   // the program's; never touched by the library
  int32_t LowerTimeRange;   // the program's; never touched by the library
  double MmodeOperationTime;
};
static_assert(sizeof(TDC_PARAMETER) == 79752);
static_assert(offsetof(TDC_PARAMETER, MmodeRegisterCount) == 25500);
static_assert(offsetof(TDC_PARAMETER, ImodeRegister) == 25504);
static_assert(offsetof(TDC_PARAMETER, ImodeRegisterCount) == 51004);
static_assert(offsetof(TDC_PARAMETER, TimeRangeName) == 51008);
static_assert(offsetof(TDC_PARAMETER, TimeRangeMode) == 76508);
static_assert(offsetof(TDC_PARAMETER, TimeRangeBaseCount) == 76912);
static_assert(offsetof(TDC_PARAMETER, TimeRangeUnitsPerChannel) == 77712);
static_assert(offsetof(TDC_PARAMETER, TimeRangeChannels) == 78512);
static_assert(offsetof(TDC_PARAMETER, TimeRangeSmoothing) == 79312);
static_assert(offsetof(TDC_PARAMETER, TimeRangeCount) == 79712);
static_assert(offsetof(TDC_PARAMETER, DutyDiff) == 79716);
static_assert(offsetof(TDC_PARAMETER, CommandRetryCount) == 79720);
static_assert(offsetof(TDC_PARAMETER, DebugDataType) == 79724);
static_assert(offsetof(TDC_PARAMETER, DebugDataFormat) == 79728);
static_assert(offsetof(TDC_PARAMETER, UpperTimeRange) == 79732);
static_assert(offsetof(TDC_PARAMETER, LowerTimeRange) == 79736);
static_assert(offsetof(TDC_PARAMETER, MmodeOperationTime) == 79744);

// The program's measurement selection (second argument of TDC_InitializeDLL).
struct TDC_MEASURE_INFO {
  int32_t timeRangeIndex;
  int32_t stopConditionIndex;  // pages of modes 0 and 2 are read only while 0..3
  float stopConditionValue;    // written by the program; the library never reads it
  int32_t channelSelect;       // binning index 0..3: binning 8, 4, 2, 1
};
static_assert(sizeof(TDC_MEASURE_INFO) == 16);
static_assert(offsetof(TDC_MEASURE_INFO, stopConditionIndex) == 4);
static_assert(offsetof(TDC_MEASURE_INFO, stopConditionValue) == 8);
static_assert(offsetof(TDC_MEASURE_INFO, channelSelect) == 12);

// The timing record given with TDC_SetMeasureInfo.
struct TDC_TIMING_INFO {
  double startOffset[200];  // ns: [timingSlot] while the gate port is not 0, [timingSlot + 100] while it is 0
  int32_t timingSlot;       // 0..99
  int32_t adjusting;        // non-zero: adjustOffset replaces startOffset
  double adjustOffset;      // ns
  int32_t direction;        // the program's
  int32_t timingIndex;      // the program's
  double iModeTick;         // ns per raw unit of mode 0 (4-byte records)
  double mModeTick;         // ns per coarse unit of modes 1 and 2; raw times count 1/128 of it
};
static_assert(sizeof(TDC_TIMING_INFO) == 1640);
static_assert(offsetof(TDC_TIMING_INFO, timingSlot) == 1600);
static_assert(offsetof(TDC_TIMING_INFO, adjusting) == 1604);
static_assert(offsetof(TDC_TIMING_INFO, adjustOffset) == 1608);
static_assert(offsetof(TDC_TIMING_INFO, direction) == 1616);
static_assert(offsetof(TDC_TIMING_INFO, timingIndex) == 1620);
static_assert(offsetof(TDC_TIMING_INFO, iModeTick) == 1624);
static_assert(offsetof(TDC_TIMING_INFO, mModeTick) == 1632);

extern "C" {
int TDC_InitializeDLL(TDC_PARAMETER* params, TDC_MEASURE_INFO* info);
int TDC_UninitializeDLL();
int64_t TDC_InitializeUSB();
int TDC_UninitializeUSB(int64_t slot);
int64_t TDC_Open(int64_t slot);
int TDC_Close();
int TDC_SendSetCommand(const char* command, intptr_t reserved, const char* value);
int TDC_SendGetCommand(char* buffer, unsigned size, const char* query);
int TDC_ConnectON();
int TDC_ConnectOFF();
int TDC_DataClear();
int TDC_GetSignalRates(int* rate1, int* rate2, int* rate3, int* rate4);
int TDC_GetPhotonCount(int* count);
int TDC_GetTDCRegister07(char* text, unsigned size);
int TDC_SetTDCRegister(int which);
int TDC_SetTDCThreshold(int thresholdA, int thresholdB);
int TDC_GetTDCDutyRate(int* duty);
int TDC_SetDeviceControlMode(int mode);
int TDC_SetDataMeasureStart(int start);
int TDC_GetDataMeasureStart(int* state);
int TDC_SetTimeModeStopCondition(int value);
int TDC_SetCountModeStopCondition(int value);
int TDC_SetGatePort(int port);
int TDC_GetGatePort(int* port);
int TDC_SetStopConditionMode(int mode);
int TDC_SetIModeMeasTimeRange(uint64_t range);
int TDC_SetMModeMeasTimeRange(uint64_t range);
int TDC_SetSmoothing(int value);
int TDC_SetGateMode(int mode);
int TDC_GetIModeRegister();
int TDC_SetCallbackDAttatch(void* context, TDC_DETACH_CALLBACK callback);
int TDC_SetCallbackInterrupt(TDC_INTERRUPT_CALLBACK callback);
int TDC_GetDataPage(int page, unsigned channels, int* histogram);
int TDC_SetMeasureInfo(TDC_TIMING_INFO* info);
int TDC_IsAcquire();
int TDC_SetAcquire(int flag);
int TDC_StopAcquisition(int* last);
int TDC_SaveDebugData(const char* folder);
int TDC_GetNumberOfCycle(int* cycles);
int TDC_ClearNumberOfCycle();
int TDC_GetTDCLastError(int* status);
}
