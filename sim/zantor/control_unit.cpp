/*
 * Simulates an instrument's control unit behind a device interface. The program's requests arrive
 * at IoControl: a written command goes through Execute to Query or Set, which read or change the
 * instrument state, and the answer is held until a read request fetches it. Interrupts take a
 * separate path, queued by Raise and announced through an event the program registers. Test
 * methods change the state or inject faults under the same per-unit lock. The functions at the end
 * keep a registry of units by path and attach them to or remove them from the platform.
 */
#include "sim/zantor/control_unit.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "libs/ctrl_zantor/ZantorWire.h"

namespace sim::zantor {
namespace {

constexpr uint32_t kInterruptBytes = ::zantor::kInterruptSize;
constexpr uint32_t kIdBytes = ::zantor::kDeviceIdSize;

const char* OnOff(bool on) { return on ? "O" : "F"; }

// Decimal with an optional sign and nothing else.
bool ParseInt(const std::string& text, long long& out) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars accepts a minus but no plus, so the plus is skipped by hand.
  if (*first == '+') ++first;
  if (first == last) return false;
  auto [ptr, ec] = std::from_chars(first, last, out);
  // Both tests are needed: ec catches overflow, and ptr catches trailing characters such as the
  // "a" in "12a".
  return ec == std::errc() && ptr == last;
}

// Writes out only on success, so a refused value leaves the instrument state as it was.
bool InRange(const std::string& value, long long lo, long long hi, int& out) {
  long long v = 0;
  if (!ParseInt(value, v) || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// One of two letters: sets flag true for `on`, false for `off`.
bool Letter(const std::string& value, char on, char off, bool& flag) {
  if (value.size() != 1 || (value[0] != on && value[0] != off)) return false;
  flag = value[0] == on;
  return true;
}
// Keeps the letter itself. The type of the last argument picks between the two overloads.
bool Letter(const std::string& value, char a, char b, char& out) {
  if (value.size() != 1 || (value[0] != a && value[0] != b)) return false;
  out = value[0];
  return true;
}

// Holds the unit as an owner, so a detached unit lives on here and can be attached again.
struct Registered {
  std::string path;
  std::shared_ptr<ControlUnit> unit;
};
// Guards g_units. It is released before a unit's own lock is taken, so the two are not held
// together.
std::mutex g_registryLock;
std::vector<Registered> g_units;
// Atomic because AddUnit counts it up outside the registry lock.
std::atomic<int> g_nextPath{0};

}  // namespace

ControlUnit::ControlUnit(int idByte) : idByte_(idByte) {}

void ControlUnit::Opened() {
  std::lock_guard lock(m_);
  ++handles_;
}

void ControlUnit::Closed() {
  std::lock_guard lock(m_);
  if (handles_ > 0) --handles_;
  if (handles_ == 0) event_ = nullptr;  // a registration lives with its handle
}

// Handles one request at a time under the unit's lock and returns an error code. The byte count is
// zeroed first, so a failed request reports 0 bytes.
uint32_t ControlUnit::IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                                uint32_t* returned) {
  std::lock_guard lock(m_);
  uint32_t dummy = 0;
  if (!returned) returned = &dummy;
  *returned = 0;
  switch (code) {
    case ::zantor::kIoctlReadDeviceId: {
      if (!out || outSize < 1) return plat::ERROR_INSUFFICIENT_BUFFER;
      if (failIdRead_) return plat::ERROR_GEN_FAILURE;
      // The first byte carries the id and the rest are zero; a small buffer gets a shorter answer
      // and not an error.
      uint32_t n = std::min(outSize, kIdBytes);
      std::memset(out, 0, n);
      static_cast<uint8_t*>(out)[0] = static_cast<uint8_t>(idByte_);
      *returned = n;
      return plat::ERROR_SUCCESS;
    }
    case ::zantor::kIoctlWriteCommand: {
      // Counts refused and failed writes too, whereas received_ keeps just the commands that got
      // through.
      ++writes_;
      if (!in || inSize == 0) return plat::ERROR_INVALID_PARAMETER;
      if (failWrites_ > 0) {
        --failWrites_;
        return plat::ERROR_GEN_FAILURE;
      }
      const char* text = static_cast<const char*>(in);
      // The text ends at the first NUL or at inSize, so the caller need not send a terminator.
      std::string command(text, strnlen(text, inSize));
      received_.push_back(command);
      std::optional<std::string> answer;
      // A scripted answer takes the place of the command, which is recorded but not carried out.
      if (scripted_) {
        answer = std::move(scripted_);
        // Moving from an optional leaves it engaged, so without the reset the next command would
        // be answered from it as well.
        scripted_.reset();
      } else {
        answer = Execute(command);
      }
      // Replaces an earlier answer that was not read. With noAnswer_ set the command has still
      // taken effect.
      answer_ = noAnswer_ ? std::nullopt : answer;
      *returned = inSize;
      return plat::ERROR_SUCCESS;
    }
    case ::zantor::kIoctlReadAnswer: {
      ++reads_;
      if (!out || outSize == 0) return plat::ERROR_INSUFFICIENT_BUFFER;
      // An injected read failure leaves the answer in place, so a retry can fetch it.
      if (failReads_ > 0) {
        --failReads_;
        return plat::ERROR_GEN_FAILURE;
      }
      // Reports the timeout at once, without waiting.
      if (!answer_) return plat::ERROR_SEM_TIMEOUT;
      // An answer longer than the buffer is cut and its rest is lost, because the answer is
      // cleared after this read.
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(answer_->size(), outSize));
      std::memcpy(out, answer_->data(), n);
      *returned = n;
      answer_.reset();
      return plat::ERROR_SUCCESS;
    }
    case ::zantor::kIoctlSetEvent: {
      // The input is the event's address as an 8-byte value; zero removes the registration.
      if (!in || inSize != 8) return plat::ERROR_INVALID_PARAMETER;
      uint64_t value = 0;
      std::memcpy(&value, in, 8);
      event_ = reinterpret_cast<plat::Event*>(static_cast<uintptr_t>(value));
      // Interrupts queued before the registration would otherwise go unannounced until the next
      // one.
      if (event_ && !interrupts_.empty()) event_->Set();
      return plat::ERROR_SUCCESS;
    }
    case ::zantor::kIoctlReadInterrupt: {
      if (!out || outSize < kInterruptBytes) return plat::ERROR_INSUFFICIENT_BUFFER;
      if (interrupts_.empty()) return plat::ERROR_NO_MORE_ITEMS;
      std::string text = std::move(interrupts_.front());
      interrupts_.pop_front();
      // The record has a fixed size, so a shorter text is padded with zeros.
      std::memset(out, 0, kInterruptBytes);
      std::memcpy(out, text.data(), std::min<size_t>(text.size(), kInterruptBytes));
      *returned = kInterruptBytes;
      // Each interrupt is signalled on its own (the event resets itself).
      if (event_ && !interrupts_.empty()) event_->Set();
      return plat::ERROR_SUCCESS;
    }
    default:
      return plat::ERROR_INVALID_PARAMETER;
  }
}

