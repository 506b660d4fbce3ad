#include "platform/core/memory.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace plat {
namespace {

constexpr std::size_t kUnknown = SIZE_MAX;

// The value of a "Key: n kB" line of a /proc file, in bytes; kUnknown without it.
std::size_t ProcKiB(const char* file, const char* key) {
  std::ifstream in(file);
  std::string line;
  const std::size_t keyLength = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, keyLength, key) != 0 || line.size() <= keyLength || line[keyLength] != ':') continue;
    unsigned long long kib = 0;
    if (std::sscanf(line.c_str() + keyLength + 1, "%llu", &kib) != 1) return kUnknown;
    return static_cast<std::size_t>(std::min<unsigned long long>(kib, kUnknown / 1024) * 1024);
  }
  return kUnknown;
}

// A number alone in a file (kUnknown for "max", a missing file or no number).
std::size_t FileNumber(const std::string& path) {
  std::ifstream in(path);
  unsigned long long n = 0;
  if (!(in >> n)) return kUnknown;
  return static_cast<std::size_t>(std::min<unsigned long long>(n, kUnknown));
}

// What a control group hierarchy mounted at mount lets this process still
// take: the limit of its group and of every group above it, less what each
// holds. A group's path that is not found below the mount (a namespace
// showing the group as its root) is read from the mount itself.
std::size_t GroupHeadroom(const std::string& mount, std::string path, const char* maxFile, const char* usedFile) {
  if (path.empty() || path[0] != '/') return kUnknown;
  std::size_t headroom = kUnknown;
  for (;;) {
    const std::string folder = mount + (path == "/" ? std::string() : path);
    const std::size_t max = FileNumber(folder + "/" + maxFile);
    const std::size_t used = FileNumber(folder + "/" + usedFile);
    // Versions that have no limit show one past any memory (2^63 rounded to pages).
    if (max != kUnknown && used != kUnknown && max < (std::size_t{1} << 60))
      headroom = std::min(headroom, max > used ? max - used : 0);
    if (path == "/") break;
    const std::size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return headroom;
}

// What the memory control group of this process may still take.
std::size_t ControlGroupHeadroom() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  std::size_t headroom = kUnknown;
  while (std::getline(in, line)) {
    // "id:controllers:path"; the unified hierarchy has no controllers named.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    const std::string path = line.substr(second + 1);
    if (controllers == ",,")
      headroom = std::min(headroom, GroupHeadroom("/sys/fs/cgroup", path, "memory.max", "memory.current"));
    else if (controllers.find(",memory,") != std::string::npos)
      headroom = std::min(
          headroom, GroupHeadroom("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes", "memory.usage_in_bytes"));
  }
  return headroom;
}

// What the address-space limit leaves.
std::size_t AddressSpaceHeadroom() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
  const std::size_t used = ProcKiB("/proc/self/status", "VmSize");
  if (used == kUnknown) return kUnknown;
  const auto cap = static_cast<std::size_t>(std::min<unsigned long long>(limit.rlim_cur, kUnknown));
  return cap > used ? cap - used : 0;
}

}  // namespace

std::size_t MemoryAvailable() {
  std::size_t available = ProcKiB("/proc/meminfo", "MemAvailable");
  available = std::min(available, ControlGroupHeadroom());
  available = std::min(available, AddressSpaceHeadroom());
  if (available == kUnknown) return kUnknown;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  // Freed blocks the allocator keeps are the process's already: they count
  // against none of the limits above when taken again.
  const struct mallinfo2 heap = ::mallinfo2();
  available += std::min(heap.fordblks, kUnknown - 1 - available);
#endif
  return available;
}

}  // namespace plat
