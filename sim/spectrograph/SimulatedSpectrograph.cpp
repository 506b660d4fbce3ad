/*
 * Plays a spectrograph on the far side of a pseudo-terminal. The constructor opens the master end
 * and starts a thread in Run, which cuts the incoming bytes into commands at each carriage return,
 * lets Answer read or change the settings, and writes the reply after any delay. Settings, faults
 * and the command log are shared with the calling threads under lock_. The free functions at the
 * end keep one instance for the process under a separate lock, and publish its device path in an
 * environment variable.
 */
#include "sim/spectrograph/SimulatedSpectrograph.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <memory>

#include "platform/core/numconv.h"
#include "platform/core/profile.h"

namespace sim {
namespace {

constexpr const char* kOk = " ok\r\n";
constexpr const char* kRefused = " ?\r\n";

// An empty prefix matches nothing; otherwise an empty refusePrefix_ would refuse every command.
bool StartsWith(const std::string& s, const std::string& prefix) {
  return !prefix.empty() && s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// On a failure the constructor returns before it sets master_ and device_ or starts the thread,
// having closed what it opened.
SimulatedSpectrograph::SimulatedSpectrograph(SpectrographConfig config) : cfg_(std::move(config)) {
  int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
    ::close(fd);
    return;
  }
  char name[128] = {};
  if (::ptsname_r(fd, name, sizeof name) != 0) {
    ::close(fd);
    return;
  }
  // Raw mode matters in both directions: with echo on, the terminal would hand the simulator's own
  // replies back to it as commands, and line translation could alter the carriage returns that end
  // them.
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  master_ = fd;
  device_ = name;
  // Started last, since Run uses master_ from its first step.
  thread_ = std::thread([this] { Run(); });
}

// The thread must end before master_ is closed, because it polls and writes that descriptor.
SimulatedSpectrograph::~SimulatedSpectrograph() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) ::close(master_);
  if (!published_.empty()) ::unsetenv(published_.c_str());
}

void SimulatedSpectrograph::PublishAs(int comPort) {
  // The name is kept so that the destructor can remove the variable again.
  published_ = "LUMIVEX_COM" + std::to_string(comPort);
  ::setenv(published_.c_str(), device_.c_str(), 1);
}

// Run copies both values as it takes up a command, so a change acts from the next command on and
// not on an answer already being delayed. lateMs counts only with kLateAnswer.
void SimulatedSpectrograph::SetFault(SpectrographFault fault, int lateMs) {
  std::lock_guard lock(lock_);
  fault_ = fault;
  lateMs_ = lateMs;
}

// Refused commands still appear in Commands(), but change no setting.
void SimulatedSpectrograph::RefuseCommandsStartingWith(const std::string& prefix) {
  std::lock_guard lock(lock_);
  refusePrefix_ = prefix;
}

void SimulatedSpectrograph::SetLatency(std::chrono::milliseconds latency) {
  std::lock_guard lock(lock_);
  latency_ = latency;
}

std::vector<std::string> SimulatedSpectrograph::Commands() const {
  std::lock_guard lock(lock_);
  return commands_;
}

void SimulatedSpectrograph::ClearCommands() {
  std::lock_guard lock(lock_);
  commands_.clear();
}

double SimulatedSpectrograph::Wavelength() const {
  std::lock_guard lock(lock_);
  return cfg_.wavelength;
}

int SimulatedSpectrograph::Grating() const {
  std::lock_guard lock(lock_);
  return cfg_.grating;
}

// A port outside 0 to 3 gives -1.
double SimulatedSpectrograph::Slit(int port) const {
  std::lock_guard lock(lock_);
  return port >= 0 && port < 4 ? cfg_.slit[port] : -1;
}

bool SimulatedSpectrograph::ShutterOpen() const {
  std::lock_guard lock(lock_);
  return cfg_.shutterOpen;
}

std::string SimulatedSpectrograph::Mirror(bool entrance) const {
  std::lock_guard lock(lock_);
  return entrance ? entranceMirror_ : exitMirror_;
}

