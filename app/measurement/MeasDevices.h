// What the measurement sequencing needs of the devices, the main frame and
// the application: the instrument controller, the counting board in use, the
// XY stage and the spectrograph binder, each reduced to the calls the
// measurement makes. The program binds them to its controllers; tests bind
// them to simulated devices of their own. Results follow the controllers:
// instrument calls return 0 for success (an instrument result code
// otherwise), board and stage calls 1 for success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/boardfacts/BoardDescription.h"

class CMeasCondition;
class CLifetimeMeasCond;
class CAniMeasCondData;
class CSMCondition;

namespace meas {

// The board's stop condition: the kind (0 peak count, 1 time in s, 2 manual
// or cycles, ...) and its value.
struct StopCondition {
  int32_t Condition = 0;
  float Value = 0.0f;
  bool operator==(const StopCondition&) const = default;
};

// One signal-rate reading as the board reports it: start and stop rates
// (the card per second, the TDC module per 100 ms) and, for the TDC module,
// the two raw counters beside them.
struct SignalRates {
  uint32_t start = 0;
  uint32_t stop = 0;
  uint32_t startCount = 0;
  uint32_t stopCount = 0;
  bool overflow = false;  // the reading passed the given protection limit
};

class IInstrument {
 public:
  virtual ~IInstrument() = default;
  virtual int SetExcitation(bool on) = 0;
  virtual int SetShutter(bool open) = 0;
  virtual bool IsShutterOpen() const = 0;
  virtual bool IsShutterAuto() const = 0;
  // The shutter and the light as the last interrupt found them (the state an
  // interrupt's pause restores on resume): light on when the LED or the
  // trigger output was on.
  virtual void GetSavedState(bool* shutterOpen, bool* excitationOn) const = 0;
  virtual int MoveIris(int position) = 0;
  virtual int IrisOrigin() = 0;
  virtual int GetIrisPosition() const = 0;
  virtual int GetIrisStepMax() const = 0;
  virtual int GratingOrigin() = 0;
  virtual int MoveGrating(int step) = 0;
  virtual int GetGratingPosition() const = 0;
  // Index of the monochromator-table entry nearest to the wavelength.
  virtual int FindNearestIndex(double wavelength) const = 0;
  virtual bool UseMonochromator() const { return true; }
  virtual int SetEmissionPolarizerAngle(int index) = 0;
  virtual int UseExcitationPolarizer(bool use) = 0;
  virtual uint32_t GetPMTProtectLimit() const = 0;
  virtual uint32_t GetCountingRateLimit() const = 0;
  // 0 normal, 1 reverse start/stop mode of the card.
  virtual int GetStartStopMode() const { return 0; }
  // 1 when the query worked; open tells the switch.
  virtual int GetCoverSwitch(int* open) = 0;
  virtual int GetCoverOpenFlag() const = 0;
  virtual void SetCoverOpenFlag(int value) = 0;
  virtual bool IsDummy() const { return false; }
  virtual bool IsInterruptRunning() const { return false; }
  virtual bool HasStickyError() const { return false; }
  // Asks the unit whether it still answers: 0 when it does (or runs as a
  // dummy), else the instrument result of the query.
  virtual int CheckAnswering() { return 0; }
  virtual bool IsIrisAuto() const { return false; }
  virtual std::string GetErrorText(int result) const = 0;
  virtual void WriteLog(const std::string& line) = 0;

