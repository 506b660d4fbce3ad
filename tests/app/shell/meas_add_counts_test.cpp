// The add-counts question after a single decay.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/boards/ui/MeasProgressDlg.h"
#include "app/program/CommandRules.h"
#include "app/program/EmissionMargin.h"
#include "app/shell/MeasProgressDialogs.h"
#include "platform/ui/dialogs.h"
#include "tests/app/shell/frame_measure_fixture.h"

namespace {

using frametest::FrameMeasure;
using shell::MeasProgressDialogs;
using shelltest::BoxScript;
using Which = MeasProgressDialogs::Which;

TEST_F(FrameMeasure, AddingCountsRunsTheAddedDecayWithTheNewStopAndEndsOnFinish) {
  std::vector<std::vector<std::string>> offeredNames;
  std::vector<STOP_CONDITION> offeredStop;
  // The hook sees addQuestions with the current question already counted. The first call therefore
  // sees 1, types 3 for stop condition 1 and presses OK, and the second call sees 2 and refuses,
  // which ends the run.
  addAnswer = [&](CLifetimeAddMeasureDlg& dlg) {
    offeredStop.push_back(dlg.m_Stop);
    offeredNames.push_back(dlg.m_StopNames);
    EXPECT_TRUE(dlg.isVisible());
    if (addQuestions == 1) {
      dlg.Control<QComboBox>(CLifetimeAddMeasureDlg::IDC_STOP)->setCurrentIndex(1);
      dlg.Control<QLineEdit>(CLifetimeAddMeasureDlg::IDC_VALUE)->setText("3");
      dlg.SendCommand(plat::IDOK);
    } else {
      dlg.SendCommand(plat::IDCANCEL);
    }
  };
  RunLifetime();
  EXPECT_EQ(addQuestions, 2);
  ASSERT_EQ(offeredStop.size(), 2u);
  // The first question offers the stop that the decay has just run with, condition 1 at 2. The
  // second offers 3, so the value typed into the first answer has become the current stop.
  EXPECT_EQ(offeredStop[0].Condition, 1);
  EXPECT_EQ(offeredStop[0].Value, 2.0f);
  EXPECT_EQ(offeredStop[1].Value, 3.0f);
  EXPECT_EQ(offeredNames[0], stopLists.names);
  // The second decay added to the first profile with the new stop.
  EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), 1);
  // Two decays ran but the finish is told once, because it is held back until the operator refuses
  // to add more counts.
  EXPECT_EQ(CountOf("lifetime finished"), 1);
  const CLifetimeMeasCond c = app->m_DataManager.GetLifetimeMeasCond();
  EXPECT_EQ(c.StopConditionIndex, 1);
  EXPECT_EQ(c.StopConditionValue[1], 3.0f);
  const size_t useBoard = static_cast<size_t>(app->m_DataManager.GetSettings().UseBoard);
  // The typed stop value must reach the IRF condition of the board in use as well as the lifetime
  // condition.
  EXPECT_EQ(app->m_DataManager.GetIRFMeasCond(useBoard).StopConditionValue[1], 3.0f);
  // The whole history is searched, since the test does not fix at which position the board was
  // given the new stop.
  EXPECT_NE(std::find(board.stopHistory.begin(), board.stopHistory.end(), meas::StopCondition{1, 3.0f}),
            board.stopHistory.end());
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  EXPECT_FALSE(mgr.StartsHeld());
}

TEST_F(FrameMeasure, NoAddQuestionForASeriesOrWhenTheConditionIsToBeReopened) {
  // MultiEMWL 1 makes the run a series over several wavelengths, and the add-counts question must
  // stay away from it.
  CLifetimeMeasCond c = app->m_DataManager.GetLifetimeMeasCond();
  c.MultiEMWL = 1;
  app->m_DataManager.SetLifetimeMeasCond(c);
  mgr.ClearRequests();
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(PumpUntil([&] { return CountOf("lifetime finished") > 0; }, 60));
  EXPECT_EQ(addQuestions, 0);

  c.MultiEMWL = EMWL_SINGLE;
  app->m_DataManager.SetLifetimeMeasCond(c);
  told.clear();
  // The pre-measurement dialog's "Back": the condition command runs again.
  preMeasAdjust = [&](int, int) {
    meas->SetRestartRequest(1);
    return static_cast<int>(PRE_MEAS_ADJUST_REOPEN_CONDITION);
  };
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  // Both conditions are awaited because the command runs again only through the frame, while the
  // thread ends on its own.
  ASSERT_TRUE(PumpUntil([&] { return !mgr.IsMeasureThreadRunning() && frame->LastCommand() == 1010; }));
  EXPECT_EQ(addQuestions, 0);
  // The request set in the hook is used up by the restart. If it stayed at 1, a later measurement
  // could be reopened without being asked for.
  EXPECT_EQ(meas->RestartRequest(), 0);
}

}  // namespace
