/*
 * Drives the measurement commands of the main frame from the command bar to the devices, with fake
 * devices and scripted dialogs in place of real ones. Start builds a whole application around
 * MeasureDevices, HookAll plugs in the condition dialogs, and Run sends a command. The outcome is
 * read from the recorded starts and calls, the stored conditions, the message boxes and what the
 * views were told. Tests that go through a table must exit and reset the application before Start
 * builds the next one. The MeasureConditions tests call the condition rules directly, without an
 * application.
 */
#include "app/shell/MeasureCommands.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ShellDialogs.h"
#include "platform/ui/docview.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"

namespace {

using shelltest::BoxScript;

// The devices with a measurement manager and a shutter to look at.
struct MeasureDevices : shelltest::FakeDevices {
  // Open and automatic by default, so that a test which is not about the shutter meets no question
  // about it.
  int shutterOpen = 1, shutterAuto = 1;
  // A result of 1 means the measurement started. With 0, stageError decides between the teaching
  // file message and the lost stage message.
  int startResult = 1, stageError = 0;
  bool polarizer = false;
  struct StartCall {
    int type, useStage;
    std::string teaching;
  };
  std::vector<StartCall> starts;
  // The value -1 means that SetScanFlags was not called, which differs from being called with 0.
  int preScan = -1, sampleScan = -1;
  // The call is recorded before the result is given, so a refused start counts in starts too.
  int StartMeasurement(int type, int useStage, const std::string& teaching, int* err) override {
    starts.push_back({type, useStage, teaching});
    *err = stageError;
    return startResult;
  }
  void SetScanFlags(int pre, int sample) override {
    preScan = pre;
    sampleScan = sample;
  }
  bool ShutterState(int& open, int& automatic) override {
    open = shutterOpen;
    automatic = shutterAuto;
    return true;
  }
  // Changes the state that ShutterState reports, so a later command in the same test sees an
  // automatic shutter.
  void SetShutterAutomatic() override { shutterAuto = 1; }
  bool EmissionPolarizerConnected() override { return polarizer; }
  // Records the call and also changes the index, so that a cancelled setting can be seen to go
  // back to the old light source.
  void SetExternalLightIndex(int i) override {
    calls.push_back("SetExternalLightIndex " + std::to_string(i));
    externalIndex = i;
  }
  // The three flags are written without separators, so a call with kind 0 and flags 1, 1, 0 reads
  // "ApplyTimingWith 0 110".
  int ApplyTimingWith(int kind, int f1, int f2, int f3) override {
    calls.push_back("ApplyTimingWith " + std::to_string(kind) + " " + std::to_string(f1) + std::to_string(f2) +
                    std::to_string(f3));
    // A test makes this fail by putting "timing" into the list of failing calls.
    return Fails("timing") ? 0 : 1;
  }
};

// A view that counts the button updates it is told, and notes by its
// template position when it is told to delete all data.
struct ButtonsView : plat::ui::View {
  // The view writes into the vectors through plain pointers and owns none of them. The list for
  // time units may be left out, in which case that message gets no handler.
  ButtonsView(std::vector<int>* told, std::vector<int>* deleted, int position, std::vector<int>* units = nullptr) {
    if (units != nullptr)
      Map().On(WM_TIME_UNIT_CHANGED, [units, position](plat::WPARAM, plat::LPARAM) {
        units->push_back(position);
        return plat::LRESULT{0};
      });
    Map().On(WM_UPDATE_BUTTONS, [told](plat::WPARAM, plat::LPARAM l) {
      // The message carries 0 to disable the buttons and 1 to enable them, and that number is what
      // gets stored.
      told->push_back(static_cast<int>(l));
      return plat::LRESULT{0};
    });
    Map().On(WM_DELETE_ALL_DATA, [deleted, position](plat::WPARAM, plat::LPARAM) {
      deleted->push_back(position);
      return plat::LRESULT{0};
    });
  }
};

// Holds one application at a time, together with the lists its views and dialogs write to.
class MeasureCommandsTest : public ::testing::Test {
 protected:
  // With acquisition false the application starts without ready devices, as when the operator
  // chooses to work on stored data only.
  void Start(bool acquisition = true) {
    res::SetLanguage(res::Language::kEnglish);
    shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0", "AnisotrophyMeasure=1"});
    auto owned = std::make_unique<MeasureDevices>();
    // The application takes ownership in the next line. This pointer is only for looking at the
    // devices and is not valid after the application is reset.
    devices = owned.get();
    app = std::make_unique<CLumivexApp>(std::move(owned));
    // The views at positions 2 to 5 are replaced by recording ones, and each keeps its position so
    // that the lists show which window was reached.
    for (int position = 2; position <= 5; ++position)
      app->SetViewFactory(position, [this, position](plat::ui::Document&) {
        return new ButtonsView(&told, &deleted, position, &units);
      });
    CLumivexApp::Options o;
    o.executablePath = dir / "Lumivex";
    o.runtimeFolder = dir / "run";
    o.systemJapanese = false;
    o.showMainWindow = false;
    o.runModeSelect = shelltest::PressModeSelect(acquisition);
    // The warm-up is replaced by an empty function, so no test waits for it.
    o.runWarmUp = [](int) {};
    ASSERT_TRUE(app->InitInstance(o));
    ASSERT_EQ(app->DevicesReady(), acquisition);
    // The shutter question depends on this setting, so it is switched on for each test and off
    // only where that is being checked.
    data().EditSettings()->ConfirmShutterState = 1;
    // Starting the application already sends button updates and device calls. They are dropped so
    // that a test sees only what its own command caused.
    told.clear();
    devices->calls.clear();
  }
  void TearDown() override {
    // A test that runs through a table has already exited and reset its application, which leaves
    // nothing to exit here.
    if (app) app->ExitInstance();
  }
  CDataManager& data() { return app->m_DataManager; }
  bool Run(int id) { return app->MainFrame()->RunCommand(id); }
  // Finds the tool bar by its object name and returns its first combo box, or null if there is no
  // such bar or it has no combo box.
  QComboBox* Combo(int barId) {
    auto* bar = app->MainFrame()->findChild<QToolBar*>(QString("bar%1").arg(barId));
    return bar ? bar->findChild<QComboBox*>() : nullptr;
  }
  // One combo box stands for the bars as a whole. The bar must exist, since the result is used
  // without a null check.
  bool BarsEnabled() { return Combo(6018)->isEnabled(); }
  // Only calls that begin with "log " are taken, and those four characters are cut off, so the
  // other device calls do not disturb the comparison.
  std::vector<std::string> Logs() const {
    std::vector<std::string> out;
    for (const auto& c : devices->calls)
      if (c.rfind("log ", 0) == 0) out.push_back(c.substr(4));
    return out;
  }
  // Hooks that record what they were given and answer with result, after
  // changing the condition as a user would.
  void HookAll(int result) {
    // A result of 1 stands for OK and 2 for Cancel. The condition is changed in both cases, so a
    // test can tell whether a cancelled change was really thrown away.
    auto& h = app->m_ConditionDialogs;
    h.lifetime = [this, result](CLifetimeMeasCond& c, const shell::ConditionDialogContext& ctx) {
      shown.push_back("lifetime");
      EXPECT_EQ(ctx.data, &data());
      EXPECT_EQ(ctx.useBoard, data().GetSettings().UseBoard);
      EXPECT_EQ(ctx.parent, app->MainFrame());
      c.TimeRangeIndex = 4;
      c.MonochromatorWavelength = 610.0;
      c.TeachingFile = "plate.tch";
      return result;
    };
    // Sets a multi-wavelength mode on purpose: the IRF test checks that the stored IRF condition
    // is nevertheless reduced to a single wavelength.
    h.irf = [this, result](CLifetimeMeasCond& c, const shell::ConditionDialogContext&) {
      shown.push_back("irf");
      c.TimeRangeIndex = 6;
      c.MultiEMWL = EMWL_MULTI;
      c.MonochromatorWavelength = 405.0;
      return result;
    };
    h.anisotropy = [this, result](CAniMeasCondData&, const shell::ConditionDialogContext&) {
      shown.push_back("anisotropy");
      return result;
    };
    h.spectrum = [this, result](CSpectMeasCond& c, const shell::ConditionDialogContext&) {
      shown.push_back("spectrum");
      // The step is read when the dialog runs, not when it is plugged in, so a test may change
      // spectStep after HookAll.
      c.StepWidth = spectStep;
      return result;
    };
  }

