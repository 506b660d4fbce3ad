// A small library bound at run time by the binder's tests.
#include "platform/core/api.h"

LUMIVEX_EXPORT int OsTestTwice(int x) { return 2 * x; }
LUMIVEX_EXPORT int OsTestOpen() { return 7; }

int HiddenHelper() { return 1; }  // not exported
