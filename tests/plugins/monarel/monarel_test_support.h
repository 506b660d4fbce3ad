#pragma once
// A simulated spectrograph on its own COM number, a settings file in a fresh
// folder, and a plug-in object over both; waits are counted, not slept.
#include <atomic>
#include <memory>
#include <string>

#include "platform/core/profile.h"
#include "plugins/monarel/Monarel32App.h"
#include "sim/spectrograph/SimulatedSpectrograph.h"
#include "tests/support/temp_dir.h"

namespace monarel_test {

// A clock whose sleeps only count the time they would take.
class CountingClock final : public plat::Clock {
 public:
  uint32_t Now() override { return now_; }
  void Sleep(uint32_t ms) override { now_ += ms; }
  uint32_t Slept() const { return now_; }
  void Reset() { now_ = 0; }

 private:
  std::atomic<uint32_t> now_{0};
};

// Each fixture takes a COM number of its own, so tests can run in one process.
int NextComPort();

// Model parameters of the simulator for a model name of the table.
sim::SpectrographConfig ConfigFor(const std::string& model);

class PluginFixture {
 public:
  // The simulator takes the model's turrets from the table.
  explicit PluginFixture(const std::string& model = "SP-2150");
  PluginFixture(const std::string& model, sim::SpectrographConfig config);

  sim::SimulatedSpectrograph& Sim() { return *sim_; }
  monarel::CMonarel32App& App() { return *app_; }
  const std::string& Ini() const { return ini_; }
  int Port() const { return port_; }
  const std::string& Model() const { return model_; }
  int WaitedMs() const { return static_cast<int>(clock_.Slept()); }
  std::string Read(const std::string& section, const std::string& key, const std::string& def = "<none>") const {
    return plat::GetProfileString(section, key, def, ini_);
  }

 private:
  void Start(sim::SpectrographConfig config);
  testsupport::TempDir dir_;
  std::string model_;
  std::string ini_;
  int port_ = 0;
  std::unique_ptr<sim::SimulatedSpectrograph> sim_;
  CountingClock clock_;  // outlives the object that sleeps on it
  std::unique_ptr<monarel::CMonarel32App> app_;
};

}  // namespace monarel_test
