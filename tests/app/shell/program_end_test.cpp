// The end of the program while a measurement runs: the worker is cancelled
// and joined before the data manager lets its records go, so that nothing
// writes into a freed record (the sanitizer build sees every such write).
// The end after the settings file went: it is written whole again. An end
// without the frame's close lets no window paint the data it frees. The end
// on a full disk tells that the settings were not written.
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/measurement/MeasManager.h"
#include "app/resources/StringTable.h"
#include "app/shell/MainFrame.h"
#include "app/program/ShellText.h"
#include "app/shell/ProgramWiring.h"
#include "app/program/ProgramDevices.h"
#include "app/shell/MeasDialogsWiring.h"
#include "app/shell/ShellDialogs.h"
#include "app/views/irf/IrfMeasView.h"
#include "platform/core/numconv.h"
#include "platform/core/profile.h"
#include "sim/SampleHooks.h"
#include "sim/SimulatedDevices.h"
#include "sim/zantor/control_unit.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/program_log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

TEST(ProgramEnd, AMeasurementStillRunningIsCancelledAndJoinedBeforeTheRecordsGo) {
  shelltest::BoxScript boxes;  // the boxes' default answers
  res::SetLanguage(res::Language::kEnglish);
  sim::RegisterSimulatedDevices();
  testsupport::TempDir dir;
  shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0", "ConfirmShutterState=0"});
  shell::Program::Settings settings;
  settings.handPlacement = [](char placement) { sim::PlaceExcitationPolarizerByHand(placement); };
  auto program = std::make_unique<shell::Program>(std::move(settings));
  CLumivexApp::Options o = shelltest::StartOptions(dir.path());
  ASSERT_TRUE(program->Start(o, {}));
  CLumivexApp& app = program->App();
  ASSERT_TRUE(app.DevicesReady());
  CDataManager& dm = app.m_DataManager;
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.MultiEMWL = EMWL_SINGLE;
  c.StopConditionIndex = 1;  // by time: it runs far longer than the test
  c.StopConditionValue[1] = 600.0f;
  dm.SetLifetimeMeasCond(c);
  app.m_ConditionDialogs.lifetime = [](CLifetimeMeasCond&, const shell::ConditionDialogContext&) { return 1; };
  // The card's pre-measurement check: the operator measures.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* d = dynamic_cast<CRateCheckDlg*>(QApplication::activeModalWidget())) d->SendCommand(plat::IDOK);
  });
  answer.start(20);

  CMeasManager& mgr = *program->Devices().MeasManager();
  ASSERT_TRUE(app.MainFrame()->RunCommand(program::cmd::kLifetimeMeasurement));
  ASSERT_TRUE(
      shelltest::PumpUntil([&] { return mgr.GetDecayProgress().elapsed > 0 && dm.GetLifetimeProfileCount() == 1; }));
  ASSERT_TRUE(mgr.IsMeasureThreadRunning());

  boxes.asked.clear();
  program->Exit();
  // Ended as a cancel with the light off, the worker joined; no failure was
  // reported.
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  EXPECT_TRUE(mgr.LightOffAtEnd());
  const sim::zantor::InstrumentState unit = sim::SimulatedControlUnit()->State();
  EXPECT_FALSE(unit.ledOn);
  EXPECT_FALSE(unit.shutterOpen);
  EXPECT_TRUE(boxes.asked.empty()) << ::testing::PrintToString(boxes.Texts());
  program.reset();
  sim::UnregisterSimulatedDevices();
}

// The settings file deleted while the program runs: the end writes it whole
// again, what was only read at the start (the monochromator's limits, the
// instrument's tables) with the values of the run, and the log says so.
TEST(ProgramEnd, ASettingsFileDeletedWhileItRunsIsWrittenWholeAtTheEnd) {
  shelltest::BoxScript boxes;
  res::SetLanguage(res::Language::kEnglish);
  sim::RegisterSimulatedDevices();
  testsupport::TempDir dir;
  testsupport::ProgramLog log;
  const std::string ini = shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0"});
  std::vector<std::pair<std::string, std::string>> read;
  for (const std::string& section : plat::ProfileSectionNames(ini))
    for (const std::string& key : plat::ProfileKeyNames(section, ini)) read.emplace_back(section, key);
  ASSERT_GT(read.size(), 100u);
  auto program = std::make_unique<shell::Program>();
  ASSERT_TRUE(program->Start(shelltest::StartOptions(dir.path()), {}));
  ASSERT_TRUE(program->App().DevicesReady());
  program->App().m_DataManager.EditSettings()->MoveWLWait = 1234;  // a value of this run
  ASSERT_EQ(::unlink(ini.c_str()), 0);
  program->Exit();
  program.reset();
  sim::UnregisterSimulatedDevices();

  for (const auto& [section, key] : read)
    EXPECT_TRUE(plat::ProfileKeyExists(section, key, ini)) << section << " " << key;
  EXPECT_EQ(plat::GetProfileString("Monochromator", "MinWL", "", ini), "200.0");
  EXPECT_EQ(plat::GetProfileString("Monochromator", "MaxWL", "", ini), "900.0");
  EXPECT_EQ(plat::GetProfileString("DataManager", "MoveWLWait", "", ini), "1234");
  EXPECT_NE(log.Text().find("Settings file " + ini + " was gone"), std::string::npos) << log.Text();
  EXPECT_TRUE(boxes.asked.empty()) << ::testing::PrintToString(boxes.Texts());
}

