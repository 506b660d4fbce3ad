// The builders every dialog is made with: each control lands at its template
// rectangle with its id, buttons take Enter's frame as asked, and the text
// helpers read and write controls by id.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/dialog_base.h"
#include "platform/ui/dialog_builders.h"

namespace {

using plat::ui::Dialog;
using plat::ui::Rect;

TEST(DialogBuilders, EachControlLandsAtItsTemplateRectWithItsId) {
  Dialog dlg;
  const Rect r{7, 9, 60, 12};
  struct Case {
    const char* what;
    int id;
    std::function<QWidget*()> make;
  };
  const std::vector<Case> cases = {
      {"label", 1001, [&] { return plat::ui::AddLabel(dlg, 1001, "Range", r); }},
      {"edit", 1002, [&] { return plat::ui::AddEdit(dlg, 1002, r); }},
      {"button", 1003, [&] { return plat::ui::AddButton(dlg, 1003, "OK", r); }},
      {"check", 1004, [&] { return plat::ui::AddCheck(dlg, 1004, "Fixed", r); }},
      {"radio", 1005, [&] { return plat::ui::AddRadio(dlg, nullptr, 1005, "Auto", r); }},
      {"progress", 1006, [&] { return plat::ui::AddProgress(dlg, 1006, r); }},
      {"up-down", 1007, [&] { return plat::ui::AddUpDown(dlg, 1007, r, {}); }},
      {"own control", 1008, [&] { return plat::ui::AddControl(dlg, 1008, new QLineEdit(&dlg), r); }},
      {"group", plat::ui::kNoId, [&] { return plat::ui::AddGroup(dlg, "Filter", r); }},
      {"label without id", plat::ui::kNoId, [&] { return plat::ui::AddLabel(dlg, plat::ui::kNoId, "nm", r); }},
  };
  const QRect want = dlg.Units().Rect(r.x, r.y, r.cx, r.cy);
  for (const Case& c : cases) {
    QWidget* w = c.make();
    ASSERT_NE(w, nullptr) << c.what;
    EXPECT_EQ(w->parentWidget(), &dlg) << c.what;
    EXPECT_EQ(w->geometry(), want) << c.what;
    EXPECT_EQ(Dialog::ControlId(w), c.id) << c.what;
    if (c.id != plat::ui::kNoId) {
      EXPECT_EQ(dlg.GetDlgItem(c.id), w) << c.what;
    }
  }
  EXPECT_EQ(dlg.GetDlgItem(plat::ui::kNoId), nullptr);  // controls without an id are never looked up

  // A combo box's cy is its dropped-down list: the closed box keeps its own
  // height; its items are in and nothing is chosen for it.
  auto* combo = plat::ui::AddCombo(dlg, 1009, {70, 7, 60, 120}, {"2.5ns", "5ns"});
  EXPECT_EQ(dlg.GetDlgItem(1009), combo);
  EXPECT_EQ(combo->geometry().topLeft(), dlg.Units().Rect(70, 7, 60, 120).topLeft());
  EXPECT_EQ(combo->width(), dlg.Units().X(60));
  EXPECT_LT(combo->height(), dlg.Units().Y(120));
  EXPECT_EQ(combo->count(), 2);

  // A group box lies beneath the controls it frames, also those made before it.
  auto* inside = plat::ui::AddCheck(dlg, 1010, "Auto", {10, 10, 40, 10});
  auto* group = plat::ui::AddGroup(dlg, "Shutter", {5, 5, 100, 40});
  const QObjectList& stack = dlg.children();
  EXPECT_LT(stack.indexOf(group), stack.indexOf(inside));
}

TEST(DialogBuilders, ButtonsTakeEntersFrameAsAsked) {
  struct Case {
    plat::ui::DefaultButton dflt;
    bool autoDefault, isDefault;
  };
  for (const Case& c :
       {Case{plat::ui::DefaultButton::Never, false, false}, Case{plat::ui::DefaultButton::WhenFocused, true, false},
        Case{plat::ui::DefaultButton::Always, true, true}}) {
    Dialog dlg;
    QPushButton* b = plat::ui::AddButton(dlg, plat::IDOK, "OK", {10, 10, 50, 14}, c.dflt);
    EXPECT_EQ(b->autoDefault(), c.autoDefault) << static_cast<int>(c.dflt);
    EXPECT_EQ(b->isDefault(), c.isDefault) << static_cast<int>(c.dflt);
  }
}

TEST(DialogBuilders, EditsAndTextHelpersById) {
  Dialog dlg;
  auto* number = plat::ui::AddEdit(dlg, 1101, {10, 10, 40, 12}, plat::ui::EditKind::Number);
  auto* shown = plat::ui::AddEdit(dlg, 1102, {10, 30, 40, 12}, plat::ui::EditKind::ReadOnly);
  auto* plain = plat::ui::AddEdit(dlg, 1103, {10, 50, 40, 12});
  plat::ui::AddLabel(dlg, 1104, "", {10, 70, 40, 10});
  plat::ui::AddButton(dlg, 1105, "Go", {10, 90, 40, 14});
  EXPECT_TRUE(shown->isReadOnly());
  EXPECT_FALSE(plain->isReadOnly());

  QTest::keyClicks(number, "-12a.5.3e");  // letters and a second point are refused as typed
  EXPECT_EQ(number->text(), "-12.53");
  QTest::keyClicks(plain, "12a");
  EXPECT_EQ(plain->text(), "12a");

  struct Case {
    int id;
    std::string text;
    int asInt;
    double asDouble;
  };
  for (const Case& c : {Case{1103, "12a", 12, 12.0}, Case{1104, "2.5 ns", 2, 2.5}, Case{1105, "Stop", 0, 0.0}}) {
    plat::ui::SetText(dlg, c.id, c.text);
    EXPECT_EQ(plat::ui::Text(dlg, c.id), c.text) << c.id;
    EXPECT_EQ(plat::ui::TextInt(dlg, c.id), c.asInt) << c.id;
    EXPECT_DOUBLE_EQ(plat::ui::TextDouble(dlg, c.id), c.asDouble) << c.id;
  }
  // The same text leaves an edit (and its cursor) alone.
  plain->setCursorPosition(1);
  plat::ui::SetText(dlg, 1103, "12a");
  EXPECT_EQ(plain->cursorPosition(), 1);
  // Ids without a control, and controls without text, read as "".
  EXPECT_EQ(plat::ui::Text(dlg, 4242), "");
  plat::ui::SetText(dlg, 4242, "x");
  plat::ui::Enable(dlg, 4242, false);
  plat::ui::Enable(dlg, 1105, false);
  EXPECT_FALSE(dlg.GetDlgItem(1105)->isEnabled());
}

TEST(DialogBuilders, AnUpDownReportsItsStepsOnlyWhileEnabled) {
  Dialog dlg;
  std::vector<int> steps;
  plat::ui::UpDown* u = plat::ui::AddUpDown(dlg, 1201, {50, 10, 10, 12}, [&](int d) { steps.push_back(d); });
  u->Press(1);
  u->Press(-1);
  u->setEnabled(false);
  u->Press(1);
  EXPECT_EQ(steps, (std::vector<int>{1, -1}));
}

}  // namespace
