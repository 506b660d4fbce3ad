// Easy Measurement in the program: the sequence's devices over the
// program's own devices on the simulators, and the main window's command
// driven through the real step dialogs to a finished measurement and its
// analysis.
#include "app/shell/EasyWiring.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <typeinfo>

#include "app/measurement/MeasManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/shell/EasyDialogs.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "app/program/ProgramDevices.h"
#include "app/shell/FrameDevicesWiring.h"
#include "app/shell/SMDialogs.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/shell/ShellDialogs.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/views/spectrum/TimeSpectrumRelay.h"
#include "platform/ui/docview.h"
#include "app/instrument/XYStage.h"
#include "sim/SimulatedDevices.h"
#include "sim/xystage/SimulatedStage.h"
#include "sim/sample/SampleModel.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/dialog_test_support.h"

namespace {

using testsupport::ControlInput;
using testsupport::Press;
namespace cmd = program::cmd;

// The kind of a wizard dialog, by its class.
std::string KindOf(plat::ui::Dialog& d) {
  if (dynamic_cast<CSMSetExcitationWavelengthDlg*>(&d)) return "excitation";
  if (dynamic_cast<CSMConfirmSpect*>(&d)) return "spectrum?";
  if (dynamic_cast<CSMSelectMeasMode*>(&d)) return "mode";
  if (dynamic_cast<CSMSetEmissionWavelengthDlg*>(&d)) return "emission";
  if (dynamic_cast<CSMTooCloseWavelengthsWarningDlg*>(&d)) return "too-close";
  if (dynamic_cast<CSMSetTimerangeDlg*>(&d)) return "time-range";
  if (dynamic_cast<CSMSetStopConditionDlg*>(&d)) return "stop";
  if (dynamic_cast<CSMTooSmallPeakcountWarningDlg*>(&d)) return "too-small";
  if (dynamic_cast<CSMConfirmConditionDlg*>(&d)) return "confirm";
  if (dynamic_cast<CSMMeasureFinishDlg*>(&d)) return "finish";
  if (dynamic_cast<CSMSelectAnalyzeOrderDlg*>(&d)) return "order";
  if (dynamic_cast<CSMAnalyzeFinishDlg*>(&d)) return "analysis-finish";
  if (dynamic_cast<CSMSelectTeachingFileDlg*>(&d)) return "teaching-file";
  return typeid(d).name();
}

// One operator step: the dialog expected, what is typed and what is pressed.
struct Step {
  Step(std::string k, std::vector<ControlInput> in, Press p, std::function<void()> open = {})
      : kind(std::move(k)), inputs(std::move(in)), press(p), whileOpen(std::move(open)) {}
  std::string kind;
  std::vector<ControlInput> inputs;
  Press press;
  // Instead of pressing: run this while the dialog is open.
  std::function<void()> whileOpen;
};

class EasyProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    plat::ClearAskedMessageBoxes();
    // The counts it compares are those of the noise-free models.
    sim::SimulatorSettings noiseFree;
    noiseFree.noiseFreeModels = true;
    sim::RegisterSimulatedDevices(noiseFree);
    // No settling wait after a wavelength move and no pause between the
    // dark readings: the simulators need neither.
    shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0", "SMPeakCountThreshold=5", "ConfirmShutterState=0",
                                              "MoveWLWait=0", "BackgroundGetInterval=0"});
    if (WithStage()) {
      // The stage's controller on the port its settings name, before the
      // program's threads start.
      CXYStage stage;
      stage.SetIniBasePath(dir / "Lumivex");
      stage.ReadSettings();
      ASSERT_FALSE(sim::xystage::RegisterSimulatedStage(stage.m_Data.m_nPortNo).empty());
    }
    auto owned = std::make_unique<program::ProgramDevices>();
    program = owned.get();
    shelltest::SimulatedSettling(*program);
    app = std::make_unique<CLumivexApp>(std::move(owned));
    shelltest::RecordViews(*app, &told);
    if (realSpectrumView) {
      // The spectrum window as the program sets it up.
      SpectViewServices spect;
      spect.measuring = [this] { return app->Devices().IsMeasuring(); };
      spect.guided = [this] { return app->m_bSupportMode != 0; };
      spect.mainFrame = [this] { return app->MainFrame() ? app->MainFrame()->GetSafeHwnd() : nullptr; };
      shell::AddEasySpectrumServices(
          spect, *app, *program, [this]() -> program::EasyMeasurement* { return easy ? &easy->Sequence() : nullptr; });
      app->SetViewFactory(2, MakeSpectMeasViewFactory(app->m_DataManager, spect));
    }
    ASSERT_TRUE(app->InitInstance(shelltest::StartOptions(dir.path())));
    ASSERT_TRUE(app->DevicesReady()) << ::testing::PrintToString(boxes.Texts());
    frame = app->MainFrame();
    // The simulated sample is seen only through the open shutter.
    program->Instrument()->Current().m_shutterAuto = 1;
    frameDevices.emplace(*app, *program);
    shell::FrameMeasDialogs d;
    d.preMeasAdjust = [this](int type, int) {
      preMeas.push_back(type);
      if (preMeasAnswers.empty()) return PRE_MEAS_ADJUST_GO_ON;
      const int answer = preMeasAnswers.front();
      preMeasAnswers.pop_front();
      return static_cast<plat::LRESULT>(answer);
    };
    frame->InstallMeasurement(*frameDevices, std::move(d));
    easy.emplace(*app, *program, *frame, [this](plat::ui::Dialog& dlg) { return Drive(dlg); });
    easy->Install();
    if (realSpectrumView) {
      relay.emplace(app->m_DataManager, frame, frame->GetSafeHwnd(),
                    CTimeSpectrumRelay::Views{[this] { return app->View(shell::ViewKind::kLifetime); },
                                              [this] { return app->View(shell::ViewKind::kSpectrum); }});
      relay->Install(frame->Map());
    }
    // Stored conditions of a short run: a peak count the simulated card reaches at once.
    CDataManager& dm = app->m_DataManager;
    {
      auto c = dm.EditSMCondition(0);
      c->MultiEMWL = EMWL_SINGLE;
      c->MonochromatorWavelength = 480;
      c->StopConditionIndex = 0;
      c->StopConditionValue[0] = 10.0f;
    }
    boxes.asked.clear();
    told.clear();
  }
  void TearDown() override {
    if (CMeasManager* mgr = program ? program->MeasManager() : nullptr; mgr && mgr->IsMeasureThreadRunning()) {
      mgr->Stop();
      PumpUntil([&] { return !mgr->IsMeasureThreadRunning(); });
    }
    relay.reset();
    easy.reset();
    if (app) app->ExitInstance();
    frameDevices.reset();
    app.reset();
    sim::UnregisterSimulatedDevices();
    if (WithStage()) sim::xystage::UnregisterSimulatedStage();
  }
  virtual bool WithStage() const { return false; }

  int Drive(plat::ui::Dialog& dlg) {
    const std::string kind = KindOf(dlg);
    ran.push_back(kind);
    if (script.empty()) {
      why.push_back("unexpected " + kind);
      return testsupport::RunDialog(dlg, {}, Press::Escape(), &why);
    }
    Step s = script.front();
    script.pop_front();
    running = &dlg;
    if (s.kind != kind) why.push_back("expected " + s.kind + ", got " + kind);
    if (s.whileOpen) {
      QTimer::singleShot(0, &dlg, s.whileOpen);
      return dlg.DoModal();
    }
    return testsupport::RunDialog(dlg, s.inputs, s.press, &why);
  }
  bool PumpUntil(const std::function<bool()>& done, int seconds = 30) { return shelltest::PumpUntil(done, seconds); }
  bool Told(const std::string& line) const { return std::find(told.begin(), told.end(), line) != told.end(); }
  QComboBox* Combo(int barId) { return shelltest::BarCombo(*frame, barId); }

  testsupport::TempDir dir;
  shelltest::BoxScript boxes;
  std::unique_ptr<CLumivexApp> app;
  program::ProgramDevices* program = nullptr;
  CMainFrame* frame = nullptr;
  std::optional<shell::ProgramFrameDevices> frameDevices;
  std::optional<shell::ProgramEasy> easy;
  std::optional<CTimeSpectrumRelay> relay;
  bool realSpectrumView = false;        // set by a fixture's constructor
  plat::ui::Dialog* running = nullptr;  // the step dialog last run
  std::deque<Step> script;
  std::vector<std::string> ran, why, told;
  std::vector<int> preMeas;
  std::deque<int> preMeasAnswers;  // of the pre-measurement dialog, in turn (then "measure")
};

