/*
 * Supplies the default WaitClock, a single instance created on first use that forwards to the
 * platform's timer and sleep.
 */
#include "app/instrument/ui/InstrumentAccess.h"
#include "platform/core/sync.h"

namespace {

class SystemClock : public WaitClock {
 public:
  uint32_t Now() override { return plat::TimeGetTime(); }
  void Sleep(uint32_t ms) override { plat::Sleep(ms); }
};

}  // namespace

WaitClock& WaitClock::System() {
  static SystemClock clock;
  return clock;
}
