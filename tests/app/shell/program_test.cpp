// The program as main() starts it, on the simulators: its own wiring of the
// windows, the main frame's commands and the devices. Every command the
// operator can reach runs a handler; a measurement shows and ends its state
// on the command bar; a board that did not open keeps its settings file.
#include "app/shell/ProgramWiring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <typeinfo>

#include "app/instrument/ui/IRQ1WarningDlg.h"
#include "app/instrument/ui/IRQInternalProcDlg.h"
#include "app/instrument/ui/IrisSetting.h"
#include "app/measurement/MeasManager.h"
#include "app/resources/StringTable.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "app/program/ProgramDevices.h"
#include "app/shell/SaveDialogs.h"
#include "app/shell/ShellDialogs.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/spectrum/TimeWindows.h"
#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "platform/core/profile.h"
#include "platform/ui/dialogs.h"
#include "sim/SampleHooks.h"
#include "sim/SimulatedDevices.h"
#include "sim/tcc900/TCC900Card.h"
#include "sim/zantor/control_unit.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/meas_worker_state.h"

namespace {

namespace cmd = program::cmd;
namespace fs = std::filesystem;

// Ends every modal dialog that opens, as the operator would close it, after
// the hook had its look (a hook that returns true ends the dialog itself).
class ModalCloser {
 public:
  using Hook = std::function<bool(QWidget*)>;
  ModalCloser() {
    m_Timer.setInterval(20);
    QObject::connect(&m_Timer, &QTimer::timeout, [this] { Tick(); });
    m_Timer.start();
  }
  Hook hook;
  std::vector<std::string> seen;  // the class of each modal dialog, in turn

 private:
  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr) return;
    if (w != m_Last) {
      m_Last = w;
      m_Tried = false;
      seen.push_back(typeid(*w).name());
      if (hook && hook(w)) return;
    }
    // The close box first; a dialog that ignores it is hidden.
    if (!m_Tried) {
      m_Tried = true;
      w->close();
    } else {
      w->hide();
    }
  }
  QTimer m_Timer;
  QWidget* m_Last = nullptr;
  bool m_Tried = false;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    plat::ClearAskedMessageBoxes();
    sim::RegisterSimulatedDevices();
    plat::ui::SetFileDialogScript([this](const plat::ui::FileDialogRequest& r) -> std::optional<std::string> {
      fileDialogs.push_back(r.caption);
      return std::nullopt;
    });
  }
  void TearDown() override {
    if (program) {
      if (CMeasManager* mgr = program->Devices().MeasManager(); mgr && mgr->IsMeasureThreadRunning()) {
        mgr->Stop();
        shelltest::PumpUntil([&] { return !mgr->IsMeasureThreadRunning(); });
      }
      program->Exit();
    }
    program.reset();
    plat::ui::SetFileDialogScript(nullptr);
    sim::UnregisterSimulatedDevices();
  }

  // Starts the program in its folder; acquisition: the mode dialog's OK,
  // else its Cancel (Analyze Mode). An OK that fails is followed by Cancel.
  bool Start(std::vector<std::string> settings, bool acquisition = true, const std::string& dataFile = {}) {
    settings.insert(settings.begin(), {"WarmUpTime=0", "ConfirmShutterState=0"});
    ini = shelltest::MakeProgramFolder(dir.path(), settings);
    shell::Program::Settings s;
    s.handPlacement = [](char placement) { sim::PlaceExcitationPolarizerByHand(placement); };
    program = std::make_unique<shell::Program>(std::move(s));
    shelltest::SimulatedSettling(program->Devices());
    if (beforeStart) beforeStart(*program);
    CLumivexApp::Options o = shelltest::StartOptions(dir.path());
    o.runModeSelect = [acquisition](CModeSelect& dlg) {
      std::function<void()> press = [&dlg, acquisition] { dlg.SendCommand(acquisition ? plat::IDOK : plat::IDCANCEL); };
      QTimer::singleShot(0, press);
      // A failed start leaves the dialog open with its buttons on again:
      // then Analyze Mode.
      QTimer again;
      QObject::connect(&again, &QTimer::timeout, [&dlg] {
        QWidget* ok = dlg.GetDlgItem(plat::IDOK);
        if (QApplication::activeModalWidget() == &dlg && ok != nullptr && ok->isEnabled())
          dlg.SendCommand(plat::IDCANCEL);
      });
      again.start(200);
      return dlg.DoModal();
    };
    return program->Start(o, dataFile);
  }
  CMainFrame& Frame() { return *program->App().MainFrame(); }
  QComboBox* Combo(int barId) { return shelltest::BarCombo(Frame(), barId); }
  bool Visible(int id) { return !Frame().Button(id)->isHidden(); }
  std::string Data(const std::string& rel) { return testsupport::TestDataDir() + "/" + rel; }

  testsupport::TempDir dir;
  std::string ini;
  std::unique_ptr<shell::Program> program;
  shelltest::BoxScript boxes;  // default answers, or these in turn
  std::vector<std::string> fileDialogs;
  std::function<void(shell::Program&)> beforeStart;  // the program made, not started
  meastest::VirtualClock clock;                      // for beforeStart; outlives the program
};

