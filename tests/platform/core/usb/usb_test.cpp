// WinUSB over the device registry, the USB id parser of the libusb bridge
// and the hidden windows of libraries.
#include "platform/core/usb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/core/hiddenwnd.h"

namespace {

const plat::Guid kGuid = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// A device with one bulk pair; it records the time-out of each transfer.
class FakeUsb : public plat::UsbDevice {
 public:
  // Answers the device descriptor alone and writes at most 18 bytes, or fewer for a smaller
  // buffer, reporting the number through got.
  uint32_t GetDescriptor(uint8_t type, uint8_t, uint16_t, uint8_t* buf, uint32_t size, uint32_t* got) override {
    if (type != plat::USB_DEVICE_DESCRIPTOR_TYPE) return plat::ERROR_GEN_FAILURE;
    *got = size < 18 ? size : 18;
    std::memset(buf, 0x12, *got);
    return plat::ERROR_SUCCESS;
  }
  uint32_t QueryInterface(uint8_t alt, plat::UsbInterfaceDescriptor* out) override {
    // Alternate setting 0 is the only one; the error tells a caller who counts upwards that the
    // list has ended.
    if (alt != 0) return plat::ERROR_NO_MORE_ITEMS;
    out->bNumEndpoints = 2;
    return plat::ERROR_SUCCESS;
  }
  uint32_t QueryPipe(uint8_t, uint8_t i, plat::WinUsbPipeInformation* out) override {
    // Indexes 0 and 1 match the two endpoints reported above. In a USB endpoint address the top
    // bit gives the direction, so 0x02 is OUT and 0x81 is IN.
    if (i > 1) return plat::ERROR_NO_MORE_ITEMS;
    *out = {plat::UsbdPipeTypeBulk, static_cast<uint8_t>(i == 0 ? 0x02 : 0x81), 512, 0};
    return plat::ERROR_SUCCESS;
  }
  uint32_t Transfer(uint8_t pipe, void* buf, uint32_t size, uint32_t* n, uint32_t timeoutMs) override {
    // Recorded before any outcome is chosen, so a transfer that fails leaves its pipe and time-out
    // behind too.
    lastPipe = pipe;
    lastTimeout = timeoutMs;
    if (pipe == 0x02) {
      last.assign(static_cast<const char*>(buf), size);
      *n = size;
      return plat::ERROR_SUCCESS;
    }
    // An empty reply plays a silent device: the time-out error comes back at once, without a real
    // wait, and n is not written. A reply that is set is not used up, so each read returns the
    // same bytes until the test changes it.
    if (reply.empty()) return plat::ERROR_SEM_TIMEOUT;
    *n = static_cast<uint32_t>(std::min<size_t>(size, reply.size()));
    std::memcpy(buf, reply.data(), *n);
    return plat::ERROR_SUCCESS;
  }
  uint32_t ClaimInterface() override {
    ++claims;
    return plat::ERROR_SUCCESS;
  }
  void ReleaseInterface() override { --claims; }

  std::string last, reply;
  uint8_t lastPipe = 0;
  // A value no test sets as a time-out, so a later 0 proves that a transfer stored it.
  uint32_t lastTimeout = 12345;
  // Goes up on claim and down on release; 0 at the end means the two were balanced.
  int claims = 0;
};

// Can be registered and opened like any device but is no UsbDevice, which is what
// WinUsb_Initialize has to notice.
class PlainDevice : public plat::DeviceObject {};

TEST(WinUsb, InterfaceOverARegisteredDevice) {
  // The test keeps its own shared pointer so that it can look into the fake while the registry and
  // the handle use it.
  auto dev = std::make_shared<FakeUsb>();
  plat::RegisterDeviceInterface(kGuid, "usb-test-1", dev);
  plat::HANDLE h = plat::CreateFile("usb-test-1");
  ASSERT_NE(h, plat::kInvalidHandle);
  plat::WINUSB_INTERFACE_HANDLE usb = nullptr;
  ASSERT_TRUE(plat::WinUsb_Initialize(h, &usb));
  EXPECT_EQ(dev->claims, 1);

  uint8_t desc[18];
  uint32_t got = 0;
  EXPECT_TRUE(plat::WinUsb_GetDescriptor(usb, plat::USB_DEVICE_DESCRIPTOR_TYPE, 0, 0x0409, desc, 18, &got));
  EXPECT_EQ(got, 18u);
  // The fake refuses type 9, and its error code must arrive unchanged as the last error.
  EXPECT_FALSE(plat::WinUsb_GetDescriptor(usb, 9, 0, 0, desc, 18, &got));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_GEN_FAILURE);