  // LED, clock, trigger and filter of the preparation.
  virtual int SelectLED(int led) = 0;
  virtual int SetClockFrequency(int index) = 0;
  virtual int SetTriggerTiming(int timing) = 0;
  virtual int SetTriggerDelay(int delay) = 0;
  virtual int MoveFilter(int index) = 0;
  // 0 the internal LED, 1 or 2 an external light source.
  virtual int GetLightSource() const { return 0; }
  virtual bool IsInternalClock() const { return true; }
  virtual int GetClockFrequencyIndex() const { return 18; }
  // Index of the external light among the timing records.
  virtual int GetExtLightIndex() const { return 0; }
  // Hz of an external light source.
  virtual double GetRepetitionFrequency() const { return 0.0; }
  // nm of an LED; 0 when the instrument has none there.
  virtual double GetLEDWavelength(int led) const {
    (void)led;
    return 0.0;
  }
  virtual double GetMaxWL() const { return 800.0; }
  // The scan threshold (nm) of each filter, in filter order.
  virtual std::vector<int> GetScanFilterThresholds() const { return {}; }
  // The automatic regulation of the pre-measurement dialogs (Easy
  // Measurement's spectrum and series use it in place of the iris flag).
  virtual bool IsPreMeasAutoRegulation() const { return IsIrisAuto(); }
  // The protection limit of the card's settings record: the card and the
  // Parvel board are both judged by the card's rate against it.
  virtual uint32_t GetCardProtectLimit() const { return GetPMTProtectLimit(); }
};

// The set-up values of the board in use that the preparation reads: the
// Parvel board's spectrum set-up (time range, clock index, filter), the
// wavelength offset of an Easy-Measurement scan, the trigger count.
struct BoardSetup {
  int timeRange = -1;  // -1: none
  int frequency = -1;  // -1: none
  int wavelengthOffset = 0;
  int filter = -1;  // -1: none
  int triggerCount = 1;
  int triggerNumber = 1;
  int triggerIndex = 0;  // the set-up's index into the trigger numbers
  // The Parvel board's intensity-adjustment values.
  int integrationTimes = 1;
  double maxCountingRate = 3.0;
  double maxCountToleranceUpper = 0.05;
};

class IBoard {
 public:
  virtual ~IBoard() = default;
  virtual int GetBoardKind() const = 0;  // BOARD_KIND
  // What the program knows of the board's kind.
  const boards::BoardDescription& Description() const { return boards::DescriptionOf(GetBoardKind()); }
  virtual int GetChannelCount() const = 0;
  virtual double GetTimeRange() const = 0;  // ns
  virtual int SetTimeRangeIndex(int index) = 0;
  virtual int GetStopCondition(StopCondition* stop) const = 0;
  virtual int SetStopCondition(const StopCondition& stop) = 0;
  virtual int GetStopValueIndexBase() const { return 0; }
  virtual int GetMeasureMode() const { return 0; }
  virtual int StartMeasurement(int bContinue, int bResetCycles) = 0;
  virtual int StopMeasurement() = 0;
  virtual int IsMeasuring() = 0;
  // Copies count channels of the histogram into data.
  virtual int ReadData(double* data, int count) = 0;
  virtual int GetCountingRate(int* rate) = 0;
  virtual uint32_t GetReadInterval() const = 0;  // ms; 0 reads every pass
  virtual uint32_t GetRateInterval() const { return 100; }
  // limit: the protection limit the overflow report is judged by.
  virtual int GetSignalRates(SignalRates* rates, uint32_t limit) = 0;
  virtual bool IsDummy() const { return false; }
  // TDC module: the gate port, the set-up factor, the reverse flag.
  virtual int GetGatePort() const { return 0; }
  virtual double GetSetupFactor() const { return 10.0; }
  virtual bool IsReverse() const { return false; }
  // The TDC module's set-up steps of the preparation (nothing for the
  // other boards): the measurement information after the time range, the
  // set-up after the timing, the device mode before a spectrum.
  virtual int SendMeasureInfo() { return 1; }
  virtual int ApplySetup() { return 1; }
  virtual int ApplyDeviceMode() { return 1; }
  // The TDC module's CountingRateDebug setting: raw counts go to the frame.
  virtual bool IsCountingRateDebug() const { return false; }
  // TDC counting-loss correction: the switch, and the dead times in ns
  // (false when the module's parameter block is absent).
  virtual bool IsDeadTimeCorrectionOn() const { return false; }
  virtual bool GetDeadTimes(double* fixedNs, double* perRangeNs) const {
    (void)fixedNs;
    (void)perRangeNs;
    return false;
  }

