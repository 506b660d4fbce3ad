// A library with the 16 exports of the photon-counting board's access
// library and no board behind them; builds of it that lack one export test
// the binding.
#include <cstdint>

#include "platform/core/api.h"

LUMIVEX_EXPORT int32_t ParvelOpen() { return -1; }
LUMIVEX_EXPORT int32_t ParvelClose(int32_t) { return 0; }
LUMIVEX_EXPORT int32_t ParvelReset(int32_t) { return 0; }
LUMIVEX_EXPORT int32_t ParvelCountStop(int32_t) { return 0; }
LUMIVEX_EXPORT int32_t ParvelSetup(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
LUMIVEX_EXPORT int32_t ParvelReadData(int32_t, uint32_t*, uint32_t*) { return 0; }
LUMIVEX_EXPORT int32_t ParvelGetInfo(int32_t, uint16_t*) { return 0; }
LUMIVEX_EXPORT int32_t ParvelReadPort(int32_t, uint8_t*) { return 0; }
LUMIVEX_EXPORT int32_t ParvelWritePort(int32_t, uint32_t) { return 0; }
LUMIVEX_EXPORT int32_t ParvelRead10msGateData(int32_t, uint32_t, uint32_t*, uint32_t*) { return 0; }
LUMIVEX_EXPORT int32_t ParvelSetTimeOutInterval(int32_t, uint32_t) { return 0; }
LUMIVEX_EXPORT uint32_t* ParvelAllocateDataBuffer(uint32_t) { return nullptr; }
LUMIVEX_EXPORT int32_t ParvelDeleteDataBuffer() { return 1; }
LUMIVEX_EXPORT uint32_t* ParvelAllocateIntegrationBuffer() { return nullptr; }
LUMIVEX_EXPORT int32_t ParvelDeleteIntegrationBuffer() { return 1; }
LUMIVEX_EXPORT int32_t ParvelDoIntegration(int32_t*) { return 0; }
