// The user's choices that are not measurement conditions: graph scales,
// result-list columns, fitting ranges, automatic-name parts, the report's
// excitation wavelength, correction paths and application options. Each is
// one section of the settings file; ReadIni/WriteIni take (file, section).
// ReadIni returns 1; WriteIni returns 1 when every write succeeded, else 0.
// A missing key keeps the constructor's value.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Normalisation of a graph's curves.
enum NormalizeType : int32_t {
  NORMALIZE_PEAK = 0,
  NORMALIZE_CURSOR1 = 1,
  NORMALIZE_CURSOR2 = 2,
};

class CGraphScaleData {
 public:
  // There is no UI at construction time: the button-face colour of the
  // default palette, as a 0x00BBGGRR value.
  static constexpr uint32_t kDefaultColor = 0x00F0F0F0u;

  CGraphScaleData() = default;
  virtual ~CGraphScaleData() = default;
  CGraphScaleData(const CGraphScaleData&) = default;
  CGraphScaleData& operator=(const CGraphScaleData&) = default;

  int ReadIni(const std::string& filePath, const char* section);
  int WriteIni(const std::string& filePath, const char* section) const;

  int32_t Flag1 = 1;        // not stored
  int32_t Flag2 = 1;        // not stored
  int32_t Linear = 1;       // 0 logarithmic, 1 linear Y axis
  int32_t NormalizeOn = 0;  // not stored
  int32_t Optimize = 0;
  int32_t Chain = 0;
  uint32_t Color = kDefaultColor;  // not stored
  double FixedXMax = 0.0;
  double FixedYMax = 0.0;
  double FixedXMin = 0.0;
  double FixedYMin = 0.0;
  double NormalizeMax = 10.0;
  double Offset = 0.1;
  int32_t NormalizeType = NORMALIZE_PEAK;
  double NormalizeCursor1 = 0.0;  // not stored
  double NormalizeCursor2 = 0.0;  // not stored

  bool operator==(const CGraphScaleData&) const = default;
};

// Columns of the lifetime and anisotropy result lists.
class CLifetimeColSelectData {
 public:
  static constexpr int kColumnCount = 28;

  CLifetimeColSelectData() { BuildColumnTable(); }
  CLifetimeColSelectData(const CLifetimeColSelectData& other) { *this = other; }
  CLifetimeColSelectData& operator=(const CLifetimeColSelectData& other);

  int ReadIni(const std::string& filePath, const char* section);
  int WriteIni(const std::string& filePath, const char* section) const;
  // Derives the column table from the flags; call after changing a flag.
  void BuildColumnTable();

  int32_t BG = 0;
  int32_t XYPos = 0;
  int32_t EMWL = 0;
  std::array<int32_t, 5> Tau{};
  std::array<int32_t, 5> A{};
  int32_t Lifetime = 0;
  int32_t CHI = 0;
  int32_t MeasTime = 0;
  std::array<int32_t, 4> Cursor{};
  int32_t FWHM = 0;
  int32_t OneE = 0;  // key "1e"
  int32_t PeakPos = 0;
  int32_t PeakIntensity = 0;
  int32_t Integral = 0;
  std::array<int32_t, kColumnCount> ColumnTable{};

  bool operator==(const CLifetimeColSelectData&) const = default;
};

// Columns of the spectrum and IRF lists.
class CSpectColSelectData {
 public:
  static constexpr int kColumnCount = 12;

  CSpectColSelectData() { BuildColumnList(); }
  virtual ~CSpectColSelectData() = default;
  CSpectColSelectData(const CSpectColSelectData&) = default;
  CSpectColSelectData& operator=(const CSpectColSelectData&) = default;

  // MeasTime is not read back: the column is off after every start.
  int ReadIni(const std::string& filePath, const char* section);
  int WriteIni(const std::string& filePath, const char* section) const;
  void BuildColumnList();

