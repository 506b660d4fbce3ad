#pragma once
// A simulated TCC900 counting card: its settings with their ranges, a
// histogram page that fills from a model decay as acquisition time passes,
// peak-count and time stops, two signal-rate counters and a calibration
// memory. Every call is serialised by the card's lock, so the UI thread, the
// measurement worker and the rate monitor may call at once. Time comes from
// an injectable millisecond clock; faults can be switched on for tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "sim/tcc900/TCC900CardPort.h"

namespace sim::tcc900 {

// Model of the decay the card records: the channel of the peak holds
// peakRate counts per second of acquisition, the others follow a Gaussian
// rise and an exponential fall, plus a flat background per channel.
struct Decay {
  double peakRate = 2000.0;     // counts per second at the peak channel
  double peakFraction = 0.125;  // peak position as a fraction of the page
  double tauFraction = 0.1;     // decay constant as a fraction of the page
  double riseFraction = 0.01;   // width of the rise as a fraction of the page
  double background = 0.0;      // counts per second in every channel
};

class Card : public plat::DeviceObject, public ::tcc900::CardPort {
 public:
  using Clock = std::function<uint64_t()>;  // milliseconds
  Card();

  uint32_t IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t* returned) override;

  // ---- Kit calls (CardPort)
  uint8_t Initialise() override;
  uint8_t StartAcquisition() override;
  uint8_t StopAcquisition() override;
  uint8_t EraseData(int page) override;
  uint8_t SetTimeRangeIndex(int index) override;
  uint8_t SetDelayIndex(int index) override;
  uint8_t SetNumChansIndex(int index) override;
  uint8_t SetStopMode(const ::tcc900::StopMode& mode) override;
  uint8_t SetTACDAC(int dac, int offset1, int offset2) override;
  uint8_t SetTACTiming(int qStopDelay, int resetLength) override;
  uint8_t SetCFDParams(const ::tcc900::Cfd& start, const ::tcc900::Cfd& stop) override;
  uint8_t SetInputFreqDividers(uint8_t start, uint8_t stop) override;
  uint8_t SetCounterFreqDividers(uint8_t first, uint8_t second) override;
  uint8_t SetDither(uint8_t on) override;
  uint8_t SetADCs(uint8_t adc1, uint8_t adc2) override;
  uint8_t SetReverseData(uint8_t reverse) override;
  uint8_t SetTestMode(uint8_t on) override;
  uint8_t SetTimeAveraging(uint8_t on) override;
  uint8_t CheckAcquiring() override;
  uint8_t GetDataPage(int page, int count, uint32_t* buffer) override;
  uint8_t GetSignalRates(int* start, int* stop) override;
  uint8_t ReadFRAMTACOffsetAdjustValue(int channel, int16_t* value) override;
  uint8_t ReadFRAMDelayValue(int index, float* value) override;
  uint8_t ReadFRAMTACDACValue(int range, uint16_t* value) override;
  uint8_t ReadFRAMCFDThresOffsetValue(int channel, float* value) override;
  uint8_t WriteFRAMTACOffsetAdjustValue(int channel, int16_t value) override;
  uint8_t WriteFRAMDelayValue(int index, float value) override;
  uint8_t WriteFRAMTACDACValue(int range, uint16_t value) override;
  uint8_t WriteFRAMCFDThresOffsetValue(int channel, float value) override;

  // ---- Model
  void SetClock(Clock clock);
  void SetDecay(const Decay& d);
  // A sample's shape in place of the decay's rise and fall: it gives the
  // shape at t0 + i * step ns for i < n (1 at the peak of a bright sample),
  // t = 0 lying at the decay's peak fraction of the page; the page spans the
  // time range's nanoseconds. peakRate and background still scale it. An
  // empty shape restores the decay model.
  using SampleShape = std::function<void(double t0Ns, double stepNs, double* out, size_t n)>;
  void SetSample(SampleShape shape);
  // The detector's dark counts per second, spread evenly over the page and
  // counted by the photon counter, shutter open or closed.
  void SetDarkRate(double cps);
  // Photon statistics: on, every read adds Poisson draws of what the page
  // expects since the last read (a page still never loses counts) and the
  // photon counter is a Poisson draw of its rate; off, the expected counts,
  // rounded.
  void SetNoise(bool on, uint64_t seed = 1);
  // The trigger and photon rates (photons below 0: the page's sum), on the
  // start and stop counters in normal mode and swapped in reverse.
  void SetRates(int start, int stop);
  // The page the model expects after this many seconds of acquisition
  // (channels of the current setting, in the current direction), without
  // noise.
  std::vector<uint32_t> ModelPage(double seconds) const;
  // Seconds of acquisition the histogram holds now.
  double AcquiredSeconds() const;

