// Time-resolved emission spectra: up to 10 time windows as 11 boundaries on
// the time axis (CTimeSpectrumCond; section "TimeAnalyzeSpectruCond", .tac
// files and a data set's "TimeSpectCond"), and the spectra built for them
// (CTimeSpectrumData).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/data/ProfileData.h"

class CTimeSpectrumCond {
 public:
  static constexpr int kMaxWindows = 10;
  static constexpr const char kSettingsSection[] = "TimeAnalyzeSpectruCond";
  static constexpr const char kDataSetSection[] = "TimeSpectCond";

  CTimeSpectrumCond();
  virtual ~CTimeSpectrumCond() = default;
  CTimeSpectrumCond(const CTimeSpectrumCond&) = default;
  CTimeSpectrumCond& operator=(const CTimeSpectrumCond&) = default;

  // n windows spread evenly over the time range (n clamped to 0..10; 0
  // keeps the boundaries).
  void SetSpectrumNum(int n);
  // applyRange 1 adopts the stored time range first; otherwise a section
  // made for another time range is refused with 0 and nothing is read.
  int ReadIni(const std::string& filePath, const char* section, int applyRange);
  int WriteIni(const std::string& filePath, const char* section) const;

  int32_t WindowsFlag = 0;  // not stored
  int32_t SpectruNum = 1;
  int32_t ZeroBaseID = -1;  // -1: no zero base
  std::array<double, kMaxWindows + 1> Boundary{};
  double TimeRangeMin = 0.0;
  double TimeRangeMax = 1024000.0;
  double XUnit = 1.0;
  int32_t TRspectacorrection = 0;

  bool operator==(const CTimeSpectrumCond&) const = default;
};

class CTimeSpectrumData {
 public:
  CTimeSpectrumData();
  virtual ~CTimeSpectrumData() = default;
  CTimeSpectrumData(const CTimeSpectrumData&) = default;
  CTimeSpectrumData& operator=(const CTimeSpectrumData&) = default;

  // Empties the spectra (HasFullRange stays); returns 0.
  int Clear();

  std::array<CSpectProfData, CTimeSpectrumCond::kMaxWindows> WindowSpectrum;
  CSpectProfData FullRangeSpectrum;
  int32_t SpectrumCount = 0;
  int32_t HasFullRange = 0;
};
