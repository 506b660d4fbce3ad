// Section "DataManager" of the settings file: the data manager's own values
// (boards, measurement kind and mode, display unit, automatic saving, window
// positions, tuning values of the sequencing and the guided measurement, the
// per-time-range tables of the boards). The data manager holds one and calls
// ReadIni in LoadSettings and WriteIni in SaveSettings.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/data/DataServices.h"

class CGraphScaleData;
class CTesselIO;
class CLifetimeColSelectData;

class CDataManagerSettings {
 public:
  static constexpr const char kSection[] = "DataManager";
  static constexpr int kTimeRangeCount = 14;     // TCC900 card
  static constexpr int kParvelChannelModes = 4;  // first index of the Parvel tables
  static constexpr int kParvelTimeRanges = 9;    // second index
  static constexpr int kBoardModeCount = 5;      // card, Parvel, TDC modes 0..2
  static constexpr int kSaveNameHistoryMax = 5;
  // Longest ring of counting rates the rate monitor keeps.
  static constexpr int32_t kMaxRingLength = 1000;
  // Most readings one average takes (each waits its interval, on the UI
  // thread at start-up).
  static constexpr int32_t kMaxAverageCount = 1000;

  using ParvelTable = std::array<std::array<int32_t, kParvelTimeRanges>, kParvelChannelModes>;
  using BoardModeTable = std::array<int32_t, kBoardModeCount>;

  CDataManagerSettings();

  // Reads the section with its load rules; returns 1.
  int ReadIni(const std::string& settingsPath);
  // Writes every key in the stored order; 1 when every write succeeded.
  int WriteIni(const std::string& settingsPath) const;
  // The fixed display settings imposed after loading: logarithmic lifetime,
  // IRF and anisotropy-lifetime graphs, linear residual and anisotropy
  // graphs, and no lifetime or cursor 3/4 columns in the anisotropy list.
  static void ApplyFixedDisplaySettings(CGraphScaleData& lifetimeAnalysis, CGraphScaleData& lifetimeResidual,
                                        CGraphScaleData& irf, CGraphScaleData& aniLifetime,
                                        CGraphScaleData& aniAnalysis, CGraphScaleData& aniResidual,
                                        CLifetimeColSelectData& aniColumns);
  // The stop index "Manual" of a board mode (which a series cannot use) and
  // its replacements in the automatic-list and manual-list families.
  static int ReplaceManualStop(int boardMode, int stopIndex, bool automaticList);

  int32_t AutoSaveOnOff = 0;
  std::string AutoSaveDir;
  uint32_t AniSMIntervalTime = 10;
  uint32_t AniSMIntervalMin = 10;
  uint32_t AniSMIntervalMax = 86400;
  int32_t TDCProgressPosX = 0;
  int32_t TDCProgressPosY = 0;
  int32_t ParvelProgressPosX = 0;
  int32_t ParvelProgressPosY = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t WriteOutTimingFiles = 0;
  int32_t MonochromatorType = 0;
  std::string SaveAsDir;
  std::vector<std::string> SaveNameHistory;
  double CountingRateMin = 0.001;
  double IrisAdjustTolerance = 0.005;
  double IrisAdjustOffset = 0.002;
  uint32_t MoveWLWait = 300;
  double SMEmExThreshold = 10.0;
  uint32_t SMPeakCountThreshold = 500;
  int32_t BackgroundAverageCount = 10;
  uint32_t BackgroundGetInterval = 100;
  int32_t TCC900ProtectAverageCount = 5;
  int32_t MainLeft = 0;
  int32_t MainTop = 0;
  int32_t MainRight = 0;
  int32_t MainBottom = 0;
  int32_t WarmUpTime = 300;
  int32_t ConfirmShutterState = 1;
  double SMCountingRate = 0.02;
  int32_t AdjustCountingRateCount = 3;
  double IRFStagePointX = 0.0;
  double IRFStagePointY = 0.0;
  int32_t MeasMode = 0;  // 0 Single, 1 Multi, 2 Time resolved spectrum
  int32_t MeasType = 0;  // 0 lifetime, 1 anisotropy
  int32_t XYStageSetDlgPosX = 0;
  int32_t XYStageSetDlgPosY = 0;
  int32_t CountingRateDarkSub = 0;
  int32_t UseBoard = BOARD_KIND_TCC900;
  // The board in use as an index of the per-board tables: a stored number
  // outside them counts as the nearest board.
  int UseBoardKind() const { return std::clamp<int>(UseBoard, 0, kBoardKindCount - 1); }
  int32_t BoardConfig = BOARD_CONFIG_CARD_ONLY;
  int32_t XUnitMode = 1;
  std::array<int32_t, kTimeRangeCount> TimerangeFreq{};
  ParvelTable ParvelTimerangeFreq;
  ParvelTable ParvelTimerangeDelayVal{};
  ParvelTable ParvelTimerangeDelayTiming{};
  ParvelTable ParvelCountingRateWarning{};
  int32_t AniMeasMode = 0;
  int32_t GFactorType = 0;
  std::string AniLogPath;
  BoardModeTable DefaultConditionMultiEMWLAuto{1, 2, 0, 0, 0};
  BoardModeTable DefaultConditionMultiEMWLManual{};
  BoardModeTable DefaultConditionTimeSpectrumEMWLAuto{};
  BoardModeTable DefaultConditionTimeSpectrumEMWLManual{};
  int32_t TRESMaxCountEnable = 0;
  int32_t TRESMaxCount = 1000;
  int32_t CorrectionAcquisitionTimes = 10;
  double CorrectThreshold = 5000.0;
  int32_t TRspectacorrection = 1;
  int32_t TRspectacorrectiondisplay = 1;
  int32_t FullRangeCalcration = 0;
  int32_t IrisForMultiEMWL = 10;
  int32_t AnisotrophyMeasure = 0;

  bool operator==(const CDataManagerSettings&) const = default;

 private:
  // The steps of ReadIni: the general keys and positions, the board choice
  // and its tables, the analysis and series defaults.
  void ReadGeneral(const CTesselIO& io);
  void ReadBoardTables(const CTesselIO& io);
  void ReadAnalysisAndSeries(const CTesselIO& io, const std::string& settingsPath);
};
