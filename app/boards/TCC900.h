// The TCC900 counting card behind the board interface. The card histograms
// itself; the program sets it up through the kit, starts and stops it, polls
// it and reads its page. The card's whole setting is kept in one record that
// every setter mirrors, and in a table of such records per timing slot,
// direction and time range; the per-range calibration comes from
// "DVTCC900.TXT", made from the card's calibration memory when missing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/boards/BoardServices.h"
#include "app/boards/CountingBoard.h"
#include "app/boards/TCC900Ctrl.h"

class CTimingSettingData;

// The card's setting: 25 values of 32 bits.
struct tagTCC900SETTING {
  int32_t TimeRange = 0;      // 0..13
  int32_t Delay = 0;          // 0..11
  int32_t NumChansIndex = 0;  // 0..3: 512, 1024, 2048, 4096
  tagTCC900STOPMODE StopMode{0.0f, 0, {0, 0, 0}};
  int32_t DAC = 0;
  int32_t OffsetCh1 = 0;
  int32_t OffsetCh2 = 0;
  tagTCC900CFD StartCFD{0.0f, 0.0f, 0.0f};
  tagTCC900CFD StopCFD{0.0f, 0.0f, 0.0f};
  uint8_t StartInputDivider = 0;  // dividers 0..3: divide by 1, 2, 4, 8
  uint8_t StopInputDivider = 0;
  uint8_t CounterDivider1 = 0;
  uint8_t CounterDivider2 = 0;
  uint8_t Dither = 1;
  uint8_t ADC1 = 1;
  uint8_t ADC2 = 1;
  uint8_t NormalReverse = 0;  // 0 normal, 1 reverse
  uint8_t TestMode = 0;
  uint8_t TimeAveraging = 1;
  uint8_t Spare1 = 0;
  uint8_t Spare2 = 0;
  uint32_t QStopDelay = 2;
  uint32_t ResetLength = 10;
  int32_t UseStartCFDOffset = 0;
  int32_t UseStopCFDOffset = 0;
  int32_t ReadInterval = 50;  // ms
};
static_assert(sizeof(tagTCC900SETTING) == 100);
static_assert(offsetof(tagTCC900SETTING, StopMode) == 12);
static_assert(offsetof(tagTCC900SETTING, DAC) == 32);
static_assert(offsetof(tagTCC900SETTING, StartCFD) == 44);
static_assert(offsetof(tagTCC900SETTING, StopCFD) == 56);
static_assert(offsetof(tagTCC900SETTING, StartInputDivider) == 68);
static_assert(offsetof(tagTCC900SETTING, Dither) == 72);
static_assert(offsetof(tagTCC900SETTING, TestMode) == 76);
static_assert(offsetof(tagTCC900SETTING, QStopDelay) == 80);
static_assert(offsetof(tagTCC900SETTING, UseStartCFDOffset) == 88);
static_assert(offsetof(tagTCC900SETTING, ReadInterval) == 96);

// The setting table: 50 timing slots x 2 directions x 14 time ranges.
inline constexpr int kTCC900Slots = 50;
inline constexpr int kTCC900Directions = 2;
inline constexpr int kTCC900TimeRanges = 14;
inline constexpr int kTCC900Delays = 12;
inline constexpr uint8_t kTCC900MaxDivider = 3;
inline constexpr int kTCC900ChannelIndexes = 4;
inline constexpr int kTCC900TableCells = kTCC900Slots * kTCC900Directions * kTCC900TimeRanges;
constexpr int TCC900CellIndex(int slot, int direction, int range) { return slot * 28 + direction * 14 + range; }
static_assert(kTCC900TableCells == 1400);
static_assert(TCC900CellIndex(1, 0, 0) == 28 && TCC900CellIndex(0, 1, 0) == 14);
static_assert(TCC900CellIndex(kTCC900Slots - 1, 1, 13) == kTCC900TableCells - 1);

inline constexpr const char kTCC900CalibrationFile[] = "DVTCC900.TXT";
// Size of the histogram page buffer (channels).
inline constexpr int kTCC900PageSize = 8192;

class CTCC900 : public CCountingBoard {
 public:
  // host gives the settings file; clock the 100 ms pauses and the dummy
  // seeds. Neither is owned.
  explicit CTCC900(IBoardHost* host, IBoardClock* clock = nullptr);
  ~CTCC900() override;
  // Before the card is opened; null: the system's clock.
  void SetClock(IBoardClock* clock) { m_Clock = clock ? clock : &SystemBoardClock(); }

