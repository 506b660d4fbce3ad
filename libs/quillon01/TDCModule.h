#pragma once
// The one device object behind the exports: settings and state
// (TDCModuleSettings.cpp), USB slots (TDCModuleTransport.cpp), the command
// protocol (TDCModuleProtocol.cpp) and its command set
// (TDCModuleCommands.cpp), data pages and debug data (TDCModuleDataPath.cpp).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "libs/quillon01/Quillon01.h"
#include "libs/quillon01/Quillon01Wire.h"
#include "libs/quillon01/TDCPageDecoder.h"
#include "platform/core/device.h"
#include "platform/core/sync.h"
#include "platform/core/usb.h"

namespace tdc {

constexpr int kSlotCount = 127;
constexpr int kPipeIds = 8;
// How long pages may fail their checks before a read fails, when the
// settings file does not say, and the longest bound it may set.
constexpr uint32_t kDefaultBadPageMs = 3000;
constexpr uint32_t kMaxBadPageMs = 3600 * 1000;
// Attempts of a command operation: CommandRetryCount above this is taken as
// missing from the settings file.
constexpr int kMaxAttempts = 100;

// Text helpers shared by the sections of the device object.
// Signed 64-bit decimal: optional sign, digits up to the first other
// character, 0 when there are none; saturates instead of overflowing.
int64_t ParseInt64(const char* s);
// The text from `from` on; empty when it is shorter.
std::string Tail(const std::string& s, size_t from);
// Local time as "HH:MM:SS.mmm", for the log lines.
std::string LocalTimeText();

struct TDC_PIPE_INFO {
  plat::HANDLE file = plat::kInvalidHandle;
  plat::WINUSB_INTERFACE_HANDLE winusb = nullptr;
  uint8_t bulkOut[kPipeIds];
  uint8_t bulkIn[kPipeIds];
  uint8_t interruptOut[kPipeIds];
  uint8_t interruptIn[kPipeIds];
  uint8_t endpointCount = 0;
  void Reset();
};

struct TDC_DEVICE_SLOT {
  char path[260] = {};
  std::unique_ptr<TDC_PIPE_INFO> pipes;
};

// One query of the command set: the text sent, the prefix skipped before the
// value and the accepted range.
struct QuerySpec {
  const char* text;
  int prefix;
  int64_t lo;
  int64_t hi;
  bool wide = false;  // a signed 64-bit value, else a 32-bit one (atol)
};

// The query table of the command set.
inline constexpr QuerySpec kSNO{"?SNO", 7, 0, 255};
inline constexpr QuerySpec kACS{"?ACS", 7, 0, 1};
inline constexpr QuerySpec kACM{"?ACM", 7, 0, 2};
inline constexpr QuerySpec kMSM{"?MSM", 7, 0, 2};
inline constexpr QuerySpec kMTC{"?MTC", 7, 1, 1000000};
inline constexpr QuerySpec kSCC{"?SCC", 7, 1, 2147483647};
inline constexpr QuerySpec kACT{"?ACT", 7, 0, 65535};
inline constexpr QuerySpec kDBC{"?DBC", 7, INT32_MIN, INT32_MAX};
inline constexpr QuerySpec kMSE{"?MSE", 7, 0, 1};
inline constexpr QuerySpec kIMT{"?IMT", 7, 1, 194444444445, true};
inline constexpr QuerySpec kMMT{"?MMT", 7, 1, 194444444445, true};
inline constexpr QuerySpec kDUT{"?DUT", 7, 0, 100};
inline constexpr QuerySpec kGCM{"?GCM", 7, 0, 2};
inline constexpr QuerySpec kGIS{"?GIS", 7, 0, 2};
inline constexpr QuerySpec kDLY{"?DLY", 7, 0, 255};
inline constexpr QuerySpec kTHA{"?THA", 7, 0, 1023};
inline constexpr QuerySpec kTHB{"?THB", 7, 0, 1023};

class CTDCModule {
 public:
  CTDCModule();
  ~CTDCModule();

  // Settings and state (exports of the library as a whole).
  int InitializeDLL(TDC_PARAMETER* params, TDC_MEASURE_INFO* info);
  int UninitializeDLL();
  int SetCallbackDetach(void* context, TDC_DETACH_CALLBACK cb);
  int SetCallbackInterrupt(TDC_INTERRUPT_CALLBACK cb);
  int SetMeasureInfo(TDC_TIMING_INFO* info);
  int IsAcquire() const { return acquireFlag_.load(); }
  int SetAcquire(int flag);
  int StopAcquisition(int* last);
  int GetNumberOfCycle(int* cycles) const;
  int ClearNumberOfCycle();
  int GetLastError(int* status) const;

  // USB transport.
  int64_t InitializeUSB();
  int UninitializeUSB(int64_t slot);
  int64_t Open(int64_t slot);
  int Close();

  // Command protocol.
  int SendGetCommand(char* buffer, unsigned size, const char* query);
  int SendSetCommand(const char* command, const char* value);