  plat::UsbInterfaceDescriptor itf;
  ASSERT_TRUE(plat::WinUsb_QueryInterfaceSettings(usb, 0, &itf));
  EXPECT_EQ(itf.bNumEndpoints, 2);
  plat::WinUsbPipeInformation pipe;
  ASSERT_TRUE(plat::WinUsb_QueryPipe(usb, 0, 1, &pipe));
  EXPECT_EQ(pipe.PipeId, 0x81);
  EXPECT_FALSE(plat::WinUsb_QueryPipe(usb, 0, 2, &pipe));

  // The time-out policy belongs to the pipe and reaches every transfer on it.
  uint32_t n = 0;
  dev->reply = "OK";
  char buf[64];
  ASSERT_TRUE(plat::WinUsb_ReadPipe(usb, 0x81, buf, sizeof buf, &n));
  EXPECT_EQ(dev->lastTimeout, 0u);  // default: no limit
  const uint32_t ms = 3000;
  // The 4 is the size of the value in bytes. Further down the same call with a size of 1 is
  // refused.
  ASSERT_TRUE(plat::WinUsb_SetPipePolicy(usb, 0x81, plat::PIPE_TRANSFER_TIMEOUT, 4, &ms));
  ASSERT_TRUE(plat::WinUsb_ReadPipe(usb, 0x81, buf, sizeof buf, &n));
  EXPECT_EQ(dev->lastTimeout, 3000u);
  EXPECT_EQ(std::string(buf, n), "OK");
  uint32_t back = 0, size = 4;
  ASSERT_TRUE(plat::WinUsb_GetPipePolicy(usb, 0x81, plat::PIPE_TRANSFER_TIMEOUT, &size, &back));
  EXPECT_EQ(back, 3000u);
  ASSERT_TRUE(plat::WinUsb_WritePipe(usb, 0x02, "?ALL", 4, &n));
  EXPECT_EQ(dev->last, "?ALL");
  EXPECT_EQ(dev->lastTimeout, 0u);  // the OUT pipe keeps its own policy

  // Direction and arguments are checked before the device is asked.
  EXPECT_FALSE(plat::WinUsb_ReadPipe(usb, 0x02, buf, sizeof buf, &n));
  // Had the read reached the fake, pipe 0x02 would have reported success, so this error shows that
  // the direction was checked first.
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(plat::WinUsb_WritePipe(usb, 0x81, "x", 1, &n));
  EXPECT_FALSE(plat::WinUsb_SetPipePolicy(usb, 0x81, plat::PIPE_TRANSFER_TIMEOUT, 1, &ms));
  dev->reply.clear();
  EXPECT_FALSE(plat::WinUsb_ReadPipe(usb, 0x81, buf, sizeof buf, &n));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_SEM_TIMEOUT);

  // Clean-up runs in reverse order of the set-up: interface, handle, registration. Freeing the
  // interface is what releases the claim.
  EXPECT_TRUE(plat::WinUsb_Free(usb));
  EXPECT_EQ(dev->claims, 0);
  plat::CloseHandle(h);
  plat::UnregisterDeviceInterface("usb-test-1");
}

