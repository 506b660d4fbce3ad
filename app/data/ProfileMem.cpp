/*
 * Moves profiles between the program's own vectors and the one working set of TesselLib. A load
 * initializes the library with a type code, lets it read the file, then takes the values and
 * condition blocks out; a save initializes it, hands over the filled entries and then writes.
 * Entry i and block i belong together, so both lists have to grow in step. The destructor
 * terminates the library, so the lifetimes of two memories must not overlap. A lock-guarded source
 * of channel counts serves the conversion of old TDC blocks.
 */
#include "app/data/ProfileMem.h"

#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "app/boardfacts/BoardKinds.h"
#include "platform/core/text.h"

namespace {

std::mutex g_tdcSourceLock;
TDCFullChannelSource g_tdcSource;

// max counts bytes, not characters; a null text gives an empty string.
std::string Cut(const char* text, std::size_t max) {
  if (text == nullptr) return {};
  return std::string(plat::CutUtf8(text, max));
}

std::string Whole(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

int ProfileMemSaveCode(int32_t memType) {
  switch (memType) {
    case PROFMEM_DECAY_SET:
      return TESSEL_TYPE_DECAY_SET;
    case PROFMEM_TAUFIT_SET:
      return TESSEL_TYPE_TAUFIT_SET;
    default:
      return TESSEL_TYPE_SPECTRUM;
  }
}

int ProfileMemLoadCode(int32_t memType) {
  switch (memType) {
    case PROFMEM_DECAY_SET:
    case PROFMEM_TAUFIT_SET:
      return TESSEL_TYPE_ANY_DECAY_SET;
    case PROFMEM_ANY_SET:
      return TESSEL_TYPE_DECAY_SET;
    default:
      return TESSEL_TYPE_SPECTRUM;
  }
}

// Spectra and single decays both become PROFMEM_PLAIN, so the memory type alone does not tell them
// apart.
int32_t ProfileMemTypeFromLoadType(int loadType, int32_t current) {
  switch (loadType) {
    case TESSEL_TYPE_SPECTRUM:
    case TESSEL_TYPE_SINGLE_DECAY:
      return PROFMEM_PLAIN;
    case TESSEL_TYPE_DECAY_SET:
      return PROFMEM_DECAY_SET;
    case TESSEL_TYPE_TAUFIT_SET:
      return PROFMEM_TAUFIT_SET;
    default:
      return current;
  }
}

void SetTDCFullChannelSource(TDCFullChannelSource source) {
  std::lock_guard<std::mutex> lock(g_tdcSourceLock);
  g_tdcSource = std::move(source);
}

// Version stays as it is, so a second run on the same block would take the mode index for a point
// count. GetAnalyzeCondition therefore converts a fresh copy on each call.
void UpgradeOldTDCBlock(tagANALYZECONDITION& block) {
  if (block.Version > 8 || block.BoardType != BOARD_KIND_TDC) return;
  int full = 0;
  {
    // The source runs while the lock is held and must not call SetTDCFullChannelSource, since the
    // mutex is not recursive.
    std::lock_guard<std::mutex> lock(g_tdcSourceLock);
    if (g_tdcSource) full = g_tdcSource(block.TimeRangeIndex);
  }
  if (full <= 0) full = 4096;
  static constexpr int kDivisors[4] = {8, 4, 2, 1};
  int mode = 0;
  // Takes the first, most strongly divided mode that still holds the old point count. With full =
  // 4096 and 1000 points, 4096 / 8 = 512 is too small and 4096 / 4 = 1024 fits, so the mode is 1.
  for (int k = 0; k < 4; ++k) {
    if (full / kDivisors[k] >= block.ChannelMode) {
      mode = k;
      break;
    }
  }
  block.ChannelMode = mode;
  block.ChannelCount = full;
}

template <class Block>
CProfileMemBase<Block>::~CProfileMemBase() {
  TESSEL_Terminate();
  Clear();
}

template <class Block>
void CProfileMemBase<Block>::Clear() {
  entries.clear();
  conditions.clear();
  count = 0;
  xUnit.clear();
}

template <class Block>
int CProfileMemBase<Block>::AddProfile(const double* x, const double* y, int n, const char* comment,
                                       const std::string& fileName, const std::string& profName) {
  if (y == nullptr || n <= 0) return 0;
  // A name cut at a NUL would name another file.
  if (fileName.find('\0') != std::string::npos) return 0;
  try {
    // The entry is completed before it joins the list, so running out of memory here leaves
    // entries and count unchanged.
    auto e = std::make_unique<tagPROFILEMEMENTRY>();
    e->y.assign(y, y + n);
    if (x != nullptr)
      e->x.assign(x, x + n);
    else
      e->x.assign(static_cast<std::size_t>(n), 0.0);
    e->count = n;
    e->comment = Cut(comment, tagPROFILEMEMENTRY::kCommentMax);
    e->fileName = fileName;
    e->profName = Cut(profName.c_str(), tagPROFILEMEMENTRY::kProfNameMax);
    entries.push_back(std::move(e));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  count = static_cast<int32_t>(entries.size());
  return count;
}

template <class Block>
bool CProfileMemBase<Block>::TakeEntry(int index, int m, tagPROFILEMEMENTRY& e) {
  // The library's arrays are handed over, not copied: the memory ends the
  // working set anyway.
  std::array<char, 1024> comment{};
  // The buffer holds kCommentMax bytes and the closing NUL. On refusal e gets no count, name or
  // comment, and the callers drop it.
  if (TESSEL_TakeAxisData(index, &e.x, &e.y, m, comment.data(), static_cast<int>(comment.size())) != 1) return false;
  e.count = m;
  e.fileName = Whole(TESSEL_GetFileName(index));
  e.comment = Cut(comment.data(), tagPROFILEMEMENTRY::kCommentMax);
  return true;
}

// Adds the entry but neither its block nor the count; the two LoadSingleProfile methods do that
// right after. Existing entries are kept, so a single load appends.
template <class Block>
int CProfileMemBase<Block>::TakeSingle(bool withProfName) {
  const int m = TESSEL_GetDataCount();
  if (m <= 0) return 0;
  try {
    auto e = std::make_unique<tagPROFILEMEMENTRY>();
    if (!TakeEntry(0, m, *e)) return 0;
    if (withProfName) e->profName = Cut(TESSEL_GetProfName(0), tagPROFILEMEMENTRY::kProfNameMax);
    const char* unit = TESSEL_GetXUnit();
    xUnit = unit != nullptr ? unit : "";
    entries.push_back(std::move(e));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

template <class Block>
bool CProfileMemBase<Block>::FillWorkingSet(int (*addBlock)(const Block*)) const {
  if (TESSEL_Initialize(ProfileMemSaveCode(type)) != 1) return false;
  // A block is added directly after its own profile, matched by index. Entries beyond the last
  // block go to the library without one.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const tagPROFILEMEMENTRY& e = *entries[i];
    // A profile the library does not take would be missing from the save.
    if (TESSEL_AddAxisData(e.x.data(), e.y.data(), e.count, e.comment.c_str(), e.fileName.c_str(),
                           e.profName.c_str()) == 0)
      return false;
    if (i < conditions.size()) addBlock(&conditions[i]);
  }
  TESSEL_SetXUnit(xUnit.c_str());
  TESSEL_SetParameter(&parameter);
  return true;
}

// The member templates are defined in this source file, so other files can link only against the
// block types instantiated here.
template class CProfileMemBase<tagANALYZECONDITION>;
template class CProfileMemBase<tagSPECTMEASCONDITION>;

CProfileMem::CProfileMem() { Clear(); }

// Replaces the memory's contents and sets its type beforehand through ProfileMemLoadCode. A
// profile that the library does not hand over is skipped and not counted, so the result can be
// smaller than the number of profiles in the set.
int CProfileMem::LoadSetFile(const char* path) {
  if (!entries.empty()) Clear();
  if (path == nullptr) return 0;
  if (TESSEL_Initialize(ProfileMemLoadCode(type)) != 1) return 0;
  // -1 (a legacy header too short) is a failure like 0.
  if (TESSEL_LoadSetfile(path) != 1) return 0;
  const int n = TESSEL_GetAxisCount();
  // Every profile is read at the first one's length; taking a profile
  // leaves it without values, so the length is asked before any is taken.
  const int m = TESSEL_GetDataCount();
  count = 0;
  for (int i = 0; i < n && m > 0; ++i) {
    try {
      auto e = std::make_unique<tagPROFILEMEMENTRY>();
      if (!TakeEntry(i, m, *e)) continue;
      e->profName = Cut(TESSEL_GetProfName(i), tagPROFILEMEMENTRY::kProfNameMax);
      entries.push_back(std::move(e));
      tagANALYZECONDITION block{};
      if (TESSEL_GetAnalyzeCondition(i, &block) == 1) conditions.push_back(block);
      ++count;
    } catch (const std::bad_alloc&) {
      // Out of memory ends the loop, but the profiles taken so far stay and are reported.
      break;
    }
  }
  const char* unit = TESSEL_GetXUnit();
  xUnit = unit != nullptr ? unit : "";
  TESSEL_GetParameter(&parameter);
  return count;
}

int CProfileMem::LoadSingleProfile(const std::string& path) {
  if (TESSEL_Initialize(TESSEL_TYPE_SPECTRUM) != 1) return 0;
  if (TESSEL_LoadSingleProfile(path.c_str(), 0) != 1) return 0;
  if (TakeSingle(false) != 1) return 0;
  // Zeroed first and appended whatever the library answers, so the new entry has a block at its
  // own index even if none was read.
  tagANALYZECONDITION block{};
  TESSEL_GetAnalyzeCondition(0, &block);
  conditions.push_back(block);
  ++count;
  return 1;
}

int CProfileMem::Save(const char* path, int withoutSetFile) {
  if (count <= 0 || path == nullptr) return 0;
  // Nothing is written unless the library has taken every entry.
  if (!FillWorkingSet(TESSEL_AddAnalyzeCondition)) return 0;
  return withoutSetFile != 0 ? TESSEL_SaveWithNoSetfile(path) : TESSEL_SaveSetfile(path);
}

int CProfileMem::GetAnalyzeCondition(int index, tagANALYZECONDITION* out) const {
  if (out == nullptr || index < 0 || static_cast<std::size_t>(index) >= conditions.size()) return 0;
  *out = conditions[static_cast<std::size_t>(index)];
  // Only the caller's copy is converted; the stored block keeps its old form, and Save writes it
  // that way.
  UpgradeOldTDCBlock(*out);
  return 1;
}

CProfileMemSpect::CProfileMemSpect() { Clear(); }

int CProfileMemSpect::LoadSingleProfile(const std::string& path) {
  if (TESSEL_Initialize(TESSEL_TYPE_SPECTRUM) != 1) return 0;
  if (TESSEL_LoadSingleProfile(path.c_str(), 1) != 1) return 0;
  if (TakeSingle(true) != 1) return 0;
  // As for a decay, a zeroed block keeps entries and conditions in step when the library supplies
  // none.
  tagSPECTMEASCONDITION block{};
  TESSEL_GetSpectMeasCondition(0, &block);
  conditions.push_back(block);
  ++count;
  return 1;
}

int CProfileMemSpect::Save(const char* path) {
  if (count <= 0 || path == nullptr) return 0;
  if (!FillWorkingSet(TESSEL_AddSpectMeasCondition)) return 0;
  return TESSEL_SaveWithNoSetfile(path);
}
