#include "app/data/DataManagerSettings.h"

#include <algorithm>

#include "app/data/SettingRecords.h"
#include "app/data/TesselIO.h"
#include "app/data/Utility.h"
#include "platform/core/numconv.h"

namespace {

constexpr const char* S = CDataManagerSettings::kSection;

std::string Key1(const char* stem, int i) { return plat::Format("%s%d", stem, i); }
std::string Key2(const char* stem, int i, int j) { return plat::Format("%s%d_%d", stem, i, j); }

// The four Parvel tables of one entry, in the order they are stored.
constexpr const char* kParvelStems[] = {"ParvelTimerangeFreq", "ParvelTimerangeDelayVal", "ParvelTimerangeDelayTiming",
                                        "ParvelCountingRateWarning"};

template <typename Self>
auto ParvelTables(Self& s) {
  return std::array{&s.ParvelTimerangeFreq, &s.ParvelTimerangeDelayVal, &s.ParvelTimerangeDelayTiming,
                    &s.ParvelCountingRateWarning};
}

struct ManualStopRule {
  int manualIndex;
  int automaticReplacement;
  int manualReplacement;
};
constexpr ManualStopRule kManualStopRules[CDataManagerSettings::kBoardModeCount] = {
    {2, 1, 0},  // TCC900 card: "Time"
    {3, 2, 0},  // Parvel board: "Number of Cycle"
    {2, 0, 0},  // TDC mode 0
    {3, 0, 0},  // TDC mode 1
    {2, 0, 0},  // TDC mode 2
};

}  // namespace

CDataManagerSettings::CDataManagerSettings() {
  for (auto& row : ParvelTimerangeFreq) row.fill(18);
}

int CDataManagerSettings::ReplaceManualStop(int boardMode, int stopIndex, bool automaticList) {
  if (boardMode < 0 || boardMode >= kBoardModeCount) return stopIndex;
  const ManualStopRule& r = kManualStopRules[boardMode];
  if (stopIndex != r.manualIndex) return stopIndex;
  return automaticList ? r.automaticReplacement : r.manualReplacement;
}

