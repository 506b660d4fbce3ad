/*
 * Computes a histogram page from time instead of collecting events: a read multiplies or draws
 * each channel's count rate over the seconds acquired so far. Starting and stopping only move time
 * between the open run (runStartMs_) and bankedSeconds_. No timer ends a run; a stop that has been
 * reached takes effect when a later call compares the clock with the limit. Methods ending in
 * Locked expect the caller to hold m_, while the public ones take it themselves. A registry at the
 * end of the file ties cards to device paths.
 */
#include "sim/tcc900/TCC900Card.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace sim::tcc900 {
namespace {

using namespace ::tcc900;

// Page length for each numChans index. The index is used unchecked, so it relies on
// SetNumChansIndex admitting 0 to 3 only, and the largest entry must not exceed kMaxChannels, the
// limit for a read.
constexpr int kChannels[4] = {512, 1024, 2048, 4096};
// Full scale of each time-range index in ns.
constexpr double kRangeNs[14] = {2.5, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000};

struct Registered {
  std::string path;
  std::shared_ptr<Card> card;
};
// Guards g_cards. RemoveCard takes a card's own lock while holding this one, so code that holds a
// card's lock must not ask for this one.
std::mutex g_registryLock;
std::vector<Registered> g_cards;
// Atomic because AddCard takes its number before it locks the registry.
std::atomic<int> g_nextPath{0};

// A steady clock does not jump when the system time is set. The elapsed time is an unsigned
// difference, which would wrap to a huge value if the clock ran backwards.
uint64_t SteadyMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }
bool Flag(uint8_t v) { return v <= 1; }
// The limits are inclusive; NaN and infinities are rejected, and one bad field rejects the whole
// record.
bool CfdValid(const Cfd& c) {
  auto ok = [](float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; };
  return ok(c.threshold, -500.0f, 500.0f) && ok(c.thresholdOffset, -100.0f, 100.0f) &&
         ok(c.zeroCrossLevel, -100.0f, 100.0f);
}

}  // namespace

Card::Card() : clock_(SteadyMs) {
  // The calibration slots start with different values: delays run from 1.5 at index 0 to 4.0 at
  // index 10, and the range values from 3400 at index 0 to 3530 at index 13.
  for (int i = 0; i < 11; ++i) framDelay_[i] = 1.5f + 0.25f * static_cast<float>(i);
  for (int r = 0; r < 14; ++r) framTacDac_[r] = static_cast<uint16_t>(3400 + 10 * r);
  framTacOffset_[0] = 5;
  framTacOffset_[1] = -3;
  framCfdOffset_[0] = 0.5f;
  framCfdOffset_[1] = -0.25f;
}

uint32_t Card::IoControl(uint32_t code, const void*, uint32_t, void* out, uint32_t outSize, uint32_t* returned) {
  if (code != kIoctlPort || !out || outSize < sizeof(CardPort*)) return plat::ERROR_INVALID_FUNCTION;
  // Card has two base classes, so the conversion to CardPort* may shift the address. It has to
  // happen before the pointer is written through the untyped buffer, as the reader takes the bytes
  // for a CardPort*. The pointer carries no ownership: the card must outlive its use.
  CardPort* port = this;
  *static_cast<CardPort**>(out) = port;
  if (returned) *returned = sizeof(CardPort*);
  return plat::ERROR_SUCCESS;
}

void Card::Record(const char* name) { calls_.emplace_back(name); }

// Only Setter asks for this, so an entry affects the Set calls and the WriteFRAM calls, not
// Initialise, the run control or the reads.
uint8_t Card::Fault(const char* name) const {
  for (auto& [n, status] : failSetters_)
    if (n == name) return status;
  return kOk;
}

// Common path of the calls that store a value. The call is recorded even if it then fails, and the
// first failing check decides the status: no card, not initialised, injected fault, bad parameter.
// The store callback runs under m_, which is not recursive, so it may only assign members and must
// not call a method that locks.
uint8_t Card::Setter(const char* name, bool valid, const std::function<void()>& store) {
  std::lock_guard lock(m_);
  Record(name);
  if (!present_) return kNoCard;
  if (!initialised_) return kNotInitialised;
  if (uint8_t f = Fault(name)) return f;
  if (!valid) return kBadParameter;
  store();
  return kOk;
}

