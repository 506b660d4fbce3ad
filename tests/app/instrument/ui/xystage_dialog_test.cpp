// The XY-stage set-up dialog against the simulated stage: targets clamped
// and rounded, the moves sent, the wait with the controls disabled, and the
// ways the dialog closes.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/instrument/ui/XYStageSetupDlg.h"
#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "tests/app/instrument/ui/instrument_ui_test_support.h"
#include "tests/support/test_data.h"
#include "tests/support/ui/dialog_test_support.h"

namespace {

using StageDlg = CXYStageSetupDlg;
using instrument_ui_test::AnswerBoxes;
using instrument_ui_test::AnswerFileDialogs;
using instrument_ui_test::AskedTexts;
using instrument_ui_test::kStillOpen;
using instrument_ui_test::ReadStageLimits;
using instrument_ui_test::RunModal;
using instrument_ui_test::SimStage;
using instrument_ui_test::VirtualClock;
using testsupport::Click;
using testsupport::Type;
using Strings = std::vector<std::string>;

// Runs the stage dialog on a SimStage, which logs each command as text, and on a VirtualClock
// handed to the constructor. Open connects the dialog to the stage and the data manager, and
// RunModal then shows it and runs the test's clicks. Opening asks for both positions and closing
// asks whether the stage is moving, so tests that look at one action clear the log after opening.
// Expected logs are ordered, which makes the sequence of moves, queries and waits part of what is
// checked.
std::string Field(StageDlg& d, int id) { return d.Control<QLineEdit>(id)->text().toStdString(); }

class XYStage : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    AnswerBoxes(plat::IDOK);
    // These limits must give X 0 to 50 and Y -10 to 40, because the expected texts and clamped
    // targets below are written for them.
    stage.limits = ReadStageLimits(testsupport::TestDataDir() + "/instrument_ui/xystage.ini");
    stage.x = 10.0;
    stage.y = 5.0;
    // The jog cases are computed from these steps: 0.5 for the single-arrow buttons and 5 for the
    // double ones.
    dm.EditAppSetting()->XYStageSmallStep = 0.5;
    dm.EditAppSetting()->XYStageLargeStep = 5.0;
    dm.EditSettings()->IRFStagePointX = 1.25;
    dm.EditSettings()->IRFStagePointY = 2.5;
  }
  std::unique_ptr<StageDlg> Open() {
    auto d = std::make_unique<StageDlg>(nullptr, &clock);
    d->m_pStage = &stage;
    d->m_pDataManager = &dm;
    return d;
  }
  SimStage stage;
  CDataManager dm;
  VirtualClock clock;
};

TEST_F(XYStage, InitialTextsFromTheStageAndTheSettings) {
  auto d = Open();
  RunModal(*d, [&] {
    EXPECT_EQ(Field(*d, StageDlg::kXId), "10.000");
    EXPECT_EQ(Field(*d, StageDlg::kYId), "5.000");
    EXPECT_EQ(d->Control<QLabel>(StageDlg::kXMinId)->text().toStdString(), "0.000");
    EXPECT_EQ(d->Control<QLabel>(StageDlg::kXMaxId)->text().toStdString(), "50.000");
    EXPECT_EQ(d->Control<QLabel>(StageDlg::kYMinId)->text().toStdString(), "-10.000");
    EXPECT_EQ(d->Control<QLabel>(StageDlg::kYMaxId)->text().toStdString(), "40.000");
    auto* irf = d->Control<QTableWidget>(StageDlg::kIRFListId);
    ASSERT_EQ(irf->rowCount(), 1);
    EXPECT_EQ(irf->item(0, 0)->text().toStdString(), "1.250");
    EXPECT_EQ(irf->item(0, 1)->text().toStdString(), "2.500");
    EXPECT_EQ(irf->horizontalHeaderItem(0)->text().toStdString(), "X axis");
    EXPECT_EQ(d->Control<QTableWidget>(StageDlg::kTeachingListId)->columnCount(), 3);
    Click(*d, StageDlg::kCloseId);
  });
  // The two position queries come from opening. The motion query comes from Close, which must know
  // that the stage is at rest before it lets the dialog go.
  EXPECT_EQ(stage.commands, (Strings{"AXISX:POS?", "AXISY:POS?", "MOTIONAll?"}));
}

