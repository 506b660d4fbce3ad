/*
 * Simulates a USB module that time-tags photons: text commands arrive on the bulk-OUT pipe, and
 * answers and data pages leave on the first bulk-IN pipe. Transfer holds m_ and passes a written
 * command to Command, which queues the result of Answer in out_. No thread produces events;
 * Generate catches up with the clock when a command needs the data, and EncodeEvent appends the
 * records to waiting_. "ACT" then cuts waiting_ into pages behind its answer. Time is the steady
 * clock plus skippedMs_, so waits can be jumped over instead of slept through.
 */
#include "sim/quillon01/Quillon01Sim.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "libs/quillon01/Quillon01Wire.h"
#include "platform/core/numconv.h"

namespace sim {

namespace {

constexpr uint8_t kOutPipe = 0x01;
// In a USB endpoint address bit 7 marks the device-to-host direction. Bulk-IN pipes count up from
// here, so 14 of them (0x81 to 0x8E) fit before the interrupt pipe at 0x8F.
constexpr uint8_t kFirstInPipe = 0x81;
constexpr uint8_t kInterruptPipe = 0x8F;
constexpr size_t kAnswerMax = tdc::kAnswerBytes;
constexpr size_t kPageBytes = tdc::kPageBytes;
constexpr double kRateGateSeconds = 0.1;

std::atomic<int> g_serial{0};

// Ties a command word to the member that stores its value, so one table in Answer serves both
// setting and querying.
struct IntSetting {
  const char* word;
  int64_t Quillon01Sim::*field;
};

}  // namespace

std::shared_ptr<Quillon01Sim> Quillon01Sim::Attach(const Config& config) {
  std::shared_ptr<Quillon01Sim> dev(new Quillon01Sim(config));
  // Registered after construction, because the registry takes the shared_ptr; its reference keeps
  // the module alive until it is unregistered.
  plat::RegisterDeviceInterface(tdc::kInterfaceGuid, dev->path_, dev);
  return dev;
}

// The width at half maximum becomes a standard deviation by dividing by 2 * sqrt(2 * ln 2), so
// 0.2355 ns gives 0.1 ns. The exponential distribution takes a rate, hence 1 / lifetime. Both
// widths must be above zero.
Quillon01Sim::Quillon01Sim(const Config& config)
    : cfg_(config),
      rng_(config.model.seed),
      irf_(0.0, config.model.irfFwhmNs / 2.354820045),
      decay_(1.0 / config.model.lifetimeNs),
      uniform_(0.0, 1.0) {
  path_ = "\\\\?\\usb#vid_1d50&pid_6099#sim-quillon01-" + std::to_string(++g_serial) + "#" +
          plat::GuidToString(tdc::kInterfaceGuid);
}

Quillon01Sim::~Quillon01Sim() {
  // The remover may drop the registry's last reference itself.
  if (!remover_.joinable()) return;
  // A thread cannot join itself, and destroying a thread object that is still joinable ends the
  // program, so one of the two calls is needed.
  if (remover_.get_id() == std::this_thread::get_id())
    remover_.detach();
  else
    remover_.join();
}

void Quillon01Sim::Remove() {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (removed_) return;
    removed_ = true;
  }
  // Wakes waiting transfers, which then see removed_ and return. m_ is already released here,
  // since the registry may wait for a transfer that needs it.
  cv_.notify_all();
  plat::UnregisterDeviceInterface(path_);
}

// From inside a transfer: the registry is told by another thread, so the
// transfer never waits on the registry that may be waiting on it.
void Quillon01Sim::RemoveLocked() {
  // Also ensures that remover_ is assigned once; assigning to a thread that is still joinable
  // would end the program.
  if (removed_) return;
  removed_ = true;
  cv_.notify_all();
  // The thread gets its own copy of the path, so it does not touch the module, which may be gone
  // by then.
  std::string path = path_;
  remover_ = std::thread([path] { plat::UnregisterDeviceInterface(path); });
}

// A positive times counts down to removal, a negative one stays until ClearFaults, and 0 does not
// match. An empty word fits whatever is asked for; the word for a query includes its question
// mark, as in "?DBC".
void Quillon01Sim::InjectFault(TdcFault fault, const std::string& word, int times, const std::string& text,
                               uint32_t delayMs) {
  std::lock_guard<std::mutex> lock(m_);
  faults_.push_back({fault, word, times, text, delayMs});
}

