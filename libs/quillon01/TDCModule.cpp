// Settings file, USB transport, command protocol and command set.
#include "libs/quillon01/TDCModule.h"

#include <sys/time.h>

#include <cinttypes>
#include <climits>
#include <ctime>
#include <fstream>

#include "platform/core/hiddenwnd.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "platform/core/text.h"

namespace tdc {

namespace {

// Handed to the profile reader as the default value, so getting it back shows that the key is
// absent, which a plain empty default could not tell from an empty value.
constexpr const char* kMissingMarker = "__CTESSELIO_ERROR_CODE_STRING__";
constexpr const char* kMmodeHeader = "[Register_Mmode]";
constexpr const char* kImodeHeader = "[Register_Imode]";
constexpr const char* kQueryLogFormat = "Time : %s, GetCmd: %s GetVal: %s Err: %d";
constexpr const char* kSetLogFormat = "Time: %s, SetCmd: %s SetVal: %s Err: %d(%s)";
constexpr const char* kPageLogFormat = "Time : %s, ReceiveData = %d K [%d]";

// Signed 64-bit decimal: optional sign, digits up to the first other
// character, 0 when there are none; saturates instead of overflowing.
int64_t ParseInt64(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  // The sign is only remembered here; the digits are gathered unsigned so that the magnitude of
  // INT64_MIN, which has no positive int64_t counterpart, still fits.
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  uint64_t v = 0;
  bool over = false;
  for (; *s >= '0' && *s <= '9'; ++s) {
    unsigned d = static_cast<unsigned>(*s - '0');
    // Tests before multiplying, so v * 10 + d cannot wrap around. Once the over flag is set it
    // stays set, and the result saturates whatever digits follow.
    if (v > (UINT64_MAX - d) / 10)
      over = true;
    else
      v = v * 10 + d;
  }
  // For "-9223372036854775808" v is exactly INT64_MAX + 1, which is still allowed, and 0 - v gives
  // INT64_MIN. One more in magnitude saturates to the same value.
  if (neg) return over || v > uint64_t{INT64_MAX} + 1 ? INT64_MIN : static_cast<int64_t>(0 - v);
  return over || v > uint64_t{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(v);
}

// std::string::substr throws when the start lies past the end. Answers may be shorter than their
// expected prefix, so this returns an empty string instead: Tail("OK", 3) is "".
std::string Tail(const std::string& s, size_t from) { return from < s.size() ? s.substr(from) : std::string(); }

// Microseconds are cut to milliseconds, not rounded: 999999 prints as .999 and can never spill
// into a fourth digit.
std::string LocalTimeText() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm t{};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &t);
  return plat::Format("%02d:%02d:%02d.%03d", t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
}

// The library's own settings reader: the missing-key marker or an empty
// value means missing; a tab starts a comment.
bool ReadRaw(const std::string& file, const char* section, const std::string& key, std::string& out) {
  out.clear();
  std::string v = plat::GetProfileString(section, key, kMissingMarker, file);
  if (v == kMissingMarker || v.empty()) return false;
  // "3000<tab>ns" yields "3000". The emptiness test comes before this cut, so a value that starts
  // with the tab counts as present and gives an empty string, which the number parsers read as 0.
  size_t tab = v.find('\t');
  if (tab != std::string::npos) v.resize(tab);
  out = std::move(v);
  return true;
}

void StoreLine(char (*lines)[TDC_LINE_SIZE], int32_t& count, const std::string& line) {
  // Bounded: at most 100 lines of at most 254 characters; the rest is ignored.
  if (count >= TDC_MAX_LINES) return;
  // The count goes up only after the line is in place, so it is both the next free index and the
  // number of filled lines.
  plat::CopyToField(lines[count], TDC_LINE_SIZE, line);
  ++count;
}

}  // namespace

const plat::Guid& DeviceInterfaceGuid() {
  static const plat::Guid g = TDC_DEVICE_INTERFACE_GUID_INIT;
  return g;
}

// Only forgets the handles and does not release them, so open ones must be freed first, as
// CloseSlotLocked does. The 0xFF fill is the "no such pipe" mark that WriteCommand, ReadAnswer,
// ReadPage and Open test for in the first entry of a list.
void TDC_PIPE_INFO::Reset() {
  file = plat::kInvalidHandle;
  winusb = nullptr;
  endpointCount = 0;
  std::memset(bulkOut, 0xFF, sizeof bulkOut);
  std::memset(bulkIn, 0xFF, sizeof bulkIn);
  std::memset(interruptOut, 0xFF, sizeof interruptOut);
  std::memset(interruptIn, 0xFF, sizeof interruptIn);
}

// The counter frequency is read once because SpinWait divides by it on each turn of its loop.
CTDCModule::CTDCModule() { perfFrequency_ = plat::QueryPerformanceFrequency(); }

CTDCModule::~CTDCModule() {
  // The notification goes first, before the slots it reports on are closed.
  if (notifyHandle_) plat::UnregisterDeviceNotification(notifyHandle_);
  for (auto& s : slots_) {
    if (s.pipes) CloseSlotLocked(s);
  }
}

// Created on the first call, which C++ makes thread-safe, and destroyed at normal exit. Every
// export reaches the same object, so slots, flags and callbacks are shared by all callers.
CTDCModule& Module() {
  static CTDCModule m;
  return m;
}

// ---------------------------------------------------------------- settings

int CTDCModule::InitializeDLL(TDC_PARAMETER* p, TDC_MEASURE_INFO* info) {
  if (!p) return TDC_ERROR_OTHER;
  const std::string path = plat::JoinPath(plat::ExecutableFolder(), kSettingsFileName);
  // The counts are zeroed before anything can fail, so after a missing or unreadable file the
  // program sees empty lists and not the entries of an earlier call.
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

  // Binary mode leaves the line ends untouched, which is why a trailing carriage return is removed
  // by hand below. Without that, neither header would match in a file with CR LF lines.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    lastError_ = TDC_SETTINGS_UNREADABLE;
    return TDC_ERROR_OTHER;
  }
  int section = 0;  // 1 M-mode lines, 2 I-mode lines
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Headers must match exactly, and an empty line is what ends a section. A line such as
    // "[Other]" placed directly after a register line, with no empty line between, would be stored
    // as one more register line.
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
  // Reaching the end of the file also stops getline, but sets only the eof and fail bits. The bad
  // bit marks a real read error.
  if (in.bad()) {
    lastError_ = TDC_SETTINGS_UNREADABLE;
    return TDC_ERROR_OTHER;
  }
  in.close();
  // Both lists are required: a file with only one of the two sections is rejected before any time
  // range is read.
  if (p->MmodeRegisterCount == 0 || p->ImodeRegisterCount == 0) {
    lastError_ = TDC_SETTINGS_NO_REGISTER_LINES;
    return TDC_ERROR_OTHER;
  }

