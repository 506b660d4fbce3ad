// The one contract of every counting board. The measurement code holds a
// CCountingBoard* and drives the board in use through these operations; the
// TCC900 card, the Parvel board and the TDC module implement them. The slot
// order of the virtual operations is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataServices.h"

class CTimingSettingData;

// A stop condition: an index into the board's list of the current mode and
// its limit (counts, seconds or cycles; ignored by conditions without one).
struct STOP_CONDITION {
  int32_t Condition;
  float Value;
};
static_assert(sizeof(STOP_CONDITION) == 8);
static_assert(offsetof(STOP_CONDITION, Value) == 4);

class CCountingBoard {
 public:
  explicit CCountingBoard(BOARD_KIND kind) : m_BoardKind(kind) {}
  virtual ~CCountingBoard() = default;
  CCountingBoard(const CCountingBoard&) = delete;
  CCountingBoard& operator=(const CCountingBoard&) = delete;

  // 1 = ok. Reads the settings, binds the library, opens the device.
  virtual int Initialize() = 0;
  // Writes the settings back, closes the device, frees the library; 1. A
  // board that never opened writes nothing: it may hold defaults only, and
  // the operator's settings stay as the file has them.
  virtual int Terminate() = 0;
  // bContinue 0 clears the histogram first; bResetCycles restarts the
  // board's cycle counting. 1 = started.
  virtual int StartMeasurement(int bContinue, int bResetCycles) = 0;
  virtual int StopMeasurement() = 0;
  // Nonzero while the acquisition runs and its stop condition is not met.
  virtual int IsMeasuring() = 0;
  virtual int ClearData() = 0;
  virtual int GetCountingRate(int* rate) = 0;
  // Copies the first count channels of the histogram; 1 = ok.
  virtual int ReadData(double* data, int count) = 0;
  // Channels of the current setting; -1 for an invalid time range.
  virtual int64_t GetChannelCount() = 0;
  virtual double GetTimeRange() = 0;  // ns
  virtual int GetReadInterval() = 0;  // ms between two ReadData calls
  virtual void GetTimeRangeList(std::vector<std::string>* names) = 0;
  virtual void GetChannelCountList(std::vector<std::string>* names) = 0;
  virtual int GetStopConditionList(std::vector<std::string>* names, std::vector<std::string>* units,
                                   std::vector<int>* valueFlags) = 0;
  virtual int GetTimeRangeIndex() = 0;
  virtual int GetChannelIndex() = 0;
  virtual void GetStopCondition(STOP_CONDITION* out) = 0;
  virtual int SetTimeRangeIndex(int index) = 0;
  virtual int SetStopCondition(const STOP_CONDITION* condition) = 0;
  virtual int SetChannelIndex(int index) = 0;
  virtual int GetMeasureMode() { return 0; }
  virtual int GetMeasureModeOf(int /*timeRangeIndex*/) { return 0; }
  // Capabilities some boards have, after the fixed slots. The direction of
  // the time axis: reversed (start and stop swapped); a board that cannot
  // reverse reads false and refuses the setting (nonzero).
  virtual bool IsDataReversed() const { return false; }
  virtual int SetDataReversed(bool /*reverse*/) { return 0; }
  // The multi-stop mode whose light the board regulates itself to the
  // target (the MultistopLightAdjustMethod setting); -1 none.
  virtual int MultistopLightAdjustMethod() const { return -1; }
  // What the condition dialogs ask of the board.
  // Whether the board's own setting offers a multi-point measurement; none
  // where the stage and the measurement mode decide.
  virtual std::optional<bool> OwnMultiPoint() const { return std::nullopt; }
  // The condition dialogs take a counting rate in the current measure mode.
  virtual bool ShowsCountingRate() { return Description().rateAlways; }
  // The repetition-rate index the board's setup fixes for a spectrum (0:
  // none) and its margin of the emission above the excitation, nm (0: none).
  virtual int SpectrumRateIndex() const { return 0; }
  virtual int SpectrumWavelengthOffset() const { return 0; }
  // The emission range of a spectrum scan that the board's own setup holds;
  // false for a board without one.
  virtual bool GetSetupScanRange(double* /*start*/, double* /*end*/) const { return false; }
  // Whether a timing record can serve a time range: its values for the
  // range, in either direction, are ones the board takes. A range it cannot
  // serve fails every timing application on it.
  virtual bool TimingServes(const CTimingSettingData& /*timing*/, int /*timeRangeIndex*/) const { return true; }
  // The end of the ranges from first on that the record serves: the first
  // one in [first, end) it cannot serve, else end. The condition dialogs
  // offer the ranges before it.
  int ServedRangeEnd(const CTimingSettingData& timing, int first, int end) const;

  std::string GetName() const { return m_BoardName; }
  // What the program knows of the board's kind.
  const boards::BoardDescription& Description() const { return boards::DescriptionOf(m_BoardKind); }
  // First of the board's values among the 14 stop values of a condition.
  int GetStopValueIndexBase();

  const int32_t m_BoardKind;  // BOARD_KIND, fixed by the constructor
  int32_t m_Opened = 0;       // 1 after a successful Initialize
  std::string m_BoardName;    // from the board's "RegistryName"
};
