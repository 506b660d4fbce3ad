// Ctrl_Zantor: command transactions with the instrument's control unit,
// interrupt notification per unit and attach/detach notification.
// The callers serialise the commands to one unit; the library takes no lock.
#include "libs/ctrl_zantor/ctrl_zantor.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "libs/ctrl_zantor/ZantorWire.h"
#include "platform/core/api.h"
#include "platform/core/device.h"
#include "platform/core/guard.h"
#include "platform/core/message.h"
#include "platform/core/sync.h"
#include "platform/core/text.h"

namespace {

using namespace zantor;

// This caps the units opened, not the ids listed: several opened units can report the same id or
// none.
constexpr size_t kMaxUnits = 127;
// A failed transfer is tried again after a pause, three tries in all.
constexpr int kAttempts = 3;
// With three tries there are at most two pauses, so a command that keeps failing holds its caller
// for about two seconds besides the transfers.
constexpr uint32_t kRetryPauseMs = 1000;
// The limit counts a terminating zero: a path of 259 characters is opened, one of 260 is skipped.
constexpr size_t kMaxPathLength = 260;
constexpr char kRetryText[] = "Retry!! [Zantor_Command]\n";
constexpr char kRetryErrorText[] = "Retry ERR!! [Zantor_Command]\n";

// One opened control unit.
struct Unit {
  plat::HANDLE handle = plat::kInvalidHandle;
  std::string devicePath;
  // Stays -1 when the id could not be read or is above kMaxDeviceId; such a unit remains open in
  // g_units but no command reaches it.
  int deviceId = -1;
  // Its presence also marks the unit as already handled by StartNotifyIntr.
  std::unique_ptr<plat::Event> event;  // interrupt event registered with the driver
  // Notification thread and its stop request.
  std::thread notifyThread;
  std::atomic<bool> stop{false};
  plat::Event stopEvent{true, false};
};

// Units are held by pointer because the notification threads keep their address. g_idTable stores
// positions in this vector, so the list must not be reordered or shortened without rebuilding that
// table.
std::vector<std::unique_ptr<Unit>> g_units;
// Maps a device id to its position in g_units, -1 for none. The eight values are spelled out
// because an omitted one would be 0, which means the first unit.
int g_idTable[kMaxDeviceId + 1] = {-1, -1, -1, -1, -1, -1, -1, -1};
plat::Guid g_interfaceGuid{};
bool g_interfaceKnown = false;

// Atomic because the notification threads read it while a caller may replace or clear it.
std::atomic<ZANTOR_INTR_CALLBACK> g_intrCallback{nullptr};
std::atomic<ZANTOR_DATTACH_CALLBACK> g_attachCallback{nullptr};
bool g_attachRunning = false;
plat::HDEVNOTIFY g_devNotify = 0;
plat::HHOOK g_hook = 0;

// ---- Command tables -------------------------------------------------------

enum class Kind { Refused, Query, Bare, Raw, Argument };

constexpr std::string_view kQueries[] = {"?ALL", "?PMS", "?SSS", "?PCL", "?PHV", "?PVC", "?PCS", "?LES", "?LEO", "?CKS",
                                         "?CKF", "?CDS", "?CDY", "?LED", "?TRO", "?ILK", "?SHT", "?GRO", "?IRO", "?FLO",
                                         "?PAC", "?PAO", "?PAL", "?PBC", "?PBO", "?PBL", "?TYP", "?VER", "?CSW"};
constexpr std::string_view kBareCommands[] = {"LEO", "GRO", "IRO", "FLO", "PAO", "PBO", "BYE"};
constexpr std::string_view kRawRead = "NON";
constexpr std::string_view kArgumentCommands[] = {"SSS", "PMT", "LES", "LEM", "CKS", "CKF", "CDS", "CDY", "LED", "TRO",
                                                  "ILK", "GRM", "SHT", "IRM", "FLM", "PAM", "PBM", "PCL", "PHV", "PVC"};
static_assert(std::size(kQueries) == 29 && std::size(kBareCommands) == 7 && std::size(kArgumentCommands) == 20);

// The first table entry the text begins with decides; its table's rule must hold.
Kind Classify(std::string_view text) {
  // Names within the tables do not overlap, so at most one entry matches. "?VER" is a query, while
  // "?VERX" matches the same entry and is refused.
  for (auto name : kQueries)
    if (text.starts_with(name)) return text == name ? Kind::Query : Kind::Refused;
  for (auto name : kBareCommands)
    if (text.starts_with(name)) return text == name ? Kind::Bare : Kind::Refused;
  if (text.starts_with(kRawRead)) return text == kRawRead ? Kind::Raw : Kind::Refused;
  // An argument command needs its three letters, a space and at least one more character: "SSS 1"
  // (5 characters) passes, "SSS " (4) and "SSS1" do not.
  for (auto name : kArgumentCommands)
    if (text.starts_with(name)) return (text.size() >= 5 && text[3] == ' ') ? Kind::Argument : Kind::Refused;
  return Kind::Refused;
}

// Yields null for an id out of range or one that no opened unit reported. The pointer is good only
// until CloseAll empties the list.
Unit* UnitOfId(int deviceId) {
  if (deviceId < 0 || deviceId > kMaxDeviceId) return nullptr;
  int index = g_idTable[deviceId];
  if (index < 0 || static_cast<size_t>(index) >= g_units.size()) return nullptr;
  return g_units[index].get();
}

bool IsErrorAnswer(const char* text) {
  return std::strcmp(text, "E1") == 0 || std::strcmp(text, "E2") == 0 || std::strcmp(text, "E3") == 0;
}

// ---- Interrupt notification ----------------------------------------------

void NotifyLoop(Unit* unit) {
  // The order matters: the stop event is index 0 and answers kWaitObject0, the interrupt event is
  // index 1 and answers kWaitObject0 + 1.
  plat::Event* events[2] = {&unit->stopEvent, unit->event.get()};
  while (!unit->stop.load()) {
    uint32_t r = plat::WaitForMultipleEvents(events, 2, false, plat::kInfinite);
    if (unit->stop.load() || r == plat::kWaitObject0) break;
    if (r != plat::kWaitObject0 + 1) continue;
    // One byte beyond the driver's 16, so the text is always terminated.
    char data[kInterruptSize + 1] = {};
    uint32_t got = 0;
    if (!plat::DeviceIoControl(unit->handle, kIoctlReadInterrupt, nullptr, 0, data, kInterruptSize, &got, nullptr))
      continue;
    // The text ends at the first zero or at the count the driver returned, whichever comes first:
    // 16 bytes with a zero at index 5 give length 5.
    size_t length = strnlen(data, std::min<size_t>(got, kInterruptSize));
    data[length] = '\0';
    // Loaded anew for each interrupt, so a replaced receiver takes effect without restarting the
    // thread.
    ZANTOR_INTR_CALLBACK fn = g_intrCallback.load();
    // A receiver that throws must not end the notification or the process.
    if (fn && !unit->stop.load()) plat::Guarded([&] { fn(unit->deviceId, data, static_cast<int>(length)); });
  }
}

// Stops and joins the unit's thread, then withdraws and closes its event.
void StopUnitNotification(Unit& unit) {
  // A unit whose event the driver refused has an event but no thread, hence the separate checks
  // here and below.
  if (unit.notifyThread.joinable()) {
    // The flag is set before the event, so the loop sees it as soon as it wakes. The join waits
    // for a callback still running; after it this unit's thread calls no receiver.
    unit.stop.store(true);
    unit.stopEvent.Set();
    unit.notifyThread.join();
  }
  // Flag and event are put back so that a later StartNotifyIntr can start this unit again.
  unit.stop.store(false);
  unit.stopEvent.Reset();
  if (unit.event) {
    // A zero handle withdraws the event. This comes before the event is destroyed, because the
    // driver was given its address.
    uint64_t none = 0;
    uint32_t ret = 0;
    if (unit.handle != plat::kInvalidHandle)
      plat::DeviceIoControl(unit.handle, kIoctlSetEvent, &none, sizeof none, nullptr, 0, &ret, nullptr);
    unit.event.reset();
  }
}

void StopInterruptNotification() {
  // The receiver is cleared first, so units still waiting for their turn to be joined stop
  // reporting at once.
  g_intrCallback.store(nullptr);
  for (auto& unit : g_units) StopUnitNotification(*unit);
}

// ---- Attach notification ---------------------------------------------------

void OnThreadMessage(plat::HWND, uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (msg != plat::WM_DEVICECHANGE) return;
  if (wParam != plat::DBT_DEVICEARRIVAL && wParam != plat::DBT_DEVICEREMOVECOMPLETE) return;
  const auto* broadcast = reinterpret_cast<const plat::DeviceBroadcast*>(lParam);
  if (!broadcast || !(broadcast->interfaceGuid == g_interfaceGuid)) return;
  std::string_view name(broadcast->path);
  name = name.substr(0, kMaxPathLength);
  int deviceId = -1;
  // A removed unit stays in the list until CloseAll, so its removal, and its return under the same
  // path, still find its id.
  for (const auto& unit : g_units)
    if (plat::EqualsNoCase(name, unit->devicePath)) deviceId = unit->deviceId;
  ZANTOR_DATTACH_CALLBACK fn = g_attachCallback.load();
  if (fn) fn(deviceId, wParam == plat::DBT_DEVICEARRIVAL ? 1 : 0);
}

// The hook runs inside the registering thread's message handling.
void OnThreadMessageGuarded(plat::HWND window, uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  plat::Guarded([&] { OnThreadMessage(window, msg, wParam, lParam); });
}

// Returns -1 when no hook was installed, so stopping what never ran counts as a failure here; the
// callers in this file ignore the result.
int StopAttachNotification() {
  g_attachCallback.store(nullptr);
  int result = 0;
  if (g_devNotify) {
    if (!plat::UnregisterDeviceNotification(g_devNotify)) result = -1;
    g_devNotify = 0;
  }
  if (g_hook) {
    if (!plat::UnhookCallWndProc(g_hook)) result = -1;
    g_hook = 0;
  } else {
    result = -1;
  }
  g_attachRunning = false;
  return result;
}

int CloseAll() {
  // The threads use the unit handles, so they must be joined before the handles are closed below.
  StopInterruptNotification();
  StopAttachNotification();
  int result = 0;
  for (auto& unit : g_units) {
    if (unit->handle == plat::kInvalidHandle || !plat::CloseHandle(unit->handle)) result = -1;
    unit->handle = plat::kInvalidHandle;
  }
  g_units.clear();
  // The positions in the table mean nothing once the list is empty.
  std::fill(std::begin(g_idTable), std::end(g_idTable), -1);
  return result;
}

// Joins the notification threads when the library is unloaded without an end.
struct UnloadGuard {
  // g_unloadGuard is defined after the globals CloseAll uses, so it is destroyed before them and
  // they are still usable here.
  ~UnloadGuard() {
    if (!g_units.empty() || g_attachRunning) plat::Guarded([] { CloseAll(); });
  }
} g_unloadGuard;

int CtrlStart(int* count, int* ids) {
  if (!count || !ids) return -1;
  // A new start ends the previous session, including both notifications, which the caller has to
  // start again. The argument check comes first, so a refused call leaves the session alone.
  CloseAll();
  g_interfaceGuid = kInterfaceGuid;
  g_interfaceKnown = true;

  std::vector<std::string> paths = plat::EnumerateDeviceInterfaces(g_interfaceGuid);
  if (paths.size() > kMaxUnits) paths.resize(kMaxUnits);
  for (const auto& path : paths) {
    if (path.size() >= kMaxPathLength) continue;  // would not fit the path field
    plat::HANDLE h = plat::CreateFile(path);
    if (h == plat::kInvalidHandle) continue;
    auto unit = std::make_unique<Unit>();
    unit->handle = h;
    unit->devicePath = path;
    g_units.push_back(std::move(unit));
  }
  if (g_units.empty()) {
    *count = 0;
    return -1;
  }

  // Each id once, so the caller's room for eight is never exceeded; a later
  // unit with the same id takes the id-table entry.
  int listed = 0;
  for (size_t index = 0; index < g_units.size(); ++index) {
    Unit& unit = *g_units[index];
    uint8_t data[kDeviceIdSize] = {};
    uint32_t got = 0;
    if (!plat::DeviceIoControl(unit.handle, kIoctlReadDeviceId, nullptr, 0, data, sizeof data, &got, nullptr) ||
        got < 1 || data[0] > kMaxDeviceId)
      continue;
    unit.deviceId = data[0];
    // For units reporting 3, 3 and 5 the ids listed are 3 and 5, the count is 2, and the table
    // sends id 3 to index 1 and id 5 to index 2.
    g_idTable[unit.deviceId] = static_cast<int>(index);
    if (std::find(ids, ids + listed, unit.deviceId) == ids + listed && listed < kIdCapacity)
      ids[listed++] = unit.deviceId;
  }
  *count = listed;
  return 0;
}

int GetMaxSize(int* sizes) {
  if (!sizes) return -1;
  sizes[0] = kAnswerSize;
  sizes[1] = kRawAnswerSize;
  sizes[2] = 12;
  return 0;
}

int Command(int deviceId, ZANTOR_COMMAND* cmd) {
  if (!cmd) return -1;
  Unit* unit = UnitOfId(deviceId);
  if (!unit || !cmd->command) return -1;
  if (cmd->commandLength < 0 || cmd->commandLength > kMaxCommandLength) return -1;

  char text[kMaxCommandLength + 1] = {};
  // The scan stops after 512 characters, so text with no zero within the limit gives 512 and fails
  // the comparison with commandLength, which is at most 511.
  size_t length = strnlen(cmd->command, kMaxCommandLength + 1);
  if (length != static_cast<size_t>(cmd->commandLength)) return -1;
  std::memcpy(text, cmd->command, length);

  const Kind kind = Classify(std::string_view(text, length));
  if (kind == Kind::Refused) return -1;
  const bool bye = std::string_view(text, length) == "BYE";
  if (!bye && !cmd->answer) return -1;
  const uint32_t readSize = kind == Kind::Raw ? kRawAnswerSize : kAnswerSize;
  // The terminating zero is sent too: "?VER" is a transfer of 5 bytes.
  const uint32_t writeSize = static_cast<uint32_t>(length) + 1;

  // Each try repeats the whole transaction, so a failed read sends the command to the unit again.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    uint32_t written = 0;
    bool ok = plat::DeviceIoControl(unit->handle, kIoctlWriteCommand, text, writeSize, nullptr, 0, &written, nullptr) &&
              written == writeSize;
    // "BYE" gets one write and no read: the call reports success whatever the write returned and
    // leaves the answer fields alone.
    if (bye) {
      cmd->recordSize = sizeof(ZANTOR_COMMAND);
      return 0;
    }
    // One byte beyond the largest read, so the answer is always terminated.
    char raw[kRawAnswerSize + 1] = {};
    uint32_t got = 0;
    if (ok) ok = plat::DeviceIoControl(unit->handle, kIoctlReadAnswer, nullptr, 0, raw, readSize, &got, nullptr);
    if (!ok) {
      // The pause is before a next try: none after the last.
      if (attempt + 1 < kAttempts) {
        std::fputs(kRetryText, stderr);
        plat::Sleep(kRetryPauseMs);
      }
      continue;
    }
    size_t rawLength = std::min<size_t>(got, readSize);
    const char* body = raw;
    // The prefix is dropped before copying: "OK:12" reaches the caller as "12" with length 2.
    if (rawLength >= 3 && std::memcmp(raw, "OK:", 3) == 0) {
      body += 3;
      rawLength -= 3;
    }
    // Raw data may contain zeros, so it is copied by count. A full 512 bytes leaves no room for a
    // terminator, so the caller must go by answerLength.
    if (kind == Kind::Raw) {
      std::memcpy(cmd->answer, body, rawLength);
      if (rawLength < kRawAnswerSize) cmd->answer[rawLength] = '\0';
      cmd->answerLength = static_cast<int32_t>(rawLength);
    } else {
      // Text ends at its first zero and is cut to 255 characters, leaving room for the terminator
      // in the caller's 256 bytes.
      size_t textLength = std::min<size_t>(strnlen(body, rawLength), kAnswerSize - 1);
      std::memcpy(cmd->answer, body, textLength);
      cmd->answer[textLength] = '\0';
      cmd->answerLength = static_cast<int32_t>(textLength);
    }
    // The length test keeps strcmp off an unterminated raw answer. An error answer is not retried,
    // and its text stays in the buffer, where IsConnected looks for it.
    if (strnlen(cmd->answer, 3) == 2 && IsErrorAnswer(cmd->answer)) return -1;
    cmd->recordSize = sizeof(ZANTOR_COMMAND);
    return 0;
  }
  std::fputs(kRetryErrorText, stderr);
  return -1;
}

