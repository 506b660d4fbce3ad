/*
 * Loads the settings and timing records at start, looks up timing entries and writes the records
 * back at exit. Initialize checks the settings file, reads its sections, then the timing files,
 * and only then marks the object initialised; Terminate does nothing without that mark. Loading
 * and saving share the section names below, so both follow a change there. The guided-measurement
 * conditions live in a separate file: they are read along with the settings but saved by a call of
 * their own. The lifetime conditions are touched under the list lock because the measurement
 * worker uses them too.
 */
#include "app/data/DataManager.h"

#include "app/boardfacts/BoardDescription.h"
#include "app/data/TesselIO.h"
#include "app/data/Utility.h"
#include "platform/core/log.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "platform/core/text.h"

namespace {

// These names are keys in settings files already written: a renamed section is no longer found,
// and its stored values are not read.
constexpr const char kFittingSetupSection[] = "FittingSetupData";
constexpr const char kAniColSection[] = "AnisotropyColSelectData";
constexpr const char kLifetimeColSection[] = "LifetimeColSelectData";
constexpr const char kIRFColSection[] = "IRFColSelectData";
constexpr const char kSpectColSection[] = "SpectColSelectData";
constexpr const char kReportModeSection[] = "ReportModeSelectEXWLData";
constexpr const char kCorrectionSection[] = "CorrectionData";
constexpr const char kLifetimeSaveSection[] = "LifetimeSaveSetupData";
constexpr const char kSpectrumSaveSection[] = "SpectrumSaveSetupData";
// The three stems are completed with a board kind by Section, giving one section for each kind.
constexpr const char kIRFCondStem[] = "IRFMeasCond";
constexpr const char kLifetimeCondStem[] = "LifetimeMeasCond";
constexpr const char kSpectCondStem[] = "SpectMeasCond";
// Graph scales in the order they are read and written, with their sections.
struct ScaleSection {
  GraphScaleIndex index;
  const char* section;
};
// The index picks the slot in m_GraphScale, so rows need not follow the enum: GRAPH_IRF is 3 yet
// comes first. A scale without a row would be neither loaded nor saved. The section texts must
// keep their spelling to match existing files.
constexpr ScaleSection kScaleSections[] = {
    {GRAPH_IRF, "GraphScale_IRF"},
    {GRAPH_LIFETIME_ANALYSIS, "GraphScale_Lifetime_Analzye"},
    {GRAPH_LIFETIME_RESIDUAL, "GraphScale_Lifetime_Residue"},
    {GRAPH_SPECT, "GraphScale_Spect"},
    {GRAPH_ANI_LIFETIME, "GraphScale_Anisotropy_Lifetime"},
    {GRAPH_ANI_ANALYSIS, "GraphScale_Anisotropy_Analyze"},
    {GRAPH_ANI_RESIDUAL, "GraphScale_Anisotropy_Residue"},
};

// Section("IRFMeasCond", 2) gives "IRFMeasCond2".
std::string Section(const char* stem, int k) { return plat::Format("%s%d", stem, k); }

}  // namespace

CDataManager::CDataManager() : m_ProgramFolder(GetModuleFolder()) {}

// Ends the keeping of the file's contents that Initialize began; with no path set there is nothing
// to end.
CDataManager::~CDataManager() {
  if (!m_SettingsPath.empty()) plat::KeepProfileContents(m_SettingsPath, false);
}

std::string CDataManager::GetSMConditionPath() const {
  return plat::JoinPath(m_ProgramFolder, plat::ResolveNoCase(m_ProgramFolder, CSMCondition::kFileName));
}

// The answer follows the BoardConfig held in m_Settings, so it reflects the file only after
// LoadSettings.
bool CDataManager::IsTDCConfig() const {
  return boards::DescriptionOf(BOARD_KIND_TDC).MeasuresIn(m_Settings.BoardConfig);
}

