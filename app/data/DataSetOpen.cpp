// Opening data sets and single profile files. Every name read from an index
// or set file names a file of the folder it was found in, or nothing.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "app/data/DataManager.h"
#include "app/data/DataSetFiles.h"
#include "app/data/ProfileMem.h"
#include "app/data/TesselIO.h"
#include "app/data/Utility.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/staged_writes.h"
#include "platform/core/text.h"

namespace {

constexpr const char kOrderSection[] = "FileOrder";
constexpr uint32_t kIRFOverwriteQuestion = 13001;

std::string ExtensionOfEntry(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? std::string() : plat::ToLowerAscii(fileName.substr(dot));
}

// Whether the open running on this thread may hold every profile of mem,
// each charged to the file it was read from, and the record they make.
template <class Mem>
bool TakeOpenPoints(const Mem& mem) {
  if (!dataset::TakeOpenRecord()) return false;
  for (const auto& e : mem.entries)
    if (!dataset::TakeOpenPoints(e->fileName, static_cast<std::size_t>(e->count > 0 ? e->count : 0))) return false;
  return true;
}

// Names of an index, each file once (a name listed twice, or in another
// case, is one file), bare names inside folder only.
std::vector<std::string> IndexedPaths(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    std::string path = dataset::PathInFolder(folder, name);
    if (!path.empty() && seen.insert(path).second) out.push_back(std::move(path));
  }
  return out;
}

int ReadCount(const CTesselIO& io, const char* section, const char* key) {
  int count = 0;
  io.ReadInt(section, key, &count);
  return count;
}

// The profile a decay set's files make (none without any decay, fit or
// residual file), and whether a decay file was among them.
struct SetFileProfile {
  std::unique_ptr<CLifetimeProfData> profile;
  bool sawDecay = false;
};

// The memory is the caller's own: its values move into the profile. The
// first file's series are in place (its display times computed) before the
// others are sized, so that none is filled only to be overwritten.
SetFileProfile TakeSetFileProfile(CProfileMem& mem, double timeFactor, const ICountingBoardInfo* tdcBoard) {
  SetFileProfile out;
  std::unique_ptr<CLifetimeProfData>& profile = out.profile;
  bool sawIRF = false;
  std::vector<double> irfValues;
  std::string irfName;
  bool tdcNames = false;
  auto take = [&](tagPROFILEMEMENTRY& e, auto CLifetimeProfData::*into) {
    if (profile) {
      (*profile).*into = std::move(e.y);
      return;
    }
    profile = std::make_unique<CLifetimeProfData>();
    profile->Time = std::move(e.x);
    profile->ScaleTime(timeFactor);
    (*profile).*into = std::move(e.y);
    profile->SetSize(e.count);
  };
  for (std::size_t i = 0; i < mem.entries.size(); ++i) {
    tagPROFILEMEMENTRY& e = *mem.entries[i];
    const std::string ext = ExtensionOfEntry(e.fileName);
    bool takesNames = false;
    if (ext == ".dat") {
      take(e, &CLifetimeProfData::Counts);
      profile->Name = GetFileTitleFromPath(e.fileName);
      out.sawDecay = true;
      takesNames = true;
    } else if (ext == ".irf") {
      irfValues = std::move(e.y);
      irfName = GetFileTitleFromPath(e.fileName);
      sawIRF = true;
    } else if (ext == ".fit") {
      take(e, &CLifetimeProfData::Fit);
      takesNames = true;
    } else if (ext == ".res") {
      take(e, &CLifetimeProfData::Residual);
      takesNames = true;
    }
    // The board's list is the same for every file of the profile: it is asked once.
    if (takesNames && !tdcNames && tdcBoard != nullptr && i < mem.conditions.size() &&
        mem.conditions[i].BoardType == BOARD_KIND_TDC) {
      tdcBoard->GetTimeRangeList(profile->TDCRangeNames);
      tdcNames = true;
    }
  }
  if (profile && sawIRF) {
    profile->HasIRF = 1;
    profile->IRFName = irfName;
    irfValues.resize(static_cast<std::size_t>(profile->PointCount), 0.0);
    profile->IRF = std::move(irfValues);
  }
  return out;
}