Press Ok() { return Press::Button(plat::IDOK); }

// The operator's way from the excitation to the stop condition: no
// spectrum, a single emission at 520 nm, a peak count of 20.
std::deque<Step> WizardUpToTheStop() {
  return {
      {"excitation", {}, Ok()}, {"spectrum?", {}, Press::Button(7)},
      {"mode", {}, Ok()},       {"emission", {{CSMSetEmissionWavelengthDlg::kWavelength, std::string("520")}}, Ok()},
      {"time-range", {}, Ok()}, {"stop", {{CSMSetStopConditionDlg::kValue, std::string("20")}}, Ok()},
  };
}

TEST_F(EasyProgram, TheDevicesAreTheProgramsOwn) {
  shell::ProgramEasyDevices& d = easy->Devices();
  CDataManager& dm = app->m_DataManager;
  CCountingBoard* board = program->BoardOf(dm.GetSettings().UseBoard);
  ASSERT_NE(board, nullptr);
  ASSERT_EQ(d.Manager(), program->MeasManager());

  std::vector<std::string> names, units;
  std::vector<int> flags;
  board->GetStopConditionList(&names, &units, &flags);
  const program::EasyStopLists lists = d.StopConditionLists();
  EXPECT_EQ(lists.names, names);
  EXPECT_EQ(lists.units.size(), lists.names.size());
  EXPECT_EQ(lists.enabled.size(), lists.names.size());
  std::vector<std::string> ranges;
  board->GetTimeRangeList(&ranges);
  EXPECT_EQ(d.TimeRangeNames(), ranges);
  ASSERT_GT(ranges.size(), 2u);
  d.SetTimeRangeIndex(2);
  EXPECT_EQ(board->GetTimeRangeIndex(), 2);

  // With an LED the board's LED record is the light source's timing record;
  // its excitation field is not the LED's and is never taken.
  CZantorData& inst = program->Instrument()->Current();
  inst.m_lightSource = 0;
  CTimingSettingData* rec = const_cast<CTimingSettingData*>(d.TimingRecord());
  ASSERT_EQ(rec, &dm.GetBoardLEDTiming());
  for (int filter : {0, 1}) {
    rec->UseEXTFIL = filter;
    rec->EXWL = 300.0 + filter;
    EXPECT_EQ(d.BlockingFilter(), filter != 0);
    EXPECT_EQ(d.TimingExcitation(), std::nullopt);
  }
  // An external light's record gives its excitation wavelength.
  ASSERT_FALSE(dm.GetBoardExtLightTable().empty());
  inst.m_lightSource = 1;
  inst.m_extLightIndex = 0;
  (*dm.EditBoardExtLightTable())[0].EXWL = 405.0;
  EXPECT_EQ(d.TimingRecord(), &dm.GetBoardExtLightTable()[0]);
  EXPECT_EQ(d.TimingExcitation(), std::optional<double>(405.0));
  inst.m_lightSource = 0;

  for (int iris : {0, 1}) {
    inst.m_irisAuto = iris;
    EXPECT_EQ(d.IrisAutomatic(), iris != 0);
  }

  // An emission at the excitation is too close; one far off is not.
  CSMCondition c;
  c.LEDSelect = 0;
  c.MultiEMWL = EMWL_SINGLE;
  inst.m_lightSource = 0;
  c.MonochromatorWavelength = d.LedWavelength(0);
  EXPECT_FALSE(d.EmissionMarginOk(c));
  c.MonochromatorWavelength = d.LedWavelength(0) + 200.0;
  EXPECT_TRUE(d.EmissionMarginOk(c));

  frame->EnableMeasureCombos(false);
  EXPECT_FALSE(Combo(6018)->isEnabled());
  d.EnableBarCombos();
  EXPECT_TRUE(Combo(6018)->isEnabled());
}

