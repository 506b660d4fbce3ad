// Saving a whole data set. Every file of one save is staged beside its place
// and all take their places at one commit, so a save that stops or fails at
// any point leaves the previous data set whole, or the new one.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <system_error>
#include <utility>

#include "app/data/DataManager.h"
#include "app/data/DataSetFiles.h"
#include "app/data/ProfileMem.h"
#include "app/data/SetFileComment.h"
#include "app/data/TesselIO.h"
#include "app/data/Utility.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/staged_writes.h"
#include "platform/core/text.h"

namespace {

constexpr const char kOrderSection[] = "FileOrder";
constexpr const char kAniIndexName[] = "Index.aset";

// A series as exactly n values (missing ones 0), so that a profile whose
// series lengths disagree never makes a copy read past one of them.
std::vector<double> Exactly(const Series& s, int n) {
  const std::size_t want = static_cast<std::size_t>(n > 0 ? n : 0);
  std::vector<double> out(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(want, s.size())));
  out.resize(want, 0.0);
  return out;
}

// The first n values of s, read in place when s holds them all, else from
// padded, made as Exactly(s, n).
const double* ValuesOf(const Series& s, int n, std::vector<double>& padded) {
  if (n > 0 && s.size() >= static_cast<std::size_t>(n)) return s.data();
  padded = Exactly(s, n);
  return padded.data();
}

const std::vector<std::string>& NoNames() {
  static const std::vector<std::string> none;
  return none;
}

tagANALYZECONDITION BlockOf(const CMeasCondition& c) {
  tagANALYZECONDITION b;
  std::memset(&b, 0, sizeof b);
  c.ToAnalyzeCondition(&b);
  return b;
}

tagSPECTMEASCONDITION BlockOf(const CSpectMeasCond& c) {
  tagSPECTMEASCONDITION b;
  std::memset(&b, 0, sizeof b);
  c.ToSpectMeasCondition(&b);
  return b;
}

void AddSpectrum(CProfileMemSpect& mem, const CSpectProfData& s, const std::string& fileName) {
  std::vector<double> paddedX, paddedY;
  const double* x = ValuesOf(s.Wavelength, s.PointCount, paddedX);
  const double* y = ValuesOf(s.Values, s.PointCount, paddedY);
  if (mem.AddProfile(x, y, s.PointCount, "", fileName, s.Name) != 0)
    mem.conditions.push_back(BlockOf(s.SpectCondition));
}

// The save's folder and its three subfolders, made where missing (each one
// made goes into made); false when one cannot be made or a subfolder is a
// link (it would take the save's files elsewhere).
bool MakeSaveFolders(const std::string& folder, std::initializer_list<std::string> subfolders,
                     std::vector<std::string>& made) {
  auto make = [&made](const std::string& d) {
    if (IsFolderExisting(d)) return true;
    if (!CreateFolder(d)) return false;
    made.push_back(d);
    return true;
  };
  if (!make(folder)) return false;
  for (const std::string& d : subfolders)
    if (!make(d)) return false;
  for (const std::string& d : subfolders)
    if (dataset::IsLink(d)) return false;
  return true;
}

// The folders a save made, removed again (when empty) unless the save
// empties the list: a failed save leaves no folder of its own behind.
struct FoldersMade {
  std::vector<std::string> paths;
  ~FoldersMade() {
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) ::rmdir(it->c_str());
  }
};

// The set file's title: the decay's name and the parts the save set-up asks for.
std::string SetTitleOf(const CLifetimeProfData& p, const CLifetimeSaveSetupData& setup,
                       const std::vector<std::string>& ledNames, const ICountingBoardInfo* tdcBoard) {
  std::string title = p.Name;
  std::string ex, em, tr, sc, rate;
  p.GetFileNameParts(ex, em, tr, sc, rate, ledNames, tdcBoard);
  const std::pair<int32_t, const std::string*> parts[] = {{setup.ExcitationWL, &ex},
                                                          {setup.EmissionWL, &em},
                                                          {setup.TimeRange, &tr},
                                                          {setup.StopCondition, &sc},
                                                          {setup.Frequency, &rate}};
  for (const auto& [flag, part] : parts)
    if (flag != 0) title += "_" + *part;
  return title;
}

