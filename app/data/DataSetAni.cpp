// The anisotropy folder of a data set and the lifetime matrix export.
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "app/data/DataManager.h"
#include "app/data/DataSetFiles.h"
#include "app/data/ProfileMem.h"
#include "app/data/TesselIO.h"
#include "app/data/Utility.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"

namespace {

constexpr const char kAniIndexName[] = "Index.aset";
constexpr const char kConditionSection[] = "Analyze Condition";
constexpr const char kSetSection[] = "AnisotropyDataSet";
constexpr const char* kRowKeys[CAniProfData::kRowCount] = {"VV", "VH", "HV", "HH", "ANI", "FIT", "RES"};
constexpr const char* kRowExts[CAniProfData::kRowCount] = {".pvv", ".pvh", ".phv", ".phh", ".ani", ".fit", ".res"};

// Numbers go into files finite.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// The save uses this name both for the profile and for the row's index key, so the two agree. The
// fit and residual rows have fixed titles and ignore RowName; a row 0 titled "a/b" becomes
// "a_b.pvv".
std::string RowFileName(const CAniProfData& a, int j) {
  if (j == CAniProfData::ROW_FIT) return dataset::SafeFileName("R-FIT", kRowExts[j]);
  if (j == CAniProfData::ROW_RESIDUAL) return dataset::SafeFileName("R-RES", kRowExts[j]);
  return dataset::SafeFileName(a.RowName[static_cast<std::size_t>(j)], kRowExts[j]);
}

std::string RowProfName(const CAniProfData& a, int j) {
  if (j == CAniProfData::ROW_FIT) return "R-FIT";
  if (j == CAniProfData::ROW_RESIDUAL) return "R-RES";
  return a.RowName[static_cast<std::size_t>(j)];
}

// Device and inode are compared, so two spellings of one file, or a link to it, match. A path stat
// fails on gives false, which makes the save copy to a destination not there yet.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool CDataManager::SaveAnisotropyDataSet(const std::string& folder) {
  ListLock lock = LockLists();
  const CAniProfData& a = m_AniProfData;
  const std::string gfPath = m_GFactorFilePath;
  const std::string gfName = GetFileNameFromPath(plat::NormalizeSeparators(gfPath).insert(0, "/"));

  // The G-factor file travels with the set. A copy that is already the
  // file in use is left as it is.
  if (!m_GFactorValues.empty() && !gfName.empty()) {
    const std::string dest = plat::JoinPath(folder, gfName);
    // The link test comes first because stat follows links: a link at dest pointing to the file in
    // use would pass as the same file, and the set would hold no copy of its own.
    if (dataset::IsLink(dest) || !SameFile(gfPath, dest)) {
      std::string content;
      if (!plat::ReadWholeFile(gfPath, content)) return false;
      if (!plat::WriteFileAtomic(dest, content, dataset::kDataSetLinks)) return false;
    }
  }

  CProfileMem mem;
  for (int j = 0; j < CAniProfData::kRowCount; ++j) {
    const Series& t = a.Time[static_cast<std::size_t>(j)];
    if (t.empty()) continue;
    // The length follows Time: with 5 times and 3 values the last two are written as 0, and values
    // beyond the times are dropped.
    std::vector<double> y(t.size(), 0.0);
    const Series& d = a.Data[static_cast<std::size_t>(j)];
    for (std::size_t i = 0; i < y.size() && i < d.size(); ++i) y[i] = d[i];
    if (mem.AddProfile(t.data(), y.data(), static_cast<int>(t.size()), "", RowFileName(a, j), RowProfName(a, j)) != 0) {
      tagANALYZECONDITION block;
      std::memset(&block, 0, sizeof block);
      a.MeasCondition[static_cast<std::size_t>(j)].ToAnalyzeCondition(&block);
      mem.conditions.push_back(block);
    }
  }
  if (mem.count > 0) {
    mem.type = PROFMEM_DECAY_SET;
    if (mem.Save(folder.c_str(), 1) != 1) return false;
  }

