#pragma once
// What the instrument dialogs use of the instrument controller, the counting
// board in use, the XY stage and the clock. The dialogs see only these
// interfaces; the program binds them to its controller, board and stage,
// and the tests to simulated ones. Results are the controller's result codes
// (0 done, non-zero a failure whose text ErrorText gives).
#include <cstdint>
#include <string>
#include <vector>

namespace boards {
struct TimingFlags;
}

// The fields of the instrument's current state record that the dialogs read.
struct InstrumentRecord {
  int32_t IrisPosition = 1;
  int32_t IrisAutomatic = 0;
  int32_t ShutterAutomatic = 0;  // the shutter select
  int32_t ShutterOpen = 0;
  int32_t LightSourceMode = 0;  // 0 internal LED, 1 external light, 2 external light on the external clock
  int32_t ExtLightIndex = 0;
  int32_t ClockSource = 0;  // 0 internal, 1 external
  int32_t FrequencyIndex = 18;
  int32_t LEDIndex = 0;
  int32_t GratingPosition = 0;
  int32_t FilterIndex = 0;
  int32_t TriggerOut = 0;
  double RepetitionFrequency = 10.0;  // Hz
  bool operator==(const InstrumentRecord&) const = default;
};

class InstrumentAccess {
 public:
  virtual ~InstrumentAccess() = default;

  // ---- Configuration and state
  virtual bool DummyMode() const = 0;
  virtual int DetectorType() const = 0;  // 0 HPD, 1 Dorvik
  virtual int DorvikTargetVoltage() const = 0;
  virtual InstrumentRecord Current() const = 0;
  // Whether the cached state says the cooler / the high voltage is on.
  virtual bool CachedCoolerOn() const = 0;
  virtual bool CachedHighVoltageOn() const = 0;
  // The controller's own copy of the detector control voltage.
  virtual int CurrentVoltage() const = 0;
  virtual void SetCurrentVoltage(int v) = 0;
  // Record and cache together.
  virtual void SetCoolerState(bool on) = 0;
  virtual void SetHighVoltageState(bool on) = 0;
  virtual void SetShutterAutomatic(int on) = 0;
  virtual void ClearTriggerOutFlag() = 0;
  // Record only.
  virtual void SetIrisAutomatic(int on) = 0;
  // The controller's cover flag (set while the cover warning waits).
  virtual void SetCoverFlag(bool open) = 0;

  // ---- Tables
  virtual std::vector<std::string> LEDNames() const = 0;
  virtual std::vector<double> LEDWavelengths() const = 0;
  virtual std::vector<std::string> FilterNames() const = 0;
  virtual std::vector<double> MonochromatorWavelengths() const = 0;  // by grating position
  virtual double MinEmissionWavelength() const = 0;
  virtual double MaxEmissionWavelength() const = 0;

  // ---- Queries (through the transport)
  virtual int GetCoverSwitch(int* closed) = 0;     // ?CSW: 1 closed
  virtual int GetCoolerStatus(int* ready) = 0;     // ?PCS: 1 cooled
  virtual int GetDetectorVoltage(int* volts) = 0;  // ?PVC

  // ---- Commands
  virtual int CoolerOn() = 0;                     // PCL O
  virtual int SetHighVoltage(bool on) = 0;        // PHV O / PHV F
  virtual int SetDetectorVoltage(int value) = 0;  // PVC value
  virtual int RampDownDetectorVoltage() = 0;      // the controller's ramp down and high voltage off
  virtual int SetTriggerOut(int on) = 0;          // TRO
  virtual int MoveIris(int position) = 0;         // absolute position from 1
  virtual int SetShutter(int open) = 0;
  virtual int SetExcitation(int on) = 0;
  virtual int SelectLED(int index) = 0;
  virtual int MoveGrating(int position) = 0;
  virtual int MoveFilter(int index) = 0;
  virtual int SetClockFrequency(int index) = 0;

  // The text of a non-zero result.
  virtual std::string ErrorText(int result) const = 0;
};

// The counting board in use, as the regulation dialog sees it.
class BoardAccess {
 public:
  virtual ~BoardAccess() = default;
  virtual int BoardKind() const = 0;  // 0 card, 1 photon-counting board, 2 TDC module
  virtual std::vector<std::string> GetTimeRangeList() const = 0;
  virtual int GetTimeRangeIndex() const = 0;
  virtual int SetTimeRangeIndex(int index) = 0;
  virtual int GetChannelIndex() const = 0;
};

// The program's re-application of the timing settings of the board in use.
class TimingAccess {
 public:
  virtual ~TimingAccess() = default;
  virtual int ApplyTiming(int boardKind, const boards::TimingFlags& flags) = 0;
};

// The XY stage and its controller, as the set-up dialog sees them. Results
// are the stage's error codes (0 success).
struct StageLimits {
  double MinX = 0.0, MaxX = 0.0, MinY = 0.0, MaxY = 0.0;
  double ResolutionX = 0.002, ResolutionY = 0.002;
  double HomeX = 0.0, HomeY = 0.0;
};

class StageAccess {
 public:
  virtual ~StageAccess() = default;
  virtual bool DummyMode() const = 0;
  virtual StageLimits Limits() const = 0;
  virtual double SimulatedX() const = 0;
  virtual double SimulatedY() const = 0;
  virtual void SetSimulated(double x, double y) = 0;
  virtual int GetPositionX(double* x) = 0;
  virtual int GetPositionY(double* y) = 0;
  virtual int MoveAbsX(double x) = 0;
  virtual int MoveAbsY(double y) = 0;
  virtual int MoveToHome() = 0;
  virtual int IsMoving(int* moving) = 0;
  // Waits until the stage reports no motion (bounded by the stage itself).
  virtual int WaitForStop() = 0;
  // Reads a teaching file's points, clamped and rounded; false without one.
  virtual bool ParseTeachingFile(const std::string& path, std::vector<double>* x, std::vector<double>* y) = 0;
  virtual std::string ErrorText(int code) const = 0;
};

// The millisecond clock of the dialogs' waits; tests run it without sleeping.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual uint32_t Now() = 0;
  virtual void Sleep(uint32_t ms) = 0;
  // The program's clock.
  static WaitClock& System();
};
