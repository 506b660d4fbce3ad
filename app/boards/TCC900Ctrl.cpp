/*
 * Binds the card kit's exported functions into a table of untyped pointers and forwards each card
 * operation through it. Load fills the table by name, Open adds a handshake that shows the card
 * answers, and the wrappers cast the stored pointer back to the entry's signature. The lock is
 * recursive because Open holds it while calling Load and the wrappers, which take it again.
 * Unloading clears the table together with the library, so a later call finds a null entry and
 * yields the unbound status.
 */
#include "app/boards/TCC900Ctrl.h"

#include "platform/core/guard.h"
#include "platform/core/paths.h"

namespace {
// Indexes into m_Entries, which Load fills from tcc900::kExportNames, so each value must match the
// position of its name there. The order also decides what is required: kSetTimeAveraging, at 17,
// is the last entry Load insists on, and kCheckAcquiring, at 18, is the first optional one.
enum Entry {
  kInitialiseDLL,
  kStartAcquisition,
  kStopAcquisition,
  kEraseData,
  kSetTimeRangeIndex,
  kSetDelayIndex,
  kSetNumChansIndex,
  kSetStopMode,
  kSetTACDAC,
  kSetTACTiming,
  kSetCFDParams,
  kSetInputFreqDividers,
  kSetCounterFreqDividers,
  kSetDither,
  kSetADCs,
  kSetReverseData,
  kSetTestMode,
  kSetTimeAveraging,
  kCheckAcquiring,
  kGetDataPage,
  kGetSignalRates,
  kReadFRAMTACOffsetAdjustValue,
  kReadFRAMDelayValue,
  kReadFRAMTACDACValue,
  kReadFRAMCFDThresOffsetValue,
};
}  // namespace

CTCC900Ctrl::~CTCC900Ctrl() { Unload(); }

// Takes effect at the next Load that finds no library loaded; one already loaded stays in use.
void CTCC900Ctrl::SetLibraryFolder(const std::string& folder) {
  std::lock_guard lock(m_Lock);
  m_Folder = folder;
}

int CTCC900Ctrl::Load() {
  std::lock_guard lock(m_Lock);
  if (!m_Library.IsLoaded()) {
    const std::string folder = m_Folder.empty() ? plat::ExecutableFolder() : m_Folder;
    if (folder.empty()) return 0;
    // A full path: the kit is never looked for outside this folder.
    if (!m_Library.Load(plat::JoinPath(folder, plat::ResolveNoCase(folder, kTCC900LibraryName)))) return 0;
  }
  // All names are looked up before the check, so a missing optional entry simply stays null.
  // Calling Load again with the library loaded only repeats this lookup.
  for (int i = 0; i < kTCC900EntryCount; ++i) m_Entries[i] = m_Library.Symbol(tcc900::kExportNames[i]);
  for (int i = 0; i < kTCC900RequiredEntries; ++i)
    if (!m_Entries[i]) return 0;
  return 1;
}

int CTCC900Ctrl::Open() {
  std::lock_guard lock(m_Lock);
  if (Load() != 1) return 0;
  uint32_t probe[10] = {};
  // The kit is initialised first, and the first failing step skips the rest. GetDataPage is not
  // among the required entries, but Open still fails without it, because an unbound entry yields 5
  // rather than 0. The count of 10 must not exceed the probe array.
  if (InitialiseDLL() != 0 || EraseData(0) != 0 || GetDataPage(0, 10, probe) != 0) {
    UnloadLocked();
    return 0;
  }
  return 1;
}

// The caller must hold m_Lock. The pointers lead into the library, so none may outlive it.
void CTCC900Ctrl::UnloadLocked() {
  for (auto& e : m_Entries) e = nullptr;
  m_Library.Free();
}

int CTCC900Ctrl::Unload() {
  std::lock_guard lock(m_Lock);
  UnloadLocked();
  return 1;
}

bool CTCC900Ctrl::IsLoaded() const {
  std::lock_guard lock(m_Lock);
  return m_Library.IsLoaded();
}

bool CTCC900Ctrl::IsBound(int entry) const {
  std::lock_guard lock(m_Lock);
  return entry >= 0 && entry < kTCC900EntryCount && m_Entries[entry] != nullptr;
}

// F must match the kit's exported signature exactly, since the cast is unchecked, and entry must
// be an Entry value, since the index is not tested. The lock is held until the kit returns, so a
// slow call delays Unload and every other caller.
template <typename F, typename... A>
CTCC900_STATUS CTCC900Ctrl::Call(int entry, A... args) {
  std::lock_guard lock(m_Lock);
  void* fn = m_Entries[entry];
  if (!fn) return kTCC900Unbound;
  return reinterpret_cast<F>(fn)(args...);
}