// The set file's fit results, cursors, shift and background, and the
// condition of its first file.
void ApplySetParameters(CLifetimeProfData& p, const CProfileMem& mem) {
  const tagSETFILEPARAMETER& prm = mem.parameter;
  for (int k = 0; k < CDataManager::kFitComponents; ++k) {
    p.Tau[static_cast<std::size_t>(k)] = prm.Tau[k];
    p.A[static_cast<std::size_t>(k)] = prm.A[k];
  }
  tagANALYZECONDITION block;
  std::memset(&block, 0, sizeof block);
  mem.GetAnalyzeCondition(0, &block);
  p.MeasCondition.FromAnalyzeCondition(block);
  p.FitMode = mem.type == PROFMEM_TAUFIT_SET ? 1 : 0;
  p.BGSubtracted = 0;
  p.ChiSquare = prm.X2;
  for (int k = 0; k < 4; ++k) p.CursorIndex[static_cast<std::size_t>(k)] = prm.CursorIndex[k];
  // The component count indexes the five fit values.
  p.ComponentCount = p.MeasCondition.Version >= 1 ? std::clamp(prm.NExp, 0, CDataManager::kFitComponents) : 0;
  p.MeanLifetime = CalcWeightedMean(p.Tau.data(), p.A.data(), p.ComponentCount);
  for (int k = 0; k < 4; ++k) {
    const int32_t at = p.CursorIndex[static_cast<std::size_t>(k)];
    if (at >= 0 && static_cast<std::size_t>(at) < p.TimeDisplay.size())
      p.CursorTime[static_cast<std::size_t>(k)] = p.TimeDisplay[static_cast<std::size_t>(at)];
  }
  p.IRFShift = prm.ExcitationShift;
  p.Background = prm.Background;
}

}  // namespace

// What an open changes, taken back when the open does not end whole. The
// lists only gain records during an open, except that an IRF may take over
// one of equal condition: the IRFs there before keep a copy of what they
// held. Records are told apart by address (a question box of the open runs
// the event loop, which may remove one).
struct CDataManager::OpenUndo {
  explicit OpenUndo(CDataManager& dm)
      : m_Dm(dm),
        m_TimeSpectrumCond(dm.m_TimeSpectrumCond),
        m_TimeSpectrumData(dm.m_TimeSpectrumData),
        m_Ani(dm.m_AniProfData),
        m_BGSetup(dm.m_CurrentBGSetup),
        m_TRspectacorrection(dm.m_Settings.TRspectacorrection),
        m_GFactorFilePath(dm.m_GFactorFilePath),
        m_AnisotropyIndexFlag(dm.m_AnisotropyIndexFlag),
        m_TimeSpectrumHidden(dm.m_TimeSpectrumHidden),
        m_Modified(dm.m_Modified.load()) {
    for (const auto& p : dm.m_LifetimeList) m_Lifetimes.insert(p.get());
    for (const auto& s : dm.m_SpectList) m_Spectra.insert(s.get());
    for (const auto& irf : dm.m_IRFList) m_IRFs.emplace(irf.get(), *irf);
  }

  void Restore() {
    CDataManager& dm = m_Dm;
    {
      ListLock lock = dm.LockLists();
      auto keepOnly = [](auto& list, const auto& kept) {
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& r) { return kept.count(r.get()) == 0; }),
                   list.end());
      };
      keepOnly(dm.m_LifetimeList, m_Lifetimes);
      keepOnly(dm.m_SpectList, m_Spectra);
      keepOnly(dm.m_IRFList, m_IRFs);
      for (auto& irf : dm.m_IRFList) *irf = m_IRFs.at(irf.get());
      dm.m_TimeSpectrumCond = m_TimeSpectrumCond;
      dm.m_TimeSpectrumData = m_TimeSpectrumData;
      dm.m_AniProfData = m_Ani;
    }
    dm.m_CurrentBGSetup = m_BGSetup;
    dm.m_Settings.TRspectacorrection = m_TRspectacorrection;
    dm.m_GFactorFilePath = m_GFactorFilePath;
    dm.m_AnisotropyIndexFlag = m_AnisotropyIndexFlag;
    dm.m_TimeSpectrumHidden = m_TimeSpectrumHidden;
    dm.SetModified(m_Modified);
  }

  CDataManager& m_Dm;
  std::set<const CLifetimeProfData*> m_Lifetimes;
  std::set<const CSpectProfData*> m_Spectra;
  std::map<const CIRFProfData*, CIRFProfData> m_IRFs;
  CTimeSpectrumCond m_TimeSpectrumCond;
  CTimeSpectrumData m_TimeSpectrumData;
  CAniProfData m_Ani;
  BGSetupRecord m_BGSetup;
  int32_t m_TRspectacorrection;
  std::string m_GFactorFilePath;
  int32_t m_AnisotropyIndexFlag, m_TimeSpectrumHidden, m_Modified;
};

