// What the XY-stage tests share: a simulated clock for the stage's waits, a
// COM number named to a device through its variable, and a bare
// pseudo-terminal for byte-exact serial tests.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/instrument/SerialPort.h"
#include "app/instrument/XYStageControl.h"
#include "platform/core/numconv.h"
#include "sim/xystage/StageController.h"

namespace xystagetest {

// Time passes only when the stage sleeps; each sleep first lets the far side
// of the line catch up (afterSleep), so that replies come in simulated time.
class ManualClock final : public XYStageClock {
 public:
  uint32_t Now() override { return now_.load(); }
  void Sleep(uint32_t ms) override {
    now_ += ms;
    slept_ += ms;
    ++sleeps_;
    if (afterSleep) afterSleep();
  }
  void Advance(uint32_t ms) { now_ += ms; }
  uint32_t Slept() const { return slept_.load(); }
  int Sleeps() const { return sleeps_.load(); }
  std::function<void()> afterSleep;

 private:
  std::atomic<uint32_t> now_{5000};
  std::atomic<uint32_t> slept_{0};
  std::atomic<int> sleeps_{0};
};

// Lets both ends of the line catch up (a pseudo-terminal passes bytes on
// asynchronously): every byte the watched port wrote has reached the
// controller and been answered, and every byte the controller sent can be
// read. The simulated clock calls it on every sleep, so that a reply that is
// due is there before the next look, however busy the machine is.
class LineSettle {
 public:
  explicit LineSettle(const sim::xystage::StageController& sim) : sim_(sim) {}
  // A new port object, before it opens.
  void Watch(const CSerialIO* port) {
    port_ = port;
    rxBase_ = sim_.BytesReceived();
    txBase_ = sim_.BytesSent();
  }
  void Wait() const {
    if (port_ == nullptr) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      if (sim_.BytesReceived() - rxBase_ >= port_->BytesWritten() && sim_.WaitIdle() &&
          sim_.BytesSent() - txBase_ <= port_->BytesTaken() + static_cast<uint64_t>(port_->BytesWaiting()))
        return;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }

 private:
  const sim::xystage::StageController& sim_;
  const CSerialIO* port_ = nullptr;
  uint64_t rxBase_ = 0;
  uint64_t txBase_ = 0;
};

// Names a device for a COM number for the life of the object.
class ComPort {
 public:
  ComPort(int port, const std::string& device) : name_(plat::Format("LUMIVEX_COM%d", port)), port_(port) {
    ::setenv(name_.c_str(), device.c_str(), 1);
  }
  ~ComPort() { ::unsetenv(name_.c_str()); }
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;
  int port() const { return port_; }

 private:
  std::string name_;
  int port_;
};

// A pseudo-terminal whose far side the test reads and writes byte by byte.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) == 0) path_ = name;
    // Keep the line up while the port is closed and opened again.
    keep_ = ::open(name, O_RDWR | O_NOCTTY);
    termios tio{};
    if (keep_ >= 0 && ::tcgetattr(keep_, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(keep_, TCSANOW, &tio);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (keep_ >= 0) ::close(keep_);
    if (master_ >= 0) ::close(master_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& path() const { return path_; }
  int keep() const { return keep_; }
  // Bytes waiting on the port's side.
  int Waiting() const {
    int n = 0;
    return ::ioctl(keep_, FIONREAD, &n) == 0 ? n : -1;
  }
  void Send(const std::string& bytes) const {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    static_cast<void>(n);
  }
  // Everything the port wrote, once at least n bytes came (or after 2 s).
  std::string Receive(size_t n) const {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
      char buf[4096];
      const ssize_t k = ::read(master_, buf, sizeof buf);
      if (k > 0)
        got.append(buf, static_cast<size_t>(k));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Whatever follows at once belongs to the same write.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    char buf[4096];
    for (ssize_t k; (k = ::read(master_, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(k));
    return got;
  }

 private:
  int master_ = -1;
  int keep_ = -1;
  std::string path_;
};

// Waits (really) until pred holds, at most 2 s.
inline bool Eventually(const std::function<bool()>& pred) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace xystagetest
