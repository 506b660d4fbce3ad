/*
 * Moves the data manager's settings between the settings file and the fields of one
 * CDataManagerSettings object. ReadIni runs three private steps over a shared reader, and several
 * values are corrected as they arrive: intervals and counts are limited, a board the configuration
 * does not offer is exchanged, and a manual stop is replaced. WriteIni walks the same keys in a
 * fixed order and stores the fields as they stand, so a correction made while loading reaches the
 * file at the next save. The key builders and the Parvel table helper serve both directions, which
 * keeps the key names and the table order identical for reading and writing. The fixed display
 * settings are separate from this: they change only the objects passed in.
 */
#include "app/data/DataManagerSettings.h"

#include <algorithm>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/SettingRecords.h"
#include "app/data/TesselIO.h"
#include "app/data/Utility.h"
#include "platform/core/numconv.h"

namespace {

constexpr const char* S = CDataManagerSettings::kSection;

// The result is the key name as it stands in the file, so Key1("TimerangeFreq", 3) gives
// "TimerangeFreq3". Changing the format would detach the values already stored. Callers pass
// c_str() of the temporary string straight into a read or write call, which is valid because the
// temporary lives until that call has returned.
std::string Key1(const char* stem, int i) { return plat::Format("%s%d", stem, i); }
// The underscore keeps the two indices apart: Key2("ParvelTimerangeFreq", 2, 7) gives
// "ParvelTimerangeFreq2_7".
std::string Key2(const char* stem, int i, int j) { return plat::Format("%s%d_%d", stem, i, j); }

// The four Parvel tables of one entry, in the order they are stored.
constexpr const char* kParvelStems[] = {"ParvelTimerangeFreq", "ParvelTimerangeDelayVal", "ParvelTimerangeDelayTiming",
                                        "ParvelCountingRateWarning"};

// Self is deduced as const or non-const, so WriteIni, a const method, gets pointers to const
// tables while ReadBoardTables gets writable ones from the same code. The pointers refer into the
// object passed in and must not outlive it.
template <typename Self>
auto ParvelTables(Self& s) {
  // This order must match kParvelStems entry by entry, because the loops use one index for both.
  // Swapping two entries here alone would load and save values under another table's key.
  return std::array{&s.ParvelTimerangeFreq, &s.ParvelTimerangeDelayVal, &s.ParvelTimerangeDelayTiming,
                    &s.ParvelCountingRateWarning};
}

// What replaces a board mode's manual stop in the two families of tables.
struct ManualStopRule {
  // Used when ReplaceManualStop is called for an automatic list; the other member serves the
  // manual list.
  boards::StopRole automaticReplacement;
  boards::StopRole manualReplacement;
};
using enum boards::StopRole;
// Indexed directly by board mode, so the rows must stay in that order. A raised kBoardModeCount
// needs a new row here, since a missing one would be zero-initialized without a compile error.
constexpr ManualStopRule kManualStopRules[CDataManagerSettings::kBoardModeCount] = {
    {kTime, kPeak},    // TCC900 card
    {kCycles, kPeak},  // Parvel board
    {kPeak, kPeak},    // TDC mode 0
    {kPeak, kPeak},    // TDC mode 1
    {kPeak, kPeak},    // TDC mode 2
};

}  // namespace

CDataManagerSettings::CDataManagerSettings() {
  // The member has no initializer in the class, so its 4 x 9 cells would be indeterminate without
  // this loop. The other three Parvel tables start at zero.
  for (auto& row : ParvelTimerangeFreq) row.fill(18);
}

// Only the board's manual stop is exchanged; every other index comes back unchanged. The rule
// names a role, and the board's own stop table turns it into an index, because the same role may
// sit at different places on different boards. For board mode 1 and its manual index, an automatic
// list gets the index of kCycles and a manual list that of kPeak.
int CDataManagerSettings::ReplaceManualStop(int boardMode, int stopIndex, bool automaticList) {
  // This check must come before the rule table is indexed.
  if (boardMode < 0 || boardMode >= kBoardModeCount) return stopIndex;
  const ManualStopRule& r = kManualStopRules[boardMode];
  const boards::StopTable* stops = boards::StopsOfColumn(boardMode);
  if (stops == nullptr || stopIndex != stops->manualIndex) return stopIndex;
  return stops->IndexOf(automaticList ? r.automaticReplacement : r.manualReplacement);
}

