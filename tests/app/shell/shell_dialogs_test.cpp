/*
 * Runs the shell's dialogs in their own modal loops with the input supplied by code. Each modal
 * test queues its input with a zero-delay timer before DoModal(), so the input arrives once the
 * dialog's loop is running, and then checks the returned code and the state left behind. A refused
 * name also shows a message box, which a BoxScript answers and records.
 */
#include "app/shell/ShellDialogs.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/resources/StringTable.h"
#include "tests/app/shell/shell_ui_env.h"

namespace {

TEST(ShellDialogs, ANameMustBeOnePlainFileName) {
  for (const char* ok : {"Sample", "decay 405nm", "a.b", "サンプル"}) EXPECT_TRUE(IsPlainName(ok)) << ok;
  for (const char* bad : {"", ".", "..", "a/b", "..\\up", "tab\there"}) EXPECT_FALSE(IsPlainName(bad)) << bad;
}

// Types name, presses OK, then Escape; returns the dialog's result.
int EnterName(CUpdateNameDlg& dlg, const std::string& name) {
  QTimer::singleShot(0, [&] {
    dlg.Control<QLineEdit>(CUpdateNameDlg::kName)->setText(QString::fromStdString(name));
    dlg.SendCommand(plat::IDOK);
    // A refused name leaves the dialog open, so this second event rejects it and DoModal() can
    // return IDCANCEL. After an accepted name there is nothing left to end, hence the guarded
    // pointer and the IsRunning() check.
    QPointer<CUpdateNameDlg> alive(&dlg);
    QTimer::singleShot(0, [alive] {
      if (alive && alive->IsRunning()) alive->reject();
    });
  });
  return dlg.DoModal();
}

TEST(ShellDialogs, NameEntryRefusesEmptyNamesAndPaths) {
  res::SetLanguage(res::Language::kEnglish);
  struct Row {
    std::string typed;
    int result;
    std::vector<std::string> boxes;
  };
  for (const Row& r : {Row{"renamed", plat::IDOK, {}}, Row{"", plat::IDCANCEL, {"Nothing is input."}},
                       Row{"../escape", plat::IDCANCEL, {"Invalid Directory."}}}) {
    SCOPED_TRACE(r.typed);
    shelltest::BoxScript boxes;
    CUpdateNameDlg dlg("before");
    EXPECT_EQ(EnterName(dlg, r.typed), r.result);
    EXPECT_EQ(boxes.Texts(), r.boxes);
    // A refused entry leaves the constructor's name in place: after "../escape", Name() is still
    // "before".
    EXPECT_EQ(dlg.Name(), r.result == plat::IDOK ? r.typed : "before");
  }
}

// An Escape or the close box while the chosen mode's start runs (its own
// dialogs let the events through) starts nothing over it; the dialog ends
// with the start it runs.
TEST(ShellDialogs, TheModeDialogStartsNothingWhileAStartRuns) {
  res::SetLanguage(res::Language::kEnglish);
  // The start callbacks are built before the dialog exists, so they reach it through this pointer,
  // which is set before DoModal().
  CModeSelect* self = nullptr;
  int acquisitions = 0, analyses = 0;
  CModeSelect dlg(
      [&](std::string&) {
        // A second start returns at once, so a failure shows as a count of 2 and not as endless
        // recursion.
        if (++acquisitions > 1) return 1;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(self, &escape);
        self->reject();
        self->SendCommand(plat::IDOK);
        return 1;
      },
      [&](std::string&) {
        ++analyses;
        return 1;
      });
  self = &dlg;
  QTimer::singleShot(0, [&] { dlg.SendCommand(plat::IDOK); });
  EXPECT_EQ(dlg.DoModal(), plat::IDOK);
  EXPECT_EQ(acquisitions, 1);
  EXPECT_EQ(analyses, 0);
}

TEST(ShellDialogs, WarmUpEndsWhenLessThanASecondIsLeft) {
  long long now = 0;
  CWarmUpTimeDlg dlg(10, [&] { return now; });
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(dlg.RemainText(), "Remain: 10 s / 10 s");
    now = 1500;
    dlg.OnTimer();
    // 10000 - 1500 leaves 8500 ms, shown in whole seconds rounded down.
    EXPECT_EQ(dlg.RemainText(), "Remain: 8 s / 10 s");
    now = 9001;
    dlg.OnTimer();  // 999 ms left: over
  });
  EXPECT_EQ(dlg.DoModal(), plat::IDOK);
  EXPECT_EQ(now, 9001);
}

}  // namespace
