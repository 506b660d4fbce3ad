/*
 * Plays the driver side of a photon-counting board: control requests program the counting mode,
 * inputs, gate time and gate count, and a read answers with counter words computed from that state
 * and a light model. IoControl and Read take m_ and call helpers that expect it held; the mutex is
 * not recursive, so a helper must not call a public method that locks. Counts flow from
 * ExpectedLocked (averages) through ModelLocked (rounded, saturated) to FillBlocks (packed words).
 * A small registry below ties paths to boards.
 */
#include "sim/parvel/board.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "libs/parvelapi/ParvelWire.h"

namespace sim::parvel {
namespace {

using namespace ::parvel;

// Holding the shared_ptr keeps a board alive until RemoveBoard or RemoveAll drops its entry.
struct Registered {
  std::string path;
  std::shared_ptr<Board> board;
};
std::mutex g_registryLock;
std::vector<Registered> g_boards;
std::atomic<int> g_nextPath{0};

}  // namespace

Board::Board() = default;

void Board::Record(Op::Kind k, uint32_t v) { ops_.push_back({k, v}); }

// Counts down at the poll: with busyPolls_ at 2, the two polls after a write report busy and the
// third reports free. Status polls are not recorded in ops_.
uint32_t Board::Status(bool& stuck, int& left) {
  bool busy = stuck || left > 0;
  if (left > 0) --left;
  return busy ? kBusyBit : 0;
}

uint32_t Board::IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                          uint32_t* returned) {
  std::lock_guard lock(m_);
  uint32_t dummy = 0;
  if (!returned) returned = &dummy;
  *returned = 0;
  uint32_t value = 0;
  // value stays 0 without 4 input bytes; the resets accept that, while requests that need a value
  // check needsInput first.
  if (in && inSize >= 4) std::memcpy(&value, in, 4);
  auto reply = [&](uint32_t v) {
    if (!out || outSize < 4) return plat::ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(out, &v, 4);
    *returned = 4;
    return plat::ERROR_SUCCESS;
  };
  auto needsInput = [&] { return in && inSize >= 4; };
  switch (code) {
    case kIoctlCommand: {
      if (!needsInput()) return plat::ERROR_INVALID_PARAMETER;
      const uint8_t byte = value & 0xFF;
      // Recorded before the injected failure is looked up, so a refused command still shows in the
      // sequence although it changes no programmed state. A failure uses up one entry: the same
      // byte queued twice fails twice.
      Record(Op::Command, byte);
      auto f = std::find(failCommands_.begin(), failCommands_.end(), byte);
      if (f != failCommands_.end()) {
        failCommands_.erase(f);
        return plat::ERROR_GEN_FAILURE;
      }
      switch (byte) {
        case kCmdBegin:
          inputs_ = 0;
          break;
        case kCmdMode12:
          mode_ = 12;
          break;
        case kCmdInput0:
          inputs_ |= 1;
          break;
        case kCmdInput1:
          inputs_ |= 2;
          break;
        case kCmdGateTime:
          gateTimeArmed_ = !gateTimeArmed_;
          break;
        // Puts the mode back to 8 and the gate code to 0, so mode and gate-step commands must be
        // sent after it to last.
        case kCmdGateTimeEnd:
          gateTimeArmed_ = false;
          mode_ = 8;
          gateCode_ = 0;
          break;
        case kCmdWordData:
          mode_ = 9;
          break;
        case kCmdGateStep:
          ++gateCode_;
          break;
        default:
          break;
      }
      return plat::ERROR_SUCCESS;
    }
    case kIoctlReset1:
      Record(Op::Reset1, value);
      reset1_ = true;
      return plat::ERROR_SUCCESS;
    case kIoctlReset2:
      Record(Op::Reset2, value);
      // A reset counts when Reset1 came before it; a second Reset2 in a row adds nothing.
      if (reset1_) ++resets_;
      reset1_ = false;
      return plat::ERROR_SUCCESS;
    case kIoctlStatusE:
      return reply(Status(stuckE_, busyLeftE_));
    case kIoctlStatusF:
      return reply(Status(stuckF_, busyLeftF_));
    case kIoctlWriteE:
      if (!needsInput()) return plat::ERROR_INVALID_PARAMETER;
      Record(Op::WriteE, value & 0xFF);
      // The byte is taken as a gate time only while armed: 9 gives 10 units of 50 ns, a 500 ns
      // gate.
      if (gateTimeArmed_) gateTime_ = static_cast<int>(value & 0xFF) + 1;
      busyLeftE_ = busyPolls_;
      return plat::ERROR_SUCCESS;
    // With info_ at 0x1234 successive reads give 0x12, 0x34, 0x12. The turn passes even when the
    // output buffer is too small for the reply.
    case kIoctlReadE: {
      // The board information: its high byte first, then its low byte.
      uint32_t v = (infoReads_++ % 2 == 0) ? (info_ >> 8) : (info_ & 0xFF);
      Record(Op::ReadE, v);
      return reply(v);
    }
    case kIoctlWriteF:
      if (!needsInput()) return plat::ERROR_INVALID_PARAMETER;
      Record(Op::WriteF, value & 0xFF);
      lastPortWrite_ = value & 0xFF;
      busyLeftF_ = busyPolls_;
      return plat::ERROR_SUCCESS;
    case kIoctlReadF:
      Record(Op::ReadF, portValue_);
      return reply(portValue_);
    case kIoctlReadCompletion:
      return reply(lastReadBytes_);
    case kIoctlTimeOut:
      if (!needsInput()) return plat::ERROR_INVALID_PARAMETER;
      Record(Op::TimeOut, value);
      timeOutMs_ = value;
      return plat::ERROR_SUCCESS;
    default:
      return plat::ERROR_INVALID_FUNCTION;
  }
}

