#pragma once
// Ctrl_Zantor: the control unit of the Zantor instrument behind its driver.
// The program binds the seven exports below at run time by name.
#include <cstddef>
#include <cstdint>

#include "platform/core/device.h"
#include "platform/core/message.h"

// One command transaction; the record stays owned by the caller.
struct ZANTOR_COMMAND {
  const char* command;    // zero-terminated command text
  int32_t commandLength;  // strlen(command), below 512
  char* answer;           // zero-filled, 256 bytes (512 for "NON"); unused for "BYE"
  int32_t answerLength;   // out
  uint64_t reserved1;     // zero
  uint64_t reserved2;     // zero
  int32_t recordSize;     // out: 56 after a successful call
};
static_assert(sizeof(void*) == 8, "the command record is laid out for 64-bit code");
static_assert(sizeof(ZANTOR_COMMAND) == 56);
static_assert(offsetof(ZANTOR_COMMAND, command) == 0);
static_assert(offsetof(ZANTOR_COMMAND, commandLength) == 8);
static_assert(offsetof(ZANTOR_COMMAND, answer) == 16);
static_assert(offsetof(ZANTOR_COMMAND, answerLength) == 24);
static_assert(offsetof(ZANTOR_COMMAND, reserved1) == 32);
static_assert(offsetof(ZANTOR_COMMAND, reserved2) == 40);
static_assert(offsetof(ZANTOR_COMMAND, recordSize) == 48);

// Interrupt text (at most 16 bytes) of a unit, on that unit's notification thread.
using ZANTOR_INTR_CALLBACK = void (*)(int deviceId, const char* text, int length);
// Arrival (attached 1) or removal (0) of a unit, on the registering thread;
// deviceId -1 for a device that is not in the list.
using ZANTOR_DATTACH_CALLBACK = void (*)(int deviceId, int attached);

namespace zantor {
// Device-interface class of the control unit: {C8F18092-B40B-4C92-8AD7-EFC394C673BD}.
inline constexpr plat::Guid kInterfaceGuid{
    0xC8F18092, 0xB40B, 0x4C92, {0x8A, 0xD7, 0xEF, 0xC3, 0x94, 0xC6, 0x73, 0xBD}};

// Driver control codes.
inline constexpr uint32_t kIoctlWriteCommand = 0x8000000C;   // in: text and its zero
inline constexpr uint32_t kIoctlReadAnswer = 0x80000010;     // out: 256 or 512 bytes
inline constexpr uint32_t kIoctlSetEvent = 0x8000001C;       // in: 8-byte event handle (0 withdraws it)
inline constexpr uint32_t kIoctlReadDeviceId = 0x80004014;   // out: 10 bytes, byte 0 = id
inline constexpr uint32_t kIoctlReadInterrupt = 0x80004018;  // out: 16 bytes

inline constexpr int kMaxDeviceId = 7;
inline constexpr int kIdCapacity = 8;  // room the caller gives Zantor_CtrlStart
inline constexpr int kMaxCommandLength = 511;
inline constexpr int kAnswerSize = 256;
inline constexpr int kRawAnswerSize = 512;  // "NON"
inline constexpr int kInterruptSize = 16;
inline constexpr int kDeviceIdSize = 10;
inline constexpr int kAttempts = 3;
inline constexpr uint32_t kRetryPauseMs = 1000;
}  // namespace zantor

// Function types of the exports, for the binder.
using Zantor_CtrlStart_t = int (*)(int* count, int* ids);
using Zantor_CtrlEnd_t = int (*)();
using Zantor_GetMaxSize_t = int (*)(int* sizes);
using Zantor_Command_t = int (*)(int deviceId, ZANTOR_COMMAND* cmd);
using Zantor_IsConnected_t = int (*)(int deviceId, int* connected);
using Zantor_StartNotifyIntr_t = int (*)(ZANTOR_INTR_CALLBACK fn);
using Zantor_StartNotifyDAttach_t = int (*)(plat::HWND window, ZANTOR_DATTACH_CALLBACK fn);

// The names the program binds, in the order of its table.
inline constexpr const char* kZantorExportNames[7] = {
    "Zantor_CtrlStart",   "Zantor_CtrlEnd",         "Zantor_GetMaxSize",        "Zantor_Command",
    "Zantor_IsConnected", "Zantor_StartNotifyIntr", "Zantor_StartNotifyDAttach"};
