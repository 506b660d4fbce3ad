#pragma once
// What the board dialogs need of the instrument, the boards and the
// measurement manager, as small interfaces: the dialogs are built and tested
// against these, and the program hands them adapters over its controllers.
// Calls marked "worker" are made from the regulation thread; an implementation
// holds its own device lock around them.
#include <cstdint>
#include <string>
#include <vector>

// The instrument controller as the board dialogs drive it. Results are the
// instrument's result codes: 0 is success.
class IBoardDialogInstrument {
 public:
  virtual ~IBoardDialogInstrument() = default;
  virtual int MoveIris(int position) = 0;  // worker
  virtual int GetIrisPosition() const = 0;
  // Highest iris position the instrument has (its iris step count).
  virtual int GetIrisMax() const = 0;
  virtual int SetExcitation(bool on) = 0;  // worker
  virtual int SetShutter(bool open) = 0;   // worker
  // The instrument record's shutter control: the shutter is driven at all.
  virtual bool HasShutterControl() const = 0;
  virtual int GratingOrigin() = 0;               // worker
  virtual int MoveGrating(double position) = 0;  // worker
  // The grating is to be found again before it is moved.
  virtual bool GratingNeedsOrigin() const = 0;
  virtual std::string GetErrorText(int result) const = 0;
  virtual uint32_t GetCountingRateLimit(int mode) const = 0;
  // Detector-protection limit of a mode (TDC mode when the TDC module is in
  // use, else 0).
  virtual uint32_t GetPMTProtectLimit(int mode) const = 0;
  virtual bool DetectorFailed() const = 0;
  virtual bool IsDummy() const = 0;
  // The current record's iris-automatic flag of the running measurement.
  virtual void SetIrisAuto(bool on) = 0;
};

// Stop condition of a board: index in its mode's list and its value.
struct BoardStopCondition {
  int index = 0;
  float value = 0.0f;
  bool operator==(const BoardStopCondition&) const = default;
};

// The measurement manager and the main frame's services around a
// pre-measurement dialog.
class IPreMeasureServices {
 public:
  virtual ~IPreMeasureServices() = default;
  // The measurement manager's stop request.
  virtual bool StopRequested() const = 0;
  // The main frame switches the excitation off itself at the end (an
  // instrument interrupt is being handled).
  virtual bool ExcitationOffAtEnd() const = 0;
  // The over-light recovery box with the message of textId (with "PMT ON"
  // when pmtOn); true for its OK.
  virtual bool RunOverLightRecovery(unsigned textId, bool pmtOn) = 0;
  enum class Detector { kOther, kDorvik, kHPD };
  virtual Detector GetDetector() const = 0;
  // Re-initialises the detector in mode 2; true for OK.
  virtual bool ReinitializeDetector() = 0;
  // Marks a failed detector: the instrument's failure flag set, the devices
  // not ready.
  virtual void SetDetectorFailed() = 0;
  // Measures the counting rate again (shutter kept closed); true on success.
  virtual bool MeasureCountingRate() = 0;
  // Tells the main window that the detector failed (instrument interrupt 0).
  virtual void RaiseInstrumentIrq0() = 0;
  // Skips the wavelength being measured (progress dialogs).
  virtual void SkipWavelength() {}
};

// Settings of the data manager the regulation reads.
struct RegulationSettings {
  int monochromatorType = 0;  // 0: the instrument's own monochromator
  double gratingPosition = 0.0;
  int multistopLightAdjustMethod = 0;  // 1: corrected by the rate ratio
  double irisAdjustOffset = 0.002;
  double irisAdjustTolerance = 0.005;
  double minRateRatio = 0.001;
};

// The USB TDC module's board as its pre-measurement and progress dialogs use
// it.
class ITDCDialogBoard {
 public:
  virtual ~ITDCDialogBoard() = default;
  struct AdjustData {
    std::vector<int> AdjustIntegCount;        // per time range
    std::vector<double> CountingRateWarning;  // % per time range
    double MaxCountingRate = 3.0;             // %
    double BaseTimeCh = 50000.0;
    double MaxCountToleranceUpper = 0.05;
    double MaxCountToleranceLower = 0.05;
    bool operator==(const AdjustData&) const = default;
  };
  virtual AdjustData GetAdjustData() const = 0;
  virtual void SetAdjustData(const AdjustData& data) = 0;
  virtual BoardStopCondition GetStopCondition() const = 0;
  virtual void SetStopCondition(const BoardStopCondition& cond) = 0;  // worker
  // Data-update count of the set-up; at least 1.
  virtual int GetDataUpdateCount() const = 0;
  virtual int GetTimeRangeIndex() const = 0;
  virtual int GetChannelIndex() const = 0;
  virtual int GetMode() const = 0;          // measurement mode of the current range
  virtual double GetTimeRange() const = 0;  // ns
  virtual int GetChannelCount() const = 0;
  virtual double GetTimePerChannel(int channelIndex, int timeRangeIndex) const = 0;
  virtual bool IsReverse() const = 0;
  virtual bool IsDummy() const = 0;
  // Worker calls; false on failure.
  virtual bool GetCountingRate(uint32_t* startRate, uint32_t* stopRate) = 0;
  virtual bool ApplySetup() = 0;
  virtual bool StartMeasurement() = 0;
  virtual bool ReadData(std::vector<double>& data) = 0;
  virtual bool IsMeasuring() = 0;
  virtual void MeasureStop() = 0;
  // Sum of the last frame folded into the accumulation.
  virtual double LastFrameSum() const = 0;
  // Rate ratio of the four signal counters with a dark offset.
  virtual double GetSignalRatio(int darkOffset) = 0;
  // Restores the module's count value.
  virtual void SetCountModeStopCondition(int count) = 0;
};