// When a first call fails at the timing files, the settings are already loaded but m_Initialized
// stays 0, so Terminate will not write them back.
int CDataManager::Initialize(const std::string& settingsPath, std::string& error) {
  if (!plat::FileExists(settingsPath)) {
    error = plat::FileNameOf(settingsPath) + DataManagerText::kIsMissing;
    return 0;
  }
  // A second call with another file first ends the keeping of the old one; with the same path the
  // keeping simply goes on.
  if (!m_SettingsPath.empty() && m_SettingsPath != settingsPath) plat::KeepProfileContents(m_SettingsPath, false);
  m_SettingsPath = settingsPath;
  // The file may go while the program runs: what was read of it is written
  // back with the values of the exit, sections nobody writes included.
  plat::KeepProfileContents(settingsPath);
  LoadSettings(settingsPath);
  if (!LoadTimingFiles(error)) return 0;
  // Without an XY stage the position columns are switched off. This has to follow LoadSettings,
  // which reads both the flag and the three selections and would otherwise overwrite the zeros;
  // each list is rebuilt after its flag changes.
  if (m_AppSetting.UseXYStage == 0) {
    m_LifetimeColSelect.XYPos = 0;
    m_LifetimeColSelect.BuildColumnTable();
    m_IRFColSelect.XYPos = 0;
    m_IRFColSelect.BuildColumnList();
    m_SpectColSelect.XYPos = 0;
    m_SpectColSelect.BuildColumnList();
  }
  m_Initialized = 1;
  return 1;
}

// Clearing m_Initialized at the end makes a second call do nothing. Only the settings file decides
// m_SettingsWritten; a failure of the timing files is logged and leaves it alone.
void CDataManager::Terminate() {
  if (!m_Initialized) return;
  DeleteAllProfiles();
  // A failed write goes to the log; the shell tells the operator at exit.
  m_SettingsWritten = SaveSettings(m_SettingsPath) == 1;
  if (!m_SettingsWritten) plat::AppendLogLine(plat::kProgramLog, "Settings could not be written to " + m_SettingsPath);
  if (SaveTimingFiles() != 1) plat::AppendLogLine(plat::kProgramLog, "Timing files could not be written");
  m_Initialized = 0;
}

// The order matters: several steps correct a record read earlier, and would be undone if that
// record were read after them. Results of the single reads are not collected, so the return value
// is 1 even if sections are absent.
int CDataManager::LoadSettings(const std::string& path) {
  const std::string smcPath = GetSMConditionPath();
  m_FittingSetup.ReadIni(path, kFittingSetupSection);
  for (const ScaleSection& s : kScaleSections) m_GraphScale[s.index].ReadIni(path, s.section);
  {
    // The lock is needed for the lifetime conditions, which the worker may set; it is released
    // before the remaining sections are read.
    auto lock = LockLists();
    for (int k = 0; k < kBoardKindCount; ++k) {
      m_IRFMeasCond[k].ReadIni(path, Section(kIRFCondStem, k).c_str());
      // An IRF is held with a single emission wavelength whatever the file says; SaveSettings sets
      // the same again before writing.
      m_IRFMeasCond[k].MultiEMWL = EMWL_SINGLE;
      // A stop the board refuses for an IRF (the Parvel board's cursor) becomes the peak.
      const int refused = boards::DescriptionOf(k).irfRefusedStop;
      // A negative irfRefusedStop means that the board refuses no stop, so the index from the file
      // is kept.
      if (refused >= 0 && m_IRFMeasCond[k].StopConditionIndex == refused) m_IRFMeasCond[k].StopConditionIndex = 0;
      m_LifetimeMeasCond[k].ReadIni(path, Section(kLifetimeCondStem, k).c_str());
      m_SpectMeasCond[k].ReadIni(path, Section(kSpectCondStem, k).c_str());
    }
  }
  m_AniMeasCond.ReadIni(path, CAniMeasCondData::kSection);
  m_AniColSelect.ReadIni(path, kAniColSection);
  m_LifetimeColSelect.ReadIni(path, kLifetimeColSection);
  m_IRFColSelect.ReadIni(path, kIRFColSection);
  m_SpectColSelect.ReadIni(path, kSpectColSection);
  m_ReportMode.ReadIni(path, kReportModeSection);
  m_Correction.ReadIni(path, kCorrectionSection);
  m_Settings.ReadIni(path);
  // Comes after the graph scales, the anisotropy columns and m_Settings have been read, so that
  // the fixed values replace those from the file.
  CDataManagerSettings::ApplyFixedDisplaySettings(m_GraphScale[GRAPH_LIFETIME_ANALYSIS],
                                                  m_GraphScale[GRAPH_LIFETIME_RESIDUAL], m_GraphScale[GRAPH_IRF],
                                                  m_GraphScale[GRAPH_ANI_LIFETIME], m_GraphScale[GRAPH_ANI_ANALYSIS],
                                                  m_GraphScale[GRAPH_ANI_RESIDUAL], m_AniColSelect);
  m_LifetimeSaveSetup.ReadIni(path, kLifetimeSaveSection);
  m_SpectrumSaveSetup.ReadIni(path, kSpectrumSaveSection);
  // These come from the file in the program folder, not from the settings file at path.
  for (int k = 0; k < kBoardKindCount; ++k) m_SMCondition[k].ReadIni(smcPath, CSMCondition::SectionOf(k).c_str(), 1);
  m_AniSMCondition.ReadIni(smcPath, CSMCondition::kAniSection, 0);
  m_AppSetting.ReadIni(path);
  // Needs both records: m_Settings supplies the mode and m_AppSetting the stage flag. Reading
  // m_Settings later would bring the stored mode back.
  if (m_AppSetting.UseXYStage == 0) m_Settings.MeasMode = 0;
  m_TimeSpectrumCond.ReadIni(path, CTimeSpectrumCond::kSettingsSection, 1);
  // The boundaries are held in ns; the factor is always that of the unit
  // shown, whatever an older settings file wrote beside them.
  m_TimeSpectrumCond.XUnit = GetTimeUnitFactor();
  return 1;
}