  settingsFile_ = path;
  std::string v;
  for (int i = 0; i < TDC_MAX_RANGES; ++i) {
    std::string name;
    // The first missing or empty name ends the list, so the numbering must have no gaps: with
    // names for 00, 01 and 03 the count becomes 2 and range 03 is never looked at.
    if (!ReadRaw(path, "TimeRange", plat::Format("TimeRange_%02d_0", i), name)) break;
    int n = p->TimeRangeCount;
    plat::CopyToField(p->TimeRangeName[n], TDC_LINE_SIZE, name);
    // Builds the key of one column of the current range: for range 3, key(12) is
    // "TimeRange_03_12". A missing column gives 0, which for the mode means 4-byte records.
    auto key = [i](int col) { return plat::Format("TimeRange_%02d_%d", i, col); };
    p->TimeRangeMode[n] = ReadRaw(path, "TimeRange", key(12), v) ? plat::AtoL(v.c_str()) : 0;
    p->TimeRangeBaseCount[n] = ReadRaw(path, "TimeRange", key(4), v) ? ParseInt64(v.c_str()) : 0;
    p->TimeRangeUnitsPerChannel[n] = ReadRaw(path, "TimeRange", key(6), v) ? ParseInt64(v.c_str()) : 0;
    p->TimeRangeChannels[n] = ReadRaw(path, "TimeRange", key(7), v) ? ParseInt64(v.c_str()) : 0;
    p->TimeRangeSmoothing[n] = ReadRaw(path, "TimeRange", key(8), v) ? plat::AtoL(v.c_str()) : 0;
    p->TimeRangeCount = n + 1;
  }
  // Unlike the debug settings, DutyDiff and CommandRetryCount have no default here: when the key
  // is missing, the value the program put in the record beforehand stays in force.
  if (ReadRaw(path, "Other", "DutyDiff", v)) p->DutyDiff = plat::AtoL(v.c_str());
  if (ReadRaw(path, "Other", "CommandRetryCount", v)) p->CommandRetryCount = plat::AtoL(v.c_str());
  p->DebugDataType = ReadRaw(path, "Other", "DebugDataType", v) ? plat::AtoL(v.c_str()) : 0;
  p->DebugDataFormat = ReadRaw(path, "Other", "DebugDataFormat", v) ? plat::AtoL(v.c_str()) : 0;
  p->MmodeOperationTime = ReadRaw(path, "TR_Correction", "MmodeOperationTime", v) ? plat::AtoF(v.c_str()) : 3000.0;