template <class T>
bool Is(const std::string& name) {
  return name == typeid(T).name();
}

TEST_F(ProgramTest, EveryEnabledCommandHasAHandlerThatRuns) {
  // A decay named on the command line: the time-resolved spectrum command is on.
  const std::string decay = dir / "decay.dat";
  fs::copy_file(Data("tessellib/decay_v9.dat"), decay);
  ASSERT_TRUE(Start({"AnisotrophyMeasure=1", "SaveNameHistory0=alpha", "SaveNameHistory1=beta"}, true, decay))
      << ::testing::PrintToString(boxes.Texts());
  CLumivexApp& app = program->App();
  ASSERT_TRUE(app.DevicesReady()) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(app.m_DataManager.GetLifetimeProfileCount(), 1);
  CMainFrame& f = Frame();
  f.UpdateCommandUI();

  ModalCloser closer;
  std::vector<std::string> history;
  struct Shutter {
    bool openWhileRegulating = false, closedAfter = false;
  } shutter;
  closer.hook = [&](QWidget* w) {
    if (auto* save = dynamic_cast<CSaveZelDlg*>(w)) {
      auto* names = save->Control<QComboBox>(CSaveZelDlg::kName);
      for (int i = 0; names && i < names->count(); ++i) history.push_back(names->itemText(i).toStdString());
    }
    if (auto* iris = dynamic_cast<CIrisSetting*>(w)) {
      // The operator opens the shutter by hand: the frame's buttons follow.
      iris->Control<QRadioButton>(CIrisSetting::kShutterManualId)->click();
      iris->Control<QRadioButton>(CIrisSetting::kShutterOpenId)->click();
      shutter.openWhileRegulating =
          f.Button(cmd::kShutterOpen)->isChecked() && f.Button(cmd::kShutterOpen)->isEnabled();
    }
    return false;
  };

  std::vector<int> ran;
  for (int id : f.CommandIds()) {
    if (id == cmd::kExit || !f.IsCommandEnabledNow(id)) continue;
    SCOPED_TRACE(id);
    const size_t before = closer.seen.size();
    EXPECT_TRUE(f.HasHandler(id));
    EXPECT_TRUE(f.RunCommand(id));
    ran.push_back(id);
    if (id == cmd::kIntensityRegulation) {
      // Its dialog on the instrument; closed, the shutter is closed again.
      ASSERT_GT(closer.seen.size(), before);
      EXPECT_TRUE(Is<CIrisSetting>(closer.seen[before]));
      shutter.closedAfter = f.Button(cmd::kShutterClose)->isChecked();
    }
    if (id == cmd::kPageSetup) {
      ASSERT_GT(closer.seen.size(), before);
      EXPECT_TRUE(Is<QPageSetupDialog>(closer.seen[before]) || Is<QPrintDialog>(closer.seen[before]))
          << closer.seen[before];
    }
  }
  for (int id : {cmd::kEasyMeasurement,
                 cmd::kSpectrumMeasurement,
                 cmd::kLifetimeMeasurement,
                 cmd::kIrfMeasurement,
                 cmd::kTimeResolvedSpectrum,
                 cmd::kSave,
                 cmd::kIntensityRegulation,
                 cmd::kLightSourceSetting,
                 cmd::kShutterOpen,
                 cmd::kShutterClose,
                 cmd::kTile,
                 cmd::kSpectrumFileNames,
                 cmd::kLifetimeFileNames,
                 cmd::kAbout,
                 cmd::kFileOpen,
                 cmd::kFileSave,
                 cmd::kFileSaveAs,
                 cmd::kPrint,
                 cmd::kPageSetup,
                 cmd::kToolBar,
                 cmd::kStatusBar,
                 cmd::kTcc900Setting})
    EXPECT_NE(std::find(ran.begin(), ran.end(), id), ran.end()) << id << " was not enabled";
  EXPECT_TRUE(shutter.openWhileRegulating);
  EXPECT_TRUE(shutter.closedAfter);
  // The save dialog offers the names saved before.
  ASSERT_GE(history.size(), 2u);
  EXPECT_EQ(history[0], "alpha");
  EXPECT_EQ(history[1], "beta");
  EXPECT_EQ(f.Action(cmd::kPrint)->shortcut(), QKeySequence(QKeySequence::Print));
  // A new time unit reaches the time-resolved-spectrum window (opened above).
  QComboBox* unit = Combo(212);
  unit->setCurrentIndex(3);
  emit unit->activated(3);
  ASSERT_TRUE(shelltest::PumpUntil(
      [&] { return app.m_DataManager.GetTimeSpectrumCond().XUnit == spectrum::tres::UnitFactor(3); }));
  EXPECT_FALSE(f.HasHandler(cmd::kCountingRate));  // disabled, no handler

  // Exit goes through the close processing (the data not saved): the
  // devices are shut down.
  boxes.asked.clear();
  boxes.answers = {plat::IDNO};
  EXPECT_TRUE(f.RunCommand(cmd::kExit));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{res::LoadString(13000)});
  EXPECT_FALSE(program->Devices().Instrument()->IsInitialized());
}

