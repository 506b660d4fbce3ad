/*
 * Drives a dialog with simulated keys and clicks, and with combo choices set directly. RunDialog
 * queues one callback that runs inside DoModal's event loop: it passes the inputs in order to Set,
 * then the press to DoPress, and ends a dialog that is still visible. Problems on that path are
 * added to why and the run goes on, while Type, Click and Text report theirs to gtest at once.
 */
#include "tests/support/ui/dialog_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace testsupport {

namespace {

std::string Where(int id) { return "control " + std::to_string(id) + ": "; }

// Types into an edit as a user does: focus it, select everything, type.
void TypeInto(QLineEdit* edit, const std::string& text) {
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
  // Typing an empty text sends no keys, so the selected old text would stay; Delete removes it.
  if (text.empty())
    QTest::keyClick(edit, Qt::Key_Delete);
  else
    QTest::keyClicks(edit, QString::fromStdString(text));
}

void Set(plat::ui::Dialog& dlg, const ControlInput& in, std::vector<std::string>* why) {
  QWidget* w = dlg.GetDlgItem(in.id);
  if (!w) {
    why->push_back(Where(in.id) + "no such control");
    return;
  }
  // Checked as each input's turn comes, so an earlier input may enable a later one's control.
  if (!w->isEnabled()) {
    why->push_back(Where(in.id) + "disabled");
    return;
  }
  if (const auto* text = std::get_if<std::string>(&in.value)) {
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return TypeInto(edit, *text);
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable())
      return TypeInto(combo->lineEdit(), *text);
    why->push_back(Where(in.id) + "takes no text");
  } else if (const auto* check = std::get_if<bool>(&in.value)) {
    auto* b = qobject_cast<QAbstractButton*>(w);
    if (!b || !b->isCheckable()) {
      why->push_back(Where(in.id) + "cannot be checked");
      return;
    }
    // Check and radio boxes take a click on their box, at the left.
    const bool box = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
    // A box 200 wide and 20 high is clicked at (8, 10), one 10 wide at x 5. The centre of a wide
    // box can lie beyond its label, where a click does nothing.
    const QPoint at = box ? QPoint(std::min(8, b->width() / 2), b->height() / 2) : b->rect().center();
    // A click toggles, so it is sent only when the state differs. The second test catches a click
    // without effect, such as one on the checked radio button of an exclusive group.
    if (b->isChecked() != *check) QTest::mouseClick(b, Qt::LeftButton, {}, at);
    if (b->isChecked() != *check) why->push_back(Where(in.id) + "a click did not change its check");
  } else if (const auto* index = std::get_if<int>(&in.value)) {
    auto* combo = qobject_cast<QComboBox*>(w);
    if (!combo) {
      why->push_back(Where(in.id) + "has no items to choose");
      return;
    }
    if (*index < 0 || *index >= combo->count()) {
      why->push_back(Where(in.id) + "has no item " + std::to_string(*index));
      return;
    }
    combo->setFocus(Qt::OtherFocusReason);
    // setCurrentIndex does not send activated, so slots on that signal run only through the emit
    // below, even when the index was already current.
    combo->setCurrentIndex(*index);
    emit combo->activated(*index);  // what a choice in the list sends
  }
}

void DoPress(plat::ui::Dialog& dlg, const Press& press, std::vector<std::string>* why) {
  QWidget* focus = QApplication::focusWidget();
  // Without a focused widget in this dialog, keys go to the dialog itself and not to another
  // window.
  if (!focus || focus->window() != &dlg) focus = &dlg;
  switch (press.kind) {
    case Press::Kind::Button: {
      auto* b = dlg.Control<QAbstractButton>(press.id);
      if (!b) {
        why->push_back(Where(press.id) + "no button to press");
      } else if (!b->isEnabled()) {
        why->push_back(Where(press.id) + "the button is disabled");
      } else {
        QTest::mouseClick(b, Qt::LeftButton);
      }
      break;
    }
    case Press::Kind::Enter:
      QTest::keyClick(focus, Qt::Key_Return);
      break;
    case Press::Kind::Escape:
      QTest::keyClick(focus, Qt::Key_Escape);
      break;
    case Press::Kind::Close:
      dlg.close();
      break;
  }
}

}  // namespace

int RunDialog(plat::ui::Dialog& dlg, const std::vector<ControlInput>& inputs, const Press& press,
              std::vector<std::string>* why) {
  // A local timer: when the dialog ends before its loop runs, the steps
  // never run and nothing refers to this frame afterwards.
  QTimer steps;
  steps.setSingleShot(true);
  QObject::connect(&steps, &QTimer::timeout, &dlg, [&] {
    dlg.activateWindow();
    if (!QTest::qWaitForWindowActive(&dlg)) why->push_back("the dialog did not become active");
    for (const auto& in : inputs) Set(dlg, in, why);
    DoPress(dlg, press, why);
    // A dialog left open by the press would keep DoModal from returning.
    if (dlg.isVisible()) dlg.EndDialog(kStayedOpen);
  });
  // A zero timeout still waits for an event loop, here the one DoModal runs.
  steps.start(0);
  return dlg.DoModal();
}

void Type(plat::ui::Dialog& dlg, int id, const std::string& text) {
  auto* e = dlg.Control<QLineEdit>(id);
  if (!e) {
    ADD_FAILURE() << "no edit " << id;
    return;
  }
  e->setFocus();
  e->selectAll();
  // Deleting first means that an empty text leaves the edit empty.
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, QString::fromStdString(text));
}

void Click(plat::ui::Dialog& dlg, int id) {
  auto* b = dlg.Control<QAbstractButton>(id);
  if (!b || !b->isEnabled()) {
    ADD_FAILURE() << "no enabled button " << id;
    return;
  }
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(std::min(8, b->width() / 2), b->height() / 2));
}

std::string Text(plat::ui::Dialog& dlg, int id) {
  QWidget* w = dlg.GetDlgItem(id);
  // A missing control gives null, which fails each cast and so ends in the failure below.
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  ADD_FAILURE() << "no text control " << id;
  return "";
}

}  // namespace testsupport
