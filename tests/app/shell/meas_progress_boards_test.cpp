// The progress windows of the TDC module and the Parvel board: the start
// values they get and the warning limit of the board's range.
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

// The TDC module and the Parvel board as the progress windows see them.
struct ModeBoard : meastest::SimBoard {
  // The kind goes to the simulated board, while the mode is kept here because the measurement
  // manager asks the board for it.
  ModeBoard(meas::IClock& c, int kind, int m) : meastest::SimBoard(c, kind), mode(m) {}
  int GetMeasureMode() const override { return mode; }
  int GetMultistopLightAdjustMethod() const override { return method; }
  int mode;
  int method = 0;
};

// An inert port: it reports fixed sizes and refuses to set up, start or read, so a window on it
// can show only its start values. Only mode can be changed by a test.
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

// Refuses to start or read, like the TDC port above. What matters to the test are the two indices
// at the end, which choose the cell of the warning table.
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

// No measurement runs here. The test prepares the manager's state by hand, calls Start and Finish
// itself, and reads the window in between.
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
    // The mode is given twice, to the board behind the manager and to the port behind the window.
    // The two must agree, or the choice of window and its contents would come from different
    // modes.
    ModeBoard tdc(clock, BOARD_KIND_TDC, c.mode);
    // Condition 1 with value 5 is what the lifetime cases show as "0/5 s": nothing elapsed yet,
    // out of five seconds.
    tdc.SetStopCondition({1, 5.0f});
    // A manager of its own is needed for each case, because the fixture's manager is not tied to
    // this board.
    CMeasManager m2;
    m2.Initialize(&app->m_DataManager, &inst, &tdc, nullptr, &stage, frame->GetSafeHwnd());
    // The worker thread normally keeps the series index. As none is started, it is set to the
    // first step here.
    testsupport::WorkerState(m2).seriesIndex = 1;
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
    // The two windows are different classes, so both are cast to the common dialog base for the
    // checks that follow.
    plat::ui::Dialog* d = c.want == Which::kTdc ? static_cast<plat::ui::Dialog*>(dialogs.Tdc())
                                                : static_cast<plat::ui::Dialog*>(dialogs.TdcMultiStop());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    // The two windows show the stop value in controls with different ids.
    const int valueId = c.want == Which::kTdc ? 1412 : 1885;
    EXPECT_EQ(TextOf(*d, valueId), c.value);
    if (c.kind == 0) {
      // The emission wavelength set above must appear in the title of a lifetime window, and the
      // anisotropy case is not held to this.
      EXPECT_NE(d->windowTitle().toStdString().find("520"), std::string::npos);
    }
    // A value that no window in view would have: if it is still there after Finish, the window's
    // position was not stored.
    app->m_DataManager.EditSettings()->TDCProgressPosX = -7;
    dialogs.Finish();
    EXPECT_EQ(dialogs.Showing(), Which::kNone);
    EXPECT_NE(app->m_DataManager.GetSettings().TDCProgressPosX, -7) << "its place is kept";
  }
}

// The limit is checked first, then Skip is sent to the same open window, with the manager's state
// read during and after the question.
TEST_F(FrameMeasure, TheParvelWindowTakesTheWarningLimitOfTheBoardsRangeAndItsSkipPausesMeanwhile) {
  ModeBoard parvel(clock, BOARD_KIND_PARVEL, 0);
  CMeasManager m2;
  m2.Initialize(&app->m_DataManager, &inst, &parvel, nullptr, &stage, frame->GetSafeHwnd());
  {
    // The settings handle lives only inside this block, so it is gone before the dialogs read the
    // settings.
    auto s = app->m_DataManager.EditSettings();
    s->BoardConfig = 1;
    // The other cells hold 1, so a limit of 42 can only have come from the one cell set next.
    for (auto& row : s->ParvelCountingRateWarning) row.fill(1);
    // Rows start at channel index 4. The port reports channel index 6 and time range 3, so its
    // cell is row 2, column 3.
    s->ParvelCountingRateWarning[6 - 4][3] = 42;
  }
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
  // The script runs while the question is open, the only moment at which the pause can be seen. It
  // also marks the instrument as saved, as an interrupt would at that point.
  plat::ui::SetMessageBoxScript([&](const plat::MessageBoxRequest&) {
    pausedWhileAsked = testsupport::WorkerState(m2).pause.load();
    testsupport::WorkerState(m2).instrumentSaved = 1;
    return plat::IDYES;
  });
  dialogs.Parvel()->SendCommand(CParvelProgressDlg::IDC_SKIP);
  // The script refers to local variables of this test, so it must be removed before they go out of
  // scope.
  plat::ui::SetMessageBoxScript(nullptr);
  EXPECT_EQ(pausedWhileAsked, 1);
  EXPECT_EQ(testsupport::WorkerState(m2).skip.load(), 1);
  // The pause of the question must be lifted again after Yes, or the decay would stand still
  // instead of moving on.
  EXPECT_EQ(testsupport::WorkerState(m2).pause.load(), 0);
  // The callback must run once, and the saved mark is then cleared so that the restore is not
  // repeated.
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(testsupport::WorkerState(m2).instrumentSaved.load(), 0);
  // Puts the board configuration back to 0 once the Parvel checks are done.
  app->m_DataManager.EditSettings()->BoardConfig = 0;
}

}  // namespace
