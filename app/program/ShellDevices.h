#pragma once
// What start-up and shut-down need of the devices: the instrument
// controller, the three counting boards, the spectrograph binder, the XY
// stage and the measurement manager, as the operations the application
// object calls on them. The program's implementation drives the device
// classes; tests give a recording fake.
#include <string>
#include <vector>

#include "app/data/DataServices.h"
#include "app/program/ProfileFill.h"
#include "platform/core/message.h"

class CDataManager;
class CXYStage;
class CZantor;

namespace program {

class ShellDevices {
 public:
  virtual ~ShellDevices() = default;

  // The application's data manager, settings file and main window, once
  // they are known (before the first device call).
  virtual void Attach(CDataManager& data, const std::string& iniPath, plat::HWND mainWindow) {
    (void)data;
    (void)iniPath;
    (void)mainWindow;
  }

  // ---- Instrument ----
  // full 1: opens the device; 0: reads its settings and tables only (the
  // card's record then is the current one). useBoard chooses the LED record
  // and external-light list: the TDC module's or the other boards'.
  virtual int InitializeInstrument(bool full, int useBoard) = 0;
  virtual std::vector<std::string> InstrumentErrorList() const = 0;
  virtual bool InstrumentCoverOpen() const = 0;
  virtual void SetInstrumentCoverOpen(bool open) = 0;
  virtual std::string InstrumentLastCommand() const = 0;
  virtual std::string InstrumentLastValue() const = 0;
  virtual bool InstrumentDummy() const = 0;
  // 0 closed, 1 open, -1 the query failed.
  virtual int QueryCoverSwitch() = 0;
  // ZANTOR_RESULT of the command (0 done).
  virtual int SetShutter(int open) = 0;
  // Start/stop mode, clock-frequency index, clock source of the current record.
  virtual void GetClockState(int& startStop, int& frequency, int& source) const = 0;
  virtual int SetClockState(int startStop, int frequency, int source) = 0;
  // The current record selects external light; its light index.
  virtual bool UsesExternalLight() const = 0;
  virtual int ExternalLightIndex() const = 0;
  virtual void MakeBoardRecordCurrent(int boardKind) = 0;
  virtual int ApplyInstrumentSettings() = 0;
  virtual double MonochromatorMaxWavelength() const = 0;
  virtual std::vector<std::string> LedNames() const = 0;
  // The LED wavelengths (nm) in the order of LedNames.
  virtual std::vector<double> LedWavelengths() const { return {}; }
  // The state a new profile's condition is filled from (board fields are
  // the caller's).
  virtual ProfileFillState ProfileState() const {
    ProfileFillState s;
    s.lightMode = UsesExternalLight() ? 1 : 0;
    s.externalIndex = ExternalLightIndex();
    s.ledWavelengths = LedWavelengths();
    return s;
  }
  virtual std::string FirmwareVersion() = 0;
  virtual void WriteLog(const std::string& line) = 0;
  virtual void TerminateInstrument() = 0;

  // Device events raised by hand (the maintenance keys, in the dummy modes).
  virtual void RaiseInstrumentInterrupt(const char* text) { (void)text; }
  virtual void RaiseInstrumentDetach() {}
  virtual bool TdcDummy() const { return false; }
  virtual void RaiseTdcDetach() {}

  // ---- Boards ----
  virtual bool CheckTdcConnection() = 0;
  virtual bool OpenCard(bool debugTiming) = 0;
  virtual bool InitializeBoard(BOARD_KIND kind) = 0;
  virtual bool IsBoardOpen(BOARD_KIND kind) const = 0;
  virtual int TdcLastError() const = 0;
  virtual void ReadTdcParameters() = 0;
  virtual void ProbeTdcTimeRanges() = 0;  // initialise and release the TDC controller
  virtual int CheckParvelCable() = 0;
  virtual void SetCardTimingSlot(int slot) = 0;
  virtual void SetCardDebugTiming(bool on) = 0;
  virtual bool CardDebugTiming() const = 0;
  virtual std::string BoardName(BOARD_KIND kind) const = 0;
  // Copies the card's timing table back into the card group's timing
  // records (slot 0 the LED record, slot k the k-th external-light record)
  // and writes each to its file.
  virtual void WriteBackCardTiming() {}
  virtual void TerminateBoards() = 0;  // card, Parvel, TDC
  virtual bool ApplyTiming(BOARD_KIND kind) = 0;
  // The end wavelength (nm) of the Parvel board's first scan setting.
  virtual void SetParvelScanEnd(int wavelength) { (void)wavelength; }
  // The timing of the board kind with its three flags; 1 done.
  virtual int ApplyTimingWith(int kind, int flag1, int flag2, int flag3) {
    (void)flag1;
    (void)flag2;
    (void)flag3;
    return ApplyTiming(static_cast<BOARD_KIND>(kind)) ? 1 : 0;
  }

  // ---- Accessories ----
  virtual bool OpenSpectrograph() = 0;
  virtual bool SpectrographOpen() const = 0;
  virtual void CloseSpectrograph() = 0;  // destroys its window first
  virtual bool ConnectStage() = 0;
  virtual void CloseStage() = 0;  // writes its settings, closes the port while connected
  // A stage position limited to the stage's range and resolution.
  virtual double ClampStageX(double x) const { return x; }
  virtual double ClampStageY(double y) const { return y; }