  // ---- Board interface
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
  int GetReadInterval() override;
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
  bool IsDataReversed() const override { return m_Setting.NormalReverse != 0; }
  int SetDataReversed(bool reverse) override { return SetReverseData(reverse ? 1 : 0); }
  bool TimingServes(const CTimingSettingData& timing, int timeRangeIndex) const override;
  // The range the card holds, when the record cannot serve it (as a range
  // an older run stored), becomes the nearest usable one the record serves;
  // the refused value goes to the log. False when the record serves none.
  bool KeepRangeServed(const CTimingSettingData& timing);

  // ---- The card's own operations; setters return the status byte.
  int OpenCard(const std::vector<CTimingSettingData>* timings);
  int ReadSettings(const std::string& path, tagTCC900SETTING* record);
  int WriteSettings(const std::string& path, const tagTCC900SETTING* record);
  int ReadCalibration(const std::string& path, tagTCC900SETTING* record);
  int CreateCalibrationFile(const std::string& path);
  int ApplyAll(const tagTCC900SETTING* record);
  CTCC900_STATUS ApplyTimeRangeIndex(int index);
  CTCC900_STATUS SetDelayIndex(int index);
  CTCC900_STATUS ApplyNumChansIndex(int index);
  CTCC900_STATUS SetStopMode(const tagTCC900STOPMODE* mode);
  CTCC900_STATUS SetTACDAC(int dac, int offset1, int offset2);
  CTCC900_STATUS SetTACTiming(uint32_t qStopDelay, uint32_t resetLength);
  CTCC900_STATUS SetCFDParams(const tagTCC900CFD* start, const tagTCC900CFD* stop);
  CTCC900_STATUS SetInputFreqDividers(uint8_t start, uint8_t stop);
  CTCC900_STATUS SetCounterFreqDividers(uint8_t first, uint8_t second);
  CTCC900_STATUS SetDither(uint8_t on);
  CTCC900_STATUS SetADCs(uint8_t adc1, uint8_t adc2);
  CTCC900_STATUS SetReverseData(uint8_t reverse);
  CTCC900_STATUS SetTestMode(uint8_t on);
  CTCC900_STATUS SetTimeAveraging(uint8_t on);
  CTCC900_STATUS ApplyCellTiming();
  CTCC900_STATUS StartAcquisition(int add, const std::vector<double>* previous);
  CTCC900_STATUS EraseData(int clearPrevious);
  CTCC900_STATUS GetSignalRates(double* ratio, int background, int limit, int* overLimit);
  // The start and stop rates as the card counts them (drawn at random in
  // the dummy mode).
  CTCC900_STATUS ReadSignalRates(int* start, int* stop);
  CTCC900_STATUS ReadHistogram(int count, double* data);
  CTCC900_STATUS GetDataPage(int count);
  CTCC900_STATUS ReadFRAMTACDACValue(int range, uint16_t* value);

  // The row of the setting table in use; false (index kept) outside 0..49.
  bool SetTimingSlot(int slot);
  int GetTimingSlot() const { return m_TimingSlot; }
  // The cell of (slot, direction, range); null outside the table.
  tagTCC900SETTING* Cell(int slot, int direction, int range);
  // The cell the setters write: timing slot, current direction and range.
  tagTCC900SETTING* CurrentCell();
  const tagTCC900SETTING& Setting() const { return m_Setting; }
  CTCC900Ctrl& Ctrl() { return m_Ctrl; }
  const uint32_t* PageBuffer() const { return m_Page.data(); }

  int m_CardOpen = 0;
  int m_DummyMode = 0;
  int m_DebugTiming = 0;
  int m_WavelengthOffset = 10;
  std::string m_SettingsPath;
  std::string m_CalibrationPath;
  std::array<float, kTCC900Delays> m_DelayValues{};
  std::array<int32_t, kTCC900TimeRanges> m_CalTACDAC{};
  std::array<int32_t, kTCC900TimeRanges> m_CalQStopDelay{};
  std::array<int32_t, kTCC900TimeRanges> m_CalResetLength{};

 private:
  void Pause();
  void SeedFromClock();
  void DummyRates(int* start, int* stop);
  // Stores into the current record and the current cell.
  template <typename Store>
  CTCC900_STATUS Apply(CTCC900_STATUS status, Store store);
  // ApplyAll's steps, each one's status in order (14).
  std::array<CTCC900_STATUS, 14> ApplySteps(const tagTCC900SETTING& r);
  // Names in the logs the settings values of the steps the card refused.
  void ReportRefused(const std::array<CTCC900_STATUS, 14>& status, const tagTCC900SETTING& r);

  IBoardHost* m_Host;
  IBoardClock* m_Clock;
  int m_TimingSlot = 0;
  tagTCC900SETTING m_Setting;
  std::array<tagTCC900SETTING, kTCC900TableCells> m_Table;
  CTCC900Ctrl m_Ctrl;
  std::vector<double> m_Previous;  // added to every histogram read
  std::array<uint32_t, kTCC900PageSize> m_Page{};
  int m_DummyPolls = 0;
};
