/*
 * Joins Qt's event loop to the platform layer: a call from another thread becomes a message sent
 * to a target made by the application object, and that target runs the function on the UI thread.
 * The constructor publishes the target and its thread id in process-wide state under a mutex, then
 * registers the message box presenter and the hidden window factory; the destructor withdraws them
 * all before it deletes the target. Exceptions thrown by event handlers end in notify and go to
 * the reporter kept in the same state.
 */
#include "platform/ui/application.h"

#include <QLibraryInfo>
#include <QPointer>
#include <QThread>
#include <QTranslator>
#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/core/held_locks.h"
#include "platform/core/hiddenwnd.h"
#include "platform/core/log.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_target.h"

namespace plat::ui {

namespace {

constexpr uint32_t kMsgCall = WM_USER + 1;

struct AppState {
  std::mutex m;
  bool haveUiThread = false;
  std::thread::id uiThread;
  // Made by the Application constructor and deleted by its destructor; null outside that span,
  // which makes CallOnUiThread answer false for other threads.
  UiTarget* callTarget = nullptr;
  ErrorReporter reporter;
};

AppState& State() {
  static AppState* s = new AppState;  // outlives static destruction
  return *s;
}

// The reporter is copied under the lock and called without it, so it may itself call UiThreadId or
// SetErrorReporter, which take the same non-recursive mutex.
void Report(const std::string& what) {
  ErrorReporter reporter;
  {
    std::lock_guard<std::mutex> lk(State().m);
    reporter = State().reporter;
  }
  if (reporter)
    reporter(what);
  else
    std::fprintf(stderr, "Lumivex: error in an event handler: %s\n", what.c_str());
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // QCoreApplication set the C library's locale from the environment; files
  // are written and read with '.' as the decimal separator.
  std::setlocale(LC_NUMERIC, "C");
  // lParam is the address of the caller's own function object, not a copy; it stays valid because
  // the sender waits in SendMessage until this returns. The 1 tells a call that ran from the 0 of
  // one that did not.
  auto* target = new UiTarget([](uint32_t msg, WPARAM, LPARAM lParam) -> LRESULT {
    if (msg != kMsgCall) return 0;
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return 1;
  });
  {
    AppState& s = State();
    std::lock_guard<std::mutex> lk(s.m);
    s.haveUiThread = true;
    s.uiThread = std::this_thread::get_id();
    s.callTarget = target;
  }
  plat::SetMessageBoxPresenter(&PresentMessageBox);
  // Hidden windows that libraries make on the UI thread run on its loop.
  plat::SetHiddenWindowFactory([](plat::HiddenWindowHandler handler) -> std::shared_ptr<MessageTarget> {
    if (!IsUiThread()) return nullptr;
    return std::make_shared<UiTarget>(std::move(handler));
  });
}

Application::~Application() {
  plat::SetMessageBoxPresenter(nullptr);
  plat::SetHiddenWindowFactory(nullptr);
  UiTarget* target;
  {
    AppState& s = State();
    std::lock_guard<std::mutex> lk(s.m);
    target = s.callTarget;
    s.callTarget = nullptr;
    s.haveUiThread = false;
  }
  delete target;  // releases callers still waiting, with "not run"
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    Report(e.what());
  } catch (...) {
    Report("unknown exception");
  }
  return false;
}

std::thread::id UiThreadId() {
  {
    AppState& s = State();
    std::lock_guard<std::mutex> lk(s.m);
    if (s.haveUiThread) return s.uiThread;
  }
  // Without an Application, Qt gives no std::thread::id for its thread, so the id can be told just
  // when the caller is on that thread; others get the empty id.
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) return std::this_thread::get_id();
  return {};
}

bool IsUiThread() {
  const auto id = UiThreadId();
  return id != std::thread::id{} && id == std::this_thread::get_id();
}

bool CallOnUiThread(const std::function<void()>& fn) {
  if (IsUiThread()) {
    fn();
    return true;
  }
  // Waiting for the UI thread while holding a lock that thread needs would deadlock. The direct
  // call above does not wait and skips the check.
  CheckNoMarkedLockHeld("CallOnUiThread");
  UiTarget* target;
  {
    AppState& s = State();
    std::lock_guard<std::mutex> lk(s.m);
    target = s.callTarget;
  }
  if (!target) return false;
  // A target gone meanwhile makes SendMessage return 0 without running fn.
  return plat::SendMessage(target, kMsgCall, 0, reinterpret_cast<LPARAM>(&fn)) == 1;
}

bool UseQtJapanese(bool japanese, const std::string& folder) {
  // One translator for the run, installed while the program speaks Japanese.
  static QPointer<QTranslator> translator;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return !japanese;
  if (!japanese) {
    if (translator != nullptr) QCoreApplication::removeTranslator(translator);
    return true;
  }
  // The translator is a child of the application object, so the QPointer turns null when that
  // object goes and a later one gets a new translator.
  if (translator == nullptr) translator = new QTranslator(app);
  const QString where =
      folder.empty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : QString::fromStdString(folder);
  // "qt_ja" names Qt's catalogues of the modules; it loads each of them.
  if (!translator->load(QLocale(QLocale::Japanese), "qt", "_", where)) {
    // An earlier call may have left the translator installed; taking it out makes the English
    // texts certain after a failed load.
    QCoreApplication::removeTranslator(translator);
    plat::AppendLogLine(plat::kProgramLog, "Qt's Japanese translation not found in " + where.toStdString() +
                                               "; its own texts stay English");
    return false;
  }
  QCoreApplication::removeTranslator(translator);  // installed once
  QCoreApplication::installTranslator(translator);
  return true;
}

void SetErrorReporter(ErrorReporter reporter) {
  AppState& s = State();
  std::lock_guard<std::mutex> lk(s.m);
  s.reporter = std::move(reporter);
}

}  // namespace plat::ui