void Quillon01Sim::ClearFaults() {
  std::lock_guard<std::mutex> lock(m_);
  faults_.clear();
}

// The oldest matching entry wins. It is copied to out before the countdown, because erasing it
// makes the iterator invalid. The caller holds m_.
bool Quillon01Sim::TakeFault(TdcFault fault, const std::string& word, Injected* out) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->fault != fault || it->times == 0) continue;
    if (!it->word.empty() && it->word != word) continue;
    *out = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return true;
  }
  return false;
}

uint64_t Quillon01Sim::EventsSent() const {
  std::lock_guard<std::mutex> lock(m_);
  return eventsSent_;
}

std::vector<std::string> Quillon01Sim::Commands() const {
  std::lock_guard<std::mutex> lock(m_);
  return commands_;
}

uint32_t Quillon01Sim::Register(int n) const {
  std::lock_guard<std::mutex> lock(m_);
  return n >= 0 && n < 15 ? regs_[n] : 0;
}

int Quillon01Sim::RecordLayout() const {
  std::lock_guard<std::mutex> lock(m_);
  return LayoutLocked();
}

bool Quillon01Sim::Running() const {
  std::lock_guard<std::mutex> lock(m_);
  return running_;
}

// A record size fixed in the configuration wins; otherwise ACM 2 selects 4-byte records and other
// values 8-byte ones.
int Quillon01Sim::LayoutLocked() const {
  if (cfg_.layout == tdc::kRecord4Bytes || cfg_.layout == tdc::kRecord8Bytes) return cfg_.layout;
  return acm_ == 2 ? tdc::kRecord4Bytes : tdc::kRecord8Bytes;
}

uint64_t Quillon01Sim::NowMs() const {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) +
         skippedMs_.load();
}

// Valid as long as waiting_ holds whole records of waitingLayout_ bytes, which is why Generate
// empties it when the layout changes.
uint64_t Quillon01Sim::WaitingRecords() const { return waiting_.size() / static_cast<size_t>(waitingLayout_); }

// ------------------------------------------------------------------- USB

uint32_t Quillon01Sim::GetDescriptor(uint8_t type, uint8_t, uint16_t, uint8_t* buf, uint32_t size, uint32_t* got) {
  *got = 0;
  std::lock_guard<std::mutex> lock(m_);
  if (removed_) return plat::ERROR_DEVICE_NOT_CONNECTED;
  if (type != plat::USB_DEVICE_DESCRIPTOR_TYPE || cfg_.failDescriptor) return plat::ERROR_GEN_FAILURE;
  // Two-byte fields are little-endian: 0x50, 0x1d is vendor 0x1D50 and 0x99, 0x60 is product
  // 0x6099, the same numbers as in the device path.
  const uint8_t d[18] = {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x50, 0x1d, 0x99, 0x60, 0x00, 0x01, 1, 2, 3, 1};
  uint32_t n = std::min<uint32_t>(size, sizeof d);
  std::memcpy(buf, d, n);
  *got = n;
  return plat::ERROR_SUCCESS;
}

uint32_t Quillon01Sim::QueryInterface(uint8_t altSetting, plat::UsbInterfaceDescriptor* out) {
  std::lock_guard<std::mutex> lock(m_);
  if (removed_) return plat::ERROR_DEVICE_NOT_CONNECTED;
  if (altSetting != 0) return plat::ERROR_NO_MORE_ITEMS;
  *out = plat::UsbInterfaceDescriptor{};
  // Must agree with the count in QueryPipe: one interrupt pipe, one bulk-OUT pipe and the
  // configured bulk-IN pipes.
  out->bNumEndpoints = static_cast<uint8_t>(2 + cfg_.bulkInEndpoints);
  return plat::ERROR_SUCCESS;
}

uint32_t Quillon01Sim::QueryPipe(uint8_t altSetting, uint8_t pipeIndex, plat::WinUsbPipeInformation* out) {
  std::lock_guard<std::mutex> lock(m_);
  if (removed_) return plat::ERROR_DEVICE_NOT_CONNECTED;
  const int count = 2 + cfg_.bulkInEndpoints;
  if (altSetting != 0 || pipeIndex >= count) return plat::ERROR_NO_MORE_ITEMS;
  // Order: the interrupt pipe, the bulk-OUT pipe, then the bulk-IN pipes.
  if (pipeIndex == 0) {
    *out = {plat::UsbdPipeTypeInterrupt, kInterruptPipe, 64, 1};
  } else if (pipeIndex == 1) {
    *out = {plat::UsbdPipeTypeBulk, kOutPipe, 512, 0};
  } else {
    *out = {plat::UsbdPipeTypeBulk, static_cast<uint8_t>(kFirstInPipe + pipeIndex - 2), 512, 0};
  }
  return plat::ERROR_SUCCESS;
}

