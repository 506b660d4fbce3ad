/*
 * Polls a small command file from a background thread and hands its lines to RunSwitchCommand.
 * Each look opens the file, checks it through the open descriptor, reads and removes it, and only
 * then runs the commands. Starting replaces an earlier watcher, and stopping joins its thread, so
 * that watcher runs nothing more once StopSwitch returns. Results go to the program's log,
 * refusals to stderr as well.
 */
#include "sim/SimulatorSwitch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/core/log.h"
#include "platform/core/paths.h"
#include "platform/core/sync.h"

namespace sim {

namespace {

constexpr const char kFileName[] = "Lumivex-simulator";
constexpr off_t kMaxSize = 4096;
constexpr uint32_t kPollMs = 200;

// Said once per reason and path, not at every look.
void SayOnce(const std::string& path, const std::string& what) {
  static std::mutex lock;
  static std::set<std::string> said;
  std::lock_guard guard(lock);
  // insert reports false in second when this pair of path and reason is already in the set.
  if (!said.insert(path + "\n" + what).second) return;
  plat::AppendLogLine(plat::kProgramLog, "simulator switch " + path + ": " + what);
  std::fprintf(stderr, "simulator switch %s: %s\n", path.c_str(), what.c_str());
}

// Owned by the user and not writable by group or others.
bool UsersOwn(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// lstat does not follow a link, so a link standing in for the folder fails the directory test. A
// path without a folder part is checked against the current directory.
bool FolderIsUsersOwn(const std::string& path) {
  struct stat st {};
  const std::string folder = plat::FolderOf(path);
  return ::lstat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && UsersOwn(st);
}

// The thread reads stop through a plain pointer to this object, so it must be joined before the
// Watcher is destroyed.
struct Watcher {
  std::thread thread;
  std::atomic<bool> stop{false};
};

std::mutex g_watchLock;
std::unique_ptr<Watcher> g_watcher;

}  // namespace

std::string DefaultSwitchPath(const std::string& folder) {
  struct stat st {};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
    return plat::JoinPath(runtime, kFileName);
  return plat::JoinPath(folder, kFileName);
}

int PollSwitchFile(const std::string& path) {
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a named pipe from blocking the
  // watcher until someone writes to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) SayOnce(path, "not read (a link, or not readable)");
    return errno == ENOENT ? 0 : -1;
  }
  struct stat st {};
  // fstat looks at the file already open, so the checks hold for the very file that is read, even
  // if the name is given to another one meanwhile.
  const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && UsersOwn(st) && FolderIsUsersOwn(path);
  if (!own || st.st_size > kMaxSize) {
    ::close(fd);
    SayOnce(path,
            own ? "not read (larger than 4 KiB)" : "not read (not the user's own file in a folder of the user's)");
    return -1;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  const ssize_t got = ::read(fd, text.data(), text.size());
  ::close(fd);
  // Cuts the text to the bytes that arrived; a failed read leaves it empty and no command runs.
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  // Removed before its commands run: a command is taken once.
  ::unlink(path.c_str());
  int ran = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Blank lines and notes are skipped here, otherwise RunSwitchCommand would refuse them as
    // "empty" and each would be logged.
    if (line.find_first_not_of(" \t\r") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
    std::string why;
    if (RunSwitchCommand(line, &why)) {
      ++ran;
      plat::AppendLogLine(plat::kProgramLog, "simulator switch: " + line);
    } else {
      plat::AppendLogLine(plat::kProgramLog, "simulator switch: " + line + ": " + why);
      std::fprintf(stderr, "simulator switch: %s: %s\n", line.c_str(), why.c_str());
    }
  }
  return ran;
}

void StartSwitch(const std::string& path) {
  StopSwitch();
  auto w = std::make_unique<Watcher>();
  // The Watcher lives on the heap, so this address stays valid when the unique_ptr moves into
  // g_watcher.
  Watcher* self = w.get();
  w->thread = std::thread([self, path] {
    while (!self->stop.load()) {
      PollSwitchFile(path);
      // Waits in ten steps of 20 ms instead of one of 200, so a stop is noticed soon.
      for (uint32_t waited = 0; waited < kPollMs && !self->stop.load(); waited += 20) plat::Sleep(20);
    }
  });
  std::lock_guard lock(g_watchLock);
  g_watcher = std::move(w);
}

void StopSwitch() {
  std::unique_ptr<Watcher> w;
  {
    std::lock_guard lock(g_watchLock);
    // Taken out under the lock but joined outside it, so the lock is not held while a poll
    // finishes. Of two simultaneous stops only one gets the watcher.
    w = std::move(g_watcher);
  }
  if (!w) return;
  w->stop = true;
  if (w->thread.joinable()) w->thread.join();
}

}  // namespace sim
