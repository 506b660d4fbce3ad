/*
 * Counts the marked locks of each thread in a thread-local depth, so marking takes no lock. A
 * check made at a depth above zero goes to one process-wide handler, or to the default when none
 * is set.
 */
#include "platform/core/held_locks.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace plat {

namespace {

thread_local int t_depth = 0;

struct HandlerSlot {
  std::mutex m;
  HeldLockHandler handler;
};

HandlerSlot& Slot() {
  static HandlerSlot* s = new HandlerSlot;  // outlives static destruction
  return *s;
}

void DefaultHandler(const char* call) {
#ifndef NDEBUG
  std::fprintf(stderr, "Lumivex: %s called while this thread holds a lock the called thread may need\n", call);
  std::abort();
#else
  (void)call;
#endif
}

}  // namespace

HeldLockMark::HeldLockMark() { ++t_depth; }

HeldLockMark::~HeldLockMark() { --t_depth; }

int MarkedLockDepth() { return t_depth; }

void CheckNoMarkedLockHeld(const char* call) {
  if (t_depth == 0) return;
  // Copied under the lock and called after its release, so a handler that calls SetHeldLockHandler
  // does not deadlock on m.
  HeldLockHandler handler;
  {
    HandlerSlot& s = Slot();
    std::lock_guard<std::mutex> lk(s.m);
    handler = s.handler;
  }
  if (handler)
    handler(call);
  else
    DefaultHandler(call);
}

void SetHeldLockHandler(HeldLockHandler handler) {
  HandlerSlot& s = Slot();
  std::lock_guard<std::mutex> lk(s.m);
  s.handler = std::move(handler);
}

}  // namespace plat
