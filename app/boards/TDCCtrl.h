// The TDC module's controller: binds Quillon-01_64.so beside the executable,
// keeps the module's parameter block and bin widths, writes the measurement
// set-up, starts and stops acquisitions, folds data pages into the
// accumulation buffer, evaluates the stop conditions and synthesises data in
// dummy mode. Embedded in CTDC, which forwards the board operations to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/boards/AcquireInfo.h"
#include "app/boards/BoardServices.h"
#include "libs/quillon01/Quillon01.h"
#include "platform/core/dynlib.h"
#include "platform/core/sync.h"

class CTDC;

// The measurement block handed to the library by TDC_SetMeasureInfo.
using TDC_MEASURE_BLOCK = TDC_TIMING_INFO;
static_assert(sizeof(TDC_MEASURE_BLOCK) == 1640);
static_assert(offsetof(TDC_MEASURE_BLOCK, timingSlot) == 1600);
static_assert(offsetof(TDC_MEASURE_BLOCK, adjustOffset) == 1608);
static_assert(offsetof(TDC_MEASURE_BLOCK, iModeTick) == 1624);
static_assert(offsetof(TDC_MEASURE_BLOCK, mModeTick) == 1632);
static_assert(sizeof(TDC_PARAMETER) == 79752);
static_assert(offsetof(TDC_PARAMETER, TimeRangeCount) == 79712);
static_assert(offsetof(TDC_PARAMETER, UpperTimeRange) == 79732);
static_assert(offsetof(TDC_PARAMETER, MmodeOperationTime) == 79744);

// The 41 entries of the library, in binding order; a missing one stays null.
#define LVX_TDC_FUNCTIONS(X)       \
  X(TDC_InitializeDLL)             \
  X(TDC_UninitializeDLL)           \
  X(TDC_InitializeUSB)             \
  X(TDC_UninitializeUSB)           \
  X(TDC_Open)                      \
  X(TDC_Close)                     \
  X(TDC_SendSetCommand)            \
  X(TDC_SendGetCommand)            \
  X(TDC_ConnectON)                 \
  X(TDC_ConnectOFF)                \
  X(TDC_DataClear)                 \
  X(TDC_GetSignalRates)            \
  X(TDC_GetPhotonCount)            \
  X(TDC_GetTDCRegister07)          \
  X(TDC_SetTDCRegister)            \
  X(TDC_SetTDCThreshold)           \
  X(TDC_GetTDCDutyRate)            \
  X(TDC_SetDeviceControlMode)      \
  X(TDC_SetDataMeasureStart)       \
  X(TDC_GetDataMeasureStart)       \
  X(TDC_SetTimeModeStopCondition)  \
  X(TDC_SetCountModeStopCondition) \
  X(TDC_SetGatePort)               \
  X(TDC_GetGatePort)               \
  X(TDC_SetStopConditionMode)      \
  X(TDC_SetIModeMeasTimeRange)     \
  X(TDC_SetMModeMeasTimeRange)     \
  X(TDC_SetSmoothing)              \
  X(TDC_SetGateMode)               \
  X(TDC_GetIModeRegister)          \
  X(TDC_SetCallbackDAttatch)       \
  X(TDC_SetCallbackInterrupt)      \
  X(TDC_GetDataPage)               \
  X(TDC_GetNumberOfCycle)          \
  X(TDC_ClearNumberOfCycle)        \
  X(TDC_GetTDCLastError)           \
  X(TDC_SetMeasureInfo)            \
  X(TDC_IsAcquire)                 \
  X(TDC_SetAcquire)                \
  X(TDC_StopAcquisition)           \
  X(TDC_SaveDebugData)

// The run-time binding of the library.
class CTDCData {
 public:
  static constexpr const char kLibraryName[] = "Quillon-01_64.so";
  static constexpr int kFunctionCount = 41;

  // Loads the library from the executable's folder (never from the search
  // path) unless it is loaded; false only when it cannot be loaded.
  bool Bind();
  int Unbind();  // 1
  bool IsBound() const { return m_Library.IsLoaded(); }
  int BoundCount() const;

#define LVX_TDC_MEMBER(name) decltype(&::name) m_##name = nullptr;
  LVX_TDC_FUNCTIONS(LVX_TDC_MEMBER)
#undef LVX_TDC_MEMBER

