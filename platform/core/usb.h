#pragma once
// WinUSB over the device registry (device.h): a registered device whose
// object is a UsbDevice is opened with CreateFile and then driven through an
// interface handle: descriptors, interface settings, pipes, pipe policy
// (transfer time-outs), read and write. Two backends implement UsbDevice:
// simulated devices (sim/), and the libusb bridge below for real modules.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/api.h"
#include "platform/core/device.h"

namespace plat {

constexpr uint8_t USB_DEVICE_DESCRIPTOR_TYPE = 1;
constexpr uint8_t USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
constexpr uint32_t USB_DEVICE_DESCRIPTOR_SIZE = 18;

enum UsbPipeType : int32_t {
  UsbdPipeTypeControl = 0,
  UsbdPipeTypeIsochronous = 1,
  UsbdPipeTypeBulk = 2,
  UsbdPipeTypeInterrupt = 3,
};

// Bit 7 of a pipe id (the endpoint address) marks an IN pipe.
constexpr bool UsbPipeIsIn(uint8_t pipeId) { return (pipeId & 0x80) != 0; }

struct UsbInterfaceDescriptor {
  uint8_t bLength = 9;
  uint8_t bDescriptorType = 4;
  uint8_t bInterfaceNumber = 0;
  uint8_t bAlternateSetting = 0;
  uint8_t bNumEndpoints = 0;
  uint8_t bInterfaceClass = 0xFF;
  uint8_t bInterfaceSubClass = 0;
  uint8_t bInterfaceProtocol = 0;
  uint8_t iInterface = 0;
};

struct WinUsbPipeInformation {
  UsbPipeType PipeType = UsbdPipeTypeControl;
  uint8_t PipeId = 0;
  uint16_t MaximumPacketSize = 0;
  uint8_t Interval = 0;
};

// Pipe policies (WinUsb_SetPipePolicy). Only the transfer time-out changes
// what a transfer does; the others are stored and read back.
constexpr uint32_t SHORT_PACKET_TERMINATE = 0x01;
constexpr uint32_t AUTO_CLEAR_STALL = 0x02;
constexpr uint32_t PIPE_TRANSFER_TIMEOUT = 0x03;  // ULONG milliseconds; 0 waits without limit
constexpr uint32_t IGNORE_SHORT_PACKETS = 0x04;
constexpr uint32_t ALLOW_PARTIAL_READS = 0x05;
constexpr uint32_t AUTO_FLUSH = 0x06;
constexpr uint32_t RAW_IO = 0x07;

// What a USB device offers through interface 0. Every call returns
// ERROR_SUCCESS or an error code; a device that is gone answers
// ERROR_DEVICE_NOT_CONNECTED.
class PLAT_API UsbDevice : public DeviceObject {
 public:
  ~UsbDevice() override;
  virtual uint32_t GetDescriptor(uint8_t type, uint8_t index, uint16_t languageId, uint8_t* buf, uint32_t size,
                                 uint32_t* got) = 0;
  virtual uint32_t QueryInterface(uint8_t altSetting, UsbInterfaceDescriptor* out) = 0;
  // Endpoint pipeIndex (0 .. bNumEndpoints-1) of the alternate setting.
  virtual uint32_t QueryPipe(uint8_t altSetting, uint8_t pipeIndex, WinUsbPipeInformation* out) = 0;
  // One transfer on a pipe; the direction is bit 7 of pipeId. timeoutMs 0
  // waits without limit; a time-out gives ERROR_SEM_TIMEOUT with whatever
  // was transferred in *transferred.
  virtual uint32_t Transfer(uint8_t pipeId, void* buf, uint32_t size, uint32_t* transferred, uint32_t timeoutMs) = 0;
  // Ends a transfer blocked on the pipe with ERROR_OPERATION_ABORTED.
  virtual uint32_t AbortPipe(uint8_t pipeId);
  // Interface 0 claimed by WinUsb_Initialize and released by WinUsb_Free.
  virtual uint32_t ClaimInterface();
  virtual void ReleaseInterface();
};

struct WinUsbInterface;
using WINUSB_INTERFACE_HANDLE = WinUsbInterface*;

// Each returns true on success, else false with GetLastError() set.
PLAT_API bool WinUsb_Initialize(HANDLE device, WINUSB_INTERFACE_HANDLE* out);
PLAT_API bool WinUsb_Free(WINUSB_INTERFACE_HANDLE h);
PLAT_API bool WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE h, uint8_t type, uint8_t index, uint16_t languageId,
                                   uint8_t* buf, uint32_t size, uint32_t* got);
PLAT_API bool WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE h, uint8_t altSetting, UsbInterfaceDescriptor* out);
PLAT_API bool WinUsb_QueryPipe(WINUSB_INTERFACE_HANDLE h, uint8_t altSetting, uint8_t pipeIndex,
                               WinUsbPipeInformation* out);
// Values are ULONG (4 bytes) for PIPE_TRANSFER_TIMEOUT, UCHAR for the rest.
PLAT_API bool WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE h, uint8_t pipeId, uint32_t policy, uint32_t size,
                                   const void* value);
PLAT_API bool WinUsb_GetPipePolicy(WINUSB_INTERFACE_HANDLE h, uint8_t pipeId, uint32_t policy, uint32_t* size,
                                   void* value);
// Synchronous transfers with the pipe's current time-out.
PLAT_API bool WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE h, uint8_t pipeId, void* buf, uint32_t size, uint32_t* got);
PLAT_API bool WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE h, uint8_t pipeId, const void* buf, uint32_t size,
                               uint32_t* written);
PLAT_API bool WinUsb_AbortPipe(WINUSB_INTERFACE_HANDLE h, uint8_t pipeId);

// The libusb bridge: Linux has no device-interface classes, so real modules
// are found by vendor and product id. Every present device with these ids
// that is not registered yet is registered under guid with the path
// "usb:BUS-PORTS:vvvv:pppp"; its removal unregisters it (which notifies the
// registered targets). Returns the number of devices added; 0 without libusb.
PLAT_API int RegisterUsbDevicesById(const Guid& guid, uint16_t vendorId, uint16_t productId);
// "vvvv:pppp", both hexadecimal (at most four digits each).
PLAT_API bool ParseUsbId(const char* text, uint16_t* vendorId, uint16_t* productId);
// RegisterUsbDevicesById with the ids named by the environment variable;
// 0 when it is unset or malformed.
PLAT_API int RegisterUsbDevicesFromEnvironment(const Guid& guid, const char* envVar);

}  // namespace plat
