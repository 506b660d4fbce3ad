// USB transport: the slot table, opening the module and sorting its
// endpoints, bounded transfers and the removal notification.
#include "libs/quillon01/TDCModule.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/hiddenwnd.h"
#include "platform/core/numconv.h"
#include "platform/core/text.h"

namespace tdc {

namespace {

// On Linux the real module is found by its USB ids: "vvvv:pppp" (hex).
constexpr const char* kUsbIdEnv = "LUMIVEX_TDC_USB";
// Every transfer is bounded: a module that does not answer must not hold the
// caller and the transaction lock for ever.
constexpr uint32_t kPipeTimeoutMs = 3000;
constexpr const char* kPageLogFormat = "Time : %s, ReceiveData = %d K [%d]";

// Per calling thread: the library has no thread of its own, and each
// caller's attempts look only at their own transfers.
thread_local bool t_noAnswer = false;

// A failed transfer: a time-out means the module did not answer.
bool Failed() {
  // Call this directly after the failed transfer, before another platform call can replace the
  // last error. It returns false so that callers can pass it on as their own result.
  t_noAnswer = plat::GetLastError() == plat::ERROR_SEM_TIMEOUT;
  return false;
}

}  // namespace

// Tells whether the calling thread's last failed transfer timed out. A successful command does not
// reset it; QueryRaw, SetRaw and ReadPage clear it before they start.
bool CTDCModule::NoAnswer() { return t_noAnswer; }
void CTDCModule::ClearNoAnswer() { t_noAnswer = false; }

// 0xFF marks an endpoint entry as unused, and the transfer methods test entry 0 for it before
// using the pipe.
void TDC_PIPE_INFO::Reset() {
  file = plat::kInvalidHandle;
  winusb = nullptr;
  endpointCount = 0;
  std::memset(bulkOut, 0xFF, sizeof bulkOut);
  std::memset(bulkIn, 0xFF, sizeof bulkIn);
  std::memset(interruptOut, 0xFF, sizeof interruptOut);
  std::memset(interruptIn, 0xFF, sizeof interruptIn);
}

// Expects slotLock_ to be held, except in the destructor. The WinUSB handle is built on the file
// handle and so is freed first. Reset then leaves nothing for a second close to release, while the
// pipes object itself stays allocated.
void CTDCModule::CloseSlotLocked(TDC_DEVICE_SLOT& s) {
  if (!s.pipes) return;
  if (s.pipes->winusb) plat::WinUsb_Free(s.pipes->winusb);
  if (s.pipes->file != plat::kInvalidHandle) plat::CloseHandle(s.pipes->file);
  s.path[0] = '\0';
  s.pipes->Reset();
}

// Null for -1, for any number outside the table and for a slot whose pipes were dropped. Takes no
// lock itself.
TDC_PIPE_INFO* CTDCModule::Pipes(int64_t slot) {
  if (slot < 0 || slot >= kSlotCount) return nullptr;
  return slots_[slot].pipes.get();
}

// index is both the position in the list of present devices and the slot number. *slot is written
// only on success.
plat::HANDLE CTDCModule::OpenDeviceSlot(unsigned index, int64_t* slot) {
  std::vector<std::string> paths = plat::EnumerateDeviceInterfaces(kInterfaceGuid);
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
  // The wait comes after the block that holds slotLock_, so other users of the table are not held
  // up for 150 ms.
  plat::Sleep(150);
  return h;
}

// Takes the first device that opens, accepts WinUSB and returns its device descriptor; one that
// fails a step is released and the next index is tried. Returns the slot, or -1 with the pipes of
// all slots dropped. Open must follow, because only it finds the endpoints and sets currentSlot_;
// until then commands to this slot fail.
int64_t CTDCModule::InitializeUSB() {
  plat::RegisterUsbDevicesFromEnvironment(kInterfaceGuid, kUsbIdEnv);
  {
    std::lock_guard<std::mutex> lock(slotLock_);
    for (auto& s : slots_) {
      s.path[0] = '\0';
      s.pipes = std::make_unique<TDC_PIPE_INFO>();
      s.pipes->Reset();
    }
  }
  for (unsigned i = 0; i < kSlotCount; ++i) {
    if (slots_[i].pipes->file != plat::kInvalidHandle) continue;
    int64_t slot = i;
    plat::HANDLE h = OpenDeviceSlot(i, &slot);
    if (h == plat::kInvalidHandle) continue;
    plat::WINUSB_INTERFACE_HANDLE usb = nullptr;
    if (!plat::WinUsb_Initialize(h, &usb)) {
      // OpenDeviceSlot has already stored h in the slot, so the slot is reset as well; otherwise
      // it would keep a closed handle.
      plat::CloseHandle(h);
      std::lock_guard<std::mutex> lock(slotLock_);
      slots_[slot].pipes->Reset();
      slots_[slot].path[0] = '\0';
      continue;
    }
    uint8_t descriptor[plat::USB_DEVICE_DESCRIPTOR_SIZE];
    uint32_t got = 0;
    // The descriptor's bytes are not looked at. Only the success of the request counts, as a sign
    // that the device responds.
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
      // Kept apart from the slot, since OnDeviceChange compares removals with it and closing a
      // slot wipes the slot's path.
      openedPath_ = slots_[slot].path;
    }
    // The old registration refers to the old window, so it is removed before that window is
    // destroyed.
    if (notifyHandle_) plat::UnregisterDeviceNotification(notifyHandle_);
    notifyHandle_ = 0;
    detachWnd_.reset();
    detachWnd_ = plat::CreateHiddenWindow(
        [this](uint32_t msg, plat::WPARAM w, plat::LPARAM l) { return OnDeviceChange(msg, w, l); });
    // Without a window there is no removal notice, but the module still counts as connected.
    if (detachWnd_) notifyHandle_ = plat::RegisterDeviceNotification(detachWnd_.get(), kInterfaceGuid);
    connected_.store(1);
    return slot;
  }
  std::lock_guard<std::mutex> lock(slotLock_);
  for (auto& s : slots_) s.pipes.reset();
  return -1;
}

