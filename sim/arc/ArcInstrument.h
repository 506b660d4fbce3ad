#pragma once
// ARC_Instrument_x64.so: the spectrograph kit's five functions over a serial
// port, so that the plug-in drives a spectrograph on a real serial line or the
// simulated one on a pseudo-terminal.
//
// Ports: port number n opens "COMn" (platform/core ComDevicePath: the device
// named by LUMIVEX_COMn, else /dev/ttyS(n-1)), raw, 9600 baud, 8N1, exclusive.
//
// Line framing (what the spectrograph speaks):
//   host -> device  the command text ending in CR, as the caller passes it.
//   device -> host  the answer text, finished by "ok" + CR LF when the command
//                   was done, or by "?" + CR LF when it was refused. An echo of
//                   the command and blank lines before the answer are kept.
// ARC_Send_CMD_To_Inst_CharStr waits for one of the two endings at most the
// kit's reply bound (arc::kReplyBoundMs, or LUMIVEX_ARC_TIMEOUT_MS when that
// is set), and never longer than the reply time-out it is given: an answer
// that comes later is a failure, and a silent or garbled line fails within
// the bound. It returns the answer without its CR LF: "... ok" on success (result 1),
// the refused answer with error kArcErrRefused (result 0). At the time-out the
// error is kArcErrTimeout when nothing came, kArcErrBadReply when bytes came
// without an ending. Whatever arrived is NUL-terminated in the caller's
// buffer, also on failure.
#include <cstdint>

extern "C" {

uint8_t ARC_Ver(int32_t* major, int32_t* minor, int32_t* build);
uint8_t ARC_Open_Mono_Port(int32_t port, int32_t* handle, int32_t* error);
uint8_t ARC_Close_Enum(int32_t handle, int32_t* error);
uint8_t ARC_Send_CMD_To_Inst_CharStr(int32_t handle, char* command, int32_t length, char* answer, int32_t answerSize,
                                     int32_t timeoutMs, int32_t* error);
uint8_t ARC_Error_To_English(int32_t error, char* text, int32_t size);

// The stand-in's own, for tests: the reply time-out (ms) that the last command
// was sent with, before any cap; the wait a command with this reply time-out
// gets.
int32_t ARC_Sim_LastReplyTimeout();
int32_t ARC_Sim_ReplyWait(int32_t timeoutMs);

}  // extern "C"

namespace arc {

// How long an answer may take by default (ms): a move of the spectrograph
// answers well within it.
inline constexpr int32_t kReplyBoundMs = 3000;

enum ArcError : int32_t {
  kArcErrNone = 0,
  kArcErrBadHandle = 1,
  kArcErrRefused = 2,
  kArcErrTimeout = 3,
  kArcErrIo = 4,
  kArcErrOpen = 5,
  kArcErrArgument = 6,
  kArcErrBadReply = 7,
};

}  // namespace arc