uint8_t Card::Initialise() {
  std::lock_guard lock(m_);
  Record("InitialiseDLL");
  if (!present_) return kNoCard;
  if (failInit_) return kCardFault;
  // Only the flag changes: settings, counts and a run in progress survive a repeated call.
  initialised_ = true;
  return kOk;
}

// Gives the limit on the same scale as bankedSeconds_, that is, in total seconds since the last
// erase. Infinity means that no limit applies, and it works unchanged in the comparisons and
// minimums of the callers.
double Card::StopSecondsLocked() const {
  if (neverStops_) return INFINITY;
  const double value = s_.stop.value;
  switch (s_.stop.condition) {
    case 0: {  // the peak channel reaches the value
      const std::vector<double>& shape = PageShapeLocked();
      const double top = shape.empty() ? 0.0 : *std::max_element(shape.begin(), shape.end());
      // This is ChannelRateLocked for the highest channel. With peakRate 2000, a top of 1, no
      // background and no dark counts, a stop value of 1000 gives 0.5 s. A rate of zero can never
      // reach the value, hence the infinity below.
      const double rate = decay_.peakRate * top + decay_.background + darkRate_ / static_cast<double>(shape.size());
      return rate > 0 ? std::max(0.0, value) / rate : INFINITY;
    }
    case 1:  // this run has lasted the value in seconds
      // The banked time is added because the limit counts from the erase: with 3 s banked and a
      // value of 5, the run ends at 8 s in total, and a further run would end at 13 s.
      return bankedSeconds_ + std::max(0.0, value);
    default:  // manual and external stops come from outside
      return INFINITY;
  }
}

double Card::SecondsLocked(uint64_t now) const {
  if (!running_) return bankedSeconds_;
  const double run = static_cast<double>(now - runStartMs_) / 1000.0;
  // The cap keeps time after the stop out of the page even if no call has closed the run yet.
  return std::min(bankedSeconds_ + run, StopSecondsLocked());
}

void Card::UpdateLocked(uint64_t now) {
  if (!running_) return;
  const double limit = StopSecondsLocked();
  const double t = bankedSeconds_ + static_cast<double>(now - runStartMs_) / 1000.0;
  if (t >= limit) {
    // Banks the limit rather than t, so a late poll adds no counts: with a limit of 8 s and a
    // first poll at 9.2 s, 8 s are kept.
    bankedSeconds_ = limit;
    running_ = false;
  }
}

uint8_t Card::StartAcquisition() {
  std::lock_guard lock(m_);
  Record("StartAcquisition");
  if (!present_) return kNoCard;
  if (!initialised_) return kNotInitialised;
  const uint64_t now = clock_();
  // Closes a run that reached its stop without being polled. Otherwise running_ would still be
  // true and the start would be ignored.
  UpdateLocked(now);
  // Starting during a run succeeds and changes nothing. A new run adds to the banked time, so a
  // fresh histogram needs EraseData first.
  if (!running_) {
    running_ = true;
    runStartMs_ = now;
  }
  return kOk;
}

uint8_t Card::StopAcquisition() {
  std::lock_guard lock(m_);
  Record("StopAcquisition");
  if (!present_) return kNoCard;
  if (!initialised_) return kNotInitialised;
  const uint64_t now = clock_();
  // Must come before running_ is cleared, because SecondsLocked returns only the banked time for a
  // stopped card.
  bankedSeconds_ = SecondsLocked(now);
  running_ = false;
  return kOk;
}

uint8_t Card::EraseData(int page) {
  std::lock_guard lock(m_);
  Record("EraseData");
  if (!present_) return kNoCard;
  if (!initialised_) return kNotInitialised;
  if (page != 0) return kBadParameter;
  bankedSeconds_ = 0;
  // A run in progress goes on after the erase, counting from zero at this moment.
  runStartMs_ = clock_();
  drawn_.clear();
  drawnSeconds_ = 0;
  return kOk;
}

