// The anisotropy measurement condition (section "AniMeasCondData", also .amc
// files) and the condition of the guided measurement (file "Default.smc",
// sections "SMCondition00".."02" and "AniSMCondition").
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/data/LifetimeMeasCond.h"

class CAniMeasCondData {
 public:
  static constexpr const char kSection[] = "AniMeasCondData";

  CAniMeasCondData() = default;
  virtual ~CAniMeasCondData() = default;
  CAniMeasCondData(const CAniMeasCondData&) = default;
  CAniMeasCondData& operator=(const CAniMeasCondData&) = default;

  int ReadIni(const std::string& filePath, const char* section);
  // All 14 stop values, whatever board is in use.
  int WriteIni(const std::string& filePath, const char* section) const;
  // The field mapping the lifetime condition dialog uses in anisotropy mode.
  void CopyTo(CLifetimeMeasCond& cond) const;
  void CopyFrom(const CLifetimeMeasCond& cond);

  std::string FileName;
  int32_t LEDSelect = 0;
  double ExcitationWL = 500.0;
  double MonochromatorWL = 0.0;
  int32_t TimerangeIdx = 0;
  int32_t StopConditionIdx = 0;
  std::array<float, kStopValueCount> StopConditionVal{};
  double CountingRate = 0.5;
  int32_t InternalClockFrequency = 18;
  double ExternalClockFrequency = 10.0;
  int32_t FilterSelect = 0;
  int32_t SelectedAniProfType = 0;  // 0 VV, 1 VH, 2 HV, 3 HH

  bool operator==(const CAniMeasCondData&) const = default;
};

class CSMCondition {
 public:
  static constexpr const char kFileName[] = "Default.smc";
  static constexpr const char kSectionStem[] = "SMCondition";  // + "%02d" board kind
  static constexpr const char kAniSection[] = "AniSMCondition";
  static std::string SectionOf(int boardKind);

  // withEmission: the condition of a lifetime measurement, whose emission
  // sets are stored too.
  int ReadIni(const std::string& filePath, const char* section, int withEmission);
  int WriteIni(const std::string& filePath, const char* section, int withEmission, int boardKind) const;

  int32_t TimeRangeIndex = 0;
  double ExternalExcitationWavelength = 0.0;
  int32_t LEDSelect = 0;
  double MonochromatorWavelength = 0.0;
  int32_t StopConditionIndex = 0;
  std::array<float, kStopValueCount> StopConditionValue{};
  std::string TeachingFile;
  double MNFactor = 1.0;  // not stored
  int32_t MultiEMWL = EMWL_SINGLE;
  EmissionIntSets EMWLManual{0, 0, 0};
  EmissionIntSets EMWLStart{300, 300, 300};
  EmissionIntSets EMWLEnd{500, 500, 500};
  EmissionIntSets EMWLStep{10, 10, 10};
  EmissionLists EMWLManualList;
  double CurrentEmissionWavelength = 0.0;  // not stored

  bool operator==(const CSMCondition&) const = default;
};