TEST_F(EasyProgram, TheButtonLeadsThroughEveryStepToAMeasurementAndItsAnalysis) {
  script = {
      {"excitation", {{CSMSetExcitationWavelengthDlg::kCombo, 1}}, Ok()},
      {"spectrum?", {}, Press::Button(7)},
      {"mode", {}, Ok()},
      {"emission", {{CSMSetEmissionWavelengthDlg::kWavelength, std::string("520")}}, Ok()},
      {"time-range", {{CSMSetTimerangeDlg::kCombo, 1}}, Ok()},
      {"stop", {{CSMSetStopConditionDlg::kValue, std::string("20")}}, Ok()},
      {"confirm", {}, Ok()},
      // Without an IRF there is nothing to analyse yet: the IRF, then the sample again.
      {"finish", {}, Press::Button(CSMMeasureFinishDlg::kIrf)},
      {"finish", {}, Press::Button(CSMMeasureFinishDlg::kNextSample)},
      {"finish", {}, Press::Button(CSMMeasureFinishDlg::kAnalyze)},
      {"order", {{CSMSelectAnalyzeOrderDlg::kCombo, 1}}, Ok()},
      {"analysis-finish", {}, Press::Button(CSMAnalyzeFinishDlg::kCancel)},
  };
  ASSERT_TRUE(frame->IsCommandEnabledNow(cmd::kEasyMeasurement));
  ASSERT_TRUE(frame->RunCommand(cmd::kEasyMeasurement));
  EXPECT_EQ(boxes.Texts().front(), res::LoadString(13006));  // the sample prompt first
  ASSERT_TRUE(PumpUntil([&] { return app->m_bSupportMode == 0 && script.empty(); }))
      << ::testing::PrintToString(ran) << ::testing::PrintToString(why) << ::testing::PrintToString(boxes.Texts());
  EXPECT_TRUE(why.empty()) << ::testing::PrintToString(why);
  EXPECT_TRUE(Told("lifetime fit 0,1")) << ::testing::PrintToString(told);
  EXPECT_EQ(easy->Sequence().LastOrder(), 1);

  CDataManager& dm = app->m_DataManager;
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 2);
  EXPECT_EQ(dm.GetIRFProfileCount(), 1);
  EXPECT_EQ(boxes.Texts(),
            (std::vector<std::string>{res::LoadString(13006), res::LoadString(13005), res::LoadString(13004)}));
  const CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
  EXPECT_EQ(life.LEDSelect, 1);
  EXPECT_EQ(life.ExternalExcitationWavelength, easy->Devices().LedWavelength(1));
  EXPECT_EQ(life.MonochromatorWavelength, 520);
  EXPECT_EQ(life.TimeRangeIndex, 1);
  EXPECT_EQ(life.StopConditionIndex, 0);
  EXPECT_EQ(life.StopConditionValue[0], 20.0f);
  // The card without automatic iris asked for its pre-measurement.
  EXPECT_EQ(preMeas.front(), MEAS_TYPE_SM_LIFETIME) << ::testing::PrintToString(preMeas);
  // Over: the commands are back and the bar lists with them.
  EXPECT_TRUE(frame->IsCommandEnabledNow(cmd::kEasyMeasurement));
  EXPECT_TRUE(Combo(6018)->isEnabled());
}

