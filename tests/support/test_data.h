// Where the tests' fixture files are: $LUMIVEX_TEST_DATA when set, else the
// source tree's tests/data compiled in, so a test started by hand from any
// folder finds them.
#pragma once

#include <cstdlib>
#include <string>

#ifndef LUMIVEX_TEST_DATA_DIR
#error "link the test with lumivex_test_support (it defines LUMIVEX_TEST_DATA_DIR)"
#endif

namespace testsupport {

inline std::string TestDataDir() {
  const char* root = std::getenv("LUMIVEX_TEST_DATA");
  return root != nullptr && *root != '\0' ? std::string(root) : std::string(LUMIVEX_TEST_DATA_DIR);
}

}  // namespace testsupport