 private:
  plat::Library m_Library;
};

// The board's set-up record. The last four fields are the TDC_MEASURE_INFO
// block the library reads by pointer.
class CTDCSetupData {
 public:
  static constexpr int kWavelengthOffset = 2;  // index among the six leading values

  CTDCSetupData() = default;
  virtual ~CTDCSetupData() = default;
  CTDCSetupData(const CTDCSetupData&) = default;
  CTDCSetupData& operator=(const CTDCSetupData&) = default;

  // Data-update count of the record's data-update mode; at least 1.
  int GetDataUpdateCount() const;
  int WavelengthOffset() const { return m_Leading[kWavelengthOffset]; }

  int32_t m_Leading[6] = {0, 0, 0, 0, 0, 0};  // [2] WavelengthOffset; the rest travel with the dialogs
  int32_t m_DataUpdate[3] = {100, 100, 100};  // one per data-update mode
  double m_Factor = 1.0;                      // multiplies the time-based value
  int32_t m_DataUpdateMode = 0;               // 0 default, 1 time, 2 count
  int32_t m_StartTimesMode = 1;               // nonzero: the default value is in ms
  int32_t m_StartTimesMin = 10;
  int32_t m_Quillon01Setup = 0;
  TDC_MEASURE_INFO m_Info = {0, 0, 0.0f, 0};  // TimeRange, StopConditionIndex, StopConditionValue, ChannelSelect
};
static_assert(sizeof(TDC_MEASURE_INFO) == 16);

class CTDCCtrl {
 public:
  static constexpr uint32_t kImodeRegisterDefault = 0x281FC8;
  static constexpr uint32_t kMmodeRegisterDefault = 0x1FC8;
  static constexpr int kBinDivisors[4] = {8, 4, 2, 1};

  CTDCCtrl();
  ~CTDCCtrl();
  CTDCCtrl(const CTDCCtrl&) = delete;
  CTDCCtrl& operator=(const CTDCCtrl&) = delete;

  void SetClock(IBoardClock* clock) { m_Clock = clock ? clock : &SystemBoardClock(); }
  void SetHost(IBoardHost* host) { m_Host = host; }

  // Every call into the library goes through these, under the library's
  // lock: the entry's result, or `otherwise` (Call: 5) when it is not bound.
  template <typename R, typename Fn, typename... A>
  R CallOr(R otherwise, Fn CTDCData::*entry, A... args) {
    std::lock_guard lock(m_LibraryLock);
    const Fn fn = m_Data.*entry;
    return fn ? static_cast<R>(fn(args...)) : otherwise;
  }
  template <typename Fn, typename... A>
  int Call(Fn CTDCData::*entry, A... args) {
    return CallOr(5, entry, args...);
  }
  // As CallOr, but `otherwise` without asking once the module has failed
  // (see ModuleFault), looked at under the lock: a call that waited for
  // the failing read does not wait for the module again.
  template <typename R, typename Fn, typename... A>
  R CallUnlessFault(R otherwise, Fn CTDCData::*entry, A... args) {
    std::lock_guard lock(m_LibraryLock);
    return ModuleFault() ? otherwise : CallOr(otherwise, entry, args...);
  }
  // Binds (or unbinds) the library under its lock.
  bool Bind();
  void Unbind();

  bool Initialize(CTDC* owner);
  int Uninitialize();  // 0 while the library reads
  bool OpenUsb();
  bool OpenSlot();
  int CloseUsb(bool keep);
  int Connect(int registerValue);
  int ApplySetup();
  int ApplyThreshold();
  int ApplyDeviceMode();
  int SendMeasureInfo();
  int MeasureStart(bool bContinue, bool bResetCycles);
  int StartAcquisition(bool add, const std::vector<double>* previous);  // 0 ok, 5 error
  int IsMeasuring();
  int ReadData(double* data, int count);
  int GetHistogram(double* data, int count);
  int MeasureStop();
  int ClearData();
  int GetCountingRate(int* rate);
  int SaveDebugData(const std::string& folder);
  int GetNumberOfCycle();
  int RestartModule();
  int64_t GetChannelCount() const;