TEST_F(ProgramTest, AMeasurementShowsItsStateOnTheCommandBarAndGivesTheSelectorsBack) {
  ASSERT_TRUE(Start({"AnisotrophyMeasure=1"}));
  CLumivexApp& app = program->App();
  ASSERT_TRUE(app.DevicesReady()) << ::testing::PrintToString(boxes.Texts());
  CMainFrame& f = Frame();
  CMeasManager& mgr = *program->Devices().MeasManager();
  CDataManager& dm = app.m_DataManager;
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.MultiEMWL = EMWL_SINGLE;
  c.StopConditionIndex = 1;  // time: it runs until cancelled
  c.StopConditionValue[1] = 60.0f;
  dm.SetLifetimeMeasCond(c);
  QComboBox* board = Combo(204);
  QComboBox* kind = Combo(6018);
  ASSERT_TRUE(board->isEnabled());
  ASSERT_TRUE(kind->isEnabled());

  ModalCloser closer;
  // The condition dialog and the card's pre-measurement check: OK.
  closer.hook = [](QWidget* w) {
    if (auto* d = dynamic_cast<CLifetimeMeasConditionDlg*>(w))
      d->SendCommand(plat::IDOK);
    else if (auto* r = dynamic_cast<CRateCheckDlg*>(w))
      r->SendCommand(plat::IDOK);
    else
      return false;
    return true;
  };
  int addQuestions = 0;
  f.Measurement()->onAddMeasureShown = [&addQuestions](CLifetimeAddMeasureDlg& dlg) {
    ++addQuestions;
    dlg.SendCommand(plat::IDCANCEL);
  };
  ASSERT_TRUE(f.RunCommand(cmd::kLifetimeMeasurement));
  ASSERT_TRUE(shelltest::PumpUntil([&] { return Visible(cmd::kPause); })) << ::testing::PrintToString(boxes.Texts());
  EXPECT_FALSE(Visible(cmd::kLifetimeMeasurement));
  EXPECT_TRUE(Visible(cmd::kCancel));
  EXPECT_FALSE(board->isEnabled());
  // While it runs, what is enabled has its handler too.
  for (int id : f.CommandIds()) {
    if (f.IsCommandEnabledNow(id)) {
      EXPECT_TRUE(f.HasHandler(id)) << id;
    }
  }

  // The cover opened: paused under its warning, and the button then offers
  // to resume.
  bool pausedInWarning = false;
  closer.hook = [&](QWidget* w) {
    if (dynamic_cast<CIRQ1WarningDlg*>(w) == nullptr) return false;
    pausedInWarning = testsupport::WorkerState(mgr).pause.load() == 1;
    sim::SimulatedControlUnit()->CloseCover();
    static_cast<CIRQ1WarningDlg*>(w)->SendCommand(plat::IDOK);  // it asks the cover again
    return true;
  };
  sim::SimulatedControlUnit()->OpenCover();
  ASSERT_TRUE(shelltest::PumpUntil([&] { return pausedInWarning && QApplication::activeModalWidget() == nullptr; }));
  QAbstractButton* pause = f.Button(cmd::kPause);
  EXPECT_TRUE(pause->isChecked());
  EXPECT_EQ(pause->text().toStdString(), "Resume");
  EXPECT_FALSE(Visible(cmd::kLifetimeMeasurement));
  // The operator's next press resumes.
  pause->click();
  EXPECT_EQ(testsupport::WorkerState(mgr).pause.load(), 0);
  EXPECT_FALSE(pause->isChecked());
  EXPECT_EQ(pause->text().toStdString(), "Pause");

  // Cancel: the wait window until the end processing has run.
  f.Button(cmd::kCancel)->click();
  ASSERT_NE(f.Measurement()->WaitWindow(), nullptr);
  EXPECT_TRUE(f.Measurement()->WaitWindow()->isVisible());
  ASSERT_TRUE(shelltest::PumpUntil([&] { return !app.Devices().IsMeasuring() && addQuestions > 0; }));
  ASSERT_TRUE(shelltest::PumpUntil([&] { return Visible(cmd::kLifetimeMeasurement); }));
  EXPECT_EQ(f.Measurement()->WaitWindow(), nullptr);
  EXPECT_FALSE(Visible(cmd::kPause));
  EXPECT_FALSE(Visible(cmd::kCancel));
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 1);
  // The selectors are back, and IRF Measurement follows the kind.
  EXPECT_TRUE(board->isEnabled());
  EXPECT_TRUE(kind->isEnabled());
  EXPECT_TRUE(f.Button(cmd::kIrfMeasurement)->isEnabled());
  kind->setCurrentIndex(1);
  emit kind->activated(1);
  ASSERT_TRUE(shelltest::PumpUntil([&] { return app.m_nMeasKind == 1; }));
  EXPECT_FALSE(f.Button(cmd::kIrfMeasurement)->isEnabled());
  EXPECT_FALSE(f.RunCommand(cmd::kIrfMeasurement));
  kind->setCurrentIndex(0);
  emit kind->activated(0);
  ASSERT_TRUE(shelltest::PumpUntil([&] { return app.m_nMeasKind == 0; }));
  EXPECT_TRUE(f.Button(cmd::kIrfMeasurement)->isEnabled());
}

