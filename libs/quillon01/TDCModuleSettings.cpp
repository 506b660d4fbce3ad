// The device object as a whole: its lifetime, the settings file and the
// state the exports keep for the program.
#include "libs/quillon01/TDCModule.h"

#include <fstream>
#include <string>

#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "platform/core/text.h"

namespace tdc {

namespace {

constexpr const char* kSettingsFileName = "Quillon-01.ini";
constexpr const char* kMissingMarker = "__CTESSELIO_ERROR_CODE_STRING__";
constexpr const char* kMmodeHeader = "[Register_Mmode]";
constexpr const char* kImodeHeader = "[Register_Imode]";

// The library's own settings reader: the missing-key marker or an empty
// value means missing; a tab starts a comment.
bool ReadRaw(const std::string& file, const char* section, const std::string& key, std::string& out) {
  // Cleared before the lookup, so a missing key never leaves the previous key's value in a string
  // that the caller reuses.
  out.clear();
  std::string v = plat::GetProfileString(section, key, kMissingMarker, file);
  if (v == kMissingMarker || v.empty()) return false;
  size_t tab = v.find('\t');
  if (tab != std::string::npos) v.resize(tab);
  out = std::move(v);
  return true;
}

void StoreLine(char (*lines)[TDC_LINE_SIZE], int32_t& count, const std::string& line) {
  // Bounded: at most 100 lines of at most 254 characters; the rest is ignored.
  if (count >= TDC_MAX_LINES) return;
  plat::CopyToField(lines[count], TDC_LINE_SIZE, line);
  ++count;
}

}  // namespace

CTDCModule::CTDCModule() { perfFrequency_ = plat::QueryPerformanceFrequency(); }

// The notification goes before the slots are closed. slotLock_ is not taken here, so no other
// thread may still be using the object.
CTDCModule::~CTDCModule() {
  if (notifyHandle_) plat::UnregisterDeviceNotification(notifyHandle_);
  for (auto& s : slots_) {
    if (s.pipes) CloseSlotLocked(s);
  }
}

// Built on the first call and shared by all callers; C++ makes that first construction
// thread-safe.
CTDCModule& Module() {
  static CTDCModule m;
  return m;
}

// Reads the file twice: a raw line scan collects the register lines, then profile lookups fetch
// the single keys. p and info are kept as pointers, not copied, so both must outlive their use by
// the other methods. A failed call leaves the pointers of an earlier successful one in place.
int CTDCModule::InitializeDLL(TDC_PARAMETER* p, TDC_MEASURE_INFO* info) {
  if (!p) return TDC_ERROR_OTHER;
  const std::string path = plat::JoinPath(plat::ExecutableFolder(), kSettingsFileName);
  // Zeroed before the file is looked for, so a failed call does not leave the counts of an earlier
  // one in p.
  p->MmodeRegisterCount = 0;
  p->ImodeRegisterCount = 0;
  p->TimeRangeCount = 0;
  if (!plat::FileExists(path)) {
    lastError_ = TDC_SETTINGS_MISSING;
    return TDC_ERROR_OTHER;
  }
  p->DebugDataType = 0;
  p->DebugDataFormat = 0;
  p->MmodeOperationTime = 3000.0;
  lastError_ = TDC_SETTINGS_READ;

  std::ifstream in(path, std::ios::binary);
  if (!in) {
    lastError_ = TDC_SETTINGS_UNREADABLE;
    return TDC_ERROR_OTHER;
  }
  // Only an empty line or the other register header ends a section. Any other line inside it, even
  // a different header or a comment, is stored as a register line.
  int section = 0;  // 1 M-mode lines, 2 I-mode lines
  std::string line;
  while (std::getline(in, line)) {
    // The stream is binary, so lines ending in CR LF keep their CR; with it the headers would not
    // match and a blank line would not count as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == kMmodeHeader)
      section = 1;
    else if (line == kImodeHeader)
      section = 2;
    else if (line.empty())
      section = 0;
    else if (section == 1)
      StoreLine(p->MmodeRegister, p->MmodeRegisterCount, line);
    else if (section == 2)
      StoreLine(p->ImodeRegister, p->ImodeRegisterCount, line);
  }
  // getline also stops on a read error; without this check a list cut short would pass as
  // complete.
  if (in.bad()) {
    lastError_ = TDC_SETTINGS_UNREADABLE;
    return TDC_ERROR_OTHER;
  }
  in.close();
  if (p->MmodeRegisterCount == 0 || p->ImodeRegisterCount == 0) {
    lastError_ = TDC_SETTINGS_NO_REGISTER_LINES;
    return TDC_ERROR_OTHER;
  }

  settingsFile_ = path;
  std::string v;
  // The first missing name ends the table: with rows 00, 01 and 03 the count is 2 and row 03 is
  // not read. Other missing columns become 0, and GetDataPage refuses a range whose units per
  // channel are 0.
  for (int i = 0; i < TDC_MAX_RANGES; ++i) {
    std::string name;
    if (!ReadRaw(path, "TimeRange", plat::Format("TimeRange_%02d_0", i), name)) break;
    int n = p->TimeRangeCount;
    plat::CopyToField(p->TimeRangeName[n], TDC_LINE_SIZE, name);
    auto key = [i](int col) { return plat::Format("TimeRange_%02d_%d", i, col); };
    p->TimeRangeMode[n] = ReadRaw(path, "TimeRange", key(12), v) ? plat::AtoL(v.c_str()) : 0;
    p->TimeRangeBaseCount[n] = ReadRaw(path, "TimeRange", key(4), v) ? ParseInt64(v.c_str()) : 0;
    p->TimeRangeUnitsPerChannel[n] = ReadRaw(path, "TimeRange", key(6), v) ? ParseInt64(v.c_str()) : 0;
    p->TimeRangeChannels[n] = ReadRaw(path, "TimeRange", key(7), v) ? ParseInt64(v.c_str()) : 0;
    p->TimeRangeSmoothing[n] = ReadRaw(path, "TimeRange", key(8), v) ? plat::AtoL(v.c_str()) : 0;
    p->TimeRangeCount = n + 1;
  }
  // Unlike the keys below that fall back to a default, a missing DutyDiff or CommandRetryCount
  // leaves what the caller had in p.
  if (ReadRaw(path, "Other", "DutyDiff", v)) p->DutyDiff = plat::AtoL(v.c_str());
  // A count of attempts beyond the bound is taken as missing: it would make
  // every failing command an endless loop.
  if (ReadRaw(path, "Other", "CommandRetryCount", v) && plat::AtoL(v.c_str()) <= kMaxAttempts)
    p->CommandRetryCount = plat::AtoL(v.c_str());
  p->DebugDataType = ReadRaw(path, "Other", "DebugDataType", v) ? plat::AtoL(v.c_str()) : 0;
  p->DebugDataFormat = ReadRaw(path, "Other", "DebugDataFormat", v) ? plat::AtoL(v.c_str()) : 0;
  p->MmodeOperationTime = ReadRaw(path, "TR_Correction", "MmodeOperationTime", v) ? plat::AtoF(v.c_str()) : 3000.0;
  // The key is in seconds, the limit in milliseconds: "2.5" gives 2500. Zero, negative or too
  // large values keep the default.
  badPageLimitMs_ = kDefaultBadPageMs;
  if (ReadRaw(path, "Other", "BadPageTime", v)) {
    const double seconds = plat::AtoF(v.c_str());
    if (seconds > 0.0 && seconds * 1000.0 <= kMaxBadPageMs) badPageLimitMs_ = static_cast<uint32_t>(seconds * 1000.0);
  }
  // A run of bad pages begun under earlier settings must not count against the new limit.
  ResetBadPages();

  // Set only after everything was read; until then GetDataPage returns 0 on the null pointers of a
  // fresh object.
  measureInfo_ = info;
  params_ = p;
  if (p->DebugDataType != 0) eventMap_.clear();
  lastError_ = TDC_SETTINGS_READ;
  return TDC_OK;
}

int CTDCModule::UninitializeDLL() {
  eventMap_.clear();
  return 0;
}

// Both arguments must be non-null, so a callback once set can be replaced but not removed here.
int CTDCModule::SetCallbackDetach(void* context, TDC_DETACH_CALLBACK cb) {
  if (!context || !cb) return TDC_ERROR_E3;
  detachContext_ = context;
  detachCallback_ = cb;
  return 0;
}

int CTDCModule::SetCallbackInterrupt(TDC_INTERRUPT_CALLBACK cb) {
  if (!cb) return TDC_ERROR_E3;
  logCallback_ = cb;
  return 0;
}

// Keeps the pointer, so later changes by the caller take effect in the next read. Null makes
// GetDataPage return 0.
int CTDCModule::SetMeasureInfo(TDC_TIMING_INFO* info) {
  timingInfo_ = info;
  return 1;
}

int CTDCModule::SetAcquire(int flag) {
  acquireFlag_.store(flag);
  return 0;
}

// When no acquisition is flagged it returns at once and leaves *last untouched. Otherwise *last
// gets the number from SetACS or, if that fails or the module is not connected, the one stored
// before.
int CTDCModule::StopAcquisition(int* last) {
  if (acquireFlag_.load() == 0) return 1;
  acquireFlag_.store(0);
  ResetBadPages();
  if (connected_.load()) {
    int number = -1;
    if (SetACS(0, &number) == TDC_OK) stopValue_.store(number);
  }
  if (last) *last = stopValue_.load();
  return 1;
}

int CTDCModule::GetNumberOfCycle(int* cycles) const {
  if (cycles) *cycles = cycleCount_.load();
  return 0;
}

// The debug events go with the cycle count, so the next SaveDebugData holds only what was read
// after this call.
int CTDCModule::ClearNumberOfCycle() {
  cycleCount_.store(0);
  eventMap_.clear();
  return 0;
}

int CTDCModule::GetLastError(int* status) const {
  if (status) *status = lastError_;
  return 0;
}

}  // namespace tdc
