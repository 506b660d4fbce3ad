#include "libs/tessellib/ProfileBatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/core/guard.h"

namespace tessel {
namespace {

// The reads are handed out in order. Each one, once its header is read,
// waits for its turn to take its points from the budget, so the budget is
// spent as a reader in file order would spend it; the data lines are then
// parsed in parallel.
class OrderedReads {
 public:
  OrderedReads(const std::vector<std::string>& paths, Flavour flavour, bool acceptLegacy, int64_t maxPoints)
      : paths_(paths), flavour_(flavour), legacy_(acceptLegacy), remaining_(maxPoints), reads_(paths.size()) {}

  void Work() {
    for (;;) {
      const std::size_t i = next_.fetch_add(1);
      if (i >= paths_.size()) return;
      if (i > stop_.load()) {
        Pass(i);  // a read before it failed: this one is dropped
        continue;
      }
      Read(i);
    }
  }

  std::vector<ProfileRead> Take() {
    const std::size_t stop = stop_.load();
    if (stop < reads_.size()) reads_.resize(stop + 1);
    return std::move(reads_);
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  void Read(std::size_t i) {
    bool passed = false;
    const PointsGate gate = [&](int32_t count) {
      std::unique_lock<std::mutex> lock(mu_);
      turn_cv_.wait(lock, [&] { return turn_ == i || stop_.load() < i; });
      passed = true;
      if (turn_ != i) return false;  // dropped anyway
      const bool fits = count <= remaining_;
      if (fits) remaining_ -= count;
      turn_ = i + 1;
      turn_cv_.notify_all();
      return fits;
    };
    const int r = plat::Guarded([&] { return ReadProfile(reads_[i].rec, paths_[i], flavour_, legacy_, &gate); }, 0);
    reads_[i].result = r;
    if (r != 1) {
      std::lock_guard<std::mutex> lock(mu_);
      if (i < stop_.load()) stop_.store(i);
      turn_cv_.notify_all();
    }
    if (!passed) Pass(i);
  }

  // Index i takes nothing from the budget: its turn goes on to the next.
  void Pass(std::size_t i) {
    std::unique_lock<std::mutex> lock(mu_);
    turn_cv_.wait(lock, [&] { return turn_ == i || stop_.load() < i; });
    if (turn_ == i) {
      turn_ = i + 1;
      turn_cv_.notify_all();
    }
  }

  const std::vector<std::string>& paths_;
  const Flavour flavour_;
  const bool legacy_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> stop_{kNone};  // the first read that failed
  std::mutex mu_;
  std::condition_variable turn_cv_;
  std::size_t turn_ = 0;  // the read that may take from the budget next
  int64_t remaining_;
  std::vector<ProfileRead> reads_;
};

}  // namespace

std::size_t ReaderThreads(std::size_t n) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min({n, kMaxReaderThreads, cores}));
}

std::vector<ProfileRead> ReadProfiles(const std::vector<std::string>& paths, Flavour flavour, bool acceptLegacy,
                                      int64_t maxPoints, std::size_t threads) {
  OrderedReads reads(paths, flavour, acceptLegacy, maxPoints);
  if (threads == 0) threads = ReaderThreads(paths.size());
  threads = std::min({threads, paths.size(), kMaxReaderThreads});
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back([&reads] { reads.Work(); });
    } catch (...) {
      break;  // fewer helpers; the calling thread reads the rest
    }
  }
  reads.Work();
  for (std::thread& t : helpers) t.join();
  return reads.Take();
}

}  // namespace tessel