  // ---- Measurement manager ----
  virtual bool InitializeMeasManager() = 0;
  // 0: no trigger seen.
  virtual int MeasureCountingRate() = 0;
  virtual void StartRateMonitor() = 0;
  virtual void StopRateMonitor() = 0;
  // The program's end: a running measurement is cancelled and the workers
  // joined before what they write goes.
  virtual void StopMeasurementWorkers() {}
  virtual bool IsMeasuring() const = 0;
  // StartMeasurement of the manager: 1 started; stageError set when the
  // stage was lost.
  virtual int StartMeasurement(int type, int useStage, const std::string& teachingFile, int* stageError) {
    (void)type;
    (void)useStage;
    (void)teachingFile;
    if (stageError != nullptr) *stageError = 0;
    return 0;
  }
  // The manager's pre-scan and sample-scan flags of a spectrum measurement.
  virtual void SetScanFlags(int preScan, int sampleScan) {
    (void)preScan;
    (void)sampleScan;
  }

  // ---- What the condition dialogs are given ----
  virtual CZantor* Instrument() { return nullptr; }
  virtual CXYStage* Stage() { return nullptr; }
  // The shutter of the current instrument record (open -1: unknown, the
  // unit no longer answers); false when there is none.
  virtual bool ShutterState(int& open, int& automatic) {
    open = 0;
    automatic = 1;
    return false;
  }
  virtual void SetShutterAutomatic() {}
  // The light index of the current instrument record.
  virtual void SetExternalLightIndex(int index) { (void)index; }
  // The instrument reports its emission polarizer connected.
  virtual bool EmissionPolarizerConnected() { return false; }
  // The TDC module's timing adjustment is on.
  virtual bool TdcTimingAdjustActive() const { return false; }
  // The instrument's two timing pointers (the LED record and the list of
  // external-light records) at the TDC module's pair or the card's.
  virtual void PointTimingAt(int boardKind) { (void)boardKind; }
  // The polarizer arrangement of the measurement kind (1 anisotropy);
  // ZANTOR_RESULT, and the instrument's text of a result.
  virtual int SetPolarizerMode(int kind) {
    (void)kind;
    return 0;
  }
  virtual std::string InstrumentErrorText(int result) const {
    (void)result;
    return {};
  }
  // The operator has placed the excitation polarizer by hand, 'V' or 'H',
  // as an anisotropy measurement asks. No command reaches the instrument;
  // a simulated one follows it.
  virtual void ExcitationPolarizerPlacedByHand(char placement) { (void)placement; }
};

// No device at all: what the program has where none of the device classes
// is built in. Every open fails as a missing device does; analysis works.
class NoDevices : public ShellDevices {
 public:
  int InitializeInstrument(bool full, int) override { return full ? 0 : 1; }
  std::vector<std::string> InstrumentErrorList() const override { return {}; }
  bool InstrumentCoverOpen() const override { return false; }
  void SetInstrumentCoverOpen(bool) override {}
  std::string InstrumentLastCommand() const override { return {}; }
  std::string InstrumentLastValue() const override { return {}; }
  bool InstrumentDummy() const override { return false; }
  int QueryCoverSwitch() override { return -1; }
  int SetShutter(int) override { return 4; }
  void GetClockState(int& a, int& b, int& c) const override { a = b = c = 0; }
  int SetClockState(int, int, int) override { return 4; }
  bool UsesExternalLight() const override { return false; }
  int ExternalLightIndex() const override { return 0; }
  void MakeBoardRecordCurrent(int) override {}
  int ApplyInstrumentSettings() override { return 4; }
  double MonochromatorMaxWavelength() const override { return 0.0; }
  std::vector<std::string> LedNames() const override { return {}; }
  std::string FirmwareVersion() override { return {}; }
  void WriteLog(const std::string&) override {}
  void TerminateInstrument() override {}
  bool CheckTdcConnection() override { return false; }
  bool OpenCard(bool) override { return false; }
  bool InitializeBoard(BOARD_KIND) override { return false; }
  bool IsBoardOpen(BOARD_KIND) const override { return false; }
  int TdcLastError() const override { return 0; }
  void ReadTdcParameters() override {}
  void ProbeTdcTimeRanges() override {}
  int CheckParvelCable() override { return 0; }
  void SetCardTimingSlot(int) override {}
  void SetCardDebugTiming(bool) override {}
  bool CardDebugTiming() const override { return false; }
  std::string BoardName(BOARD_KIND) const override { return {}; }
  void TerminateBoards() override {}
  bool ApplyTiming(BOARD_KIND) override { return false; }
  bool OpenSpectrograph() override { return false; }
  bool SpectrographOpen() const override { return false; }
  void CloseSpectrograph() override {}
  bool ConnectStage() override { return false; }
  void CloseStage() override {}
  bool InitializeMeasManager() override { return false; }
  int MeasureCountingRate() override { return 0; }
  void StartRateMonitor() override {}
  void StopRateMonitor() override {}
  bool IsMeasuring() const override { return false; }
};

}  // namespace program