// The pipe number is ignored, as a single cancel flag serves the whole module.
uint32_t Quillon01Sim::AbortPipe(uint8_t) {
  CancelPending();
  return plat::ERROR_SUCCESS;
}

void Quillon01Sim::CancelPending() {
  {
    std::lock_guard<std::mutex> lock(m_);
    cancel_ = true;
  }
  cv_.notify_all();
}

uint32_t Quillon01Sim::Transfer(uint8_t pipeId, void* buf, uint32_t size, uint32_t* transferred, uint32_t timeoutMs) {
  *transferred = 0;
  std::unique_lock<std::mutex> lock(m_);
  if (removed_) return plat::ERROR_DEVICE_NOT_CONNECTED;
  if (pipeId == kOutPipe) {
    std::string text(static_cast<const char*>(buf), size);
    // The command is carried out within the write, so by the time the write returns its answer is
    // already queued, though a late one is not ready yet.
    Command(text);
    *transferred = size;
    return plat::ERROR_SUCCESS;
  }
  // A time-out of 0 means no limit. Here 24 hours stand in for it, and such a wait is not skipped
  // because there is no end to jump to.
  if (pipeId != kFirstInPipe) {
    // The other pipes never carry anything: wait out the time-out.
    if (cfg_.skipWaits && timeoutMs != 0 && !cancel_)
      skippedMs_ += timeoutMs;
    else
      cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs ? timeoutMs : 24 * 3600 * 1000),
                   [&] { return removed_ || cancel_; });
    cancel_ = false;
    return removed_ ? plat::ERROR_DEVICE_NOT_CONNECTED : plat::ERROR_SEM_TIMEOUT;
  }
  const uint64_t deadline = timeoutMs ? NowMs() + timeoutMs : UINT64_MAX;
  // Drops a cancel left over from earlier, so that this read is aborted by one that arrives while
  // it waits.
  cancel_ = false;
  for (;;) {
    if (removed_) return plat::ERROR_DEVICE_NOT_CONNECTED;
    if (cancel_) {
      cancel_ = false;
      return plat::ERROR_OPERATION_ABORTED;
    }
    const uint64_t now = NowMs();
    // Looks at the front item alone, which keeps the order: a late answer also holds back the
    // pages behind it. Testing this before the deadline lets an item that is ready at the last
    // moment still go out.
    if (!out_.empty() && out_.front().readyAtMs <= now) break;
    if (now >= deadline) return plat::ERROR_SEM_TIMEOUT;
    uint64_t until = deadline;
    if (!out_.empty()) until = std::min(until, out_.front().readyAtMs);
    // Nothing can come in the meantime while the lock is held.
    if (cfg_.skipWaits && until != UINT64_MAX) {
      // until is later than now here, since neither the item nor the deadline was due. After the
      // jump the next pass finds one of them due, so the loop ends without sleeping.
      skippedMs_ += until - now;
      continue;
    }
    // The limit of one second bounds the wait when there is no deadline and until is UINT64_MAX;
    // the loop then checks the state again.
    cv_.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(until - now, 1000)));
  }
  Outgoing item = std::move(out_.front());
  out_.pop_front();
  if (item.page) {
    Injected f;
    if (TakeFault(TdcFault::RemoveDuringPage, "", &f)) {
      RemoveLocked();
      return plat::ERROR_DEVICE_NOT_CONNECTED;
    }
    const size_t layout = static_cast<size_t>(LayoutLocked());
    if (TakeFault(TdcFault::ShortPage, "", &f) && !item.bytes.empty()) {
      // Cuts off half a record: two 8-byte records, 16 bytes, become 12 bytes and count as one
      // complete record.
      item.bytes.resize(item.bytes.size() - layout / 2);
      item.records = item.bytes.size() / layout;
    }
    if (TakeFault(TdcFault::GarbledPage, "", &f)) {
      // Length and record count stay the same. The bytes come from the generator that also draws
      // the events, so later events differ from those of a run without this fault.
      for (auto& b : item.bytes) b = static_cast<uint8_t>(rng_());
    }
    eventsSent_ += item.records;
  }
  // One transfer takes one item, and bytes beyond size are not kept for the next read, so a reader
  // must offer room for a full page.
  const uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(item.bytes.size()));
  if (n > 0) std::memcpy(buf, item.bytes.data(), n);
  *transferred = n;
  return plat::ERROR_SUCCESS;
}

