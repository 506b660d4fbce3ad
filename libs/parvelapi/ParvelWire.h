#pragma once
// What the library and the board's driver agree on: the interface class the
// board is found under, the control codes, the command bytes and the layout
// of the gate data. The simulated board is built from these facts alone.
#include <cstdint>

#include "platform/core/device.h"

namespace parvel {

// Device-interface class of the board: {DE8DAF9B-5D86-47CD-8961-531C99D572EB}.
inline constexpr plat::Guid kInterfaceGuid{
    0xDE8DAF9B, 0x5D86, 0x47CD, {0x89, 0x61, 0x53, 0x1C, 0x99, 0xD5, 0x72, 0xEB}};

// Driver control codes; every transfer is one 32-bit word.
inline constexpr uint32_t kIoctlCommand = 0x80002020;
inline constexpr uint32_t kIoctlReset1 = 0x8000203C;
inline constexpr uint32_t kIoctlReset2 = 0x80002040;
inline constexpr uint32_t kIoctlStatusE = 0x80002048;
inline constexpr uint32_t kIoctlWriteE = 0x8000204C;
inline constexpr uint32_t kIoctlReadE = 0x80002050;
inline constexpr uint32_t kIoctlStatusF = 0x80002054;
inline constexpr uint32_t kIoctlWriteF = 0x80002058;
inline constexpr uint32_t kIoctlReadF = 0x8000205C;
inline constexpr uint32_t kIoctlReadCompletion = 0x80002060;
inline constexpr uint32_t kIoctlTimeOut = 0x80002064;
inline constexpr uint32_t kBusyBit = 0x100;

// Command bytes.
inline constexpr uint8_t kCmdEndRead = 10;  // ends a stop, follows each data read
inline constexpr uint8_t kCmdFlag = 11;
inline constexpr uint8_t kCmdMode12 = 12;
inline constexpr uint8_t kCmdInput0 = 13;
inline constexpr uint8_t kCmdInput1 = 14;
inline constexpr uint8_t kCmdOption15 = 15;
inline constexpr uint8_t kCmdWordData = 136;
inline constexpr uint8_t kCmdGateTime = 137;  // frames the gate-time transfer
inline constexpr uint8_t kCmdGateTimeEnd = 138;
inline constexpr uint8_t kCmdPortEnd = 139;
inline constexpr uint8_t kCmdPortBegin = 140;
inline constexpr uint8_t kCmdGateStep = 141;
inline constexpr uint8_t kCmd10msGate = 142;
inline constexpr uint8_t kCmdBegin = 143;

// Gate data: each block starts with this word, then the block's gate counters.
inline constexpr uint32_t kDelimiter = 0xFFFFFFFFu;
// Gates per block of a number-of-gate code 1..7.
constexpr uint32_t GatesOfCode(uint32_t code) { return 64u << (code - 1); }

}  // namespace parvel