uint8_t Card::SetTimeRangeIndex(int index) {
  return Setter("SetTimeRangeIndex", InRange(index, 0, 13), [&] { s_.timeRange = index; });
}
uint8_t Card::SetDelayIndex(int index) {
  return Setter("SetDelayIndex", InRange(index, 0, 11), [&] { s_.delay = index; });
}
uint8_t Card::SetNumChansIndex(int index) {
  // A changed page length makes the next noisy read start its draws again, as the old counts no
  // longer fit the channels.
  return Setter("SetNumChansIndex", InRange(index, 0, 3), [&] { s_.numChans = index; });
}
uint8_t Card::SetStopMode(const StopMode& mode) {
  // The value must be finite and not negative even for the manual and external modes, which do not
  // use it. The extra words are stored unchecked and do not influence the stop.
  const bool valid = InRange(mode.condition, 0, 3) && std::isfinite(mode.value) && mode.value >= 0;
  return Setter("SetStopMode", valid, [&] { s_.stop = mode; });
}
uint8_t Card::SetTACDAC(int dac, int offset1, int offset2) {
  // The offset registers are signed 16-bit, as the calibration memory's
  // offset adjustments are.
  const bool valid =
      InRange(dac, 0, 4095) && InRange(offset1, INT16_MIN, INT16_MAX) && InRange(offset2, INT16_MIN, INT16_MAX);
  return Setter("SetTACDAC", valid, [&] {
    s_.dac = dac;
    s_.offset1 = offset1;
    s_.offset2 = offset2;
  });
}
uint8_t Card::SetTACTiming(int qStopDelay, int resetLength) {
  return Setter("SetTACTiming", InRange(qStopDelay, 0, 255) && InRange(resetLength, 0, 255), [&] {
    s_.qStopDelay = qStopDelay;
    s_.resetLength = resetLength;
  });
}
uint8_t Card::SetCFDParams(const Cfd& start, const Cfd& stop) {
  return Setter("SetCFDParams", CfdValid(start) && CfdValid(stop), [&] {
    s_.startCfd = start;
    s_.stopCfd = stop;
  });
}
uint8_t Card::SetInputFreqDividers(uint8_t start, uint8_t stop) {
  return Setter("SetInputFreqDividers", start <= 3 && stop <= 3, [&] {
    s_.inputDiv[0] = start;
    s_.inputDiv[1] = stop;
  });
}
uint8_t Card::SetCounterFreqDividers(uint8_t first, uint8_t second) {
  return Setter("SetCounterFreqDividers", first <= 3 && second <= 3, [&] {
    s_.counterDiv[0] = first;
    s_.counterDiv[1] = second;
  });
}
uint8_t Card::SetDither(uint8_t on) {
  return Setter("SetDither", Flag(on), [&] { s_.dither = on; });
}
uint8_t Card::SetADCs(uint8_t adc1, uint8_t adc2) {
  return Setter("SetADCs", Flag(adc1) && Flag(adc2), [&] {
    s_.adc1 = adc1;
    s_.adc2 = adc2;
  });
}
uint8_t Card::SetReverseData(uint8_t reverse) {
  return Setter("SetReverseData", Flag(reverse), [&] { s_.reverse = reverse; });
}
uint8_t Card::SetTestMode(uint8_t on) {
  return Setter("SetTestMode", Flag(on), [&] { s_.testMode = on; });
}
uint8_t Card::SetTimeAveraging(uint8_t on) {
  return Setter("SetTimeAveraging", Flag(on), [&] { s_.timeAveraging = on; });
}

uint8_t Card::CheckAcquiring() {
  std::lock_guard lock(m_);
  if (!present_ || !initialised_) return 0;
  // The poll itself ends a run that is due. An absent or uninitialised card returns 0 above, since
  // a non-zero status here would read as "acquiring".
  UpdateLocked(clock_());
  return running_ ? 1 : 0;
}

// Up to the peak a Gaussian, after it an exponential, both 1 at the peak so that they join. With
// the default decay and n = 512 the peak is channel 64 and tau 51.2 channels, so channel 115 gets
// exp(-51/51.2), about 0.37. The lower bounds of 0.5 keep the divisors from reaching zero on
// narrow shapes.
double Card::ShapeLocked(int i, int n) const {
  const int peak = std::clamp(static_cast<int>(decay_.peakFraction * n), 0, n - 1);
  const double rise = std::max(0.5, decay_.riseFraction * n);
  const double tau = std::max(0.5, decay_.tauFraction * n);
  const double d = i - peak;
  return i <= peak ? std::exp(-0.5 * (d / rise) * (d / rise)) : std::exp(-d / tau);
}