  // Declared first and so destroyed last: the program folder stays until the application is gone.
  testsupport::TempDir dir;
  std::unique_ptr<CLumivexApp> app;
  MeasureDevices* devices = nullptr;
  std::vector<int> told;
  // Template positions of the views told to delete their data, in the order in which they were
  // told.
  std::vector<int> deleted;
  std::vector<int> units;  // positions of the views told of a new time unit
  std::vector<std::string> shown;
  double spectStep = 1.0;
};

TEST_F(MeasureCommandsTest, LifetimeOkStoresTheConditionFollowsTheIrfAndStarts) {
  Start();
  HookAll(1);
  // A wavelength different from the dialog's 610, so that the check below can tell keeping the
  // IRF's own from copying the lifetime's.
  data().EditIRFMeasCond(0)->MonochromatorWavelength = 380.0;
  data().EditSettings()->MeasMode = 1;
  ASSERT_TRUE(Run(program::cmd::kLifetimeMeasurement));
  EXPECT_EQ(shown, (std::vector<std::string>{"lifetime"}));
  EXPECT_EQ(Logs(), (std::vector<std::string>{"蛍光寿命計測条件ダイアログ: OK で閉じられた"}));
  EXPECT_EQ(data().GetLifetimeMeasCond().TimeRangeIndex, 4);
  // The IRF follows, with its own emission wavelength and one wavelength.
  EXPECT_EQ(data().GetIRFMeasCond(0).TimeRangeIndex, 4);
  EXPECT_EQ(data().GetIRFMeasCond(0).MonochromatorWavelength, 380.0);
  ASSERT_EQ(devices->starts.size(), 1u);
  EXPECT_EQ(devices->starts[0].type, shell::kMeasTypeLifetime);
  EXPECT_EQ(devices->starts[0].useStage, 0);  // the condition has no stage
  EXPECT_EQ(devices->starts[0].teaching, "plate.tch");
  EXPECT_FALSE(BarsEnabled());  // until the measurement ends
  // The views are disabled first and enabled again at the end of the command, even though the bars
  // stay disabled while the measurement runs.
  EXPECT_EQ(told.front(), 0);
  EXPECT_EQ(told.back(), 1);
}

// Each row ends the command at another point: in the dialog, before it, or at the start of the
// measurement. Whichever it is, the bars and buttons must be usable again.
TEST_F(MeasureCommandsTest, CancelUnsetHookAndFailedStartLeaveNothingRunningAndTheBarsEnabled) {
  struct Row {
    std::string name;
    int dialogResult;  // 0: no hooks at all
    int startResult;
    int stageError;
    std::vector<std::string> boxes;
    std::vector<std::string> logs;
    size_t starts;
  };
  const std::string cancel = "蛍光寿命計測条件ダイアログ: Cancel で閉じられた";
  const std::string ok = "蛍光寿命計測条件ダイアログ: OK で閉じられた";
  for (const Row& r : {
           Row{"cancel", 2, 1, 0, {}, {cancel}, 0},
           Row{"no dialog plugged in", 0, 1, 0, {"The condition dialog of this measurement is not available."}, {}, 0},
           Row{"teaching files unread", 1, 0, 0, {"Failed to read the teaching files."}, {ok}, 1},
           Row{"stage lost", 1, 0, 1, {"Disconnected to the stage. Exit the software and reboot."}, {ok}, 1},
       }) {
    SCOPED_TRACE(r.name);
    Start();
    // For a result of 0 no hooks are set, which is how a dialog that is not plugged in is tested.
    if (r.dialogResult != 0) HookAll(r.dialogResult);
    devices->startResult = r.startResult;
    devices->stageError = r.stageError;
    const CLifetimeMeasCond before = data().GetLifetimeMeasCond();
    BoxScript boxes;
    ASSERT_TRUE(Run(program::cmd::kLifetimeMeasurement));
    EXPECT_EQ(boxes.Texts(), r.boxes);
    EXPECT_EQ(Logs(), r.logs);
    EXPECT_EQ(devices->starts.size(), r.starts);
    // With OK the condition has been stored before the start is tried, so a failed start does not
    // take it back. Only the rows without OK must leave it untouched.
    if (r.dialogResult != 1) {
      EXPECT_TRUE(data().GetLifetimeMeasCond() == before);
    }
    EXPECT_TRUE(BarsEnabled());
    EXPECT_EQ(told.back(), 1);
    // The next row builds a new application, so this one has to be shut down completely first.
    app->ExitInstance();
    app.reset();
  }
}

TEST_F(MeasureCommandsTest, ClosedManualShutterAsksFirstAndNoEndsWithoutADialog) {
  Start();
  HookAll(1);
  // Both values matter: the question is for a shutter that is closed and also under manual
  // control.
  devices->shutterOpen = 0;
  devices->shutterAuto = 0;
  {
    BoxScript boxes;
    boxes.answers = {plat::IDNO};
    ASSERT_TRUE(Run(program::cmd::kIrfMeasurement));
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Shutter is still closed. Continue measurement ?"}));
    // The question comes before the condition dialog, so No must leave neither a shown dialog nor
    // a start.
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(devices->starts.empty());
    EXPECT_TRUE(BarsEnabled());
  }
  {
    BoxScript boxes;
    boxes.answers = {plat::IDYES};
    ASSERT_TRUE(Run(program::cmd::kIrfMeasurement));
    EXPECT_EQ(shown, (std::vector<std::string>{"irf"}));
    EXPECT_EQ(devices->starts.size(), 1u);
  }
  {
    SCOPED_TRACE("the spectrum does not ask: it switches the shutter to automatic");
    BoxScript boxes;
    // A step of 5 nm is not fine enough for the pre-scan question, so the shutter message is the
    // only box expected.
    spectStep = 5.0;
    ASSERT_TRUE(Run(program::cmd::kSpectrumMeasurement));
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"The shutter is switched to automatic control."}));
    EXPECT_EQ(devices->shutterAuto, 1);
  }
  {
    SCOPED_TRACE("not asked when the setting is off");
    // The spectrum command has just made the shutter automatic. It is set back to manual, because
    // otherwise no question would come whatever the setting says.
    devices->shutterAuto = 0;
    data().EditSettings()->ConfirmShutterState = 0;
    BoxScript boxes;
    ASSERT_TRUE(Run(program::cmd::kLifetimeMeasurement));
    EXPECT_TRUE(boxes.Texts().empty());
  }
}

