/*
 * Declares the one object that owns the devices and presents them to three sides: the shell, the
 * boards and the measurement manager. Short operations forward inline to a device, while those
 * that need the data manager or several devices are in the source file. Attach supplies the data
 * manager, settings path and main window before the devices are set up. The order of the data
 * members matters, because adapters and manager refer to the devices declared above them.
 */
#pragma once
// The program's devices: the instrument controller, the three counting
// boards in their table, the spectrograph binder, the XY stage and the
// measurement manager, owned for the whole run and reached through the
// shell's device operations.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/boards/BoardServices.h"
#include "app/boards/BoardTable.h"
#include "app/boards/Parvel.h"
#include "app/boards/TCC900.h"
#include "app/boards/TDC.h"
#include "app/instrument/SpectrographPlugin.h"
#include "app/instrument/XYStage.h"
#include "app/instrument/Zantor.h"
#include "app/measurement/MeasManager.h"
#include "app/program/ShellDevices.h"

namespace program {

// The two host interfaces are inherited privately, so outside code cannot convert this object to
// them; the constructor passes this to the boards and the manager, and MeasHost() is the one
// public way in.
class ProgramDevices : public ShellDevices, private IBoardHost, private meas::IMeasHost {
 public:
  ProgramDevices();
  ~ProgramDevices() override;

  void Attach(CDataManager& data, const std::string& iniPath, plat::HWND mainWindow) override;

  int InitializeInstrument(bool full, int useBoard) override;
  std::vector<std::string> InstrumentErrorList() const override { return m_Zantor.Errors(); }
  // Reads the flag kept in memory and does not ask the unit; QueryCoverSwitch does that.
  bool InstrumentCoverOpen() const override { return m_Zantor.m_bCoverOpen.load() != 0; }
  void SetInstrumentCoverOpen(bool open) override { m_Zantor.m_bCoverOpen = open ? 1 : 0; }
  std::string InstrumentLastCommand() const override;
  std::string InstrumentLastValue() const override;
  bool InstrumentDummy() const override { return m_Zantor.IsDummy(); }
  int QueryCoverSwitch() override;
  int SetShutter(int open) override { return m_Zantor.SetShutter(open); }
  void GetClockState(int& startStop, int& frequency, int& source) const override;
  int SetClockState(int startStop, int frequency, int source) override;
  bool UsesExternalLight() const override;
  int ExternalLightIndex() const override;
  void MakeBoardRecordCurrent(int boardKind) override { m_Zantor.SelectRecord(boardKind); }
  int ApplyInstrumentSettings() override;
  double MonochromatorMaxWavelength() const override { return m_Zantor.m_dMaxWL; }
  std::vector<std::string> LedNames() const override { return m_Zantor.m_ledNames; }
  // Copies the values into a new vector, so the caller may keep it after the controller's list
  // changes.
  std::vector<double> LedWavelengths() const override {
    return std::vector<double>(m_Zantor.m_ledWavelengths.begin(), m_Zantor.m_ledWavelengths.end());
  }
  ProfileFillState ProfileState() const override;
  std::string FirmwareVersion() override;
  void WriteLog(const std::string& line) override { m_Zantor.WriteLog(line); }
  void TerminateInstrument() override;

  void RaiseInstrumentInterrupt(const char* text) override;
  // Runs the controller's own attach handler with 0, as for a unit that has gone.
  void RaiseInstrumentDetach() override { CZantor::OnDeviceAttach(m_Zantor.DeviceId(), 0); }
  bool TdcDummy() const override { return m_TDC.m_DummyMode != 0; }
  void RaiseTdcDetach() override { m_TDC.OnDeviceDetached(nullptr); }