int IsConnected(int deviceId, int* connected) {
  if (!connected || deviceId < 0 || deviceId > kMaxDeviceId) return -1;
  // Zero-filled, so the comparison with "E2" below reads an empty string when Command fails before
  // storing an answer.
  char answer[kAnswerSize] = {};
  ZANTOR_COMMAND cmd{};
  cmd.command = "?VER";
  cmd.commandLength = 4;
  cmd.answer = answer;
  // The unit counts as connected if it answers the version query normally or with "E2". Any other
  // failure, an unknown unit included, gives 0 in *connected while the function still returns 0.
  int r = Command(deviceId, &cmd);
  *connected = (r == 0 || std::strcmp(answer, "E2") == 0) ? 1 : 0;
  return 0;
}

int StartNotifyIntr(ZANTOR_INTR_CALLBACK fn) {
  if (!fn) {
    StopInterruptNotification();
    return 0;
  }
  // Units already running just pick up the new receiver. With no unit open nothing is started, and
  // the next CtrlStart clears the receiver, so this belongs after CtrlStart.
  g_intrCallback.store(fn);
  int result = 0;
  for (auto& unitPtr : g_units) {
    Unit& unit = *unitPtr;
    if (unit.event) continue;
    // Kept even when the driver refuses it, so later starts skip this unit.
    unit.event = std::make_unique<plat::Event>(false, false);
    uint64_t value = reinterpret_cast<uintptr_t>(unit.event.get());
    uint32_t ret = 0;
    // A refusal is reported in the result, but the remaining units are still started.
    if (!plat::DeviceIoControl(unit.handle, kIoctlSetEvent, &value, sizeof value, nullptr, 0, &ret, nullptr)) {
      result = -1;
      continue;
    }
    try {
      unit.notifyThread = std::thread([&unit] { plat::Guarded([&] { NotifyLoop(&unit); }); });
    } catch (...) {
      result = -1;
    }
  }
  return result;
}