TEST_F(EasyProgram, EditAddsCountsThroughTheAdditionalMeasurementDialog) {
  script = {
      {"excitation", {}, Ok()},
      {"spectrum?", {}, Press::Button(7)},
      {"mode", {}, Ok()},
      {"emission", {{CSMSetEmissionWavelengthDlg::kWavelength, std::string("520")}}, Ok()},
      {"time-range", {}, Ok()},
      {"stop", {{CSMSetStopConditionDlg::kValue, std::string("20")}}, Ok()},
      {"confirm", {}, Ok()},
      {"finish", {}, Press::Button(CSMMeasureFinishDlg::kEdit)},
      {"finish", {}, Press::Button(CSMMeasureFinishDlg::kFinish)},
  };
  std::vector<meas::StopCondition> offered;
  frame->Measurement()->onAddMeasureShown = [&offered](CLifetimeAddMeasureDlg& dlg) {
    offered.push_back({dlg.m_Stop.Condition, dlg.m_Stop.Value});
    if (auto* value = dlg.Control<QLineEdit>(CLifetimeAddMeasureDlg::IDC_VALUE)) value->setText("40");
    dlg.SendCommand(plat::IDOK);
  };
  ASSERT_TRUE(frame->RunCommand(cmd::kEasyMeasurement));
  ASSERT_TRUE(PumpUntil([&] { return app->m_bSupportMode == 0 && script.empty(); }))
      << ::testing::PrintToString(ran) << ::testing::PrintToString(why) << ::testing::PrintToString(boxes.Texts());
  EXPECT_TRUE(why.empty()) << ::testing::PrintToString(why);
  // The dialog offered the stored peak count; Add measured into the same profile.
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].Condition, 0);
  EXPECT_EQ(offered[0].Value, 20.0f);
  CDataManager& dm = app->m_DataManager;
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(*std::max_element(p->Counts.begin(), p->Counts.end()), 40.0);
  // The program's fill still describes the record while the sequence hosts
  // the manager: lit by an LED, not by external light.
  EXPECT_EQ(p->MeasCondition.ExcitationMode, 0);
}

