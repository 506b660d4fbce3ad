/*
 * Offers WinUSB-style calls on registered USB devices and, when built with libusb, finds real
 * devices and registers them. WinUsb_Initialize turns a device handle into an interface handle
 * that shares ownership of the UsbDevice; the other handle calls check their arguments, forward to
 * that object and leave the result code as the last error. RegisterUsbDevicesById lists the bus,
 * opens matching devices and registers each as a LibusbDevice, while the process-wide
 * LibusbContext remembers them by path. When one is unplugged, a callback queues its path and the
 * event thread unregisters it. An interface handle is valid from WinUsb_Initialize until
 * WinUsb_Free.
 */
#include "platform/core/usb.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#ifdef LUMIVEX_HAVE_LIBUSB
#include <libusb.h>
#endif

namespace plat {

UsbDevice::~UsbDevice() = default;
uint32_t UsbDevice::AbortPipe(uint8_t) { return ERROR_SUCCESS; }
// A backend with nothing to claim keeps this default, and WinUsb_Initialize then goes on as if the
// claim had succeeded.
uint32_t UsbDevice::ClaimInterface() { return ERROR_SUCCESS; }
void UsbDevice::ReleaseInterface() {}

// The object behind an interface handle. A pipe id is one byte, so both arrays have room for every
// possible id and no call needs a bounds check. The entries are atomic because a policy may be
// changed while another thread starts a transfer.
struct WinUsbInterface {
  std::shared_ptr<UsbDevice> dev;
  std::array<std::atomic<uint32_t>, 256> timeout{};   // per pipe id, 0 = no limit
  std::array<std::atomic<uint8_t>, 256 * 8> flags{};  // the other policies, stored only
};

namespace {

bool Fail(uint32_t code) {
  SetLastError(code);
  return false;
}

// Sets the last error on success too, so a code left by an earlier call cannot be mistaken for the
// result of this one.
bool Done(uint32_t code) {
  SetLastError(code);
  return code == ERROR_SUCCESS;
}

}  // namespace

bool WinUsb_Initialize(HANDLE device, WINUSB_INTERFACE_HANDLE* out) {
  if (!out) return Fail(ERROR_INVALID_PARAMETER);
  *out = nullptr;
  // The cast gives null for a registered device that is not a UsbDevice, which is then reported as
  // an invalid handle.
  auto dev = std::dynamic_pointer_cast<UsbDevice>(DeviceOfHandle(device));
  if (!dev) return Fail(ERROR_INVALID_HANDLE);
  // The claim comes before the handle is allocated, so a refused claim leaves nothing to free and
  // *out stays null.
  uint32_t rc = dev->ClaimInterface();
  if (rc != ERROR_SUCCESS) return Fail(rc);
  auto* h = new WinUsbInterface;
  h->dev = std::move(dev);
  *out = h;
  return Done(ERROR_SUCCESS);
}

// The claim is given back while h still holds its reference to the device. No other call may be
// using h, since its time-outs and flags go with it.
bool WinUsb_Free(WINUSB_INTERFACE_HANDLE h) {
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  h->dev->ReleaseInterface();
  delete h;
  return Done(ERROR_SUCCESS);
}

bool WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE h, uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buf,
                          uint32_t size, uint32_t* got) {
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  if (!buf && size) return Fail(ERROR_INVALID_PARAMETER);
  uint32_t n = 0;
  uint32_t rc = h->dev->GetDescriptor(type, index, languageId, buf, size, &n);
  // The count is passed on even when the call failed; n starts at 0 in case the backend left it
  // alone.
  if (got) *got = n;
  return Done(rc);
}

bool WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE h, uint8_t altSetting, UsbInterfaceDescriptor* out) {
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  if (!out) return Fail(ERROR_INVALID_PARAMETER);
  return Done(h->dev->QueryInterface(altSetting, out));
}

bool WinUsb_QueryPipe(WINUSB_INTERFACE_HANDLE h, uint8_t altSetting, uint8_t pipeIndex, WinUsbPipeInformation* out) {
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  if (!out) return Fail(ERROR_INVALID_PARAMETER);
  return Done(h->dev->QueryPipe(altSetting, pipeIndex, out));
}

