// The Parvel photon-counting board behind the board interface: a gated
// photon counter for long time ranges (up to 4096 gates of 50 ns to
// 12.75 us after each trigger). StartMeasurement only configures; every
// ReadData runs one acquisition cycle of the controller and copies the
// accumulated histogram. The board's settings live in four sections.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/boards/BoardServices.h"
#include "app/boards/CountingBoard.h"
#include "app/boards/ParvelCtrl.h"

// Parameters of the intensity adjustment (section "ParvelAdjustData").
class CParvelAdjustData {
 public:
  virtual ~CParvelAdjustData() = default;
  int IntegrationTimes = 1;
  double MaxCountingRate = 3.0;
  double MaxCountToleranceUpper = 0.05;
  double MaxCountToleranceLower = 0.05;
};

// Set-up of the board for spectrum measurements (section "ScanSetting",
// despite the name of the other record).
class CParvelSetupData {
 public:
  virtual ~CParvelSetupData() = default;
  int TriggerNo = 0;  // index into the trigger numbers
  int Timerange = 0;
  int Frequency = 0;
  int WavelengthOffset = 0;
  int StartWavelength = 0;
  int EndWavelength = 0;
  int Filter = 0;
};

// The acquisition set-up (section "Parvel-Setup").
class CParvelData {
 public:
  virtual ~CParvelData() = default;
  int TimeRange = 0;  // 0..8
  STOP_CONDITION StopCondition{0, 0.0f};
  int NumberOfGate = 0;  // channel index 1..7
  int TriggerCount = 5;
};

inline constexpr int kParvelTimeRanges = 9;
inline constexpr int kParvelTriggerNumbers = 7;
inline constexpr int kParvelFrequencies = 27;

// Stop conditions of the board.
enum PARVEL_STOP : int {
  PARVEL_STOP_PEAK = 0,
  PARVEL_STOP_TIME = 1,
  PARVEL_STOP_CYCLES = 2,
  PARVEL_STOP_MANUAL = 3,
  PARVEL_STOP_SINGLE_SHOT = 4,
  PARVEL_STOP_CURSOR = 5,
};

// Gate factor of a time range (gate width = factor x 50 ns); 0 outside 0..8.
int ParvelGateFactor(int timeRange);
// Trigger number of a TriggerNo; 0 outside 0..6.
int ParvelTriggerNumber(int triggerNo);
// The nine time-range names of a channel index 4..7; empty for others.
void GetParvelTimeRangeNames(int channelIndex, std::vector<std::string>* names);

class CParvel : public CCountingBoard {
 public:
  explicit CParvel(IBoardHost* host, IBoardClock* clock = nullptr);
  ~CParvel() override = default;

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
  int GetTimeRangeIndex() override { return m_Data.TimeRange; }
  int GetChannelIndex() override { return m_Data.NumberOfGate; }
  void GetStopCondition(STOP_CONDITION* out) override;
  int SetTimeRangeIndex(int index) override;
  int SetStopCondition(const STOP_CONDITION* condition) override;
  int SetChannelIndex(int index) override;
  std::optional<bool> OwnMultiPoint() const override { return m_EnableMultiMeas != 0; }
  int SpectrumRateIndex() const override { return m_SetupData.Frequency; }
  int SpectrumWavelengthOffset() const override { return m_SetupData.WavelengthOffset; }
  bool GetSetupScanRange(double* start, double* end) const override {
    *start = m_SetupData.StartWavelength;
    *end = m_SetupData.EndWavelength;
    return true;
  }
  virtual int ReadSettings(const std::string& iniPath, CParvelData* setup);

  int WriteSettings(const std::string& iniPath, const CParvelData* setup);
  bool CheckConnection();
  int CopyAccumulated(double* data, unsigned count);

  // What the measurement asks of the acquisition while it runs.
  bool IsAcquisitionRunning() const { return m_Ctrl.State() == PARVEL_STATE_RUNNING; }
  // The time-out of the next acquisition's reads; a running one keeps its own.
  void SetReadTimeout(uint32_t ms) {
    if (!IsAcquisitionRunning()) m_Ctrl.m_TimeOutInterval = ms;
  }
  // Stops the acquisition and closes the device.
  void ReleaseAcquisition() { m_Ctrl.StopAndClose(0); }
  // The counts of the last frame read; 0 before the first.
  double LastFrameSum() const;
  // The cursor channel's count, for the cursor stop.
  void SetCursorCount(uint32_t count) { m_Ctrl.m_Acquire.m_CursorCount = count; }
  int ReadCount() const { return m_Ctrl.m_Acquire.m_ReadCount; }

  CParvelCtrl& Ctrl() { return m_Ctrl; }
  const CParvelData& Data() const { return m_Data; }
  // The set-up chosen in a dialog; the sweeps per cycle follow its trigger number.
  void ApplySetupData(const CParvelSetupData& setup) {
    m_SetupData = setup;
    m_Data.TriggerCount = ParvelTriggerNumber(setup.TriggerNo);
  }

  CParvelAdjustData m_AdjustData;
  CParvelSetupData m_SetupData;
  std::string m_SettingsPath;
  int m_DummyMode = 0;
  int m_BoardOpen = 0;
  int m_EnableMultiMeas = 0;
  int m_LastReadCount = 0;
  // Sweeps the intensity regulation integrates, per channel count (512 to
  // 4096) and time range.
  std::array<std::array<int, kParvelTimeRanges>, 4> m_AdjustIntegCount;

 private:
  void SetGateTimeFromRange();
  void WaitWhileRunning();

  IBoardHost* m_Host;
  IBoardClock* m_Clock;
  CParvelData m_Data;
  std::atomic<int> m_StopRequest{0};
  uint32_t m_StartTime = 0;
  CParvelCtrl m_Ctrl;
};