// ------------------------------------------------------------ the module

void Quillon01Sim::Command(const std::string& text) {
  // Logged before the faults are looked up, so a command left without an answer shows here too.
  commands_.push_back(text);
  // A new command ends whatever was not collected of the last one: stale
  // answers go, pages not yet sent go back to the waiting data.
  std::deque<uint8_t> back;
  for (auto& o : out_) {
    if (o.page) back.insert(back.end(), o.bytes.begin(), o.bytes.end());
  }
  // Pages were cut from the front of waiting_, so they return there in queue order and the records
  // keep their sequence.
  if (!back.empty()) waiting_.insert(waiting_.begin(), back.begin(), back.end());
  out_.clear();

  const bool query = !text.empty() && text[0] == '?';
  // "ACT 4" splits into the word ACT and the value 4; "?DBC" gives the word DBC, an empty value
  // and the key ?DBC for the faults.
  const std::string body = query ? text.substr(1) : text;
  const size_t blank = body.find(' ');
  const std::string word = body.substr(0, blank);
  const std::string value = blank == std::string::npos ? "" : body.substr(blank + 1);
  const std::string key = query ? "?" + word : word;

  Injected f;
  // Returns before Answer runs, so a command lost this way changes no setting.
  if (TakeFault(TdcFault::NoAnswer, key, &f)) return;
  bool answered = true;
  std::string answer = Answer(word, value, query, &answered);
  if (!answered) return;
  Outgoing o;
  // Replaces the text alone: Answer has already run, so the command has taken effect despite the
  // error.
  if (TakeFault(TdcFault::ErrorAnswer, key, &f)) answer = f.text;
  if (TakeFault(TdcFault::LateAnswer, key, &f)) o.readyAtMs = NowMs() + f.delayMs;
  if (answer.size() > kAnswerMax) answer.resize(kAnswerMax);
  o.bytes.assign(answer.begin(), answer.end());
  out_.push_front(std::move(o));  // the answer comes before any pages of "ACT"
  cv_.notify_all();
}

