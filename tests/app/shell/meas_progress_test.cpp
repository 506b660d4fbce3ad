// The main frame's progress windows during a decay (which one, where it
// opens, what it shows, Skip reaching the manager, its end) and the
// add-counts question after a single decay.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/measurement/ui/MeasProgressDlg.h"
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
  auto s = MeasProgressDialogs::StepOf(single, 3);
  EXPECT_EQ(s.wavelength, 450);
  EXPECT_EQ(s.index, 1);
  EXPECT_EQ(s.count, 1);

  CLifetimeMeasCond cond;
  cond.MonochromatorWavelength = 450;
  cond.MultiEMWL = 1;
  const std::vector<double> list = shell::EmissionWavelengthsOf(cond);
  ASSERT_GE(list.size(), 2u) << "the default multi-wavelength set";
  struct Case {
    int n;
    size_t element;
  };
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

TEST_F(FrameMeasure, TheCardsProgressWindowFollowsTheDecayAndGoesAtItsEnd) {
  int seen = 0;
  bool visibleEach = true;
  std::string lastValue, label;
  hook = [&](uint32_t m) {
    if (m != WM_MEAS_PROGRESS) return;
    shell::MeasProgressDialogs* p = meas->Progress();
    if (p == nullptr || p->Card() == nullptr) {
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
  EXPECT_EQ(meas->Progress()->Card(), nullptr);
}

TEST_F(FrameMeasure, TheProgressWindowReopensWhereTheOperatorLeftIt) {
  CDataManagerSettings& s = app->m_DataManager.Settings;
  s.X = -1;  // never placed: centred on the frame
  s.Y = 5;
  QPoint first;
  hook = [&](uint32_t m) {
    if (m != WM_MEAS_PROGRESS || meas->Progress() == nullptr || meas->Progress()->Card() == nullptr) return;
    CMeasProgressDlg* d = meas->Progress()->Card();
    if (first.isNull()) {
      first = d->pos();
      d->move(30, 40);  // the operator moves it
    }
  };
  RunLifetime();
  const QRect f = frame->frameGeometry();
  EXPECT_NE(first, QPoint(-1, 5));
  EXPECT_TRUE(f.contains(first)) << first.x() << "," << first.y();
  EXPECT_EQ(s.X, 30);
  EXPECT_EQ(s.Y, 40);

  QPoint second;
  hook = [&](uint32_t m) {
    if (m == WM_MEAS_PROGRESS && second.isNull() && meas->Progress()->Card() != nullptr)
      second = meas->Progress()->Card()->pos();
  };
  told.clear();
  RunLifetime();
  EXPECT_EQ(second, QPoint(30, 40));
}

TEST_F(FrameMeasure, SkipInTheProgressWindowAsksAndReachesTheManager) {
  CLifetimeMeasCond c = app->m_DataManager.GetLifetimeMeasCond();
  c.MultiEMWL = 1;
  app->m_DataManager.SetLifetimeMeasCond(c);
  BoxScript boxes;
  boxes.answers = {plat::IDNO, plat::IDYES};
  std::vector<int> skipAfter;
  hook = [&](uint32_t m) {
    if (m != WM_MEAS_PROGRESS || skipAfter.size() >= 2) return;
    CMeasProgressDlg* d = meas->Progress() ? meas->Progress()->Card() : nullptr;
    if (d == nullptr) return;
    EXPECT_TRUE(d->m_pSkip->isVisible()) << "a series shows Skip";
    d->SendCommand(CMeasProgressDlg::IDC_SKIP);
    skipAfter.push_back(mgr.m_bSkip.load());
  };
  mgr.m_bStop = 0;
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(PumpUntil([&] { return skipAfter.size() >= 2; }));
  mgr.m_bStop = 1;  // end the series here
  ASSERT_TRUE(PumpUntil([&] { return !mgr.IsMeasureThreadRunning() && CountOf("lifetime finished") > 0; }));
  EXPECT_EQ(skipAfter, (std::vector<int>{0, 1}));  // No leaves it, Yes sets it
  ASSERT_GE(boxes.Texts().size(), 2u);
  EXPECT_NE(boxes.Texts()[0].find("Do you skip"), std::string::npos) << boxes.Texts()[0];
}

// The TDC module and the Parvel board as the progress windows see them.
struct ModeBoard : meastest::SimBoard {
  ModeBoard(meas::IClock& c, int kind, int m) : meastest::SimBoard(c, kind), mode(m) {}
  int GetMeasureMode() const override { return mode; }
  int GetMultistopLightAdjustMethod() const override { return method; }
  int mode;
  int method = 0;
};

class FakeTdcPort : public ITDCDialogBoard {
 public:
  AdjustData GetAdjustData() const override { return {}; }
  void SetAdjustData(const AdjustData&) override {}
  BoardStopCondition GetStopCondition() const override { return {}; }
  void SetStopCondition(const BoardStopCondition&) override {}
  int GetDataUpdateCount() const override { return 1; }
  int GetTimeRangeIndex() const override { return 0; }
  int GetChannelIndex() const override { return 0; }
  int GetMode() const override { return mode; }
  double GetTimeRange() const override { return 100.0; }
  int GetChannelCount() const override { return 1024; }
  double GetTimePerChannel(int, int) const override { return 1.0; }
  bool IsReverse() const override { return false; }
  bool IsDummy() const override { return false; }
  bool GetCountingRate(uint32_t*, uint32_t*) override { return false; }
  bool ApplySetup() override { return false; }
  bool StartMeasurement() override { return false; }
  bool ReadData(std::vector<double>&) override { return false; }
  bool IsMeasuring() override { return false; }
  void MeasureStop() override {}
  double LastFrameSum() const override { return 0.0; }
  double GetSignalRatio(int) override { return 0.0; }
  void SetCountModeStopCondition(int) override {}
  int mode = 0;
};

std::string TextOf(const plat::ui::Dialog& d, int id) {
  auto* l = d.Control<QLabel>(id);
  if (l != nullptr) return l->text().toStdString();
  auto* e = d.Control<QLineEdit>(id);
  return e != nullptr ? e->text().toStdString() : "<none>";
}

class FakeParvelBoard : public IParvelDialogBoard {
 public:
  AdjustData GetAdjustData() const override { return {}; }
  void SetAdjustData(const AdjustData&) override {}
  BoardStopCondition GetStopCondition() const override { return {}; }
  void SetStopCondition(const BoardStopCondition&) override {}
  int GetTriggerCount() const override { return 1; }
  int GetChannelIndex() const override { return channelIndex; }
  int GetTimeRangeIndex() const override { return timeRange; }
  double GetTimeRange() const override { return 100.0; }
  int GetChannelCount() const override { return 1024; }
  bool GetCountingRate(uint32_t*) override { return false; }
  bool StartMeasurement() override { return false; }
  bool ReadData(std::vector<double>&) override { return false; }
  bool IsMeasuring() override { return false; }
  void CloseDevice() override {}
  double LastFrameSum() const override { return 0.0; }
  int channelIndex = 6, timeRange = 3;
};

TEST_F(FrameMeasure, TheTdcWindowGetsTheStartValuesOfTheStopAndTheSeries) {
  struct Case {
    const char* what;
    int mode;
    int kind;  // 0 lifetime, 1 anisotropy
    Which want;
    const char* value;  // the stop's value text right after the start
  };
  const Case cases[] = {
      {"multi stop, time", 1, 0, Which::kTdcMultiStop, "0/5 s"},
      {"other mode, time", 0, 0, Which::kTdc, "0/5 s"},
      {"anisotropy: no start values", 0, 1, Which::kTdc, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModeBoard tdc(clock, BOARD_KIND_TDC, c.mode);
    tdc.SetStopCondition({1, 5.0f});
    CMeasManager m2;
    m2.Initialize(&app->m_DataManager, &inst, &tdc, nullptr, &stage, frame->GetSafeHwnd());
    m2.m_nSeriesIndex = 1;
    CLifetimeMeasCond cond = app->m_DataManager.GetLifetimeMeasCond();
    cond.MultiEMWL = EMWL_SINGLE;
    cond.MonochromatorWavelength = 520;
    app->m_DataManager.SetLifetimeMeasCond(cond);
    FakeTdcPort port;
    port.mode = c.mode;
    shell::ProgressPorts ports;
    ports.tdc = &port;
    MeasProgressDialogs dialogs(m2, app->m_DataManager, frame, ports);
    dialogs.Start(MEAS_TYPE_LIFETIME, c.kind, nullptr);
    ASSERT_EQ(dialogs.Showing(), c.want);
    plat::ui::Dialog* d = c.want == Which::kTdc ? static_cast<plat::ui::Dialog*>(dialogs.Tdc())
                                                : static_cast<plat::ui::Dialog*>(dialogs.TdcMultiStop());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    const int valueId = c.want == Which::kTdc ? 1412 : 1885;
    EXPECT_EQ(TextOf(*d, valueId), c.value);
    if (c.kind == 0) {
      EXPECT_NE(d->windowTitle().toStdString().find("520"), std::string::npos);
    }
    app->m_DataManager.Settings.TDCProgressPosX = -7;
    dialogs.Finish();
    EXPECT_EQ(dialogs.Showing(), Which::kNone);
    EXPECT_NE(app->m_DataManager.Settings.TDCProgressPosX, -7) << "its place is kept";
  }
}

TEST_F(FrameMeasure, TheParvelWindowTakesTheWarningLimitOfTheBoardsRangeAndItsSkipPausesMeanwhile) {
  ModeBoard parvel(clock, BOARD_KIND_PARVEL, 0);
  CMeasManager m2;
  m2.Initialize(&app->m_DataManager, &inst, &parvel, nullptr, &stage, frame->GetSafeHwnd());
  CDataManagerSettings& s = app->m_DataManager.Settings;
  s.BoardConfig = 1;
  for (auto& row : s.ParvelCountingRateWarning) row.fill(1);
  s.ParvelCountingRateWarning[6 - 4][3] = 42;
  FakeParvelBoard port;
  int restored = 0;
  shell::ProgressPorts ports;
  ports.parvel = &port;
  ports.restoreShutterAndExcitation = [&] { ++restored; };
  MeasProgressDialogs dialogs(m2, app->m_DataManager, frame, ports);
  dialogs.Start(MEAS_TYPE_LIFETIME, 0, nullptr);
  ASSERT_EQ(dialogs.Showing(), Which::kParvel);
  EXPECT_EQ(dialogs.Parvel()->m_dWarningLimit, 42);

  // Skip pauses the decay while it asks; an interrupt that saved the
  // instrument meanwhile has its shutter and light restored after.
  int pausedWhileAsked = -1;
  plat::ui::SetMessageBoxScript([&](const plat::MessageBoxRequest&) {
    pausedWhileAsked = m2.m_bPause.load();
    m2.m_bInstrumentSaved = 1;
    return plat::IDYES;
  });
  dialogs.Parvel()->SendCommand(CParvelProgressDlg::IDC_SKIP);
  plat::ui::SetMessageBoxScript(nullptr);
  EXPECT_EQ(pausedWhileAsked, 1);
  EXPECT_EQ(m2.m_bSkip.load(), 1);
  EXPECT_EQ(m2.m_bPause.load(), 0);
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(m2.m_bInstrumentSaved.load(), 0);
  s.BoardConfig = 0;
}

TEST_F(FrameMeasure, AddingCountsRunsTheAddedDecayWithTheNewStopAndEndsOnFinish) {
  std::vector<std::vector<std::string>> offeredNames;
  std::vector<STOP_CONDITION> offeredStop;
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
  EXPECT_EQ(offeredStop[0].Condition, 1);
  EXPECT_EQ(offeredStop[0].Value, 2.0f);
  EXPECT_EQ(offeredStop[1].Value, 3.0f);
  EXPECT_EQ(offeredNames[0], stopLists.names);
  // The second decay added to the first profile with the new stop.
  EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), 1);
  EXPECT_EQ(CountOf("lifetime finished"), 1);
  const CLifetimeMeasCond c = app->m_DataManager.GetLifetimeMeasCond();
  EXPECT_EQ(c.StopConditionIndex, 1);
  EXPECT_EQ(c.StopConditionValue[1], 3.0f);
  const size_t useBoard = static_cast<size_t>(app->m_DataManager.Settings.UseBoard);
  EXPECT_EQ(app->m_DataManager.IRFMeasCond[useBoard].StopConditionValue[1], 3.0f);
  EXPECT_NE(std::find(board.stopHistory.begin(), board.stopHistory.end(), meas::StopCondition{1, 3.0f}),
            board.stopHistory.end());
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  EXPECT_FALSE(mgr.StartsHeld());
}

TEST_F(FrameMeasure, NoAddQuestionForASeriesOrWhenTheConditionIsToBeReopened) {
  CLifetimeMeasCond c = app->m_DataManager.GetLifetimeMeasCond();
  c.MultiEMWL = 1;
  app->m_DataManager.SetLifetimeMeasCond(c);
  mgr.m_bStop = 0;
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
  ASSERT_TRUE(PumpUntil([&] { return !mgr.IsMeasureThreadRunning() && frame->LastCommand() == 1010; }));
  EXPECT_EQ(addQuestions, 0);
  EXPECT_EQ(meas->RestartRequest(), 0);
}

}  // namespace

