/*
 * Finds the fixture folder and builds paths below the source tree that LUMIVEX_SOURCE_DIR fixes at
 * compile time.
 */
#include "tests/support/test_data.h"

#include <cstdlib>

#ifndef LUMIVEX_SOURCE_DIR
#error "LUMIVEX_SOURCE_DIR names the source tree"
#endif

namespace testsupport {

std::string TestDataDir() {
  const char* root = std::getenv("LUMIVEX_TEST_DATA");
  // A variable set to nothing counts as unset.
  return root != nullptr && *root != '\0' ? std::string(root) : SourcePath("tests/data");
}

std::string SourceDir() { return LUMIVEX_SOURCE_DIR; }

std::string SourcePath(const std::string& relative) { return SourceDir() + "/" + relative; }

}  // namespace testsupport