int CDataManager::SaveSettings(const std::string& path) {
  if (m_AppSetting.UseXYStage == 0) {
    m_LifetimeColSelect.XYPos = m_SavedXYPosColumn[0];
    m_IRFColSelect.XYPos = m_SavedXYPosColumn[1];
    m_SpectColSelect.XYPos = m_SavedXYPosColumn[2];
  }
  // Each result is joined with a bitwise and, so every section is still tried after a failure. The
  // writers must therefore return exactly 0 or 1: a return of 2 would turn ok into 0, as 1 & 2 is
  // 0.
  int ok = 1;
  {
    // Held while the condition sections are written, so the worker cannot change a lifetime
    // condition halfway through its section.
    auto lock = LockLists();
    for (int k = 0; k < kBoardKindCount; ++k) {
      m_IRFMeasCond[k].MultiEMWL = EMWL_SINGLE;
      ok &= m_IRFMeasCond[k].WriteIni(path, Section(kIRFCondStem, k).c_str(), k);
      ok &= m_LifetimeMeasCond[k].WriteIni(path, Section(kLifetimeCondStem, k).c_str(), k);
      ok &= m_SpectMeasCond[k].WriteIni(path, Section(kSpectCondStem, k).c_str());
    }
  }
  ok &= m_AniMeasCond.WriteIni(path, CAniMeasCondData::kSection);
  ok &= m_FittingSetup.WriteIni(path, kFittingSetupSection);
  for (const ScaleSection& s : kScaleSections) ok &= m_GraphScale[s.index].WriteIni(path, s.section);
  ok &= m_AniColSelect.WriteIni(path, kAniColSection);
  ok &= m_LifetimeColSelect.WriteIni(path, kLifetimeColSection);
  ok &= m_IRFColSelect.WriteIni(path, kIRFColSection);
  ok &= m_SpectColSelect.WriteIni(path, kSpectColSection);
  ok &= m_ReportMode.WriteIni(path, kReportModeSection);
  ok &= m_Correction.WriteIni(path, kCorrectionSection);
  ok &= m_Settings.WriteIni(path);
  ok &= m_LifetimeSaveSetup.WriteIni(path, kLifetimeSaveSection);
  ok &= m_SpectrumSaveSetup.WriteIni(path, kSpectrumSaveSection);
  ok &= m_AppSetting.WriteIni(path);
  ok &= m_TimeSpectrumCond.WriteIni(path, CTimeSpectrumCond::kSettingsSection);
  return ok;
}

int CDataManager::SaveSMConditions() {
  const std::string smcPath = GetSMConditionPath();
  const int board = m_Settings.UseBoard;
  // A board kind outside the table has no condition to save; this counts as success and the
  // anisotropy condition is not written either.
  if (board < 0 || board >= kBoardKindCount) return 1;
  // Copies: the worker writes the conditions during a series; the file is
  // written outside the lock.
  CSMCondition current, ani;
  {
    auto lock = LockLists();
    current = m_SMCondition[board];
    ani = m_AniSMCondition;
  }
  int ok = current.WriteIni(smcPath, CSMCondition::SectionOf(board).c_str(), 1, board);
  // Tried even when the first write failed; the result is 1 only if both succeeded.
  ok &= ani.WriteIni(smcPath, CSMCondition::kAniSection, 0, board);
  return ok;
}

// ---- Timing files -----------------------------------------------------------

