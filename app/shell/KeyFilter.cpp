/*
 * Turns Control with certain digits into simulated device events, each only while its device is in
 * dummy mode. The event filter consumes a key that HandleKey accepts and passes the others on.
 */
#include "app/shell/KeyFilter.h"

#include <QKeyEvent>

bool CMaintenanceKeyFilter::HandleKey(int key, Qt::KeyboardModifiers modifiers, bool keypad) {
  // Keypad digits share the main row's key codes, so only this flag tells them apart.
  if (!(modifiers & Qt::ControlModifier) || keypad) return false;
  const bool instrument = m_Actions.instrumentDummy && m_Actions.instrumentDummy();
  const bool tdc = m_Actions.tdcDummy && m_Actions.tdcDummy();
  const char* text = nullptr;
  switch (key) {
    case Qt::Key_0:
      text = "IRQ 0";
      break;
    case Qt::Key_1:
      text = "CSW 1";
      break;
    case Qt::Key_4:
      text = "IRQ 4";
      break;
    case Qt::Key_5:
      text = "IRQ 5";
      break;
    default:
      break;
  }
  // With a dummy instrument, Control+5 sends "IRQ 5"; otherwise it falls through and returns
  // false.
  if (text != nullptr && instrument) {
    // The key is consumed even when no action is set.
    if (m_Actions.interrupt) m_Actions.interrupt(text);
    return true;
  }
  if (key == Qt::Key_6 && instrument) {
    if (m_Actions.instrumentDetach) m_Actions.instrumentDetach();
    return true;
  }
  if (key == Qt::Key_7 && tdc) {
    if (m_Actions.tdcDetach) m_Actions.tdcDetach();
    return true;
  }
  return false;
}

bool CMaintenanceKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (HandleKey(k->key(), k->modifiers(), k->modifiers() & Qt::KeypadModifier)) return true;
  }
  return QObject::eventFilter(watched, event);
}
