#pragma once
// An up-down control: two arrows that report the sign of a step only, as
// the template's up-down controls do (up gives -1, down +1).
#include <QWidget>
#include <functional>

class QToolButton;

class CSpinButton : public QWidget {
 public:
  explicit CSpinButton(QWidget* parent = nullptr);
  std::function<void(int delta)> OnDeltaPos;
  QToolButton* UpArrow() const { return up_; }
  QToolButton* DownArrow() const { return down_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
};