// The decay's files into mem under base + extension: the counts, the IRF
// (with the block of the matching IRF when there is one), the fit and the
// residual; false when the memory does not take one of them.
bool AddDecayFiles(CProfileMem& mem, const CLifetimeProfData& p, const std::string& base,
                   const tagANALYZECONDITION& block, const CIRFProfData* irf) {
  const int n = p.PointCount;
  std::vector<double> paddedX, paddedY;
  const double* x = ValuesOf(p.Time, n, paddedX);
  bool whole = true;
  auto add = [&](const Series& y, const char* ext, const tagANALYZECONDITION& b) {
    if (mem.AddProfile(x, ValuesOf(y, n, paddedY), n, "", base + ext, p.Name) != 0)
      mem.conditions.push_back(b);
    else
      whole = false;
  };
  add(p.Counts, ".dat", block);
  if (p.HasIRF != 0) add(p.IRF, ".irf", irf != nullptr ? BlockOf(irf->MeasCondition) : block);
  if (p.ComponentCount >= 1) {
    add(p.Fit, ".fit", block);
    add(p.Residual, ".res", block);
  }
  return whole;
}

// The set file's fit results, cursors and shift (the comment aside).
void FillSetParameters(tagSETFILEPARAMETER& prm, const CLifetimeProfData& p) {
  constexpr int kComponents = CDataManager::kFitComponents;
  if (p.ComponentCount >= 1) {
    const int k = std::min(p.ComponentCount, kComponents);
    for (int c = 0; c < kComponents; ++c) {
      prm.Tau[c] = c < k ? p.Tau[static_cast<std::size_t>(c)] : 0.0;
      prm.A[c] = p.A[static_cast<std::size_t>(c)];
    }
    prm.X2 = p.ChiSquare;
    prm.NExp = p.ComponentCount;
    prm.MaxIntensity = GetMaxValue(p.Counts, nullptr);
    for (int c = 0; c < 4; ++c) prm.CursorIndex[c] = p.CursorIndex[static_cast<std::size_t>(c)];
    prm.Background = p.Background;
  } else {
    for (int c = 0; c < 4; ++c)
      prm.CursorIndex[c] = FindNearestIndexInArray(p.TimeDisplay, p.CursorTime[static_cast<std::size_t>(c)], true);
  }
  prm.ExcitationShift = p.IRFShift;
}

// A path as one spelling: absolute, without "." or ".." or doubled separators.
std::string OneSpelling(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(path, ec);
  return (ec ? std::filesystem::path(path) : abs).lexically_normal().string();
}

// Every file the data set in folder names through its indexes: the index
// itself, its sets and the files each set names, the IRF and spectrum
// indexes with their files. Only files that are there, each by the name it
// has on disk. None without the data-set index.
std::vector<std::string> FilesNamedByIndex(const std::string& folder, const std::string& zelName) {
  std::vector<std::string> out;
  const std::string zel = plat::JoinPath(folder, zelName);
  if (!plat::FileExists(zel)) return out;
  out.push_back(zel);
  auto add = [&out](const std::string& sub, const std::string& name) {
    const std::string path = dataset::PathInFolder(sub, name);
    if (!path.empty() && (plat::FileExists(path) || dataset::IsLink(path))) out.push_back(path);
    return path;
  };
  int count = 0;
  CTesselIO(zel).ReadInt(dataset::kZelSection, "SetFileCount", &count);
  for (const std::string& setName : dataset::ReadNumberedKeys(zel, dataset::kZelSection, "SetFileName", count)) {
    const std::string set = add(folder, setName);
    std::vector<std::string> files;
    if (set.empty() || TESSEL_ListSetfile(set.c_str(), &files) <= 0) continue;
    // The set's files lie beside it (the library finds them there).
    for (const std::string& file : files) add(folder, plat::FileNameOf(file));
  }
  for (const char* sub : {"IRF", "PRF"}) {
    const std::string dir = plat::JoinPath(folder, sub);
    const std::string index = plat::JoinPath(dir, std::string(sub) == "IRF" ? "IRFIndex" : "ProfileIndex");
    if (!plat::FileExists(index)) continue;
    add(dir, plat::FileNameOf(index));
    const CTesselIO io(index);
    int files = 0;
    io.ReadInt(kOrderSection, "FileCount", &files);
    for (const std::string& n : dataset::ReadNumberedKeys(index, kOrderSection, "File", files)) add(dir, n);
    std::string full;
    if (io.ReadValueBytes(kOrderSection, "TimeSpectFullSpan", full) == 1) add(dir, full);
  }
  return out;
}

