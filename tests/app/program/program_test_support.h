// What the program's tests share: a recording stand-in for the devices and
// a program folder with the default files.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/program/ShellDevices.h"

namespace program {
class ProgramDevices;
}  // namespace program

namespace shelltest {

// Records every device operation by name, in order; each can be told to fail.
class FakeDevices : public program::ShellDevices {
 public:
  std::vector<std::string> calls;
  std::set<std::string> failing;  // operation names that fail
  std::vector<std::string> errorList;
  bool coverOpen = false;
  std::string lastCommand, lastValue;
  bool dummy = false;
  int cover = 0;
  int tdcLastError = 0;
  int parvelCable = 1;
  bool externalLight = false;
  int externalIndex = 0;
  std::vector<int> rates;  // answers of MeasureCountingRate, in turn (then 1)
  bool measuring = false;
  std::map<BOARD_KIND, bool> open;
  bool instrumentOpen = false, spectrographOpen = false, stageConnected = false, managerReady = false;
  bool debugTiming = false;
  // The shutter of the current record (open, automatic), when one is known.
  std::optional<std::pair<int, int>> shutter;

  bool Fails(const std::string& op) const { return failing.count(op) != 0; }
  // Operations that reach a device: none may come while nothing is open.
  std::vector<std::string> DeviceCommands() const;

  int InitializeInstrument(bool full, int useBoard) override;
  std::vector<std::string> InstrumentErrorList() const override { return errorList; }
  bool InstrumentCoverOpen() const override { return coverOpen; }
  void SetInstrumentCoverOpen(bool o) override { coverOpen = o; }
  std::string InstrumentLastCommand() const override { return lastCommand; }
  std::string InstrumentLastValue() const override { return lastValue; }
  bool InstrumentDummy() const override { return dummy; }
  int QueryCoverSwitch() override;
  int SetShutter(int o) override;
  void GetClockState(int& a, int& b, int& c) const override;
  int SetClockState(int a, int b, int c) override;
  bool UsesExternalLight() const override { return externalLight; }
  int ExternalLightIndex() const override { return externalIndex; }
  void MakeBoardRecordCurrent(int kind) override;
  int ApplyInstrumentSettings() override;
  double MonochromatorMaxWavelength() const override { return 900.0; }
  std::vector<std::string> LedNames() const override { return {"LED 280"}; }
  std::string FirmwareVersion() override { return "1.23"; }
  void WriteLog(const std::string& line) override { calls.push_back("log " + line); }
  void TerminateInstrument() override;
  bool CheckTdcConnection() override;
  bool OpenCard(bool debug) override;
  bool InitializeBoard(BOARD_KIND kind) override;
  bool IsBoardOpen(BOARD_KIND kind) const override;
  int TdcLastError() const override { return tdcLastError; }
  void ReadTdcParameters() override { calls.push_back("ReadTdcParameters"); }
  void ProbeTdcTimeRanges() override { calls.push_back("ProbeTdcTimeRanges"); }
  int CheckParvelCable() override;
  void SetCardTimingSlot(int slot) override { calls.push_back("SetCardTimingSlot " + std::to_string(slot)); }
  void SetParvelScanEnd(int nm) override { calls.push_back("SetParvelScanEnd " + std::to_string(nm)); }
  void SetCardDebugTiming(bool on) override { debugTiming = on; }
  bool CardDebugTiming() const override { return debugTiming; }
  std::string BoardName(BOARD_KIND kind) const override;
  void TerminateBoards() override;
  void WriteBackCardTiming() override { calls.push_back("WriteBackCardTiming"); }
  bool ApplyTiming(BOARD_KIND kind) override;
  bool OpenSpectrograph() override;
  bool SpectrographOpen() const override { return spectrographOpen; }
  void CloseSpectrograph() override;
  bool ConnectStage() override;
  void CloseStage() override;
  bool InitializeMeasManager() override;
  int MeasureCountingRate() override;
  void StartRateMonitor() override { calls.push_back("StartRateMonitor"); }
  void StopRateMonitor() override { calls.push_back("StopRateMonitor"); }
  bool IsMeasuring() const override { return measuring; }
  void ExcitationPolarizerPlacedByHand(char p) override { calls.push_back(std::string("PlacedByHand ") + p); }
  bool ShutterState(int& open, int& automatic) override {
    if (!shutter) return ShellDevices::ShutterState(open, automatic);
    open = shutter->first;
    automatic = shutter->second;
    return true;
  }
  std::string InstrumentErrorText(int r) const override { return "instrument error " + std::to_string(r); }
};

// A fresh folder holding the default files of a new installation, with the
// settings file changed by key=value lines of section "DataManager" (and
// any other "[section] key=value").
std::string MakeProgramFolder(const std::string& root, const std::vector<std::string>& settings = {});

// The simulated devices settle as simulators do, before the program starts:
// the card takes each setting at once, and the control unit's waits (its
// shutter opening, its detector's voltage steps) are a tenth of a real one's.
void SimulatedSettling(program::ProgramDevices& devices);

}  // namespace shelltest
