/*
 * Answers device calls from memory: an operation typically appends its name and arguments to one
 * shared call list, then looks itself up in the set of failing names to choose its result.
 * Successful opens set flags that the closing calls test and clear, so a device that was never
 * opened leaves no closing entry. A test therefore sets failures and canned answers first, runs
 * the program code, and reads the list afterwards. Two free helpers prepare a program folder with
 * changed settings and shorten the waits of the simulated devices.
 */
#include "tests/app/program/program_test_support.h"

#include <filesystem>

#include "app/program/ProgramDevices.h"
#include "platform/core/profile.h"
#include "platform/core/sync.h"
#include "tests/support/settled_clock.h"
#include "tests/support/test_data.h"

namespace shelltest {

namespace fs = std::filesystem;

std::vector<std::string> FakeDevices::DeviceCommands() const {
  std::vector<std::string> out;
  // rfind with position 0 matches only at the start, so it is a prefix test: "query
  // WriteStageSettings" is dropped while "CloseStage" stays.
  for (const auto& c : calls)
    if (c.rfind("log ", 0) != 0 && c.rfind("query ", 0) != 0) out.push_back(c);
  return out;
}

// Returns 1 for success and 0 for failure, unlike the shutter, clock and settings calls, which
// return 0 for success and 4 for failure. Only a full initialization marks the instrument open.
int FakeDevices::InitializeInstrument(bool full, int useBoard) {
  calls.push_back(std::string("InitializeInstrument ") + (full ? "full " : "settings ") + std::to_string(useBoard));
  if (Fails(full ? "instrument" : "instrumentSettings")) return 0;
  if (full) instrumentOpen = true;
  return 1;
}
int FakeDevices::QueryCoverSwitch() {
  calls.push_back("QueryCoverSwitch");
  return cover;
}
int FakeDevices::SetShutter(int o) {
  // A closed instrument refuses before anything is recorded, so the attempt leaves no entry in the
  // list.
  if (!instrumentOpen) return 4;
  calls.push_back("SetShutter " + std::to_string(o));
  return Fails("shutter") ? 4 : 0;
}
void FakeDevices::GetClockState(int& a, int& b, int& c) const {
  a = 1;
  b = 3;
  c = 1;
}
int FakeDevices::SetClockState(int a, int b, int c) {
  calls.push_back("SetClockState " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  return Fails("clock") ? 4 : 0;
}
void FakeDevices::MakeBoardRecordCurrent(int kind) {
  calls.push_back("MakeBoardRecordCurrent " + std::to_string(kind));
}
int FakeDevices::ApplyInstrumentSettings() {
  calls.push_back("ApplyInstrumentSettings");
  return Fails("applySettings") ? 4 : 0;
}
void FakeDevices::TerminateInstrument() {
  if (!instrumentOpen) return;
  calls.push_back("TerminateInstrument");
  instrumentOpen = false;
}
bool FakeDevices::CheckTdcConnection() {
  calls.push_back("CheckTdcConnection");
  return !Fails("tdcConnection");
}
bool FakeDevices::OpenCard(bool debug) {
  calls.push_back(std::string("OpenCard ") + (debug ? "debug" : "plain"));
  if (Fails("card")) return false;
  open[BOARD_KIND_TCC900] = true;
  return true;
}
bool FakeDevices::InitializeBoard(BOARD_KIND kind) {
  // Indexed by the kind's value, so the order must follow BOARD_KIND; these are also the names a
  // test puts in the failing set.
  static const char* names[] = {"card", "parvel", "tdc"};
  calls.push_back(std::string("InitializeBoard ") + names[kind]);
  if (Fails(names[kind])) return false;
  open[kind] = true;
  return true;
}
bool FakeDevices::IsBoardOpen(BOARD_KIND kind) const {
  auto it = open.find(kind);
  return it != open.end() && it->second;
}
int FakeDevices::CheckParvelCable() {
  calls.push_back("CheckParvelCable");
  return parvelCable;
}
std::string FakeDevices::BoardName(BOARD_KIND kind) const {
  static const char* names[] = {"TCC900", "Parvel", "Quillon-01"};
  return names[kind];
}
void FakeDevices::TerminateBoards() {
  for (auto& [kind, isOpen] : open)
    if (isOpen) {
      calls.push_back("TerminateBoard " + BoardName(kind));
      // The entry stays in the map as false, so a second call records nothing for this board.
      isOpen = false;
    }
}
bool FakeDevices::ApplyTiming(BOARD_KIND kind) {
  calls.push_back("ApplyTiming " + BoardName(kind));
  return !Fails("timing");
}
bool FakeDevices::OpenSpectrograph() {
  calls.push_back("OpenSpectrograph");
  // A failed attempt also clears the flag left by an earlier success.
  spectrographOpen = !Fails("spectrograph");
  return spectrographOpen;
}
void FakeDevices::CloseSpectrograph() {
  if (!spectrographOpen) return;
  calls.push_back("CloseSpectrograph");
  spectrographOpen = false;
}
bool FakeDevices::ConnectStage() {
  calls.push_back("ConnectStage");
  stageConnected = !Fails("stage");
  return stageConnected;
}
void FakeDevices::CloseStage() {
  // Recorded even when no stage is connected; the "query " prefix keeps it out of DeviceCommands.
  calls.push_back("query WriteStageSettings");
  if (!stageConnected) return;
  calls.push_back("CloseStage");
  stageConnected = false;
}
bool FakeDevices::InitializeMeasManager() {
  calls.push_back("InitializeMeasManager");
  managerReady = !Fails("manager");
  return managerReady;
}
int FakeDevices::MeasureCountingRate() {
  calls.push_back("MeasureCountingRate");
  // With rates {5, 7} the calls return 5, 7, and then 1 each time.
  if (rates.empty()) return 1;
  const int r = rates.front();
  rates.erase(rates.begin());
  return r;
}

std::string MakeProgramFolder(const std::string& root, const std::vector<std::string>& settings) {
  const fs::path src = fs::path(testsupport::SourceDir()) / "app/resources/defaults";
  fs::copy(src, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::string ini = (fs::path(root) / "Lumivex.ini").string();
  for (const std::string& line : settings) {
    std::string section = "DataManager", rest = line;
    if (!rest.empty() && rest[0] == '[') {
      const size_t close = rest.find(']');
      // "[Dir] Path=x" gives section "Dir" and, once the leading spaces are gone, "Path=x".
      section = rest.substr(1, close - 1);
      rest = rest.substr(close + 1);
      while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    }
    // Splits at the first '=', so a value may itself contain one.
    const size_t eq = rest.find('=');
    plat::WritePrivateProfileString(section.c_str(), rest.substr(0, eq).c_str(), rest.substr(eq + 1).c_str(), ini);
  }
  plat::FlushProfileCache(ini);
  return ini;
}

void SimulatedSettling(program::ProgramDevices& devices) {
  devices.Card().SetClock(&testsupport::Settled());
  // Integer division: a 50 ms wait becomes 5 ms, and one below 10 ms becomes 0.
  devices.Instrument()->SetSleep([](uint32_t ms) { plat::Sleep(ms / 10); });
}

}  // namespace shelltest
