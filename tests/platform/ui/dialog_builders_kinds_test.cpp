// The builders' kinds beyond the common controls: radios the dialog checks
// itself, and the read-only box of several lines.
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "platform/ui/dialog_base.h"
#include "platform/ui/dialog_builders.h"

namespace {

using plat::ui::AutoExclusive;
using plat::ui::Dialog;

TEST(DialogBuilderKinds, RadiosWithoutAGroupClearEachOtherUnlessTheDialogChecksThem) {
  struct Case {
    AutoExclusive exclusive;
    bool firstStaysChecked;
  };
  for (const Case& c : {Case{AutoExclusive::On, false}, Case{AutoExclusive::Off, true}}) {
    Dialog dlg;
    auto* v = plat::ui::AddRadio(dlg, nullptr, 1301, "V", {10, 10, 25, 10}, c.exclusive);
    auto* h = plat::ui::AddRadio(dlg, nullptr, 1302, "H", {40, 10, 25, 10}, c.exclusive);
    dlg.show();
    QTest::mouseClick(v, Qt::LeftButton);
    QTest::mouseClick(h, Qt::LeftButton);
    EXPECT_TRUE(h->isChecked()) << static_cast<int>(c.exclusive);
    EXPECT_EQ(v->isChecked(), c.firstStaysChecked) << static_cast<int>(c.exclusive);
    // A click on a checked radio the dialog checks itself clears it; Qt's
    // rule keeps it checked.
    QTest::mouseClick(h, Qt::LeftButton);
    EXPECT_EQ(h->isChecked(), !c.firstStaysChecked) << static_cast<int>(c.exclusive);
  }
}

TEST(DialogBuilderKinds, ATextBoxIsReadOnlyAtItsRectWithItsId) {
  Dialog dlg;
  QTextEdit* box = plat::ui::AddTextBox(dlg, 1401, {7, 40, 172, 62});
  EXPECT_EQ(dlg.GetDlgItem(1401), box);
  EXPECT_EQ(box->geometry(), dlg.Units().Rect(7, 40, 172, 62));
  EXPECT_TRUE(box->isReadOnly());
  dlg.show();
  box->setFocus();
  QTest::keyClicks(box, "typed");
  EXPECT_TRUE(box->toPlainText().isEmpty());
}

}  // namespace