TEST_F(MeasureCommandsTest, IrfOverwriteQuestionGuardsTheExistingIrf) {
  Start();
  HookAll(1);
  auto irf = std::make_unique<CIRFProfData>();
  // The IRF dialog hook also picks time range 6, so this stored IRF has the same condition as the
  // one about to be measured.
  irf->MeasCondition.TimeRangeIndex = 6;
  data().AddIRFProfile(std::move(irf));
  // Starts from a default condition and takes over only the time range, so the comparison with the
  // stored IRF depends on that field alone.
  app->m_ConditionDialogs.fillIrfCondition = [](CMeasCondition& mc, const CLifetimeMeasCond& c) {
    mc = CMeasCondition{};
    mc.TimeRangeIndex = c.TimeRangeIndex;
    return true;
  };
  // A wavelength and a mode that the IRF dialog does not use, to show later that the lifetime
  // condition keeps its own.
  data().SetLifetimeMeasCond([] {
    CLifetimeMeasCond c;
    c.MonochromatorWavelength = 520.0;
    c.MultiEMWL = EMWL_TIME_SPECTRUM;
    return c;
  }());
  const CLifetimeMeasCond irfBefore = data().GetIRFMeasCond(0);
  {
    BoxScript boxes;
    boxes.answers = {plat::IDNO};
    ASSERT_TRUE(Run(program::cmd::kIrfMeasurement));
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"IRF data under the same condition will be overwritten. Permit it ?"}));
    EXPECT_TRUE(devices->starts.empty());
    // The dialog was closed with OK, yet No to the overwriting must keep the edited condition from
    // being stored.
    EXPECT_TRUE(data().GetIRFMeasCond(0) == irfBefore);
    EXPECT_TRUE(BarsEnabled());
  }
  {
    BoxScript boxes;
    boxes.answers = {plat::IDYES};
    ASSERT_TRUE(Run(program::cmd::kIrfMeasurement));
    ASSERT_EQ(devices->starts.size(), 1u);
    EXPECT_EQ(devices->starts[0].type, shell::kMeasTypeIrf);
    EXPECT_EQ(data().GetIRFMeasCond(0).TimeRangeIndex, 6);
    // The dialog set a multi-wavelength mode, but an IRF is stored with a single wavelength.
    EXPECT_EQ(data().GetIRFMeasCond(0).MultiEMWL, EMWL_SINGLE);
    // The lifetime condition takes the IRF's but keeps its emission side.
    const CLifetimeMeasCond life = data().GetLifetimeMeasCond();
    EXPECT_EQ(life.TimeRangeIndex, 6);
    EXPECT_EQ(life.MonochromatorWavelength, 520.0);
    EXPECT_EQ(life.MultiEMWL, EMWL_TIME_SPECTRUM);
  }
  {
    SCOPED_TRACE("another condition: no question");
    // Time range 99 matches no stored IRF, so the start must follow without a box.
    app->m_ConditionDialogs.fillIrfCondition = [](CMeasCondition& mc, const CLifetimeMeasCond&) {
      mc.TimeRangeIndex = 99;
      return true;
    };
    BoxScript boxes;
    ASSERT_TRUE(Run(program::cmd::kIrfMeasurement));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(devices->starts.size(), 2u);
  }
}

