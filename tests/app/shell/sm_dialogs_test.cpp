// The wizard's small dialogs end with exactly the codes the sequence reads:
// OK may be 0, and Esc or the close box never give Qt's Rejected instead.
#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/resources/StringTable.h"
#include "app/shell/SMDialogs.h"
#include "tests/support/ui/dialog_test_support.h"

namespace {

using testsupport::kStayedOpen;
using testsupport::Press;

// The dialogs need the application object of the offscreen platform.
void EnsureApp() {
  // Static, because QApplication keeps references to argc and argv for as long as it lives. The
  // object is made once and left in place for the later tests.
  static int argc = 1;
  static char name[] = "sm_dialogs_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

// One input and the code it must give. open is a factory, so each row gets a fresh dialog and sees
// nothing of the state an earlier row left.
struct Row {
  const char* name;
  std::function<std::unique_ptr<plat::ui::Dialog>()> open;
  Press press;
  int result;
};

// Many results are written as plain numbers, so that a changed constant fails here too: the mode
// dialog gives 0 for OK, 1 for Cancel, Esc and the close box, and 2 for Back. kStayedOpen marks
// input that must not end the dialog, as with Esc on the two warnings.
TEST(SMDialogs, EachButtonKeyAndCloseBoxGivesItsCode) {
  EnsureApp();
  res::SetLanguage(res::Language::kEnglish);
  auto spect = [] { return std::make_unique<CSMConfirmSpect>(); };
  auto mode = [] { return std::make_unique<CSMSelectMeasMode>(1); };
  auto analyze = [] { return std::make_unique<CSMAnalyzeFinishDlg>(); };
  auto close = [] { return std::make_unique<CSMTooCloseWavelengthsWarningDlg>(); };
  auto peak = [] { return std::make_unique<CSMTooSmallPeakcountWarningDlg>(1000); };
  const std::vector<Row> rows = {
      {"spectrum YES", spect, Press::Button(plat::IDYES), 6},
      {"spectrum NO", spect, Press::Button(plat::IDNO), 7},
      {"spectrum Esc", spect, Press::Escape(), plat::IDCANCEL},
      {"spectrum close", spect, Press::Close(), plat::IDCANCEL},
      {"mode OK", mode, Press::Button(plat::IDOK), 0},
      {"mode Enter", mode, Press::Enter(), 0},
      {"mode Cancel", mode, Press::Button(plat::IDCANCEL), 1},
      {"mode Esc", mode, Press::Escape(), 1},
      {"mode close", mode, Press::Close(), 1},
      {"mode Back", mode, Press::Button(CSMSelectMeasMode::kBack), 2},
      {"analysis Save", analyze, Press::Button(CSMAnalyzeFinishDlg::kSave), 9},
      {"analysis Cancel", analyze, Press::Button(CSMAnalyzeFinishDlg::kCancel), 10},
      {"analysis Esc", analyze, Press::Escape(), plat::IDCANCEL},
      {"too close Continue", close, Press::Button(CSMTooCloseWavelengthsWarningDlg::kContinue), 3},
      {"too close Reset", close, Press::Button(CSMTooCloseWavelengthsWarningDlg::kReset), 12},
      {"too close Esc", close, Press::Escape(), kStayedOpen},
      {"too close close box", close, Press::Close(), kStayedOpen},
      {"peak OK", peak, Press::Button(plat::IDOK), 0},
      {"peak Ignore", peak, Press::Button(CSMTooSmallPeakcountWarningDlg::kIgnore), 3},
      {"peak Esc", peak, Press::Escape(), kStayedOpen},
      {"peak close box", peak, Press::Close(), kStayedOpen},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto dlg = r.open();
    std::vector<std::string> why;
    EXPECT_EQ(testsupport::RunDialog(*dlg, {}, r.press, &why), r.result);
    // The message is built just when the check fails, so front() is not reached on an empty list.
    EXPECT_TRUE(why.empty()) << why.front();
  }
}

TEST(SMDialogs, ModeSelectionReturnsTheChosenModeAndPeakWarningShowsItsMinimum) {
  EnsureApp();
  res::SetLanguage(res::Language::kEnglish);
  // 0, 1 and 2 are the modes and come back as given; 7 stands for a value outside them.
  for (int given : {0, 1, 2, 7}) {
    SCOPED_TRACE(given);
    CSMSelectMeasMode dlg(given);
    std::vector<std::string> why;
    // The 0 expected here is the code of the OK button, not the mode, which is read from Mode()
    // afterwards.
    EXPECT_EQ(testsupport::RunDialog(dlg, {}, Press::Button(plat::IDOK), &why), 0);
    EXPECT_EQ(dlg.Mode(), given == 7 ? 0 : given);  // others select Single
  }
  CSMSelectMeasMode dlg(0);
  std::vector<std::string> why;
  // The dialog opens on mode 0 and the time-resolved choice is set before OK, so Mode() must
  // change to 2 while the result stays 0.
  EXPECT_EQ(testsupport::RunDialog(dlg, {{CSMSelectMeasMode::kTimeResolved, true}}, Press::Button(plat::IDOK), &why),
            0);
  EXPECT_EQ(dlg.Mode(), 2);
  CSMTooSmallPeakcountWarningDlg peak(1000);
  // The text carries the number given to the constructor, with two spaces before it.
  EXPECT_EQ(peak.Control<QLabel>(CSMTooSmallPeakcountWarningDlg::kText)->text().toStdString(),
            "Specify more than  1000.");
}

}  // namespace
