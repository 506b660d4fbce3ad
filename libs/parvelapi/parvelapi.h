#pragma once
// Parvelapi: the Parvel photon-counting board behind its driver. The program
// binds the 16 functions under their decorated names ("_ParvelOpen@0", ...);
// the binder maps each to the undecorated export ("ParvelOpen").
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

inline constexpr uint32_t kDelimiter = 0xFFFFFFFFu;
inline constexpr uint32_t kMaxDataLength = 16000000;  // words
// Gates per block of a number-of-gate code 1..7.
constexpr uint32_t GatesOfCode(uint32_t code) { return 64u << (code - 1); }
}  // namespace parvel

inline constexpr uint8_t Parvel_GATE_BYTE_DATA = 8;
inline constexpr uint8_t Parvel_GATE_WORD_DATA = 9;
inline constexpr uint8_t Parvel_COUNT_MODE_12 = 12;

// The board handle is a 32-bit value; -1 means none.
using ParvelOpen_t = int32_t (*)();
using ParvelClose_t = int32_t (*)(int32_t handle);
using ParvelReset_t = int32_t (*)(int32_t handle);
using ParvelSetup_t = int32_t (*)(int32_t handle, uint32_t countMode, uint32_t inputSelect, uint32_t option,
                                  uint32_t gateTime, uint32_t numberOfGate, uint32_t flag);
using ParvelCountStop_t = int32_t (*)(int32_t handle);
using ParvelReadData_t = int32_t (*)(int32_t handle, uint32_t* buffer, uint32_t* count);
using ParvelGetInfo_t = int32_t (*)(int32_t handle, uint16_t* info);
using ParvelReadPort_t = int32_t (*)(int32_t handle, uint8_t* value);
using ParvelWritePort_t = int32_t (*)(int32_t handle, uint32_t value);
using ParvelRead10msGateData_t = int32_t (*)(int32_t handle, uint32_t inputSelect, uint32_t* buffer, uint32_t* count);
using ParvelSetTimeOutInterval_t = int32_t (*)(int32_t handle, uint32_t ms);
using ParvelAllocateDataBuffer_t = uint32_t* (*)(uint32_t words);
using ParvelDeleteDataBuffer_t = int32_t (*)();
using ParvelAllocateIntegrationBuffer_t = uint32_t* (*)();
using ParvelDeleteIntegrationBuffer_t = int32_t (*)();
using ParvelDoIntegration_t = int32_t (*)(int32_t* blocks);

// The names the program binds, in the order of its table.
inline constexpr const char* kParvelExportNames[16] = {"_ParvelOpen@0",
                                                       "_ParvelClose@4",
                                                       "_ParvelReset@4",
                                                       "_ParvelSetup@28",
                                                       "_ParvelCountStop@4",
                                                       "_ParvelReadData@12",
                                                       "_ParvelGetInfo@8",
                                                       "_ParvelReadPort@8",
                                                       "_ParvelWritePort@8",
                                                       "_ParvelRead10msGateData@16",
                                                       "_ParvelSetTimeOutInterval@8",
                                                       "_ParvelAllocateDataBuffer@4",
                                                       "_ParvelDeleteDataBuffer@0",
                                                       "_ParvelAllocateIntegrationBuffer@0",
                                                       "_ParvelDeleteIntegrationBuffer@0",
                                                       "_ParvelDoIntegration@4"};
