#pragma once

#include "tests/support/TempDir.h"

namespace testutil {
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;
}  // namespace testutil