  // The pointers are taken over only once the whole file has been accepted. After a failed call
  // the module still works with the records of the last successful one, if there was one.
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

int CTDCModule::SetMeasureInfo(TDC_TIMING_INFO* info) {
  timingInfo_ = info;
  return 1;
}

int CTDCModule::SetAcquire(int flag) {
  acquireFlag_.store(flag);
  return 0;
}

// The flag is cleared before the stop command goes out. The number in the module's answer becomes
// the stop value; if the stop command fails, the value stored earlier is reported, which is -1
// after SetDataMeasureStart.
int CTDCModule::StopAcquisition(int* last) {
  if (acquireFlag_.load() == 0) return 1;
  acquireFlag_.store(0);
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

// The event map is emptied together with the counter, so both start afresh at the same moment.
int CTDCModule::ClearNumberOfCycle() {
  cycleCount_.store(0);
  eventMap_.clear();
  return 0;
}

int CTDCModule::GetLastError(int* status) const {
  if (status) *status = lastError_;
  return 0;
}

// --------------------------------------------------------------- transport

void CTDCModule::CloseSlotLocked(TDC_DEVICE_SLOT& s) {
  if (!s.pipes) return;
  // The WinUSB handle was made from the file handle and has to be released before it. The Reset at
  // the end makes a second call harmless, since it then finds neither handle.
  if (s.pipes->winusb) plat::WinUsb_Free(s.pipes->winusb);
  if (s.pipes->file != plat::kInvalidHandle) plat::CloseHandle(s.pipes->file);
  s.path[0] = '\0';
  s.pipes->Reset();
}

// Returns null for -1, for any other number outside the table and for a slot without a record, so
// callers need only this one test. The pointer is valid only until the slot's record is replaced
// or dropped.
TDC_PIPE_INFO* CTDCModule::Pipes(int64_t slot) {
  if (slot < 0 || slot >= kSlotCount) return nullptr;
  return slots_[slot].pipes.get();
}

plat::HANDLE CTDCModule::OpenDeviceSlot(unsigned index, int64_t* slot) {
  std::vector<std::string> paths = plat::EnumerateDeviceInterfaces(DeviceInterfaceGuid());
  // The index is the position in the current enumeration, so slot 1 is the second module found. An
  // index past the end means there are no more modules to try.
  if (index >= paths.size()) return plat::kInvalidHandle;
  plat::HANDLE h = plat::CreateFile(paths[index]);
  if (h == plat::kInvalidHandle) return plat::kInvalidHandle;
  {
    std::lock_guard<std::mutex> lock(slotLock_);
    TDC_DEVICE_SLOT& s = slots_[index];
    if (s.pipes && s.pipes->file == plat::kInvalidHandle) {
      s.pipes->file = h;
      plat::CopyToField(s.path, sizeof s.path, paths[index]);
    }
    *slot = index;
  }
  // The pause comes after the block above has released the slot lock, so other users of the slots
  // are not held up for 150 ms.
  plat::Sleep(150);
  return h;
}

int64_t CTDCModule::InitializeUSB() {
  plat::RegisterUsbDevicesFromEnvironment(DeviceInterfaceGuid(), TDC_USB_ID_ENV);
  {
    std::lock_guard<std::mutex> lock(slotLock_);
    for (auto& s : slots_) {
      s.path[0] = '\0';
      s.pipes = std::make_unique<TDC_PIPE_INFO>();
      s.pipes->Reset();
    }
  }
  // Takes the first module that opens, accepts WinUSB and returns its device descriptor, then
  // stops searching. A failure at any of these steps releases what that slot had acquired and
  // moves on to the next one.
  for (unsigned i = 0; i < kSlotCount; ++i) {
    if (slots_[i].pipes->file != plat::kInvalidHandle) continue;
    int64_t slot = i;
    plat::HANDLE h = OpenDeviceSlot(i, &slot);
    if (h == plat::kInvalidHandle) continue;
    plat::WINUSB_INTERFACE_HANDLE usb = nullptr;
    if (!plat::WinUsb_Initialize(h, &usb)) {
      plat::CloseHandle(h);
      std::lock_guard<std::mutex> lock(slotLock_);
      slots_[slot].pipes->Reset();
      slots_[slot].path[0] = '\0';
      continue;
    }
    uint8_t descriptor[plat::USB_DEVICE_DESCRIPTOR_SIZE];
    uint32_t got = 0;
    // The descriptor's content is not used; reading it shows that the module really answers before
    // the slot is accepted.
    if (!plat::WinUsb_GetDescriptor(usb, plat::USB_DEVICE_DESCRIPTOR_TYPE, 0, 0x0409, descriptor, sizeof descriptor,
                                    &got)) {
      plat::WinUsb_Free(usb);
      plat::CloseHandle(h);
      std::lock_guard<std::mutex> lock(slotLock_);
      slots_[slot].pipes->Reset();
      slots_[slot].path[0] = '\0';
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(slotLock_);
      slots_[slot].pipes->winusb = usb;
      openedPath_ = slots_[slot].path;
    }
    // The old notification is tied to the old window, so it is removed before that window is
    // destroyed and a new pair is made.
    if (notifyHandle_) plat::UnregisterDeviceNotification(notifyHandle_);
    notifyHandle_ = 0;
    detachWnd_.reset();
    detachWnd_ = plat::CreateHiddenWindow(
        [this](uint32_t msg, plat::WPARAM w, plat::LPARAM l) { return OnDeviceChange(msg, w, l); });
    if (detachWnd_) notifyHandle_ = plat::RegisterDeviceNotification(detachWnd_.get(), DeviceInterfaceGuid());
    // From here on commands are let through: QueryRaw and SetRaw refuse to send anything while
    // this flag is 0.
    connected_.store(1);
    return slot;
  }
  // No module was usable, so the empty records are dropped again and Pipes returns null for every
  // slot.
  std::lock_guard<std::mutex> lock(slotLock_);
  for (auto& s : slots_) s.pipes.reset();
  return -1;
}

int CTDCModule::UninitializeUSB(int64_t slot) {
  {
    std::lock_guard<std::mutex> lock(slotLock_);
    if (slot != -1 && slot >= 0 && slot < kSlotCount) CloseSlotLocked(slots_[slot]);
    for (auto& s : slots_) s.pipes.reset();
  }
  if (notifyHandle_) plat::UnregisterDeviceNotification(notifyHandle_);
  notifyHandle_ = 0;
  detachWnd_.reset();
  // With the path empty, OnDeviceChange ignores any removal message that still arrives.
  openedPath_.clear();
  return 0;
}

int64_t CTDCModule::Open(int64_t slot) {
  if (slot == -1) return 0;
  std::lock_guard<std::mutex> lock(slotLock_);
  TDC_PIPE_INFO* p = Pipes(slot);
  // A slot that is not open is still made current and its number returned; commands sent to it
  // then fail in WriteCommand, which checks the file handle.
  if (!p || p->file == plat::kInvalidHandle) {
    currentSlot_.store(slot);
    return slot;
  }
  plat::UsbInterfaceDescriptor itf;
  bool ok = p->winusb && plat::WinUsb_QueryInterfaceSettings(p->winusb, 0, &itf);
  if (ok) {
    p->endpointCount = itf.bNumEndpoints;
    int nbo = 0, nbi = 0, nio = 0, nii = 0;
    for (uint8_t i = 0; i < itf.bNumEndpoints; ++i) {
      plat::WinUsbPipeInformation info;
      ok = plat::WinUsb_QueryPipe(p->winusb, 0, i, &info);
      if (!ok) continue;
      bool in = plat::UsbPipeIsIn(info.PipeId);
      if (info.PipeType == plat::UsbdPipeTypeBulk) {
        // Pipes are stored in the order the interface lists them, and the transfers use the first
        // bulk pipe of each direction. Pipes beyond kPipeIds are ignored so that the arrays cannot
        // be overrun.
        if (in && nbi < kPipeIds)
          p->bulkIn[nbi++] = info.PipeId;
        else if (!in && nbo < kPipeIds)
          p->bulkOut[nbo++] = info.PipeId;
      } else if (info.PipeType == plat::UsbdPipeTypeInterrupt) {
        if (in && nii < kPipeIds)
          p->interruptIn[nii++] = info.PipeId;
        else if (!in && nio < kPipeIds)
          p->interruptOut[nio++] = info.PipeId;
      }
    }
  }
  // The handles are released in the same order as in CloseSlotLocked, and the current slot becomes
  // -1, so later commands find no pipes and fail at once.
  if (!ok) {
    if (p->winusb) plat::WinUsb_Free(p->winusb);
    if (p->file != plat::kInvalidHandle) plat::CloseHandle(p->file);
    p->file = plat::kInvalidHandle;
    p->winusb = nullptr;
    currentSlot_.store(-1);
    return -1;
  }
  // Every transfer is bounded: a module that does not answer must not hold
  // the caller and the transaction lock for ever.
  uint32_t ms = kPipeTimeoutMs;
  // The 4 is the size in bytes of the timeout value. A pipe that the interface did not offer still
  // has the id 0xFF and gets no policy.
  if (p->bulkIn[0] != 0xFF) plat::WinUsb_SetPipePolicy(p->winusb, p->bulkIn[0], plat::PIPE_TRANSFER_TIMEOUT, 4, &ms);
  if (p->bulkOut[0] != 0xFF) plat::WinUsb_SetPipePolicy(p->winusb, p->bulkOut[0], plat::PIPE_TRANSFER_TIMEOUT, 4, &ms);
  currentSlot_.store(slot);
  return slot;
}

void CTDCModule::CloseDeviceSlot(int64_t slot) {
  std::lock_guard<std::mutex> lock(slotLock_);
  if (slot == -1 || !Pipes(slot)) return;
  CloseSlotLocked(slots_[slot]);
}

int CTDCModule::Close() {
  // The current slot keeps its number, but its handles are gone, so a command sent after this
  // returns TDC_ERROR_NOT_CONNECTED until the device is set up again.
  CloseDeviceSlot(currentSlot_.load());
  return 0;
}

// Sends exactly the characters of the text, with no terminator or line end added. A slot that is
// closed or lacks a bulk OUT pipe gives false without any transfer.
bool CTDCModule::WriteCommand(int64_t slot, const std::string& text) {
  TDC_PIPE_INFO* p = Pipes(slot);
  if (!p || p->file == plat::kInvalidHandle || !p->winusb || p->bulkOut[0] == 0xFF) return false;
  uint32_t written = 0;
  return plat::WinUsb_WritePipe(p->winusb, p->bulkOut[0], text.data(), static_cast<uint32_t>(text.size()), &written);
}

bool CTDCModule::ReadAnswer(int64_t slot, std::string& answer) {
  SpinWait();
  TDC_PIPE_INFO* p = Pipes(slot);
  if (!p || p->file == plat::kInvalidHandle || !p->winusb || p->bulkIn[0] == 0xFF) return false;
  char buf[kAnswerBytes];
  uint32_t got = 0;
  if (!plat::WinUsb_ReadPipe(p->winusb, p->bulkIn[0], buf, sizeof buf, &got)) return false;
  // Appends rather than assigns, so the caller must pass an empty string. The clamp keeps the copy
  // inside the buffer whatever length the driver reports.
  answer.append(buf, got > sizeof buf ? sizeof buf : got);
  return true;
}

// Takes no lock itself, and uses the same bulk IN pipe as the command answers, so the caller must
// see to it that no command is waiting for its answer meanwhile. On failure the length is 0.
bool CTDCModule::ReadPage(uint8_t* buffer, uint32_t* length) {
  *length = 0;
  TDC_PIPE_INFO* p = Pipes(currentSlot_.load());
  bool ok = false;
  if (p && p->file != plat::kInvalidHandle && p->winusb && p->bulkIn[0] != 0xFF) {
    uint32_t ms = kPipeTimeoutMs;
    plat::WinUsb_SetPipePolicy(p->winusb, p->bulkIn[0], plat::PIPE_TRANSFER_TIMEOUT, 4, &ms);
    SpinWait();
    uint32_t got = 0;
    ok = plat::WinUsb_ReadPipe(p->winusb, p->bulkIn[0], buffer, kPageBytes, &got);
    *length = ok ? (got > kPageBytes ? kPageBytes : got) : 0;
  }
  // Logged for failed reads too. The first number counts full pages: 2048 bytes show as "1 K
  // [2048]", 1000 bytes as "0 K [1000]".
  Log(plat::Format(kPageLogFormat, LocalTimeText().c_str(), static_cast<int>(*length / 2048),
                   static_cast<int>(*length)));
  return ok;
}

// Busy-waits about 100 microseconds, far below the millisecond steps of Sleep. With a frequency of
// 10000000 per second the loop ends once 1000 counts have passed.
void CTDCModule::SpinWait() const {
  const int64_t start = plat::QueryPerformanceCounter();
  while ((plat::QueryPerformanceCounter() - start) * 1000000 / perfFrequency_ < 100) {
  }
}

plat::LRESULT CTDCModule::OnDeviceChange(uint32_t msg, plat::WPARAM type, plat::LPARAM data) {
  if (msg != plat::WM_DEVICECHANGE || type != plat::DBT_DEVICEREMOVECOMPLETE || !data) return 0;
  const auto* b = reinterpret_cast<const plat::DeviceBroadcast*>(data);
  if (!(b->interfaceGuid == DeviceInterfaceGuid())) return 0;
  // Only the removal of our own module counts; another module of the class
  // may come and go.
  if (openedPath_.empty() || !plat::EqualsNoCase(b->path, openedPath_)) return 0;
  // Only the program is told; the slot and the connected flag are left unchanged, so closing the
  // device is up to the program.
  if (detachContext_ && detachCallback_) detachCallback_(nullptr, nullptr);
  return 0;
}

// ---------------------------------------------------------------- protocol

void CTDCModule::Log(const std::string& line) {
  if (logCallback_) logCallback_(0, line.c_str(), static_cast<int>(line.size()));
}

int CTDCModule::GetTransaction(const char* query, std::string& value) {
  // The lock covers both the write and the read. Answers carry no mark of the caller, so without
  // it two threads could pick up each other's answer.
  std::lock_guard<plat::CriticalSection> tl(transactionLock_);
  const int64_t slot = currentSlot_.load();
  std::string answer;
  int r;
  bool wrote = WriteCommand(slot, query);
  plat::Sleep(1);
  if (!wrote || !ReadAnswer(slot, answer))
    r = TDC_ERROR_NOT_CONNECTED;
  else if (answer == "E2")
    r = TDC_ERROR_E2;
  else if (answer.empty())
    r = TDC_ERROR_OTHER;
  else
    r = TDC_OK;
  Log(plat::Format(kQueryLogFormat, LocalTimeText().c_str(), query, answer.c_str(), r));
  // Whatever the caller passed in is wiped, and the value is filled only on success. The raw
  // answer of a failed query appears in the log line alone.
  value.clear();
  if (answer.size() > 254) return TDC_ERROR_E3;
  if (r == TDC_OK) value = answer;
  return r;
}

int CTDCModule::SetTransaction(const std::string& command, const std::string& value, std::string& answer, bool lock) {
  // Both locks are created unlocked and taken only on request, always the set lock before the
  // transaction lock; keeping that order prevents a deadlock between two setters. With lock false
  // the caller must already hold what it needs.
  std::unique_lock<plat::CriticalSection> sl(setLock_, std::defer_lock);
  std::unique_lock<plat::CriticalSection> tl(transactionLock_, std::defer_lock);
  if (lock) {
    sl.lock();
    tl.lock();
  }
  std::string raw;
  int r;
  // SetRaw lets through at most 254 characters in each part, and 254 + 254 + 1 is 509, so its
  // callers never reach this limit.
  if (command.size() + value.size() + 1 >= 512) {
    r = TDC_ERROR_E3;
  } else {
    const int64_t slot = currentSlot_.load();
    const std::string text = value.empty() ? command : command + " " + value;
    bool ok = WriteCommand(slot, text);
    plat::Sleep(1);
    if (ok) {
      // The module does not answer this command, so waiting would only run into the timeout. A
      // successful write is taken as "OK".
      if (command == "BYE")
        raw = "OK";
      else
        ok = ReadAnswer(slot, raw);
    }
    // The answer is handed over even when it is an error text, so the caller can look at it
    // whatever the result code.
    if (!raw.empty() && raw.size() <= 254) answer = raw;
    if (!ok)
      r = TDC_ERROR_NOT_CONNECTED;
    else if (raw.compare(0, 2, "OK") == 0)
      r = TDC_OK;
    else if (raw == "E2")
      r = TDC_ERROR_E2;
    else if (raw == "E3")
      r = TDC_ERROR_E3;
    else
      r = TDC_ERROR_OTHER;
  }
  // Logged before the transaction lock is released, so the log lines appear in the order in which
  // the commands ran.
  Log(plat::Format(kSetLogFormat, LocalTimeText().c_str(), command.c_str(), value.c_str(), r, raw.c_str()));
  if (tl.owns_lock()) tl.unlock();
  return r;
}

int CTDCModule::QueryRaw(std::string& answer, const std::string& query) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  if (query.size() > 254) return TDC_ERROR_E3;
  std::string value;
  int r = GetTransaction(query.c_str(), value);
  if (r == TDC_OK) answer = value;
  return r;
}

int CTDCModule::SetRaw(const std::string& command, const std::string& value, std::string& answer, bool lock) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  if (command.size() > 254 || value.size() > 254) return TDC_ERROR_E3;
  std::string buf;
  int r = SetTransaction(command, value, buf, lock);
  if (!buf.empty()) answer = buf;
  return r;
}

