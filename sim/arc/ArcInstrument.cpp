/*
 * Implements the ARC C functions on serial ports, with integer handles standing for open
 * descriptors. A caller opens a port, sends commands through its handle and closes it. One lock
 * guards the handle map and is held briefly, while each port has its own lock held for a whole
 * command and answer, so a slow port does not hold up the others. The port functions return 0 on
 * failure with an ArcError code, which ARC_Error_To_English turns into text.
 */
#include "sim/arc/ArcInstrument.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/paths.h"

// C linkage keeps the names unmangled, and default visibility exports them even when the library
// is built with hidden symbols, so they can be looked up by name.
#define ARC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using arc::ArcError;

// Held by shared_ptr so that a command under way keeps the object, and its mutex, alive after
// ARC_Close_Enum has erased the handle. An fd of -1 means closed.
struct Port {
  int fd = -1;
  std::mutex io;  // one command and its answer at a time
};

std::mutex g_ports_lock;
std::atomic<int32_t> g_last_reply_timeout{0};
std::map<int32_t, std::shared_ptr<Port>> g_ports;
int32_t g_next_handle = 1;

void SetError(int32_t* error, ArcError e) {
  if (error) *error = e;
}

// The port may be closed between this lookup and taking its io lock, so a caller must check fd
// again once it holds that lock.
std::shared_ptr<Port> Find(int32_t handle) {
  std::lock_guard lock(g_ports_lock);
  auto it = g_ports.find(handle);
  return it == g_ports.end() ? nullptr : it->second;
}

// The wait for one answer: the kit's own bound (LUMIVEX_ARC_TIMEOUT_MS when
// set, else kReplyBoundMs), never longer than the caller's reply time-out.
int EffectiveTimeout(int32_t timeoutMs) {
  // With the default bound of 3000, a time-out of 5000 waits 3000 and one of 500 waits 500. Zero
  // or a negative value gives no wait at all.
  const int given = timeoutMs > 0 ? timeoutMs : 0;
  int bound = arc::kReplyBoundMs;
  if (const char* set = std::getenv("LUMIVEX_ARC_TIMEOUT_MS"); set && *set) {
    const int b = std::atoi(set);
    // atoi gives 0 for text that is not a number, which leaves the default bound in place.
    if (b > 0) bound = b;
  }
  return std::min(given, bound);
}

bool EndsWith(const std::string& s, const char* tail) {
  std::size_t n = std::strlen(tail);
  // The size is compared first because s.size() - n would wrap around for a shorter string.
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// write may take only part of the data, so the loop goes on from where it stopped. The descriptor
// is non-blocking: a full output buffer gives EAGAIN, and each such wait lasts at most a second.
// This time does not count towards the reply time-out, which starts after the write.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ARC_EXPORT uint8_t ARC_Ver(int32_t* major, int32_t* minor, int32_t* build) {
  if (major) *major = 1;
  if (minor) *minor = 0;
  if (build) *build = 0;
  return 1;
}

