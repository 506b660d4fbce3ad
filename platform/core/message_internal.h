#pragma once
// Inside the platform library only.
#include <functional>
#include <memory>

#include "platform/core/message.h"

namespace plat::detail {

// A reference to one target object: unlike its HWND, it never reaches
// another target made later at the same address. Empty for a non-window.
using TargetRef = std::weak_ptr<void>;
TargetRef RefOf(HWND target);

// Queues msg for the target's thread, where it is handled as a sent message
// (the thread's call-window hooks see it, and a thread waiting in
// SendMessage serves it) without the caller waiting, also when the caller is
// that thread. keep is held until the message was handled; stillWanted runs
// on the target's thread just before, and false drops the message. False
// when the target is gone.
bool NotifyMessage(const TargetRef& target, uint32_t msg, WPARAM wParam, LPARAM lParam, std::shared_ptr<void> keep,
                   std::function<bool()> stillWanted);

}  // namespace plat::detail
