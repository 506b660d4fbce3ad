#include "platform/ui/ui_target.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/ui/application.h"

namespace plat::ui {

UiTarget::UiTarget() : UiTarget(Handler()) {}

UiTarget::UiTarget(Handler handler) : handler_(std::move(handler)) {
  const auto ui = UiThreadId();
  if (ui != std::thread::id{}) SetOwnerThread(ui);
}

UiTarget::~UiTarget() { Unregister(); }

LRESULT UiTarget::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
  return handler_ ? handler_(msg, wParam, lParam) : 0;
}

void UiTarget::Schedule(std::function<void()> fn) {
  // Queued to the application object, which lives on the UI thread; the
  // layer drops the call itself when this target is gone by then.
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace plat::ui
