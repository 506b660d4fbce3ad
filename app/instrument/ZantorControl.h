#pragma once
// The one path of every command to the Zantor instrument: binds the control
// library by name beside the executable, opens the instrument, runs query and
// set transactions under two locks, maps the answers to results, refuses set
// commands after a failure until the next initialisation, and writes the
// optional instrument log.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "libs/ctrl_zantor/ctrl_zantor.h"
#include "platform/core/dynlib.h"
#include "platform/core/sync.h"

// Result of every instrument transaction and device operation.
enum ZANTOR_RESULT : int {
  ZANTOR_OK = 0,
  ZANTOR_NOT_OPEN = 1,     // "E2"
  ZANTOR_INVALID_ARG = 2,  // "E3", a command that would not fit, a value out of range
  ZANTOR_UNKNOWN_RETURN = 3,
  ZANTOR_COMM_ERROR = 4,      // library missing, a failed call, a set after BYE
  ZANTOR_UNKNOWN_ERROR = 5,   // any other answer, an answer that does not parse
  ZANTOR_NO_INTERRUPT = 6,    // a limit a move must reach was not reported
  ZANTOR_RESTART_NEEDED = 7,  // refused after an earlier failure
};

// Sleeps of the transport and the controller; tests give a recording one.
using ZantorSleepFn = std::function<void(uint32_t ms)>;

// The control library's binding: the module and its seven exports.
class CZantorDeviceController {
 public:
  // The library's file name beside the executable.
  static constexpr const char* kLibraryName = "Ctrl_Zantor_64.so";

  CZantorDeviceController() = default;
  virtual ~CZantorDeviceController();
  CZantorDeviceController(const CZantorDeviceController&) = delete;
  CZantorDeviceController& operator=(const CZantorDeviceController&) = delete;

  // 1 when the library was loaded and all seven exports found; 0 otherwise,
  // also when a library is already loaded (it stays loaded).
  int Bind();
  void Unbind();
  bool IsLoaded() const { return m_library.IsLoaded(); }

  plat::Library m_library;
  Zantor_Command_t m_pCommand = nullptr;
  Zantor_CtrlEnd_t m_pCtrlEnd = nullptr;
  Zantor_CtrlStart_t m_pCtrlStart = nullptr;
  Zantor_GetMaxSize_t m_pGetMaxSize = nullptr;
  Zantor_IsConnected_t m_pIsConnected = nullptr;
  Zantor_StartNotifyDAttach_t m_pStartNotifyDAttach = nullptr;
  Zantor_StartNotifyIntr_t m_pStartNotifyIntr = nullptr;
};

class CZantorControl {
 public:
  static constexpr int kBlockSize = 512;          // command and answer buffers
  static constexpr int kMaxDetectorVoltage = 80;  // PVC takes 0..80

  CZantorControl();
  virtual ~CZantorControl();  // runs Close
  CZantorControl(const CZantorControl&) = delete;
  CZantorControl& operator=(const CZantorControl&) = delete;

  // 1 success, 0 failure; deviceId receives the device id (-1: none usable).
  int Open(int* deviceId);
  int Close();  // always 1
  bool IsBound() const { return m_controller.IsLoaded(); }

  int Get(int device, const std::string& query, std::string* value);
  int Set(int device, const std::string& command, const std::string& value);
  void WriteLog(const std::string& text);
  void GetLastCommand(std::string* out);
  void GetLastValue(std::string* out);

  // Status query "?ALL" and the typed queries.
  int GetStatus(int device, std::string* answer);
  int GetDetectorVoltage(int device, int* out);
  int GetCoverSwitch(int device, int* out);  // 1 open, 0 closed
  int GetFilterOrigin(int device, int* out);
  int GetIrisOrigin(int device, int* out);
  int GetLEDOrigin(int device, int* out);
  int GetCoolerStatus(int device, int* out);  // 1 cooled and ready
  int GetExcitationPolarizerLimit(int device, int* out);
  int GetEmissionPolarizerLimit(int device, int* out);
  int GetEmissionPolarizerConnected(int device, int* out);  // "?PBC": 1 connected

  // Setters of the command set: the value is formatted and its range checked
  // (2 without a command when outside).
  int Bye(int device);
  int SetStartStopMode(int device, int mode);
  int CoolerOn(int device);
  int SetHighVoltage(int device, int on);
  int SetDetectorVoltage(int device, int volt);
  int SelectLED(int device, int led);
  int LEDOrigin(int device);
  int MoveLED(int device, int steps);
  int SetClockSource(int device, int source);
  int SetClockFrequency(int device, int index);
  int SetTriggerTiming(int device, int timing);
  int SetTriggerDelay(int device, int delay);
  int SetLED(int device, int on);
  int SetTriggerOut(int device, int on);
  int SetInterlock(int device, int enable);
  int SetShutter(int device, int open);
  int GratingOrigin(int device);
  int MoveGrating(int device, int steps);
  int IrisOrigin(int device);
  int MoveIris(int device, int steps);
  int FilterOrigin(int device);
  int MoveFilter(int device, int steps);
  int ExcitationPolarizerOrigin(int device);
  int MoveExcitationPolarizer(int device, int steps);
  int EmissionPolarizerOrigin(int device);
  int MoveEmissionPolarizer(int device, int steps);

  // The locks, for callers that must hold one across several transactions
  // (the main frame's cover warning holds the set lock).
  plat::CriticalSection& QueryLock() { return m_queryLock; }
  plat::CriticalSection& SetLock() { return m_setLock; }

  // Where the log file goes (default: the program's log folder) and its path
  // once open.
  void SetLogFolder(const std::string& folder) { m_logFolder = folder; }
  const std::string& LogPath() const { return m_logPath; }
  void SetSleep(ZantorSleepFn fn) { m_sleep = std::move(fn); }
  void Sleep(uint32_t ms) const;

  // The dummy answer to "?ALL".
  static const char* DummyStatus();

  // Flags; plain state shared with the controller and its callbacks.
  std::atomic<int32_t> m_bDummy{0};
  CZantorDeviceController m_controller;
  int32_t m_nDeviceId = -1;
  int32_t m_nDeviceCount = 0;
  std::string m_strLastCommand;
  std::string m_strLastValue;
  std::atomic<int32_t> m_bStickyError{0};
  // The unit gave no answer to a whole transaction (the library's tries
  // spent) or was removed: every later transaction fails at once with 4
  // instead of waiting through the tries again. Cleared with the sticky
  // error by the next initialisation.
  std::atomic<int32_t> m_bUnreachable{0};
  std::atomic<int32_t> m_bClosing{0};
  std::atomic<int32_t> m_bLog{0};
  std::atomic<int32_t> m_bBye{0};

 private:
  // One library call: command text in, answer text out (bounded by the
  // buffer, terminated). False when unbound or the call failed.
  bool Transact(int device, const char* text, size_t length, std::string* answer);
  int TypedFlag(int device, const char* query, int* out);
  void OpenLog();
  void WriteLine(const std::string& line);  // adds CR-LF
  std::string TimeText() const;

  FILE* m_pLog = nullptr;
  std::string m_logFolder;
  std::string m_logPath;
  plat::CriticalSection m_queryLock;
  plat::CriticalSection m_setLock;
  ZantorSleepFn m_sleep;
};
