#include "plugins/monarel/SpectCtrl.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/core/dynlib.h"
#include "platform/core/msgbox.h"
#include "platform/core/paths.h"

namespace monarel {
namespace {

struct Kit {
  std::unique_ptr<plat::Library> library;
  ArcVerFn ver = nullptr;
  ArcOpenMonoPortFn openPort = nullptr;
  ArcCloseEnumFn closeEnum = nullptr;
  ArcSendCmdFn send = nullptr;
  ArcErrorToEnglishFn errorToEnglish = nullptr;
  std::string pathForTest;
};

Kit& TheKit() {
  static Kit kit;
  return kit;
}

// The kit's description of an error code.
std::string ErrorText(int32_t error) {
  Kit& kit = TheKit();
  if (!kit.errorToEnglish) return {};
  char text[256] = {};
  kit.errorToEnglish(error, text, sizeof text);
  return std::string(text, strnlen(text, sizeof text));
}

}  // namespace

// Made before the first transport, so that it outlives the objects that close
// their ports while the library unloads.
CSpectCtrl::CSpectCtrl() { TheKit(); }

void CSpectCtrl::SetKitPathForTest(const std::string& path) { TheKit().pathForTest = path; }

bool CSpectCtrl::BindArcKit() {
  Kit& kit = TheKit();
  if (!kit.library) kit.library = std::make_unique<plat::Library>();
  if (!kit.library->IsLoaded()) {
    // Only the copy beside the program: a library planted on the search path never runs here.
    if (kit.pathForTest.empty())
      kit.library->LoadBesideExecutable(kArcKitFile);
    else
      kit.library->Load(kit.pathForTest);
  }
  if (kit.library->IsLoaded()) {
    kit.errorToEnglish = kit.library->Function<ArcErrorToEnglishFn>("ARC_Error_To_English");
    kit.ver = kit.library->Function<ArcVerFn>("ARC_Ver");
    kit.openPort = kit.library->Function<ArcOpenMonoPortFn>("ARC_Open_Mono_Port");
    kit.closeEnum = kit.library->Function<ArcCloseEnumFn>("ARC_Close_Enum");
    kit.send = kit.library->Function<ArcSendCmdFn>("ARC_Send_CMD_To_Inst_CharStr");
    if (kit.errorToEnglish && kit.ver && kit.openPort && kit.closeEnum && kit.send) {
      int32_t major = -1, minor = -1, build = -1;
      return kit.ver(&major, &minor, &build) != 0;
    }
  }
  plat::MessageBox(kArcKitMissingText, "", plat::MB_OK);
  return false;
}

void CSpectCtrl::UnbindArcKit() {
  Kit& kit = TheKit();
  kit.ver = nullptr;
  kit.openPort = nullptr;
  kit.closeEnum = nullptr;
  kit.send = nullptr;
  kit.errorToEnglish = nullptr;
  if (kit.library) kit.library->Free();
}

int32_t CSpectCtrl::PortNumberOf(const std::string& connection) {
  std::size_t first = connection.find_first_of("0123456789");
  std::size_t i = first == std::string::npos ? 0 : first;
  int64_t n = 0;
  for (; i < connection.size() && connection[i] >= '0' && connection[i] <= '9'; ++i) {
    n = n * 10 + (connection[i] - '0');
    if (n > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(n);
}

bool CSpectCtrl::OpenPort(const std::string& connection) {
  if (m_PortHandle != -1) return false;
  Kit& kit = TheKit();
  if (!kit.openPort) return false;
  int32_t error = 0;
  int32_t handle = -1;
  bool ok = kit.openPort(PortNumberOf(connection), &handle, &error) == 1;
  // Whatever the kit left in the handle after a failure is not a port.
  m_PortHandle = ok ? handle : -1;
  if (ok && m_PortHandle == -1) ok = false;
  if (!ok) ErrorText(error);  // produced and dropped: the open reports its own failure
  return ok;
}

void CSpectCtrl::ClosePort() {
  if (m_PortHandle == -1) return;
  Kit& kit = TheKit();
  int32_t error = 0;
  if (kit.closeEnum) kit.closeEnum(m_PortHandle, &error);
  m_PortHandle = -1;
  if (error != 0) ErrorText(error);
}

bool CSpectCtrl::SendCommand(const std::string& command, char* answer, std::size_t answerSize) {
  if (answer && answerSize > 0) answer[0] = '\0';
  m_LastError.clear();
  if (m_PortHandle == -1) return false;
  Kit& kit = TheKit();
  if (!kit.send) return false;
  if (command.size() > kMaxCommandLength || command.find('\0') != std::string::npos) return false;
  char buffer[kCommandBufferSize] = {};
  std::memcpy(buffer, command.data(), command.size());
  buffer[command.size()] = '\r';
  char reply[kCommandBufferSize] = {};
  int32_t error = 0;
  uint8_t result = kit.send(m_PortHandle, buffer, static_cast<int32_t>(command.size() + 1), reply,
                            static_cast<int32_t>(sizeof reply), m_ReplyTimeout, &error);
  if (answer && answerSize > 0) {
    // The kit's answer is bounded by its buffer whether or not it terminated it.
    std::size_t n = strnlen(reply, sizeof reply);
    if (n > answerSize - 1) n = answerSize - 1;
    std::memcpy(answer, reply, n);
    answer[n] = '\0';
  }
  // Kept, so that a failed move can say why.
  if (result != 1) m_LastError = ErrorText(error);
  return result == 1;
}

}  // namespace monarel
