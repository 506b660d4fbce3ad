#pragma once
// Work split over the cores this process may run on: the calling thread
// takes part, each index runs once, and the call returns when all have run.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

// The cores of this process's affinity (a pinned run sees only its own), at least 1.
inline int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// f(0) .. f(n-1) on up to `threads` threads. The first exception thrown is
// rethrown here once every thread has ended (the indexes not yet taken then
// do not run). A thread that cannot be started leaves its share to the rest.
template <class F>
void ParallelFor(std::size_t n, int threads, F f) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorLock;
  auto work = [&] {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      try {
        f(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(errorLock);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  const std::size_t helpers = static_cast<std::size_t>(std::clamp(threads, 1, 64)) - 1;
  std::vector<std::thread> started;
  for (std::size_t k = 0; k < std::min(helpers, n > 0 ? n - 1 : 0); ++k) {
    try {
      started.emplace_back(work);
    } catch (...) {
      break;
    }
  }
  work();
  for (std::thread& t : started) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace plat