// Recomputes shape_ and returns a reference to it. The next call overwrites the same vector, so
// the result is valid only while m_ is held and until then.
const std::vector<double>& Card::PageShapeLocked() const {
  const int n = kChannels[s_.numChans];
  shape_.resize(static_cast<size_t>(n));
  if (sample_) {
    const int peak = std::clamp(static_cast<int>(decay_.peakFraction * n), 0, n - 1);
    const double step = kRangeNs[s_.timeRange] / n;
    // Time zero is put at the peak channel: for 512 channels over 50 ns the step is about 0.098
    // ns, and a peak at channel 64 makes the first channel -6.25 ns. The callback runs under m_
    // and must not call back into the card.
    sample_(-peak * step, step, shape_.data(), shape_.size());
  } else {
    for (int i = 0; i < n; ++i) shape_[static_cast<size_t>(i)] = ShapeLocked(i, n);
  }
  return shape_;
}

double Card::ChannelRateLocked(const std::vector<double>& shape, size_t i) const {
  // The dark rate belongs to the whole page and is divided among its channels, so summing over the
  // page gives it back in full.
  return decay_.peakRate * shape[i] + decay_.background + darkRate_ / static_cast<double>(shape.size());
}

// Applies the present rates to the entire time, so without noise a change of the decay or sample
// rescales counts already shown. At 2000 counts per second and 0.25 s a channel reads 500.
void Card::FillLocked(double seconds, uint32_t* out, size_t count) const {
  const std::vector<double>& shape = PageShapeLocked();
  const size_t m = std::min(count, shape.size());
  // The reverse flag tells the card that photons start and the excitation
  // stops: the card turns that reversed time axis back, so the page is in
  // time order for either direction.
  for (size_t i = 0; i < m; ++i) {
    const double v = ChannelRateLocked(shape, i) * seconds;
    // Clamped before the cast, because converting a double outside the range of uint32_t is
    // undefined.
    out[i] = static_cast<uint32_t>(std::clamp(std::round(v), 0.0, 4294967295.0));
  }
  // A buffer longer than the page is filled up with zeros: a read of 4096 from a 512-channel page
  // ends in 3584 of them.
  std::fill(out + m, out + count, 0u);
}

// Draws what arrived since the last read under the optics of now, so that a
// change of the light mid-run changes only what comes after it.
void Card::FillNoisyLocked(double seconds, uint32_t* out, size_t count) {
  const std::vector<double>& shape = PageShapeLocked();
  // Counts drawn for another page length or for a longer time cannot be continued, so the page is
  // drawn anew from zero seconds.
  if (drawn_.size() != shape.size() || seconds < drawnSeconds_) {
    drawn_.assign(shape.size(), 0.0);
    drawnSeconds_ = 0;
  }
  const double dt = seconds - drawnSeconds_;
  if (dt > 0) {
    for (size_t i = 0; i < shape.size(); ++i) {
      const double mean = ChannelRateLocked(shape, i) * dt;
      // The distribution requires a mean above zero. Sums of independent Poisson draws are again
      // Poisson, so the statistics do not depend on how often the page is read: reads at 1.0 s and
      // 1.5 s add a draw of mean 1000 for a rate of 2000.
      if (mean > 0) drawn_[i] += static_cast<double>(std::poisson_distribution<uint64_t>(mean)(rng_));
    }
    drawnSeconds_ = seconds;
  }
  const size_t m = std::min(count, drawn_.size());
  // The total is kept as a double and limited only on output, so a full channel stays at the
  // maximum instead of wrapping.
  for (size_t i = 0; i < m; ++i) out[i] = static_cast<uint32_t>(std::min(drawn_[i], 4294967295.0));
  std::fill(out + m, out + count, 0u);
}

// Takes the seconds as given: neither the stop mode, the noise nor the injected faults apply.
std::vector<uint32_t> Card::ModelPage(double seconds) const {
  std::lock_guard lock(m_);
  std::vector<uint32_t> page(static_cast<size_t>(kChannels[s_.numChans]));
  FillLocked(seconds, page.data(), page.size());
  return page;
}

// Fills the caller's buffer in place: a page read allocates nothing.
uint8_t Card::GetDataPage(int page, int count, uint32_t* buffer) {
  std::lock_guard lock(m_);
  if (!present_) return kNoCard;
  if (!initialised_) return kNotInitialised;
  if (page != 0 || count < 1 || count > kMaxChannels || !buffer) return kBadParameter;
  if (failReads_ || (failTen_ && count == 10)) return kCardFault;
  const uint64_t now = clock_();
  // The same clock reading serves the stop check and the page, so both describe one instant.
  UpdateLocked(now);
  if (noise_)
    FillNoisyLocked(SecondsLocked(now), buffer, static_cast<size_t>(count));
  else
    FillLocked(SecondsLocked(now), buffer, static_cast<size_t>(count));
  return kOk;
}