uint32_t Board::Read(void* buf, uint32_t size, uint32_t* got) {
  std::unique_lock lock(m_);
  *got = 0;
  Record(Op::Read, size / 4);
  // Cleared before the failure check, so a completion request after a failed, cancelled or
  // timed-out read reports 0 bytes.
  lastReadBytes_ = 0;
  if (failRead_) {
    failRead_ = false;
    return plat::ERROR_GEN_FAILURE;
  }
  if (hang_ || readDelayMs_ > 0) {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    for (;;) {
      if (cancel_) {
        cancel_ = false;
        return plat::ERROR_OPERATION_ABORTED;
      }
      const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - start).count();
      // Tested before the time-out, so a read with both due in the same pass still returns data.
      const bool delayed = !hang_ && elapsed >= readDelayMs_;
      if (delayed) break;
      // The driver's time-out ends a read without data (a hung board ignores it).
      if (!hang_ && timeOutMs_ > 0 && elapsed >= timeOutMs_) return plat::ERROR_SUCCESS;
      // Waiting releases m_, which lets CancelPending and the setters in; the 5 ms limit makes the
      // loop look at the clock again without a notification.
      cv_.wait_for(lock, milliseconds(5));
    }
  }
  uint32_t produced = 0;
  FillBlocks(static_cast<uint32_t*>(buf), size / 4, &produced);
  lastReadBytes_ = produced * 4;
  *got = lastReadBytes_;
  return plat::ERROR_SUCCESS;
}

void Board::CancelPending() {
  std::lock_guard lock(m_);
  cancel_ = true;
  cv_.notify_all();
}

// ExpectedLocked calls this with m_ held, so it must not lock. Codes outside 1 to 7 give 64 gates.
int Board::Gates() const { return (gateCode_ >= 1 && gateCode_ <= 7) ? static_cast<int>(GatesOfCode(gateCode_)) : 64; }

