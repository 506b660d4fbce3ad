/*
 * Builds a dialog's controls from template data: an Add function creates the widget as a child of
 * the dialog, which thereby owns it, sets it up and passes it to AddControl for its id and place.
 * Giving the id also connects the control to the dialog's commands. From then on the text and
 * state helpers reach it through GetDlgItem, and an unknown id reads as empty text or is ignored.
 * UpDown stands apart, as it reports its steps through a callback and not as a command.
 */
#include "platform/ui/dialog_builders.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTextEdit>
#include <QToolButton>

#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"

namespace plat::ui {

UpDown::UpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  // The arrows take no focus, so a press leaves it in the edit beside them and causes no
  // EN_KILLFOCUS there.
  up_->setFocusPolicy(Qt::NoFocus);
  down_->setFocusPolicy(Qt::NoFocus);
  QObject::connect(up_, &QToolButton::clicked, this, [this] { Press(1); });
  QObject::connect(down_, &QToolButton::clicked, this, [this] { Press(-1); });
}

void UpDown::Press(int delta) {
  // Steps asked for by code obey the same test: a disabled control or an empty callback makes the
  // press do nothing.
  if (OnDelta && isEnabled()) OnDelta(delta);
}

void UpDown::resizeEvent(QResizeEvent*) {
  const int h = height() / 2;
  up_->setGeometry(0, 0, width(), h);
  // The lower arrow takes the odd pixel: a height of 15 gives 7 and 8, with no gap.
  down_->setGeometry(0, h, width(), height() - h);
}

// The size is passed along, so a zero byte inside the text does not cut it short.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* AddLabel(Dialog& dlg, int id, const std::string& text, Rect r, LabelWrap wrap) {
  auto* l = new QLabel(Q(text), &dlg);
  if (wrap == LabelWrap::On) l->setWordWrap(true);
  return AddControl(dlg, id, l, r);
}

QGroupBox* AddGroup(Dialog& dlg, const std::string& text, Rect r) {
  auto* g = AddControl(dlg, kNoId, new QGroupBox(Q(text), &dlg), r);
  // The group box is a sibling of the controls it frames, not their parent; added after them, it
  // would lie on top and take their clicks.
  g->lower();
  return g;
}

QLineEdit* AddEdit(Dialog& dlg, int id, Rect r, EditKind kind) {
  auto* e = new QLineEdit(&dlg);
  e->setReadOnly(kind == EditKind::ReadOnly);
  AddControl(dlg, id, e, r);
  // Each part of the pattern is optional, so "-", "." and empty text pass too, as they must while
  // a number is being typed; "1e3" is refused. The validator limits typing, not a setText by code.
  if (kind == EditKind::Number)
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]*\\.?[0-9]*"), e));
  return e;
}

QPushButton* AddButton(Dialog& dlg, int id, const std::string& text, Rect r, DefaultButton dflt) {
  auto* b = new QPushButton(Q(text), &dlg);
  if (dflt == DefaultButton::Never) b->setAutoDefault(false);
  if (dflt == DefaultButton::Always) b->setDefault(true);
  return AddControl(dlg, id, b, r);
}

QCheckBox* AddCheck(Dialog& dlg, int id, const std::string& text, Rect r) {
  return AddControl(dlg, id, new QCheckBox(Q(text), &dlg), r);
}

QRadioButton* AddRadio(Dialog& dlg, QButtonGroup* group, int id, const std::string& text, Rect r,
                       AutoExclusive exclusive) {
  auto* b = new QRadioButton(Q(text), &dlg);
  // All radios here have the dialog as their parent, even inside a group box, so two independent
  // sets need a QButtonGroup each or exclusivity switched off.
  if (exclusive == AutoExclusive::Off) b->setAutoExclusive(false);
  if (group) group->addButton(b);
  return AddControl(dlg, id, b, r);
}

QComboBox* AddCombo(Dialog& dlg, int id, Rect r, const QStringList& items) {
  auto* c = new QComboBox(&dlg);
  c->addItems(items);
  return AddControl(dlg, id, c, r);
}

QProgressBar* AddProgress(Dialog& dlg, int id, Rect r) {
  auto* p = new QProgressBar(&dlg);
  p->setTextVisible(false);
  p->setRange(0, 100);
  p->setValue(0);
  return AddControl(dlg, id, p, r);
}

QTextEdit* AddTextBox(Dialog& dlg, int id, Rect r) {
  auto* t = new QTextEdit(&dlg);
  t->setReadOnly(true);
  return AddControl(dlg, id, t, r);
}

UpDown* AddUpDown(Dialog& dlg, int id, Rect r, std::function<void(int)> onDelta) {
  auto* u = new UpDown(&dlg);
  u->OnDelta = std::move(onDelta);
  return AddControl(dlg, id, u, r);
}

std::string Text(const Dialog& dlg, int id) {
  QWidget* w = dlg.GetDlgItem(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
  return {};
}

void SetText(Dialog& dlg, int id, const std::string& text) {
  QWidget* w = dlg.GetDlgItem(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // A changed text sends EN_CHANGE through the dialog's map although code set it; labels and
    // buttons send nothing.
    if (e->text() != Q(text)) e->setText(Q(text));
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(Q(text));
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(Q(text));
  }
}

void Enable(Dialog& dlg, int id, bool on) {
  if (QWidget* w = dlg.GetDlgItem(id)) w->setEnabled(on);
}

// A missing control gives empty text and so 0, which a caller cannot tell from an edit that holds
// 0.
int TextInt(const Dialog& dlg, int id) { return plat::AtoL(Text(dlg, id).c_str()); }

double TextDouble(const Dialog& dlg, int id) { return plat::AtoF(Text(dlg, id).c_str()); }

void ShowErrorOnFailure(int result, const std::string& text) {
  if (result != 0) plat::MessageBox(text, "", plat::MB_OK | plat::MB_ICONERROR);
}

}  // namespace plat::ui
