#include "platform/core/msgbox.h"

#include <mutex>

#include "platform/core/held_locks.h"

namespace plat {

namespace {

struct BoxService {
  std::mutex m;
  MessageBoxPresenter presenter;
  MessageBoxPresenter responder;
  std::vector<MessageBoxRequest> asked;
  int beeps = 0;
};

BoxService& Service() {
  static BoxService* s = new BoxService;  // outlives static destruction
  return *s;
}

}  // namespace

int DefaultAnswer(uint32_t flags) {
  // The buttons of each box type; a default button beyond them means the first.
  struct Buttons {
    int count;
    int id[3];
  };
  static const Buttons kTypes[] = {
      {1, {IDOK}},                        // MB_OK
      {2, {IDOK, IDCANCEL}},              // MB_OKCANCEL
      {3, {IDABORT, IDRETRY, IDIGNORE}},  // MB_ABORTRETRYIGNORE
      {3, {IDYES, IDNO, IDCANCEL}},       // MB_YESNOCANCEL
      {2, {IDYES, IDNO}},                 // MB_YESNO
      {2, {IDRETRY, IDCANCEL}},           // MB_RETRYCANCEL
  };
  const uint32_t type = flags & MB_TYPEMASK;
  if (type >= sizeof kTypes / sizeof kTypes[0]) return IDOK;
  const int def = static_cast<int>((flags & MB_DEFMASK) >> 8);
  const Buttons& b = kTypes[type];
  return b.id[def < b.count ? def : 0];
}

int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  MessageBoxRequest req{text, caption, flags, 0};
  MessageBoxPresenter presenter, responder;
  {
    BoxService& s = Service();
    std::lock_guard<std::mutex> lk(s.m);
    presenter = s.presenter;
    responder = s.responder;
  }
  // A presenter runs the box on the UI thread and a caller off it is checked
  // on the way there; without one there is no UI thread, so every caller is.
  if (!presenter) CheckNoMarkedLockHeld("MessageBox");
  // Outside the lock: the presenter waits for the user.
  if (presenter)
    req.answer = presenter(req);
  else if (responder)
    req.answer = responder(req);
  else
    req.answer = DefaultAnswer(flags);
  BoxService& s = Service();
  std::lock_guard<std::mutex> lk(s.m);
  s.asked.push_back(req);
  return req.answer;
}

void MessageBeep(uint32_t) {
  BoxService& s = Service();
  std::lock_guard<std::mutex> lk(s.m);
  ++s.beeps;
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  BoxService& s = Service();
  std::lock_guard<std::mutex> lk(s.m);
  s.presenter = std::move(presenter);
}

void SetMessageBoxResponder(MessageBoxPresenter responder) {
  BoxService& s = Service();
  std::lock_guard<std::mutex> lk(s.m);
  s.responder = std::move(responder);
}

std::vector<MessageBoxRequest> AskedMessageBoxes() {
  BoxService& s = Service();
  std::lock_guard<std::mutex> lk(s.m);
  return s.asked;
}

int BeepCount() {
  BoxService& s = Service();
  std::lock_guard<std::mutex> lk(s.m);
  return s.beeps;
}

void ClearAskedMessageBoxes() {
  BoxService& s = Service();
  std::lock_guard<std::mutex> lk(s.m);
  s.asked.clear();
  s.beeps = 0;
}

}  // namespace plat
