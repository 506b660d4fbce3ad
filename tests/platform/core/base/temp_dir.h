#pragma once

#include "tests/support/temp_dir.h"

namespace testutil {
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;
}  // namespace testutil
