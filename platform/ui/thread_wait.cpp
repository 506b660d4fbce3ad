#include "platform/ui/thread_wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <atomic>
#include <system_error>
#include <thread>

#include "platform/ui/application.h"

namespace plat::ui {

namespace {

// Swallows the application's Quit events while installed; the newest filter
// sees an event first, so a wait inside a wait holds its own.
class QuitHolder : public QObject {
 public:
  explicit QuitHolder(QCoreApplication* app) : app_(app) { app_->installEventFilter(this); }
  ~QuitHolder() override { app_->removeEventFilter(this); }
  QuitHolder(const QuitHolder&) = delete;
  QuitHolder& operator=(const QuitHolder&) = delete;

  // Removes the filter and posts the quit again when one was seen.
  void Release() {
    app_->removeEventFilter(this);
    if (seen_) QCoreApplication::postEvent(app_, new QEvent(QEvent::Quit));
    seen_ = false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == app_ && e->type() == QEvent::Quit) {
      seen_ = true;
      return true;
    }
    return false;
  }

 private:
  QCoreApplication* app_;
  bool seen_ = false;
};

}  // namespace

bool WaitForThreadOnUi(plat::Thread& thread) {
  if (!thread.Started()) return true;
  if (thread.Id() == std::this_thread::get_id()) return false;
  thread.Resume();
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !IsUiThread()) {
    thread.Join();
    return true;
  }
  QuitHolder quit(app);
  std::atomic<bool> ended{false};
  // A watcher wakes the loop when the thread ends, so the loop sleeps in the
  // event dispatcher instead of polling.
  std::thread watcher;
  try {
    watcher = std::thread([&] {
      thread.Wait(kInfinite);
      ended = true;
      QMetaObject::invokeMethod(
          app, [] {}, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    // No thread for the watcher: look at the worker between events.
    while (thread.Wait(0) == kWaitTimeout) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      thread.Wait(1);
    }
    ended = true;
  }
  while (!ended.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (watcher.joinable()) watcher.join();
  thread.Join();
  quit.Release();
  return true;
}

}  // namespace plat::ui