// The question needs both a step below 5 nm and either the Parvel board or an external light. The
// rows change one part at a time: exactly 5 nm is not below the limit, and a card with its LED is
// not asked even at 1 nm.
TEST_F(MeasureCommandsTest, PreScanIsAskedOnlyBelowFiveNanometresOnParvelOrExternalLight) {
  struct Row {
    std::string name;
    double step;
    int board;
    bool external;
    int answer;  // 0: not asked
    int preScan;
  };
  for (const Row& r :
       {Row{"Parvel fine step, yes", 1.0, 1, false, plat::IDYES, 1},
        Row{"Parvel fine step, no", 1.0, 1, false, plat::IDNO, 0}, Row{"exactly 5 nm", 5.0, 1, false, 0, 0},
        Row{"card with LED", 1.0, 0, false, 0, 0}, Row{"card with external light", 0.5, 0, true, plat::IDYES, 1}}) {
    SCOPED_TRACE(r.name);
    Start();
    HookAll(1);
    spectStep = r.step;
    data().EditSettings()->UseBoard = r.board;
    devices->externalLight = r.external;
    BoxScript boxes;
    // Where no question is expected no answer is scripted, and the count of boxes below shows
    // whether one came anyway.
    if (r.answer != 0) boxes.answers = {r.answer};
    ASSERT_TRUE(Run(program::cmd::kSpectrumMeasurement));
    EXPECT_EQ(boxes.Texts().size(), r.answer != 0 ? 1u : 0u);
    // Yes passes on 1 and No passes on 0. A row without a question must also pass 0, not leave the
    // flag at its initial -1.
    EXPECT_EQ(devices->preScan, r.preScan);
    EXPECT_EQ(devices->sampleScan, 0);
    // Spectrum conditions are kept per board, so the step is looked up under the board of the row.
    EXPECT_EQ(data().GetSpectMeasCond(r.board).StepWidth, r.step);
    ASSERT_EQ(devices->starts.size(), 1u);
    EXPECT_EQ(devices->starts[0].type, shell::kMeasTypeSpectrum);
    EXPECT_EQ(Logs(), (std::vector<std::string>{"スペクトル計測条件ダイアログ: OK で閉じられた"}));
    app->ExitInstance();
    app.reset();
  }
}

