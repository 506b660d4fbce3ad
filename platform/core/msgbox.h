#pragma once
// Message boxes for code that has no window: libraries and worker threads.
// With a UI, the box is shown on the UI thread and the caller waits for the
// answer; without one (tests, no display) it is recorded and answered by the
// installed responder (default: the box's default button).
// Off the UI thread the caller must hold no lock marked with HeldLockMark
// (platform/core/held_locks.h).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/api.h"

namespace plat {

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_TYPEMASK = 0xF;
constexpr uint32_t MB_ICONMASK = 0xF0;
constexpr uint32_t MB_DEFMASK = 0xF00;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  uint32_t flags = 0;
  int answer = 0;
};

// The button a box answers with when nobody presses one: its default button
// (MB_DEFBUTTONn of the buttons of its type).
PLAT_API int DefaultAnswer(uint32_t flags);

// Shows (or records) a box and returns the button pressed. Every box is
// recorded, shown or not.
PLAT_API int MessageBox(const std::string& text, const std::string& caption, uint32_t flags);
PLAT_API void MessageBeep(uint32_t type);

// The UI installs a presenter that shows the box on the UI thread (it is
// called on the caller's thread and must marshal itself). Null removes it.
// A worker's box then waits for the UI thread: the UI thread must not block
// on that worker meanwhile, except inside SendMessage (which serves it).
using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;
PLAT_API void SetMessageBoxPresenter(MessageBoxPresenter presenter);
// Answers boxes when no presenter is installed; null restores the default.
PLAT_API void SetMessageBoxResponder(MessageBoxPresenter responder);
// Every box asked for since the last clear, with its answer; beeps counted.
PLAT_API std::vector<MessageBoxRequest> AskedMessageBoxes();
PLAT_API int BeepCount();
PLAT_API void ClearAskedMessageBoxes();

}  // namespace plat
