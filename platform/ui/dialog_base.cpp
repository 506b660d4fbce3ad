/*
 * Puts a Windows-style message map on top of a Qt dialog: signals, focus changes and keys of its
 * controls become WM_COMMAND messages sent to the dialog's own target, with DefaultProc behind the
 * map for OK and Cancel. Each way of ending leads to EndDialog, which stores the code and lets Qt
 * close the window; DoModal then returns the stored code. Controls are known by an id kept both as
 * a property on the widget and as a key in the lookup map, and SetControlId keeps the two in step.
 */
#include "platform/ui/dialog_base.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/application.h"

namespace plat::ui {

namespace {
constexpr const char* kIdProperty = "lumivexControlId";
}  // namespace

Dialog::Dialog(QWidget* parent)
    : QDialog(parent),
      target_([this](uint32_t msg, WPARAM w, LPARAM l) { return DefaultProc(msg, w, l); }),
      units_(font()) {}

Dialog::~Dialog() {
  // Children outlive this part of the object: no notification may reach it.
  for (auto& [id, control] : controls_) {
    if (!control) continue;
    control->removeEventFilter(this);
    control->disconnect(this);
  }
}

// Off the UI thread the method calls itself there; r may be captured by reference because
// CallOnUiThread returns after the run.
int Dialog::DoModal() {
  if (!IsUiThread()) {
    int r = kNoResult;
    if (!CallOnUiThread([&] { r = DoModal(); })) return kNoResult;
    return r;
  }
  // The exchange tests and sets the flag in one step, so a second caller leaves without touching
  // the first run's result. The guard below clears the flag on each way out, an exception
  // included.
  if (running_.exchange(true)) return kNoResult;  // already running
  struct Running {
    std::atomic<bool>& flag;
    ~Running() { flag = false; }
  } running{running_};
  // A code left from an earlier run must not be taken for this one's, nor keep exec() from being
  // called.
  result_.reset();
  OnInitDialog();
  // OnInitDialog may have ended the dialog already.
  if (!result_) exec();
  return result_.value_or(kNoResult);
}

void Dialog::EndDialog(int code) {
  result_ = code;
  // Named with its class on purpose: the virtual done() calls EndDialog, and a plain done(code)
  // would recurse without end.
  QDialog::done(code);
}

void Dialog::SetControlId(QWidget* control, int id) {
  if (!control) return;
  const int old = ControlId(control);
  if (old == id) return;
  // The old wiring has the old id captured in its lambdas. A control going from 5 to 7 would
  // otherwise send both commands on a click. The lookup entry is erased just when it still names
  // this control, as another may have taken the id over.
  if (old >= 0) {
    control->disconnect(this);
    control->removeEventFilter(this);
    auto it = controls_.find(old);
    if (it != controls_.end() && it->second == control) controls_.erase(it);
  }
  control->setProperty(kIdProperty, id);
  controls_[id] = control;
  Wire(control, id);
}

QWidget* Dialog::GetDlgItem(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.data();
}

int Dialog::ControlId(const QWidget* control) {
  if (!control) return -1;
  const QVariant v = control->property(kIdProperty);
  return v.isValid() ? v.toInt() : -1;
}

void Dialog::Place(QWidget* control, int x, int y, int cx, int cy) {
  if (!control) return;
  QRect r = units_.Rect(x, y, cx, cy);
  // A template gives a combo box the height of its dropped-down list; the
  // closed box keeps the height of its font.
  if (qobject_cast<QComboBox*>(control)) r.setHeight(control->sizeHint().height());
  control->setGeometry(r);
}

void Dialog::SetTemplateSize(int cx, int cy) { resize(units_.Size(cx, cy)); }

void Dialog::SendCommand(int id, int code) { plat::SendMessage(&target_, WM_COMMAND, MakeCommandWParam(id, code), 0); }

// The dialog is the context object of each connection, which lets disconnect(this) remove them
// later. Controls of other kinds are not wired but are still found by their id.
void Dialog::Wire(QWidget* control, int id) {
  if (auto* b = qobject_cast<QAbstractButton*>(control)) {
    connect(b, &QAbstractButton::clicked, this, [this, id] { SendCommand(id, BN_CLICKED); });
  } else if (auto* e = qobject_cast<QLineEdit*>(control)) {
    // Like the template's edits, a change made by code notifies too.
    connect(e, &QLineEdit::textChanged, this, [this, id] { SendCommand(id, EN_CHANGE); });
    e->installEventFilter(this);
  } else if (auto* c = qobject_cast<QComboBox*>(control)) {
    // Only the user's choice, as with the template's combo boxes.
    connect(c, &QComboBox::activated, this, [this, id] { SendCommand(id, CBN_SELCHANGE); });
  }
}

bool Dialog::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
      const int id = ControlId(edit);
      if (id >= 0) SendCommand(id, e->type() == QEvent::FocusIn ? EN_SETFOCUS : EN_KILLFOCUS);
    }
  }
  return QDialog::eventFilter(watched, e);
}

LRESULT Dialog::DefaultProc(uint32_t msg, WPARAM wParam, LPARAM) {
  // The code is checked as well as the id, so another notification from a control numbered IDOK or
  // IDCANCEL does not end the dialog.
  if (msg == WM_COMMAND && CommandCode(wParam) == BN_CLICKED) {
    if (CommandId(wParam) == IDOK) OnOK();
    if (CommandId(wParam) == IDCANCEL) OnCancel();
  }
  return 0;
}

void Dialog::Apply(const Rule& rule) {
  switch (rule.kind) {
    case Rule::Kind::Command:
      SendCommand(rule.value);
      break;
    case Rule::Kind::End:
      EndDialog(rule.value);
      break;
    case Rule::Kind::Ignore:
      break;
  }
}

void Dialog::keyPressEvent(QKeyEvent* e) {
  // Enter on the numeric pad carries KeypadModifier; without the mask it would not count as a
  // plain key.
  const auto mods = e->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::NoModifier) {
    switch (e->key()) {
      case Qt::Key_Escape:
        Apply(escapeRule_);
        e->accept();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter: {
        // The focused push button's command, else the dialog's rule.
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        // A focus widget that is no push button gives a null button and so -1, which leads to the
        // dialog's rule. A disabled button with an id swallows the key: neither its command nor
        // the rule runs.
        const int id = ControlId(button);
        if (id >= 0) {
          if (button->isEnabled()) SendCommand(id);
        } else {
          Apply(enterRule_);
        }
        e->accept();
        return;
      }
      default:
        break;
    }
  }
  QDialog::keyPressEvent(e);
}

void Dialog::closeEvent(QCloseEvent* e) {
  Apply(closeRule_);
  // A rule that did not end the dialog keeps it open.
  if (isVisible())
    e->ignore();
  else
    e->accept();
}

void Dialog::accept() { SendCommand(IDOK); }

// Escape pressed in the dialog is handled in keyPressEvent by its own rule, so what arrives here
// is treated as the close box.
void Dialog::reject() { Apply(closeRule_); }

void Dialog::done(int r) { EndDialog(r); }

}  // namespace plat::ui
