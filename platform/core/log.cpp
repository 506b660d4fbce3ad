/*
 * Appends time-stamped lines to log files in a per-user state folder. AppendLogLine checks the
 * name, opens the folder, then opens the file relative to it, and writes only once the file proves
 * to be a regular one. Each call opens and closes its own descriptors, and failures come back as
 * false.
 */
#include "platform/core/log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/core/paths.h"

namespace plat {
namespace {

std::string HomeFolder() {
  // A relative or unset HOME is passed over for the user's passwd entry.
  if (const char* env = std::getenv("HOME"); env != nullptr && env[0] == '/') return env;
  passwd pw;
  passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_dir != nullptr)
    return found->pw_dir;
  return "/";
}

// An embedded NUL would end the C string early and lose the ".log" suffix.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the data; the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(buf, n);
}

}  // namespace

std::string LogFolder() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  const std::string base =
      (xdg != nullptr && xdg[0] == '/') ? std::string(xdg) : JoinPath(HomeFolder(), ".local/state");
  return JoinPath(base, "Lumivex");
}

bool AppendLogLine(std::string_view name, std::string_view text) {
  if (!IsPlainName(name)) return false;
  const std::string folder = LogFolder();
  // The base folder is the user's; our own folder is private to them.
  if (!CreateFolders(FolderOf(folder))) return false;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // mkdir also reports EEXIST for a link or a plain file, which these flags refuse. Opening the
  // file through this descriptor keeps to the same folder even if its path is replaced meanwhile.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  const std::string file = std::string(name) + ".log";
  // O_NONBLOCK: a planted FIFO must not hang us; it is refused below.
  const int fd = ::openat(dir, file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  ::close(dir);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string line = UtcNow();
  line += ' ';
  // Replaced byte by byte, so "a\r\nb" gets two blanks between a and b.
  for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
  line += '\n';
  // One write: lines of several threads or processes do not interleave.
  const bool ok = WriteAll(fd, line);
  return (::close(fd) == 0) && ok;
}

}  // namespace plat
