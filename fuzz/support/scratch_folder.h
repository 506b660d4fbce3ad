// A folder of its own for one fuzzing run: in memory (/dev/shm) when it can
// be, since every settings write syncs its file; removed when the run ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

// The new folder's path ("<base>/<prefix>-XXXXXX"); aborts when none can be made.
inline std::string MakeScratchFolder(const char* prefix) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  std::string tmpl = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  static std::string folder;  // one per run
  folder = tmpl;
  std::atexit([] {
    std::error_code e;
    std::filesystem::remove_all(folder, e);
  });
  return tmpl;
}

}  // namespace fuzzsupport
