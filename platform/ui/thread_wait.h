#pragma once
// The UI thread's wait for a worker thread: events keep being handled (the
// worker's posts and sends, paints, input) until the thread has ended; then
// it is joined. A quit asked for meanwhile (the application's Quit event, as
// quit() and closing the last window send it) is held back, so the program
// does not end under the waiting handler, and posted again afterwards.
#include "platform/core/sync.h"

namespace plat::ui {

// True once the thread has ended and is joined (at once for a thread never
// started); false when called on that thread itself. Off the UI thread there
// are no events to handle: the thread is joined. A suspended thread is
// resumed first, as Join does.
PLAT_API bool WaitForThreadOnUi(plat::Thread& thread);

}  // namespace plat::ui
