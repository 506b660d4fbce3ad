// The measurement commands of the running program: the program's own
// devices over the simulated instrument, card, module and stage, the main
// frame as the program installs it, and the operator's answers given where
// the program asks (the condition dialog, the boxes, the add-counts
// question, the Skip button of the progress window).
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/instrument/XYStage.h"
#include "app/measurement/MeasManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "app/shell/MeasProgressDialogs.h"
#include "app/program/ProgramDevices.h"
#include "app/shell/FrameDevicesWiring.h"
#include "app/shell/MeasDialogsWiring.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "platform/ui/docview.h"
#include "sim/parvel/board.h"
#include "sim/quillon01/Quillon01Sim.h"
#include "sim/tcc900/TCC900Card.h"
#include "sim/xystage/SimulatedStage.h"
#include "sim/zantor/control_unit.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/meas_worker_state.h"

namespace {

namespace cmd = program::cmd;

double PeakOf(const Series& s) { return s.empty() ? 0.0 : *std::max_element(s.begin(), s.end()); }

// A stop value in the block of every TDC mode (0, 4, 10), so that it holds
// whichever mode the condition's time range has.
void SetStopValue(CLifetimeMeasCond& c, int index, float value) {
  for (int base : {0, 4, 10}) c.StopConditionValue[static_cast<size_t>(base + index)] = value;
}

class ProgramMeasure : public ::testing::Test {
 protected:
  // The program started in a new folder with these settings lines; with
  // the stage its controller answers on the port the settings name.
  void Start(std::vector<std::string> settings, bool withStage = false) {
    res::SetLanguage(res::Language::kEnglish);
    // No settling wait after a wavelength move and no pause between the
    // dark readings: the simulators need neither (a case may set them again).
    settings.insert(settings.begin(),
                    {"WarmUpTime=0", "ConfirmShutterState=0", "MoveWLWait=0", "BackgroundGetInterval=0"});
    shelltest::MakeProgramFolder(dir.path(), settings);
    if (withStage) {
      CXYStage stage;
      stage.SetIniBasePath(dir / "Lumivex");
      stage.ReadSettings();
      ASSERT_FALSE(sim::xystage::RegisterSimulatedStage(stage.m_Data.m_nPortNo).empty());
      stageRegistered = true;
    }
    unit = sim::zantor::AddUnit(0);
    ASSERT_TRUE(unit->SetLimitWindowsFromTables(dir / "Tables"));
    card = sim::tcc900::AddCard();
    module = sim::Quillon01Sim::Attach();
    parvelBoard = sim::parvel::AddBoard();

    auto owned = std::make_unique<program::ProgramDevices>();
    program = owned.get();
    shelltest::SimulatedSettling(*program);
    app = std::make_unique<CLumivexApp>(std::move(owned));
    shelltest::RecordViews(*app, &told);
    // The condition dialog as the operator leaves it.
    app->m_ConditionDialogs.lifetime = [this](CLifetimeMeasCond& c, const shell::ConditionDialogContext&) {
      if (editLifetime) editLifetime(c);
      return 1;
    };
    ASSERT_TRUE(app->InitInstance(shelltest::StartOptions(dir.path())));
    ASSERT_TRUE(app->DevicesReady()) << ::testing::PrintToString(boxes.Texts());
    frame = app->MainFrame();
    frameDevices.emplace(*app, *program);
    measDialogs.emplace(*app, *program);
    shell::FrameMeasDialogs d;
    measDialogs->AddTo(d);
    // The board's pre-measurement regulation: the operator measures.
    d.preMeasAdjust = [](int, int) { return PRE_MEAS_ADJUST_GO_ON; };
    frame->InstallMeasurement(*frameDevices, std::move(d));
    frame->Measurement()->onAddMeasureShown = [this](CLifetimeAddMeasureDlg& dlg) {
      ++addQuestions;
      if (addAnswer)
        addAnswer(dlg);
      else
        dlg.SendCommand(plat::IDCANCEL);
    };
    // The iris stays where it is: the pre-measurement dialog regulates.
    program->Instrument()->Current().m_irisAuto = 0;
    mgr = program->MeasManager();
    boxes.asked.clear();
    told.clear();
  }
  void TearDown() override {
    // The tests' answers hold their locals: none is asked from here on.
    boxes.answer = nullptr;
    addAnswer = nullptr;
    editLifetime = nullptr;
    if (mgr != nullptr && mgr->IsMeasureThreadRunning()) {
      mgr->Stop();
      PumpUntil([&] { return !mgr->IsMeasureThreadRunning(); });
    }
    if (app) app->ExitInstance();
    frameDevices.reset();
    app.reset();
    measDialogs.reset();
    if (stageRegistered) sim::xystage::UnregisterSimulatedStage();
    if (module) module->Remove();
    if (unit) sim::zantor::RemoveUnit(sim::zantor::PathOf(unit.get()));
    if (card) sim::tcc900::RemoveCard(sim::tcc900::PathOf(card.get()));
    if (parvelBoard) sim::parvel::RemoveBoard(sim::parvel::PathOf(parvelBoard.get()));
  }

