// The memory a process can still take: what the system has, within the
// limits set on the process.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/core/memory.h"

namespace {

// A "Key: n kB" line of a /proc file, in bytes (0 without it).
std::size_t ProcBytes(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
  return 0;
}

TEST(MemoryAvailable, IsWhatTheSystemHasAtMost) {
  const std::size_t total = ProcBytes("/proc/meminfo", "MemTotal");
  ASSERT_GT(total, 0u);
  const struct mallinfo2 heap = ::mallinfo2();
  const std::size_t available = plat::MemoryAvailable();
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, total + heap.arena);
}

// Run in a child, which takes the limit: its address space may grow by
// 64 MB only.
TEST(MemoryAvailable, StaysWithinTheAddressSpaceLimit) {
  constexpr std::size_t kRoom = std::size_t{64} << 20;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::size_t used = ProcBytes("/proc/self/status", "VmSize");
    const rlimit limit{used + kRoom, RLIM_INFINITY};
    if (used == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    const std::size_t available = plat::MemoryAvailable();
    const struct mallinfo2 heap = ::mallinfo2();
    ::_exit(available <= kRoom + heap.fordblks && available >= kRoom / 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