// Runs with m_ held. An unknown word gives "E2" and a refused value "E3"; answered is cleared for
// "BYE", which gets no reply.
std::string Quillon01Sim::Answer(const std::string& word, const std::string& value, bool query, bool* answered) {
  static const IntSetting kSettings[] = {
      {"ACM", &Quillon01Sim::acm_}, {"MSM", &Quillon01Sim::msm_}, {"MTC", &Quillon01Sim::mtc_},
      {"SCC", &Quillon01Sim::scc_}, {"MSE", &Quillon01Sim::mse_}, {"GCM", &Quillon01Sim::gcm_},
      {"GIS", &Quillon01Sim::gis_}, {"DLY", &Quillon01Sim::dly_}, {"THA", &Quillon01Sim::tha_},
      {"THB", &Quillon01Sim::thb_}, {"IMT", &Quillon01Sim::imt_}, {"MMT", &Quillon01Sim::mmt_},
      {"SNO", &Quillon01Sim::sno_}};
  auto number = [&](int64_t v) { return plat::Format("?%s = %lld", word.c_str(), static_cast<long long>(v)); };
  const bool isReg = word.size() == 3 && word[0] == 'R' && std::isdigit(static_cast<unsigned char>(word[1])) &&
                     std::isdigit(static_cast<unsigned char>(word[2]));
  const int reg = isReg ? (word[1] - '0') * 10 + (word[2] - '0') : -1;

  if (query) {
    if (word == "ALL") return "ALL=OK";
    if (word == "TYP") return "TYP=QL-01";
    if (word == "VER") return "VER=1.02";
    if (word == "FVR") return "FVR=3.10";
    if (word == "SNO") return number(cfg_.serialNumber);
    if (word == "DUT") return number(cfg_.dutyRate);
    if (word == "ACT") return number(act_);
    if (word == "ACS") {
      // Catching up first lets a run whose time or count is reached report itself as stopped.
      Generate();
      return number(running_ ? 1 : 0);
    }
    if (word == "DBC") {
      Generate();
      // Counted in 16-bit words, not records: three waiting 8-byte records report 12.
      const uint64_t words = WaitingRecords() * static_cast<uint64_t>(waitingLayout_ / 2);
      return number(static_cast<int64_t>(std::min<uint64_t>(words, INT32_MAX)));
    }
    if (word == "RCC") {
      uint32_t c[4];
      std::copy(std::begin(cfg_.rateCounters), std::end(cfg_.rateCounters), c);
      // A light source replaces one of the four counters, the fourth when GIS is 1 and otherwise
      // the second; the rest keep their configured values. A total of 50000 per second reads as
      // 5000.
      if (light_.photonRate) {
        // The counters count over the module's gate of 100 ms.
        const double rate = std::clamp((light_.photonRate() + light_.darkRate) * kRateGateSeconds, 0.0, 99999999.0);
        c[gis_ == 1 ? 3 : 1] = light_.noise && rate > 0
                                   ? static_cast<uint32_t>(std::poisson_distribution<uint64_t>(rate)(rng_))
                                   : static_cast<uint32_t>(std::lround(rate));
      }
      // The remainder keeps a counter within its eight digits, which a Poisson draw near the upper
      // limit could exceed.
      return plat::Format("?RCC = %08u %08u %08u %08u", c[0] % 100000000, c[1] % 100000000, c[2] % 100000000,
                          c[3] % 100000000);
    }
    if (reg >= 0 && reg < 15) return plat::Format("?R%02d = 0x%08X", reg, regs_[reg]);
    for (const auto& s : kSettings) {
      if (word == s.word) return number(this->*s.field);
    }
    return "E2";
  }

  if (word == "BYE") {
    *answered = false;
    running_ = false;
    return "";
  }
  if (word == "INI") return "OK";
  if (word == "DBR") {
    // Includes pages queued but not yet read, since Command has already moved them back into
    // waiting_.
    waiting_.clear();
    return "OK";
  }
  if (word == "ACS") {
    // Brings the running measurement up to date before its state changes, so events up to the stop
    // are not lost.
    Generate();
    const int64_t v = plat::AtoL(value.c_str());
    if (v == 1) {
      // Starting again while running is acknowledged but does not restart the clock. A fresh start
      // keeps records still waiting from the run before; "DBR" clears those.
      if (!running_) {
        running_ = true;
        startMs_ = stopMs_ = lightMs_ = NowMs();
        generated_ = 0;
        attempts_ = 0;
      }
      return "OK";
    }
    if (v == 0) {
      if (running_) {
        running_ = false;
        stopMs_ = NowMs();
      }
      // The run's length in units of 100 ms: 2500 ms gives "OK 25". Repeating the stop gives the
      // same number, as stopMs_ is kept.
      return plat::Format("OK %d", static_cast<int>((stopMs_ - startMs_) / 100));
    }
    return "E3";
  }
  if (word == "ACT") {
    act_ = plat::AtoL(value.c_str());
    Generate();
    const size_t layout = static_cast<size_t>(waitingLayout_);
    const size_t perPage = kPageBytes / layout;
    // The value is an upper limit on pages. "ACT 3" with two and a half pages waiting queues two
    // full pages and a half one, and with no data no page is queued.
    for (int64_t p = 0; p < act_ && WaitingRecords() > 0; ++p) {
      Outgoing o;
      o.page = true;
      o.records = std::min<uint64_t>(perPage, WaitingRecords());
      o.bytes.assign(waiting_.begin(), waiting_.begin() + static_cast<long>(o.records * layout));
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<long>(o.records * layout));
      out_.push_back(std::move(o));
    }
    return "OK";
  }
  if (reg >= 0 && reg < 15) {
    if (value.size() != 9) return "E3";
    regs_[reg] = plat::StrToUL(value.substr(2).c_str(), nullptr, 16);
    return "OK";
  }
  for (const auto& s : kSettings) {
    if (word != s.word) continue;
    // These two are read with strtoll, which takes 64-bit values.
    const bool wide = word == "IMT" || word == "MMT";
    this->*s.field = wide ? std::strtoll(value.c_str(), nullptr, 10) : plat::AtoL(value.c_str());
    return "OK";
  }
  return "E2";
}