  // A card taken away answers kNoCard (and "not acquiring") to every call.
  void SetPresent(bool present);

  // ---- Faults
  void FailSetter(const std::string& name, uint8_t status);  // every call of it fails; status 0 clears
  void FailTenChannelRead(bool on);                          // a read of exactly 10 channels fails
  void FailDataReads(bool on);                               // every page read fails
  void FailInitialise(bool on);
  void FailFramReads(bool on);
  void NeverStops(bool on);  // the stop mode is ignored: only StopAcquisition ends a run

  // ---- Programmed state and record
  struct Settings {
    int timeRange = 0, delay = 0, numChans = 0;
    ::tcc900::StopMode stop{0.0f, 2, {0, 0, 0}};
    int dac = 0, offset1 = 0, offset2 = 0, qStopDelay = 2, resetLength = 10;
    ::tcc900::Cfd startCfd{}, stopCfd{};
    uint8_t inputDiv[2]{}, counterDiv[2]{};
    uint8_t dither = 1, adc1 = 1, adc2 = 1, reverse = 0, testMode = 0, timeAveraging = 1;
  };
  Settings Current() const;
  bool Acquiring() const;
  int Channels() const;
  // Kit calls by name, in order (the polls CheckAcquiring, GetDataPage and
  // GetSignalRates are not recorded).
  std::vector<std::string> Calls() const;
  void ClearCalls();

 private:
  uint8_t Setter(const char* name, bool valid, const std::function<void()>& store);
  void Record(const char* name);
  uint8_t Fault(const char* name) const;
  void UpdateLocked(uint64_t now);  // ends a run whose stop was reached
  double SecondsLocked(uint64_t now) const;
  double StopSecondsLocked() const;                    // acquisition seconds at which the stop mode ends the run
  double ShapeLocked(int i, int n) const;              // model shape of channel i of n, 1 at the peak
  const std::vector<double>& PageShapeLocked() const;  // the shape of every channel of the page
  double ChannelRateLocked(const std::vector<double>& shape, size_t i) const;  // counts per second
  void FillLocked(double seconds, uint32_t* out, size_t count) const;
  void FillNoisyLocked(double seconds, uint32_t* out, size_t count);

  mutable std::mutex m_;
  bool present_ = true;
  Clock clock_;
  Decay decay_;
  SampleShape sample_;
  double darkRate_ = 0;
  bool noise_ = false;
  std::mt19937_64 rng_{1};
  std::vector<double> drawn_;          // the noisy page so far
  double drawnSeconds_ = 0;            // acquisition seconds drawn_ holds
  mutable std::vector<double> shape_;  // kept between reads: a page read allocates nothing
  Settings s_;
  // The trigger of a 10 MHz excitation; photons -1: the model's total rate.
  int startRate_ = 10000000, stopRate_ = -1;
  bool initialised_ = false;
  bool running_ = false;
  uint64_t runStartMs_ = 0;
  double bankedSeconds_ = 0;  // acquisition time before the running run
  // Calibration memory.
  float framDelay_[11];
  uint16_t framTacDac_[14];
  int16_t framTacOffset_[2];
  float framCfdOffset_[2];
  // Faults.
  std::vector<std::pair<std::string, uint8_t>> failSetters_;
  bool failTen_ = false, failReads_ = false, failInit_ = false, failFram_ = false, neverStops_ = false;
  std::vector<std::string> calls_;
};

// Registers a card under the kit's interface; the path defaults to a unique
// one. RemoveCard unregisters it: the kit's calls then fail with kNoCard.
std::shared_ptr<Card> AddCard(std::string path = "");
void RemoveCard(const std::string& path);
std::string PathOf(const Card* card);

}  // namespace sim::tcc900
