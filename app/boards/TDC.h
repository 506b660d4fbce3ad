// The counting board of the USB TDC module: settings of sections "TDC-TDC",
// "TDC-Setup" and "TDCAdjustData", the board operations over the module's
// parameter block, removal of the module reported to the main window, and
// the library's transaction lines forwarded to the instrument log.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/boards/BoardServices.h"
#include "app/boards/CountingBoard.h"
#include "app/boards/TDCCtrl.h"
#include "platform/core/message.h"

// The module's light-adjustment parameters.
class CTDCAdjustData {
 public:
  static constexpr double kBaseTimeChDefault = 50000.0;

  CTDCAdjustData() = default;
  virtual ~CTDCAdjustData() = default;
  CTDCAdjustData(const CTDCAdjustData&) = default;
  CTDCAdjustData& operator=(const CTDCAdjustData&) = default;

  // Missing keys keep their values; a BaseTimeCh of 0 or below is refused.
  int ReadIni(const std::string& path, const char* section);
  int WriteIni(const std::string& path, const char* section) const;

  int32_t m_IntegrationTimes = 1;
  double m_MaxCountingRate = 3.0;
  double m_BaseTimeCh = kBaseTimeChDefault;
  double m_MaxCountToleranceUpper = 0.05;
  double m_MaxCountToleranceLower = 0.05;
};

class CTDC : public CCountingBoard {
 public:
  static constexpr int kRanges = 100;
  static constexpr const char kSectionTDC[] = "TDC-TDC";
  static constexpr const char kSectionSetup[] = "TDC-Setup";
  static constexpr const char kSectionAdjust[] = "TDCAdjustData";

  explicit CTDC(IBoardHost* host = nullptr, IBoardClock* clock = nullptr);
  ~CTDC() override;

  int Initialize() override;
  int Terminate() override;
  int StartMeasurement(int bContinue, int bResetCycles) override;
  int StopMeasurement() override;
  int IsMeasuring() override;
  int ClearData() override;
  int GetCountingRate(int* rate) override;
  int ReadData(double* data, int count) override;
  int64_t GetChannelCount() override;
  double GetTimeRange() override;
  int GetReadInterval() override { return 0; }
  void GetTimeRangeList(std::vector<std::string>* names) override;
  void GetChannelCountList(std::vector<std::string>* names) override;
  int GetStopConditionList(std::vector<std::string>* names, std::vector<std::string>* units,
                           std::vector<int>* valueFlags) override;
  int GetTimeRangeIndex() override;
  int GetChannelIndex() override;
  void GetStopCondition(STOP_CONDITION* out) override;
  int SetTimeRangeIndex(int index) override;
  int SetStopCondition(const STOP_CONDITION* condition) override;
  int SetChannelIndex(int index) override;
  int GetMeasureMode() override;
  int GetMeasureModeOf(int timeRangeIndex) override;
  bool IsDataReversed() const override { return m_Ctrl.m_Reverse != 0; }
  int SetDataReversed(bool reverse) override { return SetReverseData(reverse ? 1 : 0); }
  int MultistopLightAdjustMethod() const override { return m_MultistopLightAdjustMethod; }
  bool ShowsCountingRate() override {
    return GetMeasureMode() != TDC_MODE_I_MULTI || m_MultistopLightAdjustMethod == 1;
  }
  int SpectrumWavelengthOffset() const override { return m_Ctrl.m_Setup.WavelengthOffset(); }
  virtual int ReadSettings(const std::string& settingsPath);

  // TDC-only operations (callers check the board kind first).
  int WriteSettings(const std::string& settingsPath);
  int ReadModuleParameters();
  bool CheckConnection();
  double GetTimeRangeOf(int index);
  double GetTimePerChannel(int binIndex, int timeRangeIndex);
  double GetMeasureTimeRange();
  void SetSetupData(const CTDCSetupData& data);
  void GetSetupData(CTDCSetupData& data);
  int SetReverseData(int reverse);
  int GetSignalRates(double* ratio, unsigned offset, unsigned limit, int* overLimit);
  int StopAcquisition();
  int SetStopConditionValue(STOP_CONDITION condition);
  int SaveDebugData(const std::string& folder);
  int GetNumberOfCycle();
  int SetStopConditionMode(int mode);
  int SetMultiStopEndFlag();
  // The multi-stop mode's pre-measurement dialog may be asked for: once,
  // while the pre-measurement flag is 0.
  bool ClaimPreMeasurementDialog();