// The three steps fill separate fields and none reads what another has loaded, so their order
// carries no dependency. The result is 1 whatever the single reads deliver.
int CDataManagerSettings::ReadIni(const std::string& settingsPath) {
  const CTesselIO io(settingsPath);
  ReadGeneral(io);
  ReadBoardTables(io);
  ReadAnalysisAndSeries(io, settingsPath);
  return 1;
}

void CDataManagerSettings::ReadGeneral(const CTesselIO& io) {
  io.ReadInt(S, "AutoSaveOnOff", &AutoSaveOnOff);
  // The folder is looked up only when the switch is exactly 1; otherwise AutoSaveDir keeps the
  // value it had before the load.
  if (AutoSaveOnOff == 1) {
    std::string stored;
    io.ReadString(S, "AutoSaveDir", stored);
    MakeAbsolutePath(stored, AutoSaveDir);
  }

  io.ReadULong(S, "AniSMIntervalTime", &AniSMIntervalTime);
  io.ReadULong(S, "AniSMIntervalMin", &AniSMIntervalMin);
  io.ReadULong(S, "AniSMIntervalMax", &AniSMIntervalMax);
  // The lower limit is applied first and the upper one last, so the maximum wins if the file holds
  // a minimum above it. With limits 10 and 86400, a stored 5 becomes 10 and 100000 becomes 86400.
  // std::clamp would be undefined for reversed limits.
  AniSMIntervalTime = std::max(AniSMIntervalTime, AniSMIntervalMin);
  AniSMIntervalTime = std::min(AniSMIntervalTime, AniSMIntervalMax);

  // The position keys go through calls that take no section argument. WriteIni uses the same form
  // for them, and the two must stay alike for a position to be found again.
  io.ReadLong("TDCProgressPosX", &TDCProgressPosX);
  io.ReadLong("TDCProgressPosY", &TDCProgressPosY);
  io.ReadLong("ParvelProgressPosX", &ParvelProgressPosX);
  io.ReadLong("ParvelProgressPosY", &ParvelProgressPosY);
  io.ReadLong("X", &X);
  io.ReadLong("Y", &Y);
  io.ReadInt(S, "WriteOutTimingFiles", &WriteOutTimingFiles);
  io.ReadInt(S, "MonochromatorType", &MonochromatorType);
  io.ReadString(S, "SaveAsDir", SaveAsDir);

  // Emptying the list first lets a second load replace the names instead of appending to them. A
  // slot whose read reports false is skipped, so names in slots 0 and 2 end up as entries 0 and 1.
  SaveNameHistory.clear();
  for (int i = 0; i < kSaveNameHistoryMax; ++i) {
    std::string name;
    if (io.ReadString(S, Key1("SaveNameHistory", i).c_str(), name)) SaveNameHistory.push_back(name);
  }

  io.ReadDouble(S, "CountingRateMin", &CountingRateMin);
  io.ReadDouble(S, "IrisAdjustTolerance", &IrisAdjustTolerance);
  io.ReadDouble(S, "IrisAdjustOffset", &IrisAdjustOffset);
  io.ReadULong(S, "MoveWLWait", &MoveWLWait);
  io.ReadLong("X", &X);
  io.ReadLong("Y", &Y);
  io.ReadDouble(S, "SMEmExThreshold", &SMEmExThreshold);
  io.ReadULong(S, "SMPeakCountThreshold", &SMPeakCountThreshold);
  io.ReadInt(S, "BackgroundAverageCount", &BackgroundAverageCount);
  io.ReadULong(S, "BackgroundGetInterval", &BackgroundGetInterval);
  io.ReadInt(S, "TCC900ProtectAverageCount", &TCC900ProtectAverageCount);
  io.ReadLong("MainLeft", &MainLeft);
  io.ReadLong("MainTop", &MainTop);
  io.ReadLong("MainRight", &MainRight);
  io.ReadLong("MainBottom", &MainBottom);
  io.ReadInt(S, "WarmUpTime", &WarmUpTime);
  io.ReadInt(S, "ConfirmShutterState", &ConfirmShutterState);
  io.ReadInt(S, "AdjustCountingRateCount", &AdjustCountingRateCount);
  io.ReadDouble(S, "SMCountingRate", &SMCountingRate);
  io.ReadDouble(S, "IRFStagePointX", &IRFStagePointX);
  io.ReadDouble(S, "IRFStagePointY", &IRFStagePointY);
  io.ReadInt(S, "MeasMode", &MeasMode);
  io.ReadLong("XYStageSetDlgPosX", &XYStageSetDlgPosX);
  io.ReadLong("XYStageSetDlgPosY", &XYStageSetDlgPosY);
  io.ReadInt(S, "CountingRateDarkSub", &CountingRateDarkSub);
  // An average divides by its count, and the rate rings are sized by theirs.
  BackgroundAverageCount = std::clamp(BackgroundAverageCount, 1, kMaxAverageCount);
  // A stored 0 becomes 1 and a stored 5000 becomes 1000.
  TCC900ProtectAverageCount = std::clamp(TCC900ProtectAverageCount, 1, kMaxRingLength);
  // A menu entry the measurement menu lacks: "Single".
  if (MeasMode < 0 || MeasMode > 2) MeasMode = 0;
}