  int32_t XYPos = 0;
  int32_t Cursor1 = 0;
  int32_t Cursor2 = 0;
  int32_t MeasTime = 0;
  int32_t FWHM = 0;
  int32_t PeakPos = 0;
  int32_t PeakIntensity = 0;
  int32_t Integral = 0;
  int32_t STR = 0;  // key "S/TR"
  std::array<int32_t, kColumnCount> ColumnList{};

  bool operator==(const CSpectColSelectData&) const = default;
};

class CFittingSetupData {
 public:
  int ReadIni(const std::string& filePath, const char* section);
  int WriteIni(const std::string& filePath, const char* section) const;

  int32_t UseDefault = 1;
  int32_t AutoShift = 1;
  int32_t ShiftDisplay = 1;
  int32_t ShiftCH = 1;
  int32_t IRFNormalize = 0;
  int32_t IRFNormalizeType = 0;
  // "EM": the range on the decay; "EX": the range on the IRF.
  int32_t EMStateStart = 2;
  int32_t EMStateEnd = 0;
  double EMValueStart = 0.0;
  double EMValueEnd = 0.0;
  int32_t EMUnitStart = 0;
  int32_t EMUnitEnd = 0;
  int32_t EXStateStart = 2;
  int32_t EXStateEnd = 0;
  double EXValueStart = 0.0;
  double EXValueEnd = 0.0;
  int32_t EXUnitStart = 0;
  int32_t EXUnitEnd = 0;

  bool operator==(const CFittingSetupData&) const = default;
};

// Parts of an automatic lifetime file name.
class CLifetimeSaveSetupData {
 public:
  int ReadIni(const std::string& filePath, const char* section);
  int WriteIni(const std::string& filePath, const char* section) const;

  int32_t ExcitationWL = 1;
  int32_t EmissionWL = 1;
  int32_t TimeRange = 1;
  int32_t StopCondition = 1;
  int32_t Frequency = 1;

  bool operator==(const CLifetimeSaveSetupData&) const = default;
};

// Parts of an automatic spectrum file name.
class CSpectrumSaveSetupData {
 public:
  // The stored key is spelt so.
  static constexpr const char kFrequencyKey[] = "Frequenccy";

  int ReadIni(const std::string& filePath, const char* section);
  int WriteIni(const std::string& filePath, const char* section) const;

  int32_t ExcitationWL = 1;
  int32_t EmissionWLStart = 1;
  int32_t EmissionWLEnd = 1;
  int32_t StepWidth = 1;
  int32_t IntegCount = 1;
  int32_t Frequency = 1;

  bool operator==(const CSpectrumSaveSetupData&) const = default;
};

// Excitation wavelength that printed reports state.
class CReportModeSelectEXWLData {
 public:
  int ReadIni(const std::string& filePath, const char* section);
  int WriteIni(const std::string& filePath, const char* section) const;

  int32_t Internal = 0;  // 1: the internal LED
  double EXTEXWL = 0.0;  // external light, nm
  int32_t LEDEXWL = 0;   // the LED's wavelength value

  bool operator==(const CReportModeSelectEXWLData&) const = default;
};

// Paths of the spectral sensitivity correction data.
class CCorrectionData {
 public:
  CCorrectionData() = default;
  ~CCorrectionData() = default;

  int ReadIni(const std::string& filePath, const char* section);
  int WriteIni(const std::string& filePath, const char* section) const;

  std::string LampDataPath;
  std::string InstrumentsDataPath;
  std::string CorrectionDataPath;

  bool operator==(const CCorrectionData&) const = default;
};

// Application options; always section "ApplicationSetting".
class CApplicationSetting {
 public:
  static constexpr const char kSection[] = "ApplicationSetting";

  // UseXYStage is not read back: it is 0 after every load.
  int ReadIni(const std::string& filePath, const char* section = kSection);
  int WriteIni(const std::string& filePath, const char* section = kSection) const;

  int32_t UseXYStage = 1;
  int32_t TCC900DevMenu = 1;
  int32_t MonarelDevMenu = 0;
  double XYStageSmallStep = 0.1;
  double XYStageLargeStep = 1.0;
  int32_t TDCDevMenu = 1;

  bool operator==(const CApplicationSetting&) const = default;
};