ARC_EXPORT uint8_t ARC_Open_Mono_Port(int32_t port, int32_t* handle, int32_t* error) {
  SetError(error, arc::kArcErrNone);
  const std::string device = plat::ComDevicePath(port);
  if (device.empty()) {
    SetError(error, arc::kArcErrOpen);
    return 0;
  }
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // The flock belongs to this one opening of the device, so a second open of the same port fails
  // here, even within the same process. Closing the descriptor releases it.
  if (fd < 0 || !::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    SetError(error, arc::kArcErrOpen);
    return 0;
  }
  termios tio{};
  // Raw mode turns off echo, line editing and the translation of CR and LF; without it the endings
  // "ok" CR LF and "?" CR LF might not arrive as sent.
  if (::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect works; CREAD turns
    // the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  ::tcflush(fd, TCIOFLUSH);
  auto p = std::make_shared<Port>();
  p->fd = fd;
  std::lock_guard lock(g_ports_lock);
  int32_t h = g_next_handle++;
  if (g_next_handle <= 0) g_next_handle = 1;
  g_ports[h] = p;
  if (handle) *handle = h;
  return 1;
}

ARC_EXPORT uint8_t ARC_Close_Enum(int32_t handle, int32_t* error) {
  SetError(error, arc::kArcErrNone);
  std::shared_ptr<Port> p;
  {
    std::lock_guard lock(g_ports_lock);
    auto it = g_ports.find(handle);
    if (it == g_ports.end()) {
      SetError(error, arc::kArcErrBadHandle);
      return 0;
    }
    p = it->second;
    // Erased first so that no new command finds the port. The io lock below then waits for a
    // running command to finish before the descriptor is closed.
    g_ports.erase(it);
  }
  std::lock_guard io(p->io);
  ::close(p->fd);
  // Tells a command that had already found this port, and was waiting for its lock, that the
  // descriptor is gone.
  p->fd = -1;
  return 1;
}

ARC_EXPORT uint8_t ARC_Send_CMD_To_Inst_CharStr(int32_t handle, char* command, int32_t length, char* answer,
                                                int32_t answerSize, int32_t timeoutMs, int32_t* error) {
  SetError(error, arc::kArcErrNone);
  // Done before any check, so the early failures also leave a terminated, empty answer.
  if (answer && answerSize > 0) answer[0] = '\0';
  g_last_reply_timeout = timeoutMs;
  std::shared_ptr<Port> p = Find(handle);
  if (!p) {
    SetError(error, arc::kArcErrBadHandle);
    return 0;
  }
  if (!command || length <= 0 || !answer || answerSize <= 0) {
    SetError(error, arc::kArcErrArgument);
    return 0;
  }
  std::lock_guard io(p->io);
  if (p->fd < 0) {
    SetError(error, arc::kArcErrBadHandle);
    return 0;
  }
  ::tcflush(p->fd, TCIFLUSH);  // nothing left over from an answer that came too late
  if (!WriteAll(p->fd, command, static_cast<std::size_t>(length))) {
    SetError(error, arc::kArcErrIo);
    return 0;
  }
  std::string reply;
  // Fixed once for the whole answer: bytes that trickle in do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EffectiveTimeout(timeoutMs));
  ArcError result = arc::kArcErrTimeout;
  while (true) {
    // The whole collected reply is tested, so an ending split over two reads is still found. It is
    // tested before the deadline, so an answer completed by the last read counts even if time has
    // just run out.
    if (EndsWith(reply, "ok\r\n")) {
      result = arc::kArcErrNone;
      break;
    }
    if (EndsWith(reply, "?\r\n")) {
      result = arc::kArcErrRefused;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than one millisecond left already counts as expired.
    if (left.count() <= 0) {
      if (!reply.empty()) result = arc::kArcErrBadReply;
      break;
    }
    pollfd pf{p->fd, POLLIN, 0};
    int r = ::poll(&pf, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // Poll ran out of time: bytes without an ending make a bad reply, silence stays a time-out.
      if (r == 0 && !reply.empty()) result = arc::kArcErrBadReply;
      break;
    }
    if (pf.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      result = arc::kArcErrIo;
      break;
    }
    char chunk[256];
    ssize_t n = ::read(p->fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      result = arc::kArcErrIo;
      break;
    }
    reply.append(chunk, static_cast<std::size_t>(n));
    if (reply.size() > 64 * 1024) {  // a line that never ends is not an answer
      result = arc::kArcErrIo;
      break;
    }
  }
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
  // Keeps one byte for the terminator: a buffer of 8 gets at most 7 characters. A longer answer is
  // cut without changing the result, and a failed command passes through here too, with whatever
  // arrived.
  std::size_t n = std::min(reply.size(), static_cast<std::size_t>(answerSize) - 1);
  std::memcpy(answer, reply.data(), n);
  answer[n] = '\0';
  SetError(error, result);
  return result == arc::kArcErrNone ? 1 : 0;
}

// A code not listed still succeeds, with "Unknown error". Only a missing or empty buffer returns
// 0; a small one gets a shortened text.
ARC_EXPORT uint8_t ARC_Error_To_English(int32_t error, char* text, int32_t size) {
  const char* what = "Unknown error";
  switch (error) {
    case arc::kArcErrNone:
      what = "No error";
      break;
    case arc::kArcErrBadHandle:
      what = "Port is not open";
      break;
    case arc::kArcErrRefused:
      what = "Command refused by the instrument";
      break;
    case arc::kArcErrTimeout:
      what = "No reply from the instrument";
      break;
    case arc::kArcErrIo:
      what = "Serial port error";
      break;
    case arc::kArcErrOpen:
      what = "Port could not be opened";
      break;
    case arc::kArcErrArgument:
      what = "Invalid argument";
      break;
    case arc::kArcErrBadReply:
      what = "Unreadable reply from the instrument";
      break;
    default:
      break;
  }
  if (!text || size <= 0) return 0;
  std::size_t n = std::min(std::strlen(what), static_cast<std::size_t>(size) - 1);
  std::memcpy(text, what, n);
  text[n] = '\0';
  return 1;
}

ARC_EXPORT int32_t ARC_Sim_LastReplyTimeout() { return g_last_reply_timeout.load(); }

// Uses the same calculation as a real command, including the environment variable, without needing
// an open port.
ARC_EXPORT int32_t ARC_Sim_ReplyWait(int32_t timeoutMs) { return EffectiveTimeout(timeoutMs); }
