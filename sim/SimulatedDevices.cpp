#include "sim/SimulatedDevices.h"

#include <memory>
#include <mutex>
#include <string>

#include "sim/parvel/board.h"
#include "sim/spectrograph/SimulatedSpectrograph.h"
#include "sim/xystage/SimulatedStage.h"
#include "sim/quillon01/Quillon01Sim.h"
#include "sim/tcc900/TCC900Card.h"
#include "sim/zantor/control_unit.h"

namespace sim {

namespace {

// The id the instrument's settings start from until the library reports one.
constexpr int kControlUnitId = 0;

struct Registered {
  std::shared_ptr<Quillon01Sim> tdc;
  std::string controlUnitPath;
  std::string boardPath;
  std::string cardPath;
};

std::mutex g_lock;
std::unique_ptr<Registered> g_registered;

}  // namespace

void RegisterSimulatedDevices() {
  std::lock_guard lock(g_lock);
  if (g_registered) return;
  auto r = std::make_unique<Registered>();
  r->tdc = Quillon01Sim::Attach();
  r->controlUnitPath = zantor::PathOf(zantor::AddUnit(kControlUnitId).get());
  r->boardPath = parvel::PathOf(parvel::AddBoard().get());
  r->cardPath = tcc900::PathOf(tcc900::AddCard().get());
  g_registered = std::move(r);
}

void UnregisterSimulatedDevices() {
  std::lock_guard lock(g_lock);
  if (!g_registered) return;
  g_registered->tdc->Remove();
  zantor::RemoveUnit(g_registered->controlUnitPath);
  parvel::RemoveBoard(g_registered->boardPath);
  tcc900::RemoveCard(g_registered->cardPath);
  g_registered.reset();
}

void StartSimulatedSerialDevices(int stagePort, const std::string& spectrographIni) {
  xystage::RegisterSimulatedStage(stagePort);
  StartSimulatedSpectrograph(spectrographIni);
}

void StopSimulatedSerialDevices() {
  StopSimulatedSpectrograph();
  xystage::UnregisterSimulatedStage();
}

}  // namespace sim
