#pragma once
// Hidden windows of libraries: message targets that a library creates on
// the calling thread to receive notices such as WM_DEVICECHANGE, without
// knowing whether that thread runs the UI event loop. The UI layer installs
// a factory that makes targets on its event loop; without one a queue target
// is made, whose messages run when its thread calls PumpThreadMessages().
#include <functional>
#include <memory>

#include "platform/core/api.h"
#include "platform/core/message.h"

namespace plat {

using HiddenWindowHandler = std::function<LRESULT(uint32_t, WPARAM, LPARAM)>;
using HiddenWindowFactory = std::function<std::shared_ptr<MessageTarget>(HiddenWindowHandler)>;

// Owned by the calling thread; destroying the last reference drops pending
// messages.
PLAT_API std::shared_ptr<MessageTarget> CreateHiddenWindow(HiddenWindowHandler handler);
// A null factory restores the queue targets. A factory may return null for
// a thread it does not serve: that thread gets a queue target.
PLAT_API void SetHiddenWindowFactory(HiddenWindowFactory factory);
// Runs the queued messages of the calling thread's hidden queue targets;
// returns how many ran.
PLAT_API size_t PumpThreadMessages();

}  // namespace plat