bool WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE h, uint8_t pipeId, uint32_t policy, uint32_t size,
                          const void* value) {
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  if (!value) return Fail(ERROR_INVALID_PARAMETER);
  if (policy == PIPE_TRANSFER_TIMEOUT) {
    // Setting needs exactly 4 bytes, whereas WinUsb_GetPipePolicy accepts any buffer of at least 4
    // and reports the size used.
    if (size != sizeof(uint32_t)) return Fail(ERROR_INVALID_PARAMETER);
    uint32_t ms;
    // Copied bytewise because value is an untyped pointer that need not be aligned for a uint32_t.
    std::memcpy(&ms, value, sizeof ms);
    h->timeout[pipeId].store(ms);
    return Done(ERROR_SUCCESS);
  }
  // The time-out was handled above, so what passes here is one of the one-byte policies from 1 to
  // 7.
  if (policy < SHORT_PACKET_TERMINATE || policy > RAW_IO || size != 1) return Fail(ERROR_INVALID_PARAMETER);
  // Each pipe has eight slots, indexed by policy: policy 7 on pipe 0x81 lands at 129 * 8 + 7 =
  // 1039. The highest index is 255 * 8 + 7 = 2047, the last element.
  h->flags[pipeId * 8u + policy].store(*static_cast<const uint8_t*>(value));
  return Done(ERROR_SUCCESS);
}

// size is both input and output: the room in value on entry, the bytes written on success. A
// policy that was never set reads as 0.
bool WinUsb_GetPipePolicy(WINUSB_INTERFACE_HANDLE h, uint8_t pipeId, uint32_t policy, uint32_t* size, void* value) {
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  if (!size || !value) return Fail(ERROR_INVALID_PARAMETER);
  if (policy == PIPE_TRANSFER_TIMEOUT) {
    if (*size < sizeof(uint32_t)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    uint32_t ms = h->timeout[pipeId].load();
    std::memcpy(value, &ms, sizeof ms);
    *size = sizeof ms;
    return Done(ERROR_SUCCESS);
  }
  if (policy < SHORT_PACKET_TERMINATE || policy > RAW_IO) return Fail(ERROR_INVALID_PARAMETER);
  if (*size < 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
  *static_cast<uint8_t*>(value) = h->flags[pipeId * 8u + policy].load();
  *size = 1;
  return Done(ERROR_SUCCESS);
}

// The count is cleared before any check, so a caller never sees a stale one. A null buffer is
// allowed only with size 0.
bool WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE h, uint8_t pipeId, void* buf, uint32_t size, uint32_t* got) {
  if (got) *got = 0;
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  if (!UsbPipeIsIn(pipeId) || (!buf && size)) return Fail(ERROR_INVALID_PARAMETER);
  uint32_t n = 0;
  // The time-out is read once, at the start; changing the policy affects the next transfer, not
  // one already running.
  uint32_t rc = h->dev->Transfer(pipeId, buf, size, &n, h->timeout[pipeId].load());
  // Stored whatever rc says, because a read that timed out may still have delivered part of the
  // data.
  if (got) *got = n;
  return Done(rc);
}

bool WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE h, uint8_t pipeId, const void* buf, uint32_t size, uint32_t* written) {
  if (written) *written = 0;
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  if (UsbPipeIsIn(pipeId) || (!buf && size)) return Fail(ERROR_INVALID_PARAMETER);
  uint32_t n = 0;
  // Transfer takes one buffer type for both directions. The check above admits only OUT pipes, for
  // which the buffer is the source of the data, hence the const_cast.
  uint32_t rc = h->dev->Transfer(pipeId, const_cast<void*>(buf), size, &n, h->timeout[pipeId].load());
  if (written) *written = n;
  return Done(rc);
}

bool WinUsb_AbortPipe(WINUSB_INTERFACE_HANDLE h, uint8_t pipeId) {
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  return Done(h->dev->AbortPipe(pipeId));
}

// Works without touching the last error. The outputs are written only when the whole text fits:
// "12ab:7" gives 0x12AB and 0x0007, while "12ab:7 " fails on the trailing blank.
bool ParseUsbId(const char* text, uint16_t* vendorId, uint16_t* productId) {
  if (!text || !vendorId || !productId) return false;
  // Reads up to four hex digits and leaves p on the first character not used. "12ab" builds 0x1,
  // 0x12, 0x12A, 0x12AB. A fifth digit is left in place, so the caller's test for ':' or the end
  // of text rejects it. The terminating NUL is no digit, so the loop cannot run past the text.
  auto hex4 = [](const char*& p, uint16_t* out) {
    uint32_t v = 0;
    int n = 0;
    for (; n < 4; ++n, ++p) {
      char c = *p;
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) break;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    *out = static_cast<uint16_t>(v);
    return n > 0;
  };
  const char* p = text;
  uint16_t v, d;
  if (!hex4(p, &v) || *p != ':') return false;
  ++p;
  if (!hex4(p, &d) || *p != '\0') return false;
  *vendorId = v;
  *productId = d;
  return true;
}

