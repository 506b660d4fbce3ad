/*
 * Creates labels, edits, buttons and up-down controls on a dialog, places them from a Rect, and
 * later reads or changes them by control id alone. The Add functions parent the widget to the
 * dialog, so Qt deletes it along with the dialog and the returned pointer is not the caller's to
 * free. Text, SetText and Enable look the widget up by id, and TextInt and TextDouble convert what
 * Text returns. CUpDown turns clicks on its two arrow buttons into calls of OnDelta.
 */
#include "app/boards/ui/DialogKit.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"

CUpDown::CUpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  // Without a focus policy a click on an arrow leaves the keyboard focus where it was, so an edit
  // being typed in does not lose it.
  up_->setFocusPolicy(Qt::NoFocus);
  down_->setFocusPolicy(Qt::NoFocus);
  QObject::connect(up_, &QToolButton::clicked, this, [this] { Press(1); });
  QObject::connect(down_, &QToolButton::clicked, this, [this] { Press(-1); });
}

void CUpDown::Press(int delta) {
  // Press is public, so a direct call must respect the disabled state too. Calling an empty
  // std::function would throw.
  if (OnDelta && isEnabled()) OnDelta(delta);
}

void CUpDown::resizeEvent(QResizeEvent*) {
  const int h = height() / 2;
  up_->setGeometry(0, 0, width(), h);
  // The lower arrow takes the odd pixel: a height of 25 gives 12 above and 13 below.
  down_->setGeometry(0, h, width(), height() - h);
}

namespace boardui {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* AddLabel(plat::ui::Dialog& dlg, int id, const std::string& text, Rect r) {
  auto* l = new QLabel(Q(text), &dlg);
  // A negative id makes a plain caption that is not registered, so it cannot be found by id later.
  if (id >= 0) dlg.SetControlId(l, id);
  dlg.Place(l, r.x, r.y, r.cx, r.cy);
  return l;
}

QLineEdit* AddEdit(plat::ui::Dialog& dlg, int id, Rect r, bool readOnly) {
  auto* e = new QLineEdit(&dlg);
  e->setReadOnly(readOnly);
  dlg.SetControlId(e, id);
  dlg.Place(e, r.x, r.y, r.cx, r.cy);
  return e;
}

QPushButton* AddButton(plat::ui::Dialog& dlg, int id, const std::string& text, Rect r) {
  auto* b = new QPushButton(Q(text), &dlg);
  // A push button in a QDialog is auto-default unless told otherwise, and Enter could then press
  // it.
  b->setAutoDefault(false);
  dlg.SetControlId(b, id);
  dlg.Place(b, r.x, r.y, r.cx, r.cy);
  return b;
}

CUpDown* AddUpDown(plat::ui::Dialog& dlg, int id, Rect r, std::function<void(int)> onDelta) {
  auto* u = new CUpDown(&dlg);
  u->OnDelta = std::move(onDelta);
  dlg.SetControlId(u, id);
  dlg.Place(u, r.x, r.y, r.cx, r.cy);
  return u;
}

std::string Text(const plat::ui::Dialog& dlg, int id) {
  QWidget* w = dlg.GetDlgItem(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
  // An id with no widget, or with one of another type, reads as an empty string, which the number
  // helpers then convert.
  return {};
}

void SetText(plat::ui::Dialog& dlg, int id, const std::string& text) {
  QWidget* w = dlg.GetDlgItem(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // Setting equal text would still move the caret and drop the selection and undo history, so an
    // unchanged edit is left alone.
    if (e->text() != Q(text)) e->setText(Q(text));
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(Q(text));
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(Q(text));
  }
}

void Enable(plat::ui::Dialog& dlg, int id, bool on) {
  if (QWidget* w = dlg.GetDlgItem(id)) w->setEnabled(on);
}

int TextInt(const plat::ui::Dialog& dlg, int id) { return plat::AtoL(Text(dlg, id).c_str()); }

double TextDouble(const plat::ui::Dialog& dlg, int id) { return plat::AtoF(Text(dlg, id).c_str()); }

void ShowInstrumentError(int result, const std::string& text) {
  if (result != 0) plat::MessageBox(text, "", plat::MB_OK | plat::MB_ICONERROR);
}

}  // namespace boardui