int StartNotifyDAttach(plat::HWND window, ZANTOR_DATTACH_CALLBACK fn) {
  if (!window) return -1;
  if (!fn) {
    StopAttachNotification();
    return 0;
  }
  // The receiver already in place is kept; to change it, stop first by passing a null one.
  if (g_attachRunning) return 0;
  if (!g_interfaceKnown) return -1;
  // Counts as running only once both the registration and the hook are in place.
  plat::HDEVNOTIFY notify = plat::RegisterDeviceNotification(window, g_interfaceGuid);
  if (!notify) return -1;
  // Stored before the hook is set, so the first message the hook sees already finds its receiver.
  // If the hook fails, this and the registration are undone.
  g_attachCallback.store(fn);
  plat::HHOOK hook = plat::SetCallWndProcHook(OnThreadMessageGuarded);
  if (!hook) {
    g_attachCallback.store(nullptr);
    plat::UnregisterDeviceNotification(notify);
    return -1;
  }
  g_devNotify = notify;
  g_hook = hook;
  g_attachRunning = true;
  return 0;
}

}  // namespace

// Every export is a boundary: nothing is thrown to the program, an exception
// (running out of memory while listing the units, a thread that cannot be
// made) is the export's failure result.
using plat::Guarded;

LUMIVEX_EXPORT int Zantor_CtrlEnd() {
  return Guarded([] { return CloseAll(); }, -1);
}
LUMIVEX_EXPORT int Zantor_CtrlStart(int* count, int* ids) {
  return Guarded([&] { return CtrlStart(count, ids); }, -1);
}
LUMIVEX_EXPORT int Zantor_GetMaxSize(int* sizes) {
  return Guarded([&] { return GetMaxSize(sizes); }, -1);
}
LUMIVEX_EXPORT int Zantor_Command(int deviceId, ZANTOR_COMMAND* cmd) {
  return Guarded([&] { return Command(deviceId, cmd); }, -1);
}
LUMIVEX_EXPORT int Zantor_IsConnected(int deviceId, int* connected) {
  return Guarded([&] { return IsConnected(deviceId, connected); }, -1);
}
LUMIVEX_EXPORT int Zantor_StartNotifyIntr(ZANTOR_INTR_CALLBACK fn) {
  return Guarded([&] { return StartNotifyIntr(fn); }, -1);
}
LUMIVEX_EXPORT int Zantor_StartNotifyDAttach(plat::HWND window, ZANTOR_DATTACH_CALLBACK fn) {
  return Guarded([&] { return StartNotifyDAttach(window, fn); }, -1);
}
