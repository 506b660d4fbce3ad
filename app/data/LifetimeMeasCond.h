// What the operator sets for a lifetime or an IRF measurement. One record per
// board kind for each, plus a copy in every lifetime and IRF profile; stored
// as one settings section ("LifetimeMeasCond" in .lmc/.imc files).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/data/DataServices.h"

class CTesselIO;

// The emission-wavelength sets of a condition, indexed by MultiEMWLMode.
// Set 0 is never stored; sets 1 and 2 have their own key families.
struct EmissionSetKeys {
  const char* manual;
  const char* start;
  const char* end;
  const char* step;
  const char* count;
  const char* element;
};
// Keys of set 1 (index 1) and set 2 (index 2); index 0 has none.
const EmissionSetKeys* EmissionSetKeysOf(int set);

using EmissionIntSets = std::array<int32_t, kEmissionSetCount>;
using EmissionLists = std::array<std::vector<int32_t>, kEmissionSetCount>;

// Reads or writes the MultiEMWL key family of sets 1 and 2 in the batch's
// file (shared by the lifetime and support-mode conditions).
void ReadEmissionSets(const CTesselIO& io, const char* section, EmissionIntSets& manual, EmissionIntSets& start,
                      EmissionIntSets& end, EmissionIntSets& step, EmissionLists& lists);
void WriteEmissionSets(CTesselIO& io, const char* section, const EmissionIntSets& manual, const EmissionIntSets& start,
                       const EmissionIntSets& end, const EmissionIntSets& step, const EmissionLists& lists);
// Number of emission wavelengths of the selected set. Single mode (and a
// mode outside the sets) measures one wavelength; a series whose step runs
// away from its end still measures its first wavelength.
int EmissionCountOf(int32_t multiEMWL, const EmissionIntSets& manual, const EmissionIntSets& start,
                    const EmissionIntSets& end, const EmissionIntSets& step, const EmissionLists& lists);
// Stop values a condition writes for a board kind: the board's blocks, or
// all of them for a number no board has.
int StopValueCountOf(int boardKind);

class CLifetimeMeasCond {
 public:
  static constexpr const char kFileSection[] = "LifetimeMeasCond";
  static constexpr const char kDefaultTimingFile[] = "LED-timing";

  CLifetimeMeasCond() = default;

  int ReadIni(const std::string& filePath, const char* section);
  // boardKind decides how many stop values are written; 1 when every write
  // succeeded, else 0.
  int WriteIni(const std::string& filePath, const char* section, int boardKind) const;
  int IsEqual(const CLifetimeMeasCond& other) const;
  // 1 when a condition file may be loaded into this one; else 0 with the
  // reason in message.
  int IsCompatible(const CLifetimeMeasCond& other, std::string* message) const;
  double& GetCountingRate();
  const double& GetCountingRate() const;
  int GetEmissionCount() const;
  // The set index of MultiEMWL, or EMWL_SINGLE when it lies outside.
  int EmissionSet() const;

  std::string FileName;
  int32_t BoardType = 0;
  std::string TimingFile = kDefaultTimingFile;
  int32_t ExistPorem = 0;
  int32_t ExistPorex = 0;
  int32_t PoremAngle = 2;
  int32_t PorexAngle = 4;
  int32_t LEDSelect = 0;
  double ExternalExcitationWavelength = 500.0;
  double MonochromatorWavelength = 0.0;
  int32_t TimeRangeIndex = 0;
  int32_t StopConditionIndex = 0;
  std::array<float, kStopValueCount> StopConditionValue{};
  double CountingRate = 0.5;
  double CountingRate_TR = 0.5;
  int32_t FrequencySelect = 18;
  double ExternalFrequency = 10.0;
  int32_t FilterSelect = 0;
  int32_t Multi = 0;
  std::string TeachingFile;
  int32_t IRFMeasPoint = 0;
  int32_t SelectedAniProfType = 0;  // not stored
  double MNFactor = 1.0;            // not stored
  int32_t MultiEMWL = EMWL_SINGLE;
  EmissionIntSets EMWLManual{0, 0, 0};
  EmissionIntSets EMWLStart{300, 300, 300};
  EmissionIntSets EMWLEnd{500, 500, 500};
  EmissionIntSets EMWLStep{10, 10, 10};
  EmissionLists EMWLManualList;
  double CurrentEmissionWavelength = 0.0;  // not stored

  bool operator==(const CLifetimeMeasCond&) const = default;
};

// Where the stop value of a stop-condition index lives among the 14 values.
namespace stopvalue {
// Offset of the TDC measure mode's block (0 for the other boards).
int StopValueBase(int boardKind, int measureMode);
// The value of base + index; null when that lies outside the 14 values
// (nothing is read or written then).
float* StopValueAt(CLifetimeMeasCond& cond, int base, int index);
// The value as the condition dialogs keep it: "Time" (index 1) at most
// 100000, every condition at least 1. A value that is no stop value (not a
// number, negative, beyond a float) keeps keep instead.
float ClampStopValue(int stopIndex, double value, float keep = 1.0f);
}  // namespace stopvalue

// The effective polarizer angle: the angle when the polarizer is in the
// light path, else 4.
int32_t EffectivePolarizerAngle(int32_t exists, int32_t angle);