// ------------------------------------------------------------- command set

int CTDCModule::Attempts() const { return params_ ? params_->CommandRetryCount : kDefaultAttempts; }

int CTDCModule::QueryValue(const QuerySpec& q, int64_t* out) {
  // The count comes from the program's record each time, so a change there takes effect at once.
  // With 0 or a negative count the loop never runs: nothing is sent and the result is
  // TDC_ERROR_NOT_CONNECTED. The other command loops behave the same way.
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (i > 0) plat::Sleep(10);
    std::string a;
    if (QueryRaw(a, q.text) != TDC_OK) continue;
    // Cuts off the echo of the command name: with a prefix of 4, "ACM 2" leaves "2". The number is
    // stored before the range check, so after a failure the caller may hold an out-of-range value,
    // or its own preset if no answer came.
    const std::string v = Tail(a, static_cast<size_t>(q.prefix));
    const int64_t value = q.wide ? ParseInt64(v.c_str()) : plat::AtoL(v.c_str());
    *out = value;
    if (value >= q.lo && value <= q.hi) return TDC_OK;
  }
  return TDC_ERROR_NOT_CONNECTED;
}

int CTDCModule::QueryText(const char* query, std::string* out) {
  const int prefix = (std::strcmp(query, "?RCC") == 0) ? 7 : 4;
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (i > 0) plat::Sleep(10);
    std::string a;
    if (QueryRaw(a, query) != TDC_OK) continue;
    std::string v = Tail(a, static_cast<size_t>(prefix));
    // An answer that holds nothing after its prefix counts as a failed attempt and is asked for
    // again.
    if (!v.empty()) {
      *out = std::move(v);
      return TDC_OK;
    }
  }
  return TDC_ERROR_NOT_CONNECTED;
}

