#pragma once
// Ctrl_Zantor: the control unit of the Zantor instrument behind its driver.
// The program binds the seven exports below at run time by name. What goes
// to the driver is in ZantorWire.h.
#include <cstddef>
#include <cstdint>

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
// The caller's side of the record: ids, command text and answer buffers.
inline constexpr int kIdCapacity = 8;  // room the caller gives Zantor_CtrlStart
inline constexpr int kMaxCommandLength = 511;
inline constexpr int kAnswerSize = 256;
inline constexpr int kRawAnswerSize = 512;  // "NON"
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
