// How one decay profile was measured. Every lifetime and IRF profile and each
// row of the anisotropy set holds one; it travels in profile files as the
// 992-byte tagANALYZECONDITION block.
#pragma once

#include <cstdint>
#include <string>

#include "libs/tessellib/ConditionBlocks.h"

class CMeasCondition {
 public:
  static constexpr int32_t kCurrentVersion = 9;
  static constexpr int32_t kDefaultChannelCount = 4096;

  CMeasCondition() = default;
  CMeasCondition(const CMeasCondition& other) { *this = other; }
  // Copies every field except BoardConfig, which keeps the target's value.
  CMeasCondition& operator=(const CMeasCondition& other);

  // Whether other was measured under the same condition, judged by this
  // record's version, board and light source (not symmetric).
  int IsEqual(const CMeasCondition& other) const;
  // Fills the record from a block; BoardConfig is left as it is.
  CMeasCondition& FromAnalyzeCondition(const tagANALYZECONDITION& block);
  // Writes every field into a block the caller has zeroed; returns 1.
  int ToAnalyzeCondition(tagANALYZECONDITION* block) const;
  // The two counts of a photon-counting measurement that the copied texts
  // show: the sweeps the board integrates for one read (its trigger number)
  // and the number of reads.
  int32_t IntegrationCount() const { return TriggerNumber; }
  int32_t DataTransferCount() const { return CycleCount; }

  int32_t Version = kCurrentVersion;
  int32_t BoardType = 0;
  int32_t BoardConfig = 0;
  int32_t ChannelMode = 0;
  int32_t TimeRangeIndex = 0;
  int32_t TimingValue1 = 0;
  int32_t TimingValue2 = 0;
  int32_t TimingValue3 = 0;
  int32_t TimingValue4 = 0;
  int32_t ExcitationMode = 2;
  double ExternalExcitationWavelength = 0.0;
  int32_t LEDSelect = 0;
  double ExternalFrequency = 0.0;
  int32_t FrequencySelect = 0;
  double CountingRate = 0.0;
  int32_t IrisPosition = 0;
  double EmissionWavelength = 0.0;
  int32_t StopConditionIndex = 0;
  float StopConditionValue = 0.0f;
  double StagePositionX = 0.0;
  double StagePositionY = 0.0;
  int32_t StagePositionValid = 0;
  int32_t TriggerNumber = 0;
  int32_t CycleCount = 0;
  std::string TimingFile;
  double SignalRate1 = 0.0;
  double SignalRate2 = 0.0;
  int32_t MeasTime = 0;
  double MNFactor = 1.0;
  std::string TimeRangeName;
  int32_t TDCMode = 0;
  double TimeRangeValue = 0.0;
  int32_t ChannelCount = kDefaultChannelCount;
  int32_t MultiEMWL = 0;
  int32_t SeriesEndMark = 0;
  std::string MeasDate;

  // Field-by-field identity (tests and round trips; not the IsEqual rule).
  bool operator==(const CMeasCondition&) const = default;
};
