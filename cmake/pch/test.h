// What the tests include: GoogleTest, GoogleMock and the standard library.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmake/pch/std.h"
