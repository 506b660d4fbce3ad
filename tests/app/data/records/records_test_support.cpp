/*
 * Holds the shared setup for the record tests. While a TempDir lives, XDG_CONFIG_HOME points into
 * its folder. WriteFile flushes the profile cache for the path it wrote, so later profile reads
 * see the new bytes.
 */
#include "records_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/profile.h"
#include "tests/support/test_data.h"

namespace records_test {

TempDir::TempDir() {
  if (const char* old = getenv("XDG_CONFIG_HOME")) {
    hadConfigHome_ = true;
    // Copied into a string because the setenv below may invalidate the pointer from getenv.
    oldConfigHome_ = old;
  }
  setenv("XDG_CONFIG_HOME", File("config").c_str(), 1);
  plat::FlushProfileCache();
}

TempDir::~TempDir() {
  // Flushed while the variable still points into the folder; dir_ is a member, so it is destroyed
  // only after this body.
  plat::FlushProfileCache();
  if (hadConfigHome_)
    setenv("XDG_CONFIG_HOME", oldConfigHome_.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

std::string ReadFile(const std::string& path) { return testsupport::ReadBytes(path); }

void WriteFile(const std::string& path, const std::string& text) {
  testsupport::WriteBytes(path, text);
  plat::FlushProfileCache(path);
}

std::string Fixture(const std::string& name) {
  const std::string path = testsupport::TestDataDir() + "/records/" + name;
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return ReadFile(path);
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

FakeTexts::FakeTexts() { SetDataTextSource(this); }
// Clears the source instead of restoring an earlier one, so two of these cannot be nested.
FakeTexts::~FakeTexts() { SetDataTextSource(nullptr); }

std::string FakeTexts::LoadText(uint32_t id) const {
  const auto it = texts.find(id);
  return it != texts.end() ? it->second : std::string();
}

}  // namespace records_test