TEST_F(EasyProgram, CancelOrAnInterruptEndsTheSequenceWithNothingStarted) {
  struct Case {
    const char* name;
    std::function<std::deque<Step>(shell::ProgramEasy&)> script;
  };
  const std::vector<Case> cases = {
      {"cancel at the excitation",
       [](shell::ProgramEasy&) {
         return std::deque<Step>{{"excitation", {}, Press::Button(plat::IDCANCEL)}};
       }},
      {"escape at the time range",
       [](shell::ProgramEasy&) {
         return std::deque<Step>{{"excitation", {}, Ok()},
                                 {"spectrum?", {}, Press::Button(7)},
                                 {"mode", {}, Ok()},
                                 {"emission", {}, Ok()},
                                 {"time-range", {}, Press::Escape()}};
       }},
      {"an interrupt closes the open step",
       [](shell::ProgramEasy& e) {
         return std::deque<Step>{{"excitation", {}, Ok()},
                                 {"spectrum?", {}, Press::Button(7)},
                                 {"mode", {}, Ok()},
                                 {"emission", {}, Ok()},
                                 {"time-range", {}, {}, [&e] { e.Sequence().CloseWizardDialogs(); }}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ran.clear();
    why.clear();
    script = c.script(*easy);
    const size_t steps = script.size();
    ASSERT_TRUE(frame->RunCommand(cmd::kEasyMeasurement));
    EXPECT_EQ(ran.size(), steps) << ::testing::PrintToString(ran);
    EXPECT_TRUE(why.empty()) << ::testing::PrintToString(why);
    EXPECT_EQ(app->m_bSupportMode, 0);
    EXPECT_FALSE(program->MeasManager()->IsMeasureThreadRunning());
    EXPECT_TRUE(Combo(6018)->isEnabled());
    EXPECT_TRUE(frame->IsCommandEnabledNow(cmd::kEasyMeasurement));
  }
  EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), 0);
}

TEST_F(EasyProgram, AnEndOutsideTheCommandGivesTheCommandsBack) {
  // After the spectrum the sequence goes on from the mode selection, which
  // the emission adjustment's Cancel posts.
  frame->DisableButtons();
  app->m_bSupportMode = 1;
  script = {{"mode", {}, Press::Button(plat::IDCANCEL)}};
  plat::SendMessage(frame->GetSafeHwnd(), WM_SM_SELECT_MODE, 0, 0);
  EXPECT_TRUE(why.empty()) << ::testing::PrintToString(why);
  EXPECT_EQ(ran, (std::vector<std::string>{"mode"}));
  EXPECT_EQ(app->m_bSupportMode, 0);
  EXPECT_TRUE(frame->Button(cmd::kEasyMeasurement)->isEnabled());
  EXPECT_TRUE(frame->Button(cmd::kLifetimeMeasurement)->isEnabled());
}

// The spectrum window of the program in the sequence.
class EasyProgramSpectrum : public EasyProgram {
 protected:
  EasyProgramSpectrum() { realSpectrumView = true; }
  // The scan's waits on a time of its own.
  struct SteppedClock : plat::Clock {
    uint32_t Now() override { return now.load(); }
    void Sleep(uint32_t ms) override {
      now += ms;
      std::this_thread::yield();
    }
    std::atomic<uint32_t> now{1000};
  } clock;
};

// After its spectrum the sequence's emission step shows the spectrum's peak:
// the emission adjustment shows it while the spectrum window has its cursor
// on it, and the emission dialog that follows offers it.
TEST_F(EasyProgramSpectrum, TheEmissionStepAfterItsSpectrumShowsThePeak) {
  program->MeasManager()->SetClock(&clock);
  std::string offered;
  script = {
      {"excitation", {}, Ok()},
      {"spectrum?", {}, Press::Button(plat::IDYES)},
      {"emission",
       {},
       Press::Escape(),
       [&] {
         offered = running->Control<QLineEdit>(CSMSetEmissionWavelengthDlg::kWavelength)->text().toStdString();
         running->EndDialog(1);
       }},
  };
  ASSERT_TRUE(frame->RunCommand(cmd::kEasyMeasurement));
  ASSERT_TRUE(PumpUntil([&] { return easy->FixEmissionDialog() != nullptr; }))
      << ::testing::PrintToString(ran) << ::testing::PrintToString(why) << ::testing::PrintToString(boxes.Texts());
  CDataManager& dm = app->m_DataManager;
  double peak = 0.0;
  {
    auto lock = dm.LockLists();
    ASSERT_EQ(dm.GetSpectProfileCount(), 1);
    const CSpectProfData* r = dm.GetSpectProfile(0);
    const auto top = std::max_element(r->Values.begin(), r->Values.end());
    ASSERT_GT(*top, 0.0);
    EXPECT_GE(*std::min_element(r->Values.begin(), r->Values.end()), 0.0);
    peak = r->Wavelength[static_cast<size_t>(top - r->Values.begin())];
  }
  EXPECT_NEAR(peak, sim::sample::kBandCentreNm, 5.0);
  const std::string shown = std::to_string(static_cast<int>(peak));
  CSMFixEmissionWavelengthDlg* fix = easy->FixEmissionDialog();
  EXPECT_DOUBLE_EQ(fix->Values().single, peak);
  EXPECT_EQ(fix->Control<QLabel>(CSMFixEmissionWavelengthDlg::kSingleValue)->text().toStdString(), shown + " nm");
  auto* view = dynamic_cast<CSpectMeasView*>(app->View(shell::ViewKind::kSpectrum));
  ASSERT_NE(view, nullptr);
  EXPECT_DOUBLE_EQ(view->EmissionWavelength, peak);
  EXPECT_EQ(easy->Sequence().Current().MonochromatorWavelength, static_cast<int>(peak));

  fix->SendCommand(plat::IDOK);
  ASSERT_TRUE(PumpUntil([&] { return app->m_bSupportMode == 0 && script.empty(); }))
      << ::testing::PrintToString(ran) << ::testing::PrintToString(why);
  EXPECT_TRUE(why.empty()) << ::testing::PrintToString(why);
  EXPECT_EQ(offered, shown);
  // Over: the window shows its own cursors and list again.
  EXPECT_FALSE(view->List.isHidden());
  EXPECT_FALSE(view->Cursor1Edit.isHidden());
}

TEST_F(EasyProgram, AClosedShutterNotConfirmedStartsNothing) {
  app->m_DataManager.EditSettings()->ConfirmShutterState = 1;
  CZantorData& inst = program->Instrument()->Current();
  inst.m_shutterAuto = 0;
  inst.m_shutterOpen = 0;
  boxes.answers = {plat::IDNO};
  ASSERT_TRUE(frame->RunCommand(cmd::kEasyMeasurement));
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{res::LoadString(14004)}));
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(app->m_bSupportMode, 0);
}