// What only the previous index named goes once the new set is in place:
// every file named there that this save did not write. A file the new
// index names is one this save wrote.
void RemoveWhatOnlyTheOldIndexNamed(const std::vector<std::string>& named, const std::vector<std::string>& written) {
  std::set<std::string> kept;
  for (const std::string& w : written) kept.insert(OneSpelling(w));
  for (const std::string& n : named)
    if (kept.count(OneSpelling(n)) == 0) ::unlink(n.c_str());
}

// The folder is listed as under way while its save runs (see
// dataset::SavesUnderWay); a save of no record lists nothing.
class UnderWay {
 public:
  UnderWay(const std::string& record, const std::string& folder) : m_Record(record), m_Folder(OneSpelling(folder)) {
    if (!record.empty()) m_Record.Add(m_Folder);
  }
  ~UnderWay() { m_Record.Remove(m_Folder); }
  UnderWay(const UnderWay&) = delete;
  UnderWay& operator=(const UnderWay&) = delete;

 private:
  dataset::SavesUnderWay m_Record;
  std::string m_Folder;
};

}  // namespace

int CDataManager::WriteSetFileComment(CLifetimeProfData& profile, std::string& text) {
  return ::WriteSetFileComment(profile, m_CurrentBGSetup, text);
}

int CDataManager::ParseSetFileComment(CLifetimeProfData& profile, const char* text) {
  return ::ParseSetFileComment(profile, text);
}

int CDataManager::SaveDataSet(const std::string& folder, int markSaved, int writeIndexes, int profileIndex) {
  ListLock lock = LockLists();
  const std::string name = GetFileNameFromPath(folder);
  const std::string f = folder + "/";
  const std::string irfFolder = f + "IRF";
  const std::string prfFolder = f + "PRF";
  const std::string aniFolder = f + "ANI";
  const bool series = profileIndex != -1;
  // The index is named after the folder; a name with no room for ".zel"
  // is refused before anything is written.
  if ((writeIndexes != 0 || series) && name.size() + 4 > plat::kMaxFileNameBytes) return 0;
  // Listed while it runs: a save stopped by a kill is tidied at the next start.
  const UnderWay underWay(SavesRecordPath(), folder);
  // What a save of this folder left when it was stopped is finished (or
  // dropped) first: this save starts from a whole data set.
  if (!plat::RecoverStagedWrites(folder)) return 0;
  // A whole data set saved over another replaces it: what only the old
  // index named goes once the new set is in place.
  const std::vector<std::string> named =
      !series && writeIndexes != 0 ? FilesNamedByIndex(folder, name + ".zel") : std::vector<std::string>{};
  FoldersMade made;
  if (!MakeSaveFolders(folder, {irfFolder, prfFolder, aniFolder}, made.paths)) return 0;
  // Every file of the save takes its place at one commit: a save that stops
  // or fails anywhere leaves the previous data set whole (returning early
  // drops what was staged, then the folders made).
  plat::StagedWrites staged(folder);

  SaveLifetimeMatrix(f);

  const std::vector<std::string>& ledNames = m_Instrument != nullptr ? m_Instrument->GetLEDNames() : NoNames();
  std::vector<std::string> setNames;
  // Profiles of equal names would write each other's files.
  std::set<std::string> usedSets, usedTitles;
  CProfileMem mem;
  for (int i = 0; i < static_cast<int>(m_LifetimeList.size()); ++i) {
    if (profileIndex != -1 && i != profileIndex) continue;
    CLifetimeProfData& p = *m_LifetimeList[static_cast<std::size_t>(i)];
    const CLifetimeProfData& cp = p;  // read only: unmade series stay unmade
    mem.Clear();
    std::memset(&mem.parameter, 0, sizeof mem.parameter);
    const tagANALYZECONDITION block = BlockOf(p.MeasCondition);

    const std::string setName =
        dataset::UniqueFileName(usedSets, SetTitleOf(cp, m_LifetimeSaveSetup, ledNames, m_TDCBoard), ".set");
    std::string title = dataset::UniqueFileName(usedTitles, p.Name, ".dat");
    title.resize(title.size() - 4);

    const CIRFProfData* irf =
        p.HasIRF != 0 && p.MeasCondition.Version >= 1 ? FindIRFByCondition(p.MeasCondition) : nullptr;
    const bool whole = AddDecayFiles(mem, cp, f + title, block, irf);

    FillSetParameters(mem.parameter, cp);
    std::string comment;
    WriteSetFileComment(p, comment);
    plat::CopyToField(mem.parameter.Comment, sizeof mem.parameter.Comment, plat::CutUtf8(comment, 1024));

    mem.type = p.FitMode != 0 ? PROFMEM_TAUFIT_SET : PROFMEM_DECAY_SET;
    // A set missing one of its profiles is not saved as if whole.
    if (!whole) return 0;
    if (mem.Save((f + setName).c_str(), 0) != 1) return 0;
    setNames.push_back(setName);
  }

  // A series saves its decays one at a time into one folder: its index
  // lists every set saved there, not only the last.
  const std::string seriesKey = std::filesystem::path(folder).lexically_normal().string();
  if (series && m_SavedSetsFolder == seriesKey)
    for (auto it = m_SavedSets.rbegin(); it != m_SavedSets.rend(); ++it)
      if (std::find(setNames.begin(), setNames.end(), *it) == setNames.end()) setNames.insert(setNames.begin(), *it);

  if (writeIndexes != 0) {
    if (WriteProfileIndex(prfFolder) != 1) return 0;
    if (WriteIRFIndex(irfFolder) != 1) return 0;
    if (!SaveAnisotropyDataSet(aniFolder)) return 0;
    if (WriteDataSetIndex(f + name + ".zel", setNames) != 1) return 0;
  } else if (series) {
    // A series' folder is a data set after each of its decays: its index
    // lists every set saved so far, so what a stopped series measured opens.
    if (WriteDataSetIndex(f + name + ".zel", setNames) != 1) return 0;
  }
  const std::vector<std::string> written = staged.StagedPaths();
  if (!staged.Commit()) return 0;
  made.paths.clear();
  RemoveWhatOnlyTheOldIndexNamed(named, written);
  m_SavedSetsFolder = seriesKey;
  m_SavedSets = setNames;
  m_DataSetPath = folder;
  if (markSaved != 0) {
    SetModified(0);
    AddSaveNameToHistory(GetFileNameFromPath(folder));
  }
  return 1;
}