// Lists every slot, 1 to turrets * gratingsPerTurret: with 2 turrets of 3 and two table entries,
// slots 3 to 6 read as not installed. A configured gratingsAnswer replaces the whole list. Takes
// no lock itself; Run already holds lock_.
std::string SimulatedSpectrograph::GratingsAnswer() const {
  if (!cfg_.gratingsAnswer.empty()) return cfg_.gratingsAnswer;
  std::string text;
  const int max = cfg_.turrets * cfg_.gratingsPerTurret;
  for (int n = 1; n <= max; ++n) {
    const std::size_t i = static_cast<std::size_t>(n - 1);
    if (i < cfg_.gratings.size() && cfg_.gratings[i].installed) {
      const SimGrating& g = cfg_.gratings[i];
      text += plat::Format("%d  %s g/mm BLZ=  %s %s\r\n", n, g.groove.c_str(), g.blaze.c_str(), g.unit.c_str());
    } else {
      text += plat::Format("%d  Not Installed\r\n", n);
    }
  }
  return text;
}

// Runs with lock_ held by Run. Commands that select a slit or a mirror only store the choice, and
// later commands act on it: "SIDE-ENT-SLIT" followed by "500 MICRONS" sets slit 1 to 500. Whatever
// matches no branch is refused.
std::string SimulatedSpectrograph::Answer(const std::string& command) {
  static const char* const kSlits[4] = {"FRONT-ENT-SLIT", "SIDE-ENT-SLIT", "FRONT-EXIT-SLIT", "SIDE-EXIT-SLIT"};
  if (StartsWith(command, refusePrefix_)) return kRefused;
  for (int i = 0; i < 4; ++i)
    if (command == kSlits[i]) {
      currentSlit_ = i;
      return kOk;
    }
  if (command == "?NM") return plat::Format("  %.3f nm", cfg_.wavelength) + kOk;
  if (command == "?GRATING") return plat::Format("  %d", cfg_.grating) + kOk;
  if (command == "?GRATINGS") return GratingsAnswer() + kOk;
  // The fraction is cut off: a slit set to 12.7 is reported as 12, while Slit() still returns
  // 12.7.
  if (command == "?MICRONS") return plat::Format("%d um", static_cast<int>(cfg_.slit[currentSlit_])) + kOk;
  if (command == "?SHUTTER") return std::string(cfg_.shutterOpen ? "OPEN" : "CLOSED") + kOk;
  if (command == "SHUTTER OPEN" || command == "SHUTTER CLOSE") {
    cfg_.shutterOpen = command == "SHUTTER OPEN";
    return kOk;
  }
  if (command == "SHOME") return kOk;
  if (command == "ENT-MIRROR" || command == "EXIT-MIRROR") {
    mirrorIsEntrance_ = command == "ENT-MIRROR";
    return kOk;
  }
  if (command == "FRONT" || command == "SIDE") {
    (mirrorIsEntrance_ ? entranceMirror_ : exitMirror_) = command;
    return kOk;
  }
  // The remaining commands put the number first: "500 GOTO" splits into the value "500" and the
  // verb "GOTO".
  std::size_t space = command.find(' ');
  if (space != std::string::npos) {
    const std::string value = command.substr(0, space);
    const std::string verb = command.substr(space + 1);
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    // The whole value must be a number, so "12x" is refused. The empty check catches a command
    // that starts with a space, where strtod also stops at the terminator.
    if (end && *end == '\0' && !value.empty()) {
      if (verb == "GOTO" && v >= 0 && v <= 10000) {
        cfg_.wavelength = v;
        return kOk;
      }
      if (verb == "GRATING" && v == static_cast<int>(v) && v >= 1 && v <= cfg_.turrets * cfg_.gratingsPerTurret) {
        const std::size_t i = static_cast<std::size_t>(v) - 1;
        // A number within the turret range can still name an empty slot; the current grating then
        // stays.
        if (i >= cfg_.gratings.size() || !cfg_.gratings[i].installed) return kRefused;
        cfg_.grating = static_cast<int>(v);
        return kOk;
      }
      if (verb == "MICRONS" && v >= 0 && v <= 3000) {
        cfg_.slit[currentSlit_] = v;
        return kOk;
      }
    }
  }
  return kRefused;
}

