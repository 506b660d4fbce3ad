// The main frame's commands and bars around a measurement: the running
// commands, Resume, the selectors, the shutter buttons, the window rectangle
// and the status bar.
#include <algorithm>
#include <cctype>
#include <cmath>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QToolBar>
#include <map>

#include "app/measurement/ui/CountingRateDlgBar.h"
#include "app/shell/SaveDialogs.h"
#include "app/shell/StatusIndicators.h"
#include <QLabel>
#include <QStatusBar>
#include "tests/app/shell/frame_measure_fixture.h"
#include "tests/support/meas_worker_state.h"

namespace {

namespace fs = std::filesystem;
using frametest::FrameMeasure;
using shelltest::BoxScript;

// Pause and Cancel take the upper and the lower half of the place of the
// running type's command button, which is hidden until the end.
TEST_F(FrameMeasure, TheRunningCommandsButtonMakesRoomForPauseAndCancel) {
  namespace cmd = program::cmd;
  const std::map<int, int> buttonOf = {{MEAS_TYPE_SPECTRUM, cmd::kSpectrumMeasurement},
                                       {MEAS_TYPE_LIFETIME, cmd::kLifetimeMeasurement},
                                       {MEAS_TYPE_IRF, cmd::kIrfMeasurement},
                                       {MEAS_TYPE_SM_LIFETIME_ADD, cmd::kLifetimeMeasurement},
                                       {MEAS_TYPE_SM_IRF_ADD, cmd::kIrfMeasurement},
                                       {MEAS_TYPE_SM_SPECTRUM, cmd::kEasyMeasurement},
                                       {MEAS_TYPE_SM_LIFETIME, cmd::kEasyMeasurement},
                                       {MEAS_TYPE_SM_IRF, cmd::kEasyMeasurement},
                                       {MEAS_TYPE_ANISOTROPY, cmd::kLifetimeMeasurement},
                                       {MEAS_TYPE_SM_ANISOTROPY, cmd::kEasyMeasurement},
                                       {MEAS_TYPE_SM_ANISOTROPY_ADD, cmd::kLifetimeMeasurement}};
  const std::vector<int> commands = {cmd::kEasyMeasurement, cmd::kSpectrumMeasurement, cmd::kLifetimeMeasurement,
                                     cmd::kIrfMeasurement};
  QAbstractButton* pause = frame->Button(cmd::kPause);
  QAbstractButton* cancel = frame->Button(cmd::kCancel);
  auto* layout = qobject_cast<QBoxLayout*>(pause->parentWidget()->layout());
  ASSERT_NE(layout, nullptr);
  for (const auto& [type, id] : buttonOf)
    for (int resume : {0, 1}) {
      SCOPED_TRACE(std::to_string(type) + (resume ? " resume" : ""));
      QAbstractButton* button = frame->Button(id);
      frame->ShowMeasuringState(1, type, resume);
      for (int other : commands) EXPECT_EQ(frame->Button(other)->isHidden(), other == id) << other;
      EXPECT_FALSE(pause->isHidden());
      EXPECT_FALSE(cancel->isHidden());
      EXPECT_EQ(layout->indexOf(pause) + 1, layout->indexOf(cancel));
      EXPECT_EQ(layout->indexOf(cancel) + 1, layout->indexOf(button));
      EXPECT_EQ(pause->maximumHeight(), button->minimumHeight() / 2);
      EXPECT_EQ(cancel->maximumHeight(), button->minimumHeight() / 2);
      EXPECT_EQ(pause->isChecked(), resume == 1);
      EXPECT_EQ(pause->text().toStdString(), resume ? "Resume" : "Pause");
      frame->ShowMeasuringState(0, type, 0);
      for (int other : commands) EXPECT_FALSE(frame->Button(other)->isHidden()) << other;
      EXPECT_TRUE(pause->isHidden());
      EXPECT_TRUE(cancel->isHidden());
      EXPECT_FALSE(pause->isChecked());
    }
  // A type without a command button changes nothing.
  frame->ShowMeasuringState(1, MEAS_TYPE_NONE, 0);
  EXPECT_TRUE(pause->isHidden());
}

// The cover opened mid-measurement pauses it as the Pause button does: the
// button shows "Resume" checked over the running command, and the
// operator's next press resumes.
TEST_F(FrameMeasure, CoverOpenedMidMeasurementShowsResumeAndThePressResumes) {
  namespace cmd = program::cmd;
  QAbstractButton* pause = frame->Button(cmd::kPause);
  struct Seen {
    bool checked = false, lifetimeHidden = false, paused = false, resumed = false;
    std::string text, afterPress;
  } seen;
  int progress = 0;
  hook = [&](uint32_t m) {
    if (m != WM_MEAS_PROGRESS || ++progress != 3) return;
    dev.cover = 1;
    onWarning = [&] { dev.cover = 0; };
    plat::SendMessage(frame->GetSafeHwnd(), WM_INSTRUMENT_INTERRUPT, 1, 0);
    seen.checked = pause->isChecked();
    seen.text = pause->text().toStdString();
    seen.lifetimeHidden = frame->Button(cmd::kLifetimeMeasurement)->isHidden();
    seen.paused = testsupport::WorkerState(mgr).pause.load() == 1;
    // The command rules see the running measurement of this manager.
    static_cast<shelltest::FakeDevices&>(app->Devices()).measuring = true;
    frame->UpdateCommandUI();
    pause->click();
    static_cast<shelltest::FakeDevices&>(app->Devices()).measuring = false;
    seen.resumed = testsupport::WorkerState(mgr).pause.load() == 0;
    seen.afterPress = pause->text().toStdString();
    mgr.Stop();
  };
  RunLifetime();
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(seen.paused);
  EXPECT_TRUE(seen.checked);
  EXPECT_EQ(seen.text, "Resume");
  EXPECT_TRUE(seen.lifetimeHidden);
  EXPECT_TRUE(seen.resumed);
  EXPECT_EQ(seen.afterPress, "Pause");
}

// After a measurement, whether it finished or failed, the measure lists of
// the bars are enabled again, the command bar shows its buttons and the
// wait window of a cancel is gone.
TEST_F(FrameMeasure, AfterTheEndTheSelectorsComeBackAndTheWaitWindowGoes) {
  namespace cmd = program::cmd;
  auto combo = [&](int barId) { return shelltest::BarCombo(*frame, barId); };
  combo(204)->addItem("TCC900", 0);
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed" : "finished");
    told.clear();
    frame->EnableMeasureCombos(false);  // as a measurement command does
    bool waitShown = false;
    preMeasAdjust = [fails](int, int) { return fails ? PRE_MEAS_ADJUST_CANCEL : PRE_MEAS_ADJUST_GO_ON; };
    hook = [&](uint32_t m) {
      if (m != WM_MEAS_PROGRESS || waitShown) return;
      meas->OnCancelMeasurement();
      waitShown = meas->WaitWindow() != nullptr && meas->WaitWindow()->isVisible();
    };
    if (fails) meas->OnCancelMeasurement();
    if (fails) waitShown = meas->WaitWindow() != nullptr && meas->WaitWindow()->isVisible();
    RunLifetime();
    EXPECT_TRUE(waitShown);
    EXPECT_EQ(meas->WaitWindow(), nullptr);
    EXPECT_TRUE(combo(6018)->isEnabled());
    EXPECT_TRUE(combo(204)->isEnabled());
    EXPECT_FALSE(frame->Button(cmd::kLifetimeMeasurement)->isHidden());
    EXPECT_TRUE(frame->Button(cmd::kPause)->isHidden());
  }
}