  bool CheckTdcConnection() override;
  bool OpenCard(bool debugTiming) override;
  bool InitializeBoard(BOARD_KIND kind) override;
  // The kind indexes the array directly, so it must be a valid board kind. The flag tells how the
  // last open or initialize ended, and TerminateBoards clears it.
  bool IsBoardOpen(BOARD_KIND kind) const override { return m_Open[kind]; }
  int TdcLastError() const override { return m_TdcLastError; }
  void ReadTdcParameters() override { m_TDC.ReadModuleParameters(); }
  void ProbeTdcTimeRanges() override;
  int CheckParvelCable() override { return m_Parvel.CheckConnection() ? 1 : 0; }
  void SetCardTimingSlot(int slot) override { m_TCC900.SetTimingSlot(slot); }
  void SetParvelScanEnd(int wavelength) override { m_Parvel.m_SetupData.EndWavelength = wavelength; }
  // Only stores the flag for CardDebugTiming to return; OpenCard does not use it.
  void SetCardDebugTiming(bool on) override { m_CardDebug = on; }
  bool CardDebugTiming() const override { return m_CardDebug; }
  std::string BoardName(BOARD_KIND kind) const override;
  void TerminateBoards() override;
  void WriteBackCardTiming() override;
  bool ApplyTiming(BOARD_KIND kind) override;

  // Open, like the stage's Connect below, reports success as 1, so any other code becomes false.
  bool OpenSpectrograph() override { return m_Spectrograph.Open() == 1; }
  bool SpectrographOpen() const override { return m_Spectrograph.IsOpen(); }
  void CloseSpectrograph() override { m_Spectrograph.Close(); }
  bool ConnectStage() override { return m_XYStage.Connect() == 1; }
  void CloseStage() override;
  double ClampStageX(double x) const override { return m_XYStage.ClampPositionX(x); }
  double ClampStageY(double y) const override { return m_XYStage.ClampPositionY(y); }

  bool InitializeMeasManager() override;
  int MeasureCountingRate() override;
  // Says first, once for each key, which protection limit of the board in
  // use is none.
  void StartRateMonitor() override;
  void StopRateMonitor() override { m_MeasManager.StopRateMonitor(); }
  void StopMeasurementWorkers() override { m_MeasManager.StopWorkers(); }
  bool IsMeasuring() const override;
  int StartMeasurement(int type, int useStage, const std::string& teachingFile, int* stageError) override {
    return m_MeasManager.StartMeasurement(type, useStage, teachingFile, stageError);
  }
  void SetScanFlags(int preScan, int sampleScan) override { m_MeasManager.SetScanFlags(preScan, sampleScan); }
  CZantor* Instrument() override { return &m_Zantor; }
  CMeasManager* MeasManager() { return &m_MeasManager; }
  // What the measurement manager asks of the program (tests reach it here).
  meas::IMeasHost& MeasHost() { return *this; }
  CCountingBoard* BoardOf(int kind) { return Board(kind); }
  // Each board as its own class, for the dialogs made for that board.
  CTCC900& Card() { return m_TCC900; }
  CParvel& ParvelBoard() { return m_Parvel; }
  CTDC& Tdc() { return m_TDC; }
  CSpectrographPlugin* Spectrograph() { return &m_Spectrograph; }
  // The board in use and the instrument as the measurement manager drives them.
  meas::IBoard* MeasBoard();
  meas::IInstrument* MeasInstrument();
  CXYStage* Stage() override { return &m_XYStage; }
  // Reports the shutter from the current record, not by a new query, and returns true in each
  // case; an unknown shutter shows only as open == -1. So test open for -1 before using it as a
  // yes or no.
  bool ShutterState(int& open, int& automatic) override {
    const CZantorData& r = m_Zantor.Current();
    // A unit that no longer answers leaves the shutter unknown (-1).
    open = m_Zantor.m_control.m_bUnreachable.load() != 0 ? -1 : r.m_shutterOpen;
    automatic = r.m_shutterAuto;
    return true;
  }
  // Changes the current record only. Nothing is sent to the instrument here, and the same holds
  // for SetExternalLightIndex below.
  void SetShutterAutomatic() override { m_Zantor.Current().m_shutterAuto = 1; }
  void SetExternalLightIndex(int index) override { m_Zantor.Current().m_extLightIndex = index; }
  bool EmissionPolarizerConnected() override { return m_Zantor.QueryEmissionPolarizer(); }
  void PointTimingAt(int boardKind) override;
  bool TdcTimingAdjustActive() const override { return m_TDC.m_AdjustActive != 0; }
  int SetPolarizerMode(int kind) override { return m_Zantor.SetPolarizerMode(kind); }
  // Static text lookup, so it works without a connected instrument.
  std::string InstrumentErrorText(int result) const override {
    std::string text;
    CZantor::GetErrorText(result, &text);
    return text;
  }
  // Gives the shell the private four-argument ApplyTiming, which applies without the stored range,
  // unlike the one-argument form.
  int ApplyTimingWith(int kind, int flag1, int flag2, int flag3) override {
    return ApplyTiming(kind, flag1, flag2, flag3);
  }
  // Does nothing until SetHandPlacement has installed a follower, since calling an empty
  // std::function would throw.
  void ExcitationPolarizerPlacedByHand(char placement) override {
    if (m_HandPlacement) m_HandPlacement(placement);
  }
  // Who follows the operator's hand placements (the simulated instrument).
  void SetHandPlacement(std::function<void(char)> follow) { m_HandPlacement = std::move(follow); }

