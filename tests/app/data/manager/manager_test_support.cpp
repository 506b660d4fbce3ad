/*
 * Locates the data manager's fixtures below the test data folder and copies one into a target
 * folder, dropping the profile cache so that the fresh files are read.
 */
#include "manager_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/profile.h"
#include "tests/support/test_data.h"

namespace manager_test {

std::string FixturePath(const std::string& name) { return testsupport::TestDataDir() + "/manager/" + name; }

void CopyFixtureFolder(const std::string& name, const std::string& target) {
  namespace fs = std::filesystem;
  const std::string source = FixturePath(name);
  // A failed assertion leaves only this helper, not the calling test.
  ASSERT_TRUE(fs::is_directory(source)) << source;
  fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  plat::FlushProfileCache();
}

}  // namespace manager_test