  virtual int GetTimeRangeIndex() const { return 0; }
  virtual BoardSetup GetSetup() const { return {}; }
  // Parvel board: an acquisition cycle runs; the read time-out; the end of
  // the acquisition (stops and frees its buffers); the sum of the last
  // frame; the reads of the running acquisition.
  virtual bool IsAcquisitionRunning() const { return false; }
  virtual void SetReadTimeout(uint32_t ms) { (void)ms; }
  virtual void ReleaseAcquisition() {}
  virtual double GetLastFrameSum() const { return 0.0; }
  virtual int GetReadCount() const { return 0; }
  // TDC module: spectrum connection, the multi-stop end flag, cycles done,
  // the MultistopLightAdjustMethod setting (-1 none).
  virtual int ConnectSpectrum() { return 1; }
  virtual int SetMultiStopEndFlag() { return 1; }
  virtual int GetNumberOfCycle() { return 0; }
  virtual int GetMultistopLightAdjustMethod() const { return -1; }
  // TDC module: whether its multi-stop pre-measurement dialog may be asked
  // for now (the board's pre-measurement flag, taken when it is).
  virtual bool ClaimPreMeasurementDialog() { return true; }
  // The rate of the card installed beside the board, which the detector
  // protection of the card and of the Parvel board reads (the board's own
  // rate when there is no card beside it).
  virtual int GetCardCountingRate(int* rate) { return GetCountingRate(rate); }
  // The cursor channel of the "Cursor" stop: the TDC module judges it
  // itself; the Parvel board is handed the count there before each poll.
  virtual void SetCursorChannel(int channel) { (void)channel; }
  virtual void SetCursorCount(double count) { (void)count; }
  // TDC module: copies the histogram of the running acquisition; 1 when
  // there was one to copy.
  virtual int PullHistogram(double* data, int count) {
    (void)data;
    (void)count;
    return 0;
  }
  // TDC module: the cycles counted when the acquisition started, and the
  // set-up's data-update count.
  virtual int GetStartCycles() const { return 0; }
  virtual int GetDataUpdateCount() const { return 1; }
  // TDC module: the stop the module keeps by itself for a run that adds to
  // a record: its time mode (1 for a time stop, 0 for the others; 1 when
  // set) and its measuring time in 0.1 s.
  virtual int SetModuleTimeMode(int on) {
    (void)on;
    return 1;
  }
  virtual void SetModuleMeasuringTime(int tenths) { (void)tenths; }
};

class IStage {
 public:
  virtual ~IStage() = default;
  virtual bool IsOpen() const = 0;
  virtual bool IsDummy() const { return false; }
  virtual std::string GetTeachingFile() const = 0;
  // 1 loaded; 0 not, with error 0 when the file gave no point, else the
  // stage's code.
  virtual int ReadTeachingFile(const std::string& path, int* error) = 0;
  // Points of the loaded teaching file.
  virtual int GetTeachingPointCount() const = 0;
  virtual int MoveToTeachingPoint(int index) = 0;  // 0 or an error code
  virtual int MoveAbsX(double x) = 0;
  virtual int MoveAbsY(double y) = 0;
  virtual int IsMoving(bool* moving) = 0;  // 0 or an error code
  virtual int Stop() = 0;
  // Where the stage stands; false when it could not be read.
  virtual bool GetPosition(double* x, double* y) = 0;
};

class ISpectrograph {
 public:
  virtual ~ISpectrograph() = default;
  virtual int SetWavelength(double wavelength) = 0;  // 1 moved
};

// The application object's part: Easy Measurement, restart requests and
// the timing application of the board in use.
class IMeasHost {
 public:
  virtual ~IMeasHost() = default;
  virtual bool IsSupportMode() const { return false; }
  virtual void SetRestartRequest(int kind) { (void)kind; }
  // 1 when the light-source timing was applied with the three flags.
  virtual int ApplyTiming(int boardKind, int flag1, int flag2, int flag3) {
    (void)boardKind;
    (void)flag1;
    (void)flag2;
    (void)flag3;
    return 1;
  }
  // Easy Measurement's step (the pre-measurement dialog is asked for only
  // in steps 4 to 6) and its anisotropy step flag (1 the anisotropy pair,
  // 0 the G-factor pair).
  virtual int GetWizardStep() const { return 0; }
  virtual int GetAnisotropyStep() const { return 1; }
  // A new record's measurement information from the condition and the
  // devices' state. False when the host filled nothing: the loop then copies
  // the condition's own fields.
  virtual bool FillProfileInfoFromLifetimeCond(CMeasCondition& out, const CLifetimeMeasCond& cond, bool isIrf) {
    (void)out;
    (void)cond;
    (void)isIrf;
    return false;
  }
  virtual bool FillProfileInfoFromAniCond(CMeasCondition& out, const CAniMeasCondData& cond) {
    (void)out;
    (void)cond;
    return false;
  }
  virtual bool FillProfileInfoFromSMCond(CMeasCondition& out, const CSMCondition& cond, bool isIrf) {
    (void)out;
    (void)cond;
    (void)isIrf;
    return false;
  }
};

}  // namespace meas
