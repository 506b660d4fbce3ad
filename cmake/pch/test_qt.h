// What the tests of windows and dialogs include: the tests' headers, Qt
// Widgets and Qt Test.
#pragma once

#include "cmake/pch/qt.h"
#include "cmake/pch/test.h"

#include <QTest>