void CDataManagerSettings::ReadBoardTables(const CTesselIO& io) {
  // Must be read before UseBoard, since the configuration decides whether the stored board counts
  // at all and which kind is refused.
  io.ReadInt(S, "BoardConfig", &BoardConfig);
  switch (BoardConfig) {
    case BOARD_CONFIG_CARD_OR_PARVEL:
      io.ReadInt(S, "UseBoard", &UseBoard);
      // This configuration offers no TDC, so a stored TDC falls back to the card.
      if (UseBoard == BOARD_KIND_TDC) UseBoard = BOARD_KIND_TCC900;
      break;
    case BOARD_CONFIG_TDC_ONLY:
      // The UseBoard key is not consulted here, and the next save overwrites it with the TDC kind.
      UseBoard = BOARD_KIND_TDC;
      break;
    case BOARD_CONFIG_CARD_OR_TDC:
      io.ReadInt(S, "UseBoard", &UseBoard);
      if (UseBoard == BOARD_KIND_PARVEL) UseBoard = BOARD_KIND_TDC;
      break;
    default:
      // Reached for the card-only configuration and for any number the cases above do not name.
      UseBoard = BOARD_KIND_TCC900;
      break;
  }
  // The board table has an entry per kind.
  if (UseBoard < 0 || UseBoard >= kBoardKindCount) UseBoard = BOARD_KIND_TCC900;

  io.ReadInt(S, "XUnitMode", &XUnitMode);

  for (int i = 0; i < kTimeRangeCount; ++i) io.ReadInt(S, Key1("TimerangeFreq", i).c_str(), &TimerangeFreq[i]);
  const auto tables = ParvelTables(*this);
  // The table index runs innermost, so the four values of one mode and range are handled together.
  // WriteIni nests its loops the same way.
  for (int i = 0; i < kParvelChannelModes; ++i)
    for (int j = 0; j < kParvelTimeRanges; ++j)
      for (std::size_t t = 0; t < tables.size(); ++t)
        io.ReadInt(S, Key2(kParvelStems[t], i, j).c_str(), &(*tables[t])[i][j]);
}