int CDataManagerSettings::ReadIni(const std::string& settingsPath) {
  CTesselIO::m_strFileName = settingsPath;

  CTesselIO::ReadInt(S, "AutoSaveOnOff", &AutoSaveOnOff);
  if (AutoSaveOnOff == 1) {
    std::string stored;
    CTesselIO::ReadString(S, "AutoSaveDir", stored);
    MakeAbsolutePath(stored, AutoSaveDir);
    CTesselIO::m_strFileName = settingsPath;
  }

  CTesselIO::ReadULong(S, "AniSMIntervalTime", &AniSMIntervalTime);
  CTesselIO::ReadULong(S, "AniSMIntervalMin", &AniSMIntervalMin);
  CTesselIO::ReadULong(S, "AniSMIntervalMax", &AniSMIntervalMax);
  AniSMIntervalTime = std::max(AniSMIntervalTime, AniSMIntervalMin);
  AniSMIntervalTime = std::min(AniSMIntervalTime, AniSMIntervalMax);

  CTesselIO::ReadLong("TDCProgressPosX", &TDCProgressPosX);
  CTesselIO::ReadLong("TDCProgressPosY", &TDCProgressPosY);
  CTesselIO::ReadLong("ParvelProgressPosX", &ParvelProgressPosX);
  CTesselIO::ReadLong("ParvelProgressPosY", &ParvelProgressPosY);
  CTesselIO::ReadLong("X", &X);
  CTesselIO::ReadLong("Y", &Y);
  CTesselIO::ReadInt(S, "WriteOutTimingFiles", &WriteOutTimingFiles);
  CTesselIO::ReadInt(S, "MonochromatorType", &MonochromatorType);
  CTesselIO::ReadString(S, "SaveAsDir", SaveAsDir);

  SaveNameHistory.clear();
  for (int i = 0; i < kSaveNameHistoryMax; ++i) {
    std::string name;
    if (CTesselIO::ReadString(S, Key1("SaveNameHistory", i).c_str(), name)) SaveNameHistory.push_back(name);
  }

  CTesselIO::ReadDouble(S, "CountingRateMin", &CountingRateMin);
  CTesselIO::ReadDouble(S, "IrisAdjustTolerance", &IrisAdjustTolerance);
  CTesselIO::ReadDouble(S, "IrisAdjustOffset", &IrisAdjustOffset);
  CTesselIO::ReadULong(S, "MoveWLWait", &MoveWLWait);
  CTesselIO::ReadLong("X", &X);
  CTesselIO::ReadLong("Y", &Y);
  CTesselIO::ReadDouble(S, "SMEmExThreshold", &SMEmExThreshold);
  CTesselIO::ReadULong(S, "SMPeakCountThreshold", &SMPeakCountThreshold);
  CTesselIO::ReadInt(S, "BackgroundAverageCount", &BackgroundAverageCount);
  CTesselIO::ReadULong(S, "BackgroundGetInterval", &BackgroundGetInterval);
  CTesselIO::ReadInt(S, "TCC900ProtectAverageCount", &TCC900ProtectAverageCount);
  CTesselIO::ReadLong("MainLeft", &MainLeft);
  CTesselIO::ReadLong("MainTop", &MainTop);
  CTesselIO::ReadLong("MainRight", &MainRight);
  CTesselIO::ReadLong("MainBottom", &MainBottom);
  CTesselIO::ReadInt(S, "WarmUpTime", &WarmUpTime);
  CTesselIO::ReadInt(S, "ConfirmShutterState", &ConfirmShutterState);
  CTesselIO::ReadInt(S, "AdjustCountingRateCount", &AdjustCountingRateCount);
  CTesselIO::ReadDouble(S, "SMCountingRate", &SMCountingRate);
  CTesselIO::ReadDouble(S, "IRFStagePointX", &IRFStagePointX);
  CTesselIO::ReadDouble(S, "IRFStagePointY", &IRFStagePointY);
  CTesselIO::ReadInt(S, "MeasMode", &MeasMode);
  CTesselIO::ReadLong("XYStageSetDlgPosX", &XYStageSetDlgPosX);
  CTesselIO::ReadLong("XYStageSetDlgPosY", &XYStageSetDlgPosY);
  CTesselIO::ReadInt(S, "CountingRateDarkSub", &CountingRateDarkSub);
  // An average divides by its count, and the rate rings are sized by theirs.
  BackgroundAverageCount = std::max(BackgroundAverageCount, 1);
  TCC900ProtectAverageCount = std::clamp(TCC900ProtectAverageCount, 1, kMaxRingLength);
  // A menu entry the measurement menu lacks: "Single".
  if (MeasMode < 0 || MeasMode > 2) MeasMode = 0;

  CTesselIO::ReadInt(S, "BoardConfig", &BoardConfig);
  switch (BoardConfig) {
    case 1:
      CTesselIO::ReadInt(S, "UseBoard", &UseBoard);
      if (UseBoard == 2) UseBoard = 0;
      break;
    case 2:
      UseBoard = 2;
      break;
    case 3:
      CTesselIO::ReadInt(S, "UseBoard", &UseBoard);
      if (UseBoard == 1) UseBoard = 2;
      break;
    default:
      UseBoard = 0;
      break;
  }
  // The board table has three entries.
  if (UseBoard < 0 || UseBoard > 2) UseBoard = 0;

  CTesselIO::ReadInt(S, "XUnitMode", &XUnitMode);

  for (int i = 0; i < kTimeRangeCount; ++i) CTesselIO::ReadInt(S, Key1("TimerangeFreq", i).c_str(), &TimerangeFreq[i]);
  const auto tables = ParvelTables(*this);
  for (int i = 0; i < kParvelChannelModes; ++i)
    for (int j = 0; j < kParvelTimeRanges; ++j)
      for (std::size_t t = 0; t < tables.size(); ++t)
        CTesselIO::ReadInt(S, Key2(kParvelStems[t], i, j).c_str(), &(*tables[t])[i][j]);

  CTesselIO::ReadInt(S, "AniMeasMode", &AniMeasMode);
  CTesselIO::ReadInt(S, "GFactorType", &GFactorType);
  CTesselIO::ReadString(S, "AniLogPath", AniLogPath);
  AniLogPath = IsFolderExisting(AniLogPath) ? GetFolderFromPath(settingsPath) : GetModuleFolder();

  auto readPairs = [&](const char* autoStem, const char* manualStem, BoardModeTable& autoList,
                       BoardModeTable& manualList) {
    for (int i = 0; i < kBoardModeCount; ++i) {
      CTesselIO::ReadInt(S, Key1(autoStem, i).c_str(), &autoList[i]);
      CTesselIO::ReadInt(S, Key1(manualStem, i).c_str(), &manualList[i]);
      autoList[i] = ReplaceManualStop(i, autoList[i], true);
      manualList[i] = ReplaceManualStop(i, manualList[i], false);
    }
  };
  readPairs("DefaultConditionMultiEMWLAuto", "DefaultConditionMultiEMWLManual", DefaultConditionMultiEMWLAuto,
            DefaultConditionMultiEMWLManual);
  readPairs("DefaultConditionTimeSpectrumEMWLAuto", "DefaultConditionTimeSpectrumEMWLManual",
            DefaultConditionTimeSpectrumEMWLAuto, DefaultConditionTimeSpectrumEMWLManual);

  CTesselIO::ReadInt(S, "TRESMaxCountEnable", &TRESMaxCountEnable);
  CTesselIO::ReadInt(S, "TRESMaxCount", &TRESMaxCount);
  CTesselIO::ReadInt(S, "CorrectionAcquisitionTimes", &CorrectionAcquisitionTimes);
  CTesselIO::ReadDouble(S, "CorrectThreshold", &CorrectThreshold);
  CTesselIO::ReadInt(S, "TRspectacorrection", &TRspectacorrection);
  CTesselIO::ReadInt(S, "TRspectacorrectiondisplay", &TRspectacorrectiondisplay);
  CTesselIO::ReadInt(S, "FullRangeCalcration", &FullRangeCalcration);
  CTesselIO::ReadInt(S, "IrisForMultiEMWL", &IrisForMultiEMWL);
  CTesselIO::ReadInt(S, "AnisotrophyMeasure", &AnisotrophyMeasure);
  // The count correction averages over its acquisitions.
  CorrectionAcquisitionTimes = std::max(CorrectionAcquisitionTimes, 1);

  if (AnisotrophyMeasure != 0)
    CTesselIO::ReadInt(S, "MeasType", &MeasType);
  else
    MeasType = 0;
  if (MeasType < 0 || MeasType > 1) MeasType = 0;
  return 1;
}

