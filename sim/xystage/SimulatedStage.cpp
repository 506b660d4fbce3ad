/*
 * Keeps at most one simulated stage controller for the process and publishes its device path in an
 * environment variable, with one lock over both.
 */
#include "sim/xystage/SimulatedStage.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/core/numconv.h"
#include "sim/xystage/StageController.h"

namespace sim::xystage {

namespace {

std::mutex g_lock;
std::unique_ptr<StageController> g_stage;
std::string g_variable;

}  // namespace

std::string RegisterSimulatedStage(int port) {
  std::lock_guard lock(g_lock);
  if (port < 0) return {};
  if (!g_stage) {
    auto stage = std::make_unique<StageController>();
    if (!stage->Ok()) return {};
    // Stored only once it is known to work, so a failed start can be tried again.
    g_stage = std::move(stage);
  }
  // Removes the old port's name first, otherwise two ports would lead to the same controller.
  if (!g_variable.empty()) ::unsetenv(g_variable.c_str());
  g_variable = plat::Format("LUMIVEX_COM%d", port);
  ::setenv(g_variable.c_str(), g_stage->DevicePath().c_str(), 1);
  return g_stage->DevicePath();
}

StageController* RegisteredStage() {
  std::lock_guard lock(g_lock);
  return g_stage.get();
}

void UnregisterSimulatedStage() {
  std::lock_guard lock(g_lock);
  if (!g_variable.empty()) ::unsetenv(g_variable.c_str());
  g_variable.clear();
  g_stage.reset();
}

}  // namespace sim::xystage