  dataset::IndexFileWriter index(plat::JoinPath(folder, kAniIndexName));
  CTesselIO& io = index.Keys();
  const Series& rTime = a.TimeDisplay[CAniProfData::ROW_R];
  double tailStart = a.FitRangeIndex[0];
  double tailEnd = a.FitRangeIndex[1];
  // Without fit components the tail indices are worked out again from the range's times on the R
  // row's axis; with components the stored indices are kept.
  if (a.ComponentCount < 1) {
    tailStart = FindNearestIndex(rTime, a.FitRangeTime[0]);
    tailEnd = FindNearestIndex(rTime, a.FitRangeTime[1]);
  }
  int ok = io.WriteInt(kConditionSection, "Analyze Order", a.ComponentCount);
  ok &= io.WriteDouble(kConditionSection, "Tail Start", tailStart);
  ok &= io.WriteDouble(kConditionSection, "Tail End", tailEnd);
  for (int k = 0; k < kFitComponents; ++k)
    ok &= io.WriteDouble(kConditionSection, plat::Format("tau%d", k + 1).c_str(),
                         Finite(a.Tau[static_cast<std::size_t>(k)]));
  for (int k = 0; k < kFitComponents; ++k)
    ok &=
        io.WriteDouble(kConditionSection, plat::Format("A%d", k + 1).c_str(), Finite(a.A[static_cast<std::size_t>(k)]));
  ok &= io.WriteDouble(kConditionSection, "CHI", Finite(a.ChiSquare));
  ok &= io.WriteDouble(kConditionSection, "Background", Finite(a.Background));
  // A row that is not valid gets an empty name rather than no key, since the writer starts from
  // the old index's keys and an old name would otherwise survive; the load skips empty names.
  for (int j = 0; j < CAniProfData::kRowCount; ++j)
    ok &= io.WriteString(kSetSection, kRowKeys[j],
                         a.RowValid[static_cast<std::size_t>(j)] != 0 ? RowFileName(a, j) : std::string());
  ok &= io.WriteString(kSetSection, "GFactor", gfName);
  return ok == 1 && index.Commit();
}

bool CDataManager::LoadAnisotropyDataSet(const std::string& path) {
  std::string folder = path;
  std::string index = plat::JoinPath(path, kAniIndexName);
  if (GetFileNameFromPath(path) == kAniIndexName) {
    index = path;
    folder = GetFolderFromPath(path);
  }
  const CTesselIO io(index);
  std::string gfName;
  io.ReadString(kSetSection, "GFactor", gfName);
  if (!gfName.empty()) {
    // PathInFolder gives an empty path for a name with a separator, so such a name is not
    // followed; if neither place has the file, the current G-factor path stays.
    const std::string inAni = dataset::PathInFolder(folder, gfName);
    const std::string inSet = dataset::PathInFolder(GetFolderFromPath(folder), gfName);
    // The save puts its copy into the ANI folder: that one is preferred.
    if (!inAni.empty() && IsFileExisting(inAni))
      m_GFactorFilePath = inAni;
    else if (!inSet.empty() && IsFileExisting(inSet))
      m_GFactorFilePath = inSet;
  }
  int loaded = 0;
  for (int j = 0; j < CAniProfData::kRowCount; ++j) {
    std::string name;
    if (io.ReadString(kSetSection, kRowKeys[j], name) != 1 || name.empty()) continue;
    const std::string file = dataset::PathInFolder(folder, name);
    // Once the open's budget has refused a profile, the remaining rows are not read.
    if (!file.empty() && !dataset::OpenRefused() && LoadAnisotropyProfileFile(file, j)) ++loaded;
  }
  // Taken after the row loop, which reads files and leaves the locking to
  // LoadAnisotropyProfileFile. The tail times below need this order too: they are looked up on the
  // axis of the rows just loaded.
  ListLock lock = LockLists();
  CAniProfData& a = m_AniProfData;
  const Series& rTime = a.TimeDisplay[CAniProfData::ROW_R];
  for (int k = 0; k < 2; ++k) {
    int at = 0;
    if (io.ReadInt(kConditionSection, k == 0 ? "Tail Start" : "Tail End", &at) != 1) continue;
    a.FitRangeIndex[static_cast<std::size_t>(k)] = at;
    if (at >= 0 && static_cast<std::size_t>(at) < rTime.size())
      a.FitRangeTime[static_cast<std::size_t>(k)] = rTime[static_cast<std::size_t>(at)];
  }
  for (int k = 0; k < kFitComponents; ++k) {
    io.ReadDouble(kConditionSection, plat::Format("tau%d", k + 1).c_str(), &a.Tau[static_cast<std::size_t>(k)]);
    io.ReadDouble(kConditionSection, plat::Format("A%d", k + 1).c_str(), &a.A[static_cast<std::size_t>(k)]);
  }
  io.ReadDouble(kConditionSection, "CHI", &a.ChiSquare);
  io.ReadDouble(kConditionSection, "Background", &a.Background);
  int order = a.ComponentCount;
  // The component count indexes the five fit values.
  if (io.ReadInt(kConditionSection, "Analyze Order", &order) == 1)
    a.ComponentCount = std::clamp(order, 0, kFitComponents);
  // False means no row was loaded; the G-factor path and fit values read above stay changed all
  // the same.
  return loaded > 0;
}

