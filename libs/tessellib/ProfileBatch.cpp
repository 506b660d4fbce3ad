#include "libs/tessellib/ProfileBatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "libs/tessellib/TextHelpers.h"
#include "platform/core/guard.h"

namespace tessel {
namespace {

// The reads are handed out in order. One that has read its header takes its
// points from the budget only when every read before it is done with the
// budget (has taken its points, or has ended without), so the budget is
// spent as a reader in file order would spend it; the data lines are then
// parsed in parallel. A read that takes nothing never waits.
class OrderedReads {
 public:
  OrderedReads(const std::vector<std::string>& paths, Flavour flavour, bool acceptLegacy, int64_t maxPoints)
      : paths_(paths),
        flavour_(flavour),
        legacy_(acceptLegacy),
        remaining_(maxPoints),
        settled_(paths.size(), 0),
        reads_(paths.size()) {}

  void Work() {
    for (;;) {
      const std::size_t i = next_.fetch_add(1);
      if (i >= paths_.size()) return;
      if (i > stop_.load()) {
        Settle(i);  // a read before it failed: this one is dropped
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
    bool settled = false;
    const PointsGate gate = [&](int32_t count) {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return frontier_ == i || stop_.load() < i; });
      const bool fits = frontier_ == i && count <= remaining_;  // past a failure it is dropped anyway
      if (fits) remaining_ -= count;
      SettleLocked(i);
      settled = true;
      return fits;
    };
    const int r = plat::Guarded([&] { return ReadProfile(reads_[i].rec, paths_[i], flavour_, legacy_, &gate); }, 0);
    reads_[i].result = r;
    std::lock_guard<std::mutex> lock(mu_);
    if (r != 1 && i < stop_.load()) stop_.store(i);
    if (!settled) SettleLocked(i);
    cv_.notify_all();
  }

  void Settle(std::size_t i) {
    std::lock_guard<std::mutex> lock(mu_);
    SettleLocked(i);
  }

  // Read i is done with the budget; the frontier moves past every read
  // that is.
  void SettleLocked(std::size_t i) {
    settled_[i] = 1;
    const std::size_t before = frontier_;
    while (frontier_ < settled_.size() && settled_[frontier_] != 0) ++frontier_;
    if (frontier_ != before) cv_.notify_all();
  }

  const std::vector<std::string>& paths_;
  const Flavour flavour_;
  const bool legacy_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> stop_{kNone};  // the first read that failed
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t remaining_;                   // guarded by mu_
  std::vector<unsigned char> settled_;  // guarded by mu_
  std::size_t frontier_ = 0;            // guarded by mu_: the first read not settled
  std::vector<ProfileRead> reads_;
};

}  // namespace

std::size_t ReaderThreads(std::size_t n, std::uintmax_t bytes) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const auto byBytes = static_cast<std::size_t>(std::min<std::uintmax_t>(bytes / kBytesPerReaderThread, n));
  return std::max<std::size_t>(1, std::min({n, byBytes, kMaxReaderThreads, cores}));
}

std::vector<ProfileRead> ReadProfiles(const std::vector<std::string>& paths, Flavour flavour, bool acceptLegacy,
                                      int64_t maxPoints, std::size_t threads) {
  OrderedReads reads(paths, flavour, acceptLegacy, maxPoints);
  if (threads == 0 && paths.size() > 1) {
    std::uintmax_t bytes = 0;
    for (const std::string& path : paths) {
      std::error_code ec;
      const std::uintmax_t size = std::filesystem::file_size(path, ec);
      if (!ec) bytes += std::min(size, kMaxFileBytes);
    }
    threads = ReaderThreads(paths.size(), bytes);
  }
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