int RegisterUsbDevicesFromEnvironment(const Guid& guid, const char* envVar) {
  const char* value = envVar ? std::getenv(envVar) : nullptr;
  uint16_t vendor = 0, product = 0;
  if (!value || !ParseUsbId(value, &vendor, &product)) return 0;
  return RegisterUsbDevicesById(guid, vendor, product);
}

#ifdef LUMIVEX_HAVE_LIBUSB

namespace {

// Errors without a case of their own, such as a stalled pipe or denied access, all become
// ERROR_GEN_FAILURE.
uint32_t MapLibusbError(int rc) {
  switch (rc) {
    case LIBUSB_SUCCESS:
      return ERROR_SUCCESS;
    case LIBUSB_ERROR_TIMEOUT:
      return ERROR_SEM_TIMEOUT;
    case LIBUSB_ERROR_NO_DEVICE:
      return ERROR_DEVICE_NOT_CONNECTED;
    case LIBUSB_ERROR_NOT_FOUND:
      return ERROR_DEVICE_NOT_CONNECTED;
    case LIBUSB_ERROR_INVALID_PARAM:
      return ERROR_INVALID_PARAMETER;
    case LIBUSB_ERROR_INTERRUPTED:
      return ERROR_OPERATION_ABORTED;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// One libusb context for the process, with an event thread that notices
// removals (when the platform supports hotplug) and unregisters the device.
class LibusbContext {
 public:
  // Never destroyed: registered devices may outlive every other static.
  static LibusbContext* Get() {
    // The context is created once, on first use. If libusb_init failed then, the object stays with
    // a null ctx_ and later calls return null without another try.
    static LibusbContext* ctx = new LibusbContext;
    return ctx->ctx_ ? ctx : nullptr;
  }
  libusb_context* ctx() const { return ctx_; }

  void Watch(libusb_device* dev, const std::string& path) {
    // The extra reference keeps the libusb_device alive after the device list is freed, so its
    // address stays unique and OnLeft can find the device by comparing pointers.
    std::lock_guard<std::mutex> lock(m_);
    watched_.push_back({libusb_ref_device(dev), path});
  }

 private:
  struct Watched {
    libusb_device* dev;
    std::string path;
  };

  LibusbContext() {
    if (libusb_init(&ctx_) != LIBUSB_SUCCESS) {
      ctx_ = nullptr;
      return;
    }
    // Without hotplug support no event thread is started and OnLeft is not called.
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
      libusb_hotplug_register_callback(ctx_, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_NO_FLAGS,
                                       LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                       &LibusbContext::OnLeft, this, &hotplug_);
      // Started last, when ctx_ is set and the callback registered, because Run uses the context
      // at once.
      thread_ = std::thread([this] { Run(); });
    }
  }
  ~LibusbContext() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (ctx_) {
      if (hotplug_) libusb_hotplug_deregister_callback(ctx_, hotplug_);
      for (auto& w : watched_) libusb_unref_device(w.dev);
      libusb_exit(ctx_);
    }
  }

  // libusb calls this from whichever thread is handling events, which may be one inside a
  // synchronous transfer. It therefore only moves the path to left_ under the lock and leaves the
  // unregistering to Run.
  static int OnLeft(libusb_context*, libusb_device* dev, libusb_hotplug_event, void* self) {
    auto* me = static_cast<LibusbContext*>(self);
    std::lock_guard<std::mutex> lock(me->m_);
    for (auto it = me->watched_.begin(); it != me->watched_.end(); ++it) {
      if (it->dev == dev) {
        me->left_.push_back(it->path);
        libusb_unref_device(it->dev);
        me->watched_.erase(it);
        break;
      }
    }
    // Returning 0 keeps the callback registered; 1 would make libusb remove it after the first
    // unplugged device.
    return 0;
  }

  void Run() {
    while (!stop_.load()) {
      // Waits at most 100000 microseconds (0.1 s) for events, so stop_ and paths queued by
      // callbacks on other threads are noticed soon.
      timeval tv{0, 100000};
      libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
      std::vector<std::string> left;
      {
        std::lock_guard<std::mutex> lock(m_);
        // Taking the whole queue in one swap lets the unregistering below run without m_, so
        // neither Watch nor OnLeft has to wait for it.
        left.swap(left_);
      }
      // Outside the libusb callback: unregistering closes the device.
      for (auto& p : left) UnregisterDeviceInterface(p);
    }
  }

  libusb_context* ctx_ = nullptr;
  libusb_hotplug_callback_handle hotplug_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<Watched> watched_;
  std::vector<std::string> left_;
};

// Owns an open libusb handle and closes it on destruction. Everything goes through interface 0. m_
// guards only the claim count; transfers do not take it, so a read waiting without limit does not
// hold up a write or a release.
class LibusbDevice : public UsbDevice {
 public:
  LibusbDevice(libusb_device_handle* h) : h_(h) {}
  ~LibusbDevice() override {
    // Claims still counted are one single claim to libusb, so one release is enough; it has to
    // come before the close.
    if (claimed_) libusb_release_interface(h_, 0);
    libusb_close(h_);
  }

