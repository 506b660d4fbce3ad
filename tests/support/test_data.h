// Where the tests' fixture files are: $LUMIVEX_TEST_DATA when set, else the
// source tree's tests/data, so a test started by hand from any folder finds
// them. The source folder is compiled into one file only, so that the other
// test objects do not depend on where the tree was checked out.
#pragma once

#include <string>

namespace testsupport {

std::string TestDataDir();
// The source tree, and a path below it ("app/resources/defaults").
std::string SourceDir();
std::string SourcePath(const std::string& relative);

}  // namespace testsupport