  // Composite commands.
  int ConnectOn();
  int ConnectOff();
  int DataClear() { return SendDbr(); }
  int SetThreshold(int a, int b);
  int GetDutyRate(int* duty);
  int SetDeviceControlMode(int mode);
  int SetDataMeasureStart(int start);
  int GetDataMeasureStart(int* state);
  int SetReadBack(const char* word, const QuerySpec& q, int64_t value);
  int GetGatePort(int* port);

  // Data path.
  int GetDataPage(int page, unsigned channels, int* histogram);
  int GetPhotonCount(int* count);
  int GetSignalRates(int* r1, int* r2, int* r3, int* r4);
  int GetIModeRegister();
  int GetRegister07(char* text, unsigned size);
  int SetTDCRegister(int which);
  int SaveDebugData(const char* folder);

  // Set commands with read-back (exports and the generic dispatcher).
  int SetMSM(int64_t v);
  int SetMTC(int64_t v);
  int SetSCC(int64_t v);
  int SetMSE(int64_t v);
  int SetIMT(int64_t v);
  int SetMMT(int64_t v);
  int SetGCM(int64_t v);
  int SetGIS(int64_t v);
  int SetDLY(int64_t v);
  int SetTHA(int64_t v);
  int SetTHB(int64_t v);

 private:
  // Transport.
  plat::HANDLE OpenDeviceSlot(unsigned index, int64_t* slot);
  void CloseDeviceSlot(int64_t slot);
  void CloseSlotLocked(TDC_DEVICE_SLOT& s);
  TDC_PIPE_INFO* Pipes(int64_t slot);
  bool WriteCommand(int64_t slot, const std::string& text);
  bool ReadAnswer(int64_t slot, std::string& answer);
  bool ReadPage(uint8_t* buffer, uint32_t* length);
  void SpinWait() const;
  plat::LRESULT OnDeviceChange(uint32_t msg, plat::WPARAM type, plat::LPARAM data);

  // Protocol.
  int GetTransaction(const char* query, std::string& value);
  int SetTransaction(const std::string& command, const std::string& value, std::string& answer, bool lock);
  int QueryRaw(std::string& answer, const std::string& query);
  int SetRaw(const std::string& command, const std::string& value, std::string& answer, bool lock);
  void Log(const std::string& line);

  // Command set.
  int Attempts() const;
  int QueryValue(const QuerySpec& q, int64_t* out);
  int QueryText(const char* query, std::string* out);
  int QueryAll();
  int GetRegister(const std::string& query, std::string& answer);
  int SetRegister(const std::string& line);
  int SetNoReadBack(const char* word, int64_t lo, int64_t hi, int64_t value, bool lock);
  int SetACM(int mode);
  int SetACS(int value, int* number);
  int SendIni();
  int SendBye();
  int SendDbr();
  int QueryRcc(std::string* value);

  // Whether the last transfer of the calling thread ended because the
  // module did not answer within the pipe time-out: another attempt would
  // only wait as long again. Every command and page read starts it anew.
  static bool NoAnswer();
  static void ClearNoAnswer();

  // Data path.
  template <int Record>
  int ReadPages(bool finalRead, unsigned channels, int* histogram, int mode);
  // Pages beyond the range: true while the bad pages have lasted longer
  // than the bound, so the read fails.
  bool BadPagesTooLong(bool anyGood, uint32_t dropped);
  void ResetBadPages();

  TDC_INTERRUPT_CALLBACK logCallback_ = nullptr;
  std::atomic<int64_t> currentSlot_{-1};
  std::shared_ptr<plat::MessageTarget> detachWnd_;
  void* detachContext_ = nullptr;
  TDC_DETACH_CALLBACK detachCallback_ = nullptr;
  plat::HDEVNOTIFY notifyHandle_ = 0;
  std::string openedPath_;  // the module InitializeUSB opened
  TDC_PARAMETER* params_ = nullptr;
  TDC_MEASURE_INFO* measureInfo_ = nullptr;
  TDC_TIMING_INFO* timingInfo_ = nullptr;
  std::atomic<int> acquireFlag_{0};
  std::unordered_map<int64_t, uint32_t> eventMap_;
  int64_t register05_ = 0, register04_ = 0, register07_ = 0;
  std::atomic<int> cycleCount_{0};
  int lastError_ = 0;
  std::atomic<int> stopValue_{-1};
  std::atomic<int> connected_{0};
  int64_t perfFrequency_ = 1;
  std::string settingsFile_;
  int debugSaveSerial_ = 0;
  // Pages dropped because most of their records lay beyond the range: how
  // long they may go on before a read fails ("BadPageTime" of "Other").
  uint32_t badPageLimitMs_ = kDefaultBadPageMs;
  // A run of dropped pages, from its first one (tick count) until a good
  // page, a stop or a clear of the module's data.
  bool badPages_ = false;
  uint32_t badSince_ = 0;
  uint64_t droppedPages_ = 0;

  TDC_DEVICE_SLOT slots_[kSlotCount];
  std::mutex slotLock_;
  plat::CriticalSection transactionLock_;
  plat::CriticalSection setLock_;
};

CTDCModule& Module();

}  // namespace tdc
