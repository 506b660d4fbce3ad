// The iris check dialogs (6022 for the TDC module, 207 for the TCC900 card):
// rate display and the over-rate end, the digit-stepping arrow keys, Enter,
// and the light switched off at close only when asked.
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"
#include "tests/app/boards/ui/boards_ui_test_support.h"

namespace {

using namespace boardtest;
using RateDlg = CRateCheckDlg;

class RateBoard : public IRateCheckBoard {
 public:
  bool IsReverse() const override { return reverse; }
  int ProtectMode() const override { return 0; }
  bool RatioIsPercentage() const override { return percentage; }
  bool reverse = false;
  bool percentage = true;
};

// The limit is 1000, so 1001 is just above it. Normally the stop rate is compared, in reverse the
// start rate; the other rate may be far higher, as 5000 is, without ending the dialog.
TEST(RateCheck, RatesAreShownAndTheSignalRateAboveTheLimitEndsTheDialog) {
  struct Case {
    const char* name;
    bool reverse;
    unsigned start, stop;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"normal, stop rate under the limit", false, 5000, 900, false},
      {"normal, stop rate above the limit", false, 10, 1001, true},
      {"reverse compares the start rate", true, 1001, 10, true},
      {"reverse ignores the stop rate", true, 10, 5000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeZantor z;
    z.protectLimits = {1000};
    RateBoard board;
    board.reverse = c.reverse;
    CTCC900PreMeasureSetting dlg;
    dlg.m_pZantor = &z;
    dlg.m_pBoard = &board;
    const int r = RunScripted(dlg, [&] {
      dlg.ShowCountRate(static_cast<int>(c.start), static_cast<int>(c.stop), 0.01234);
      // Above the limit ShowCountRate itself closes the dialog, so the texts are checked only
      // while it is still shown. The ratio is a fraction: 0.01234 times 100 is 1.234, padded to
      // seven characters.
      if (dlg.isVisible()) {
        EXPECT_EQ(TextOf(dlg, RateDlg::IDC_START), plat::Format("%4d", static_cast<int>(c.start)));
        EXPECT_EQ(TextOf(dlg, RateDlg::IDC_RATE), "  1.234");
      }
    });
    EXPECT_EQ(r, c.ends ? plat::IDCANCEL : kLeftOpen);
    EXPECT_EQ(dlg.m_bOverRate, c.ends ? 1 : 0);
  }
}

// A ratio that is no percentage (the module's set-up factor below 10) is
// shown as the counting-rate bar shows it: "-", not thousands of percent.
TEST(RateCheck, ARatioThatIsNoPercentageIsShownAsTheBarShowsIt) {
  for (const bool percentage : {true, false}) {
    SCOPED_TRACE(percentage);
    FakeZantor z;
    // A limit this high keeps the over-rate end out of the way of the text check. As a percentage,
    // 6320.0 is shown as 632000.000.
    z.protectLimits = {100000000};
    RateBoard board;
    board.percentage = percentage;
    CTCC900PreMeasureSetting dlg;
    dlg.m_pZantor = &z;
    dlg.m_pBoard = &board;
    RunScripted(dlg, [&] {
      dlg.ShowCountRate(632000, 100, 6320.0);
      EXPECT_EQ(TextOf(dlg, RateDlg::IDC_RATE), percentage ? "632000.000" : "-");
    });
  }
}

// The caret chooses the step in the three-digit text: 100 at position 0, 10 at position 1 and 1 at
// position 2. The result is held between 1 and irisMax, so 50 + 100 ends at 120 and 5 - 10 ends at
// 1.
TEST(RateCheck, ArrowKeysStepTheDigitAtTheCaret) {
  struct Case {
    int iris, caret;
    Qt::Key key;
    int moved;
    std::string shown;
  };
  // Iris step count 120: up from 50 by 100 is clamped to it.
  const std::vector<Case> cases = {{50, 0, Qt::Key_Up, 120, "120"},
                                   {50, 1, Qt::Key_Up, 60, "060"},
                                   {50, 2, Qt::Key_Down, 49, "049"},
                                   {5, 1, Qt::Key_Down, 1, "001"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.iris) + " caret " + std::to_string(c.caret));
    FakeZantor z;
    z.irisMax = 120;
    z.iris = c.iris;
    CTDCPreMeasureSettingSingle dlg;
    dlg.m_pZantor = &z;
    RunScripted(dlg, [&] {
      auto* edit = dlg.Control<QLineEdit>(RateDlg::IDC_IRIS);
      EXPECT_EQ(edit->text().toStdString(), plat::Format("%03d", c.iris));
      edit->setFocus();
      edit->setCursorPosition(c.caret);
      QTest::keyClick(edit, c.key);
      EXPECT_EQ(edit->text().toStdString(), c.shown);
      // The step rewrites the whole text, yet the caret has to stay at its digit, so that pressing
      // the key again steps by the same amount.
      EXPECT_EQ(edit->cursorPosition(), c.caret);
    });
    // A single entry means that neither opening the dialog nor rewriting the text caused a move of
    // its own.
    EXPECT_EQ(z.IrisMoves(), std::vector<int>{c.moved});
  }
}

TEST(RateCheck, EnterMovesTheIrisAndKeepsTheDialogOpen) {
  FakeZantor z;
  CTCC900PreMeasureSetting dlg;
  dlg.m_pZantor = &z;
  const int r = RunScripted(dlg, [&] {
    auto* edit = dlg.Control<QLineEdit>(RateDlg::IDC_IRIS);
    edit->setFocus();
    // Without the selection the typed 7 would be added to the digits already there.
    edit->selectAll();
    QTest::keyClicks(edit, "7");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text().toStdString(), "007");
    // The spin has to go on from the entered 7, which shows that Enter set the position and not
    // just the text.
    dlg.Control<plat::ui::UpDown>(RateDlg::IDC_IRIS_SPIN)->Press(1);
    EXPECT_EQ(edit->text().toStdString(), "008");
  });
  EXPECT_EQ(r, kLeftOpen);
  EXPECT_EQ(z.IrisMoves(), (std::vector<int>{7, 8}));
}

// Both settings are tried with each of the three ways out, since each way has to give the same end
// state. Excitation and shutter must agree: both on while the dialog is open, both off afterwards
// only with the flag set.
TEST(RateCheck, LightOnAtOpeningAndOffAtCloseOnlyWhenAsked) {
  for (const int off : {0, 1}) {
    for (const int way : {plat::IDOK, plat::IDCANCEL, RateDlg::kBack}) {
      SCOPED_TRACE(std::to_string(off) + " " + std::to_string(way));
      FakeZantor z;
      CTDCPreMeasureSettingSingle dlg;
      dlg.m_pZantor = &z;
      dlg.m_bLightOffAtClose = off;
      const int r = RunScripted(dlg, [&] {
        EXPECT_TRUE(z.excitation);
        EXPECT_TRUE(z.shutterOpen);
        if (way == RateDlg::kBack)
          dlg.SendCommand(RateDlg::kBack);
        else
          Click(dlg, way);
      });
      EXPECT_EQ(r, way);
      EXPECT_EQ(z.excitation.load(), off == 0);
      EXPECT_EQ(z.shutterOpen.load(), off == 0);
    }
  }
}

}  // namespace