TEST_F(MeasureCommandsTest, WithoutDevicesOrPolarizerOnlyTheViewIsActivated) {
  // Without devices the command still opens the spectrum window, but no condition dialog may
  // follow.
  Start(false);
  HookAll(1);
  ASSERT_TRUE(Run(program::cmd::kSpectrumMeasurement));
  EXPECT_TRUE(shown.empty());
  EXPECT_NE(app->View(shell::ViewKind::kSpectrum), nullptr);
  // Each open view is told to disable its buttons, then to enable them.
  EXPECT_EQ(told, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
  app->ExitInstance();
  app.reset();
  Start();
  HookAll(1);
  // The kind of measurement decides what the lifetime command does: with 1 it runs the anisotropy
  // dialog and needs the emission polarizer.
  app->m_nMeasKind = 1;  // anisotropy, polarizer not connected
  int pair = 2;          // HV
  // Replaces the hook of HookAll to choose a polarizer pair. It refers to the variable pair, so
  // changing that variable later changes the next answer.
  app->m_ConditionDialogs.anisotropy = [this, &pair](CAniMeasCondData& c, const shell::ConditionDialogContext&) {
    shown.push_back("anisotropy");
    c.SelectedAniProfType = pair;
    return 1;
  };
  app->MainFrame()->RunCommand(program::cmd::kLifetimeMeasurement);
  // With the polarizer missing the command stops before the dialog. The same command goes through
  // once the polarizer is connected below.
  EXPECT_TRUE(shown.empty());
  devices->polarizer = true;
  data().EditSettings()->MeasMode = 2;
  ASSERT_TRUE(Run(program::cmd::kLifetimeMeasurement));
  EXPECT_EQ(shown, (std::vector<std::string>{"anisotropy"}));
  ASSERT_EQ(devices->starts.size(), 1u);
  EXPECT_EQ(devices->starts[0].type, shell::kMeasTypeAnisotropy);
  EXPECT_EQ(devices->starts[0].useStage, 1);
  // The operator places the excitation polarizer as the chosen pair says.
  auto placed = [this] {
    std::vector<std::string> p;
    for (const std::string& c : devices->calls)
      if (c.rfind("PlacedByHand", 0) == 0) p.push_back(c);
    return p;
  };
  EXPECT_EQ(placed(), (std::vector<std::string>{"PlacedByHand H"}));
  // The hook reads this value when the dialog runs again. With the pair VH the excitation
  // polarizer must go to V, where HV needed H.
  pair = 1;  // VH
  devices->measuring = false;
  ASSERT_TRUE(Run(program::cmd::kLifetimeMeasurement));
  EXPECT_EQ(placed(), (std::vector<std::string>{"PlacedByHand H", "PlacedByHand V"}));
}

// Each row gives a board, a configuration, the counting rates the board will report and the
// operator's answers. The exact order of boxes and device calls is then compared, since going back
// after Cancel depends on that order.
TEST_F(MeasureCommandsTest, LightSourceSettingAppliesTheTimingOfTheBoardInUse) {
  const std::string input = "Input the trigger signal", none = "No Trigger Input",
                    failed = "Integration process for light source setting files has failed";
  const std::string parvel = "ApplyTimingWith 1 000", rate = "MeasureCountingRate";
  struct Row {
    std::string name;
    int board, config;
    std::vector<int> rates, answers;
    bool timingFails;
    std::vector<std::string> boxes, calls;
  };
  // A rate of 0 means no trigger, and it is checked again after OK to the first question. With
  // rates 0 and 1 that makes two checks and one box, with 0 and 0 a second box. Cancel at either
  // box puts back light source 2 and applies the timing once more. Configuration 2 uses the TDC
  // timing even with board 0.
  for (const Row& r : {
           Row{"card", 0, 0, {}, {}, false, {}, {"ApplyTimingWith 0 110"}},
           Row{"TDC module", 2, 3, {}, {}, false, {}, {"ApplyTimingWith 2 111"}},
           Row{"TDC only configuration", 0, 2, {}, {}, true, {failed}, {"ApplyTimingWith 2 111"}},
           Row{"Parvel with its trigger", 1, 1, {1}, {}, false, {}, {parvel, rate}},
           Row{"Parvel, trigger on the second check", 1, 1, {0, 1}, {plat::IDOK}, false, {input}, {parvel, rate, rate}},
           Row{"Parvel, no trigger accepted",
               1,
               1,
               {0, 0},
               {plat::IDOK, plat::IDOK},
               false,
               {input, none},
               {parvel, rate, rate}},
           Row{"Parvel, cancel restores the light source",
               1,
               1,
               {0},
               {plat::IDCANCEL},
               false,
               {input},
               {parvel, rate, "SetExternalLightIndex 2", parvel}},
           Row{"Parvel, cancel at the second question",
               1,
               1,
               {0, 0},
               {plat::IDOK, plat::IDCANCEL},
               false,
               {input, none},
               {parvel, rate, rate, "SetExternalLightIndex 2", parvel}},
       }) {
    SCOPED_TRACE(r.name);
    Start();
    data().EditSettings()->UseBoard = r.board;
    data().EditSettings()->BoardConfig = r.config;
    // The light source before the dialog. A cancelled row must return to this index and not stay
    // with the 5 chosen in the dialog.
    devices->externalIndex = 2;
    devices->rates = r.rates;
    if (r.timingFails) devices->failing = {"timing"};
    int shownCount = 0;
    app->m_ConditionDialogs.lightSetting = [&](const shell::ConditionDialogContext& ctx) {
      ++shownCount;
      EXPECT_EQ(ctx.useBoard, r.board);
      devices->externalIndex = 5;  // another light source chosen
      return 1;
    };
    // Cleared right before the command, so the comparison covers the calls of this command alone.
    devices->calls.clear();
    BoxScript boxes;
    boxes.answers = {r.answers.begin(), r.answers.end()};
    ASSERT_TRUE(Run(program::cmd::kLightSourceSetting));
    EXPECT_EQ(shownCount, 1);
    EXPECT_EQ(boxes.Texts(), r.boxes);
    EXPECT_EQ(devices->calls, r.calls);
    app->ExitInstance();
    app.reset();
  }
}

// Mode 0 and a manual wavelength list are never time based here. Stop 1 counts for the card, stop
// 1 or 2 for the Parvel board, and stop 2 for the TDC module. Stop 3 does not count, and neither
// does the card under configuration 2.
TEST(MeasureConditions, TimeBasedStopByBoard) {
  struct Row {
    int mode, manual, stop, board, config;
    bool expected;
  };
  for (const Row& r :
       {Row{1, 0, 1, 0, 0, true}, Row{1, 0, 2, 0, 0, false}, Row{2, 0, 1, 1, 1, true}, Row{2, 0, 2, 1, 1, true},
        Row{1, 0, 2, 2, 2, true}, Row{1, 0, 2, 2, 3, true}, Row{0, 0, 1, 0, 0, false}, Row{1, 1, 1, 0, 0, false},
        Row{1, 0, 3, 1, 1, false}, Row{1, 0, 1, 0, 2, false}}) {
    CLifetimeMeasCond c;
    c.MultiEMWL = r.mode;
    // The manual flag is stored per wavelength mode, so it is set only for the mode of the row.
    c.EMWLManual[static_cast<size_t>(r.mode)] = r.manual;
    c.StopConditionIndex = r.stop;
    EXPECT_EQ(shell::IsTimeBasedStop(c, r.board, r.config), r.expected)
        << r.mode << " " << r.manual << " " << r.stop << " " << r.board << " " << r.config;
  }
}

// The measuring settings pass from one condition to the other, while each keeps its own emission
// side. The values of the two conditions differ, so each check shows from which one a field was
// taken.
TEST(MeasureConditions, IrfAndLifetimeFollowEachOther) {
  CLifetimeMeasCond life;
  life.StopConditionIndex = 5;
  life.StopConditionValue[5] = 42.0f;
  life.MonochromatorWavelength = 600.0;
  life.FilterSelect = 3;
  life.MultiEMWL = EMWL_MULTI;
  // Set to see that the wavelength range of the series survives the way back from the IRF.
  life.EMWLStart[1] = 450;
  life.TimeRangeIndex = 2;
  CLifetimeMeasCond irf;
  irf.MonochromatorWavelength = 405.0;
  irf.FilterSelect = 1;
  const CLifetimeMeasCond onParvel = shell::IrfFromLifetime(life, irf, 1, 1);
  EXPECT_EQ(onParvel.StopConditionIndex, 0);  // no cursor stop for an IRF on the Parvel board
  EXPECT_EQ(onParvel.MonochromatorWavelength, 405.0);
  EXPECT_EQ(onParvel.FilterSelect, 1);
  EXPECT_EQ(onParvel.MultiEMWL, EMWL_SINGLE);
  EXPECT_EQ(onParvel.TimeRangeIndex, 2);
  // The same stop condition 5 that is replaced by 0 on the Parvel board is kept when the arguments
  // name the card.
  EXPECT_EQ(shell::IrfFromLifetime(life, irf, 0, 0).StopConditionIndex, 5);
  CLifetimeMeasCond newIrf = irf;
  newIrf.TimeRangeIndex = 7;
  newIrf.StopConditionIndex = 1;
  // The new IRF has time range 7 and stop 1. The time range is taken over, but the stop stays at
  // the lifetime's own 5 with its value of 42.
  const CLifetimeMeasCond back = shell::LifetimeFromIrf(newIrf, life);
  EXPECT_EQ(back.TimeRangeIndex, 7);
  EXPECT_EQ(back.MonochromatorWavelength, 600.0);
  EXPECT_EQ(back.FilterSelect, 3);
  EXPECT_EQ(back.MultiEMWL, EMWL_MULTI);
  EXPECT_EQ(back.EMWLStart[1], 450);
  EXPECT_EQ(back.StopConditionIndex, 5);
  EXPECT_EQ(back.StopConditionValue[5], 42.0f);
}

}  // namespace

