#include <gtest/gtest.h>
#include "qt_env.h"