int CTDCModule::QueryRcc(std::string* value) { return QueryText("?RCC", value); }

int CTDCModule::QueryAll() {
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    std::string a;
    if (QueryRaw(a, "?ALL") == TDC_OK) return TDC_OK;
    plat::Sleep(10);
    // After ConnectOff the flag is 0 and QueryRaw refuses the first attempt without sending.
    // Raising the flag here lets the second attempt reach the module, so connecting from that
    // state needs at least two attempts.
    connected_.store(1);
  }
  return TDC_ERROR_NOT_CONNECTED;
}

int CTDCModule::GetRegister(const std::string& query, std::string& answer) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  // A register query is exactly four characters, such as "?R07". The answer is returned whole,
  // with its prefix, and the caller has to find the digits.
  if (query.size() != 4) return TDC_ERROR_E3;
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (i > 0) plat::Sleep(10);
    std::string a;
    if (QueryRaw(a, query) == TDC_OK && !a.empty()) {
      answer = a;
      return TDC_OK;
    }
  }
  return TDC_ERROR_NOT_CONNECTED;
}

int CTDCModule::SetRegister(const std::string& line) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  const int n = Attempts();
  bool anySent = false, lastMismatch = false;
  int lastFailure = TDC_ERROR_NOT_CONNECTED;
  const std::string name = line.substr(0, 3);
  // The line is a three-character name, one separator and nine characters of value. "R01
  // 0x0001234" splits into "R01" and "0x0001234"; the character at index 3 is skipped unchecked.
  const std::string value = Tail(line, 4);
  for (int i = 0; i < n; ++i) {
    if (name.size() != 3 || value.size() != 9) continue;  // a malformed line sends nothing
    std::string ans;
    int r = SetRaw(name, value, ans, true);
    if (r != TDC_OK) {
      lastFailure = r;
      lastMismatch = false;
      plat::Sleep(10);
      continue;
    }
    anySent = true;
    // Skips the two leading characters and reads seven hex digits: "0x0001234" gives 0x1234. Both
    // sides are compared as numbers, so leading zeros and letter case do not matter.
    const uint32_t expected = plat::StrToUL(value.substr(2, 7).c_str(), nullptr, 16);
    std::string back;
    r = GetRegister("?" + name, back);
    if (r != TDC_OK) {
      lastFailure = r;
      lastMismatch = false;
      plat::Sleep(10);
      continue;
    }
    // In the answer the digits start at index 9. A shorter answer is parsed as an empty string and
    // so reads as 0.
    const uint32_t read = plat::StrToUL(back.size() > 9 ? back.substr(9, 8).c_str() : "", nullptr, 16);
    if (read == expected) return TDC_OK;
    lastMismatch = true;
    plat::Sleep(10);
  }
  // A specific error code is returned only if some write was accepted and the last attempt did not
  // end in a mismatch. Example with two attempts: the first write is accepted but its read-back
  // fails, the second is answered "E2", and the result is TDC_ERROR_E2.
  if (!anySent || lastMismatch) return TDC_ERROR_NOT_CONNECTED;
  return lastFailure;
}

