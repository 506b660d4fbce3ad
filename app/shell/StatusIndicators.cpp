/*
 * Shows three lock indicators as labels and updates them from key events seen by an
 * application-wide event filter. Caps and Num are read afresh from each event, while Scroll is a
 * toggle remembered between events. The filter is installed at construction and removed at
 * destruction.
 */
#include "app/shell/StatusIndicators.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>

namespace {
constexpr const char* kTexts[3] = {"CAP", "NUM", "SCRL"};
// The X11 modifier bits of the two locks.
constexpr quint32 kX11Lock = 0x02, kX11NumLock = 0x10;
}  // namespace

CStatusIndicators::CStatusIndicators(QWidget* parent) : QObject(parent) {
  for (size_t i = 0; i < m_Panes.size(); ++i) {
    auto* pane = new QLabel(parent);
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pane->setAlignment(Qt::AlignCenter);
    // Each keeps its width while its text is off.
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(kTexts[i]) + 12);
    m_Panes[i] = pane;
  }
  Show(false, false, false);
  // Installed on the application object, so key events reach the filter whichever widget has the
  // focus.
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

CStatusIndicators::~CStatusIndicators() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void CStatusIndicators::Show(bool caps, bool num, bool scroll) {
  const bool on[3] = {caps, num, scroll};
  for (size_t i = 0; i < m_Panes.size(); ++i) m_Panes[i]->setText(on[i] ? kTexts[i] : "");
}

bool CStatusIndicators::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    // One event reaches several objects on its way; count a press once.
    if (key->type() == QEvent::KeyPress && key->key() == Qt::Key_ScrollLock && !key->isAutoRepeat() &&
        watched->isWindowType())
      m_Scroll = !m_Scroll;
    // The modifier bits have this meaning only under X11; on other platforms Caps and Num stay
    // blank.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      const quint32 state = key->nativeModifiers();
      Show((state & kX11Lock) != 0, (state & kX11NumLock) != 0, m_Scroll);
    } else {
      Show(false, false, m_Scroll);
    }
  }
  return QObject::eventFilter(watched, event);
}
