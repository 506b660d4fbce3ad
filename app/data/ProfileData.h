// The measured data: one decay with its fit (CLifetimeProfData), one
// instrument response (CIRFProfData), one emission spectrum (CSpectProfData)
// and the anisotropy set of seven rows (CAniProfData). Times are in ns; the
// display series are computed by the data manager's display transforms.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/data/DataServices.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/data/MeasCondition.h"
#include "app/data/ProfileSeries.h"
#include "app/data/SpectMeasCond.h"

// Background set-up of a decay, of the anisotropy set and of the data
// manager's current set-up (stored in the set-file comment).
struct BGSetupRecord {
  int32_t mode = 0;      // 1: the cursor times follow the two cursor indexes
  double cursor1 = 0.0;  // ns
  double cursor2 = 0.0;  // ns
  double emissionOffset = 0.0;
  double excitationOffset = 0.0;
  double emissionBG = 0.0;
  double excitationBG = 0.0;
  int32_t valid = 0;
  int32_t index1 = 0;
  int32_t index2 = 0;

  bool operator==(const BGSetupRecord&) const = default;
};

// Name tables of automatic file names and condition texts. Each returns
// nullptr for an index outside its table.
const char* FrequencyName(int frequencySelect);  // 27 entries, "10 MHz" .. "20 mHz"
// Stands in for a name that an index from a file does not reach.
inline constexpr const char kUnknownName[] = "Unknown";

// Local time as "%Y/%m/%d %H:%M:%S".
std::string FormatMeasDate();

// Computes a record's waiting display before the record is copied, moved or
// assigned: the fill reads the record's other series, which a move of one
// member after another would have emptied first.
template <class Record>
class DisplaySettledOnCopy {
 protected:
  DisplaySettledOnCopy() = default;
  DisplaySettledOnCopy(const DisplaySettledOnCopy& other) { Of(other).ResolveDisplay(); }
  DisplaySettledOnCopy(DisplaySettledOnCopy&& other) { Of(other).ResolveDisplay(); }
  DisplaySettledOnCopy& operator=(const DisplaySettledOnCopy& other) {
    Of(other).ResolveDisplay();
    Of(*this).ResolveDisplay();
    return *this;
  }
  DisplaySettledOnCopy& operator=(DisplaySettledOnCopy&& other) { return *this = std::as_const(other); }
  ~DisplaySettledOnCopy() = default;

 private:
  static const Record& Of(const DisplaySettledOnCopy& self) { return static_cast<const Record&>(self); }
};

class CLifetimeProfData : private DisplaySettledOnCopy<CLifetimeProfData> {
  friend class DisplaySettledOnCopy<CLifetimeProfData>;

 public:
  // Sizes every series to n; 0 (all series emptied) when memory runs out,
  // 0 and nothing changed for a negative n. The ProfileSeries take no memory
  // for their zeros until they are written.
  int SetSize(int n);
  // TimeDisplay = factor x Time; display times that are these already are
  // kept (and stay shared).
  int ScaleTime(double factor);
  // Takes the time axis of other, Time and TimeDisplay each, where it is
  // this decay's bit for bit: one copy then serves both. Whether the times
  // are shared.
  bool ShareTimeAxisOf(CLifetimeProfData& other);
  void SetMeasDate();
  // Parts of an automatic file name. tdcBoard answers the mode of a TDC
  // decay's time range when the record does not name it.
  int GetFileNameParts(std::string& ex, std::string& em, std::string& tr, std::string& sc, std::string& rate,
                       const std::vector<std::string>& ledNames, const ICountingBoardInfo* tdcBoard) const;

  int32_t PointCount = 0;
  std::string Name;
  // Decays of one time axis share their Time and TimeDisplay values, and a
  // display that shows the counts unchanged shares theirs: read them
  // through const access, which never copies.
  ProfileSeries Time;
  ProfileSeries TimeDisplay;
  ProfileSeries Counts;
  ProfileSeries CountsNormalized;
  ProfileSeries CountsLog;
  ProfileSeries CountsDisplay;
  ProfileSeries Fit;
  ProfileSeries FitDisplay;
  ProfileSeries Residual;
  ProfileSeries IRF;
  ProfileSeries IRFNormalized;
  ProfileSeries IRFDisplay;
  ProfileSeries IRFApplied;
  ProfileSeries TailFitIRF;
  CMeasCondition MeasCondition;
  CLifetimeMeasCond LifetimeCond;
  int32_t HasIRF = 0;
  std::string IRFName;
  double DecayNormFactor = 1.0;
  double IRFNormFactor = 0.0;
  int32_t BGSubtracted = 0;
  BGSetupRecord BGSetup;
  int32_t IRFShift = 0;
  std::array<double, 4> CursorTime{};
  int32_t ComponentCount = 0;
  std::array<double, 5> Tau{};
  std::array<double, 5> A{};
  double MeanLifetime = 0.0;
  double ChiSquare = 0.0;
  std::array<int32_t, 4> CursorIndex{};
  int32_t FitMode = 0;
  double Background = 0.0;
  int32_t FitRequested = 0;
  int32_t Checked = 1;
  std::vector<std::string> TDCRangeNames;
  int32_t UseOwnStartValues = 0;
  std::array<double, 5> StartTau{};
  std::array<int32_t, 5> FixTau{};
  double StartBackground = 0.0;
  int32_t FixBackground = 0;
  // Computed with the display series (see SetDisplayFill).
  ProfileValue IRFDisplayScale = 1.0;

