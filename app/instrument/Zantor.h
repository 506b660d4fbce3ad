#pragma once
// The instrument controller: one object for the run. Owns the transport, the
// five state records, the device tables that turn positions into motor
// steps, the instrument's settings, the error list of the last
// initialisation and the window that interrupts are reported to.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/instrument/ZantorControl.h"
#include "app/instrument/ZantorData.h"
#include "app/instrument/ZantorHost.h"
#include "app/messages/Messages.h"
#include "platform/core/message.h"

class CTimingSettingData;

// Interrupt codes (wparam of the interrupt message).
enum ZantorInterruptCode : int {
  kZantorIrqMotorLimit = 0,   // "IRQ 0"
  kZantorIrqCoverOpened = 1,  // "CSW 1"
  kZantorIrqCooling = 2,      // "IRQ 4"
  kZantorIrqOverLight = 3,    // "IRQ 5"
  kZantorIrqDetached = 4,
  kZantorIrqOther = 5,
};

class CZantor {
 public:
  static constexpr int kRampSteps = 78;  // detector voltages 0..77
  // Positions of the LED wheel (LED 0..7 and the external light) and of the
  // filter wheel: the sizes of their device tables.
  static constexpr int kLedPositions = 9;
  static constexpr int kFilterPositions = 10;
  static constexpr uint32_t kInterruptMessage = WM_INSTRUMENT_INTERRUPT;
  static constexpr uint32_t kShutterStateMessage = WM_SHUTTER_STATE_CHANGED;

  CZantor();  // sets the instance used by the library callbacks
  virtual ~CZantor();
  CZantor(const CZantor&) = delete;
  CZantor& operator=(const CZantor&) = delete;
  static CZantor* Instance();

  // Where the program lives (tables: <folder>/<TableDir>) and its settings
  // file. Defaults: the executable's folder, no settings file.
  void SetProgramFolder(const std::string& folder) { m_strProgramFolder = folder; }
  void SetSettingsPath(const std::string& path) { m_strIniPath = path; }
  void SetHost(IZantorHost* host) { m_pHost = host; }
  // The application's main window (shutter-state posts) and the window and
  // message id interrupts are sent to.
  void SetMainWindow(plat::HWND window) { m_hMainWindow = window; }
  void SetNotifyWindow(plat::HWND window, uint32_t message = kInterruptMessage);
  void SetSleep(ZantorSleepFn fn);

  // ---- Texts and log
  static int GetErrorText(int result, std::string* text);
  void WriteLog(const std::string& text) { m_control.WriteLog(text); }

  // ---- Start and end
  int Initialize(plat::HWND attachWindow, int settingsOnly, const CTimingSettingData* lightTiming,
                 const std::vector<CTimingSettingData>* extLights, int boardKind);
  int Terminate();
  // Ends the library and unbinds it (the program's last step with the
  // instrument, after Terminate).
  void Close() { CloseTransport(); }
  int ReadIni(const char* path, CZantorData records[kBoardKindCount]);
  int WriteIni(const char* path);
  int LoadTables(const char* folder, std::vector<std::string>* missing);
  void RampDownDetectorVoltage(int* hvResult);
  void HighVoltageOff(int* result);
  // Ends a running ramp early (it still switches the high voltage off).
  void CancelRamp() { m_bCancelRamp = 1; }

  // ---- Status
  int ParseStatus(const char* answer);
  int ParseStatusItem(const std::string& item);
  void GetVersion(std::string* out) const { *out = m_strVersion; }
  // The detector-protection limits. A limit the settings leave at 0 (the
  // key missing or unreadable) is none: the largest rate, which no reading
  // passes, so that the protection does not stop at every count.
  static constexpr unsigned kNoProtectLimit = 0xFFFFFFFFu;
  unsigned GetPMTProtectLimit(int boardInUse, int tdcMode) const;
  unsigned GetCountingRateLimit(int boardInUse, int tdcMode) const;
  // The TCC900 record's limit, by which the card and the Parvel board are
  // judged.
  unsigned GetCardProtectLimit() const;
  // The settings keys of the limits the board in use is judged by that are
  // none ("PMTProtect0", ...).
  std::vector<std::string> MissingProtectLimits(int boardInUse) const;

