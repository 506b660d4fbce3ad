#pragma once
// Locks that must not be held across a call that blocks on another thread:
// a message sent to another thread's target, a call run on the UI thread, a
// message box. The thread serving that call may need the same lock, and the
// two would wait for each other for ever.
//
// Whoever holds such a lock keeps a HeldLockMark alive on its thread for as
// long as it holds it; the blocking calls of the layer call
// CheckNoMarkedLockHeld first. A violation goes to the installed handler; the
// default handler stops the program in debug builds and does nothing in
// release builds.
#include <functional>

#include "platform/core/api.h"

namespace plat {

class PLAT_API HeldLockMark {
 public:
  HeldLockMark();   // one more marked lock on this thread
  ~HeldLockMark();  // one fewer
  HeldLockMark(const HeldLockMark&) = delete;
  HeldLockMark& operator=(const HeldLockMark&) = delete;
};

// Marked locks the calling thread holds now (nested holds count each).
PLAT_API int MarkedLockDepth();

// call names the blocking call ("SendMessage"), for the report.
using HeldLockHandler = std::function<void(const char* call)>;
// Reports a violation when the calling thread holds a marked lock.
PLAT_API void CheckNoMarkedLockHeld(const char* call);
// Replaces the handler (null restores the default); tests install one that
// records instead of stopping.
PLAT_API void SetHeldLockHandler(HeldLockHandler handler);

}  // namespace plat