uint8_t Card::GetSignalRates(int* start, int* stop) {
  std::lock_guard lock(m_);
  if (!present_) return kNoCard;
  if (!initialised_) return kNotInitialised;
  if (!start || !stop) return kBadParameter;
  int trigger = startRate_, photons = stopRate_;
  // A negative stopRate_ asks for the model's rate. It does not depend on a run being active. A
  // fixed rate is passed on without noise.
  if (photons < 0) {
    const std::vector<double>& shape = PageShapeLocked();
    double total = 0;
    for (size_t i = 0; i < shape.size(); ++i) total += ChannelRateLocked(shape, i);
    // Keeps the total below the int maximum of about 2.147e9. A Poisson draw at this mean scatters
    // by only about 45000, so it fits as well.
    total = std::min(total, 2.0e9);
    photons = noise_ && total > 0 ? static_cast<int>(std::poisson_distribution<int64_t>(total)(rng_))
                                  : static_cast<int>(std::lround(total));
  }
  // In reverse the photons start and the excitation stops.
  *start = s_.reverse ? photons : trigger;
  *stop = s_.reverse ? trigger : photons;
  return kOk;
}

uint8_t Card::ReadFRAMTACOffsetAdjustValue(int channel, int16_t* value) {
  std::lock_guard lock(m_);
  Record("ReadFRAMTACOffsetAdjustValue");
  if (!present_) return kNoCard;
  if (!initialised_) return kNotInitialised;
  // In the calibration reads an injected fault takes precedence over a bad argument, the reverse
  // of GetDataPage. The caller's value is left untouched on any failure.
  if (failFram_) return kCardFault;
  if (!InRange(channel, 0, 1) || !value) return kBadParameter;
  *value = framTacOffset_[channel];
  return kOk;
}
uint8_t Card::ReadFRAMDelayValue(int index, float* value) {
  std::lock_guard lock(m_);
  Record("ReadFRAMDelayValue");
  if (!present_) return kNoCard;
  if (!initialised_) return kNotInitialised;
  if (failFram_) return kCardFault;
  // Ends at 10, one less than SetDelayIndex accepts, because framDelay_ has eleven entries.
  if (!InRange(index, 0, 10) || !value) return kBadParameter;
  *value = framDelay_[index];
  return kOk;
}
uint8_t Card::ReadFRAMTACDACValue(int range, uint16_t* value) {
  std::lock_guard lock(m_);
  Record("ReadFRAMTACDACValue");
  if (!present_) return kNoCard;
  if (!initialised_) return kNotInitialised;
  if (failFram_) return kCardFault;
  if (!InRange(range, 0, 13) || !value) return kBadParameter;
  *value = framTacDac_[range];
  return kOk;
}
uint8_t Card::ReadFRAMCFDThresOffsetValue(int channel, float* value) {
  std::lock_guard lock(m_);
  Record("ReadFRAMCFDThresOffsetValue");
  if (!present_) return kNoCard;
  if (!initialised_) return kNotInitialised;
  if (failFram_) return kCardFault;
  if (!InRange(channel, 0, 1) || !value) return kBadParameter;
  *value = framCfdOffset_[channel];
  return kOk;
}
// The writes go through Setter, so FailSetter can make them fail by name, while FailFramReads
// leaves them alone. A written value lives as long as this object.
uint8_t Card::WriteFRAMTACOffsetAdjustValue(int channel, int16_t value) {
  return Setter("WriteFRAMTACOffsetAdjustValue", InRange(channel, 0, 1), [&] { framTacOffset_[channel] = value; });
}
uint8_t Card::WriteFRAMDelayValue(int index, float value) {
  return Setter("WriteFRAMDelayValue", InRange(index, 0, 10) && std::isfinite(value),
                [&] { framDelay_[index] = value; });
}
uint8_t Card::WriteFRAMTACDACValue(int range, uint16_t value) {
  return Setter("WriteFRAMTACDACValue", InRange(range, 0, 13), [&] { framTacDac_[range] = value; });
}
uint8_t Card::WriteFRAMCFDThresOffsetValue(int channel, float value) {
  return Setter("WriteFRAMCFDThresOffsetValue", InRange(channel, 0, 1) && std::isfinite(value),
                [&] { framCfdOffset_[channel] = value; });
}

