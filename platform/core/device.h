#pragma once
// Devices by interface GUID, in place of SetupAPI and the kernel drivers: a
// driver backend (a simulator, or our libusb bridge) registers device
// instances under an interface GUID and a path; libraries enumerate them,
// open a path to a small-integer handle and talk to the device object with
// DeviceIoControl, ReadFile and WriteFile, synchronously or overlapped.
// Registering and unregistering send device-change notifications to the
// message targets that asked for them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/api.h"
#include "platform/core/message.h"
#include "platform/core/sync.h"

namespace plat {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};
  bool operator==(const Guid&) const = default;
};
PLAT_API std::string GuidToString(const Guid& g);  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"

using HANDLE = intptr_t;
constexpr HANDLE kInvalidHandle = -1;

// Windows error codes the libraries look at.
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_INVALID_FUNCTION = 1;  // the device does not do this call
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_SEM_TIMEOUT = 121;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr uint32_t ERROR_OPERATION_ABORTED = 995;
constexpr uint32_t ERROR_IO_INCOMPLETE = 996;
constexpr uint32_t ERROR_IO_PENDING = 997;
constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;
PLAT_API uint32_t GetLastError();
PLAT_API void SetLastError(uint32_t code);

// Device-change notification (WM_DEVICECHANGE): wParam is one of these, and
// lParam points to a DeviceBroadcast that is valid while the message is
// handled.
constexpr uintptr_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uintptr_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
struct DeviceBroadcast {
  Guid interfaceGuid;
  std::string path;
};

// The device side. Calls are blocking; the layer provides overlapped I/O on
// top of them (one worker thread per handle runs its overlapped calls in
// order). Each returns ERROR_SUCCESS or an error code; the defaults return
// ERROR_INVALID_FUNCTION. Calls may come from several threads at once.
class PLAT_API DeviceObject {
 public:
  virtual ~DeviceObject();
  virtual uint32_t IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                             uint32_t* returned);
  virtual uint32_t Read(void* buf, uint32_t size, uint32_t* got);
  virtual uint32_t Write(const void* buf, uint32_t size, uint32_t* written);
  // Ends blocked calls with ERROR_OPERATION_ABORTED. The layer calls it from
  // CancelIo and CloseHandle while a call of that handle runs, and when the
  // device is unregistered while calls run (these then fail with
  // ERROR_DEVICE_NOT_CONNECTED).
  virtual void CancelPending();
  // A new handle was opened on / closed from this device.
  virtual void Opened() {}
  virtual void Closed() {}
};

PLAT_API void RegisterDeviceInterface(const Guid& guid, const std::string& path, std::shared_ptr<DeviceObject> dev);
// Open handles of a removed device fail with ERROR_DEVICE_NOT_CONNECTED.
PLAT_API void UnregisterDeviceInterface(const std::string& path);
// Paths of the present devices of the interface, in registration order.
PLAT_API std::vector<std::string> EnumerateDeviceInterfaces(const Guid& guid);

// Overlapped operation: hEvent (may be null) is reset when the
// call starts and set when it completes. The buffers and the Overlapped must
// stay valid until then; CloseHandle ends and waits for the handle's calls.
struct Overlapped {
  Event* hEvent = nullptr;
  // Filled by the layer.
  uint32_t internalStatus = 0;
  uint32_t bytesTransferred = 0;
  std::shared_ptr<void> op;
};

// Opens a registered device path (exact, else ASCII case-insensitive match);
// kInvalidHandle and GetLastError() on failure. Handles are small positive
// integers that fit in 32 bits.
PLAT_API HANDLE CreateFile(const std::string& path);
PLAT_API bool CloseHandle(HANDLE h);
// With ov null the call blocks. With ov it returns true when done at once,
// or false with GetLastError() == ERROR_IO_PENDING while it runs.
PLAT_API bool DeviceIoControl(HANDLE h, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                              uint32_t* returned, Overlapped* ov);
PLAT_API bool ReadFile(HANDLE h, void* buf, uint32_t size, uint32_t* got, Overlapped* ov);
PLAT_API bool WriteFile(HANDLE h, const void* buf, uint32_t size, uint32_t* written, Overlapped* ov);
PLAT_API bool GetOverlappedResult(HANDLE h, Overlapped* ov, uint32_t* bytes, bool wait);
PLAT_API bool CancelIo(HANDLE h);
// The device object behind an open handle (for transports layered on it).
PLAT_API std::shared_ptr<DeviceObject> DeviceOfHandle(HANDLE h);

// RegisterDeviceNotification for one interface GUID: arrivals and removals
// reach target as WM_DEVICECHANGE on the target's thread, queued there as
// sent messages (call-window hooks see them); the registering or removing
// thread does not wait for them. 0 when target is not a window.
using HDEVNOTIFY = uintptr_t;
PLAT_API HDEVNOTIFY RegisterDeviceNotification(HWND target, const Guid& guid);
PLAT_API bool UnregisterDeviceNotification(HDEVNOTIFY h);

}  // namespace plat
