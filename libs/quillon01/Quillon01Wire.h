#pragma once
// What the library and the TDC module agree on over USB: the interface class
// the module is found under, the answer transfer and the data pages. The
// simulated module is built from these facts alone.
#include <cstdint>

#include "platform/core/device.h"

namespace tdc {

// The module's device-interface class {65D9B9AA-9135-43EF-8C36-AE088D965768}.
inline constexpr plat::Guid kInterfaceGuid{
    0x65D9B9AA, 0x9135, 0x43EF, {0x8C, 0x36, 0xAE, 0x08, 0x8D, 0x96, 0x57, 0x68}};

// Every command but "BYE" is answered by exactly one bulk transfer of at most
// this many bytes; "BYE" is not answered.
inline constexpr uint32_t kAnswerBytes = 64;

// "ACT p" asks for p data pages, one bulk transfer each, of whole records:
// 4 bytes in mode 0, 8 bytes in modes 1 and 2 (a trailing partial record is
// dropped). "?DBC" counts the 16-bit words waiting.
inline constexpr uint32_t kPageBytes = 2048;
inline constexpr uint32_t kPageWords = kPageBytes / 2;
inline constexpr int kRecord4Bytes = 4;
inline constexpr int kRecord8Bytes = 8;

}  // namespace tdc
