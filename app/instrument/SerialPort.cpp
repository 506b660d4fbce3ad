#include "app/instrument/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/numconv.h"

namespace {

// A write that the driver cannot take within this time fails instead of
// hanging its caller (a line held by hardware flow control).
constexpr int kWriteTimeoutMs = 1000;

}  // namespace

std::string ResolveComDevice(int port) {
  if (port < 0) return {};
  const std::string name = plat::Format("LUMIVEX_COM%d", port);
  const char* named = std::getenv(name.c_str());
  if (named != nullptr && *named != '\0') return named;
  if (port == 0) return {};
  return plat::Format("/dev/ttyS%d", port - 1);
}

CSerialIO::~CSerialIO() { Close(); }

int CSerialIO::Open(int port) {
  if (port < 0) return 0;
  if (IsOpen()) return 0;  // only a closed object is opened
  const std::string device = ResolveComDevice(port);
  if (device.empty()) return 0;
  // Non-blocking, so that a port waiting for its carrier cannot hold the open.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  // Exclusive: a second opener (another program, or another object here) fails.
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return 0;
  }
  ::ioctl(fd, TIOCEXCL);
  // Binary transfer: no line editing, echo or character translation.
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0) {
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  m_nFd = fd;
  m_nPort = port;
  char scratch[kBufferSize] = {};
  Read(scratch);
  return 1;
}

int CSerialIO::SetLineSettings() {
  if (!IsOpen()) return 1;
  termios tio{};
  if (::tcgetattr(m_nFd, &tio) != 0) return 1;
  ::cfsetispeed(&tio, B38400);
  ::cfsetospeed(&tio, B38400);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  tio.c_cflag |= CS8 | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | IXON | IXOFF | IXANY);
  ::tcsetattr(m_nFd, TCSANOW, &tio);
  return 1;
}

int CSerialIO::Write(const char* text, int length) {
  if (!IsOpen() || static_cast<unsigned>(length) >= static_cast<unsigned>(kMaxText + 1)) return 0;
  if (text == nullptr && length > 0) return 0;
  char buffer[kBufferSize] = {};
  if (length > 0) std::memcpy(buffer, text, static_cast<size_t>(length));
  buffer[length] = m_cTerminator;
  const size_t total = static_cast<size_t>(length) + 1;
  size_t sent = 0;
  while (sent < total) {
    const ssize_t n = ::write(m_nFd, buffer + sent, total - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      m_nWritten += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return 0;
    pollfd p{m_nFd, POLLOUT, 0};
    if (::poll(&p, 1, kWriteTimeoutMs) <= 0) return 0;
  }
  return 1;
}

int CSerialIO::BytesWaiting() const {
  if (!IsOpen()) return 0;
  int n = 0;
  if (::ioctl(m_nFd, FIONREAD, &n) != 0 || n < 0) return 0;
  return n;
}

int CSerialIO::Read(char* buffer) {
  bool lineEnded = false;
  return Read(buffer, &lineEnded);
}

int CSerialIO::Read(char* buffer, bool* lineEnded) {
  if (lineEnded != nullptr) *lineEnded = false;
  if (buffer == nullptr || !IsOpen()) return 0;
  int waiting = 0;
  if (::ioctl(m_nFd, FIONREAD, &waiting) != 0) {
    buffer[0] = '\0';
    return 0;
  }
  int stored = 0;
  int count = 0;
  int result = 1;
  while (count < waiting) {
    char c = 0;
    const ssize_t n = ::read(m_nFd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) {
      result = 0;
      break;
    }
    ++count;
    ++m_nTaken;
    if (count == kMaxText + 1) break;  // the byte that would not fit is dropped
    if (c == m_cTerminator) {
      if (lineEnded != nullptr) *lineEnded = true;
      break;
    }
    buffer[stored++] = c;
  }
  buffer[stored] = '\0';
  return result;
}

void CSerialIO::Discard() {
  char scratch[kBufferSize];
  for (int guard = 0; guard < 1024 && BytesWaiting() > 0; ++guard) {
    if (!Read(scratch)) break;
  }
}

void CSerialIO::Close() {
  if (m_nFd >= 0) {
    ::ioctl(m_nFd, TIOCNXCL);  // the device may be kept open elsewhere: let the next opener in
    ::close(m_nFd);
  }
  m_nFd = -1;
  m_nPort = -1;
}