void Quillon01Sim::Generate() {
  const int layout = LayoutLocked();
  // Records of different sizes cannot share the buffer, so a change of layout drops what is
  // waiting, even when no run is active.
  if (layout != waitingLayout_) {
    waiting_.clear();
    waitingLayout_ = layout;
  }
  if (!running_) return;
  const uint64_t now = NowMs();
  const ArrivalDrawer draw = source_ ? source_() : ArrivalDrawer();
  // The light path needs both an arrival drawer and a rate. With the drawer alone, GenerateModel
  // uses it at the configured count rate.
  if (draw && light_.drawRate) {
    GenerateLight(now, draw);
  } else {
    GenerateModel(now, draw);
  }
  const bool timeUp = msm_ == 1 && now - startMs_ >= static_cast<uint64_t>(mtc_) * 100;
  const bool countUp = msm_ == 2 && generated_ >= static_cast<uint64_t>(scc_);
  if (timeUp || countUp) {
    running_ = false;
    // A timed run ends at its exact limit however late this call comes: with MTC at 50 the length
    // is 5000 ms and the stop reports 50.
    stopMs_ = timeUp ? startMs_ + static_cast<uint64_t>(mtc_) * 100 : now;
  }
}

void Quillon01Sim::GenerateLight(uint64_t now, const ArrivalDrawer& draw) {
  uint64_t until = now;
  if (msm_ == 1) until = std::min(until, startMs_ + static_cast<uint64_t>(mtc_) * 100);
  // Nothing to add when no time has passed since the last step or the timed run is already covered
  // to its end.
  if (until <= lightMs_) return;
  const double seconds = static_cast<double>(until - lightMs_) / 1000.0;
  lightMs_ = until;
  const double photons = std::max(0.0, light_.drawRate()) * seconds;
  const double dark = std::max(0.0, light_.darkRate) * seconds;
  if (photons + dark <= 0) return;
  // At most four million events per step keep a stalled clock harmless.
  const uint64_t n = std::min<uint64_t>(std::poisson_distribution<uint64_t>(photons + dark)(rng_), 4000000);
  // One draw for the sum, split by share, has the same statistics as separate draws for light and
  // dark: 900 and 100 expected events give a share of 0.1.
  const double darkShare = dark / (photons + dark);
  const TdcDecayModel& m = cfg_.model;
  for (uint64_t k = 0; k < n; ++k) {
    if (msm_ == 2 && generated_ >= static_cast<uint64_t>(scc_)) break;
    double t = 0;
    if (uniform_(rng_) < darkShare) {
      t = uniform_(rng_) * m.spanNs;
    } else {
      if (!draw(rng_, &t)) continue;
      t += m.delayNs;
    }
    // Counted before the span check, so an event outside the span adds to the SCC limit without
    // leaving a record.
    ++generated_;
    if (t >= 0 && t < m.spanNs) EncodeEvent(t);
  }
}

void Quillon01Sim::GenerateModel(uint64_t now, const ArrivalDrawer& draw) {
  uint64_t elapsed = now - startMs_;
  if (msm_ == 1 && elapsed >= static_cast<uint64_t>(mtc_) * 100) elapsed = static_cast<uint64_t>(mtc_) * 100;
  // The total due since the start, not the share of this step: 20000 per second after 250 ms gives
  // 5000. attempts_ remembers how many are done, so the loop makes up the difference.
  uint64_t target = static_cast<uint64_t>(cfg_.model.countRate * static_cast<double>(elapsed) / 1000.0);
  // Without a drawer an attempt is an event, so the count limit can cap the target. A drawer may
  // refuse, so that path checks generated_ inside the loop instead.
  if (!draw && msm_ == 2 && target >= static_cast<uint64_t>(scc_)) target = static_cast<uint64_t>(scc_);
  // At most four million events per step keep a stalled clock harmless.
  target = std::min<uint64_t>(target, attempts_ + 4000000);
  const TdcDecayModel& m = cfg_.model;
  // The distributions live as long as the module: the normal one keeps a
  // drawn value between calls, so the events do not depend on how the
  // clock splits them into steps.
  auto& irf = irf_;
  auto& decay = decay_;
  auto& uniform = uniform_;
  for (; attempts_ < target; ++attempts_) {
    if (draw) {
      if (msm_ == 2 && generated_ >= static_cast<uint64_t>(scc_)) break;
      double t = 0;
      if (uniform(rng_) < m.backgroundFraction) {
        t = uniform(rng_) * m.spanNs;
      } else {
        // A refused draw still uses up its attempt, so the drawer's acceptance lowers the event
        // rate.
        if (!draw(rng_, &t)) continue;
        t += m.delayNs;
      }
      ++generated_;
      if (t >= 0 && t < m.spanNs) EncodeEvent(t);
      continue;
    }
    double t = -1;
    // Starting at -1 forces a first draw. Times outside the span are drawn again, up to 100 times,
    // so they do not thin out the count rate; if that fails, the event is counted but not
    // recorded.
    for (int tries = 0; tries < 100 && !(t >= 0 && t < m.spanNs); ++tries) {
      t = uniform(rng_) < m.backgroundFraction ? uniform(rng_) * m.spanNs : m.delayNs + irf(rng_) + decay(rng_);
    }
    ++generated_;
    if (t >= 0 && t < m.spanNs) EncodeEvent(t);
  }
}