// At the measurement itself (wizard step 6) the pre-measurement dialog's
// Cancel ends the sequence with nothing measured; its Back returns to the
// outcome of the last decay.
TEST_F(EasyProgram, ThePreMeasurementAtTheMeasurementStepCanStillCancelOrGoBack) {
  std::deque<Step> toConfirmation = WizardUpToTheStop();
  toConfirmation.push_back({"confirm", {}, Ok()});
  struct Case {
    const char* name;
    std::deque<int> answers;  // step 4, then each start of a measurement
    std::deque<Step> after;
    int profiles;
  };
  const Case cases[] = {
      {"cancel", {PRE_MEAS_ADJUST_GO_ON, PRE_MEAS_ADJUST_CANCEL}, {}, 0},
      {"back",
       {PRE_MEAS_ADJUST_GO_ON, PRE_MEAS_ADJUST_GO_ON, PRE_MEAS_ADJUST_REOPEN_CONDITION},
       {{"finish", {}, Press::Button(CSMMeasureFinishDlg::kNextSample)},
        {"finish", {}, Press::Button(CSMMeasureFinishDlg::kFinish)}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->m_DataManager.DeleteAllProfiles();
    ran.clear();
    why.clear();
    script = toConfirmation;
    script.insert(script.end(), c.after.begin(), c.after.end());
    preMeasAnswers = c.answers;
    ASSERT_TRUE(frame->RunCommand(cmd::kEasyMeasurement));
    ASSERT_TRUE(PumpUntil([&] {
      return app->m_bSupportMode == 0 && !program->MeasManager()->IsMeasureThreadRunning();
    })) << ::testing::PrintToString(ran);
    EXPECT_TRUE(why.empty()) << ::testing::PrintToString(why);
    EXPECT_TRUE(script.empty()) << ::testing::PrintToString(ran);
    EXPECT_TRUE(preMeasAnswers.empty());
    EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), c.profiles);
    EXPECT_TRUE(frame->IsCommandEnabledNow(cmd::kEasyMeasurement));
  }
}