namespace {

TEST_F(FrameMeasure, PauseResumeAndCancelFromTheCommandBarReachTheManager) {
  QAbstractButton* pause = frame->Button(shell::cmd::kPause);
  QAbstractButton* cancel = frame->Button(shell::cmd::kCancel);
  ASSERT_NE(pause, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(!pause->isHidden());
  struct Seen {
    bool shown = false;
    int paused = -1, resumed = -1;
    std::string pausedText, resumedText;
  } seen;
  hook = [&](uint32_t m) {
    if (m != WM_MEAS_PROGRESS || seen.paused != -1) return;
    seen.shown = !pause->isHidden() && !cancel->isHidden();
    pause->setChecked(true);  // the operator's click checks it
    meas->OnPauseMeasurement();
    seen.paused = mgr.m_bPause.load();
    seen.pausedText = pause->text().toStdString();
    pause->setChecked(false);
    meas->OnPauseMeasurement();
    seen.resumed = mgr.m_bPause.load();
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
    auto lock = app->m_DataManager.LockLists();
    const CLifetimeProfData* p = app->m_DataManager.GetLifetimeProfile(0);
    ASSERT_NE(p, nullptr);
    EXPECT_LT(p->MeasCondition.MeasTime, 2000);
  }
  EXPECT_FALSE(!pause->isHidden());
  EXPECT_FALSE(!cancel->isHidden());
  EXPECT_EQ(mgr.m_bStop.load(), 0);
}

}  // namespace
