// A clock that moves only when told or slept on, and a host that records
// what the boards ask of their neighbours.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/boards/BoardServices.h"
#include "app/data/TimingSetting.h"

namespace boardtest {

class FakeClock : public IBoardClock {
 public:
  uint32_t Now() override { return now_.load(); }
  void Sleep(uint32_t ms) override {
    now_ += ms;
    slept_ += ms;
    std::this_thread::yield();  // lets a thread the sleeper waits for run
  }
  void Advance(uint32_t ms) { now_ += ms; }
  uint32_t Slept() const { return slept_.load(); }

 private:
  std::atomic<uint32_t> now_{1000};
  std::atomic<uint32_t> slept_{0};
};

class FakeHost : public IBoardHost {
 public:
  std::string SettingsPath() const override { return settings; }
  void WriteLog(const std::string& line) override {
    std::lock_guard<std::mutex> lock(m);
    log.push_back(line);
  }
  void Bye() override { ++byes; }
  const CTimingSettingData* CurrentTDCTiming() override { return &timing; }
  bool StartStopOverride(int* mode) override {
    if (override >= 0) *mode = override;
    return override >= 0;
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(m);
    return log;
  }

  std::string settings;
  CTimingSettingData timing;
  int override = -1;
  std::atomic<int> byes{0};
  std::mutex m;
  std::vector<std::string> log;
};

}  // namespace boardtest
