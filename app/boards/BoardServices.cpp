/*
 * Implements the boards' clock with the platform's millisecond time and sleep, as one instance
 * created on first use.
 */
#include "app/boards/BoardServices.h"

#include "platform/core/sync.h"

namespace {
class SystemClock final : public IBoardClock {
 public:
  uint32_t NowMs() override { return plat::TimeGetTime(); }
  void SleepMs(uint32_t ms) override { plat::Sleep(ms); }
};
}  // namespace

IBoardClock& SystemBoardClock() {
  static SystemClock clock;
  return clock;
}