void CDataManagerSettings::ReadAnalysisAndSeries(const CTesselIO& io, const std::string& settingsPath) {
  io.ReadInt(S, "AniMeasMode", &AniMeasMode);
  io.ReadInt(S, "GFactorType", &GFactorType);
  io.ReadString(S, "AniLogPath", AniLogPath);
  AniLogPath = IsFolderExisting(AniLogPath) ? GetFolderFromPath(settingsPath) : GetModuleFolder();

  // Loads one automatic and one manual table side by side and passes each entry through
  // ReplaceManualStop with the flag of its family. Stems and tables must be given in matching
  // order, or entries would land in the wrong table and follow the wrong rule.
  auto readPairs = [&](const char* autoStem, const char* manualStem, BoardModeTable& autoList,
                       BoardModeTable& manualList) {
    for (int i = 0; i < kBoardModeCount; ++i) {
      io.ReadInt(S, Key1(autoStem, i).c_str(), &autoList[i]);
      io.ReadInt(S, Key1(manualStem, i).c_str(), &manualList[i]);
      autoList[i] = ReplaceManualStop(i, autoList[i], true);
      manualList[i] = ReplaceManualStop(i, manualList[i], false);
    }
  };
  readPairs("DefaultConditionMultiEMWLAuto", "DefaultConditionMultiEMWLManual", DefaultConditionMultiEMWLAuto,
            DefaultConditionMultiEMWLManual);
  readPairs("DefaultConditionTimeSpectrumEMWLAuto", "DefaultConditionTimeSpectrumEMWLManual",
            DefaultConditionTimeSpectrumEMWLAuto, DefaultConditionTimeSpectrumEMWLManual);

  io.ReadInt(S, "TRESMaxCountEnable", &TRESMaxCountEnable);
  io.ReadInt(S, "TRESMaxCount", &TRESMaxCount);
  io.ReadInt(S, "CorrectionAcquisitionTimes", &CorrectionAcquisitionTimes);
  io.ReadDouble(S, "CorrectThreshold", &CorrectThreshold);
  io.ReadInt(S, "TRspectacorrection", &TRspectacorrection);
  io.ReadInt(S, "TRspectacorrectiondisplay", &TRspectacorrectiondisplay);
  io.ReadInt(S, "FullRangeCalcration", &FullRangeCalcration);
  io.ReadInt(S, "IrisForMultiEMWL", &IrisForMultiEMWL);
  io.ReadInt(S, "AnisotrophyMeasure", &AnisotrophyMeasure);
  // The count correction averages over its acquisitions.
  CorrectionAcquisitionTimes = std::clamp(CorrectionAcquisitionTimes, 1, kMaxAverageCount);

  // Depends on AnisotrophyMeasure having been read just above. While that is 0, a stored MeasType
  // of 1 is ignored and the field becomes 0, which the next save then writes back.
  if (AnisotrophyMeasure != 0)
    io.ReadInt(S, "MeasType", &MeasType);
  else
    MeasType = 0;
  // Only 0 and 1 are kinds of measurement, so a stored 2 becomes 0.
  if (MeasType < 0 || MeasType > 1) MeasType = 0;
}