  // ---- Device operations (results are ZANTOR_RESULT unless stated)
  int SetStartStopMode(int mode);
  int SetTriggerTiming(int timing);
  int SetTriggerDelay(int delay);
  int SetClockSource(int source);
  int SetClockFrequency(int index);
  int SetLightSource(int source);
  int SelectLED(int position);
  int LEDOrigin();
  int SetLED(int on, int recordOnly);
  int SetTriggerOut(int on, int recordOnly);
  int SetExcitation(int on, int* result);  // 1 success, 0 failure
  int SetInterlock(int enable);
  int SetShutter(int open);
  int GratingOrigin();
  int MoveGrating(int position);
  int IrisOrigin();
  int MoveIris(int position);
  int FilterOrigin();
  int MoveFilter(int index);
  int ExcitationPolarizerOrigin();
  int EmissionPolarizerOrigin();
  int SetExcitationPolarizerAngle(int angle);
  int SetEmissionPolarizerAngle(int angle);
  int UseExcitationPolarizer(int use);
  int UseEmissionPolarizer(int use);
  int SetPolarizerMode(int arrangement);
  // Asks the instrument whether the emission polarizer is connected and
  // keeps the answer; dummy mode, a closed instrument or a failed query
  // answer from what the last status said.
  bool QueryEmissionPolarizer();
  void SetRepetitionFrequency(const std::string& text, int unit);
  int ApplySettings(const CZantorData& record);  // 1 success, 0 failure
  int RestoreShutterAndExcitation();             // 1 when both succeeded
  int InitializePositions();                     // 1 success

  // ---- Interrupts
  static void OnDeviceAttach(int deviceId, int attached);
  static void OnInterrupt(int deviceId, const char* text, int length);
  static int InterruptCode(const std::string& text);
  int RefreshStatus();

  // ---- State for the dialogs, the measurement and the shell
  CZantorControl& Control() { return m_control; }
  int DeviceId() const { return m_nDeviceId; }
  bool IsDummy() const { return m_bDummyMode != 0; }
  bool IsInitialized() const { return m_bInitialized != 0; }
  CZantorData& Current() { return *m_pCurrent; }
  CZantorData& Cache() { return m_cache; }
  CZantorData& Saved() { return m_saved; }
  CZantorData& Record(int index) {
    return m_records[index < 0 || index >= kBoardKindCount ? BOARD_KIND_TCC900 : index];
  }
  // Makes another settings record the current one (the board-select bar).
  void SelectRecord(int boardKind) { m_pCurrent = &Record(boardKind); }
  const std::vector<std::string>& Errors() const { return m_errors; }
  // The settings values the last start did not take, one log line each (also
  // in the program's log and, once it is open, the instrument log).
  const std::vector<std::string>& SettingsRefusals() const { return m_settingsRefusals; }

  // Members (read by the dialogs, the measurement manager and the frame).
  int32_t m_nPolarizerMode = 0;
  int32_t m_bDummyMode = 0;
  int32_t m_nBacklash = -10;
  int32_t m_bMakeErrorLog = 0;
  CZantorData* m_pCurrent = nullptr;
  CZantorData m_records[kBoardKindCount];  // the settings records, by BOARD_KIND
  CZantorData m_cache;
  CZantorData m_saved;
  int32_t m_nDeviceId = 0;
  CZantorControl m_control;
  std::string m_strIniPath;
  std::string m_strTableDir;
  std::vector<std::string> m_errors;
  std::vector<std::string> m_settingsRefusals;
  std::atomic<int32_t> m_bTerminating{0};
  std::vector<int32_t> m_ledTable;
  std::vector<double> m_monoTable;
  std::vector<int32_t> m_irisTable;
  std::vector<int32_t> m_filterTable;
  int32_t m_excitationPositions[3] = {0, 0, 0};      // INOUT, 0-degree, 90-degree
  int32_t m_emissionPositions[5] = {0, 0, 0, 0, 0};  // INOUT, 0, 35, 55, 90 degrees
  // The data manager's tables of the board in use, which only its reading of
  // the timing files changes.
  const std::vector<CTimingSettingData>* m_pExtLights = nullptr;
  const CTimingSettingData* m_pLightTiming = nullptr;
  std::string m_strVersion;
  int32_t m_nDetectorType = 0;
  int32_t m_nConfiguredDetector = 1;
  int32_t m_bLEDEnable = 1;
  int32_t m_bAutoDelay = 1;
  int32_t m_bUseMonochromator = 1;
  int32_t m_bExcitationConnected = 0;
  int32_t m_bEmissionConnected = 0;
  int32_t m_nLEDCount = 0;
  int32_t m_nFilterCount = 0;
  int32_t m_nIrisStepMax = 100;
  double m_dMaxWL = 1.7976931348623158e+308;
  double m_dMinWL = 0.0;
  int32_t m_nDorvikVoltage = 0;
  std::atomic<int32_t> m_nDetectorVoltage{0};
  int32_t m_bShutterInterlockLink = 0;
  int32_t m_bFilterShutter = 0;
  int32_t m_nFilterShutterNo = 0;
  std::atomic<int32_t> m_bCoverOpen{0};
  int32_t m_bInitialized = 0;
  bool m_bInitializing = false;  // a start runs (Initialize is not re-entered)
  std::atomic<int32_t> m_bDetached{0};
  std::atomic<int32_t> m_bInterruptRunning{0};
  std::atomic<int32_t> m_bCancelRamp{0};
  std::vector<std::string> m_ledNames;
  std::vector<int32_t> m_ledWavelengths;
  std::vector<std::string> m_filterNames;
  std::vector<int32_t> m_filterWavelengths;
  std::vector<int32_t> m_scanFilterThresholds;
  std::vector<std::string> m_emissionAngleNames;
  std::vector<std::string> m_excitationAngleNames;
  plat::HWND m_hNotifyWindow = nullptr;
  uint32_t m_nNotifyMessage = kInterruptMessage;
  int32_t m_nFilterBeforeShutter = 0;
  int32_t m_nLEDBeforeExternal = 0;
  // Per arrangement: emission angle, excitation angle, emission at INOUT,
  // excitation at INOUT, emission at origin, excitation at origin.
  int32_t m_anisotropySet[6] = {0, 0, 0, 0, 0, 0};
  int32_t m_lifetimeSet[6] = {0, 0, 0, 0, 0, 0};