  uint32_t ClaimInterface() override {
    std::lock_guard<std::mutex> lock(m_);
    // Several interface handles may share this device. Only the first claim reaches libusb and
    // only the last release undoes it.
    if (claimed_++ > 0) return ERROR_SUCCESS;
    // Lets libusb detach a kernel driver bound to the interface when claiming and attach it again
    // on release. The result is ignored because some platforms lack this; the claim itself then
    // decides.
    libusb_set_auto_detach_kernel_driver(h_, 1);
    int rc = libusb_claim_interface(h_, 0);
    if (rc != LIBUSB_SUCCESS) {
      // The lock is held throughout, so the count can only be 1 here and resetting it loses no
      // other claim.
      claimed_ = 0;
      return MapLibusbError(rc);
    }
    return ERROR_SUCCESS;
  }
  void ReleaseInterface() override {
    std::lock_guard<std::mutex> lock(m_);
    if (claimed_ > 0 && --claimed_ == 0) libusb_release_interface(h_, 0);
  }

  // The request value holds the type in the high byte and the index in the low byte: type 3, index
  // 2 gives 0x0302. The length field has 16 bits, so larger sizes are cut to 0xFFFF. The transfer
  // gives up after 1000 ms, whatever the pipe policies say.
  uint32_t GetDescriptor(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buf, uint32_t size,
                         uint32_t* got) override {
    *got = 0;
    // GET_DESCRIPTOR; the language id matters for string descriptors only.
    int rc = libusb_control_transfer(h_, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                     static_cast<uint16_t>((type << 8) | index), type == 3 ? languageId : 0, buf,
                                     static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size), 1000);
    if (rc < 0) return MapLibusbError(rc);
    *got = static_cast<uint32_t>(rc);
    return ERROR_SUCCESS;
  }

  uint32_t QueryInterface(uint8_t altSetting, UsbInterfaceDescriptor* out) override {
    libusb_config_descriptor* cfg = nullptr;
    int rc = libusb_get_active_config_descriptor(libusb_get_device(h_), &cfg);
    if (rc != LIBUSB_SUCCESS) return MapLibusbError(rc);
    // Stays the answer when the setting does not exist, so a caller can count altSetting up from 0
    // until ERROR_NO_MORE_ITEMS. QueryPipe does the same for pipeIndex.
    uint32_t result = ERROR_NO_MORE_ITEMS;
    if (cfg->bNumInterfaces > 0 && altSetting < cfg->interface[0].num_altsetting) {
      const libusb_interface_descriptor& d = cfg->interface[0].altsetting[altSetting];
      // Copied field by field because d points into cfg, which is freed below.
      out->bLength = d.bLength;
      out->bDescriptorType = d.bDescriptorType;
      out->bInterfaceNumber = d.bInterfaceNumber;
      out->bAlternateSetting = d.bAlternateSetting;
      out->bNumEndpoints = d.bNumEndpoints;
      out->bInterfaceClass = d.bInterfaceClass;
      out->bInterfaceSubClass = d.bInterfaceSubClass;
      out->bInterfaceProtocol = d.bInterfaceProtocol;
      out->iInterface = d.iInterface;
      result = ERROR_SUCCESS;
    }
    libusb_free_config_descriptor(cfg);
    return result;
  }