// The stop-condition step sets the time-spectrum flags as the lifetime
// command does: a time-resolved set from a range, measured by time, has its
// full-range spectrum; another condition clears what an opened set left.
TEST_F(EasyProgram, TheStopStepSetsTheTimeBasedStopFlag) {
  struct Case {
    const char* name;
    int mode;
    int before;
    int after;
  };
  const Case cases[] = {
      {"time-resolved by time", EMWL_TIME_SPECTRUM, 0, 1},
      {"single decay", EMWL_SINGLE, 1, 0},
  };
  CDataManager& dm = app->m_DataManager;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto sm = dm.EditSMCondition(0);
      sm->MultiEMWL = c.mode;
      sm->EMWLManual[2] = 0;
      sm->EMWLStart[2] = 500;
      sm->EMWLEnd[2] = 520;
      sm->EMWLStep[2] = 10;
      sm->StopConditionIndex = c.mode == EMWL_TIME_SPECTRUM ? 1 : 0;  // the card offers time only
      sm->StopConditionValue[1] = 5.0f;
    }
    dm.EditTimeSpectrumCond()->WindowsFlag = c.before;
    ran.clear();
    why.clear();
    script = {
        {"excitation", {}, Ok()},
        {"spectrum?", {}, Press::Button(7)},
        {"mode", {}, Ok()},
        {"emission", {}, Ok()},
        {"time-range", {}, Ok()},
        {"stop", {}, Ok()},
        {"confirm", {}, Press::Button(plat::IDCANCEL)},
    };
    ASSERT_TRUE(frame->RunCommand(cmd::kEasyMeasurement));
    EXPECT_TRUE(why.empty()) << ::testing::PrintToString(why);
    EXPECT_TRUE(script.empty()) << ::testing::PrintToString(ran);
    EXPECT_EQ(dm.GetTimeSpectrumCond().WindowsFlag, c.after);
  }
}