void Quillon01Sim::SetLight(Light light) {
  std::lock_guard lock(m_);
  light_ = std::move(light);
  // Restarts the one generator shared by events, rate counters and garbled pages.
  rng_.seed(light_.seed);
}

void Quillon01Sim::SetArrivalSource(ArrivalSource source) {
  // The source and its drawer later run inside Generate with m_ held, so they must not call the
  // module's locking methods.
  std::lock_guard lock(m_);
  source_ = std::move(source);
}

void Quillon01Sim::EncodeEvent(double ns) {
  if (waitingLayout_ == tdc::kRecord4Bytes) {
    const double raw = std::round(ns / cfg_.tick4Ns);
    // Written as a negated range so that NaN is refused too, along with ticks that do not fit 32
    // bits.
    if (!(raw >= 0 && raw < 4294967296.0)) return;
    const uint32_t t = static_cast<uint32_t>(raw);
    // Most significant byte first: 1250 ticks, 0x000004E2, go out as 00 00 04 E2.
    const uint8_t b[4] = {static_cast<uint8_t>(t >> 24), static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 8),
                          static_cast<uint8_t>(t)};
    waiting_.insert(waiting_.end(), b, b + 4);
    return;
  }
  // 8-byte records: time = k * P * 216 + f * 128 in 1/128 coarse units, with
  // k = C * 256 + S - 1 (S 1..255) and f = A + B - R05.
  const int64_t p = (int64_t{regs_[4] & 0xFF} + 1) * int64_t{regs_[7] & 0xFF};
  const int64_t r5 = regs_[5] & 0x3FFFF;
  const int64_t tt = static_cast<int64_t>(std::round(ns / cfg_.tick8Ns)) * 128;
  // For p = 100 and 1000 ticks, tt is 128000 and k is 128000 / 21600 = 5, leaving f = 20000 / 128
  // = 156. With p at 0 the whole time goes into f.
  int64_t k = p > 0 ? tt / (p * 216) : 0;
  // S would become 256 here, outside its range. Stepping back moves one coarse period into f: k =
  // 511 becomes 510, giving S = 255 and C = 1.
  if (k % 256 == 255) --k;
  const int64_t f = (tt - k * p * 216) / 128;
  const int64_t sum = f + r5;
  const int64_t s = k % 256 + 1, c = k / 256;
  // A and B have 17 bits each and C has 16; an event that does not fit is dropped.
  if (sum < 0 || sum > 2 * 0x1FFFF || c > 0xFFFF) return;
  // A is filled first and B takes the rest: a sum of 0x20000 splits into 0x1FFFF and 1.
  const int64_t a = std::min<int64_t>(sum, 0x1FFFF), bf = sum - a;
  // C is split over two words: 0x1234 puts 0x1000 into the first and 0x2340 into the third. S sits
  // in bits 2 to 9 of the first word, and bit 0 of the first and third holds the top bit of A and
  // B.
  const uint16_t w[4] = {
      static_cast<uint16_t>((c & 0xF000) | (s << 2) | ((a >> 16) & 1)), static_cast<uint16_t>(a & 0xFFFF),
      static_cast<uint16_t>(((c & 0xFFF) << 4) | ((bf >> 16) & 1)), static_cast<uint16_t>(bf & 0xFFFF)};
  for (uint16_t x : w) {
    waiting_.push_back(static_cast<uint8_t>(x >> 8));
    waiting_.push_back(static_cast<uint8_t>(x));
  }
}

}  // namespace sim
