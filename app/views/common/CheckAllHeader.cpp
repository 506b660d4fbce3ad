/*
 * Draws the check-all box as a header icon and turns it over on a click. A click sets the new
 * state, redraws through Show and only then tells the list's owner, so the header is up to date
 * when the message goes out.
 */
#include "app/views/common/CheckAllHeader.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTableWidgetItem>

#include "app/messages/Messages.h"

namespace views {

namespace {
// An empty box (off) or a ticked one (on).
QIcon CheckIcon(bool on) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QPen(Qt::black, 1));
  p.drawRect(2, 2, 11, 11);
  if (on) {
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(4, 8, 7, 11);
    p.drawLine(7, 11, 12, 4);
  }
  return QIcon(pm);
}
}  // namespace

void CheckAllHeader::Show() {
  if (list_.GetColumnCount() == 0) return;
  QTableWidgetItem* h = list_.horizontalHeaderItem(0);
  if (h == nullptr) {
    h = new QTableWidgetItem();
    list_.setHorizontalHeaderItem(0, h);
  }
  // The icon is drawn afresh from state_, so Show may be called repeatedly.
  h->setIcon(CheckIcon(state_ != 0));
}

void CheckAllHeader::OnButtonUp(int column) {
  if (column != 0) return;
  state_ = state_ == 1 ? 0 : 1;
  Show();
  if (plat::HWND owner = list_.GetOwner())
    plat::SendMessage(owner, WM_LIST_COLUMN_CLICK, static_cast<plat::WPARAM>(state_), 0);
}

}  // namespace views