int CDataManagerSettings::WriteIni(const std::string& settingsPath) const {
  CTesselIO::m_strFileName = settingsPath;

  CTesselIO::WriteInt(S, "AutoSaveOnOff", AutoSaveOnOff);
  if (AutoSaveOnOff == 1) {
    // The folder stays as the file states it (possibly relative).
    std::string stored;
    if (!CTesselIO::ReadString(S, "AutoSaveDir", stored)) CTesselIO::WriteString(S, "AutoSaveDir", AutoSaveDir);
  }
  CTesselIO::WriteULong(S, "AniSMIntervalTime", AniSMIntervalTime);
  CTesselIO::WriteULong(S, "AniSMIntervalMin", AniSMIntervalMin);
  CTesselIO::WriteULong(S, "AniSMIntervalMax", AniSMIntervalMax);
  CTesselIO::WriteLong("TDCProgressPosX", TDCProgressPosX);
  CTesselIO::WriteLong("TDCProgressPosY", TDCProgressPosY);
  CTesselIO::WriteLong("ParvelProgressPosX", ParvelProgressPosX);
  CTesselIO::WriteLong("ParvelProgressPosY", ParvelProgressPosY);
  CTesselIO::WriteLong("X", X);
  CTesselIO::WriteLong("Y", Y);
  CTesselIO::WriteInt(S, "WriteOutTimingFiles", WriteOutTimingFiles);
  CTesselIO::WriteInt(S, "MonochromatorType", MonochromatorType);
  CTesselIO::WriteString(S, "SaveAsDir", SaveAsDir);
  for (std::size_t i = 0; i < SaveNameHistory.size(); ++i)
    CTesselIO::WriteString(S, Key1("SaveNameHistory", static_cast<int>(i)).c_str(), SaveNameHistory[i]);
  CTesselIO::WriteDouble(S, "CountingRateMin", CountingRateMin);
  CTesselIO::WriteDouble(S, "IrisAdjustTolerance", IrisAdjustTolerance);
  CTesselIO::WriteDouble(S, "IrisAdjustOffset", IrisAdjustOffset);
  CTesselIO::WriteULong(S, "MoveWLWait", MoveWLWait);
  CTesselIO::WriteLong("X", X);
  CTesselIO::WriteLong("Y", Y);
  CTesselIO::WriteDouble(S, "SMEmExThreshold", SMEmExThreshold);
  CTesselIO::WriteULong(S, "SMPeakCountThreshold", SMPeakCountThreshold);
  CTesselIO::WriteInt(S, "BackgroundAverageCount", BackgroundAverageCount);
  CTesselIO::WriteULong(S, "BackgroundGetInterval", BackgroundGetInterval);
  CTesselIO::WriteInt(S, "TCC900ProtectAverageCount", TCC900ProtectAverageCount);
  CTesselIO::WriteLong("MainLeft", MainLeft);
  CTesselIO::WriteLong("MainTop", MainTop);
  CTesselIO::WriteLong("MainRight", MainRight);
  CTesselIO::WriteLong("MainBottom", MainBottom);
  CTesselIO::WriteInt(S, "WarmUpTime", WarmUpTime);
  CTesselIO::WriteInt(S, "ConfirmShutterState", ConfirmShutterState);
  CTesselIO::WriteDouble(S, "SMCountingRate", SMCountingRate);
  CTesselIO::WriteInt(S, "AdjustCountingRateCount", AdjustCountingRateCount);
  CTesselIO::WriteDouble(S, "IRFStagePointX", IRFStagePointX);
  CTesselIO::WriteDouble(S, "IRFStagePointY", IRFStagePointY);
  CTesselIO::WriteInt(S, "MeasMode", MeasMode);
  CTesselIO::WriteInt(S, "MeasType", MeasType);
  CTesselIO::WriteLong("XYStageSetDlgPosX", XYStageSetDlgPosX);
  CTesselIO::WriteLong("XYStageSetDlgPosY", XYStageSetDlgPosY);
  CTesselIO::WriteInt(S, "CountingRateDarkSub", CountingRateDarkSub);
  CTesselIO::WriteInt(S, "UseBoard", UseBoard);
  CTesselIO::WriteInt(S, "BoardConfig", BoardConfig);
  CTesselIO::WriteInt(S, "XUnitMode", XUnitMode);
  for (int i = 0; i < kTimeRangeCount; ++i) CTesselIO::WriteInt(S, Key1("TimerangeFreq", i).c_str(), TimerangeFreq[i]);
  const auto tables = ParvelTables(*this);
  for (int i = 0; i < kParvelChannelModes; ++i)
    for (int j = 0; j < kParvelTimeRanges; ++j)
      for (std::size_t t = 0; t < tables.size(); ++t)
        CTesselIO::WriteInt(S, Key2(kParvelStems[t], i, j).c_str(), (*tables[t])[i][j]);
  CTesselIO::WriteInt(S, "AniMeasMode", AniMeasMode);
  CTesselIO::WriteInt(S, "GFactorType", GFactorType);
  CTesselIO::WriteString(S, "AniLogPath", AniLogPath);
  for (int i = 0; i < kBoardModeCount; ++i) {
    CTesselIO::WriteInt(S, Key1("DefaultConditionMultiEMWLAuto", i).c_str(), DefaultConditionMultiEMWLAuto[i]);
    CTesselIO::WriteInt(S, Key1("DefaultConditionMultiEMWLManual", i).c_str(), DefaultConditionMultiEMWLManual[i]);
  }
  for (int i = 0; i < kBoardModeCount; ++i) {
    CTesselIO::WriteInt(S, Key1("DefaultConditionTimeSpectrumEMWLAuto", i).c_str(),
                        DefaultConditionTimeSpectrumEMWLAuto[i]);
    CTesselIO::WriteInt(S, Key1("DefaultConditionTimeSpectrumEMWLManual", i).c_str(),
                        DefaultConditionTimeSpectrumEMWLManual[i]);
  }
  CTesselIO::WriteInt(S, "TRESMaxCountEnable", TRESMaxCountEnable);
  CTesselIO::WriteInt(S, "TRESMaxCount", TRESMaxCount);
  CTesselIO::WriteInt(S, "CorrectionAcquisitionTimes", CorrectionAcquisitionTimes);
  CTesselIO::WriteString(S, "CorrectThreshold", plat::Format("%.0f", CorrectThreshold));
  CTesselIO::WriteInt(S, "TRspectacorrection", TRspectacorrection);
  CTesselIO::WriteInt(S, "TRspectacorrectiondisplay", TRspectacorrectiondisplay);
  CTesselIO::WriteInt(S, "FullRangeCalcration", FullRangeCalcration);
  CTesselIO::WriteInt(S, "IrisForMultiEMWL", IrisForMultiEMWL);
  CTesselIO::WriteInt(S, "AnisotrophyMeasure", AnisotrophyMeasure);
  return 1;
}

void CDataManagerSettings::ApplyFixedDisplaySettings(CGraphScaleData& lifetimeAnalysis,
                                                     CGraphScaleData& lifetimeResidual, CGraphScaleData& irf,
                                                     CGraphScaleData& aniLifetime, CGraphScaleData& aniAnalysis,
                                                     CGraphScaleData& aniResidual, CLifetimeColSelectData& aniColumns) {
  lifetimeAnalysis.Linear = 0;
  irf.Linear = 0;
  aniLifetime.Linear = 0;
  lifetimeResidual.Linear = 1;
  aniAnalysis.Linear = 1;
  aniResidual.Linear = 1;
  aniColumns.Lifetime = 0;
  aniColumns.Cursor[2] = 0;
  aniColumns.Cursor[3] = 0;
  aniColumns.BuildColumnTable();
}