// Without a hook the IRF condition is filled from the devices: only an IRF
// of that condition raises the overwrite question.
TEST_F(MeasureCommandsTest, IrfOverwriteQuestionComparesTheFilledCondition) {
  Start();
  HookAll(1);
  // Removing the hook makes the command fill the condition itself from the devices and the timing
  // data.
  app->m_ConditionDialogs.fillIrfCondition = nullptr;
  const int board = data().GetSettings().UseBoard;
  const CLifetimeMeasCond irfCond = data().GetIRFMeasCond(board);
  // The TDC module has its own timing table, and the other boards share the board table.
  const CTimingSettingData& led = board == BOARD_KIND_TDC ? data().GetTDCLEDTiming() : data().GetBoardLEDTiming();
  // Builds an IRF whose condition equals the one the command will fill in, field by field, except
  // for the timing file name that the caller chooses.
  auto measured = [&](const std::string& timingFile) {
    auto irf = std::make_unique<CIRFProfData>();
    CMeasCondition& m = irf->MeasCondition;
    m.BoardType = board;
    m.ExcitationMode = 0;
    m.LEDSelect = irfCond.LEDSelect;
    m.FrequencySelect = irfCond.FrequencySelect;
    m.TimeRangeIndex = 6;  // what the dialog hook picks
    // The delay tables are indexed by frequency group first: selections 0 and 1 use group 1,
    // higher ones group 0. The second index is the time range.
    const size_t p = irfCond.FrequencySelect <= 1 ? 1 : 0;
    m.TimingValue1 = led.CardDelay[p][6];
    m.TimingValue2 = led.ZantorDelay[p][6];
    m.TimingValue3 = led.CardOffset1[p][6];
    m.TimingValue4 = led.CardOffset2[p][6];
    m.TimingFile = timingFile;
    return irf;
  };
  // The values above come from the card's delay fields, so the comparison would not hold for the
  // TDC module.
  ASSERT_NE(board, BOARD_KIND_TDC);
  // Differs from the condition to be measured in nothing but the name of the timing file, which
  // must be enough to make it another condition.
  data().AddIRFProfile(measured(led.Name + "-other"));
  {
    SCOPED_TRACE("an IRF of another timing file: no question");
    BoxScript boxes;
    ASSERT_TRUE(Run(program::cmd::kIrfMeasurement));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(devices->starts.size(), 1u);
  }
  data().AddIRFProfile(measured(led.Name));
  {
    SCOPED_TRACE("an IRF of the same condition: asked, No ends the command");
    BoxScript boxes;
    boxes.answers = {plat::IDNO};
    ASSERT_TRUE(Run(program::cmd::kIrfMeasurement));
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"IRF data under the same condition will be overwritten. Permit it ?"}));
    // Still the one start from the block before, so No started nothing.
    EXPECT_EQ(devices->starts.size(), 1u);
  }
  {
    SCOPED_TRACE("external light without a timing record: any IRF may be the one");
    devices->externalLight = true;
    // An index without a timing record leaves nothing to compare the timing with, so the command
    // has to ask to be on the safe side.
    devices->externalIndex = 40;
    while (data().GetIRFProfileCount() > 0) data().RemoveIRFProfile(0);
    // This timing file name could not match, so a question here shows that the timing was not
    // compared.
    data().AddIRFProfile(measured("elsewhere"));
    BoxScript boxes;
    boxes.answers = {plat::IDYES};
    ASSERT_TRUE(Run(program::cmd::kIrfMeasurement));
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(devices->starts.size(), 2u);
  }
}

