// The system's time, with pauses that end at once: a simulated device has
// nothing to settle, so the waits a real one needs between its settings
// are not slept.
#pragma once

#include <cstdint>

#include "platform/core/sync.h"

namespace testsupport {

class SettledClock final : public plat::Clock {
 public:
  uint32_t Now() override { return plat::SystemClock().Now(); }
  void Sleep(uint32_t) override {}
};

// One for a whole test program: the devices that keep a pointer to it may
// outlive a test's fixture.
inline SettledClock& Settled() {
  static SettledClock clock;
  return clock;
}

}  // namespace testsupport
