#pragma once
// What the library and the control unit's driver agree on: the interface
// class the units are found under, the control codes and their transfers.
// The simulated control unit is built from these facts alone.
#include <cstdint>

#include "platform/core/device.h"

namespace zantor {

// Device-interface class of the control unit: {C8F18092-B40B-4C92-8AD7-EFC394C673BD}.
inline constexpr plat::Guid kInterfaceGuid{
    0xC8F18092, 0xB40B, 0x4C92, {0x8A, 0xD7, 0xEF, 0xC3, 0x94, 0xC6, 0x73, 0xBD}};

// Driver control codes.
inline constexpr uint32_t kIoctlWriteCommand = 0x8000000C;   // in: text and its zero
inline constexpr uint32_t kIoctlReadAnswer = 0x80000010;     // out: 256 bytes, 512 for "NON"
inline constexpr uint32_t kIoctlSetEvent = 0x8000001C;       // in: 8-byte event handle (0 withdraws it)
inline constexpr uint32_t kIoctlReadDeviceId = 0x80004014;   // out: kDeviceIdSize bytes, byte 0 = id
inline constexpr uint32_t kIoctlReadInterrupt = 0x80004018;  // out: kInterruptSize bytes

inline constexpr int kMaxDeviceId = 7;  // a unit whose id byte is higher is left out
inline constexpr int kDeviceIdSize = 10;
inline constexpr int kInterruptSize = 16;

}  // namespace zantor