// Accepts "?" with a three-character word, a word alone, or a word, a blank and a value. E1 means
// an unknown or malformed command, E2 not ready and E3 a refused value.
std::optional<std::string> ControlUnit::Execute(const std::string& text) {
  if (text == "BYE") return std::nullopt;  // the library reads no answer to it
  if (notReady_) return "E2";
  std::optional<std::string> answer;
  if (!text.empty() && text[0] == '?') {
    if (text.size() != 4) return "E1";
    answer = Query(text.substr(1));
    // With the prefix on, "?PHV" is answered "OK:PHV F" instead of "PHV F"; E1 stays bare.
    if (*answer != "E1" && okPrefix_) *answer = "OK:" + *answer;
    return answer;
  }
  if (text.size() == 3) return Set(text, "");
  // At least one character must follow the blank, so "PHV O" is accepted and "PHV " gets E1.
  if (text.size() >= 5 && text[3] == ' ') return Set(text.substr(0, 3), text.substr(4));
  return "E1";
}

std::string ControlUnit::Query(const std::string& word) {
  const InstrumentState& s = s_;
  auto item = [&](const std::string& value) { return word + " " + value; };
  auto flag = [&](bool on) { return item(on ? "1" : "0"); };
  if (word == "ALL") return StatusAnswer();
  if (word == "PMS") return item(std::to_string(s.detectorType));
  if (word == "SSS") return item(std::string(1, s.startStop));
  if (word == "PCL") return item(OnOff(s.coolerOn));
  if (word == "PHV") return item(OnOff(s.highVoltage));
  // The offset appears in this answer only; the stored voltage and the full status keep the value
  // that was set.
  if (word == "PVC") return item(std::to_string(s.controlVoltage + voltageOffset_));
  // The one query that changes state: each one counts the cool-down on. With two queries left the
  // answers are 0, 0 and then 1.
  if (word == "PCS") {
    if (s_.coolerOn && !s_.cooled) {
      if (coolQueriesLeft_ > 0)
        --coolQueriesLeft_;
      else
        s_.cooled = true;
    }
    return flag(s_.cooled);
  }
  if (word == "LES") return item(std::to_string(s.ledPosition));
  if (word == "LEO") return flag(s.ledAtOrigin);
  if (word == "CKS") return item(std::string(1, s.clockSource));
  if (word == "CKF") return item(std::to_string(s.clockFrequency));
  if (word == "CDS") return item(std::string(1, s.triggerTiming));
  if (word == "CDY") return item(std::to_string(s.triggerDelay));
  if (word == "LED") return item(OnOff(s.ledOn));
  if (word == "TRO") return item(OnOff(s.triggerOut));
  if (word == "ILK") return item(s.interlock ? "E" : "D");
  if (word == "SHT") return item(s.shutterOpen ? "O" : "C");
  if (word == "GRO") return flag(s.gratingAtOrigin);
  if (word == "IRO") return flag(s.irisAtOrigin);
  if (word == "FLO") return flag(s.filterAtOrigin);
  if (word == "PAC") return item(s.excitationPolarizer ? "C" : "N");
  if (word == "PAO") return flag(s.excitationAtOrigin);
  if (word == "PAL") return flag(excitationLimit_.Contains(s.excitationSteps));
  if (word == "PBC") return item(s.emissionPolarizer ? "C" : "N");
  if (word == "PBO") return flag(s.emissionAtOrigin);
  if (word == "PBL") return flag(emissionLimit_.Contains(s.emissionSteps));
  if (word == "TYP") return item(s.type);
  if (word == "VER") return item(s.version);
  if (word == "CSW") return item(s.coverClosed ? "1" : "0");
  return "E1";
}

