// A temporary folder per test and small readers for the files a save writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/profile.h"
#include "tests/support/temp_dir.h"

// Settings parses of the removed folder are dropped with it.
class TempDir : public testsupport::TempDir {
 public:
  explicit TempDir(const std::string& base = {}) : testsupport::TempDir("lumivex-dataset", base) {}
  ~TempDir() { plat::FlushProfileCache(); }
};

// A folder in memory when the system has one: saves sync every file, which
// costs nothing there.
inline std::string MemoryFolder() { return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : ""; }

inline std::string ReadFile(const std::string& path) { return testsupport::ReadBytes(path); }

inline void WriteFile(const std::string& path, const std::string& text) {
  testsupport::WriteBytes(path, text);
  plat::FlushProfileCache(path);
}