TEST_F(XYStage, JogsAreClampedAndRounded) {
  struct Case {
    std::string name;
    double start;
    int button;
    std::string sent, shown;
  };
  // The target is the position plus or minus the step, clamped before it is sent: 3 - 5 = -2
  // becomes 0 and 38 + 5 = 43 becomes 40. At the maximum the move is still sent, with the
  // unchanged target 50.
  const std::vector<Case> cases = {
      {"< by the small step", 10.0, StageDlg::kXSmallMinusId, "AXISX:GOABS 9.500000", "9.500"},
      {"> by the small step", 10.0, StageDlg::kXSmallPlusId, "AXISX:GOABS 10.500000", "10.500"},
      {">> at the maximum stays there", 50.0, StageDlg::kXLargePlusId, "AXISX:GOABS 50.000000", "50.000"},
      {"<< below the minimum", 3.0, StageDlg::kXLargeMinusId, "AXISX:GOABS 0.000000", "0.000"},
      {"Y < by the small step", 5.0, StageDlg::kYSmallMinusId, "AXISY:GOABS 4.500000", "4.500"},
      {"Y >> clamps to 40", 38.0, StageDlg::kYLargePlusId, "AXISY:GOABS 40.000000", "40.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stage.commands.clear();
    // Set before the dialog opens, because its fields are filled from the positions read at that
    // moment.
    stage.x = stage.y = c.start;
    auto d = Open();
    std::string shown;
    RunModal(*d, [&] {
      // Drops the opening queries, so that commands[0] is the jog itself.
      stage.commands.clear();
      Click(*d, c.button);
      // Tells the axes apart by button id, which holds only while the Y button ids are numbered
      // from kYLargeMinusId upwards and the X ones lie below it.
      shown = Field(*d, c.button >= StageDlg::kYLargeMinusId ? StageDlg::kYId : StageDlg::kXId);
      Click(*d, StageDlg::kCloseId);
    });
    ASSERT_GE(stage.commands.size(), 1u);
    EXPECT_EQ(stage.commands[0], c.sent);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(XYStage, TheWaitDisablesTheControls) {
  stage.movingAfterMove = 1;
  auto d = Open();
  bool enabledDuringWait = true, goEnabledDuringWait = true;
  // Called from inside the wait, the only moment at which the disabled state can be seen; by the
  // time the Go click returns, the dialog is enabled again.
  stage.onWait = [&] {
    enabledDuringWait = d->isEnabled();
    goEnabledDuringWait = d->GetDlgItem(StageDlg::kGoId)->isEnabled();
  };
  RunModal(*d, [&] {
    stage.commands.clear();
    Type(*d, StageDlg::kXId, "20");
    Type(*d, StageDlg::kYId, "-20");
    Click(*d, StageDlg::kGoId);
    EXPECT_TRUE(d->isEnabled());
    EXPECT_EQ(Field(*d, StageDlg::kYId), "-10.000");
    Click(*d, StageDlg::kCloseId);
  });
  EXPECT_FALSE(enabledDuringWait);
  EXPECT_FALSE(goEnabledDuringWait);
  // X is moved and waited for before Y is sent. The last query belongs to Close, and the one
  // before it finds the stage at rest.
  const Strings want{"AXISX:GOABS 20.000000",
                     "MOTIONAll?",
                     "WAIT",
                     "AXISY:GOABS -10.000000",
                     "MOTIONAll?",
                     "WAIT",
                     "MOTIONAll?",
                     "MOTIONAll?"};
  EXPECT_EQ(stage.commands, want);
}

TEST_F(XYStage, FieldsAreClampedOnLeavingAndMovedOnEnter) {
  struct Case {
    std::string typed, shown;
  };
  // Values are cut down to the resolution, not rounded to the nearest step: 12.3456 gives 12.344
  // although 12.346 is closer, and 0.001 gives 0. A value already on a step stays as it is, and
  // the huge one is clamped to the maximum.
  const std::vector<Case> cases = {{"12.3456", "12.344"}, {"12.344", "12.344"}, {"60", "50.000"},
                                   {"-3", "0.000"},       {"0.001", "0.000"},   {"99999999999999999999999", "50.000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto d = Open();
    std::string left, entered;
    RunModal(*d, [&] {
      stage.commands.clear();
      Type(*d, StageDlg::kXId, c.typed);
      d->GetDlgItem(StageDlg::kYId)->setFocus();  // leaves the field
      left = Field(*d, StageDlg::kXId);
      EXPECT_TRUE(stage.commands.empty());  // no move
      // The same text is typed again because leaving the field has already replaced it with the
      // clamped value.
      Type(*d, StageDlg::kXId, c.typed);
      QTest::keyClick(d->GetDlgItem(StageDlg::kXId), Qt::Key_Return);
      entered = Field(*d, StageDlg::kXId);
      EXPECT_TRUE(d->Control<QLineEdit>(StageDlg::kXId)->hasSelectedText());
      Click(*d, StageDlg::kCloseId);
    });
    EXPECT_EQ(left, c.shown);
    EXPECT_EQ(entered, c.shown);
    ASSERT_FALSE(stage.commands.empty());
    // The field shows three decimals and the command carries six, so 12.344 must be sent as
    // 12.344000.
    EXPECT_EQ(stage.commands[0], "AXISX:GOABS " + c.shown + "000");
  }
}

// Calls ClampX directly on a dialog that is never shown, with limits set by hand. The result is
// empty when no usable target exists, so callers must test it before taking the value.
TEST_F(XYStage, ClampRefusesNonFiniteAndNeverDividesByZero) {
  auto d = Open();
  d->m_dMinX = 0;
  d->m_dMaxX = 50;
  d->m_dResolutionX = 0.002;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_DOUBLE_EQ(*d->ClampX(12.3456), 12.344);
  EXPECT_DOUBLE_EQ(*d->ClampX(60), 50.0);
  EXPECT_DOUBLE_EQ(*d->ClampX(-3), 0.0);
  EXPECT_FALSE(d->ClampX(nan));
  d->m_dMaxX = inf;  // limits from settings are checked too
  // Infinity equals the upper limit here, so clamping alone would let it through; the result has
  // to be tested for being finite.
  EXPECT_FALSE(d->ClampX(inf));
  d->m_dMaxX = 1e15;
  EXPECT_FALSE(d->ClampX(5e14)) << "beyond what the thousandths count holds";
  d->m_dMaxX = 50;
  // Counted in whole thousandths, 0.0005 would be a divisor of zero, so the clamped value is
  // returned unrounded.
  d->m_dResolutionX = 0.0005;  // below a thousandth: no rounding, no division
  EXPECT_DOUBLE_EQ(*d->ClampX(12.3456), 12.3456);
  // Default limits clamp everything to 0.
  d->m_dMinX = d->m_dMaxX = 0;
  d->m_dResolutionX = 0.002;
  EXPECT_DOUBLE_EQ(*d->ClampX(7), 0.0);
}

// In dummy mode nothing may reach the stage, not even the queries of opening and closing; the
// simulated position is set instead. On the stage, both positions are read again after the wait,
// so the fields show where it really ended. Home is not simply the middle of the range: Y goes to
// 12.5, while the middle of -10 to 40 is 15.
TEST_F(XYStage, HomeInDummyModeAndOnTheStage) {
  for (const bool dummy : {true, false}) {
    SCOPED_TRACE(dummy ? "dummy" : "stage");
    stage.dummy = dummy;
    stage.commands.clear();
    auto d = Open();
    RunModal(*d, [&] {
      Click(*d, StageDlg::kHomeId);
      EXPECT_EQ(Field(*d, StageDlg::kXId), "25.000");
      EXPECT_EQ(Field(*d, StageDlg::kYId), "12.500");
      Click(*d, StageDlg::kCloseId);
    });
    if (dummy) {
      EXPECT_TRUE(stage.commands.empty());
      EXPECT_EQ(stage.simX, 25.0);
      EXPECT_EQ(stage.simY, 12.5);
    } else {
      EXPECT_EQ(stage.commands, (Strings{"AXISX:POS?", "AXISY:POS?", "AXISALL:GO HOME", "MOTIONAll?", "WAIT",
                                         "AXISX:POS?", "AXISY:POS?", "MOTIONAll?"}));
    }
  }
}

TEST_F(XYStage, ErrorsShowTheirTextAndKeepTheField) {
  // The key is the command without its target, so it matches the jog whatever position is sent.
  // The field must then stay at 10.000 and not show the 10.500 that was never reached.
  stage.failures["AXISX:GOABS"] = 3;
  auto d = Open();
  RunModal(*d, [&] {
    Click(*d, StageDlg::kXSmallPlusId);
    EXPECT_EQ(Field(*d, StageDlg::kXId), "10.000");
    Click(*d, StageDlg::kCloseId);
  });
  EXPECT_EQ(AskedTexts(), Strings{"stage error 3"});
  // A failed position query at opening shows its text and leaves the fields.
  AnswerBoxes(plat::IDOK);
  // Assigning a new map also removes the move failure from above. Only the Y query fails now, yet
  // X must stay blank too although its own query succeeded: the fields are filled together or not
  // at all.
  stage.failures = {{"AXISY:POS?", 12}};
  auto e = Open();
  // Starts as a text the field never holds, so an empty result proves that it was really read.
  std::string x = "?";
  RunModal(*e, [&] {
    x = Field(*e, StageDlg::kXId);
    Click(*e, StageDlg::kCloseId);
  });
  EXPECT_EQ(AskedTexts(), Strings{"stage error 12"});
  EXPECT_EQ(x, "");
}

TEST_F(XYStage, CloseWaysOut) {
  struct Case {
    std::string name;
    int moving;
    std::function<void(StageDlg&)> press;
    int result;
    Strings boxes;
  };
  auto close = [](StageDlg& d) { Click(d, StageDlg::kCloseId); };
  const std::vector<Case> cases = {
      {"Close", 0, close, plat::IDCANCEL, {}},
      {"Escape closes like Close", 0, [](StageDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, plat::IDCANCEL, {}},
      {"the close box", 0, [](StageDlg& d) { d.close(); }, plat::IDCANCEL, {}},
      {"Enter outside the fields does nothing",
       0,
       [](StageDlg& d) {
         d.GetDlgItem(StageDlg::kTeachingListId)->setFocus();
         QTest::keyClick(d.GetDlgItem(StageDlg::kTeachingListId), Qt::Key_Return);
       },
       kStillOpen,
       {}},
      {"moving: stays open", 5, close, kStillOpen, {"Can not be closed during the measurement"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerBoxes(plat::IDOK);
    auto d = Open();
    // A marker that closing must overwrite with the window's position. It is checked only for the
    // cases that really close.
    dm.EditSettings()->XYStageSetDlgPosX = -1;
    const int r = RunModal(
        *d,
        [&] {
          // Set once the dialog is up, so that the motion queries are answered as moving when the
          // way out is tried.
          stage.movingQueries = c.moving;
          c.press(*d);
        },
        {}, 1000);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(AskedTexts(), c.boxes);
    if (c.result == plat::IDCANCEL) {
      EXPECT_NE(dm.GetSettings().XYStageSetDlgPosX, -1);
    }
  }
}

TEST_F(XYStage, OpenShowsTheTeachingPoints) {
  // The first list holds the X values and the second the Y values, so the second point is 2.5 and
  // 4.0, as row index 1 shows below.
  stage.teachingFiles["/data/points.tdf"] = {{1.0, 2.5}, {3.0, 4.0}};
  // The answers are used in order, one for each click on Open. The second path has no entry in
  // teachingFiles and so brings the one expected error.
  AnswerFileDialogs({"/data/points.tdf", "/data/none.tdf"});
  auto d = Open();
  RunModal(*d, [&] {
    Click(*d, StageDlg::kOpenId);
    auto* t = d->Control<QTableWidget>(StageDlg::kTeachingListId);
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_EQ(t->item(1, 0)->text().toStdString(), "2");
    EXPECT_EQ(t->item(1, 1)->text().toStdString(), "2.500");
    EXPECT_EQ(t->item(1, 2)->text().toStdString(), "4.000");
    EXPECT_EQ(Field(*d, StageDlg::kTeachingFileId), "/data/points.tdf");
    Click(*d, StageDlg::kOpenId);  // a file without points: the list stays
    EXPECT_EQ(t->rowCount(), 2);
    Click(*d, StageDlg::kCloseId);
  });
  EXPECT_EQ(AskedTexts(), Strings{"Failed to read the teaching files."});
}

}  // namespace
