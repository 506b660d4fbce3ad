#pragma once
// Parvelapi: the Parvel photon-counting board behind its driver. The program
// binds the 16 functions under their decorated names ("_ParvelOpen@0", ...);
// the binder maps each to the undecorated export ("ParvelOpen"). What goes
// to the driver is in ParvelWire.h.
#include <cstdint>

namespace parvel {
// The most words one read or one data buffer may hold.
inline constexpr uint32_t kMaxDataLength = 16000000;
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