 private:
  // IBoardHost
  std::string SettingsPath() const override { return m_IniPath; }
  void Bye() override;
  const CTimingSettingData* CurrentTDCTiming() override;
  // The measurement manager's overload of ApplyTiming. It differs from the public one by its flags
  // and by an int result, where 1 is success.
  bool StartStopOverride(int* startStopMode) override;
  // meas::IMeasHost
  int ApplyTiming(int boardKind, int flag1, int flag2, int flag3) override;
  // storedRange: the stored state is applied (start-up, a board switch's
  // fallback), so the card's range follows what the timing record serves.
  int ApplyTimingOf(int boardKind, int flag1, int flag2, int flag3, bool storedRange);
  bool FillProfileInfoFromLifetimeCond(CMeasCondition& out, const CLifetimeMeasCond& cond, bool isIrf) override;
  bool FillProfileInfoFromAniCond(CMeasCondition& out, const CAniMeasCondData& cond) override;
  bool FillProfileInfoFromSMCond(CMeasCondition& out, const CSMCondition& cond, bool isIrf) override;

  // Looks the board up in the table; callers check for null before using the result.
  CCountingBoard* Board(int kind);

  // Not owned, and null until Attach; methods that need it check it first.
  CDataManager* m_Data = nullptr;
  std::string m_IniPath;
  std::function<void(char)> m_HandPlacement;
  plat::HWND m_MainWindow = nullptr;
  CZantor m_Zantor;
  CTCC900 m_TCC900;
  CParvel m_Parvel;
  CTDC m_TDC;
  // Holds pointers to the three boards above, which stay owned by this class.
  CBoardTable m_Boards;
  CSpectrographPlugin m_Spectrograph;
  CXYStage m_XYStage;
  // Defined only in the source file, so the constructor and destructor must be there too:
  // unique_ptr needs the full type to delete it.
  struct Adapters;
  // Declared after the devices it refers to and before the manager that uses it, so it is
  // destroyed between them. Moving it would leave dangling references during shutdown.
  std::unique_ptr<Adapters> m_Adapters;
  CMeasManager m_MeasManager;  // last: its workers stop before the devices go
  // Indexed by board kind. The three initial values match the board kinds, so a new kind needs a
  // look here, in the adapters' bindings and in the constructor.
  bool m_Open[kBoardKindCount] = {false, false, false};
  bool m_CardDebug = false;
  // Filled by StartRateMonitor and never cleared, so a restart of the monitor does not repeat a
  // warning.
  std::set<std::string> m_ToldLimits;  // protection keys said to be none
  int m_TdcLastError = 0;
};

}  // namespace program
