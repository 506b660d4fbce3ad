// FIFOs where files are expected. Code that waits in open() on one would hold
// the test for good: after a grace time the watch opens the other end of each
// FIFO, which lets such a wait end, and Waited() says it had to.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class FifoWatch {
 public:
  explicit FifoWatch(std::chrono::milliseconds grace = std::chrono::seconds(2)) : grace_(grace) {}
  ~FifoWatch() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;

  // A FIFO at path, watched from now on.
  void Make(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path);
    std::lock_guard<std::mutex> lock(mu_);
    fifos_.push_back(path);
    if (!thread_.joinable()) thread_ = std::thread([this] { Watch(); });
  }
  // Whether something waited on a FIFO past the grace time.
  bool Waited() const { return waited_.load(); }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mu_);
    if (cv_.wait_for(lock, grace_, [this] { return stop_; })) return;
    while (!stop_) {
      for (const std::string& f : fifos_) {
        // Succeeds only while a reader holds the FIFO open (or waits to).
        const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          waited_ = true;
          ::close(fd);
        }
      }
      cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; });
    }
  }

  const std::chrono::milliseconds grace_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> fifos_;
  bool stop_ = false;
  std::atomic<bool> waited_{false};
  std::thread thread_;
};

}  // namespace testsupport