int CDataManager::OpenDataSet(const std::string& zelPath, int* fullRangeLoaded) {
  const std::string d = GetFolderFromPath(zelPath);
  // A save that was stopped is finished first, or its leftovers go: the
  // folder is the previous data set or the new one. In a folder that cannot
  // be changed the set is read as the save's journal makes it: whole, as
  // the previous set or the new one, never half of each.
  m_OpenLeftFolderUntidy = !d.empty() && !plat::RecoverStagedWrites(d);
  std::optional<plat::StagedReadView> asJournaled;
  if (m_OpenLeftFolderUntidy) asJournaled.emplace(d);
  // An index that is no file to read (missing, a FIFO, a folder) opens nothing.
  if (const int fd = plat::OpenRegularFile(zelPath); fd >= 0)
    ::close(fd);
  else
    return 0;
  // Every loader below takes the points it keeps from the open's budget (one
  // the caller set up already holds), which the memory available bounds; an
  // open it refuses keeps nothing.
  std::optional<dataset::OpenBudget> own;
  if (dataset::OpenBudget::Current() == nullptr) own.emplace(dataset::OpenBudget::kNoLimit, dataset::OpenMemory());
  OpenUndo undo(*this);
  bool whole = false;
  try {
    ReadDataSet(zelPath, d, fullRangeLoaded);
    whole = !dataset::OpenRefused();
    if (whole) {
      for (int g = 0; g < kRecordGroupCount; ++g) MarkChanged(static_cast<RecordGroup>(g), kChangeData);
      UpdateMarkedDisplays();
    }
  } catch (const std::bad_alloc&) {
    whole = false;
  }
  if (!whole) {
    undo.Restore();
    if (fullRangeLoaded != nullptr) *fullRangeLoaded = 0;
    return 0;
  }
  m_DataSetPath = zelPath;
  SetModified(0);
  return 1;
}

void CDataManager::ReadDataSet(const std::string& zelPath, const std::string& d, int* fullRangeLoaded) {
  m_TimeSpectrumHidden = 0;
  std::vector<std::string> names;
  ReadDataSetIndex(zelPath, names);
  std::set<std::string> seen;
  for (const std::string& name : names) {
    if (name.empty() || dataset::OpenRefused()) continue;
    // A name that leaves the folder is a set file that cannot be read.
    const std::string path = dataset::PathInFolder(d, name);
    // A set listed twice is one set: it is loaded once.
    if (path.empty() || !seen.insert(path).second) continue;
    // Only decay sets make lifetime profiles; another kind is not read.
    if (dataset::PeekSetFileKind(path) == dataset::SetFileKind::Other) continue;
    LoadLifetimeSetFile(path);
  }
  ReadIRFIndex(plat::JoinPath(d, "IRF"));
  int fullRange = 0;
  ReadProfileIndex(plat::JoinPath(d, "PRF"), &fullRange);
  if (fullRangeLoaded != nullptr) *fullRangeLoaded = fullRange;
  LoadAnisotropyDataSet(plat::JoinPath(d, "ANI"));
}

int CDataManager::ReadDataSetIndex(const std::string& zelPath, std::vector<std::string>& setNames) {
  setNames.clear();
  const CTesselIO io(zelPath);
  const int count = ReadCount(io, dataset::kZelSection, "SetFileCount");
  std::string ani;
  io.ReadString(dataset::kZelSection, "AnisotropyDataSet", ani);
  m_AnisotropyIndexFlag = ani.empty() ? 0 : 1;
  setNames = dataset::ReadNumberedKeys(zelPath, dataset::kZelSection, "SetFileName", count);
  SetModified(0);
  return 1;
}

int CDataManager::LoadLifetimeSetFile(const std::string& setPath) {
  CProfileMem mem;
  mem.type = PROFMEM_ANY_SET;
  if (mem.LoadSetFile(setPath.c_str()) <= 0) return 0;
  // Past the open's points the set counts as one that cannot be read.
  if (!TakeOpenPoints(mem)) return 0;
  mem.type = ProfileMemTypeFromLoadType(TESSEL_GetLoadType(), mem.type);

  SetFileProfile set = TakeSetFileProfile(mem, GetTimeUnitFactor(), m_TDCBoard);
  // Without a decay there is no profile to keep: a fit or residual alone
  // neither enters the list nor changes the current background set-up.
  if (!set.profile || !set.sawDecay) return 1;

  CLifetimeProfData& p = *set.profile;
  ApplySetParameters(p, mem);
  ParseSetFileComment(p, mem.parameter.Comment);
  if (p.BGSetup.valid != 0) {
    if (p.BGSetup.mode != 0) {
      p.BGSetup.index1 = FindNearestIndexInArray(p.Time, p.BGSetup.cursor1, true);
      p.BGSetup.index2 = FindNearestIndexInArray(p.Time, p.BGSetup.cursor2, true);
    }
    m_CurrentBGSetup = p.BGSetup;
  }
  AddLifetimeProfile(std::move(set.profile));
  SetModified(1);
  return 1;
}