  bool PumpUntil(const std::function<bool()>& done, int seconds = 30) { return shelltest::PumpUntil(done, seconds); }
  bool Told(const std::string& line) const { return std::find(told.begin(), told.end(), line) != told.end(); }
  // The series is over: the views heard of its end and no worker runs.
  bool Ended() const { return Told("lifetime finished 0,1") && !mgr->IsMeasureThreadRunning(); }
  CDataManager& Data() { return app->m_DataManager; }

  testsupport::TempDir dir{"program-measure"};
  std::shared_ptr<sim::zantor::ControlUnit> unit;
  std::shared_ptr<sim::tcc900::Card> card;
  std::shared_ptr<sim::Quillon01Sim> module;
  std::shared_ptr<sim::parvel::Board> parvelBoard;
  bool stageRegistered = false;
  std::unique_ptr<CLumivexApp> app;
  program::ProgramDevices* program = nullptr;
  CMeasManager* mgr = nullptr;
  CMainFrame* frame = nullptr;
  std::optional<shell::ProgramFrameDevices> frameDevices;
  std::optional<shell::ProgramMeasDialogs> measDialogs;
  std::function<void(CLifetimeMeasCond&)> editLifetime;
  std::function<void(CLifetimeAddMeasureDlg&)> addAnswer;
  shelltest::BoxScript boxes;
  int addQuestions = 0;
  std::vector<std::string> told;
};

// "Multi" with the stage: the command's one start measures every teaching
// point; the first to the condition's own stop, the others to the peak the
// first reached.
TEST_F(ProgramMeasure, AStageSeriesMeasuresEveryTeachingPoint) {
  Start({}, true);
  // Reading the settings turns the stage off; here it is in use, connected,
  // with "Multi" chosen in the measure menu.
  Data().EditAppSetting()->UseXYStage = 1;
  ASSERT_TRUE(program->ConnectStage());
  Data().EditSettings()->MeasMode = 1;
  const std::vector<std::pair<double, double>> points = {{2.0, 3.0}, {10.0, 4.0}, {6.0, 12.5}};
  const std::string teaching = dir / "points.tdf";
  shelltest::WriteTeachingFile(teaching, points);
  editLifetime = [&](CLifetimeMeasCond& c) {
    c.Multi = 1;
    c.TeachingFile = teaching;
    c.MultiEMWL = EMWL_SINGLE;
    c.MonochromatorWavelength = 480;
    c.StopConditionIndex = 1;  // time
    c.StopConditionValue[1] = 1.0f;
  };
  ASSERT_TRUE(frame->RunCommand(cmd::kLifetimeMeasurement));
  ASSERT_TRUE(PumpUntil([&] { return Ended(); }, 90)) << ::testing::PrintToString(boxes.Texts());

  CDataManager& dm = Data();
  ASSERT_EQ(dm.GetLifetimeProfileCount(), static_cast<int>(points.size())) << ::testing::PrintToString(boxes.Texts());
  const CXYStage& stage = *program->Stage();
  for (int k = 0; k < static_cast<int>(points.size()); ++k) {
    SCOPED_TRACE(k);
    const CMeasCondition& m = dm.GetLifetimeProfile(k)->MeasCondition;
    EXPECT_EQ(m.StagePositionValid, 1);
    EXPECT_NEAR(m.StagePositionX, stage.ClampPositionX(points[static_cast<size_t>(k)].first), 1e-3);
    EXPECT_NEAR(m.StagePositionY, stage.ClampPositionY(points[static_cast<size_t>(k)].second), 1e-3);
  }
  // The later points were measured to the peak count of the first.
  const double firstPeak = PeakOf(dm.GetLifetimeProfile(0)->Counts);
  ASSERT_GT(firstPeak, 0.0);
  meas::StopCondition stop{};
  program->MeasBoard()->GetStopCondition(&stop);
  EXPECT_EQ(stop.Condition, 0);
  EXPECT_FLOAT_EQ(stop.Value, static_cast<float>(firstPeak));
  for (int k = 1; k < static_cast<int>(points.size()); ++k)
    EXPECT_GE(PeakOf(dm.GetLifetimeProfile(k)->Counts), firstPeak) << k;
  // A series that goes on asks nothing about adding counts.
  EXPECT_EQ(addQuestions, 0);
  EXPECT_EQ(mgr->StagePoint(), static_cast<int>(points.size()) - 1);
}

// The time-based-stop flag of the time-resolved spectra follows each
// accepted lifetime condition, and a value an opened data set left goes.
TEST_F(ProgramMeasure, TheLifetimeConditionSetsTheTimeBasedStopFlag) {
  Start({});
  Data().EditSettings()->MeasMode = 1;  // "Multi": the condition's teaching file is read
  struct Case {
    const char* name;
    int mode;
    int manualList;
    int stop;
    int before;  // as a data set opened earlier left it
    int after;
  };
  const Case cases[] = {
      {"time-resolved set from a range, by time", EMWL_TIME_SPECTRUM, 0, 1, 0, 1},
      {"multi set from a range, by time", EMWL_MULTI, 0, 1, 0, 1},
      {"a manual list", EMWL_TIME_SPECTRUM, 1, 1, 0, 0},
      {"by peak count", EMWL_MULTI, 0, 0, 1, 0},
      {"a single decay", EMWL_SINGLE, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Data().EditTimeSpectrumCond()->WindowsFlag = c.before;
    editLifetime = [&](CLifetimeMeasCond& cond) {
      cond.MultiEMWL = c.mode;
      for (size_t set : {1u, 2u}) {
        cond.EMWLManual[set] = c.manualList;
        cond.EMWLStart[set] = 480;
        cond.EMWLEnd[set] = 500;
        cond.EMWLStep[set] = 10;
        cond.EMWLManualList[set] = {480, 490};
      }
      cond.StopConditionIndex = c.stop;
      cond.StopConditionValue[static_cast<size_t>(c.stop)] = 1.0f;
      // A teaching file that is not there keeps the measurement from
      // starting: only the accepted condition matters here.
      cond.Multi = 1;
      cond.TeachingFile = dir / "missing.tdf";
    };
    ASSERT_TRUE(frame->RunCommand(cmd::kLifetimeMeasurement));
    EXPECT_FALSE(mgr->IsMeasureThreadRunning());
    EXPECT_EQ(Data().GetTimeSpectrumCond().WindowsFlag, c.after);
  }
}

// Easy Measurement's "add" on the TDC module: the added run is stopped by
// the module after its own time, whatever the last run left there.
TEST_F(ProgramMeasure, AnAddedTimedRunOnTheModuleStopsAfterItsOwnTime) {
  Start({"UseBoard=2", "BoardConfig=2"});
  editLifetime = [](CLifetimeMeasCond& c) {
    c.MultiEMWL = EMWL_SINGLE;
    c.MonochromatorWavelength = 480;
    c.StopConditionIndex = 0;  // a peak count the module reaches at once
    SetStopValue(c, 0, 50.0f);
  };
  double peakBefore = -1.0;
  size_t commandsBefore = 0;
  addAnswer = [&](CLifetimeAddMeasureDlg& dlg) {
    if (peakBefore >= 0.0) {
      dlg.SendCommand(plat::IDCANCEL);  // the second question: enough
      return;
    }
    peakBefore = PeakOf(Data().GetLifetimeProfile(0)->Counts);
    commandsBefore = module->Commands().size();
    dlg.Control<QComboBox>(CLifetimeAddMeasureDlg::IDC_STOP)->setCurrentIndex(1);  // time
    dlg.Control<QLineEdit>(CLifetimeAddMeasureDlg::IDC_VALUE)->setText("2");
    dlg.SendCommand(plat::IDOK);
  };
  ASSERT_TRUE(frame->RunCommand(cmd::kLifetimeMeasurement));
  ASSERT_TRUE(PumpUntil([&] { return Ended(); }, 60)) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(addQuestions, 2);
  ASSERT_EQ(Data().GetLifetimeProfileCount(), 1);
  EXPECT_GT(PeakOf(Data().GetLifetimeProfile(0)->Counts), peakBefore);
  // The module was put in its time mode with 2 s in tenths.
  const std::vector<std::string> all = module->Commands();
  const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(commandsBefore), all.end());
  auto at = [&](const std::string& prefix) {
    return std::find_if(sent.begin(), sent.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  };
  ASSERT_NE(at("MSM"), sent.end()) << ::testing::PrintToString(sent);
  EXPECT_EQ(*at("MSM"), "MSM 1");
  ASSERT_NE(at("MTC"), sent.end()) << ::testing::PrintToString(sent);
  EXPECT_EQ(*at("MTC"), "MTC 20");
  EXPECT_LT(at("MSM"), at("MTC"));
}

struct SkipCase {
  const char* name;
  std::vector<std::string> settings;
  bool tdc;
};

class ProgramSkip : public ProgramMeasure, public ::testing::WithParamInterface<SkipCase> {};

// Skip in the board's progress window holds the acquisition while it asks;
// No goes on with the same wavelength, Yes with the next.
TEST_P(ProgramSkip, TheAcquisitionHoldsWhileSkipAsks) {
  Start(GetParam().settings);
  editLifetime = [](CLifetimeMeasCond& c) {
    c.MultiEMWL = EMWL_MULTI;
    c.EMWLManual[1] = 0;
    c.EMWLStart[1] = 480;
    c.EMWLEnd[1] = 490;
    c.EMWLStep[1] = 10;
    c.StopConditionIndex = 0;
    SetStopValue(c, 0, 1.0e9f);  // only Skip ends a wavelength
  };
  auto acquiring = [&] { return GetParam().tdc ? module->Running() : card->Acquiring(); };
  struct Asked {
    int paused;
    bool held;
  };
  std::vector<Asked> asked;
  std::vector<int> answers = {plat::IDNO, plat::IDYES, plat::IDYES};
  boxes.answer = [&](const plat::MessageBoxRequest& r) {
    if (r.text.rfind("Do you skip", 0) != 0) return plat::DefaultAnswer(r.flags);
    asked.push_back({testsupport::WorkerState(*mgr).pause.load(), PumpUntil([&] { return !acquiring(); }, 5)});
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  };
  auto window = [&]() -> plat::ui::Dialog* {
    shell::MeasProgressDialogs* p = frame->Measurement()->Progress();
    return p != nullptr ? dynamic_cast<plat::ui::Dialog*>(p->Window()) : nullptr;
  };
  // Skip once the series' profile has counts and the board acquires.
  auto skipWhenMeasuring = [&](int profiles) {
    auto counting = [&] {
      auto lock = Data().LockLists();
      return Data().GetLifetimeProfileCount() == profiles &&
             PeakOf(Data().GetLifetimeProfile(profiles - 1)->Counts) > 0.0;
    };
    ASSERT_TRUE(PumpUntil([&] { return window() != nullptr && acquiring() && counting(); }))
        << ::testing::PrintToString(boxes.Texts());
    QWidget* skip = window()->GetDlgItem(1347);
    ASSERT_NE(skip, nullptr);
    EXPECT_TRUE(skip->isVisible());
    window()->SendCommand(1347);
  };
  ASSERT_TRUE(frame->RunCommand(cmd::kLifetimeMeasurement));
  skipWhenMeasuring(1);
  // No: the same wavelength goes on.
  EXPECT_TRUE(PumpUntil([&] { return acquiring(); }));
  EXPECT_EQ(testsupport::WorkerState(*mgr).pause.load(), 0);
  EXPECT_EQ(testsupport::WorkerState(*mgr).skip.load(), 0);
  skipWhenMeasuring(1);
  skipWhenMeasuring(2);
  ASSERT_TRUE(PumpUntil([&] { return Ended(); })) << ::testing::PrintToString(boxes.Texts());
  ASSERT_EQ(asked.size(), 3u);
  for (const Asked& a : asked) {
    EXPECT_EQ(a.paused, 1) << "the measurement pauses while asked";
    EXPECT_TRUE(a.held) << "the board stops acquiring while asked";
  }
  ASSERT_EQ(Data().GetLifetimeProfileCount(), 2);
  for (int k = 0; k < 2; ++k) EXPECT_GT(PeakOf(Data().GetLifetimeProfile(k)->Counts), 0.0) << k;
}

INSTANTIATE_TEST_SUITE_P(Boards, ProgramSkip,
                         ::testing::Values(SkipCase{"card", {}, false},
                                           SkipCase{"module", {"UseBoard=2", "BoardConfig=2"}, true}),
                         [](const ::testing::TestParamInfo<SkipCase>& i) { return std::string(i.param.name); });

}  // namespace