// The end on a full disk: the settings file cannot be written. It keeps its
// previous contents, the log has each failed write (the data manager's, the
// instrument's, the card's), and the operator is told once which file kept
// its old settings.
TEST(ProgramEnd, SettingsThatCannotBeWrittenAtTheEndAreToldOfAndTheFileKeepsItsContents) {
  shelltest::BoxScript boxes;
  res::SetLanguage(res::Language::kEnglish);
  sim::RegisterSimulatedDevices();
  testsupport::TempDir dir;
  testsupport::ProgramLog log;
  const std::string ini = shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0", "ConfirmShutterState=0"});
  auto program = std::make_unique<shell::Program>();
  ASSERT_TRUE(program->Start(shelltest::StartOptions(dir.path()), {}));
  ASSERT_TRUE(program->App().DevicesReady());
  program->App().m_DataManager.EditSettings()->MoveWLWait = 1234;  // a value of this run
  const std::string before = testsupport::ReadBytes(ini);
  // Room for the log's lines, none for a whole settings file.
  const std::size_t room = log.Text().size() + 2000;
  ASSERT_GT(before.size(), room);
  boxes.asked.clear();
  {
    testsupport::FileSizeLimit full(room);
    program->Exit();
    program.reset();
  }
  sim::UnregisterSimulatedDevices();

  EXPECT_EQ(testsupport::ReadBytes(ini), before);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                               plat::Format(res::LoadString(program::text::kSettingsNotWritten).c_str(), ini.c_str())});
  for (const char* line :
       {"Settings could not be written to ", "Instrument settings not written to ", "Card settings not written to "})
    EXPECT_NE(log.Text().find(line + ini), std::string::npos) << line << "\n" << log.Text();
}

// A start that fails after the windows opened, or an end from outside,
// reaches the shut-down without the frame's close: the windows are closed
// before the data goes, for the detector's notice lets them paint.
TEST(ProgramEnd, AnEndWithoutTheFramesCloseClosesTheWindowsBeforeTheirDataGoes) {
  shelltest::BoxScript boxes;
  res::SetLanguage(res::Language::kEnglish);
  sim::RegisterSimulatedDevices();
  testsupport::TempDir dir;
  shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0", "ConfirmShutterState=0"});
  auto program = std::make_unique<shell::Program>();
  ASSERT_TRUE(
      program->Start(shelltest::StartOptions(dir.path()), testsupport::TestDataDir() + "/tessellib/irf_v1.irf"));
  auto* view = dynamic_cast<CIRFMeasView*>(program->App().View(shell::ViewKind::kIrf));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(program->App().m_DataManager.GetIRFProfileCount(), 1);
  view->Graph()->update();  // a paint is due
  program->Exit();
  EXPECT_EQ(program->App().View(shell::ViewKind::kIrf), nullptr);
  program.reset();
  sim::UnregisterSimulatedDevices();
}

// An interrupt still being handled at the end refreshes the frame's shutter
// buttons after the frame's own end: what it queued for the UI thread is
// dropped with the program, not run on it once it is gone.
TEST(ProgramEnd, AShutterRefreshQueuedAtTheEndIsDroppedWithTheProgram) {
  shelltest::BoxScript boxes;
  res::SetLanguage(res::Language::kEnglish);
  sim::RegisterSimulatedDevices();
  testsupport::TempDir dir;
  shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0", "ConfirmShutterState=0"});
  auto program = std::make_unique<shell::Program>();
  ASSERT_TRUE(program->Start(shelltest::StartOptions(dir.path()), {}));
  program->Exit();
  // As the notification thread's refresh does while the windows still stand.
  EXPECT_EQ(program->Devices().Instrument()->RefreshStatus(), 1);
  program.reset();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  sim::UnregisterSimulatedDevices();
}

}  // namespace