int CDataManager::ReadIRFIndex(const std::string& irfFolder) {
  const std::string index = plat::JoinPath(irfFolder, "IRFIndex");
  const CTesselIO io(index);
  const int count = ReadCount(io, kOrderSection, "FileCount");
  int loaded = 0;
  for (const std::string& path :
       IndexedPaths(irfFolder, dataset::ReadNumberedKeys(index, kOrderSection, "File", count)))
    if (!dataset::OpenRefused() && LoadIRFFile(path, nullptr) == 1) ++loaded;
  return loaded > 0 ? 1 : 0;
}

int CDataManager::LoadIRFFile(const std::string& path, CIRFProfData** result) {
  CProfileMem mem;
  if (mem.LoadSingleProfile(path) != 1 || mem.entries.empty()) return 0;
  if (!TakeOpenPoints(mem)) return 0;
  tagPROFILEMEMENTRY& e = *mem.entries.front();
  auto irf = std::make_unique<CIRFProfData>();
  irf->Name = GetFileTitleFromPath(e.fileName);
  if (irf->Name.empty()) return 0;
  // The file's values are in place before the rest is sized: nothing filled to be overwritten.
  irf->Time = std::move(e.x);
  irf->Counts = std::move(e.y);
  irf->ScaleTime(GetTimeUnitFactor());
  irf->SetSize(e.count);
  tagANALYZECONDITION block;
  std::memset(&block, 0, sizeof block);
  mem.GetAnalyzeCondition(0, &block);
  irf->MeasCondition.FromAnalyzeCondition(block);

  if (FindIRFByCondition(irf->MeasCondition) != nullptr) {
    const int answer =
        plat::MessageBox(LoadDataText(kIRFOverwriteQuestion), "", plat::MB_YESNO | plat::MB_ICONQUESTION);
    if (answer == plat::IDYES) {
      // The box ran an event loop: the list may have changed, so look the IRF up again.
      ListLock lock = LockLists();
      if (CIRFProfData* existing = FindIRFByCondition(irf->MeasCondition)) {
        *existing = *irf;
        if (result != nullptr) *result = existing;
        SetModified(1);
        return 1;
      }
    } else {
      return 1;
    }
  }
  CIRFProfData* added = irf.get();
  AddIRFProfile(std::move(irf));
  if (result != nullptr) *result = added;
  SetModified(1);
  return 1;
}

int CDataManager::ReadProfileIndex(const std::string& prfFolder, int* fullRangeLoaded) {
  const std::string index = plat::JoinPath(prfFolder, "ProfileIndex");
  const CTesselIO io(index);
  const int count = ReadCount(io, kOrderSection, "FileCount");
  std::string fullName;
  io.ReadString(kOrderSection, "TimeSpectFullSpan", fullName);
  if (fullRangeLoaded != nullptr) *fullRangeLoaded = 0;
  int loaded = 0;
  if (!fullName.empty() && !dataset::OpenRefused() && LoadFullRangeSpectrum(prfFolder) == 1) {
    if (fullRangeLoaded != nullptr) *fullRangeLoaded = 1;
    ++loaded;
  }
  for (const std::string& path :
       IndexedPaths(prfFolder, dataset::ReadNumberedKeys(index, kOrderSection, "File", count)))
    if (!dataset::OpenRefused() && LoadSpectProfileFile(path, nullptr) == 1) ++loaded;
  m_TimeSpectrumCond.ReadIni(plat::JoinPath(prfFolder, CTimeSpectrumCond::kDataSetSection),
                             CTimeSpectrumCond::kDataSetSection, 1);
  m_TimeSpectrumCond.XUnit = GetTimeUnitFactor();
  return loaded > 0 ? 1 : 0;
}