std::vector<double> Board::ExpectedLocked() const {
  std::vector<double> shape(static_cast<size_t>(Gates()));
  const double gateNs = 50.0 * std::max(1, gateTime_);
  // The light and sample callbacks run with m_ held, so they must not call the board's locking
  // methods.
  if (light_.photonsPerPulse) {
    const double photons = std::max(0.0, light_.photonsPerPulse());
    const double period = light_.pulsePeriodNs ? light_.pulsePeriodNs() : 0.0;
    const bool train = std::isfinite(period) && period > 0.0;
    // A decay of no length leaves every photon in its pulse's gate.
    const double tau = decay_.tauGates > 0 ? decay_.tauGates : 1e-9;
    const double fall = std::exp(-1.0 / tau);
    const double dark = light_.darkRate * gateNs * 1e-9;
    double held = 0.0;  // the share of one pulse's photons in this gate, summed over the pulses so far
    for (size_t g = 0; g < shape.size(); ++g) {
      // With 50 ns gates and a 125 ns period, gate 2 covers 100 to 150 ns and gets ceil(1.2) -
      // ceil(0.8) = 1 pulse, while gate 1 gets ceil(0.8) - ceil(0.4) = 0.
      const double from = static_cast<double>(g) * gateNs;
      // The pulses at k * period that fall within [from, from + gateNs).
      const double pulses =
          train ? std::ceil((from + gateNs) / period) - std::ceil(from / period) : (g == 0 ? 1.0 : 0.0);
      // With fall at 0.5 and a single pulse the gates hold 0.5, 0.25, 0.125 and so on; a later
      // pulse adds its share to what is left.
      held = held * fall + (1.0 - fall) * pulses;
      shape[g] = dark + photons * held;
    }
    return shape;
  }
  if (sample_) {
    sample_(0.5 * gateNs, gateNs, shape.data(), shape.size());
  } else {
    for (size_t g = 0; g < shape.size(); ++g) shape[g] = std::exp(-static_cast<double>(g) / decay_.tauGates);
  }
  // Scales sample and decay shapes alike. The default decay gives 202 in gate 0 and about 75.6 in
  // gate 12.
  for (double& v : shape) v = std::max(0.0, decay_.background + decay_.amplitude * v);
  return shape;
}

std::vector<double> Board::ExpectedCounts() const {
  std::lock_guard lock(m_);
  return ExpectedLocked();
}

std::vector<uint32_t> Board::ModelCounts() const {
  std::lock_guard lock(m_);
  return ModelLocked();
}

std::vector<uint32_t> Board::ModelLocked() const {
  // One below the counter's full range: four saturated bytes pack to 0xFEFEFEFE, which cannot be
  // taken for the delimiter.
  const uint32_t ceiling = mode_ == 9 ? 0xFFFE : 0xFE;
  const std::vector<double> expected = ExpectedLocked();
  std::vector<uint32_t> counts(expected.size());
  for (size_t g = 0; g < counts.size(); ++g)
    counts[g] = static_cast<uint32_t>(std::min<double>(std::round(expected[g]), ceiling));
  return counts;
}

void Board::FillBlocks(uint32_t* words, uint32_t count, uint32_t* produced) {
  const std::vector<uint32_t> model = ModelLocked();
  const std::vector<double> expected = noise_ ? ExpectedLocked() : std::vector<double>();
  const uint32_t ceiling = mode_ == 9 ? 0xFFFE : 0xFE;
  auto countOf = [&](size_t g) {
    if (!noise_) return model[g];
    // poisson_distribution needs a mean above zero, hence the tiny lower bound for empty gates.
    std::poisson_distribution<uint32_t> p(std::max(1e-9, expected[g]));
    return std::min(p(rng_), ceiling);
  };
  if (mode_ == 12) {  // plain counters, no gate blocks
    for (uint32_t j = 0; j < count; ++j) words[j] = countOf(j % model.size());
    *produced = count;
    return;
  }
  const uint32_t perWord = mode_ == 9 ? 2 : 4;
  // With 64 gates a block is 17 words in byte mode and 33 in word mode. A byte-mode read of 100
  // words gets 5 whole blocks, 85 words, and the rest of the buffer is left untouched.
  const uint32_t blockWords = 1 + static_cast<uint32_t>(model.size()) / perWord;
  uint32_t blocks = count / blockWords;
  if (maxBlocks_ > 0) blocks = std::min<uint32_t>(blocks, maxBlocks_);
  // A read shorter than one block gets the start of a block instead of nothing.
  uint32_t total = blocks ? blocks * blockWords : std::min(count, blockWords);
  for (uint32_t j = 0; j < total; ++j) {
    uint32_t k = j % blockWords;
    if (k == 0) {
      words[j] = kDelimiter;
      continue;
    }
    size_t g = (k - 1) * perWord;
    uint32_t w = 0;
    // The earliest gate goes into the lowest bits: byte counters 1, 2, 3, 4 become 0x04030201.
    for (uint32_t b = 0; b < perWord; ++b) w |= countOf(g + b) << (32 / perWord * b);
    words[j] = w;
  }
  *produced = total;
}

