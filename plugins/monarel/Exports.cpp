// The plug-in's exported functions, each on the one application object.
#include <dlfcn.h>

#include <cstring>

#include "platform/core/guard.h"
#include "platform/core/paths.h"
#include "plugins/monarel/Monarel.h"
#include "plugins/monarel/Monarel32App.h"

// C linkage keeps the symbol names unmangled, so a host can look each function up by its plain
// name. Default visibility keeps them exported even in a build that hides symbols.
#define MONAREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace monarel {
namespace {

int16_t g_deviceId = 0;  // set by every open (to -1 when it failed), never reset by a close

// dladdr maps the address of this very function back to the shared object that contains it, so the
// path is the plug-in's own and not the host executable's. The base becomes null when the lookup
// fails, and a fixed file name stands in for the path.
std::string OwnFile(void** base) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFile), &info) && info.dli_fname) {
    *base = info.dli_fbase;
    return info.dli_fname;
  }
  *base = nullptr;
  return "Monarel_64.so";
}

}  // namespace

CMonarel32App& CMonarel32App::Instance() {
  // The initialiser of a function-local static runs once even when two threads arrive together.
  // The module handle is set inside it, so no caller can get the object before the handle is in
  // place.
  static CMonarel32App* app = [] {
    void* base = nullptr;
    std::string file = OwnFile(&base);
    static CMonarel32App object(plat::ExecutableFolder(), file);
    object.SetModuleHandle(base);
    return &object;
  }();
  return *app;
}

}  // namespace monarel

using monarel::CMonarel32App;

namespace {

CMonarel32App& App() { return CMonarel32App::Instance(); }

// The id is simply the result of the open: 1 for a connection, new or already there, and -1 for a
// refusal. Two successful opens therefore share id 1, and one close ends both.
int16_t OpenAndRecord(const tagSPECTCALLBACKCONTAINER* block) {
  int16_t id = static_cast<int16_t>(App().Open(block));
  monarel::g_deviceId = id;
  return id;
}

int16_t CopyFixed(char* text, int size, const char* value, std::size_t max) {
  if (!text || size < 1) return 0;
  std::memset(text, 0, static_cast<std::size_t>(size));
  std::size_t n = std::min({std::strlen(value), static_cast<std::size_t>(size) - 1, max});
  std::memcpy(text, value, n);
  return 0;
}

}  // namespace

MONAREL_EXPORT int16_t DEV_OpenEx(const tagSPECTCALLBACKCONTAINER* block) {
  return plat::Guarded([&] { return OpenAndRecord(block); }, int16_t{-1});
}

MONAREL_EXPORT int16_t SPECT_Open() {
  return plat::Guarded(
      [] {
        // Bytes 52..59 of a zeroed block hold no function, so a connection opened this way sends
        // the host no notifications. If the port was already open, the container stored earlier
        // stays in force.
        tagSPECTCALLBACKCONTAINER zero{};
        return OpenAndRecord(&zero);
      },
      int16_t{-1});
}

MONAREL_EXPORT int16_t DEV_CloseEx(int16_t id) {
  return plat::Guarded(
      [&]() -> int16_t {
        // The recorded id outlives the close, so a second close with the same id gets through as
        // well. It finds m_PortWasOpened already false and does not save the parameter set again.
        if (id != monarel::g_deviceId) return 0;
        App().Close();
        return 1;
      },
      int16_t{0});
}

MONAREL_EXPORT int16_t SPECT_Close(int16_t id) {
  plat::Guarded([&] {
    // The id check is the same as in DEV_CloseEx, but the result is 0 either way, so the caller
    // cannot tell a close from an ignored id.
    if (id == monarel::g_deviceId) App().Close();
  });
  return 0;
}

MONAREL_EXPORT HWND_PLUGIN DEV_CreateUI(int16_t, HWND_PLUGIN parent) {
  return plat::Guarded([&] { return App().ShowSpectDialog(parent); }, static_cast<void*>(nullptr));
}

MONAREL_EXPORT HWND_PLUGIN SPECT_CreateUI(HWND_PLUGIN parent) { return DEV_CreateUI(0, parent); }

MONAREL_EXPORT int16_t DEV_DestroyUI() {
  plat::Guarded([] { App().HideSpectDialog(); });
  return 0;
}

MONAREL_EXPORT int16_t SPECT_DestroyUI() { return DEV_DestroyUI(); }

MONAREL_EXPORT HWND_PLUGIN SPECT_SetupDialog(HWND_PLUGIN parent) {
  return plat::Guarded([&] { return App().ShowSetupDialog(parent); }, static_cast<void*>(nullptr));
}

MONAREL_EXPORT uint16_t PI_CapabilityHandler(int16_t, uint16_t request, uint16_t index, void* data, int length,
                                             void* out) {
  return plat::Guarded([&] { return App().CapabilityHandler(request, index, data, length, out); },
                       monarel::kCapRefused);
}