// Words without a value send an axis to its origin or ask for the status; the others check the
// value and store it. The caller holds the lock.
std::string ControlUnit::Set(const std::string& word, const std::string& value) {
  InstrumentState& s = s_;
  auto result = [](bool ok) { return std::string(ok ? "OK" : "E3"); };
  // A move that would pass an axis's origin stops there, and the motor limit is reported.
  auto move = [&](int& steps, bool& atOrigin, long long lo, long long hi) {
    int delta = 0;
    if (!InRange(value, lo, hi, delta)) return result(false);
    // A move by zero leaves the origin flag as it is.
    if (delta == 0) return result(true);
    // Summed in 64 bits, since position plus delta can exceed an int.
    long long target = static_cast<long long>(steps) + delta;
    atOrigin = false;
    // From step 100 a move by -150 would reach -50, so the axis stops at 0 with the origin flag
    // set and an interrupt raised, and the answer is still OK.
    if (target < 0) {
      steps = 0;
      atOrigin = true;
      Raise("IRQ 0");
    } else {
      steps = static_cast<int>(std::min<long long>(target, 0x7FFFFFFF));
    }
    return result(true);
  };
  auto origin = [&](int& steps, bool& atOrigin) {
    steps = 0;
    atOrigin = true;
    return result(true);
  };
  if (value.empty()) {
    if (word == "LEO") return origin(s.ledSteps, s.ledAtOrigin);
    if (word == "GRO") return origin(s.gratingSteps, s.gratingAtOrigin);
    if (word == "IRO") return origin(s.irisSteps, s.irisAtOrigin);
    if (word == "FLO") return origin(s.filterSteps, s.filterAtOrigin);
    if (word == "PAO") return origin(s.excitationSteps, s.excitationAtOrigin);
    if (word == "PBO") return origin(s.emissionSteps, s.emissionAtOrigin);
    if (word == "NON") return StatusAnswer();
    return "E1";
  }
  if (word == "SSS") return result(Letter(value, 'N', 'R', s.startStop));
  if (word == "PCL") {
    // Remembered before Letter overwrites it, because only a change from off to on restarts the
    // cool-down; repeating "PCL O" leaves the count running.
    bool was = s.coolerOn;
    if (!Letter(value, 'O', 'F', s.coolerOn)) return result(false);
    if (!s.coolerOn) s.cooled = false;
    if (s.coolerOn && !was) {
      s.cooled = false;
      coolQueriesLeft_ = coolDownQueries_;
    }
    return result(true);
  }
  if (word == "PHV") return result(Letter(value, 'O', 'F', s.highVoltage));
  if (word == "PVC") return result(InRange(value, 0, 80, s.controlVoltage));
  if (word == "LES") return result(InRange(value, 0, 7, s.ledPosition));
  if (word == "CKS") return result(Letter(value, 'I', 'E', s.clockSource));
  if (word == "CKF") return result(InRange(value, 0, 26, s.clockFrequency));
  if (word == "CDS") return result(Letter(value, 'R', 'S', s.triggerTiming));
  if (word == "CDY") return result(InRange(value, 0, 37, s.triggerDelay));
  if (word == "LED") return result(Letter(value, 'O', 'F', s.ledOn));
  if (word == "TRO") return result(Letter(value, 'O', 'F', s.triggerOut));
  if (word == "ILK") return result(Letter(value, 'E', 'D', s.interlock));
  if (word == "SHT") return result(Letter(value, 'O', 'C', s.shutterOpen));
  // Accepts any value and stores nothing.
  if (word == "PMT") return result(true);
  // These two axes take forward steps only and answer E3 to a negative count; the grating and iris
  // below move both ways.
  if (word == "LEM") return move(s.ledSteps, s.ledAtOrigin, 0, 65535);
  if (word == "FLM") return move(s.filterSteps, s.filterAtOrigin, 0, 65535);
  if (word == "GRM") return move(s.gratingSteps, s.gratingAtOrigin, -65535, 65535);
  if (word == "IRM") return move(s.irisSteps, s.irisAtOrigin, -65535, 65535);
  // The range is symmetric, so the lowest int value, -0x80000000, is refused.
  if (word == "PAM") return move(s.excitationSteps, s.excitationAtOrigin, -0x7FFFFFFFLL, 0x7FFFFFFFLL);
  if (word == "PBM") return move(s.emissionSteps, s.emissionAtOrigin, -0x7FFFFFFFLL, 0x7FFFFFFFLL);
  return "E1";
}