// Sends the value, then asks for it back, and succeeds only when both agree; otherwise the whole
// pair is repeated. A refused value ends as TDC_ERROR_NOT_CONNECTED too, so that code does not
// prove a lost connection.
int CTDCModule::SetReadBack(const char* word, const QuerySpec& q, int64_t value) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (value < q.lo || value > q.hi) continue;  // refused: nothing sent, no pause
    std::string ans;
    int r = SetRaw(word, plat::Format("%" PRId64, value), ans, true);
    if (r == TDC_OK) {
      if (!connected_.load()) {
        r = TDC_ERROR_NOT_CONNECTED;
      } else {
        // The complement can never equal the value itself: for 5 it is -6. If the query brings no
        // answer and leaves this variable alone, the comparison below cannot succeed by accident.
        int64_t back = ~value;
        r = QueryValue(q, &back);
        if (back == value) return r;
      }
    }
    plat::Sleep(10);
  }
  return TDC_ERROR_NOT_CONNECTED;
}

// Trusts the module's "OK" alone. The limits are given by the caller because there is no query
// spec to take them from.
int CTDCModule::SetNoReadBack(const char* word, int64_t lo, int64_t hi, int64_t value, bool lock) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (value < lo || value > hi) continue;
    std::string ans;
    if (SetRaw(word, plat::Format("%" PRId64, value), ans, lock) == TDC_OK) return TDC_OK;
    plat::Sleep(10);
  }
  return TDC_ERROR_NOT_CONNECTED;
}