int CDataManager::LoadFullRangeSpectrum(const std::string& prfFolder) {
  const std::string prf = plat::JoinPath(GetFolderFromPath(prfFolder), "PRF");
  const CTesselIO io(plat::JoinPath(prf, "ProfileIndex"));
  std::string name;
  io.ReadValueBytes(kOrderSection, "TimeSpectFullSpan", name);
  const std::string path = dataset::PathInFolder(prf, name);
  // A full-range spectrum that is not there is not loaded.
  if (path.empty() || !IsFileExisting(path)) return 0;
  CTimeSpectrumData& tres = m_TimeSpectrumData;
  const int r = LoadSpectProfileFile(path, &tres.FullRangeSpectrum);
  if (r == 1) {
    tres.FullRangeSpectrum.Name = "Full Range";
    tres.FullRangeSpectrum.SpectCondition.SpectrumType = 2;
    tres.FullRangeSpectrum.SpectCondition.WindowIndex = m_Settings.TRspectacorrection;
    m_TimeSpectrumCond.TRspectacorrection = m_Settings.TRspectacorrection;
    tres.HasFullRange = 1;
    m_TimeSpectrumCond.WindowsFlag = 1;
  } else {
    tres.HasFullRange = 0;
    m_TimeSpectrumCond.WindowsFlag = 0;
  }
  return r;
}

int CDataManager::LoadSpectProfileFile(const std::string& path, CSpectProfData* target) {
  CProfileMemSpect mem;
  if (mem.LoadSingleProfile(path) != 1 || mem.entries.empty()) return 0;
  tagPROFILEMEMENTRY& e = *mem.entries.front();
  if (GetFileTitleFromPath(path).empty()) return 0;
  if (!TakeOpenPoints(mem)) return 0;
  std::unique_ptr<CSpectProfData> created;
  CSpectProfData* s = target;
  if (s == nullptr) {
    created = std::make_unique<CSpectProfData>();
    s = created.get();
  }
  ListLock lock = LockLists();
  s->SetSize(e.count);
  s->Name = e.profName;
  s->Wavelength = std::move(e.x);
  s->Values = std::move(e.y);
  tagSPECTMEASCONDITION block;
  std::memset(&block, 0, sizeof block);
  if (!mem.conditions.empty()) block = mem.conditions.front();
  s->SpectCondition.FromSpectMeasCondition(block);
  s->ScanValue = block.ScanValue;
  if (block.SpectrumType == 0) m_Settings.TRspectacorrection = block.WindowIndex;
  lock.unlock();
  if (created) AddSpectProfile(std::move(created));
  SetModified(1);
  return 1;
}

int CDataManager::LoadLifetimeProfileFile(const std::string& path) {
  CProfileMem mem;
  if (mem.LoadSingleProfile(path) != 1 || mem.entries.empty()) return 0;
  tagPROFILEMEMENTRY& e = *mem.entries.front();
  tagANALYZECONDITION block;
  std::memset(&block, 0, sizeof block);
  mem.GetAnalyzeCondition(0, &block);
  auto p = std::make_unique<CLifetimeProfData>();
  p->Name = GetFileTitleFromPath(e.fileName);
  if (p->Name.empty()) return 0;
  // The file's values are in place before the rest is sized: nothing filled to be overwritten.
  p->Time = std::move(e.x);
  p->Counts = std::move(e.y);
  p->ScaleTime(GetTimeUnitFactor());
  p->SetSize(e.count);
  if (block.BoardType == BOARD_KIND_TDC && m_TDCBoard != nullptr) m_TDCBoard->GetTimeRangeList(p->TDCRangeNames);
  p->MeasCondition.FromAnalyzeCondition(block);
  AddLifetimeProfile(std::move(p));
  SetModified(1);
  return 1;
}

int CDataManager::ApplyIRFToLifetimeProfiles(CIRFProfData* irf) {
  if (irf == nullptr) return 1;
  {
    ListLock lock = LockLists();
    for (auto& p : m_LifetimeList) {
      // An IRF of another length would leave the decay's IRF series
      // shorter or longer than its channels.
      if (p->PointCount != irf->PointCount) continue;
      if (p->MeasCondition.IsEqual(irf->MeasCondition) == 0) continue;
      p->IRF = irf->Counts;
      p->IRF.resize(static_cast<std::size_t>(irf->PointCount), 0.0);
      p->IRFApplied = p->IRF;
      p->HasIRF = 1;
      p->IRFName = irf->Name;
    }
  }
  UpdateLifetimeDisplayData();
  return 1;
}
