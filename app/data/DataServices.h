// What the data records need of their neighbours: the counting board, the
// instrument's LED tables and the string table. The application fills these
// from its board table, instrument controller and resources; tests fill them
// with fakes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/boardfacts/BoardKinds.h"

// Emission-wavelength mode of a lifetime condition; also indexes its sets.
enum MultiEMWLMode : int32_t {
  EMWL_SINGLE = 0,
  EMWL_MULTI = 1,
  EMWL_TIME_SPECTRUM = 2,
};
inline constexpr int kEmissionSetCount = 3;

class ICountingBoardInfo {
 public:
  virtual ~ICountingBoardInfo() = default;
  // First index of the board's block inside the 14 stop values.
  virtual int GetStopValueIndexBase() const = 0;
  // TDC mode (0, 1, 2) of a time range; -1 for a range the board lacks.
  virtual int GetMeasureModeOf(int timeRangeIndex) const = 0;
  // Names of the board's time ranges; leaves names as they are when the
  // board never read them.
  virtual void GetTimeRangeList(std::vector<std::string>& names) const = 0;
};

class IInstrumentTables {
 public:
  virtual ~IInstrumentTables() = default;
  // Excitation wavelength in nm per LED index.
  virtual const std::vector<double>& GetLEDWavelengths() const = 0;
  // Names of the LED positions in the same order.
  virtual const std::vector<std::string>& GetLEDNames() const = 0;
};

class ITextSource {
 public:
  virtual ~ITextSource() = default;
  // The string-table text of id in the current language ("" when unknown).
  virtual std::string LoadText(uint32_t id) const = 0;
};

// The text source of the data records (null: every text is empty).
void SetDataTextSource(const ITextSource* source);
std::string LoadDataText(uint32_t id);

// String-table ids the records use (formats with their arguments).
namespace DataText {
inline constexpr uint32_t kStagePos = 3000;            // x, y
inline constexpr uint32_t kExcitationWLName = 3001;    // LED name
inline constexpr uint32_t kExcitationWLValue = 3002;   // wavelength
inline constexpr uint32_t kEmissionWL = 3003;          // wavelength
inline constexpr uint32_t kTimeRange = 3004;           // range name
inline constexpr uint32_t kStopConditionValue = 3005;  // stop name, value
inline constexpr uint32_t kStopConditionName = 3006;   // stop name
inline constexpr uint32_t kFrequency = 3007;           // frequency text
inline constexpr uint32_t kIris = 3008;                // iris position
inline constexpr uint32_t kCountingRate = 3010;        // start and last rate in %
inline constexpr uint32_t kExPol = 3013;               // "V" or "H"
inline constexpr uint32_t kEmPol = 3014;               // "V" or "H"
inline constexpr uint32_t kMeasTime = 3016;            // hours, minutes, seconds
inline constexpr uint32_t kBoardTypeMismatch = 13030;
inline constexpr uint32_t kTimingFileMismatch = 13031;
inline constexpr uint32_t kPolarizerMismatch = 13032;
}  // namespace DataText