int CDataManager::LoadTimingFiles(std::string& error) {
  // Both LED files are required and are checked in turn. If the TDC file is missing, the board
  // record has already been read, while the external-light tables still hold what they held
  // before.
  const std::string timingFolder = plat::JoinPath(m_ProgramFolder, plat::ResolveNoCase(m_ProgramFolder, kTimingFolder));
  const std::string boardFile = plat::JoinPath(timingFolder, plat::ResolveNoCase(timingFolder, kBoardLEDTimingFile));
  const std::string tdcFile = plat::JoinPath(timingFolder, plat::ResolveNoCase(timingFolder, kTDCLEDTimingFile));
  const std::string extFolder = plat::JoinPath(timingFolder, plat::ResolveNoCase(timingFolder, kExternalLightFolder));

  if (!plat::FileExists(boardFile)) {
    error = std::string(kBoardLEDTimingFile) + DataManagerText::kIsMissing;
    return 0;
  }
  m_BoardLEDTiming.LEDRecord = 1;
  m_BoardLEDTiming.ReadBoardIni(boardFile);
  if (!plat::FileExists(tdcFile)) {
    error = std::string(kTDCLEDTimingFile) + DataManagerText::kIsMissing;
    return 0;
  }
  m_TDCLEDTiming.LEDRecord = 1;
  m_TDCLEDTiming.ReadTDCIni(tdcFile);

  // Emptied first so that loading again does not append every entry a second time.
  m_BoardExtLightTable.clear();
  m_TDCExtLightTable.clear();
  // External light is optional: a missing folder is created, and if that fails the load still
  // succeeds with both tables empty.
  if (!plat::FolderExists(extFolder) && !plat::CreateFolders(extFolder)) return 1;
  // One working record for every file: a key a file lacks keeps the value
  // of the file read before it. Listings are sorted, so this is the same
  // on every file system.
  CTimingSettingData work;
  const std::string prefix = kTDCFilePrefix;
  for (const std::string& name : plat::ListFolder(extFolder, plat::ListKind::Files, "*.txt")) {
    // The pattern "*.txt" also matches the TDC files, so names starting with the prefix are left
    // for the second loop: "Quillon-01-a.txt" is skipped here and read there.
    if (name.compare(0, prefix.size(), prefix) == 0) continue;
    work.ReadBoardIni(plat::JoinPath(extFolder, name));
    m_BoardExtLightTable.push_back(work);
  }
  // The working record is not reset between the loops, so the first TDC file starts from the
  // values of the last board file. An entry's index is its place in the listing, so adding a file
  // can shift later ones.
  for (const std::string& name : plat::ListFolder(extFolder, plat::ListKind::Files, prefix + "*.txt")) {
    work.ReadTDCIni(plat::JoinPath(extFolder, name));
    m_TDCExtLightTable.push_back(work);
  }
  return 1;
}

int CDataManager::SaveTimingFiles() {
  // Writing switched off counts as success, which keeps Terminate from logging a failure.
  if (m_Settings.WriteOutTimingFiles == 0) return 1;
  // No path is passed, so each record supplies its own file; a failed write does not stop the
  // others.
  int ok = m_BoardLEDTiming.WriteBoardIni();
  for (const CTimingSettingData& t : m_BoardExtLightTable) ok &= t.WriteBoardIni();
  ok &= m_TDCLEDTiming.WriteTDCIni();
  for (const CTimingSettingData& t : m_TDCExtLightTable) ok &= t.WriteTDCIni();
  return ok;
}

bool CDataManager::UsesTdcTables(int boardKind) { return boards::DescriptionOf(boardKind).UsesTdcTables(); }

// Takes no lock itself. The pointer leads into the table's vector, so it must not be kept across a
// reload or any change of the table's size. A table of three accepts indexes 0 to 2; the negative
// test comes before the cast, which would turn -1 into a huge number.
const CTimingSettingData* CDataManager::GetTimingSetting(int boardKind, int index) const {
  const std::vector<CTimingSettingData>& table = UsesTdcTables(boardKind) ? m_TDCExtLightTable : m_BoardExtLightTable;
  if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return nullptr;
  return &table[static_cast<std::size_t>(index)];
}

std::optional<CTimingSettingData> CDataManager::TimingSettingCopy(int boardKind, int index) const {
  auto lock = LockLists();
  const CTimingSettingData* t = GetTimingSetting(boardKind, index);
  if (t == nullptr) return std::nullopt;
  // The copy is made before the lock is released, so the caller's record is unaffected by later
  // edits of the table.
  return *t;
}