// The shutter buttons show the instrument's shutter after a measurement, on
// the scan's notice and after Pause; a failing shutter command shows the
// instrument's text of its result.
TEST_F(FrameMeasure, TheShutterButtonsFollowTheShutter) {
  namespace cmd = program::cmd;
  auto& fake = static_cast<shelltest::FakeDevices&>(app->Devices());
  QAbstractButton* open = frame->Button(cmd::kShutterOpen);
  QAbstractButton* close = frame->Button(cmd::kShutterClose);
  fake.shutter = {{1, 0}};
  plat::PostMessage(frame->GetSafeHwnd(), WM_SHUTTER_STATE_CHANGED, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return open->isChecked(); }));
  EXPECT_TRUE(open->isEnabled());
  fake.shutter = {{0, 1}};
  RunLifetime();
  EXPECT_TRUE(close->isChecked());
  EXPECT_FALSE(close->isEnabled());  // under automatic control

  fake.shutter = {{0, 0}};
  frame->RefreshShutterButtons();
  BoxScript boxes;
  fake.failing = {"shutter"};
  fake.instrumentOpen = true;
  EXPECT_TRUE(frame->RunCommand(cmd::kShutterOpen));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"instrument error 4"});
}

// The close stores the window's rectangle: the one it has when maximised,
// else its normal one.
TEST_F(FrameMeasure, TheCloseStoresTheMaximisedOrTheNormalRectangle) {
  const QRect normal(40, 50, 700, 500);
  frame->setGeometry(normal);
  frame->showMaximized();
  ASSERT_TRUE(PumpUntil([&] { return frame->isMaximized() && frame->geometry() != normal; }));
  const QRect maximised = frame->geometry();
  EXPECT_TRUE(frame->close());
  const CDataManagerSettings& s = app->m_DataManager.GetSettings();
  EXPECT_EQ(QRect(QPoint(s.MainLeft, s.MainTop), QPoint(s.MainRight - 1, s.MainBottom - 1)), maximised);
}

// "Ready" stays under the messages that come and go; the key indicators
// follow their locks.
TEST_F(FrameMeasure, TheStatusBarKeepsReadyAndItsKeyIndicators) {
  QStatusBar* bar = frame->statusBar();
  bar->showMessage("Saving");
  bar->clearMessage();
  std::vector<std::string> texts;
  for (QLabel* l : bar->findChildren<QLabel*>())
    if (l->isVisibleTo(bar)) texts.push_back(l->text().toStdString());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Ready"), texts.end()) << ::testing::PrintToString(texts);
  CStatusIndicators* indicators = frame->Indicators();
  ASSERT_NE(indicators, nullptr);
  indicators->Show(true, false, true);
  const auto panes = indicators->Panes();
  EXPECT_EQ(panes[0]->text().toStdString(), "CAP");
  EXPECT_EQ(panes[1]->text().toStdString(), "");
  EXPECT_EQ(panes[2]->text().toStdString(), "SCRL");
  for (QLabel* pane : panes) EXPECT_EQ(pane->parentWidget(), bar);
}

}  // namespace
