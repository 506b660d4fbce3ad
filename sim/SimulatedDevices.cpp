/*
 * Keeps at most one set of simulated devices at a time and gives callers access to it. Registering
 * creates the TDC module, control unit, Parvel board and card, ties the counting to the unit's
 * optics, and stores pointers and library paths in one record; unregistering takes the devices
 * down through that same record. One mutex guards the record, so a caller finds either a complete
 * set or none. RunSwitchCommand parses one line of text and acts on a copy of the record. The
 * devices on serial lines are started and stopped separately.
 */
#include "sim/SimulatedDevices.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "sim/SampleHooks.h"
#include "sim/SimulatorSwitch.h"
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

// What removal and the switch commands need later. The Parvel board is kept by path alone, because
// it is only ever removed here, never told to do anything.
struct Registered {
  std::shared_ptr<Quillon01Sim> tdc;
  std::shared_ptr<tcc900::Card> card;
  std::shared_ptr<zantor::ControlUnit> unit;
  std::string controlUnitPath;
  std::string boardPath;
  std::string cardPath;
};

std::mutex g_lock;
// Null while no devices are registered; read and replaced only under g_lock.
std::unique_ptr<Registered> g_registered;

}  // namespace

SimulatorSettings ReadSimulatorSettings(const std::string& iniFile) {
  SimulatorSettings s;
  const std::string dark = plat::GetProfileString("Simulator", "DarkRate", "", iniFile);
  // An absent key leaves the Detector's own default, and a negative rate is raised to 0, so "-5"
  // counts as no dark rate.
  if (!dark.empty()) s.detector.darkRate = std::max(0.0, plat::AtoF(dark.c_str()));
  s.detector.noise = plat::GetPrivateProfileInt("Simulator", "Noise", 1, iniFile) != 0;
  const std::string seed = plat::GetProfileString("Simulator", "Seed", "0", iniFile);
  s.detector.seed = std::strtoull(seed.c_str(), nullptr, 10);
  // Text that is not a number also parses to 0 and so takes the clock. Setting the lowest bit
  // keeps the resulting seed from being 0.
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
  // The settings of the first call stay in force; new ones take effect only after
  // UnregisterSimulatedDevices.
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
  // The noise-free case hooks only the module and the card, so the Parvel board gets no link to
  // the optics and settings.detector is not used.
  if (settings.noiseFreeModels) {
    HookSample(unit, *r->tdc);
    HookSample(unit, *card);
  } else {
    ConnectOpticalPath(unit, settings.detector, *r->tdc, *card, *board);
  }
  // The wavelength is handed over as a function, not as a number, so it can follow the
  // spectrograph's moves. A null function clears a source set earlier.
  SetEmissionPath(settings.spectrographEmission ? std::function<std::optional<double>()>(SimulatedSpectrographNm)
                                                : nullptr);
  r->controlUnitPath = zantor::PathOf(unit.get());
  r->boardPath = parvel::PathOf(board.get());
  r->cardPath = tcc900::PathOf(card.get());
  r->card = card;
  // The sample hooks hold the unit only weakly, so this reference keeps their source of optics
  // alive.
  r->unit = unit;
  // Stored last, when every pointer and path is filled in.
  g_registered = std::move(r);
}

// The shared sample settings go back to their defaults first, then the devices go. An unplug
// command leaves the record as it is, so a device may already be gone when its removal is called
// here. The record is reset last because the paths are read from it.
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

// The caller shares ownership, so the object stays valid after the lock is released, even if the
// devices are unregistered meanwhile. The two functions below work the same way.
std::shared_ptr<zantor::ControlUnit> SimulatedControlUnit() {
  std::lock_guard lock(g_lock);
  return g_registered ? g_registered->unit : nullptr;
}

std::shared_ptr<tcc900::Card> SimulatedCard() {
  std::lock_guard lock(g_lock);
  return g_registered ? g_registered->card : nullptr;
}

std::shared_ptr<Quillon01Sim> SimulatedTdc() {
  std::lock_guard lock(g_lock);
  return g_registered ? g_registered->tdc : nullptr;
}

namespace {

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values, which a plain char above 127 can have; hence
  // the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Always returns false, so a caller can give the reason and leave in one statement. A null why
// drops the reason.
bool Refuse(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return false;
}

}  // namespace

bool RunSwitchCommand(const std::string& line, std::string* why) {
  // Without a "#", find gives npos and the whole line is kept. The cut comes before any parsing,
  // so an interrupt text cannot contain "#" either.
  std::istringstream in(line.substr(0, line.find('#')));
  std::string verb, what;
  in >> verb;
  if (verb.empty()) return Refuse(why, "empty");
  verb = Lower(verb);
  // A copy: the devices' notices reach the program while no lock is held.
  Registered r;
  {
    std::lock_guard lock(g_lock);
    if (!g_registered) return Refuse(why, "no simulated devices");
    r = *g_registered;
  }
  // Handled before the second word is read, because the text may hold blanks and must keep its
  // case: "interrupt  IRQ 5 " raises "IRQ 5".
  if (verb == "interrupt") {
    std::string text;
    std::getline(in >> std::ws, text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
    if (text.empty() || text.size() > 16) return Refuse(why, "an interrupt text of 1 to 16 bytes");
    r.unit->RaiseInterrupt(text);
    return true;
  }
  in >> what;
  what = Lower(what);
  if (verb == "cover") {
    if (what == "open")
      r.unit->OpenCover();
    else if (what == "close")
      r.unit->CloseCover();
    else
      return Refuse(why, "cover open or cover close");
    return true;
  }
  // Only the library's side is removed. The record keeps its pointers, so SimulatedCard and its
  // siblings still return the object until unregistering.
  if (verb == "unplug") {
    if (what == "unit")
      zantor::Detach(r.controlUnitPath);
    else if (what == "card")
      tcc900::RemoveCard(r.cardPath);
    else if (what == "parvel")
      parvel::RemoveBoard(r.boardPath);
    else if (what == "module")
      r.tdc->Remove();
    else
      return Refuse(why, "unplug unit, card, parvel or module");
    return true;
  }
  // Both verbs share one path, with silent telling them apart. The Parvel board has no such state
  // here, so "silence parvel" is refused.
  if (verb == "silence" || verb == "answer") {
    const bool silent = verb == "silence";
    if (what == "unit") {
      r.unit->SetNoAnswer(silent);
    } else if (what == "card") {
      r.card->FailDataReads(silent);
    } else if (what == "module") {
      if (silent)
        r.tdc->InjectFault(TdcFault::NoAnswer, "", -1);
      else
        r.tdc->ClearFaults();
    } else {
      return Refuse(why, verb + " unit, card or module");
    }
    return true;
  }
  return Refuse(why, "unknown command");
}

void StartSimulatedSerialDevices(int stagePort, const std::string& spectrographIni) {
  xystage::RegisterSimulatedStage(stagePort);
  StartSimulatedSpectrograph(spectrographIni);
}

// Stops in the reverse order of the start.
void StopSimulatedSerialDevices() {
  StopSimulatedSpectrograph();
  xystage::UnregisterSimulatedStage();
}

}  // namespace sim