std::string CDataManager::SavesRecordPath() const {
  return m_SettingsPath.empty() ? std::string() : plat::JoinPath(plat::FolderOf(m_SettingsPath), ".Lumivex-saves");
}

std::vector<std::string> CDataManager::TidyStoppedSaves() {
  dataset::SavesUnderWay record(SavesRecordPath());
  std::vector<std::string> tidied;
  for (const std::string& folder : record.Folders()) {
    // One that cannot be tidied now (a folder that cannot be changed) stays
    // listed for the next start.
    if (!plat::RecoverStagedWrites(folder)) continue;
    record.Remove(folder);
    tidied.push_back(folder);
  }
  return tidied;
}

int CDataManager::WriteDataSetIndex(const std::string& zelPath, const std::vector<std::string>& setNames) {
  dataset::IndexFileWriter index(zelPath);
  CTesselIO& io = index.Keys();
  int result = io.WriteInt(dataset::kZelSection, "SetFileCount", static_cast<int>(setNames.size()));
  for (std::size_t i = 0; result == 1 && i < setNames.size(); ++i)
    result =
        io.WriteString(dataset::kZelSection, plat::Format("SetFileName%d", static_cast<int>(i)).c_str(), setNames[i]);
  const int ani = io.WriteString(dataset::kZelSection, "AnisotropyDataSet", kAniIndexName);
  // An index that lacks a key is not put in place of a whole one.
  if (result != 1 || ani != 1 || !index.Commit()) return 0;
  return 1;
}