void SimulatedSpectrograph::Run() {
  // Keeps an unfinished command between reads: "?N" and then "M\r" make one "?NM".
  std::string pending;
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    // The 20 ms limit lets the loop notice stop_ while the line is quiet.
    int r = ::poll(&p, 1, 20);
    if (r <= 0) continue;
    char chunk[256];
    ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n <= 0) {
      // No reader on the other side yet (or it closed): try again later.
      ::usleep(5000);
      continue;
    }
    pending.append(chunk, static_cast<std::size_t>(n));
    std::size_t cr;
    // One read may bring several commands; they are answered in order of arrival.
    while ((cr = pending.find('\r')) != std::string::npos) {
      std::string command = pending.substr(0, cr);
      pending.erase(0, cr + 1);
      while (!command.empty() && command.front() == '\n') command.erase(0, 1);
      std::string reply;
      SpectrographFault fault;
      int lateMs;
      std::chrono::milliseconds latency;
      int delay = 0;
      {
        // The lock covers only the copying and the state change, so the accessors are not held up
        // while the reply is delayed below.
        std::lock_guard lock(lock_);
        commands_.push_back(command);
        fault = fault_;
        lateMs = lateMs_;
        latency = latency_;
        // The setting changes here, before the delay: Wavelength() already gives the new value
        // while the client still waits for its answer. With kRefuse, Answer is not called and
        // nothing changes.
        reply = fault == SpectrographFault::kRefuse ? kRefused : Answer(command);
        // The leading space keeps the query "?GRATING" from counting as a move.
        if (EndsWith(command, " GOTO") || EndsWith(command, " GRATING")) delay = cfg_.moveDelayMs;
      }
      // The command has been logged and carried out by now; only its reply is dropped.
      if (fault == SpectrographFault::kNoAnswer) continue;
      if (fault == SpectrographFault::kGarbage) reply = "\x01\x7f#garbage";
      // The delays add up: a move of 100 ms, a latency of 20 and a late answer of 500 make 620 ms.
      int wait = delay + static_cast<int>(latency.count()) + (fault == SpectrographFault::kLateAnswer ? lateMs : 0);
      // Sleeping in 5 ms steps lets the destructor break off a long delay.
      for (int waited = 0; waited < wait && !stop_; waited += 5) ::usleep(5000);
      ssize_t w = ::write(master_, reply.data(), reply.size());
      (void)w;
    }
  }
}

}  // namespace sim

namespace sim {
namespace {

// Callers hold g_theLock while they use the returned reference.
std::unique_ptr<SimulatedSpectrograph>& TheSimulatedSpectrograph() {
  static std::unique_ptr<SimulatedSpectrograph> s;
  return s;
}
// The boards read the wavelength from their own threads.
std::mutex g_theLock;

}  // namespace

bool StartSimulatedSpectrograph(const std::string& pluginIni) {
  const std::string model = plat::GetProfileString("Device", "Model", "SP-2150", pluginIni);
  std::string port = plat::GetProfileString(model, "PortName", "COM1", pluginIni);
  if (port.empty()) port = "COM1";
  // The port number starts at the first digit: "COM12" gives 12, a name without digits 0.
  const std::size_t digit = port.find_first_of("0123456789");
  const int number = digit == std::string::npos ? 0 : std::atoi(port.c_str() + digit);
  auto s = std::make_unique<SimulatedSpectrograph>();
  // On failure an instance started earlier stays in place.
  if (!s->IsRunning()) return false;
  s->PublishAs(number);
  std::lock_guard lock(g_theLock);
  TheSimulatedSpectrograph() = std::move(s);
  return true;
}

void StopSimulatedSpectrograph() {
  // Declared before the lock, so it is destroyed after the lock is released: joining the thread
  // then does not block callers of SimulatedSpectrographNm.
  std::unique_ptr<SimulatedSpectrograph> gone;
  std::lock_guard lock(g_theLock);
  gone = std::move(TheSimulatedSpectrograph());
}

// Holds g_theLock through the read, so the instance cannot be destroyed meanwhile; gives no value
// when none is running.
std::optional<double> SimulatedSpectrographNm() {
  std::lock_guard lock(g_theLock);
  const auto& s = TheSimulatedSpectrograph();
  if (!s) return std::nullopt;
  return s->Wavelength();
}

}  // namespace sim
