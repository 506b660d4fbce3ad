#pragma once
// The status bar's key indicators CAP, NUM and SCRL: each shows its text
// while its lock is on. The locks are read from the key events the program
// receives (the X11 modifier state carries Caps Lock and Num Lock; Scroll
// Lock is counted by its presses), so they show what the last key said.
#include <QObject>
#include <array>

class QLabel;
class QWidget;

class CStatusIndicators : public QObject {
 public:
  // The panes are children of parent; the application's key events are
  // watched while this object lives.
  explicit CStatusIndicators(QWidget* parent);
  ~CStatusIndicators() override;

  std::array<QLabel*, 3> Panes() const { return m_Panes; }
  // Sets the three states (tests; the key events call it).
  void Show(bool caps, bool num, bool scroll);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::array<QLabel*, 3> m_Panes{};
  bool m_Scroll = false;
};
