#pragma once
// Maintenance keys: Control with a main-row digit raises a device event in
// the devices' dummy modes, so the interrupt paths can be tried without
// hardware. Installed on the application, it sees every key first.
#include <QObject>
#include <functional>

class CMaintenanceKeyFilter : public QObject {
 public:
  struct Actions {
    std::function<bool()> instrumentDummy;
    std::function<bool()> tdcDummy;
    std::function<void(const char* text)> interrupt;  // "IRQ 0", "CSW 1", ...
    std::function<void()> instrumentDetach;
    std::function<void()> tdcDetach;
  };
  explicit CMaintenanceKeyFilter(Actions actions, QObject* parent = nullptr)
      : QObject(parent), m_Actions(std::move(actions)) {}
  // True when the key was one of them and is consumed.
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers, bool keypad);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Actions m_Actions;
};
