#include "sim/SimulatedDevices.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "sim/SampleHooks.h"
#include "sim/sample/SampleModel.h"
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

SimulatorSettings ReadSimulatorSettings(const std::string& iniFile) {
  SimulatorSettings s;
  const std::string dark = plat::GetProfileString("Simulator", "DarkRate", "", iniFile);
  if (!dark.empty()) s.detector.darkRate = std::max(0.0, plat::AtoF(dark.c_str()));
  s.detector.noise = plat::GetPrivateProfileInt("Simulator", "Noise", 1, iniFile) != 0;
  const std::string seed = plat::GetProfileString("Simulator", "Seed", "0", iniFile);
  s.detector.seed = std::strtoull(seed.c_str(), nullptr, 10);
  if (s.detector.seed == 0)
    s.detector.seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) | 1u;
  s.spectrographEmission = plat::GetPrivateProfileInt("DataManager", "MonochromatorType", 0, iniFile) != 0;
  s.noiseFreeModels = plat::GetPrivateProfileInt("Simulator", "NoiseFreeModels", 0, iniFile) != 0;
  const std::string pulse = plat::GetProfileString("Simulator", "PulseFwhm", "", iniFile);
  if (!pulse.empty()) s.pulseFwhmNs = plat::AtoF(pulse.c_str());
  return s;
}

void RegisterSimulatedDevices(const SimulatorSettings& settings) {
  std::lock_guard lock(g_lock);
  if (g_registered) return;
  auto r = std::make_unique<Registered>();
  sample::SetIrfFwhmNs(settings.pulseFwhmNs);
  r->tdc = Quillon01Sim::Attach();
  const auto unit = zantor::AddUnit(kControlUnitId);
  // The polarizers report their INOUT limits where the program's tables put
  // them; without the tables they report none.
  unit->SetLimitWindowsFromTables(plat::JoinPath(plat::ExecutableFolder(), "Tables"));
  const auto board = parvel::AddBoard();
  const auto card = tcc900::AddCard();
  if (settings.noiseFreeModels) {
    HookSample(unit, *r->tdc);
    HookSample(unit, *card);
  } else {
    ConnectOpticalPath(unit, settings.detector, *r->tdc, *card, *board);
  }
  SetEmissionPath(settings.spectrographEmission ? std::function<std::optional<double>()>(SimulatedSpectrographNm)
                                                : nullptr);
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
  SetEmissionPath(nullptr);
  sample::SetIrfFwhmNs(0);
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