// A slot of -1 closes no device, yet the pipes of every slot are dropped, so Pipes returns null
// until the next InitializeUSB.
int CTDCModule::UninitializeUSB(int64_t slot) {
  {
    std::lock_guard<std::mutex> lock(slotLock_);
    if (slot != -1 && slot >= 0 && slot < kSlotCount) CloseSlotLocked(slots_[slot]);
    for (auto& s : slots_) s.pipes.reset();
  }
  if (notifyHandle_) plat::UnregisterDeviceNotification(notifyHandle_);
  notifyHandle_ = 0;
  detachWnd_.reset();
  openedPath_.clear();
  return 0;
}

// Sorts the endpoints of an opened slot by type and direction and makes the slot current. Returns
// 0 for -1, and -1 when the interface cannot be queried.
int64_t CTDCModule::Open(int64_t slot) {
  if (slot == -1) return 0;
  std::lock_guard<std::mutex> lock(slotLock_);
  TDC_PIPE_INFO* p = Pipes(slot);
  // A slot without an open device still becomes current and is returned as if opened; commands
  // sent to it then fail in WriteCommand.
  if (!p || p->file == plat::kInvalidHandle) {
    currentSlot_.store(slot);
    return slot;
  }
  plat::UsbInterfaceDescriptor itf;
  bool ok = p->winusb && plat::WinUsb_QueryInterfaceSettings(p->winusb, 0, &itf);
  if (ok) {
    p->endpointCount = itf.bNumEndpoints;
    // One fill position per list. Commands, answers and pages use only the first bulk entry of
    // each direction, and ids beyond kPipeIds are ignored.
    int nbo = 0, nbi = 0, nio = 0, nii = 0;
    for (uint8_t i = 0; i < itf.bNumEndpoints; ++i) {
      plat::WinUsbPipeInformation info;
      ok = plat::WinUsb_QueryPipe(p->winusb, 0, i, &info);
      if (!ok) continue;
      bool in = plat::UsbPipeIsIn(info.PipeId);
      if (info.PipeType == plat::UsbdPipeTypeBulk) {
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
  if (!ok) {
    if (p->winusb) plat::WinUsb_Free(p->winusb);
    if (p->file != plat::kInvalidHandle) plat::CloseHandle(p->file);
    p->file = plat::kInvalidHandle;
    p->winusb = nullptr;
    // With -1 as current slot Pipes returns null, so later transfers fail before they reach the
    // freed handles.
    currentSlot_.store(-1);
    return -1;
  }
  uint32_t ms = kPipeTimeoutMs;
  // The 4 is the size of ms in bytes. A direction without a bulk endpoint has no pipe to set.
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

// currentSlot_ keeps its number; later commands fail on the invalid file handle until the module
// is opened again.
int CTDCModule::Close() {
  CloseDeviceSlot(currentSlot_.load());
  return 0;
}

// Sends the text as it is, without a terminator. A missing pipe returns false without touching
// t_noAnswer; only a failed transfer goes through Failed().
bool CTDCModule::WriteCommand(int64_t slot, const std::string& text) {
  TDC_PIPE_INFO* p = Pipes(slot);
  if (!p || p->file == plat::kInvalidHandle || !p->winusb || p->bulkOut[0] == 0xFF) return false;
  uint32_t written = 0;
  if (!plat::WinUsb_WritePipe(p->winusb, p->bulkOut[0], text.data(), static_cast<uint32_t>(text.size()), &written))
    return Failed();
  return true;
}

// Appends to answer, so the caller must pass an empty string.
bool CTDCModule::ReadAnswer(int64_t slot, std::string& answer) {
  SpinWait();
  TDC_PIPE_INFO* p = Pipes(slot);
  if (!p || p->file == plat::kInvalidHandle || !p->winusb || p->bulkIn[0] == 0xFF) return false;
  char buf[kAnswerBytes];
  uint32_t got = 0;
  if (!plat::WinUsb_ReadPipe(p->winusb, p->bulkIn[0], buf, sizeof buf, &got)) return Failed();
  answer.append(buf, got > sizeof buf ? sizeof buf : got);
  return true;
}

bool CTDCModule::ReadPage(uint8_t* buffer, uint32_t* length) {
  *length = 0;
  // Page reads do not pass through QueryRaw or SetRaw, so the flag is cleared here; ReadPages
  // stops on it.
  t_noAnswer = false;
  TDC_PIPE_INFO* p = Pipes(currentSlot_.load());
  bool ok = false;
  if (p && p->file != plat::kInvalidHandle && p->winusb && p->bulkIn[0] != 0xFF) {
    uint32_t ms = kPipeTimeoutMs;
    plat::WinUsb_SetPipePolicy(p->winusb, p->bulkIn[0], plat::PIPE_TRANSFER_TIMEOUT, 4, &ms);
    SpinWait();
    uint32_t got = 0;
    // Failed() always returns false, so it records the time-out and leaves ok false in one
    // expression.
    ok = plat::WinUsb_ReadPipe(p->winusb, p->bulkIn[0], buffer, kPageBytes, &got) || Failed();
    *length = ok ? (got > kPageBytes ? kPageBytes : got) : 0;
  }
  // Logged for failed reads too, with length 0. The first number counts whole blocks of 2048
  // bytes, so 1000 bytes show as 0 K [1000].
  Log(plat::Format(kPageLogFormat, LocalTimeText().c_str(), static_cast<int>(*length / 2048),
                   static_cast<int>(*length)));
  return ok;
}

void CTDCModule::SpinWait() const {
  const int64_t start = plat::QueryPerformanceCounter();
  // Busy-waits for 100 microseconds. Multiplying first keeps the fraction of a second: at 10 MHz,
  // 1000 ticks * 1000000 / 10000000 gives 100 and ends the loop.
  while ((plat::QueryPerformanceCounter() - start) * 1000000 / perfFrequency_ < 100) {
  }
}

// Acts only on a completed removal that carries data and belongs to our interface class; every
// message returns 0.
plat::LRESULT CTDCModule::OnDeviceChange(uint32_t msg, plat::WPARAM type, plat::LPARAM data) {
  if (msg != plat::WM_DEVICECHANGE || type != plat::DBT_DEVICEREMOVECOMPLETE || !data) return 0;
  const auto* b = reinterpret_cast<const plat::DeviceBroadcast*>(data);
  if (!(b->interfaceGuid == kInterfaceGuid)) return 0;
  // Only the removal of our own module counts; another module of the class
  // may come and go.
  if (openedPath_.empty() || !plat::EqualsNoCase(b->path, openedPath_)) return 0;
  // The stored context only has to be set; the callback itself receives two null pointers.
  if (detachContext_ && detachCallback_) detachCallback_(nullptr, nullptr);
  return 0;
}

}  // namespace tdc