// Joins the state into one line of items separated by semicolons. It reports the cooling flag
// without counting the cool-down on.
std::string ControlUnit::StatusAnswer() const {
  const InstrumentState& s = s_;
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "PMS %d;SSS %c;PCL %s;PVC %d;PHV %s;PCS %d;LES %d;CKS %c;CKF %d;CDS %c;CDY %d;LED %s;TRO %s;"
                "ILK %c;SHT %c;LEO %d;GRO %d;IRO %d;FLO %d;PAC %c;PBC %c;VER %s;CSW %d",
                s.detectorType, s.startStop, OnOff(s.coolerOn), s.controlVoltage, OnOff(s.highVoltage),
                s.cooled ? 1 : 0, s.ledPosition, s.clockSource, s.clockFrequency, s.triggerTiming, s.triggerDelay,
                OnOff(s.ledOn), OnOff(s.triggerOut), s.interlock ? 'E' : 'D', s.shutterOpen ? 'O' : 'C',
                s.ledAtOrigin ? 1 : 0, s.gratingAtOrigin ? 1 : 0, s.irisAtOrigin ? 1 : 0, s.filterAtOrigin ? 1 : 0,
                s.excitationPolarizer ? 'C' : 'N', s.emissionPolarizer ? 'C' : 'N', s.version.c_str(),
                s.coverClosed ? 1 : 0);
  std::string answer = buf;
  // The polarizer origin and limit flags and the type are appended only in full status mode.
  if (fullStatus_)
    answer += std::string(";PAO ") + (s.excitationAtOrigin ? "1" : "0") + ";PAL " +
              (excitationLimit_.Contains(s.excitationSteps) ? "1" : "0") + ";PBO " + (s.emissionAtOrigin ? "1" : "0") +
              ";PBL " + (emissionLimit_.Contains(s.emissionSteps) ? "1" : "0") + ";TYP " + s.type;
  return answer;
}