// Without the instrument (its DummyMode) the cover interrupt of the
// maintenance key Ctrl+1 shows the cover warning, and the counting rates
// that follow raise no over-light protection: the card's trigger counter is
// never taken for the detector's.
TEST_F(ProgramTest, InDummyModeTheCoverKeyShowsTheWarningAndNoOverLight) {
  // The rate monitor's seconds pass at once.
  beforeStart = [this](shell::Program& p) { p.Devices().MeasManager()->SetClock(&clock); };
  ASSERT_TRUE(Start({"[Zantor] DummyMode=1"}));
  CLumivexApp& app = program->App();
  ASSERT_TRUE(app.DevicesReady()) << ::testing::PrintToString(boxes.Texts());
  CMainFrame& f = Frame();
  f.show();
  ModalCloser closer;
  closer.hook = [](QWidget* w) {
    if (auto* warning = dynamic_cast<CIRQ1WarningDlg*>(w)) {
      warning->SendCommand(plat::IDOK);  // closed at once without the instrument
      return true;
    }
    return false;
  };
  QTest::keyClick(&f, Qt::Key_1, Qt::ControlModifier);
  // Ten readings of the monitor: two of its averaging windows.
  const uint32_t from = clock.Now();
  ASSERT_TRUE(shelltest::PumpUntil([&] { return clock.Now() - from > 10000 && closer.seen.size() >= 1; }, 20));
  shelltest::PumpUntil([] { return false; }, 1);
  ASSERT_FALSE(closer.seen.empty());
  EXPECT_TRUE(Is<CIRQ1WarningDlg>(closer.seen.front()));
  for (const std::string& seen : closer.seen) EXPECT_FALSE(Is<CIRQInternalProcDlg>(seen)) << "an over-light notice";
  EXPECT_EQ(testsupport::WorkerState(*program->Devices().MeasManager()).overRate.load(), 0);
  EXPECT_TRUE(app.DevicesReady());
}

TEST_F(ProgramTest, ACardThatDidNotOpenKeepsItsSettingsFile) {
  sim::SimulatedCard()->FailInitialise(true);
  ASSERT_TRUE(Start({"[TCC900-TimeRange] TimeRange=7", "[TCC900-ETC] QStopDelay=77"}));
  CLumivexApp& app = program->App();
  // "TCC900 is missing": the program went on in Analyze Mode.
  EXPECT_FALSE(app.DevicesReady());
  EXPECT_TRUE(Frame().RunCommand(cmd::kExit));
  plat::FlushProfileCache(ini);
  EXPECT_EQ(plat::GetProfileString("TCC900-TimeRange", "TimeRange", "", ini), "7");
  EXPECT_EQ(plat::GetProfileString("TCC900-ETC", "QStopDelay", "", ini), "77");
}

TEST_F(ProgramTest, ADataFileThatCannotBeReadEndsTheStart) {
  const std::string bad = dir / "broken.dat";
  testsupport::WriteBytes(bad, "not a profile\r\n");
  EXPECT_FALSE(Start({}, false, bad));
  const std::vector<std::string> asked = boxes.Texts();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "Data read has failed."), asked.end());
}

}  // namespace