int CTDCModule::SetACM(int mode) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  int64_t current = 0;
  QueryValue(kACM, &current);
  // The mode is asked for first, so a module that already reports the wanted mode gets no second
  // command.
  if (current == mode) return TDC_OK;
  return SetNoReadBack("ACM", 0, 2, mode, true);
}

int CTDCModule::SetACS(int value, int* number) {
  if (value != 0) {
    int64_t state = 0;
    if (connected_.load()) QueryValue(kACS, &state);
    // A measurement that is already running is neither started again nor counted as a new cycle.
    if (state != 0) return TDC_OK;
    cycleCount_.fetch_add(1);
  }
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (value < 0 || value > 1) continue;
    std::string ans;
    if (SetRaw("ACS", plat::Format("%d", value), ans, true) == TDC_OK) {
      // The number follows "OK" and one separator: "OK 57" gives 57. A bare "OK" gives an empty
      // text.
      if (number) *number = plat::AtoL(Tail(ans, 3).c_str());
      return TDC_OK;
    }
    plat::Sleep(10);
  }
  return TDC_ERROR_NOT_CONNECTED;
}

int CTDCModule::SendIni() {
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (i > 0) plat::Sleep(10);
    std::string ans;
    // SetRaw sends nothing while the connected flag is 0, so this command depends on the flag
    // having been raised before, which ConnectOn gets from its first QueryAll.
    if (SetRaw("INI", "", ans, true) == TDC_OK) {
      connected_.store(1);
      return TDC_OK;
    }
  }
  return TDC_ERROR_NOT_CONNECTED;
}

int CTDCModule::SendBye() {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (i > 0) plat::Sleep(10);
    std::string ans;
    if (SetRaw("BYE", "", ans, true) == TDC_OK) {
      // As nothing confirms this command, success means only that the write went through. From
      // here on every command is refused until the flag is raised again.
      connected_.store(0);
      return TDC_OK;
    }
  }
  return TDC_ERROR_NOT_CONNECTED;
}

int CTDCModule::SendDbr() {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  const int n = Attempts();
  for (int i = 0; i < n; ++i) {
    if (i > 0) plat::Sleep(10);
    std::string ans;
    if (SetRaw("DBR", "", ans, true) == TDC_OK) return TDC_OK;
  }
  return TDC_ERROR_NOT_CONNECTED;
}

// In this group the word that is sent and the query spec must belong to the same setting, since
// the spec supplies the limits, the question and the prefix for the read-back.
int CTDCModule::SetMSM(int64_t v) { return SetReadBack("MSM", kMSM, v); }
int CTDCModule::SetMTC(int64_t v) { return SetReadBack("MTC", kMTC, v); }
int CTDCModule::SetSCC(int64_t v) { return SetReadBack("SCC", kSCC, v); }
int CTDCModule::SetMSE(int64_t v) { return SetReadBack("MSE", kMSE, v); }
int CTDCModule::SetIMT(int64_t v) { return SetReadBack("IMT", kIMT, v); }
int CTDCModule::SetMMT(int64_t v) { return SetReadBack("MMT", kMMT, v); }
int CTDCModule::SetGCM(int64_t v) { return SetReadBack("GCM", kGCM, v); }
int CTDCModule::SetGIS(int64_t v) { return SetReadBack("GIS", kGIS, v); }
int CTDCModule::SetDLY(int64_t v) { return SetReadBack("DLY", kDLY, v); }
int CTDCModule::SetTHA(int64_t v) { return SetReadBack("THA", kTHA, v); }
int CTDCModule::SetTHB(int64_t v) { return SetReadBack("THB", kTHB, v); }

// ------------------------------------------------------ composite commands

int CTDCModule::ConnectOn() {
  // The first query raises the connected flag and shows that the module answers, INI starts the
  // session, and the second query checks that it still answers afterwards.
  int r = QueryAll();
  if (r != TDC_OK) return r;
  r = SendIni();
  if (r != TDC_OK) return r;
  return QueryAll();
}

int CTDCModule::ConnectOff() {
  // Must come before BYE, after which nothing more is sent. Its result is ignored and the flag is
  // cleared even if BYE fails, so the library counts as disconnected in any case.
  SetACM(0);
  int r = SendBye();
  connected_.store(0);
  return r;
}

int CTDCModule::SetThreshold(int a, int b) {
  int r = SetTHA(a);
  // If the first threshold fails the second is not sent. If the second fails, the first has
  // already changed in the module and is not put back.
  if (r != TDC_OK) return r;
  return SetTHB(b);
}

int CTDCModule::GetDutyRate(int* duty) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  int64_t v = 0;
  int r = QueryValue(kDUT, &v);
  if (duty) *duty = static_cast<int>(v);
  return r;
}

int CTDCModule::SetDeviceControlMode(int mode) {
  if (mode != 0) return SetACM(mode);
  // Mode 0 also sets GCM to 0 and sends DBR, in this order after the mode change. All three are
  // attempted and their results dropped, so the caller gets TDC_OK even when one fails.
  SetACM(0);
  SetGCM(0);
  SendDbr();
  return TDC_OK;
}

int CTDCModule::SetDataMeasureStart(int start) {
  // Reset before the connection test, so a stop number from an earlier measurement cannot be
  // reported for this one.
  stopValue_.store(-1);
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  return SetACS(start, nullptr);
}

int CTDCModule::GetDataMeasureStart(int* state) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  int64_t v = 0;
  int r = QueryValue(kACS, &v);
  // Written on failure as well: 0 when no answer came, or the last out-of-range number. The result
  // code must be checked first.
  if (state) *state = static_cast<int>(v);
  return r;
}

