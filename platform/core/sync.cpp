/*
 * Provides Windows-style events, waits on several events, worker threads and clocks on top of the
 * C++ standard library. An event keeps its state under its own mutex; a single wait sleeps on the
 * event's condition variable, while a wait on several registers one MultiWait with each event,
 * which Set flags and wakes. A thread and its worker share a State block, through which the worker
 * is released and hands back its exit code. Timed waits become deadlines on the steady clock.
 */
#include "platform/core/sync.h"

#include <algorithm>
#include <chrono>

namespace plat {

namespace {

using Steady = std::chrono::steady_clock;

// Deadline for a wait of ms milliseconds; max() for kInfinite.
Steady::time_point DeadlineAfter(uint32_t ms) {
  if (ms == kInfinite) return Steady::time_point::max();
  // A fixed point in time, so spurious wake-ups do not lengthen the wait; 0 gives a deadline
  // already reached, which makes the wait a poll.
  return Steady::now() + std::chrono::milliseconds(ms);
}

}  // namespace

// One WaitForMultipleEvents call: every event it waits on holds a pointer to
// it while the call runs, and Set() wakes it.
struct MultiWait {
  std::mutex m;
  std::condition_variable cv;
  // Stays true until the waiter clears it, so a Set() that falls between its check and its sleep
  // is not lost.
  bool woken = false;
};

Event::Event(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}

void Event::Set() {
  std::lock_guard<std::mutex> lk(m_);
  state_ = true;
  // A manual event stays set for all waiters; an automatic one is used up by the first, so waking
  // more would be wasted.
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
  // The waiters stay registered while we hold m_, so they are alive here.
  for (MultiWait* w : waiters_) {
    // Lock order is the event's m_, then the MultiWait's m. The waiter keeps to it by never taking
    // an event's mutex while it holds its own.
    std::lock_guard<std::mutex> wl(w->m);
    w->woken = true;
    w->cv.notify_all();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> lk(m_);
  state_ = false;
}

uint32_t Event::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lk(m_);
  auto ready = [this] { return state_; };
  // The untimed wait keeps the max() deadline away from wait_until.
  if (ms == kInfinite) {
    cv_.wait(lk, ready);
  } else if (!cv_.wait_until(lk, DeadlineAfter(ms), ready)) {
    return kWaitTimeout;
  }
  // Still under the lock that saw the state, so one Set() lets one waiter through.
  if (!manual_) state_ = false;
  return kWaitObject0;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lk(m_);
  return state_;
}

uint32_t WaitForMultipleEvents(Event* const* events, uint32_t count, bool waitAll, uint32_t ms) {
  if (events == nullptr || count == 0) return kWaitFailed;
  for (uint32_t i = 0; i < count; ++i)
    if (events[i] == nullptr) return kWaitFailed;

  // Distinct events in address order, so that waitAll can lock them all
  // without deadlocking against another waitAll on the same events.
  std::vector<Event*> distinct(events, events + count);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

  MultiWait w;
  // Registered before the first check: a Set() after that check finds w and marks it.
  for (Event* e : distinct) {
    std::lock_guard<std::mutex> lk(e->m_);
    e->waiters_.push_back(&w);
  }
  // Must run before w leaves the stack. Taking each m_ also waits for a Set() that is still using
  // w.
  auto unregister = [&] {
    for (Event* e : distinct) {
      std::lock_guard<std::mutex> lk(e->m_);
      auto it = std::find(e->waiters_.begin(), e->waiters_.end(), &w);
      if (it != e->waiters_.end()) e->waiters_.erase(it);
    }
  };

  // Checks (and consumes) the condition; returns the wait result or
  // kWaitTimeout when not satisfied yet.
  auto attempt = [&]() -> uint32_t {
    if (waitAll) {
      // With all of them locked, the automatic events are used up together or not at all.
      // Duplicates had to go first, as locking one std::mutex twice would deadlock.
      for (Event* e : distinct) e->m_.lock();
      bool all = std::all_of(distinct.begin(), distinct.end(), [](Event* e) { return e->state_; });
      if (all)
        for (Event* e : distinct)
          if (!e->manual_) e->state_ = false;
      for (auto it = distinct.rbegin(); it != distinct.rend(); ++it) (*it)->m_.unlock();
      return all ? kWaitObject0 : kWaitTimeout;
    }
    // Goes by the caller's array, not by distinct, so the index fits the caller: with only the
    // third event set the result is 2, and the lowest set index wins.
    for (uint32_t i = 0; i < count; ++i) {
      Event* e = events[i];
      std::lock_guard<std::mutex> lk(e->m_);
      if (e->state_) {
        if (!e->manual_) e->state_ = false;
        return kWaitObject0 + i;
      }
    }
    return kWaitTimeout;
  };

  const auto deadline = DeadlineAfter(ms);
  uint32_t result = kWaitTimeout;
  for (;;) {
    result = attempt();
    if (result != kWaitTimeout) break;
    std::unique_lock<std::mutex> wl(w.m);
    if (!w.woken) {
      if (deadline == Steady::time_point::max()) {
        w.cv.wait(wl, [&] { return w.woken; });
      } else if (!w.cv.wait_until(wl, deadline, [&] { return w.woken; })) {
        // Released because attempt() locks event mutexes, which come first in the lock order.
        wl.unlock();
        result = attempt();  // one last look: a Set() may have raced the time-out
        break;
      }
    }
    // Being woken only means that some event was set; another waiter may have used it up, so the
    // loop checks again.
    w.woken = false;
  }
  unregister();
  return result;
}

// ---------------------------------------------------------------------------

struct Thread::State {
  std::mutex m;
  std::condition_variable cv;
  bool resumed = false;
  bool done = false;
  uint32_t exitCode = 0;
};

Thread::Thread() = default;

Thread::~Thread() { Join(); }

bool Thread::Start(Proc proc, bool suspended) {
  if (!proc) return false;
  if (s_) {
    // An ended thread can be started again, but it must be joined first: assigning to a joinable
    // std::thread terminates the program.
    if (Wait(0) == kWaitTimeout) return false;  // still running
    Join();
  }
  auto s = std::make_shared<State>();
  s->resumed = !suspended;
  try {
    // The worker holds its own reference to State, which therefore outlives a Thread that detached
    // it. A suspended worker exists already and parks before proc.
    t_ = std::thread([s, proc = std::move(proc)] {
      {
        std::unique_lock<std::mutex> lk(s->m);
        s->cv.wait(lk, [&] { return s->resumed; });
      }
      // Runs without the lock, so Wait, Resume and ExitCode do not block on it.
      uint32_t code = proc();
      std::lock_guard<std::mutex> lk(s->m);
      s->exitCode = code;
      s->done = true;
      s->cv.notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  // Set only once the thread exists, so a failed first Start leaves Started() false.
  s_ = std::move(s);
  return true;
}

void Thread::Resume() {
  if (!s_) return;
  std::lock_guard<std::mutex> lk(s_->m);
  s_->resumed = true;
  s_->cv.notify_all();
}

uint32_t Thread::Wait(uint32_t ms) {
  if (!s_) return kWaitObject0;
  std::unique_lock<std::mutex> lk(s_->m);
  auto done = [this] { return s_->done; };
  if (ms == kInfinite) {
    s_->cv.wait(lk, done);
    return kWaitObject0;
  }
  return s_->cv.wait_until(lk, DeadlineAfter(ms), done) ? kWaitObject0 : kWaitTimeout;
}

bool Thread::IsRunning() { return Wait(0) == kWaitTimeout; }

void Thread::Join() {
  if (!t_.joinable()) return;
  if (t_.get_id() == std::this_thread::get_id()) {
    t_.detach();  // a thread cannot join itself; it ends on its own
    return;
  }
  // Without this a suspended worker would never end. Joining or destroying a thread that was never
  // resumed therefore runs its proc.
  Resume();
  t_.join();
}

bool Thread::Started() const { return s_ != nullptr; }

uint32_t Thread::ExitCode() const {
  if (!s_) return 0;
  std::lock_guard<std::mutex> lk(s_->m);
  // Still 0 while the proc runs.
  return s_->exitCode;
}

std::thread::id Thread::Id() const { return t_.get_id(); }

// ---------------------------------------------------------------------------

Clock& SystemClock() {
  class System final : public Clock {
   public:
    uint32_t Now() override { return TimeGetTime(); }
    void Sleep(uint32_t ms) override { plat::Sleep(ms); }
  };
  static System clock;
  return clock;
}

void Sleep(uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
  } else if (ms == kInfinite) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

uint32_t GetTickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count();
  // Keeps the low 32 bits, which wrap after about 49.7 days. Unsigned differences survive it: from
  // 4294967290 to 5 is 11 ms.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

uint32_t TimeGetTime() { return GetTickCount(); }

int64_t QueryPerformanceCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

// Ticks per second, matching the nanoseconds QueryPerformanceCounter returns.
int64_t QueryPerformanceFrequency() { return 1000000000; }

}  // namespace plat