  // What the measurement asks of the module while it runs.
  int SendMeasureInfo() { return m_Ctrl.SendMeasureInfo(); }
  int ApplySetup() { return m_Ctrl.ApplySetup(); }
  int ApplyDeviceMode() { return m_Ctrl.ApplyDeviceMode(); }
  int ApplyThreshold() { return m_Ctrl.ApplyThreshold(); }
  // Connects the module for a spectrum; false when it refused.
  bool ConnectSpectrum() { return m_Ctrl.Connect(1) != 0; }
  // The factor of the set-up's time-based values.
  double SetupFactor() const { return m_Ctrl.m_Setup.m_Factor; }
  int DataUpdateCount() const { return m_Ctrl.m_Setup.GetDataUpdateCount(); }
  // Cycles counted when the acquisition started.
  int StartCycles() const { return m_Ctrl.m_StartCycles; }
  // The channel whose count the cursor stop judges.
  void SetCursorChannel(int channel) { m_Ctrl.m_CursorIndex = channel; }
  // The histogram of the running acquisition.
  int PullHistogram(double* data, int count) { return m_Ctrl.GetHistogram(data, count); }
  // The gate port; 0 in the dummy mode and after a module fault.
  int GatePort();
  // The module's own time stop, in tenths of a second; nothing in the
  // dummy mode.
  void SetMeasuringTime(int tenths);
  // The raw counters of the start and stop inputs and their rates (drawn at
  // random in the dummy mode); false after a module fault or a refused call.
  bool ReadSignalCounters(int* startCount, int* startRate, int* stopCount, int* stopRate);
  // Channels of a time range at binning 1; 0 outside the table.
  int64_t ChannelCountOf(int timeRangeIndex) const { return m_Ctrl.RangeChannels(timeRangeIndex); }
  // The library's last error, read after a failed initialisation.
  int LastError();
  // Reads the module's time ranges by opening its library once.
  void ProbeTimeRanges();
  void OnDeviceDetached(void* context);
  void OnDriverMessage(int code, const char* text, int length);
  static int ReplaceSpacesWithZeros(std::string& text);
  // The time range the board starts with, given the selectable limits.
  static int StartTimeRange(int range, int lower, int upper);

  // Where the removal is reported (start-up sets the main window and
  // WM_DEVICE_DETACHED); the handle is also the detach callback's context.
  void SetNotifyWindow(plat::HWND window, uint32_t message);
  IBoardHost* Host() const { return m_Host; }
  IBoardClock* Clock() const { return m_Clock; }
  // The module's library and its state, for the module's own dialogs.
  CTDCCtrl& Ctrl() { return m_Ctrl; }
  const CTDCCtrl& Ctrl() const { return m_Ctrl; }

  CTDCAdjustData m_AdjustData;
  std::string m_SettingsPath;
  int32_t m_DummyMode = 0;
  int32_t m_Initialized = 0;
  int32_t m_EnableMultiMeas = 0;
  int32_t m_AdjustIntegCount[kRanges];
  double m_CountingRateWarning[kRanges];
  int32_t m_CountingRateWarningIntegCount[kRanges];
  int32_t m_RateIntervalMs = 100;
  std::atomic<int> m_Lost{0};
  std::atomic<int> m_Detached{0};
  plat::HWND m_NotifyWnd = nullptr;
  uint32_t m_NotifyMessage = 0;
  void* m_NotifyContext = nullptr;
  bool m_ParamLoaded = false;
  int32_t m_RawTimeRange = 0;
  int32_t m_CountingRateDebug = 0;
  int32_t m_MultistopLightAdjustMethod = 0;
  // Timing adjustment (the module's timing dialog).
  int32_t m_AdjustActive = 0;
  int32_t m_AdjustThresholdA = 0;
  int32_t m_AdjustThresholdB = 0;
  double m_AdjustOffset = 0.0;
  int32_t m_AdjustDirection = 0;
  int32_t m_AdjustTimingIndex = 0;
  int32_t m_PreMeasurement = 1;

 private:
  // The dummy mode's counters: two rates drawn from the clock's seed.
  void DummyCounters(int* startCount, int* startRate, int* stopCount, int* stopRate);

  IBoardHost* m_Host;
  IBoardClock* m_Clock;
  CTDCCtrl m_Ctrl;
};

// The one board the library's callbacks reach (they carry no context).
CTDC* TheTDC();