void Board::SetInfo(uint16_t word) {
  std::lock_guard lock(m_);
  info_ = word;
  infoReads_ = 0;
}
void Board::SetPortValue(uint8_t value) {
  std::lock_guard lock(m_);
  portValue_ = value;
}
void Board::SetDecay(const Decay& d) {
  std::lock_guard lock(m_);
  decay_ = d;
}
void Board::SetSample(SampleShape shape) {
  std::lock_guard lock(m_);
  sample_ = std::move(shape);
}
void Board::SetLight(Light light) {
  std::lock_guard lock(m_);
  light.darkRate = std::max(0.0, light.darkRate);
  light_ = std::move(light);
}
double Board::GateNs() const {
  std::lock_guard lock(m_);
  // Must stay the same formula as in ExpectedLocked; gateTime_ is 0 until programmed, which max
  // turns into one 50 ns unit.
  return 50.0 * std::max(1, gateTime_);
}
void Board::SetNoise(bool on, uint32_t seed) {
  std::lock_guard lock(m_);
  noise_ = on;
  // Reseeding makes runs repeatable: the same seed, state and reads give the same counts.
  rng_.seed(seed);
}
void Board::SetBusyPolls(int n) {
  std::lock_guard lock(m_);
  busyPolls_ = std::max(0, n);
}
void Board::SetMaxBlocksPerRead(int n) {
  std::lock_guard lock(m_);
  maxBlocks_ = std::max(0, n);
}
void Board::SetStuckBusy(bool e, bool f) {
  std::lock_guard lock(m_);
  stuckE_ = e;
  stuckF_ = f;
}
void Board::FailNextRead() {
  std::lock_guard lock(m_);
  failRead_ = true;
}
void Board::FailCommand(uint8_t byte) {
  std::lock_guard lock(m_);
  failCommands_.push_back(byte);
}
void Board::SetReadDelay(uint32_t ms) {
  std::lock_guard lock(m_);
  readDelayMs_ = ms;
}
void Board::HangReads(bool on) {
  std::lock_guard lock(m_);
  hang_ = on;
}
std::vector<Op> Board::Sequence() const {
  std::lock_guard lock(m_);
  return ops_;
}
std::vector<uint32_t> Board::Commands() const {
  std::lock_guard lock(m_);
  std::vector<uint32_t> bytes;
  for (const auto& op : ops_)
    if (op.kind == Op::Command) bytes.push_back(op.value);
  return bytes;
}
void Board::ClearSequence() {
  std::lock_guard lock(m_);
  ops_.clear();
}
int Board::CountMode() const {
  std::lock_guard lock(m_);
  return mode_;
}
int Board::GateCode() const {
  std::lock_guard lock(m_);
  return gateCode_;
}
int Board::GateTime() const {
  std::lock_guard lock(m_);
  return gateTime_;
}
uint32_t Board::InputBits() const {
  std::lock_guard lock(m_);
  return inputs_;
}
uint32_t Board::TimeOutMs() const {
  std::lock_guard lock(m_);
  return timeOutMs_;
}
int Board::Resets() const {
  std::lock_guard lock(m_);
  return resets_;
}
uint8_t Board::LastPortWrite() const {
  std::lock_guard lock(m_);
  return lastPortWrite_;
}

std::shared_ptr<Board> AddBoard(std::string path) {
  if (path.empty()) path = "/sim/parvel/board" + std::to_string(g_nextPath++);
  auto board = std::make_shared<Board>();
  {
    std::lock_guard lock(g_registryLock);
    g_boards.push_back({path, board});
  }
  // Called after g_registryLock is released, so the platform's code does not run under it.
  plat::RegisterDeviceInterface(kInterfaceGuid, path, board);
  return board;
}

void RemoveBoard(const std::string& path) {
  {
    std::lock_guard lock(g_registryLock);
    std::erase_if(g_boards, [&](const Registered& r) { return r.path == path; });
  }
  plat::UnregisterDeviceInterface(path);
}

std::string PathOf(const Board* board) {
  std::lock_guard lock(g_registryLock);
  for (auto& r : g_boards)
    if (r.board.get() == board) return r.path;
  return {};
}

void RemoveAll() {
  std::vector<Registered> all;
  {
    std::lock_guard lock(g_registryLock);
    // The swap empties the registry under the lock, while the local list keeps the boards alive
    // until their interfaces are unregistered.
    all.swap(g_boards);
  }
  for (auto& r : all) plat::UnregisterDeviceInterface(r.path);
}

}  // namespace sim::parvel