namespace {

TEST_F(MeasureCommandsTest, AClearRequestOfTheLifetimeStartClearsTheLifetimeAndSpectrumWindowsOnce) {
  Start();
  HookAll(1);
  int cleared = 0;
  app->m_ConditionDialogs.clearTimeResolvedSpectra = [&] { ++cleared; };
  // Opens the spectrum and IRF windows, so that both could receive the message to delete their
  // data.
  app->Activate(shell::ViewKind::kSpectrum);
  app->Activate(shell::ViewKind::kIrf);
  app->m_ConditionDialogs.lifetime = [this](CLifetimeMeasCond&, const shell::ConditionDialogContext&) {
    data().SetClearBeforeMeasure(1);  // as the dialog sets it when the start clears the data
    return 1;
  };
  ASSERT_TRUE(Run(program::cmd::kLifetimeMeasurement));
  EXPECT_EQ(deleted, (std::vector<int>{3, 2}));  // lifetime, then spectrum; the IRF window keeps its data
  EXPECT_EQ(cleared, 1);
  // The request is reset once it has been carried out, or each later start would clear the windows
  // again.
  EXPECT_EQ(data().GetClearBeforeMeasure(), 0);
  EXPECT_EQ(devices->starts.size(), 1u);

  deleted.clear();
  // Puts back a lifetime dialog that does not ask for clearing. The second start must then leave
  // the windows and the counter as they are.
  HookAll(1);
  ASSERT_TRUE(Run(program::cmd::kLifetimeMeasurement));
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(cleared, 1);
}

TEST_F(MeasureCommandsTest, ANewTimeUnitIsStoredAndReachesTheLifetimeIrfAndAnisotropyWindows) {
  Start();
  QComboBox* unit = Combo(212);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->count(), 4);
  unit->setCurrentIndex(2);
  // Choosing an entry from code does not send the activated signal that a user's choice sends, so
  // it is sent by hand.
  emit unit->activated(2);
  EXPECT_EQ(data().GetSettings().XUnitMode, 2);
  EXPECT_TRUE(units.empty());  // posted: the views hear of it from the queue
  QCoreApplication::processEvents();
  // The view at position 2 has the same handler but is not in the list, as the spectrum window has
  // no use for the time unit.
  EXPECT_EQ(units, (std::vector<int>{3, 4, 5}));
}

}  // namespace