  // The display series (CountsDisplay, CountsLog, IRFDisplay, FitDisplay)
  // and IRFDisplayScale wait for fill, which computes them all when the
  // first of them is touched; it replaces a fill still waiting.
  void SetDisplayFill(const std::shared_ptr<PendingFill>& fill) noexcept;
  // The fill the display waits for, or null.
  PendingFill* DisplayFill() const { return CountsDisplay.Slot().Fill(); }
  // Takes the fill from every display holder (the fill's first step).
  void DetachDisplayFill() noexcept;
  // Computes the display now if it waits.
  void ResolveDisplay() const { CountsDisplay.size(); }

 private:
  std::array<PendingSlot*, 5> DisplayHolders();
};

class CIRFProfData {
 public:
  CIRFProfData() = default;
  CIRFProfData(const CIRFProfData&) = default;
  // Checked keeps the target's value.
  CIRFProfData& operator=(const CIRFProfData& other);

  int SetSize(int n);
  int ScaleTime(double factor);

  int32_t PointCount = 0;
  std::string Name;
  Series Time;
  Series TimeDisplay;
  Series Counts;
  Series CountsDisplay;
  CMeasCondition MeasCondition;
  CLifetimeMeasCond LifetimeCond;
  int32_t Checked = 1;
};

class CSpectProfData {
 public:
  // 0 and nothing changed for n <= 0.
  int SetSize(int n);
  int GetFileNameParts(std::string& ex, std::string& emFrom, std::string& emTo, std::string& step,
                       std::string& accumulation, std::string& rate, const std::vector<std::string>& ledNames) const;

  int32_t PointCount = 0;
  std::string Name;
  Series Wavelength;
  Series Values;
  Series DisplayLinear;
  Series Display;
  CSpectMeasCond SpectCondition;
  int32_t SmoothOn = 0;
  int32_t SmoothPoints = 0;
  // 1 after a spectral sensitivity correction. Profile files have no place
  // for it, so it lasts only while the spectrum is held.
  int32_t Corrected = 0;
  int32_t ScanValue = 0;
  int32_t Checked = 1;
  int32_t SupportMode = 0;
  int32_t PreScan = 0;
  int32_t AfterPreScan = 0;
};

class CAniProfData {
 public:
  static constexpr int kRowCount = 7;
  enum Row { ROW_VV = 0, ROW_VH, ROW_HV, ROW_HH, ROW_R, ROW_FIT, ROW_RESIDUAL };

  CAniProfData() = default;
  virtual ~CAniProfData() = default;
  CAniProfData(const CAniProfData&) = default;
  CAniProfData& operator=(const CAniProfData&) = default;

  int ScaleTime(double factor);
  // Sizes the five series of a row to n zeros; 0 for a row or size outside.
  int SetSize(int row, int n);
  // The condition text of a row (empty for an invalid row); 0 for a row
  // outside the set.
  int GetConditionText(std::string& text, int row, const std::vector<std::string>& ledNames) const;
  int GetConditionByName(const std::string& name, CMeasCondition* out) const;

  std::array<int32_t, kRowCount> RowValid{};
  std::array<CMeasCondition, kRowCount> MeasCondition;
  std::array<std::string, kRowCount> RowName{"VV", "VH", "HV", "HH", "R", "", ""};
  std::array<Series, kRowCount> Time;
  std::array<Series, kRowCount> TimeDisplay;
  std::array<Series, kRowCount> Data;
  std::array<Series, kRowCount> Display;
  std::array<Series, kRowCount> DisplayLinear;
  Series RNormalized;
  Series TailFitIRF;
  double GFactor = -1.0;  // -1: not calculated
  int32_t IRFShift = 0;
  BGSetupRecord BGSetup;
  double NormalizationPeak = 0.0;
  int32_t BGSubtracted = 0;
  std::array<double, 2> FitRangeTime{};
  int32_t ComponentCount = 0;
  std::array<int32_t, 2> FitRangeIndex{};
  std::array<double, 5> Tau{};
  std::array<double, 5> A{};
  double MeanLifetime = 0.0;
  double ChiSquare = 0.0;
  double Background = 0.0;
  std::array<int32_t, kRowCount> RowChecked{1, 1, 1, 1, 1, 1, 1};
  // The board in use when a condition text is built (set by the view).
  std::vector<std::string> TDCRangeNames;
  int32_t BoardType = 0;
  int32_t TDCMode = 0;
};