InstrumentState ControlUnit::State() const {
  std::lock_guard lock(m_);
  return s_;
}
// Replaces the whole state without raising an interrupt or touching the cool-down count.
void ControlUnit::SetState(const InstrumentState& s) {
  std::lock_guard lock(m_);
  s_ = s;
}
void ControlUnit::SetLimitWindows(LimitWindow excitation, LimitWindow emission) {
  std::lock_guard lock(m_);
  excitationLimit_ = excitation;
  emissionLimit_ = emission;
}
LimitWindow ControlUnit::ExcitationLimit() const {
  std::lock_guard lock(m_);
  return excitationLimit_;
}
LimitWindow ControlUnit::EmissionLimit() const {
  std::lock_guard lock(m_);
  return emissionLimit_;
}
void ControlUnit::SetCoolDownQueries(int n) {
  std::lock_guard lock(m_);
  // Takes effect at the next switch-on or cooling failure; a count already running is not changed.
  coolDownQueries_ = std::max(0, n);
}
void ControlUnit::SetOkPrefix(bool on) {
  std::lock_guard lock(m_);
  okPrefix_ = on;
}
void ControlUnit::SetFullStatus(bool on) {
  std::lock_guard lock(m_);
  fullStatus_ = on;
}
void ControlUnit::SetVoltageOffset(int offset) {
  std::lock_guard lock(m_);
  voltageOffset_ = offset;
}

namespace {
// The number after "INOUT" in a polarizer table, as the program reads it.
std::optional<int> InOutSteps(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find("INOUT");
    if (at == std::string::npos) continue;
    // Takes the first line holding the word and reads the number after its five letters: "INOUT
    // 1200" gives 1200. Text that is no number gives 0.
    return static_cast<int>(std::strtol(line.c_str() + at + 5, nullptr, 10));
  }
  return std::nullopt;
}
}  // namespace

bool ControlUnit::SetLimitWindowsFromTables(const std::string& folder) {
  auto ex = InOutSteps(folder + "/Zantor_POREX.txt");
  auto em = InOutSteps(folder + "/Zantor_POREM.txt");
  // Both tables must be read before anything is set, so a missing one leaves the old windows in
  // place.
  if (!ex || !em) return false;
  // With 1000 and 2000 in the tables the windows become 1000 to 1049 and 2050 to 2149.
  // SetLimitWindows takes the lock itself.
  SetLimitWindows({*ex, *ex + 49}, {*em + 50, *em + 149});
  return true;
}

void ControlUnit::FailWrites(int n) {
  // Each failing write counts this down by one, and writes succeed again at 0.
  std::lock_guard lock(m_);
  failWrites_ = n;
}
void ControlUnit::FailReads(int n) {
  std::lock_guard lock(m_);
  failReads_ = n;
}
void ControlUnit::SetNoAnswer(bool on) {
  std::lock_guard lock(m_);
  noAnswer_ = on;
}
void ControlUnit::AnswerNext(const std::string& raw) {
  std::lock_guard lock(m_);
  // Holds one answer, so a second call before the next command replaces the first. It is sent as
  // given, without the OK prefix.
  scripted_ = raw;
}
void ControlUnit::SetNotReady(bool on) {
  // Commands other than BYE then get E2, though a scripted answer still goes first.
  std::lock_guard lock(m_);
  notReady_ = on;
}
void ControlUnit::FailIdRead(bool on) {
  std::lock_guard lock(m_);
  failIdRead_ = on;
}
void ControlUnit::SetIdByte(int idByte) {
  std::lock_guard lock(m_);
  idByte_ = idByte;
}

