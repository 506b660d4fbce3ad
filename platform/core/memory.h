#pragma once
// How much more memory this process can take before it must wait on the
// disk or be refused: what the system has available, within the limits set
// on the process (its control group's memory limit, its address-space
// limit), plus what the process has freed and keeps for reuse.
#include <cstddef>
#include <cstdint>

#include "platform/core/api.h"

namespace plat {

// In bytes; SIZE_MAX when nothing can be told.
PLAT_API std::size_t MemoryAvailable();

}  // namespace plat