TEST(WinUsb, RefusesDevicesThatAreNotUsb) {
  plat::RegisterDeviceInterface(kGuid, "usb-test-plain", std::make_shared<PlainDevice>());
  plat::HANDLE h = plat::CreateFile("usb-test-plain");
  ASSERT_NE(h, plat::kInvalidHandle);
  plat::WINUSB_INTERFACE_HANDLE usb = nullptr;
  // Opening the plain device works; it is this step that fails, and it must leave the output
  // handle null.
  EXPECT_FALSE(plat::WinUsb_Initialize(h, &usb));
  EXPECT_EQ(usb, nullptr);
  EXPECT_FALSE(plat::WinUsb_Initialize(plat::kInvalidHandle, &usb));
  EXPECT_FALSE(plat::WinUsb_ReadPipe(nullptr, 0x81, nullptr, 0, nullptr));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
  plat::CloseHandle(h);
  plat::UnregisterDeviceInterface("usb-test-plain");
}

TEST(WinUsb, UsbIdsFromText) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t vendor, product;
  };
  // Both halves are hexadecimal in either case, one to four digits long, with nothing after them.
  // "12345:1" fails because 0x12345 does not fit into 16 bits.
  for (const Case& c :
       {Case{"1d50:6099", true, 0x1d50, 0x6099}, Case{"ABCD:0001", true, 0xabcd, 1}, Case{"1:2", true, 1, 2},
        Case{"12345:1", false, 0, 0}, Case{"1d50", false, 0, 0}, Case{"1d50:", false, 0, 0}, Case{":6099", false, 0, 0},
        Case{"1d50:6099x", false, 0, 0}, Case{"", false, 0, 0}}) {
    SCOPED_TRACE(c.text);
    uint16_t v = 0, p = 0;
    EXPECT_EQ(plat::ParseUsbId(c.text, &v, &p), c.ok);
    // The outputs are compared on success only, so what they hold after a failure is left open.
    if (c.ok) {
      EXPECT_EQ(v, c.vendor);
      EXPECT_EQ(p, c.product);
    }
  }
  unsetenv("LUMIVEX_USB_TEST_IDS");
  EXPECT_EQ(plat::RegisterUsbDevicesFromEnvironment(kGuid, "LUMIVEX_USB_TEST_IDS"), 0);
  // Text that does not parse counts like a variable that is not set: no device is registered and
  // the result is 0.
  setenv("LUMIVEX_USB_TEST_IDS", "not-an-id", 1);
  EXPECT_EQ(plat::RegisterUsbDevicesFromEnvironment(kGuid, "LUMIVEX_USB_TEST_IDS"), 0);
}

TEST(HiddenWindow, QueueTargetsRunWhenTheirThreadPumps) {
  std::atomic<int> handled{0};
  auto wnd = plat::CreateHiddenWindow([&](uint32_t msg, plat::WPARAM, plat::LPARAM) {
    if (msg == plat::WM_USER + 1) ++handled;
    return plat::LRESULT{0};
  });
  ASSERT_TRUE(wnd);
  // Posting only queues the message. The handler runs when the thread that created the window
  // pumps, so the count is still 0 after the other thread has pumped its own empty queue.
  EXPECT_TRUE(plat::PostMessage(wnd.get(), plat::WM_USER + 1, 0, 0));
  std::thread other([] { EXPECT_EQ(plat::PumpThreadMessages(), 0u); });  // not that thread's window
  other.join();
  EXPECT_EQ(handled.load(), 0);
  EXPECT_EQ(plat::PumpThreadMessages(), 1u);
  EXPECT_EQ(handled.load(), 1);

  // An installed factory makes the windows instead.
  int made = 0;
  // The factory receives the handler and has to build the target around it. It captures a local by
  // reference, so it is removed again before the test ends.
  plat::SetHiddenWindowFactory([&](plat::HiddenWindowHandler h) -> std::shared_ptr<plat::MessageTarget> {
    ++made;
    return std::make_shared<plat::QueueTarget>(std::move(h));
  });
  auto w2 = plat::CreateHiddenWindow([](uint32_t, plat::WPARAM, plat::LPARAM) { return plat::LRESULT{0}; });
  EXPECT_EQ(made, 1);
  plat::SetHiddenWindowFactory(nullptr);
}

}  // namespace
