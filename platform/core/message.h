#pragma once
// Window messages. A window handle is a message target that lives on one
// thread. PostMessage queues the message for the target's thread;
// SendMessage runs it at once on the target's own thread, and from another
// thread blocks until the target's thread has handled it (while it waits,
// the sending thread still handles messages sent to its own targets, so two
// threads sending to each other do not deadlock). Messages to a target that
// no longer exists are dropped (SendMessage returns 0, PostMessage false).
// A thread holding a lock marked with HeldLockMark must not send to another
// thread's target (platform/core/held_locks.h).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/core/api.h"

namespace plat {

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;

class MessageTarget;
using HWND = MessageTarget*;

class PLAT_API MessageTarget {
 public:
  MessageTarget();           // owned by the constructing thread
  virtual ~MessageTarget();  // pending messages to it are dropped
  MessageTarget(const MessageTarget&) = delete;
  MessageTarget& operator=(const MessageTarget&) = delete;
  std::thread::id OwnerThread() const { return owner_; }

  // The handler; always runs on the owner thread.
  virtual LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  // Runs fn later on the owner thread (the UI event loop, or Pump() of a
  // queue target). Must be callable from any thread.
  virtual void Schedule(std::function<void()> fn) = 0;
  // Call before the constructor returns, if at all.
  void SetOwnerThread(std::thread::id id) { owner_ = id; }
  // Takes the target out of the registry: no Schedule() call is running or
  // starts afterwards, and pending messages are dropped. A derived class
  // whose Schedule() uses its own members calls this first in its
  // destructor; ~MessageTarget calls it too (a second call does nothing).
  void Unregister();

 private:
  friend struct MessageDispatch;
  std::thread::id owner_;
};

PLAT_API LRESULT SendMessage(HWND target, uint32_t msg, WPARAM wParam, LPARAM lParam);
PLAT_API bool PostMessage(HWND target, uint32_t msg, WPARAM wParam, LPARAM lParam);
PLAT_API bool IsWindow(HWND target);  // the target still exists
// Handles what other threads have sent to the calling thread's targets
// (not what was posted to them); returns how many ran. For a thread that
// waits for a sender without running its event loop.
PLAT_API size_t ServeSentMessages();

// WH_CALLWNDPROC on the installing thread: hook(target, msg, wParam, lParam)
// runs before the handler of every message sent (not posted) to a target of
// that thread, device-change notifications included. Returns 0 on failure.
using HHOOK = uintptr_t;
using CallWndProcHook = std::function<void(HWND, uint32_t, WPARAM, LPARAM)>;
PLAT_API HHOOK SetCallWndProcHook(CallWndProcHook hook);
PLAT_API bool UnhookCallWndProc(HHOOK hook);  // from any thread

// A target for code without an event loop (tests, non-UI threads): its
// handler runs when the owner thread (the constructing one) calls Pump().
class PLAT_API QueueTarget : public MessageTarget {
 public:
  using Handler = std::function<LRESULT(uint32_t, WPARAM, LPARAM)>;
  explicit QueueTarget(Handler handler);
  ~QueueTarget() override;
  LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;
  // Handles every queued message; returns how many ran.
  size_t Pump();
  // Pumps until pred() is true or the time-out passes; returns pred().
  bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  // How many messages wait to be handled.
  size_t Waiting() const;

 protected:
  void Schedule(std::function<void()> fn) override;

 private:
  struct Queue;
  Handler handler_;
  Queue* q_;
};

}  // namespace plat
