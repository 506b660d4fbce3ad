// An emission-spectrum scan. One per board kind in the settings, one in every
// spectrum profile (in profile files as the 912-byte tagSPECTMEASCONDITION),
// and the section "SpectMeasCond" of .smc files.
#pragma once

#include <cstdint>
#include <string>

#include "libs/tessellib/ConditionBlocks.h"

class CSpectMeasCond {
 public:
  static constexpr const char kFileSection[] = "SpectMeasCond";

  CSpectMeasCond() = default;
  CSpectMeasCond(const CSpectMeasCond& other) { *this = other; }
  // Copies every field except BoardConfig.
  CSpectMeasCond& operator=(const CSpectMeasCond& other);

  int ReadIni(const std::string& filePath, const char* section);
  int WriteIni(const std::string& filePath, const char* section) const;
  int IsEqual(const CSpectMeasCond& other) const;
  int IsCompatible(const CSpectMeasCond& other, std::string* message) const;
  // FileName is emptied; TimingFile, BoardConfig and the polarizers stay.
  CSpectMeasCond& FromSpectMeasCondition(const tagSPECTMEASCONDITION& block);
  // Into a block the caller has zeroed; returns 1.
  int ToSpectMeasCondition(tagSPECTMEASCONDITION* block) const;

  int32_t Version = 9;
  int32_t BoardType = 0;
  int32_t BoardConfig = 0;
  std::string TimingFile = "LED-timing";
  int32_t ExistPorem = 0;
  int32_t ExistPorex = 0;
  int32_t PoremAngle = 2;
  int32_t PorexAngle = 4;
  std::string FileName;
  int32_t LEDSelect = 0;
  double ExternalExcitationWavelength = 500.0;
  double EmissionWavelengthFrom = 350.0;
  double EmissionWavelengthTo = 500.0;
  double StepWidth = 0.1;
  uint32_t IntegCount = 1;
  int32_t FrequencySelect = 18;
  double ExternalFrequency = 10.0;
  double DwellTime = 0.1;
  int32_t ExcitationMode = 2;
  int32_t ScanValue = 0;
  std::string SourceName;
  int32_t Multi = 0;
  std::string TeachingFile;
  int32_t StagePositionValid = 0;
  double StagePositionX = 0.0;
  double StagePositionY = 0.0;
  int32_t FilterSelect = 0;
  int32_t SpectrumType = 1;  // 1 scanned, 0 window of a TRES set, 2 full range
  std::string MeasDate;
  int32_t WindowIndex = 0;
  int32_t WindowCount = 0;
  // The correction applied to the spectrum; no settings keys and, like the
  // record's flag, not in the profile file's condition block.
  int32_t CorrectionFlag = 0;
  std::string CorrectionFile;

  bool operator==(const CSpectMeasCond&) const = default;
};