// The caller must hold the lock. The text is cut to the record size, and it is queued even when no
// event is registered, to be announced on registration.
void ControlUnit::Raise(const std::string& text) {
  interrupts_.push_back(text.substr(0, kInterruptBytes));
  if (event_) event_->Set();
}
void ControlUnit::RaiseInterrupt(const std::string& text) {
  std::lock_guard lock(m_);
  Raise(text);
}
void ControlUnit::OpenCover() {
  std::lock_guard lock(m_);
  s_.coverClosed = false;
  Raise("CSW 1");
}
// Unlike opening, closing the cover raises no interrupt.
void ControlUnit::CloseCover() {
  std::lock_guard lock(m_);
  s_.coverClosed = true;
}
void ControlUnit::CoolingFailure() {
  std::lock_guard lock(m_);
  s_.cooled = false;
  // Restarts the count, so a cooler that is still on reports cooled again after enough queries.
  coolQueriesLeft_ = coolDownQueries_;
  Raise("IRQ 4");
}
bool ControlUnit::HasInterruptEvent() const {
  std::lock_guard lock(m_);
  return event_ != nullptr;
}
size_t ControlUnit::PendingInterrupts() const {
  std::lock_guard lock(m_);
  return interrupts_.size();
}

std::vector<std::string> ControlUnit::Received() const {
  std::lock_guard lock(m_);
  return received_;
}
void ControlUnit::ClearReceived() {
  std::lock_guard lock(m_);
  received_.clear();
  // The read and write counters restart together with the record.
  writes_ = reads_ = 0;
}
int ControlUnit::WriteCount() const {
  std::lock_guard lock(m_);
  return writes_;
}
int ControlUnit::ReadCount() const {
  std::lock_guard lock(m_);
  return reads_;
}
int ControlUnit::OpenHandles() const {
  std::lock_guard lock(m_);
  return handles_;
}

std::shared_ptr<ControlUnit> AddUnit(int idByte, std::string path) {
  // An empty path gets a generated one with a running number.
  if (path.empty()) path = "/sim/zantor/unit" + std::to_string(g_nextPath++);
  auto unit = std::make_shared<ControlUnit>(idByte);
  {
    std::lock_guard lock(g_registryLock);
    g_units.push_back({path, unit});
  }
  plat::RegisterDeviceInterface(::zantor::kInterfaceGuid, path, unit);
  return unit;
}

// Takes the device away from the platform but keeps its registry entry, so PathOf still finds the
// unit and Attach can bring it back. RemoveUnit drops the entry too.
void Detach(const std::string& path) {
  std::shared_ptr<ControlUnit> unit;
  {
    std::lock_guard lock(g_registryLock);
    for (auto& r : g_units)
      if (r.path == path) unit = r.unit;
  }
  // A removed unit signals no more interrupts.
  if (unit) {
    // The pointer was copied out above so that the registry lock is already free here.
    std::lock_guard lock(unit->m_);
    unit->event_ = nullptr;
  }
  plat::UnregisterDeviceInterface(path);
}

// Puts a unit at a path, replacing the registry entry if there is one and adding it otherwise.
void Attach(const std::string& path, std::shared_ptr<ControlUnit> unit) {
  {
    std::lock_guard lock(g_registryLock);
    bool known = false;
    for (auto& r : g_units)
      if (r.path == path) {
        r.unit = unit;
        known = true;
      }
    if (!known) g_units.push_back({path, unit});
  }
  // The pointer may be moved only here, after its last use above.
  plat::RegisterDeviceInterface(::zantor::kInterfaceGuid, path, std::move(unit));
}

// Gives an empty string for a unit that is not in the registry.
std::string PathOf(const ControlUnit* unit) {
  std::lock_guard lock(g_registryLock);
  for (auto& r : g_units)
    if (r.unit.get() == unit) return r.path;
  return {};
}

void RemoveUnit(const std::string& path) {
  std::shared_ptr<ControlUnit> unit;
  {
    std::lock_guard lock(g_registryLock);
    for (auto it = g_units.begin(); it != g_units.end(); ++it) {
      if (it->path != path) continue;
      unit = it->unit;
      g_units.erase(it);
      break;
    }
  }
  // An unknown path ends here, without touching the platform's registration.
  if (!unit) return;
  {
    std::lock_guard lock(unit->m_);
    unit->event_ = nullptr;
  }
  plat::UnregisterDeviceInterface(path);
}

void RemoveAll() {
  std::vector<Registered> all;
  {
    std::lock_guard lock(g_registryLock);
    // Swapping empties the registry in one step, so the units can be shut down one by one without
    // holding its lock.
    all.swap(g_units);
  }
  for (auto& r : all) {
    {
      std::lock_guard lock(r.unit->m_);
      r.unit->event_ = nullptr;
    }
    plat::UnregisterDeviceInterface(r.path);
  }
}

}  // namespace sim::zantor
