/*
 * An MDI child window that the user cannot close and that opens maximized. While the callback
 * reports a measurement, mouse presses on its frame are swallowed, so it cannot be dragged or
 * resized with them.
 */
#include "app/shell/ChildFrame.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>

CChildFrame::CChildFrame(std::function<bool()> measuring, QWidget* parent)
    : QMdiSubWindow(parent), m_Measuring(std::move(measuring)) {
  setMinimumSize(400, 300);
  setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
  // The system menu keeps everything but its close command.
  if (QMenu* menu = systemMenu()) {
    for (QAction* a : menu->actions())
      if (a->shortcut() == QKeySequence::Close || a->text().contains("Close", Qt::CaseInsensitive))
        a->setVisible(false);
  }
}

// Refuses every close request, including those that bypass the hidden menu command.
void CChildFrame::closeEvent(QCloseEvent* e) { e->ignore(); }

bool CChildFrame::OnFrame(QMouseEvent* e) const {
  const QWidget* client = widget();
  // Without a client widget the whole window counts as frame.
  return client == nullptr || !client->geometry().contains(e->position().toPoint());
}

bool CChildFrame::event(QEvent* e) {
  // The property marks the first showing, so a window the user restores later is not maximized
  // again.
  if (e->type() == QEvent::ShowToParent && !isMaximized() && !property("lumivexPlaced").toBool()) {
    setProperty("lumivexPlaced", true);
    showMaximized();
  }
  return QMdiSubWindow::event(e);
}

void CChildFrame::mousePressEvent(QMouseEvent* e) {
  // Accepting without calling the base class keeps Qt from starting a move or resize.
  if (m_Measuring && m_Measuring() && OnFrame(e)) {
    e->accept();
    return;
  }
  QMdiSubWindow::mousePressEvent(e);
}

void CChildFrame::mouseDoubleClickEvent(QMouseEvent* e) {
  if (m_Measuring && m_Measuring() && OnFrame(e)) {
    e->accept();
    return;
  }
  QMdiSubWindow::mouseDoubleClickEvent(e);
}