MONAREL_EXPORT uint16_t SPECT_CapabilityHandler(int16_t id, uint16_t request, uint16_t index, void* data, int length,
                                                void* out) {
  // A foreign id gets 0, the value of kCapDone, and its buffers stay untouched.
  // PI_CapabilityHandler itself does not look at the id.
  if (id != monarel::g_deviceId) return 0;
  return PI_CapabilityHandler(id, request, index, data, length, out);
}

MONAREL_EXPORT uint16_t PI_ActionHandler(uint16_t type, uint16_t action, uint16_t index, int length, void* buffer) {
  return plat::Guarded([&] { return App().ActionHandler(type, action, index, length, buffer); }, monarel::kActNone);
}

MONAREL_EXPORT uint16_t SPECT_ActionHandler(uint16_t type, uint16_t action, uint16_t index, int length, void* buffer) {
  return PI_ActionHandler(type, action, index, length, buffer);
}

MONAREL_EXPORT int16_t DEV_GetCurrentParameter(int16_t, tagSPECTPARAM* out) {
  return plat::Guarded([&] { return int16_t(App().GetCurrentParameter(out, false, true) ? 0 : -1); }, int16_t{-1});
}

MONAREL_EXPORT int16_t SPECT_GetCurrentParameter(tagSPECTPARAM* out) {
  // The grating comes back as its number here, while DEV_GetCurrentParameter asks for the list
  // position. Neither asks for a device query.
  return plat::Guarded([&] { return int16_t(App().GetCurrentParameter(out, false, false) ? 0 : -1); }, int16_t{-1});
}

MONAREL_EXPORT int16_t DEV_SendCommand(int16_t, const tagSPECTPARAM* record) {
  // The grating field is taken as a list position, the form DEV_GetCurrentParameter delivers.
  // SPECT_SendCommand forwards here, so the same holds for its records.
  return plat::Guarded([&] { return int16_t(App().SendParameter(record, true) ? 0 : -1); }, int16_t{-1});
}

MONAREL_EXPORT int16_t SPECT_SendCommand(const tagSPECTPARAM* record) { return DEV_SendCommand(0, record); }

MONAREL_EXPORT int16_t SPECT_SaveParameter(const char* suffix, const tagSPECTPARAM* record) {
  return plat::Guarded([&] { return int16_t(App().SaveParameter(suffix, record)); }, int16_t{0});
}

MONAREL_EXPORT int16_t SPECT_LoadParameter(const char* suffix, tagSPECTPARAM* out) {
  return plat::Guarded([&] { return int16_t(App().LoadParameter(suffix, out)); }, int16_t{1});
}

MONAREL_EXPORT const tagSPECTPARAMINFO* DEV_GetParameterEntryTable(int16_t, uint16_t table, uint16_t* count) {
  return plat::Guarded([&] { return App().GetEntryTable(table, count); },
                       static_cast<const tagSPECTPARAMINFO*>(nullptr));
}

MONAREL_EXPORT const tagSPECTPARAMINFO* SPECT_GetParameterEntryTable(uint16_t table, uint16_t* count) {
  return DEV_GetParameterEntryTable(0, table, count);
}

MONAREL_EXPORT double SPECT_GetParameterLimits(uint16_t id, int which) {
  return plat::Guarded([&] { return App().GetParameterLimit(id, which); }, 0.0);
}

MONAREL_EXPORT int16_t SPECT_GetDeviceName(char* text, int size) {
  // The result is the number of characters copied without the terminator, unlike the version and
  // date functions, which return 0.
  return plat::Guarded([&] { return static_cast<int16_t>(monarel::CopyText(text, size, App().ModelName())); },
                       int16_t{0});
}

MONAREL_EXPORT int16_t PI_GetDLLVersion(char* text, int size) { return CopyFixed(text, size, monarel::kDllVersion, 7); }
MONAREL_EXPORT int16_t SPECT_GetDLLVersion(char* text, int size) { return PI_GetDLLVersion(text, size); }
MONAREL_EXPORT int16_t PI_GetDLLDate(char* text, int size) { return CopyFixed(text, size, monarel::kDllDate, 8); }
MONAREL_EXPORT int16_t SPECT_GetDLLDate(char* text, int size) { return PI_GetDLLDate(text, size); }

MONAREL_EXPORT int16_t SPECT_SetCallbackContainer(tagSPECTCALLBACKCONTAINER* out) {
  if (!out) return 0;
  // Open and Close write the same bytes under this lock, so the copy cannot mix two containers.
  // Data flows from the plug-in to the caller here, whatever the function's name suggests.
  std::lock_guard lock(App().Lock());
  *out = App().Container();
  return 1;
}

MONAREL_EXPORT int16_t DEV_SetupPlugIn() { return 0; }
MONAREL_EXPORT int16_t SPECT_GetDeviceParameter() { return 0; }