int CDataManagerSettings::WriteIni(const std::string& settingsPath) const {
  // The writer works in batch mode and the results of the single writes are not looked at. Success
  // is known only from Commit at the end, so a new key has to be written before that call.
  CTesselIO io(settingsPath, CTesselIO::Mode::Batch);

  io.WriteInt(S, "AutoSaveOnOff", AutoSaveOnOff);
  if (AutoSaveOnOff == 1) {
    // The folder stays as the file states it (possibly relative).
    std::string stored;
    if (!io.ReadString(S, "AutoSaveDir", stored)) io.WriteString(S, "AutoSaveDir", AutoSaveDir);
  }
  io.WriteULong(S, "AniSMIntervalTime", AniSMIntervalTime);
  io.WriteULong(S, "AniSMIntervalMin", AniSMIntervalMin);
  io.WriteULong(S, "AniSMIntervalMax", AniSMIntervalMax);
  io.WriteLong("TDCProgressPosX", TDCProgressPosX);
  io.WriteLong("TDCProgressPosY", TDCProgressPosY);
  io.WriteLong("ParvelProgressPosX", ParvelProgressPosX);
  io.WriteLong("ParvelProgressPosY", ParvelProgressPosY);
  io.WriteLong("X", X);
  io.WriteLong("Y", Y);
  io.WriteInt(S, "WriteOutTimingFiles", WriteOutTimingFiles);
  io.WriteInt(S, "MonochromatorType", MonochromatorType);
  io.WriteString(S, "SaveAsDir", SaveAsDir);
  // The position in the list becomes the slot number. Loading looks at slots 0 to 4 only, so
  // whoever fills the list should keep to kSaveNameHistoryMax names.
  for (std::size_t i = 0; i < SaveNameHistory.size(); ++i)
    io.WriteString(S, Key1("SaveNameHistory", static_cast<int>(i)).c_str(), SaveNameHistory[i]);
  io.WriteDouble(S, "CountingRateMin", CountingRateMin);
  io.WriteDouble(S, "IrisAdjustTolerance", IrisAdjustTolerance);
  io.WriteDouble(S, "IrisAdjustOffset", IrisAdjustOffset);
  io.WriteULong(S, "MoveWLWait", MoveWLWait);
  io.WriteLong("X", X);
  io.WriteLong("Y", Y);
  io.WriteDouble(S, "SMEmExThreshold", SMEmExThreshold);
  io.WriteULong(S, "SMPeakCountThreshold", SMPeakCountThreshold);
  io.WriteInt(S, "BackgroundAverageCount", BackgroundAverageCount);
  io.WriteULong(S, "BackgroundGetInterval", BackgroundGetInterval);
  io.WriteInt(S, "TCC900ProtectAverageCount", TCC900ProtectAverageCount);
  io.WriteLong("MainLeft", MainLeft);
  io.WriteLong("MainTop", MainTop);
  io.WriteLong("MainRight", MainRight);
  io.WriteLong("MainBottom", MainBottom);
  io.WriteInt(S, "WarmUpTime", WarmUpTime);
  io.WriteInt(S, "ConfirmShutterState", ConfirmShutterState);
  io.WriteDouble(S, "SMCountingRate", SMCountingRate);
  io.WriteInt(S, "AdjustCountingRateCount", AdjustCountingRateCount);
  io.WriteDouble(S, "IRFStagePointX", IRFStagePointX);
  io.WriteDouble(S, "IRFStagePointY", IRFStagePointY);
  io.WriteInt(S, "MeasMode", MeasMode);
  io.WriteInt(S, "MeasType", MeasType);
  io.WriteLong("XYStageSetDlgPosX", XYStageSetDlgPosX);
  io.WriteLong("XYStageSetDlgPosY", XYStageSetDlgPosY);
  io.WriteInt(S, "CountingRateDarkSub", CountingRateDarkSub);
  io.WriteInt(S, "UseBoard", UseBoard);
  io.WriteInt(S, "BoardConfig", BoardConfig);
  io.WriteInt(S, "XUnitMode", XUnitMode);
  for (int i = 0; i < kTimeRangeCount; ++i) io.WriteInt(S, Key1("TimerangeFreq", i).c_str(), TimerangeFreq[i]);
  const auto tables = ParvelTables(*this);
  for (int i = 0; i < kParvelChannelModes; ++i)
    for (int j = 0; j < kParvelTimeRanges; ++j)
      for (std::size_t t = 0; t < tables.size(); ++t)
        io.WriteInt(S, Key2(kParvelStems[t], i, j).c_str(), (*tables[t])[i][j]);
  io.WriteInt(S, "AniMeasMode", AniMeasMode);
  io.WriteInt(S, "GFactorType", GFactorType);
  io.WriteString(S, "AniLogPath", AniLogPath);
  for (int i = 0; i < kBoardModeCount; ++i) {
    io.WriteInt(S, Key1("DefaultConditionMultiEMWLAuto", i).c_str(), DefaultConditionMultiEMWLAuto[i]);
    io.WriteInt(S, Key1("DefaultConditionMultiEMWLManual", i).c_str(), DefaultConditionMultiEMWLManual[i]);
  }
  for (int i = 0; i < kBoardModeCount; ++i) {
    io.WriteInt(S, Key1("DefaultConditionTimeSpectrumEMWLAuto", i).c_str(), DefaultConditionTimeSpectrumEMWLAuto[i]);
    io.WriteInt(S, Key1("DefaultConditionTimeSpectrumEMWLManual", i).c_str(),
                DefaultConditionTimeSpectrumEMWLManual[i]);
  }
  io.WriteInt(S, "TRESMaxCountEnable", TRESMaxCountEnable);
  io.WriteInt(S, "TRESMaxCount", TRESMaxCount);
  io.WriteInt(S, "CorrectionAcquisitionTimes", CorrectionAcquisitionTimes);
  // Stored as a whole number: 5000.6 is written as "5001" and comes back as 5001, so an object
  // with a fractional threshold does not compare equal after a save and load.
  io.WriteString(S, "CorrectThreshold", plat::Format("%.0f", CorrectThreshold));
  io.WriteInt(S, "TRspectacorrection", TRspectacorrection);
  io.WriteInt(S, "TRspectacorrectiondisplay", TRspectacorrectiondisplay);
  io.WriteInt(S, "FullRangeCalcration", FullRangeCalcration);
  io.WriteInt(S, "IrisForMultiEMWL", IrisForMultiEMWL);
  io.WriteInt(S, "AnisotrophyMeasure", AnisotrophyMeasure);
  return io.Commit();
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
  // The index is zero-based, so 2 and 3 are the third and fourth cursor columns.
  aniColumns.Cursor[2] = 0;
  aniColumns.Cursor[3] = 0;
  // Called last, once the three column flags above have their final values.
  aniColumns.BuildColumnTable();
}
