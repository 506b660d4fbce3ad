#pragma once
// Threads, events, re-entrant critical sections, waits and clocks with the
// Windows semantics the program relies on. No thread is ever killed from
// outside: a thread is stopped by a flag and joined.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/api.h"

namespace plat {

struct MultiWait;  // internal: a WaitForMultipleEvents in progress

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// CRITICAL_SECTION: re-entrant. Usable with std::lock_guard.
class PLAT_API CriticalSection {
 public:
  void Enter() { m_.lock(); }
  bool TryEnter() { return m_.try_lock(); }
  void Leave() { m_.unlock(); }
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

// Event object, manual or automatic reset.
class PLAT_API Event {
 public:
  explicit Event(bool manualReset = true, bool initialState = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void Set();
  void Reset();
  // kWaitObject0 when signalled within ms (kInfinite waits for ever),
  // kWaitTimeout otherwise. An automatic-reset event is reset by the wait.
  uint32_t Wait(uint32_t ms);
  bool IsSet() const;

 private:
  friend PLAT_API uint32_t WaitForMultipleEvents(Event* const* events, uint32_t count, bool waitAll, uint32_t ms);
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool manual_;
  bool state_;
  std::vector<MultiWait*> waiters_;  // woken by Set()
};

// WaitForMultipleObjects over events: kWaitObject0 + index of the first
// signalled event (any), or kWaitObject0 when all are (waitAll).
PLAT_API uint32_t WaitForMultipleEvents(Event* const* events, uint32_t count, bool waitAll, uint32_t ms);

// A worker thread. Start(fn, true) creates it suspended; Resume() lets it
// run. Wait(0) tells whether it still runs: kWaitTimeout while running,
// kWaitObject0 when it has ended or was never started (a null handle).
class PLAT_API Thread {
 public:
  using Proc = std::function<uint32_t()>;
  Thread();
  ~Thread();  // joins a started thread
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  bool Start(Proc proc, bool suspended = false);
  void Resume();
  uint32_t Wait(uint32_t ms);
  bool IsRunning();
  void Join();  // also resumes a suspended thread first
  bool Started() const;
  uint32_t ExitCode() const;
  std::thread::id Id() const;

 private:
  struct State;
  std::shared_ptr<State> s_;
  std::thread t_;
};

PLAT_API void Sleep(uint32_t ms);

// A millisecond clock and its sleeps, passed to the loops of the program so
// that tests run them on a time of their own. Now() wraps like the 32-bit
// counter it stands for; take differences modulo 2^32.
class PLAT_API Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t Now() = 0;
  virtual void Sleep(uint32_t ms) = 0;
};
// The system's clock (TimeGetTime and Sleep).
PLAT_API Clock& SystemClock();
// Milliseconds of a monotonic clock (wraps like the Windows counters).
PLAT_API uint32_t GetTickCount();
PLAT_API uint32_t TimeGetTime();
PLAT_API int64_t QueryPerformanceCounter();
PLAT_API int64_t QueryPerformanceFrequency();

}  // namespace plat