int CDataManager::WriteProfileIndex(const std::string& prfFolder) {
  ListLock lock = LockLists();
  const std::vector<std::string>& ledNames = m_Instrument != nullptr ? m_Instrument->GetLEDNames() : NoNames();
  CProfileMemSpect mem;
  std::string fullName;
  const CTimeSpectrumData& tres = m_TimeSpectrumData;
  if (tres.HasFullRange != 0) {
    fullName = dataset::SafeFileName(tres.FullRangeSpectrum.Name, ".prf");
    AddSpectrum(mem, tres.FullRangeSpectrum, fullName);
  }
  std::vector<std::string> names;
  std::set<std::string> used;
  if (!fullName.empty()) used.insert(plat::ToUpperAscii(fullName));
  for (const auto& s : m_SpectList) {
    std::string title = s->Name;
    std::string ex, emFrom, emTo, step, accumulation, rate;
    s->GetFileNameParts(ex, emFrom, emTo, step, accumulation, rate, ledNames);
    const CSpectrumSaveSetupData& flags = m_SpectrumSaveSetup;
    const std::pair<int32_t, const std::string*> parts[] = {
        {flags.ExcitationWL, &ex}, {flags.EmissionWLStart, &emFrom},  {flags.EmissionWLEnd, &emTo},
        {flags.StepWidth, &step},  {flags.IntegCount, &accumulation}, {flags.Frequency, &rate}};
    for (const auto& [flag, part] : parts)
      if (flag != 0) title += "_" + *part;
    names.push_back(dataset::UniqueFileName(used, title, ".prf"));
  }
  for (std::size_t j = 0; j < m_SpectList.size(); ++j) AddSpectrum(mem, *m_SpectList[j], names[j]);
  const int windows = std::clamp(tres.SpectrumCount, 0, CTimeSpectrumCond::kMaxWindows);
  if (m_TimeSpectrumHidden == 0)
    for (int w = 0; w < windows; ++w) {
      const CSpectProfData& s = tres.WindowSpectrum[static_cast<std::size_t>(w)];
      AddSpectrum(mem, s, dataset::UniqueFileName(used, s.Name, ".prf"));
    }
  int result = 1;
  if (!m_SpectList.empty() || (m_TimeSpectrumHidden == 0 && windows > 0) || tres.HasFullRange != 0) {
    mem.type = PROFMEM_PLAIN;
    result = mem.count > 0 ? mem.Save(prfFolder.c_str()) : 0;
  }
  if (result != 1) return result;

  {
    dataset::IndexFileWriter index(plat::JoinPath(prfFolder, "ProfileIndex"));
    CTesselIO& io = index.Keys();
    int ok = io.WriteInt(kOrderSection, "FileCount", static_cast<int>(names.size()));
    ok &= io.WriteString(kOrderSection, "TimeSpectFullSpan", fullName);
    for (std::size_t j = 0; j < names.size(); ++j)
      ok &= io.WriteString(kOrderSection, plat::Format("File%d", static_cast<int>(j)).c_str(), names[j]);
    if (ok != 1 || !index.Commit()) return 0;
  }
  {
    dataset::IndexFileWriter cond(plat::JoinPath(prfFolder, CTimeSpectrumCond::kDataSetSection));
    int written = 0;
    if (tres.SpectrumCount > 0) {
      written = m_TimeSpectrumCond.WriteIni(cond.WorkPath(), CTimeSpectrumCond::kDataSetSection);
    } else {
      CTimeSpectrumCond none;
      none.SpectruNum = 0;
      written = none.WriteIni(cond.WorkPath(), CTimeSpectrumCond::kDataSetSection);
    }
    // A condition file that was not written whole is not put in place.
    if (written != 1 || !cond.Commit()) return 0;
  }
  return result;
}

int CDataManager::WriteIRFIndex(const std::string& irfFolder) {
  ListLock lock = LockLists();
  CProfileMem mem;
  std::vector<std::string> names;
  std::set<std::string> used;
  for (const auto& irf : m_IRFList) {
    names.push_back(dataset::UniqueFileName(used, irf->Name, ".irf"));
    std::vector<double> paddedX, paddedY;
    const double* x = ValuesOf(irf->Time, irf->PointCount, paddedX);
    const double* y = ValuesOf(irf->Counts, irf->PointCount, paddedY);
    if (mem.AddProfile(x, y, irf->PointCount, "", names.back(), irf->Name) != 0)
      mem.conditions.push_back(BlockOf(irf->MeasCondition));
  }
  int result = 1;
  if (!m_IRFList.empty()) {
    mem.type = PROFMEM_DECAY_SET;
    result = mem.count > 0 ? mem.Save(irfFolder.c_str(), 1) : 0;
  }
  if (result != 1) return result;
  dataset::IndexFileWriter index(plat::JoinPath(irfFolder, "IRFIndex"));
  CTesselIO& io = index.Keys();
  int ok = io.WriteInt(kOrderSection, "FileCount", static_cast<int>(names.size()));
  for (std::size_t j = 0; j < names.size(); ++j)
    ok &= io.WriteString(kOrderSection, plat::Format("File%d", static_cast<int>(j)).c_str(), names[j]);
  if (ok != 1 || !index.Commit()) return 0;
  return 1;
}
