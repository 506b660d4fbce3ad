#pragma once
// The spectrograph plug-in's exported interface: the records it exchanges with
// a host and the request codes of its two dispatchers.
//
// Fixed sizes of caller memory: a number request reads or writes 8 bytes (one
// double), a range 24 bytes (three doubles) or 12 (three int32); a caller that
// passes a nonzero length for them must pass at least that size. Texts are
// NUL-terminated and never longer than the length given, terminator included.
#include <cstddef>
#include <cstdint>

extern "C" {

#pragma pack(push, 1)
struct tagSPECTPARAM {
  uint16_t flags;  // kSpectFlag* bits
  uint8_t reserved0[6];
  double wavelength;  // nm
  int32_t reserved1;
  int32_t entranceSlit;  // um; -1 not known
  int32_t exitSlit;
  int32_t grating;  // number, or 1-based list position where the call says so
  int32_t entranceMirrorMotorised;
  int32_t exitMirrorMotorised;
  int32_t entranceMirror;  // -1 none or not known, 0 front port, 1 side port
  int32_t exitMirror;
};

struct tagSPECTCALLBACKCONTAINER {
  uint8_t bytes[108];  // bytes 52..59: the host's notification function (0 = none)
};

struct tagSPECTPARAMINFO {
  char text[1024];
  int32_t value;
  uint8_t reserved[4];
  int64_t number;
  int64_t turret;
};
#pragma pack(pop)

static_assert(sizeof(tagSPECTPARAM) == 48);
static_assert(offsetof(tagSPECTPARAM, wavelength) == 8);
static_assert(offsetof(tagSPECTPARAM, reserved1) == 16);
static_assert(offsetof(tagSPECTPARAM, entranceSlit) == 20);
static_assert(offsetof(tagSPECTPARAM, exitSlit) == 24);
static_assert(offsetof(tagSPECTPARAM, grating) == 28);
static_assert(offsetof(tagSPECTPARAM, entranceMirrorMotorised) == 32);
static_assert(offsetof(tagSPECTPARAM, exitMirrorMotorised) == 36);
static_assert(offsetof(tagSPECTPARAM, entranceMirror) == 40);
static_assert(offsetof(tagSPECTPARAM, exitMirror) == 44);
static_assert(sizeof(tagSPECTCALLBACKCONTAINER) == 108);
static_assert(sizeof(tagSPECTPARAMINFO) == 1048);
static_assert(offsetof(tagSPECTPARAMINFO, value) == 1024);
static_assert(offsetof(tagSPECTPARAMINFO, number) == 1032);
static_assert(offsetof(tagSPECTPARAMINFO, turret) == 1040);

// The host's notification function (bytes 52..59 of the container).
typedef int (*SpectNotifyHostFn)(void* module, int code, int32_t* state, intptr_t, intptr_t);

typedef void* HWND_PLUGIN;  // a host window (QWidget*), or null

int16_t DEV_OpenEx(const tagSPECTCALLBACKCONTAINER* block);
int16_t SPECT_Open();
int16_t DEV_CloseEx(int16_t id);
int16_t SPECT_Close(int16_t id);
HWND_PLUGIN DEV_CreateUI(int16_t id, HWND_PLUGIN parent);
HWND_PLUGIN SPECT_CreateUI(HWND_PLUGIN parent);
int16_t DEV_DestroyUI();
int16_t SPECT_DestroyUI();
HWND_PLUGIN SPECT_SetupDialog(HWND_PLUGIN parent);
uint16_t PI_CapabilityHandler(int16_t id, uint16_t request, uint16_t index, void* data, int length, void* out);
uint16_t SPECT_CapabilityHandler(int16_t id, uint16_t request, uint16_t index, void* data, int length, void* out);
uint16_t PI_ActionHandler(uint16_t type, uint16_t action, uint16_t index, int length, void* buffer);
uint16_t SPECT_ActionHandler(uint16_t type, uint16_t action, uint16_t index, int length, void* buffer);
int16_t DEV_GetCurrentParameter(int16_t id, tagSPECTPARAM* out);
int16_t SPECT_GetCurrentParameter(tagSPECTPARAM* out);
int16_t DEV_SendCommand(int16_t id, const tagSPECTPARAM* record);
int16_t SPECT_SendCommand(const tagSPECTPARAM* record);
int16_t SPECT_SaveParameter(const char* suffix, const tagSPECTPARAM* record);
int16_t SPECT_LoadParameter(const char* suffix, tagSPECTPARAM* out);
const tagSPECTPARAMINFO* DEV_GetParameterEntryTable(int16_t id, uint16_t table, uint16_t* count);
const tagSPECTPARAMINFO* SPECT_GetParameterEntryTable(uint16_t table, uint16_t* count);
double SPECT_GetParameterLimits(uint16_t id, int which);
int16_t SPECT_GetDeviceName(char* text, int size);
int16_t PI_GetDLLVersion(char* text, int size);
int16_t SPECT_GetDLLVersion(char* text, int size);
int16_t PI_GetDLLDate(char* text, int size);
int16_t SPECT_GetDLLDate(char* text, int size);
int16_t SPECT_SetCallbackContainer(tagSPECTCALLBACKCONTAINER* out);
int16_t DEV_SetupPlugIn();
int16_t SPECT_GetDeviceParameter();

}  // extern "C"

