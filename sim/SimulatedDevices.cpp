#include "sim/SimulatedDevices.h"

#include <memory>
#include <mutex>
#include <string>

#include "platform/core/paths.h"
#include "sim/SampleHooks.h"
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
  std::shared_ptr<tcc900::Card> card;
  std::shared_ptr<zantor::ControlUnit> unit;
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
  const auto unit = zantor::AddUnit(kControlUnitId);
  // The polarizers report their INOUT limits where the program's tables put
  // them; without the tables they report none.
  unit->SetLimitWindowsFromTables(plat::JoinPath(plat::ExecutableFolder(), "Tables"));
  const auto board = parvel::AddBoard();
  const auto card = tcc900::AddCard();
  // The TDC module and the card count the one sample under the unit's
  // optics. The Parvel board keeps its own decay: its gates (50 ns and
  // longer) would hold the sample's nanosecond decay in the first gate alone.
  HookSample(unit, *r->tdc);
  HookSample(unit, *card);
  r->controlUnitPath = zantor::PathOf(unit.get());
  r->boardPath = parvel::PathOf(board.get());
  r->cardPath = tcc900::PathOf(card.get());
  r->card = card;
  r->unit = unit;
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

std::shared_ptr<zantor::ControlUnit> SimulatedControlUnit() {
  std::lock_guard lock(g_lock);
  return g_registered ? g_registered->unit : nullptr;
}

std::shared_ptr<tcc900::Card> SimulatedCard() {
  std::lock_guard lock(g_lock);
  return g_registered ? g_registered->card : nullptr;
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
