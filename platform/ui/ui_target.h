#pragma once
// A message target on the UI thread's event loop: posted and sent messages
// run there, from the Qt event loop (or a modal loop).
#include <functional>

#include "platform/core/message.h"

namespace plat::ui {

class PLAT_API UiTarget : public plat::MessageTarget {
 public:
  using Handler = std::function<LRESULT(uint32_t, WPARAM, LPARAM)>;
  UiTarget();  // for classes that override WindowProc
  explicit UiTarget(Handler handler);
  ~UiTarget() override;
  LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  void Schedule(std::function<void()> fn) override;

 private:
  Handler handler_;
};

}  // namespace plat::ui