class EasyProgramWithStage : public EasyProgram {
 protected:
  bool WithStage() const override { return true; }
};

// "Multi" at the confirmation: the decay is measured at every teaching
// point, then the outcome dialog comes once.
TEST_F(EasyProgramWithStage, MultiMeasuresAtEveryTeachingPoint) {
  CDataManager& dm = app->m_DataManager;
  // Reading the settings turns the stage off; here it is in use, connected,
  // with "Multi" chosen in the measure menu.
  dm.EditAppSetting()->UseXYStage = 1;
  ASSERT_TRUE(program->ConnectStage());
  dm.EditSettings()->MeasMode = 1;
  const std::vector<std::pair<double, double>> points = {{2.0, 3.0}, {10.0, 4.0}, {6.0, 12.5}};
  const std::string teaching = dir / "points.tdf";
  shelltest::WriteTeachingFile(teaching, points);
  dm.EditSMCondition(0)->TeachingFile = teaching;  // what the chooser offers
  script = WizardUpToTheStop();
  script.insert(script.end(), {{"confirm", {}, Press::Button(CSMConfirmConditionDlg::kMulti)},
                               {"teaching-file", {}, Ok()},
                               {"finish", {}, Press::Button(CSMMeasureFinishDlg::kFinish)}});
  ASSERT_TRUE(frame->RunCommand(cmd::kEasyMeasurement));
  ASSERT_TRUE(PumpUntil([&] { return app->m_bSupportMode == 0 && script.empty(); }, 90))
      << ::testing::PrintToString(ran) << ::testing::PrintToString(why) << ::testing::PrintToString(boxes.Texts());
  EXPECT_TRUE(why.empty()) << ::testing::PrintToString(why);
  ASSERT_EQ(dm.GetLifetimeProfileCount(), static_cast<int>(points.size()));
  const CXYStage& stage = *program->Stage();
  for (int k = 0; k < static_cast<int>(points.size()); ++k) {
    SCOPED_TRACE(k);
    const CLifetimeProfData& p = *dm.GetLifetimeProfile(k);
    EXPECT_EQ(p.MeasCondition.StagePositionValid, 1);
    EXPECT_NEAR(p.MeasCondition.StagePositionX, stage.ClampPositionX(points[static_cast<size_t>(k)].first), 1e-3);
    EXPECT_NEAR(p.MeasCondition.StagePositionY, stage.ClampPositionY(points[static_cast<size_t>(k)].second), 1e-3);
    // Without an earlier decay each point keeps the wizard's stop: a peak of 20.
    EXPECT_GE(*std::max_element(p.Counts.begin(), p.Counts.end()), 20.0);
  }
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "finish"), 1);
}

}  // namespace