int CTDCModule::GetGatePort(int* port) {
  if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
  int64_t v = 0;
  int r = QueryValue(kGIS, &v);
  if (port) *port = static_cast<int>(v);
  return r;
}

// ------------------------------------------------------ generic dispatchers

int CTDCModule::SendGetCommand(char* buffer, unsigned size, const char* query) {
  if (!query) return TDC_ERROR_OTHER;
  const std::string q = query;
  // These queries answer with a plain integer. The table holds the addresses of the shared specs,
  // so an entry can be recognised below by comparing pointers.
  static const QuerySpec* const kInt[] = {&kSNO, &kACS, &kACM, &kMSM, &kMTC, &kSCC, &kACT, &kDBC,
                                          &kMSE, &kDUT, &kGCM, &kGIS, &kDLY, &kTHA, &kTHB};
  auto put = [&](const std::string& text) {
    if (buffer && size > 0) plat::CopyToField(buffer, size, text);
  };
  // Accepts "?R00" to "?R14": after a first digit 0 the second may be 0 to 9, after a 1 only 0 to
  // 4, so "?R15" falls through to the unknown queries.
  const bool isRegister = q.size() == 4 && q[0] == '?' && q[1] == 'R' && q[2] >= '0' && q[2] <= '1' && q[3] >= '0' &&
                          q[3] <= '9' && (q[2] == '0' || q[3] <= '4');
  if (q == "?ALL") {
    int r = QueryAll();
    // Only the result code matters for this query; the buffer is set to an empty string even on
    // success.
    put("");
    return r;
  }
  if (isRegister) {
    std::string a;
    int r = GetRegister(q, a);
    put(r == TDC_OK ? a : "");
    return r;
  }
  if (q == "?TYP" || q == "?VER" || q == "?FVR" || q == "?RCC") {
    if (!connected_.load()) {
      put("");
      return TDC_ERROR_NOT_CONNECTED;
    }
    std::string v;
    int r = QueryText(query, &v);
    put(r == TDC_OK ? v : "");
    return r;
  }
  // Handled apart from the table because these two numbers may need 64 bits, while the table's
  // values are printed as int.
  if (q == "?IMT" || q == "?MMT") {
    if (!connected_.load()) {
      put("0");
      return TDC_ERROR_NOT_CONNECTED;
    }
    int64_t v = 0;
    int r = QueryValue(q == "?IMT" ? kIMT : kMMT, &v);
    put(plat::Format("%" PRId64, v));
    return r;
  }
  for (const QuerySpec* spec : kInt) {
    if (q != spec->text) continue;
    // These two go through GetDataMeasureStart and GetDutyRate, which test the connection
    // themselves; the buffer still ends up as "0" when they fail.
    const bool selfGated = spec == &kACS || spec == &kDUT;
    if (!selfGated && !connected_.load()) {
      put("0");
      return TDC_ERROR_NOT_CONNECTED;
    }
    int64_t v = 0;
    int r;
    if (spec == &kACS || spec == &kDUT) {
      int iv = 0;
      r = spec == &kACS ? GetDataMeasureStart(&iv) : GetDutyRate(&iv);
      v = iv;
    } else {
      r = QueryValue(*spec, &v);
    }
    put(r == TDC_OK ? plat::Format("%d", static_cast<int>(v)) : "0");
    return r;
  }
  // An unknown query leaves the caller's buffer untouched, unlike a known one that fails.
  return TDC_ERROR_OTHER;
}

int CTDCModule::SendSetCommand(const char* command, const char* value) {
  if (!command) return TDC_ERROR_OTHER;
  const std::string c = command;
  const std::string v = value ? value : "";
  const int64_t n = plat::AtoL(v.c_str());
  if (c == "BYE") return SendBye();
  if (c == "INI") return SendIni();
  if (c == "DBR") return SendDbr();
  if (c == "ACS") {
    // Tested here because SetACS counts a new cycle before it sends anything, and a start without
    // a connection would otherwise be counted.
    if (!connected_.load()) return TDC_ERROR_NOT_CONNECTED;
    return SetACS(static_cast<int>(n), nullptr);
  }
  // No read-back for this one: success means that the module accepted a number from 0 to 255.
  if (c == "SNO") return SetNoReadBack("SNO", 0, 255, n, true);
  if (c == "ACM") return SetACM(static_cast<int>(n));
  if (c == "ACT") return SetNoReadBack("ACT", 0, 65535, n, true);
  if (c == "MSM") return SetMSM(n);
  if (c == "MTC") return SetMTC(n);
  if (c == "SCC") return SetSCC(n);
  if (c == "MSE") return SetMSE(n);
  if (c == "GCM") return SetGCM(n);
  if (c == "GIS") return SetGIS(n);
  if (c == "DLY") return SetDLY(n);
  if (c == "THA") return SetTHA(n);
  if (c == "THB") return SetTHB(n);
  // Parsed again from the text, since these ranges may need 64 bits and n comes from the parser
  // used for the ordinary integer settings.
  if (c == "IMT") return SetIMT(ParseInt64(v.c_str()));
  if (c == "MMT") return SetMMT(ParseInt64(v.c_str()));
  // Takes R00 to R14, the same set that SendGetCommand accepts with a question mark. Command and
  // value are joined with one space to give the line layout that SetRegister splits, the same as
  // the lines of the settings file.
  if (c.size() == 3 && c[0] == 'R' && c[1] >= '0' && c[1] <= '1' && c[2] >= '0' && c[2] <= '9' &&
      (c[1] == '0' || c[2] <= '4'))
    return SetRegister(c + " " + v);
  return TDC_ERROR_OTHER;
}

}  // namespace tdc
