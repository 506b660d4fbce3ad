#pragma once
// Carries the spectrograph's ASCII commands through the spectrograph kit
// (ARC_Instrument_x64.so, bound at run time from the executable's folder).
#include <cstddef>
#include <cstdint>
#include <string>

namespace monarel {

// The kit's five functions (each returns one byte).
using ArcVerFn = uint8_t (*)(int32_t* major, int32_t* minor, int32_t* build);
using ArcOpenMonoPortFn = uint8_t (*)(int32_t port, int32_t* handle, int32_t* error);
using ArcCloseEnumFn = uint8_t (*)(int32_t handle, int32_t* error);
using ArcSendCmdFn = uint8_t (*)(int32_t handle, char* command, int32_t length, char* answer, int32_t answerSize,
                                 int32_t timeoutMs, int32_t* error);
using ArcErrorToEnglishFn = uint8_t (*)(int32_t error, char* text, int32_t size);

constexpr const char* kArcKitFile = "ARC_Instrument_x64.so";
constexpr const char* kArcKitMissingText = "ARC_Instrument_x64.dll";
constexpr std::size_t kCommandBufferSize = 1024;
constexpr std::size_t kMaxCommandLength = kCommandBufferSize - 2;  // room for CR and NUL

class CSpectCtrl {
 public:
  CSpectCtrl();
  virtual ~CSpectCtrl() = default;

  // Loads the kit (shared by the whole library) and checks that it answers.
  static bool BindArcKit();
  static void UnbindArcKit();
  // Where the kit is loaded from; by default the executable's folder.
  static void SetKitPathForTest(const std::string& path);

  bool OpenPort(const std::string& connection);
  void ClosePort();
  // Sends command + CR; copies the answer (cut, NUL-terminated) into answer
  // when given, also when the command failed.
  bool SendCommand(const std::string& command, char* answer, std::size_t answerSize);
  bool IsOpen() const { return m_PortHandle != -1; }
  // The kit's description of the last command's failure; empty after a
  // command that went through, or one that never reached the kit.
  const std::string& LastErrorText() const { return m_LastError; }

  // "COM3" -> 3; digits from the first one on; a name without digits gives 0.
  static int32_t PortNumberOf(const std::string& connection);

 private:
  int32_t m_ReplyTimeout = 30000;
  int32_t m_PortHandle = -1;
  std::string m_LastError;
};

}  // namespace monarel