bool CDataManager::LoadAnisotropyProfileFile(const std::string& path, int row) {
  if (m_AnisotropyIndexFlag == 0 || row < 0 || row >= CAniProfData::kRowCount) return false;
  CProfileMem mem;
  // File and budget are checked before the lock is taken, so a refused file leaves the row as it
  // was.
  if (mem.LoadSingleProfile(path) != 1) return false;
  if (!mem.entries.empty() && !dataset::TakeOpenPoints(path, static_cast<std::size_t>(mem.entries.front()->count)))
    return false;
  const std::size_t j = static_cast<std::size_t>(row);
  tagANALYZECONDITION block;
  std::memset(&block, 0, sizeof block);
  mem.GetAnalyzeCondition(0, &block);
  ListLock lock = LockLists();
  CAniProfData& a = m_AniProfData;
  if (!mem.entries.empty()) {
    a.Time[j] = mem.entries.front()->x;
    a.Data[j] = mem.entries.front()->y;
  } else {
    a.Time[j].clear();
    a.Data[j].clear();
  }
  a.MeasCondition[j].FromAnalyzeCondition(block);
  a.RowValid[j] = 1;
  a.ScaleTime(GetTimeUnitFactor());
  return true;
}

// Writes nothing unless a listed profile has mode 1 or 2. The M/N factors, wavelengths and counts
// all run through the list in the same order, so a profile keeps one column throughout.
void CDataManager::SaveLifetimeMatrix(const std::string& folder) {
  ListLock lock = LockLists();
  bool wanted = false;
  for (const auto& p : m_LifetimeList)
    if (p->MeasCondition.MultiEMWL == 1 || p->MeasCondition.MultiEMWL == 2) {
      wanted = true;
      break;
    }
  if (!wanted) return;
  const CTimeSpectrumCond& c = m_TimeSpectrumCond;
  const int windows = std::clamp(c.SpectruNum, 0, CTimeSpectrumCond::kMaxWindows);
  // There is one more boundary than windows, so kMaxWindows is a valid zero id. With boundaries
  // 10, 20, 40, zero id 1 and XUnit 0.5, the first window runs from -5 to 0 and the second, marked
  // "*", from 0 to 10.
  const bool hasZero = c.ZeroBaseID >= 0 && c.ZeroBaseID <= CTimeSpectrumCond::kMaxWindows;
  const double z = hasZero ? c.Boundary[static_cast<std::size_t>(c.ZeroBaseID)] : 0.0;
  const double factor = c.XUnit;
  std::string out;
  out += hasZero ? plat::Format("ZeroPoint,%g", Finite(z * factor)) : std::string("ZeroPoint");
  out += "\r\n\r\n";
  out += "Zero Point,Name,Cursor L,Cursor R,Distance\r\n";
  for (int j = 0; j < windows; ++j) {
    const double left = factor * (c.Boundary[static_cast<std::size_t>(j)] - z);
    const double right = factor * (c.Boundary[static_cast<std::size_t>(j) + 1] - z);
    out += plat::Format("%s,%s,%g,%g,%g\r\n", hasZero && j == c.ZeroBaseID ? "*" : "",
                        plat::Format("%d", j + 1).c_str(), Finite(left), Finite(right), Finite(right - left));
  }
  out += "\r\n";
  out += "M/N";
  for (const auto& p : m_LifetimeList) out += plat::Format(",%f", Finite(p->MeasCondition.MNFactor));
  out += "\r\n";
  std::string unit;
  switch (m_Settings.XUnitMode) {
    case XUNIT_PS:
      unit = "ps";
      break;
    case XUNIT_NS:
      unit = "ns";
      break;
    case XUNIT_US:
      unit = "us";
      break;
    case XUNIT_MS:
      unit = "ms";
      break;
    default:
      break;
  }
  out += plat::Format("time(%s)", unit.c_str());
  for (const auto& p : m_LifetimeList) {
    const double wl = Finite(p->MeasCondition.EmissionWavelength);
    // Converting a double outside int's range is undefined, so such a wavelength is written as 0;
    // 450.7 is cut to 450.
    out += plat::Format(",%d", std::fabs(wl) < 2147483647.0 ? static_cast<int>(wl) : 0);
  }
  out += "\r\n";
  std::size_t rows = 0;
  for (const auto& p : m_LifetimeList) rows = std::max(rows, p->Time.size());
  // This index moves only forward, since a profile too short for channel k is too short for later
  // ones, and it stays in range because rows is the longest Time. With lengths 3 and 5, channels 0
  // to 2 use the first profile, 3 and 4 the second.
  std::size_t timeSource = 0;
  for (std::size_t k = 0; k < rows; ++k) {
    // The time column comes from the first profile that reaches channel k.
    while (timeSource < m_LifetimeList.size() && m_LifetimeList[timeSource]->Time.size() <= k) ++timeSource;
    const CLifetimeProfData& t = *m_LifetimeList[timeSource];
    out += plat::Format("%g", Finite(k < t.TimeDisplay.size() ? t.TimeDisplay[k] : 0.0));
    for (const auto& held : m_LifetimeList) {
      const CLifetimeProfData& p = *held;
      // A profile that has ended still gets its comma, which keeps later columns in place.
      if (k < p.Counts.size() && k < p.Time.size())
        out += plat::Format(",%.6f", Finite(p.Counts[k]));
      else
        out += ",";
    }
    out += "\r\n";
  }
  // folder is joined as it stands, so it has to end with a separator.
  dataset::WriteTextFile(folder + "LifeMTX.csv", out);
}
