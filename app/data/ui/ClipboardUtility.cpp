/*
 * Hands text or a rendered picture of a window to the Qt application's clipboard, and returns
 * without effect when no clipboard object exists.
 */
#include "app/data/ui/ClipboardUtility.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "platform/core/text.h"

void CopyTextToClipboard(std::string text, QWidget* owner) {
  (void)owner;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return;
  clipboard->setText(QString::fromStdString(plat::ToUtf8(text)));
}

void CopyWindowImageToClipboard(QWidget* window) {
  if (window == nullptr) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return;
  // grab() renders the widget itself with its children, not the screen.
  clipboard->setImage(window->grab().toImage());
}