  uint32_t QueryPipe(uint8_t altSetting, uint8_t pipeIndex, WinUsbPipeInformation* out) override {
    libusb_config_descriptor* cfg = nullptr;
    int rc = libusb_get_active_config_descriptor(libusb_get_device(h_), &cfg);
    if (rc != LIBUSB_SUCCESS) return MapLibusbError(rc);
    uint32_t result = ERROR_NO_MORE_ITEMS;
    if (cfg->bNumInterfaces > 0 && altSetting < cfg->interface[0].num_altsetting) {
      const libusb_interface_descriptor& d = cfg->interface[0].altsetting[altSetting];
      if (pipeIndex < d.bNumEndpoints) {
        const libusb_endpoint_descriptor& e = d.endpoint[pipeIndex];
        // The low two bits of bmAttributes hold the transfer type, numbered like UsbPipeType: 2 is
        // bulk, 3 is interrupt.
        out->PipeType = static_cast<UsbPipeType>(e.bmAttributes & 3);
        out->PipeId = e.bEndpointAddress;
        out->MaximumPacketSize = e.wMaxPacketSize;
        out->Interval = e.bInterval;
        result = ERROR_SUCCESS;
      }
    }
    libusb_free_config_descriptor(cfg);
    return result;
  }

  uint32_t Transfer(uint8_t pipeId, void* buf, uint32_t size, uint32_t* transferred, uint32_t timeoutMs) override {
    *transferred = 0;
    int n = 0;
    // libusb has separate calls for interrupt and bulk endpoints, so the type is looked up for
    // each transfer.
    bool interrupt = PipeIsInterrupt(pipeId);
    int rc = interrupt ? libusb_interrupt_transfer(h_, pipeId, static_cast<unsigned char*>(buf), static_cast<int>(size),
                                                   &n, timeoutMs)
                       : libusb_bulk_transfer(h_, pipeId, static_cast<unsigned char*>(buf), static_cast<int>(size), &n,
                                              timeoutMs);
    *transferred = n > 0 ? static_cast<uint32_t>(n) : 0;
    // n was stored before this, so a time-out still reports the bytes that got through.
    return MapLibusbError(rc);
  }

 private:
  // Searches the endpoints of alternate setting 0. An unknown pipe, or a failed query, counts as
  // not interrupt, and Transfer then uses the bulk call.
  bool PipeIsInterrupt(uint8_t pipeId) {
    WinUsbPipeInformation info;
    UsbInterfaceDescriptor itf;
    if (QueryInterface(0, &itf) != ERROR_SUCCESS) return false;
    for (uint8_t i = 0; i < itf.bNumEndpoints; ++i) {
      if (QueryPipe(0, i, &info) == ERROR_SUCCESS && info.PipeId == pipeId)
        return info.PipeType == UsbdPipeTypeInterrupt;
    }
    return false;
  }

  libusb_device_handle* h_;
  std::mutex m_;
  int claimed_ = 0;
};

}  // namespace

int RegisterUsbDevicesById(const Guid& guid, uint16_t vendorId, uint16_t productId) {
  LibusbContext* ctx = LibusbContext::Get();
  if (!ctx) return 0;
  libusb_device** list = nullptr;
  ssize_t count = libusb_get_device_list(ctx->ctx(), &list);
  if (count < 0) return 0;
  // Taken once before the loop; comparing paths against it makes repeated calls add only new
  // devices.
  std::vector<std::string> present = EnumerateDeviceInterfaces(guid);
  int added = 0;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device* dev = list[i];
    libusb_device_descriptor desc;
    if (libusb_get_device_descriptor(dev, &desc) != LIBUSB_SUCCESS) continue;
    if (desc.idVendor != vendorId || desc.idProduct != productId) continue;
    uint8_t ports[8];
    int np = libusb_get_port_numbers(dev, ports, sizeof ports);
    // Bus and port chain identify the socket: bus 1, ports 2 and 3, ids 12ab and 0007 give
    // "usb:1-2.3:12ab:0007". The format is fixed, since the same text is used to recognise known
    // devices and to unregister them.
    std::string path = "usb:" + std::to_string(libusb_get_bus_number(dev)) + "-";
    for (int p = 0; p < np; ++p) path += (p ? "." : "") + std::to_string(ports[p]);
    char ids[16];
    std::snprintf(ids, sizeof ids, ":%04x:%04x", vendorId, productId);
    path += ids;
    bool known = false;
    for (auto& p : present) known = known || p == path;
    if (known) continue;
    libusb_device_handle* h = nullptr;
    // A device that cannot be opened is skipped without being watched or counted, so a later call
    // can try it again.
    if (libusb_open(dev, &h) != LIBUSB_SUCCESS) continue;
    ctx->Watch(dev, path);
    RegisterDeviceInterface(guid, path, std::make_shared<LibusbDevice>(h));
    ++added;
  }
  // The 1 also drops the list's references; watched and opened devices hold their own.
  libusb_free_device_list(list, 1);
  return added;
}

#else

int RegisterUsbDevicesById(const Guid&, uint16_t, uint16_t) { return 0; }

#endif

}  // namespace plat
