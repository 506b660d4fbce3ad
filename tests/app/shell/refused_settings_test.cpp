// The program's start over the simulated devices with a settings value the
// device refuses: the mode selection shows the board's "is missing" text as
// always, and the instrument log and the program log name the key and the
// value that was refused. A refused value stays refused at the next try.
//
// The TDC library reads "Quillon-01.ini" beside the executable, so the test
// first moves itself into a private folder.
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/ShellDialogs.h"
#include "app/program/ProgramDevices.h"
#include "platform/core/log.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "sim/SimulatedDevices.h"
#include "sim/spectrograph/SimulatedSpectrograph.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/private_folder.h"
#include "tests/support/program_log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

const std::string g_dir = testsupport::RunFromPrivateFolder("LUMIVEX_REFUSED_SETTINGS_TEST_DIR", "refused-settings");
const bool g_moved = !g_dir.empty();

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct RefusedCase {
  const char* name;
  std::vector<std::string> settings;  // lines for the program's settings file
  std::string moduleFrom, moduleTo;   // a change of the module's settings file
  const char* shown;                  // the mode selection's text
  const char* logged;                 // what both logs name
};

const RefusedCase kCases[] = {
    {"CardQStopDelay",
     {"BoardConfig=0", "UseBoard=0", "[TCC900-ETC] QStopDelay=-1"},
     "",
     "",
     "TCC900 is missing",
     "[TCC900-ETC] QStopDelay=-1"},
    {"CardResetLength",
     {"BoardConfig=0", "UseBoard=0", "[TCC900-ETC] ResetLength=1234567890123456789012345678901234567890"},
     "",
     "",
     "TCC900 is missing",
     "[TCC900-ETC] ResetLength=1234567890123456789012345678901234567890"},
    {"ModuleRangeMode",
     {"BoardConfig=2", "UseBoard=2"},
     "TimeRange_00_12=0",
     "TimeRange_00_12=99",
     "Quillon-01 is missing",
     "[TimeRange] TimeRange_00_12=99"},
    {"ModuleRegisterLine",
     {"BoardConfig=2", "UseBoard=2"},
     "R00 0x0000001",
     "R00 garbage",
     "Quillon-01 is missing",
     "\"R00 garbage\""},
    // No duty spread keeps within a negative limit.
    {"ModuleDutyDiff",
     {"BoardConfig=2", "UseBoard=2"},
     "DutyDiff=5",
     "DutyDiff=-1",
     "Quillon-01 is missing",
     "[Other] DutyDiff=-1"},
};

class RefusedSettings : public ::testing::TestWithParam<RefusedCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_moved);
    res::SetLanguage(res::Language::kEnglish);
    sim::RegisterSimulatedDevices();
  }
  void TearDown() override {
    sim::UnregisterSimulatedDevices();
    // The next test finds the module's shipped settings.
    std::filesystem::copy_file(testsupport::SourcePath("app/resources/defaults/Quillon-01.ini"),
                               plat::JoinPath(g_dir, "Quillon-01.ini"),
                               std::filesystem::copy_options::overwrite_existing);
  }

  // Starts the program over the simulated devices, clicks the mode
  // selection's OK presses times (acquisition), then ends it with Cancel
  // (analysis only); the dialog's text after each OK.
  std::vector<std::string> StartPressingOk(int presses) {
    shelltest::BoxScript boxes;
    std::vector<std::string> shown;
    CLumivexApp::Options o = shelltest::StartOptions(dir.path());
    o.runModeSelect = [&shown, presses](CModeSelect& dlg) {
      QTimer::singleShot(0, [&] {
        for (int press = 0; press < presses; ++press) {
          QTest::mouseClick(dlg.GetDlgItem(plat::IDOK), Qt::LeftButton);
          shown.push_back(dlg.GetDlgItem(CModeSelect::kErrorText)->property("plainText").toString().toStdString());
        }
        dlg.reject();
      });
      return dlg.DoModal();
    };
    CLumivexApp app(std::make_unique<program::ProgramDevices>());
    EXPECT_TRUE(app.InitInstance(o));
    EXPECT_FALSE(app.DevicesReady());
    app.ExitInstance();
    return shown;
  }

  testsupport::ProgramLog logs;
  testsupport::TempDir dir{"refused-settings"};
};

using RefusedSettingsSpectrograph = RefusedSettings;

TEST_P(RefusedSettings, TheStartSaysTheDeviceIsMissingAndTheLogsNameTheValue) {
  const RefusedCase& c = GetParam();
  std::vector<std::string> settings = {"WarmUpTime=0", "[ApplicationSetting] UseXYStage=0", "[Zantor] MakeErrorLog=1"};
  settings.insert(settings.end(), c.settings.begin(), c.settings.end());
  shelltest::MakeProgramFolder(dir.path(), settings);
  const std::string moduleFile = plat::JoinPath(g_dir, "Quillon-01.ini");
  std::string module = ReadText(testsupport::SourcePath("app/resources/defaults/Quillon-01.ini"));
  if (!c.moduleFrom.empty()) {
    const size_t at = module.find(c.moduleFrom);
    ASSERT_NE(at, std::string::npos);
    module.replace(at, c.moduleFrom.size(), c.moduleTo);
  }
  std::ofstream(moduleFile, std::ios::binary) << module;
  plat::FlushProfileCache(moduleFile);

  const std::vector<std::string> shown = StartPressingOk(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.front(), c.shown);
  EXPECT_NE(logs.Text().find(c.logged), std::string::npos) << logs.Text();
  std::string instrumentLog;
  for (const auto& e : std::filesystem::directory_iterator(plat::LogFolder()))
    if (e.path().filename().string().rfind("ZantorErr-", 0) == 0) instrumentLog += ReadText(e.path());
  EXPECT_NE(instrumentLog.find(c.logged), std::string::npos) << instrumentLog;
}

INSTANTIATE_TEST_SUITE_P(Values, RefusedSettings, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

// A spectrograph model the plug-in does not know, on a port that answers:
// every OK of the mode selection refuses it, not only the first.
TEST_F(RefusedSettingsSpectrograph, AnUnknownModelIsRefusedAtEveryOk) {
  shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0", "BoardConfig=0", "UseBoard=0", "MonochromatorType=1",
                                            "[ApplicationSetting] UseXYStage=0"});
  const std::string pluginIni = plat::JoinPath(g_dir, "Monarel.ini");
  std::ofstream(pluginIni, std::ios::binary) << "[Device]\r\nModel=SP-9999\r\n[SP-9999]\r\nPortName=COM7\r\n";
  plat::FlushProfileCache(pluginIni);
  ASSERT_TRUE(sim::StartSimulatedSpectrograph(pluginIni));

  const std::vector<std::string> shown = StartPressingOk(2);
  sim::StopSimulatedSpectrograph();
  std::filesystem::remove(pluginIni);
  EXPECT_EQ(shown, (std::vector<std::string>{"Monarel is missing", "Monarel is missing"}));
}

}  // namespace
