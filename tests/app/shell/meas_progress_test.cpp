// The main frame's progress windows during a decay (which one, where it
// opens, what it shows, Skip reaching the manager, its end) and the commands
// of the command bar.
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
#include "tests/support/meas_worker_state.h"

namespace {

using frametest::FrameMeasure;
using shell::MeasProgressDialogs;
using shelltest::BoxScript;
using Which = MeasProgressDialogs::Which;

// For the card and the Parvel board the configuration can rule out a window, while the TDC kind
// gets one under configurations 2 and 3. There mode 1 alone picks the multi-stop window. A kind
// that is not known, such as 7, gets none.
TEST(MeasProgressChoice, TheBoardAndItsConfigurationPickTheWindow) {
  struct Case {
    int kind, config, mode;
    Which want;
  };
  const Case cases[] = {
      {BOARD_KIND_TCC900, 0, 0, Which::kCard},
      {BOARD_KIND_TCC900, 1, 0, Which::kCard},
      {BOARD_KIND_TCC900, 2, 0, Which::kNone},
      {BOARD_KIND_PARVEL, 1, 0, Which::kParvel},
      {BOARD_KIND_PARVEL, 3, 0, Which::kNone},
      {BOARD_KIND_TDC, 2, 1, Which::kTdcMultiStop},
      {BOARD_KIND_TDC, 2, 0, Which::kTdc},
      {BOARD_KIND_TDC, 3, 2, Which::kTdc},
      {7, 0, 0, Which::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << "/" << c.config << "/" << c.mode);
    EXPECT_EQ(MeasProgressDialogs::Choose(c.kind, c.config, c.mode), c.want);
  }
}

// A stored point counts only if the whole window lies on the desktop. For the 200 by 100 window,
// 824 + 200 = 1024 and 668 + 100 = 768 still fit. Otherwise the window is centred on the frame:
// 400 - 100 = 300 and 300 - 50 = 250.
TEST(MeasProgressPlacement, AStoredPointIsUsedOnlyWhenTheWindowFitsThere) {
  const QRect desktop(0, 0, 1024, 768);
  const QRect frame(100, 100, 600, 400);  // centre 400, 300
  const QSize size(200, 100);
  struct Case {
    const char* what;
    QPoint stored, want;
  };
  const Case cases[] = {
      {"inside", {50, 60}, {50, 60}},
      {"at the origin", {0, 0}, {0, 0}},
      {"right edge reached exactly", {824, 668}, {824, 668}},
      {"partly outside on the right", {900, 60}, {300, 250}},
      {"partly outside below", {50, 700}, {300, 250}},
      {"negative x", {-1, 60}, {300, 250}},
      {"negative y", {50, -20}, {300, 250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MeasProgressDialogs::Placement(c.stored, size, desktop, frame), c.want);
  }
}

TEST(MeasProgressSeries, TheStartBlockNamesTheStepOfTheSeries) {
  CLifetimeMeasCond single;
  single.MultiEMWL = EMWL_SINGLE;
  single.MonochromatorWavelength = 450;
  // The step number 3 is ignored for a single wavelength: the result is step 1 of 1 at the
  // condition's own wavelength.
  auto s = MeasProgressDialogs::StepOf(single, 3);
  EXPECT_EQ(s.wavelength, 450);
  EXPECT_EQ(s.index, 1);
  EXPECT_EQ(s.count, 1);

  CLifetimeMeasCond cond;
  cond.MonochromatorWavelength = 450;
  cond.MultiEMWL = 1;
  const std::vector<double> list = program::EmissionWavelengthsOf(cond);
  // With fewer than two wavelengths the cases below could not tell the first element from the
  // last.
  ASSERT_GE(list.size(), 2u) << "the default multi-wavelength set";
  struct Case {
    int n;
    size_t element;
  };
  // Steps count from 1, so step 2 reads element 1. Step 0, before the series has begun, also shows
  // the first wavelength, but its index is still reported as 0.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{static_cast<int>(list.size()), list.size() - 1}}) {
    SCOPED_TRACE(c.n);
    s = MeasProgressDialogs::StepOf(cond, c.n);
    EXPECT_EQ(s.wavelength, list[c.element]);
    EXPECT_EQ(s.index, c.n);
    EXPECT_EQ(s.count, static_cast<int>(list.size()));
  }
  // A repeat past the list does not read past it.
  s = MeasProgressDialogs::StepOf(cond, 99);
  EXPECT_EQ(s.wavelength, list.back());
}

// The hook samples the window at each progress message while the decay runs, and the checks after
// RunLifetime look at the last sample and at what is left.
TEST_F(FrameMeasure, TheCardsProgressWindowFollowsTheDecayAndGoesAtItsEnd) {
  int seen = 0;
  bool visibleEach = true;
  std::string lastValue, label;
  hook = [&](uint32_t m) {
    if (m != WM_MEAS_PROGRESS) return;
    shell::MeasProgressDialogs* p = meas->Progress();
    if (p == nullptr || p->Card() == nullptr) {
      // A missing window is recorded as a failure here, so that the check after the run reports it
      // and no null pointer is used.
      visibleEach = false;
      return;
    }
    ++seen;
    visibleEach = visibleEach && p->Card()->isVisible();
    lastValue = p->Card()->m_pValue->text().toStdString();
    label = p->Card()->m_pLabel->text().toStdString();
  };
  RunLifetime();
  EXPECT_GT(seen, 1);
  EXPECT_TRUE(visibleEach);
  // Time condition of 2 s: the window counts up to it.
  EXPECT_EQ(label, "Time");
  EXPECT_EQ(lastValue, "2/2 s");
  ASSERT_NE(meas->Progress(), nullptr);
  EXPECT_EQ(meas->Progress()->Showing(), Which::kNone);
  // The object that manages the windows outlives the decay, but the window itself must be gone.
  EXPECT_EQ(meas->Progress()->Card(), nullptr);
}

TEST_F(FrameMeasure, TheProgressWindowReopensWhereTheOperatorLeftIt) {
  {
    auto s = app->m_DataManager.EditSettings();
    // A negative x makes the stored point unusable even though y is valid, so the first window
    // takes the centred place.
    s->X = -1;  // never placed: centred on the frame
    s->Y = 5;
  }
  QPoint first;
  hook = [&](uint32_t m) {
    if (m != WM_MEAS_PROGRESS || meas->Progress() == nullptr || meas->Progress()->Card() == nullptr) return;
    CMeasProgressDlg* d = meas->Progress()->Card();
    // A point of 0, 0 counts as null, which serves as "not recorded yet". The window is thus moved
    // once, and later messages leave it where the operator put it.
    if (first.isNull()) {
      first = d->pos();
      d->move(30, 40);  // the operator moves it
    }
  };
  RunLifetime();
  const QRect f = frame->frameGeometry();
  EXPECT_NE(first, QPoint(-1, 5));
  EXPECT_TRUE(f.contains(first)) << first.x() << "," << first.y();
  // Closing the window at the end of the decay stores the moved position in the settings, from
  // where the second run takes it.
  EXPECT_EQ(app->m_DataManager.GetSettings().X, 30);
  EXPECT_EQ(app->m_DataManager.GetSettings().Y, 40);

  QPoint second;
  hook = [&](uint32_t m) {
    if (m == WM_MEAS_PROGRESS && second.isNull() && meas->Progress()->Card() != nullptr)
      second = meas->Progress()->Card()->pos();
  };
  told.clear();
  RunLifetime();
  EXPECT_EQ(second, QPoint(30, 40));
}

// Each Skip is sent from inside the progress hook and the manager's flag is read directly after,
// so the two entries show the effect of No and of Yes separately.
TEST_F(FrameMeasure, SkipInTheProgressWindowAsksAndReachesTheManager) {
  CLifetimeMeasCond c = app->m_DataManager.GetLifetimeMeasCond();
  c.MultiEMWL = 1;
  app->m_DataManager.SetLifetimeMeasCond(c);
  BoxScript boxes;
  boxes.answers = {plat::IDNO, plat::IDYES};
  std::vector<int> skipAfter;
  hook = [&](uint32_t m) {
    // Only two answers are scripted, so no further Skip may be sent after the second.
    if (m != WM_MEAS_PROGRESS || skipAfter.size() >= 2) return;
    CMeasProgressDlg* d = meas->Progress() ? meas->Progress()->Card() : nullptr;
    if (d == nullptr) return;
    EXPECT_TRUE(d->m_pSkip->isVisible()) << "a series shows Skip";
    d->SendCommand(CMeasProgressDlg::IDC_SKIP);
    skipAfter.push_back(testsupport::WorkerState(mgr).skip.load());
  };
  mgr.ClearRequests();
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(PumpUntil([&] { return skipAfter.size() >= 2; }));
  // Skip only leaves the current step. Without Stop the rest of the series would have to be
  // measured before the test could end.
  mgr.Stop();  // end the series here
  ASSERT_TRUE(PumpUntil([&] { return !mgr.IsMeasureThreadRunning() && CountOf("lifetime finished") > 0; }));
  EXPECT_EQ(skipAfter, (std::vector<int>{0, 1}));  // No leaves it, Yes sets it
  ASSERT_GE(boxes.Texts().size(), 2u);
  EXPECT_NE(boxes.Texts()[0].find("Do you skip"), std::string::npos) << boxes.Texts()[0];
}

// Pause, resume and cancel are all done within one progress message, and what each one left behind
// is kept in seen for the checks after the run.
TEST_F(FrameMeasure, PauseResumeAndCancelFromTheCommandBarReachTheManager) {
  QAbstractButton* pause = frame->Button(program::cmd::kPause);
  QAbstractButton* cancel = frame->Button(program::cmd::kCancel);
  ASSERT_NE(pause, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(!pause->isHidden());
  struct Seen {
    bool shown = false;
    int paused = -1, resumed = -1;
    std::string pausedText, resumedText;
  } seen;
  hook = [&](uint32_t m) {
    // Once paused has been recorded, later messages are ignored, so the sequence runs a single
    // time.
    if (m != WM_MEAS_PROGRESS || seen.paused != -1) return;
    seen.shown = !pause->isHidden() && !cancel->isHidden();
    pause->setChecked(true);  // the operator's click checks it
    // Setting the check state from code sends no clicked signal, so the handler has to be called
    // by hand after it.
    meas->OnPauseMeasurement();
    seen.paused = testsupport::WorkerState(mgr).pause.load();
    seen.pausedText = pause->text().toStdString();
    pause->setChecked(false);
    meas->OnPauseMeasurement();
    seen.resumed = testsupport::WorkerState(mgr).pause.load();
    seen.resumedText = pause->text().toStdString();
    meas->OnCancelMeasurement();
  };
  RunLifetime();
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.paused, 1);
  EXPECT_EQ(seen.pausedText, "Resume");
  EXPECT_EQ(seen.resumed, 0);
  EXPECT_EQ(seen.resumedText, "Pause");
  // Cancelled at once: the decay ended long before its 2 s.
  {
    // The lists stay locked while the profile pointer is in use, and the block releases them
    // before the remaining checks.
    auto lock = app->m_DataManager.LockLists();
    const CLifetimeProfData* p = app->m_DataManager.GetLifetimeProfile(0);
    ASSERT_NE(p, nullptr);
    // MeasTime is in milliseconds here, so a full decay of 2 s would reach 2000.
    EXPECT_LT(p->MeasCondition.MeasTime, 2000);
  }
  EXPECT_FALSE(!pause->isHidden());
  EXPECT_FALSE(!cancel->isHidden());
  // The cancel must not leave a stop request behind once the decay has ended.
  EXPECT_FALSE(mgr.StopRequested());
}

}  // namespace