void Card::SetPresent(bool present) {
  std::lock_guard lock(m_);
  // Initialisation, settings and calibration are kept, so a card that is made present again
  // answers without a new Initialise.
  present_ = present;
  if (!present) running_ = false;
}

void Card::SetClock(Clock clock) {
  std::lock_guard lock(m_);
  // An empty clock restores the real one. runStartMs_ is not converted, so change clocks only
  // between runs. The clock is called under m_ and must not use the card.
  clock_ = clock ? std::move(clock) : Clock(SteadyMs);
}
void Card::SetDecay(const Decay& d) {
  std::lock_guard lock(m_);
  // drawn_ is left as it is, so with noise on the counts already drawn stay and the new decay
  // applies to the time after the last read.
  decay_ = d;
}

void Card::SetDarkRate(double cps) {
  std::lock_guard lock(m_);
  darkRate_ = std::max(0.0, cps);
}
void Card::SetNoise(bool on, uint64_t seed) {
  std::lock_guard lock(m_);
  noise_ = on;
  // Reseeding and dropping the drawn page makes a sequence repeatable: the same seed, settings and
  // read times give the same draws.
  rng_.seed(seed);
  drawn_.clear();
  drawnSeconds_ = 0;
}

void Card::SetSample(SampleShape shape) {
  std::lock_guard lock(m_);
  sample_ = std::move(shape);
}
void Card::SetRates(int start, int stop) {
  std::lock_guard lock(m_);
  startRate_ = start;
  stopRate_ = stop;
}
double Card::AcquiredSeconds() const {
  std::lock_guard lock(m_);
  return SecondsLocked(clock_());
}
void Card::FailSetter(const std::string& name, uint8_t status) {
  std::lock_guard lock(m_);
  // Removing the old entry first leaves at most one per name, so the latest status counts.
  std::erase_if(failSetters_, [&](auto& f) { return f.first == name; });
  if (status != kOk) failSetters_.emplace_back(name, status);
}
void Card::FailTenChannelRead(bool on) {
  std::lock_guard lock(m_);
  failTen_ = on;
}
void Card::FailDataReads(bool on) {
  std::lock_guard lock(m_);
  failReads_ = on;
}
void Card::FailInitialise(bool on) {
  std::lock_guard lock(m_);
  failInit_ = on;
}
void Card::FailFramReads(bool on) {
  std::lock_guard lock(m_);
  failFram_ = on;
}
void Card::NeverStops(bool on) {
  std::lock_guard lock(m_);
  neverStops_ = on;
}
Card::Settings Card::Current() const {
  std::lock_guard lock(m_);
  return s_;
}
bool Card::Acquiring() const {
  std::lock_guard lock(m_);
  // Compares without closing the run, which a const method could not do; CheckAcquiring is the
  // call that changes the state.
  return running_ && SecondsLocked(clock_()) < StopSecondsLocked();
}
int Card::Channels() const {
  std::lock_guard lock(m_);
  return kChannels[s_.numChans];
}
std::vector<std::string> Card::Calls() const {
  std::lock_guard lock(m_);
  return calls_;
}
void Card::ClearCalls() {
  std::lock_guard lock(m_);
  calls_.clear();
}

// The registry and the returned pointer share ownership of the card. A path given by the caller is
// not checked for duplicates.
std::shared_ptr<Card> AddCard(std::string path) {
  if (path.empty()) path = "/sim/tcc900/card" + std::to_string(g_nextPath++);
  auto card = std::make_shared<Card>();
  {
    std::lock_guard lock(g_registryLock);
    // Listed before the device is registered, so PathOf already knows a card by the time it can be
    // found through its interface. The block ends the lock before the platform is called.
    g_cards.push_back({path, card});
  }
  plat::RegisterDeviceInterface(kInterfaceGuid, path, card);
  return card;
}

void RemoveCard(const std::string& path) {
  {
    std::lock_guard lock(g_registryLock);
    for (auto& r : g_cards)
      if (r.path == path) r.card->SetPresent(false);
    std::erase_if(g_cards, [&](const Registered& r) { return r.path == path; });
  }
  plat::UnregisterDeviceInterface(path);
}

// Compares addresses only and gives an empty string for a card that is not listed, including one
// already removed.
std::string PathOf(const Card* card) {
  std::lock_guard lock(g_registryLock);
  for (auto& r : g_cards)
    if (r.card.get() == card) return r.path;
  return {};
}

}  // namespace sim::tcc900
