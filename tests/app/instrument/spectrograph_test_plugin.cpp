// A stand-in for the spectrograph plug-in: the five entry points the binder
// binds (DEV_DestroyUI left out when built WITHOUT_DESTROY_UI), and what they
// were called with, read back through the TESTPI_ functions.
#include <cstdint>

#include "platform/core/api.h"

namespace {

// Returned by DEV_OpenEx. The binder takes 0 and 0xFFFF as failures and the other values used in
// the tests as a device id.
uint16_t g_openResult = 1;
int g_openCalls = 0;
int g_closeCalls = 0;
uint16_t g_closedId = 0;
uint16_t g_capabilityResult = 0;
int g_capabilityCalls = 0;
double g_wavelength = 0.0;
// The id and the parameter are expected to arrive as 0, so they start with another value to tell a
// real call from none.
uint16_t g_lastId = 0xBEEF, g_lastRequest = 0, g_lastParameter = 0xBEEF;
int g_lastLength = -1;
// Not null at the start, because a null out pointer is what the test looks for. It is compared and
// never dereferenced.
void* g_lastOut = reinterpret_cast<void*>(1);
void* g_lastParent = nullptr;
// Only its address matters: it gives DEV_CreateUI something non-null to return as the window.
char g_window = 0;

}  // namespace

LUMIVEX_EXPORT uint16_t DEV_OpenEx(void* /*block*/, int /*reserved*/) {
  ++g_openCalls;
  return g_openResult;
}

LUMIVEX_EXPORT uint16_t DEV_CloseEx(uint16_t id) {
  ++g_closeCalls;
  g_closedId = id;
  return 1;
}

LUMIVEX_EXPORT void* DEV_CreateUI(uint16_t /*id*/, void* parent) {
  g_lastParent = parent;
  return &g_window;
}

#ifndef WITHOUT_DESTROY_UI
LUMIVEX_EXPORT uint16_t DEV_DestroyUI() { return 0; }
#endif

// Records the arguments before answering, so a refused request is seen too. The data is read as a
// double only for request 201; the length is recorded but plays no part in that.
LUMIVEX_EXPORT uint16_t PI_CapabilityHandler(uint16_t id, uint16_t request, uint16_t parameter, void* data, int length,
                                             void* out) {
  ++g_capabilityCalls;
  g_lastId = id;
  g_lastRequest = request;
  g_lastParameter = parameter;
  g_lastLength = length;
  g_lastOut = out;
  if (request == 201 && data != nullptr) g_wavelength = *static_cast<const double*>(data);
  return g_capabilityResult;
}

// Leaves the g_last values alone: they keep the arguments of the latest call, whichever test made
// it.
LUMIVEX_EXPORT void TESTPI_Reset(uint16_t openResult, uint16_t capabilityResult) {
  g_openResult = openResult;
  g_capabilityResult = capabilityResult;
  g_openCalls = g_closeCalls = g_capabilityCalls = 0;
  g_closedId = 0;
  g_wavelength = 0.0;
}
LUMIVEX_EXPORT int TESTPI_OpenCalls() { return g_openCalls; }
LUMIVEX_EXPORT int TESTPI_CloseCalls() { return g_closeCalls; }
LUMIVEX_EXPORT uint16_t TESTPI_ClosedId() { return g_closedId; }
LUMIVEX_EXPORT int TESTPI_CapabilityCalls() { return g_capabilityCalls; }
LUMIVEX_EXPORT double TESTPI_Wavelength() { return g_wavelength; }
// id, request, parameter, length, out == null
LUMIVEX_EXPORT void TESTPI_LastCall(uint16_t* id, uint16_t* request, uint16_t* parameter, int* length, int* outNull) {
  *id = g_lastId;
  *request = g_lastRequest;
  *parameter = g_lastParameter;
  *length = g_lastLength;
  *outNull = g_lastOut == nullptr ? 1 : 0;
}
LUMIVEX_EXPORT void* TESTPI_LastParent() { return g_lastParent; }
