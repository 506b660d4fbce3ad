// What the tests of windows and dialogs include: the tests' headers and Qt
// Widgets. (Qt Test stays out: its macros see the folder of each test.)
#pragma once

#include "cmake/pch/qt.h"
#include "cmake/pch/test.h"