namespace monarel {

constexpr uint16_t kSpectFlagWavelength = 0x1;
constexpr uint16_t kSpectFlagEntranceSlit = 0x4;
constexpr uint16_t kSpectFlagExitSlit = 0x8;
constexpr uint16_t kSpectFlagGrating = 0x10;
// A mirror field outside -1..1: applying the record leaves that mirror alone.
constexpr int32_t kMirrorUnchanged = 2;

// Capability requests.
constexpr uint16_t PI_CAP_GET_PARAMETER_COUNT = 0;
constexpr uint16_t PI_CAP_GET_PARAMETER_NAME = 1;
constexpr uint16_t PI_CAP_GET_PARAMETER_TYPE = 3;
constexpr uint16_t PI_CAP_GET_ITEM_COUNT = 4;
constexpr uint16_t PI_CAP_GET_ITEM_NAME = 5;
constexpr uint16_t PI_CAP_GET_PARAMETER_RANGE = 6;
constexpr uint16_t PI_CAP_GET_VALUE = 7;
constexpr uint16_t PI_CAP_GET_PARAMETER_ATTRIBUTE = 8;
constexpr uint16_t PI_CAP_SET_VALUE = 10;
constexpr uint16_t PI_CAP_GET_WAVELENGTH_TEXT = 121;
constexpr uint16_t PI_CAP_UI_COMMAND = 123;
constexpr uint16_t PI_CAP_SET_WAVELENGTH = 201;
constexpr uint16_t PI_CAP_IS_SUPPORTED = 999;
constexpr uint16_t PI_CAP_GET_ACTION_TEXT = 1024;
constexpr uint16_t PI_CAP_RUN_ACTION_TEXT = 2048;
constexpr uint16_t PI_CAP_LOAD_PARAMETER = 4096;
constexpr uint16_t PI_CAP_SAVE_PARAMETER = 8192;

// Action types.
constexpr uint16_t PI_ACT_GET_ACTION_COUNT = 0;
constexpr uint16_t PI_ACT_GET_ACTION_NAME = 1;
constexpr uint16_t PI_ACT_GET_PARAMETER_COUNT = 2;
constexpr uint16_t PI_ACT_GET_PARAMETER_NAME = 3;
constexpr uint16_t PI_ACT_GET_PARAMETER_TYPE = 4;
constexpr uint16_t PI_ACT_GET_ITEM_COUNT = 5;
constexpr uint16_t PI_ACT_GET_ITEM_NAME = 6;
constexpr uint16_t PI_ACT_GET_PARAMETER_RANGE = 7;
constexpr uint16_t PI_ACT_CLEAR_VALUE = 8;
constexpr uint16_t PI_ACT_MATCH_ACTION_NAME = 9;
constexpr uint16_t PI_ACT_RUN_ACTION_TEXT = 97;
constexpr uint16_t PI_ACT_SAVE_PREVIOUS = 100;
constexpr uint16_t PI_ACT_SET_SHUTTER = 1000;

// Parameter and entry-table ids.
constexpr uint16_t SPECT_ID_WAVELENGTH = 513;
constexpr uint16_t SPECT_ID_ENTRANCE_SLIT = 515;
constexpr uint16_t SPECT_ID_EXIT_SLIT = 516;
constexpr uint16_t SPECT_ID_GRATING = 517;
constexpr uint16_t SPECT_ID_GRATING_BLAZE = 519;
constexpr uint16_t SPECT_ID_TURRET_TEXT = 520;

constexpr uint16_t kCapDone = 0;
constexpr uint16_t kCapRefused = 5;
constexpr uint16_t kActNone = 0xFFFF;

}  // namespace monarel
