#pragma once
// The child frame of a measurement window: opens maximised, at least
// 400 x 300, cannot be closed, and cannot be moved or sized while a
// measurement runs.
#include <QMdiSubWindow>
#include <functional>

class CChildFrame : public QMdiSubWindow {
 public:
  // measuring: whether a series or the measurement worker runs.
  explicit CChildFrame(std::function<bool()> measuring, QWidget* parent = nullptr);

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  bool OnFrame(QMouseEvent* e) const;
  std::function<bool()> m_Measuring;
};