  // Helpers of the parameter block; every index is checked.
  int TimeRangeCount() const;  // 0..100
  // Channels of a range at binning 1 inside 1..TDC_MAX_CHANNELS, else 0:
  // a larger count from the settings file never sizes a buffer.
  int64_t RangeChannels(int index) const;
  bool IsRangeInTable(int index) const { return index >= 0 && index < TimeRangeCount(); }
  int ModeOf(int index) const;  // -1 outside the table
  double BinWidthOfMode(int mode) const;
  std::string TimeRangeName(int index) const;
  bool IsAcquiring();  // the library's acquire flag is 1
  // The module failed a call of the acquisition (no answer within the pipe
  // time-out, pages refused, a stop that did not reach it): the acquisition
  // has ended, and its remaining calls do not wait for the module again.
  // A connection, a set-up or a start asks the module anew.
  bool ModuleFault() const { return m_ModuleFault.load() != 0; }

  // One read folded in: the page's int32 entries (pages of pageSize) are
  // summed per channel into the frame, which goes to the accumulation.
  void FoldRead(const int32_t* pages, int pagesPerRead, int pageSize);
  // The synthetic frame of dummy mode for n channels.
  static void MakeDummyFrame(int64_t n, int r1, int r2, int r3, std::vector<uint32_t>& frame);
  // "R07 0x..." word of a block of register lines; def when none is usable.
  static uint32_t Register07(const char (*lines)[TDC_LINE_SIZE], int count, uint32_t def, bool* refused = nullptr);

  CTDCData m_Data;
  CTDCSetupData m_Setup;
  std::unique_ptr<TDC_PARAMETER> m_Param;  // zeroed by the constructor
  uint32_t m_ImodeRegister = kImodeRegisterDefault;
  uint32_t m_MmodeRegister = kMmodeRegisterDefault;
  double m_BinWidthMode0 = 1.0;   // ns
  double m_BinWidthMode12 = 1.0;  // ns
  TDC_MEASURE_BLOCK m_Block{};
  int32_t m_Reverse = 0;
  int32_t m_PagesPerRead = 1;
  int32_t m_PageMultiplier = 1;
  int32_t m_PageSize = 5000;
  std::vector<int32_t> m_PageBuffer;
  std::vector<uint32_t> m_FrameBuffer;
  CAcquireInfo m_AcquireInfo;
  std::vector<double> m_Previous;
  int32_t m_CursorIndex = 0;
  std::atomic<int> m_Dummy{0};
  std::atomic<int> m_DummyState{0};  // 0 idle, 1 reading, 2 data ready
  int32_t m_DummyCounter = 0;
  std::atomic<int> m_Stop{0};
  std::atomic<int> m_StopRequest{0};
  std::atomic<int> m_DeviceLost{0};
  uint32_t m_StartTime = 0;
  int32_t m_StartCycles = 0;
  int32_t m_LastStop = 0;
  int64_t m_Slot = -1;
  CTDC* m_pOwner = nullptr;
  bool m_LogOpen = false;
  std::atomic<int> m_Fresh{0};

 private:
  bool PrepareBuffers();
  // A failed read is noted as the module's fault (what failed: `what`)
  // before the library's lock is let go.
  bool ReadPage(int page, bool updateMax, const char* what);
  bool StartThread();
  void ThreadProc();
  void ComputeBinWidths();
  void NoteModuleFault(const char* what);
  void StopLeftRun();
  void ReportRefusedRegisterLines(int registerValue);
  int CountModeValue() const;
  int GatePort();
  void Log(const std::string& line);

  // One lock for the library: held around each call into it and around its
  // binding, never while a window message is sent or the UI is waited for.
  mutable std::recursive_mutex m_LibraryLock;
  IBoardClock* m_Clock;
  IBoardHost* m_Host = nullptr;
  plat::Thread m_Thread;
  std::atomic<int> m_ThreadRunning{0};
  std::atomic<int> m_ModuleFault{0};
  std::atomic<int> m_Running{0};      // between a start and its stop
  std::atomic<int> m_LeftRunning{0};  // a failed acquisition's module was not told to stop
};