 private:
  int ClampFrequency(int index) const;
  void UpdatePolarizerSet();
  int CloseShutterForShutdown();
  void CloseTransport();
  int PolarizerFromSet(bool excitation, const int32_t* set);
  void Sleep(uint32_t ms) const { m_control.Sleep(ms); }
  void PostShutterState();
  void SendInterrupt(int code, const std::string& text);

  // The item of a record whose step failed in the last ApplySettings, and
  // that step's result (kNone and 0 after a success).
  enum class ApplyItem {
    kNone,
    kStartStopMode,
    kTriggerTiming,
    kTriggerDelay,
    kClockSource,
    kClockFrequency,
    kLightSource,
    kLED,
    kGrating,
    kFilter,
    kExcitationPolarizer,
    kEmissionPolarizer,
    kIris,
  };
  struct ApplyFailure {
    ApplyItem item = ApplyItem::kNone;
    int result = ZANTOR_OK;
  };
  // The settings key (section, key) a record item is read from; empty for an
  // item no key sets.
  static std::pair<const char*, std::string> SettingsKeyOf(ApplyItem item, const CZantorData& record, int index);
  void NoteSettingsRefusal(const std::string& section, const std::string& key, const std::string& why);

  // The steps of ReadIni, Initialize and Terminate.
  struct IniReader;
  void ReadInstrumentKeys(const IniReader& ini, CZantorData records[kBoardKindCount]);
  void ReadWheelNames(const IniReader& ini, const char* path);
  void ReadInstrumentOptions(const IniReader& ini, CZantorData records[kBoardKindCount]);
  void ReadRecordOutputs(const IniReader& ini, CZantorData records[kBoardKindCount]);
  void ReadRecordPositions(const IniReader& ini, CZantorData records[kBoardKindCount]);
  void BeginInitialize(const CTimingSettingData* lightTiming, const std::vector<CTimingSettingData>* extLights,
                       int boardKind);
  bool ReadTablesAndSettings(CZantorData temp[kBoardKindCount]);
  bool OpenTransport();
  bool ReadInstrumentStatus(plat::HWND attachWindow);
  bool CheckDetector(bool* mismatch);
  bool BringToStartPositions();
  bool ApplyStartSettings(const CZantorData& record, int boardKind);
  int EndInitialize(bool failed, const CZantorData temp[kBoardKindCount], int boardKind);
  void LowerDetectorForShutdown();
  void SwitchOutputsOffForShutdown(CZantorData& rec);
  void ReturnToOriginsForShutdown(CZantorData& rec);

  std::string m_strProgramFolder;
  ApplyFailure m_applyFailure;
  int32_t m_nIrisStepMaxRead = 0;  // IrisStepMax of the last settings read
  IZantorHost* m_pHost = nullptr;
  IZantorHost m_noHost;
  plat::HWND m_hMainWindow = nullptr;
  // Set by Terminate before the library is ended: an interrupt waiting for
  // the notification window gives up.
  plat::Event m_abortSend{true, false};
};
