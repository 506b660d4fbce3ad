/*
 * Plays a two-axis stage controller on a pseudo-terminal. A worker thread reads bytes from the
 * master side, cuts them into lines and hands each line to Take, which picks an injected reply or
 * has Answer carry out the command. Replies wait in a queue with a due time until Flush writes
 * them. Positions are not stepped but computed from the clock whenever they are asked for. The
 * mutex guards the model, the record and the queue, shared by the worker and the public methods.
 */
#include "sim/xystage/StageController.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/core/numconv.h"
#include "platform/core/sync.h"

namespace sim::xystage {

namespace {

// Further bytes of an overlong line are left out of the command but still appear in the received
// record.
constexpr size_t kMaxLine = 4096;
constexpr int kTeachingPoints = 64;

// Accepts the text only if the whole of it is a number, so "12a" and an empty string fail and
// leave out untouched.
bool ParseInt(const std::string& s, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const int32_t v = plat::StrToL(s.c_str(), &end, 10);
  if (end == nullptr || *end != '\0') return false;
  *out = v;
  return true;
}

// Infinity and NaN are refused as well. NaN has to stay out because it marks an unset teaching
// point.
bool ParseReal(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const double v = plat::StrToD(s.c_str(), &end);
  if (end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

}  // namespace

// Each failure returns before master_ is set, so Ok() is then false, no thread runs and the
// destructor has nothing to close.
StageController::StageController(Clock clock) : clock_(clock ? std::move(clock) : Clock(&plat::GetTickCount)) {
  teaching_.assign(kTeachingPoints, {std::nan(""), std::nan("")});
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return;
  char name[128] = {};
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    ::close(master);
    return;
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ::close(master);
    return;
  }
  // Raw mode turns off echo and the translation of line ends. With echo on, the controller's own
  // replies would come back to it as commands; with translation on, the program would not see the
  // CR that ends a reply.
  termios tio{};
  if (::tcgetattr(slave, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  master_ = master;
  slave_ = slave;
  path_ = name;
  // Started last, because Run uses master_ at once.
  thread_ = std::thread([this] { Run(); });
}

// The thread must have ended before the descriptors are closed, since it polls and writes master_.
StageController::~StageController() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void StageController::Run() {
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    // The 1 ms timeout lets the loop come round without input, to send replies that have fallen
    // due and to notice stop_.
    const int n = ::poll(&p, 1, 1);
    if (n > 0 && (p.revents & POLLIN)) {
      // Raised before the read: once the bytes are taken the line looks empty, and WaitIdle would
      // otherwise report idle before they are answered.
      busy_ = true;
      char buf[512];
      const ssize_t got = ::read(master_, buf, sizeof buf);
      std::lock_guard lock(m_);
      for (ssize_t i = 0; i < got; ++i) {
        const char c = buf[i];
        received_.push_back(c);
        ++receivedTotal_;
        // Either character ends a line, so "STOP 0" followed by CR LF gives two: "STOP 0",
        // answered OK, and an empty one ended by LF, answered E21.
        if (c == '\r' || c == '\n') {
          Take(partial_, c == '\r');
          partial_.clear();
        } else if (partial_.size() < kMaxLine) {
          partial_.push_back(c);
        }
      }
    }
    std::lock_guard lock(m_);
    Flush();
    busy_ = false;
  }
}

// Works from the front of the queue and stops at the first reply not yet due, so replies leave in
// the order they were queued.
void StageController::Flush() {
  const uint32_t now = Now();
  // The signed difference stays right when the clock wraps: with due = 5 and now = 0xFFFFFFFE it
  // is -7, so the reply waits 7 ms more.
  while (!out_.empty() && static_cast<int32_t>(now - out_.front().due) >= 0) {
    std::string& bytes = out_.front().bytes;
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) return;  // full: the rest goes next round
    sentTotal_ += static_cast<uint64_t>(n);
    // After a partial write just the unsent tail stays queued, so no byte goes out twice.
    bytes.erase(0, static_cast<size_t>(n));
    if (!bytes.empty()) return;
    out_.pop_front();
  }
}

// The timeout runs on real time, but whether a reply is due is judged by the controller's clock. A
// reply due later on a simulated clock does not keep this waiting.
bool StageController::WaitIdle(uint32_t realTimeoutMs) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
  for (;;) {
    int waiting = 0;
    ::ioctl(master_, FIONREAD, &waiting);
    if (waiting == 0 && !busy_) {
      std::lock_guard lock(m_);
      const bool due = !out_.empty() && static_cast<int32_t>(Now() - out_.front().due) >= 0;
      // busy_ is tested again because the worker may have picked up new bytes between the first
      // test and the lock.
      if (!due && !busy_) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// Order of choice: a line ended by LF gets E21, then the one-shot reply, then the first matching
// prefix, and last the real answer. An injected reply replaces the command, so the model does not
// change.
void StageController::Take(const std::string& line, bool crEnded) {
  commands_.push_back(line);
  std::string reply;
  if (!crEnded) {
    reply = "E21";
  } else if (next_) {
    reply = *next_;
    next_.reset();
  } else {
    bool scripted = false;
    for (const auto& [prefix, text] : replyTo_)
      if (line.rfind(prefix, 0) == 0) {
        reply = text;
        scripted = true;
        break;
      }
    if (!scripted) reply = Answer(line);
  }
  // Tested after the line was handled, so an unanswered command still takes effect.
  if (noReply_) return;
  out_.push_back({Now() + delay_, reply + "\r"});
}

// Unsigned subtraction keeps the elapsed time right across a clock wrap. A duration of 0 means at
// rest.
bool StageController::AxisMoving(const Axis& a) const { return a.duration > 0 && Now() - a.start < a.duration; }

double StageController::AxisPosition(const Axis& a) const {
  if (!AxisMoving(a)) return a.to;
  const double f = static_cast<double>(Now() - a.start) / static_cast<double>(a.duration);
  return a.from + (a.to - a.from) * f;
}

bool StageController::AnyMoving() const { return neverStops_ || AxisMoving(x_) || AxisMoving(y_); }

// The start point is read before the fields change, because AxisPosition works from those same
// fields. A move from 0 to 50 at speed 25 lasts 2000 ms, and after 500 ms the position is 12.5.
void StageController::StartMove(Axis& a, double target) {
  const double from = AxisPosition(a);
  a.from = from;
  a.to = target;
  a.start = Now();
  const double ms = std::fabs(target - from) / speed_ * 1000.0;
  // Rounded up to at least 1 ms, so that even a tiny move is seen as motion.
  a.duration = target == from ? 0 : static_cast<uint32_t>(std::max(1.0, std::ceil(ms)));
}

// E20 means a malformed or unknown command, E22 a value out of range and E01 an axis still moving.
std::string StageController::AxisCommand(Axis& a, const std::string& word, const std::string& value, bool hasValue) {
  const auto inTravel = [this](double v) { return v >= travelMin_ && v <= travelMax_; };
  int i = 0;
  double d = 0.0;
  if (word == "POS?") return hasValue ? "E20" : plat::Format("%.3f", AxisPosition(a));
  if (!hasValue) return "E20";
  if (word == "DRDIV" || word == "UNIT" || word == "SELSP") {
    if (!ParseInt(value, &i)) return "E20";
    const int max = word == "DRDIV" ? 255 : word == "UNIT" ? 3 : 9;
    if (i < 0 || i > max) return "E22";
    (word == "DRDIV" ? a.driverDivision : word == "UNIT" ? a.unit : a.speedTable) = i;
    return "OK";
  }
  if (word == "HOMEP" || word == "STANDARD" || word == "GOABS") {
    if (!ParseReal(value, &d)) return "E20";
    if (word == "STANDARD") {
      if (d <= 0.0 || d > 1.0) return "E22";
      a.resolution = d;
      return "OK";
    }
    if (!inTravel(d)) return "E22";
    if (word == "HOMEP") {
      a.home = d;
      return "OK";
    }
    if (AxisMoving(a)) return "E01";  // the other axis may be moving
    StartMove(a, d);
    return "OK";
  }
  return "E20";
}

std::string StageController::Answer(const std::string& line) {
  if (line == "*IDN?") return identification_;
  if (line == "MOTIONAll?") {
    if (neverStops_) return "3";
    const int bits = (AxisMoving(x_) ? 1 : 0) | (AxisMoving(y_) ? 2 : 0);
    // Bit 0 stands for X and bit 1 for Y, so 3 means both are moving; 4 is reported when both
    // rest.
    return std::to_string(bits != 0 ? bits : 4);
  }
  if (line == "STOP 0") {
    for (Axis* a : {&x_, &y_}) {
      // The position must be taken before duration is cleared, or the axis would jump to its
      // target.
      a->to = AxisPosition(*a);
      a->duration = 0;
    }
    // Stopping also ends an injected "never stops" fault.
    neverStops_ = false;
    return "OK";
  }
  if (line.rfind("TCH", 0) == 0) {
    // "TCH%02d x/y/N/N/N/N"
    const size_t blank = line.find(' ');
    int index = 0;
    // The blank must be at index 5 or later, so the number needs two digits: "TCH05 " passes and
    // "TCH5 " gets E20.
    if (blank == std::string::npos || blank < 5 || !ParseInt(line.substr(3, blank - 3), &index)) return "E20";
    std::vector<std::string> fields;
    size_t from = blank + 1;
    for (;;) {
      const size_t slash = line.find('/', from);
      fields.push_back(line.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    double px = 0.0, py = 0.0;
    // Six fields are required, but only the first two are parsed and kept.
    if (fields.size() != 6 || !ParseReal(fields[0], &px) || !ParseReal(fields[1], &py)) return "E20";
    if (index < 0 || index >= kTeachingPoints || !(px >= travelMin_ && px <= travelMax_) ||
        !(py >= travelMin_ && py <= travelMax_))
      return "E22";
    teaching_[static_cast<size_t>(index)] = {px, py};
    return "OK";
  }
  if (line.rfind("GOTCH ", 0) == 0) {
    int index = 0;
    if (!ParseInt(line.substr(6), &index)) return "E20";
    if (index < 0 || index >= kTeachingPoints || std::isnan(teaching_[static_cast<size_t>(index)].first)) return "E22";
    if (AnyMoving()) return "E01";
    // Each axis gets its own duration from its own distance, so the two may arrive at different
    // times.
    StartMove(x_, teaching_[static_cast<size_t>(index)].first);
    StartMove(y_, teaching_[static_cast<size_t>(index)].second);
    return "OK";
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return "E20";
  const std::string axis = line.substr(0, colon);
  const std::string rest = line.substr(colon + 1);
  if (axis == "AXISALL") {
    if (rest != "GO ORG" && rest != "GO HOME") return "E20";
    if (AnyMoving()) return "E01";
    StartMove(x_, rest == "GO ORG" ? 0.0 : x_.home);
    StartMove(y_, rest == "GO ORG" ? 0.0 : y_.home);
    return "OK";
  }
  if (axis != "AXISX" && axis != "AXISY") return "E20";
  const size_t blank = rest.find(' ');
  const std::string word = rest.substr(0, blank);
  const std::string value = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
  // The last argument tells a missing value from an empty one: "POS?" is answered, while "POS? "
  // with a trailing blank gets E20.
  return AxisCommand(axis == "AXISX" ? x_ : y_, word, value, blank != std::string::npos);
}

std::vector<std::string> StageController::Commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

std::string StageController::ReceivedBytes() const {
  std::lock_guard lock(m_);
  return received_;
}

// The byte totals and a line still being received are kept.
void StageController::ClearRecord() {
  std::lock_guard lock(m_);
  commands_.clear();
  received_.clear();
}

uint64_t StageController::BytesReceived() const {
  std::lock_guard lock(m_);
  return receivedTotal_;
}

uint64_t StageController::BytesSent() const {
  std::lock_guard lock(m_);
  return sentTotal_;
}

void StageController::SetIdentification(const std::string& text) {
  std::lock_guard lock(m_);
  identification_ = text;
}

void StageController::SetSpeed(double unitsPerSecond) {
  std::lock_guard lock(m_);
  // Zero and negative speeds are ignored, since StartMove divides by this. A move under way keeps
  // its duration.
  if (unitsPerSecond > 0.0) speed_ = unitsPerSecond;
}

void StageController::SetTravel(double min, double max) {
  std::lock_guard lock(m_);
  travelMin_ = min;
  travelMax_ = max;
}

double StageController::PositionX() const {
  std::lock_guard lock(m_);
  return AxisPosition(x_);
}

double StageController::PositionY() const {
  std::lock_guard lock(m_);
  return AxisPosition(y_);
}

bool StageController::Moving() const {
  std::lock_guard lock(m_);
  return AnyMoving();
}

std::vector<std::pair<double, double>> StageController::TeachingPoints() const {
  std::lock_guard lock(m_);
  return teaching_;
}

int StageController::DriverDivision(char axis) const {
  std::lock_guard lock(m_);
  return axis == 'X' ? x_.driverDivision : y_.driverDivision;
}

double StageController::Resolution(char axis) const {
  std::lock_guard lock(m_);
  return axis == 'X' ? x_.resolution : y_.resolution;
}

void StageController::SetNoReply(bool on) {
  std::lock_guard lock(m_);
  noReply_ = on;
}

void StageController::SetReplyDelay(uint32_t ms) {
  std::lock_guard lock(m_);
  delay_ = ms;
}

void StageController::ReplyNext(const std::string& reply) {
  std::lock_guard lock(m_);
  next_ = reply;
}

void StageController::ReplyTo(const std::string& prefix, const std::string& reply) {
  std::lock_guard lock(m_);
  // An existing entry is replaced and goes to the end, which matters when prefixes overlap because
  // the first match wins.
  std::erase_if(replyTo_, [&](const auto& e) { return e.first == prefix; });
  if (!reply.empty()) replyTo_.emplace_back(prefix, reply);
}

void StageController::SetNeverStops(bool on) {
  std::lock_guard lock(m_);
  neverStops_ = on;
}

void StageController::SendRaw(const std::string& bytes) {
  std::lock_guard lock(m_);
  // Joins the end of the queue, so a delayed reply ahead of it still leaves first.
  out_.push_back({Now(), bytes});
  Flush();
}

}  // namespace sim::xystage