CTCC900_STATUS CTCC900Ctrl::InitialiseDLL() { return Call<uint8_t (*)()>(kInitialiseDLL); }
CTCC900_STATUS CTCC900Ctrl::StartAcquisition() { return Call<uint8_t (*)()>(kStartAcquisition); }
CTCC900_STATUS CTCC900Ctrl::StopAcquisition() { return Call<uint8_t (*)()>(kStopAcquisition); }
CTCC900_STATUS CTCC900Ctrl::EraseData(int page) { return Call<uint8_t (*)(int)>(kEraseData, page); }
CTCC900_STATUS CTCC900Ctrl::SetTimeRangeIndex(int index) { return Call<uint8_t (*)(int)>(kSetTimeRangeIndex, index); }
CTCC900_STATUS CTCC900Ctrl::SetDelayIndex(int index) { return Call<uint8_t (*)(int)>(kSetDelayIndex, index); }
CTCC900_STATUS CTCC900Ctrl::SetNumChansIndex(int index) { return Call<uint8_t (*)(int)>(kSetNumChansIndex, index); }
CTCC900_STATUS CTCC900Ctrl::SetStopMode(tagTCC900STOPMODE mode) {
  return Call<uint8_t (*)(tagTCC900STOPMODE)>(kSetStopMode, mode);
}
CTCC900_STATUS CTCC900Ctrl::SetTACDAC(int dac, int offset1, int offset2) {
  return Call<uint8_t (*)(int, int, int)>(kSetTACDAC, dac, offset1, offset2);
}
CTCC900_STATUS CTCC900Ctrl::SetTACTiming(int qStopDelay, int resetLength) {
  return Call<uint8_t (*)(int, int)>(kSetTACTiming, qStopDelay, resetLength);
}
CTCC900_STATUS CTCC900Ctrl::SetCFDParams(tagTCC900CFD start, tagTCC900CFD stop) {
  return Call<uint8_t (*)(tagTCC900CFD, tagTCC900CFD)>(kSetCFDParams, start, stop);
}
CTCC900_STATUS CTCC900Ctrl::SetInputFreqDividers(uint8_t start, uint8_t stop) {
  return Call<uint8_t (*)(uint8_t, uint8_t)>(kSetInputFreqDividers, start, stop);
}
CTCC900_STATUS CTCC900Ctrl::SetCounterFreqDividers(uint8_t first, uint8_t second) {
  return Call<uint8_t (*)(uint8_t, uint8_t)>(kSetCounterFreqDividers, first, second);
}
CTCC900_STATUS CTCC900Ctrl::SetDither(uint8_t on) { return Call<uint8_t (*)(uint8_t)>(kSetDither, on); }
CTCC900_STATUS CTCC900Ctrl::SetADCs(uint8_t adc1, uint8_t adc2) {
  return Call<uint8_t (*)(uint8_t, uint8_t)>(kSetADCs, adc1, adc2);
}
CTCC900_STATUS CTCC900Ctrl::SetReverseData(uint8_t reverse) {
  return Call<uint8_t (*)(uint8_t)>(kSetReverseData, reverse);
}
CTCC900_STATUS CTCC900Ctrl::SetTestMode(uint8_t on) { return Call<uint8_t (*)(uint8_t)>(kSetTestMode, on); }
CTCC900_STATUS CTCC900Ctrl::SetTimeAveraging(uint8_t on) { return Call<uint8_t (*)(uint8_t)>(kSetTimeAveraging, on); }
// Does not go through Call: its unbound status of 5 is non-zero and would read as a card that is
// still acquiring.
uint8_t CTCC900Ctrl::CheckAcquiring() {
  std::lock_guard lock(m_Lock);
  void* fn = m_Entries[kCheckAcquiring];
  return fn ? reinterpret_cast<uint8_t (*)()>(fn)() : 0;
}
CTCC900_STATUS CTCC900Ctrl::GetDataPage(int page, int count, uint32_t* buffer) {
  return Call<uint8_t (*)(int, int, uint32_t*)>(kGetDataPage, page, count, buffer);
}
CTCC900_STATUS CTCC900Ctrl::GetSignalRates(int* start, int* stop) {
  return Call<uint8_t (*)(int*, int*)>(kGetSignalRates, start, stop);
}
// With the entry unbound, value is left unwritten, so check the status before using it. The same
// holds for the other reads that return through a pointer.
CTCC900_STATUS CTCC900Ctrl::ReadFRAMTACOffsetAdjustValue(int channel, int16_t* value) {
  return Call<uint8_t (*)(int, int16_t*)>(kReadFRAMTACOffsetAdjustValue, channel, value);
}
CTCC900_STATUS CTCC900Ctrl::ReadFRAMDelayValue(int index, float* value) {
  return Call<uint8_t (*)(int, float*)>(kReadFRAMDelayValue, index, value);
}
CTCC900_STATUS CTCC900Ctrl::ReadFRAMTACDACValue(int range, uint16_t* value) {
  return Call<uint8_t (*)(int, uint16_t*)>(kReadFRAMTACDACValue, range, value);
}
CTCC900_STATUS CTCC900Ctrl::ReadFRAMCFDThresOffsetValue(int channel, float* value) {
  return Call<uint8_t (*)(int, float*)>(kReadFRAMCFDThresOffsetValue, channel, value);
}
