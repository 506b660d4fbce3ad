// The command rules as the running frame applies them: the state the
// application reads from its devices and data, and the buttons and menu
// items the frame enables from it.
#include <QAbstractButton>
#include <QAction>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ShellDialogs.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace cmd = program::cmd;

struct StateDevices : shelltest::FakeDevices {
  bool polarizer = false, adjusting = false;
  // Counts the questions, so that a test can prove when the polarizer is not asked.
  int polarizerQueries = 0;
  bool EmissionPolarizerConnected() override {
    ++polarizerQueries;
    return polarizer;
  }
  bool TdcTimingAdjustActive() const override { return adjusting; }
};

class CommandStateTest : public ::testing::Test {
 protected:
  // acquisition decides which button is pressed in the mode dialog. The devices become ready in
  // that mode only, and the last assertion ties the two together.
  void Start(bool acquisition, std::vector<std::string> settings = {}) {
    res::SetLanguage(res::Language::kEnglish);
    // Given settings come after the defaults and win.
    settings.insert(settings.begin(), {"WarmUpTime=0", "AnisotrophyMeasure=1"});
    shelltest::MakeProgramFolder(dir.path(), settings);
    auto owned = std::make_unique<StateDevices>();
    // Valid until app is reset, since the app owns the devices from the next line on.
    devices = owned.get();
    app = std::make_unique<CLumivexApp>(std::move(owned));
    CLumivexApp::Options o;
    o.executablePath = dir / "Lumivex";
    o.runtimeFolder = dir / "run";
    o.systemJapanese = false;
    o.showMainWindow = false;
    o.runModeSelect = shelltest::PressModeSelect(acquisition);
    // An empty function takes the place of the warm-up, so the start does not wait for it.
    o.runWarmUp = [](int) {};
    ASSERT_TRUE(app->InitInstance(o));
    ASSERT_EQ(app->DevicesReady(), acquisition);
  }
  void TearDown() override {
    if (app) app->ExitInstance();
  }
  CDataManager& data() { return app->m_DataManager; }

  testsupport::TempDir dir;
  std::unique_ptr<CLumivexApp> app;
  StateDevices* devices = nullptr;
};

// Digit i of expected belongs to ids[i]. While measuring, "0000001" leaves only kCancel enabled;
// "1110010" is anisotropy with the polarizer, where kIrfMeasurement and kTimeResolvedSpectrum stay
// off.
TEST_F(CommandStateTest, ButtonsFollowTheDevicesAndTheData) {
  struct Row {
    std::string name;
    bool acquisition;
    std::function<void(CLumivexApp&, StateDevices&)> arrange;
    // 1004, 1024, 1020, 1013, 1014, 1010, 1066
    std::string expected;
  };
  // The data manager takes ownership of the profile. An empty one is enough to enable
  // kTimeResolvedSpectrum, whose digit turns from 0 to 1 between the first two rows.
  auto profile = [](CLumivexApp& a) { a.m_DataManager.AddLifetimeProfile(std::make_unique<CLifetimeProfData>()); };
  // A timing adjustment turns off kEasyMeasurement and kLightSourceSetting only while the TDC
  // module is the board in use, in configurations 2 and 3 alike. The last row leaves UseBoard as
  // the start set it, and the same flag then changes nothing.
  const std::vector<Row> rows = {
      {"ready, no profile", true, [](CLumivexApp&, StateDevices&) {}, "1111010"},
      {"a lifetime profile", true, [&](CLumivexApp& a, StateDevices&) { profile(a); }, "1111110"},
      {"analysis only", false, [&](CLumivexApp& a, StateDevices&) { profile(a); }, "0001110"},
      {"measuring", true,
       [&](CLumivexApp& a, StateDevices& d) {
         profile(a);
         d.measuring = true;
       },
       "0000001"},
      {"Easy Measurement runs", true, [](CLumivexApp& a, StateDevices&) { a.m_bSupportMode = 1; }, "0000000"},
      {"a view prints", true, [](CLumivexApp& a, StateDevices&) { a.m_bPrinting = 1; }, "0000000"},
      {"anisotropy without the polarizer", true, [](CLumivexApp& a, StateDevices&) { a.m_nMeasKind = 1; }, "0000010"},
      {"anisotropy with the polarizer", true,
       [](CLumivexApp& a, StateDevices& d) {
         a.m_nMeasKind = 1;
         d.polarizer = true;
       },
       "1110010"},
      {"TDC module adjusting its timing, configuration 3", true,
       [](CLumivexApp& a, StateDevices& d) {
         a.m_DataManager.EditSettings()->UseBoard = BOARD_KIND_TDC;
         a.m_DataManager.EditSettings()->BoardConfig = 3;
         d.adjusting = true;
       },
       "0011010"},
      {"TDC module adjusting its timing, configuration 2", true,
       [](CLumivexApp& a, StateDevices& d) {
         a.m_DataManager.EditSettings()->UseBoard = BOARD_KIND_TDC;
         a.m_DataManager.EditSettings()->BoardConfig = 2;
         d.adjusting = true;
       },
       "0011010"},
      {"adjusting, but the card in use", true,
       [](CLumivexApp& a, StateDevices& d) {
         a.m_DataManager.EditSettings()->BoardConfig = 3;
         d.adjusting = true;
       },
       "1111010"},
  };
  // The order has to match the digits of the expected strings.
  const int ids[] = {cmd::kEasyMeasurement, cmd::kLightSourceSetting,   cmd::kIntensityRegulation,
                     cmd::kIrfMeasurement,  cmd::kTimeResolvedSpectrum, cmd::kLifetimeMeasurement,
                     cmd::kCancel};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Start(r.acquisition);
    r.arrange(*app, *devices);
    CMainFrame& frame = *app->MainFrame();
    // The row changed fields directly, so the buttons have to be brought up to date before they
    // are compared with the rules.
    frame.UpdateCommandUI();
    std::string got;
    for (int id : ids) {
      const bool enabled = frame.IsCommandEnabledNow(id);
      got += enabled ? '1' : '0';
      // Button returns null for a command that has no button; then only the rule itself is
      // checked.
      if (QAbstractButton* b = frame.Button(id)) {
        EXPECT_EQ(b->isEnabled(), enabled) << id;
      }
    }
    EXPECT_EQ(got, r.expected);
    app->ExitInstance();
    app.reset();
  }
}

TEST_F(CommandStateTest, ThePolarizerIsAskedOnlyInTheAnisotropyKind) {
  Start(true);
  // Start-up may have asked already, so counting begins again here.
  devices->polarizerQueries = 0;
  app->CommandStateNow();
  EXPECT_EQ(devices->polarizerQueries, 0);
  app->m_nMeasKind = 1;
  EXPECT_FALSE(app->CommandStateNow().emissionPolarizer);
  devices->polarizer = true;
  EXPECT_TRUE(app->CommandStateNow().emissionPolarizer);
  // One question for each of the two calls: the answer is fetched anew rather than kept, which is
  // why the change of polarizer between them is seen.
  EXPECT_EQ(devices->polarizerQueries, 2);
}

TEST_F(CommandStateTest, TheMeasurementKindComesFromTheStoredKind) {
  Start(false, {"MeasType=1"});
  EXPECT_EQ(app->m_nMeasKind, 1);
  app->ExitInstance();
  app.reset();
  // The given 0 comes after the default 1 and wins, so the stored kind 1 is not taken over and the
  // app starts with kind 0.
  Start(false, {"MeasType=1", "AnisotrophyMeasure=0"});
  EXPECT_EQ(app->m_nMeasKind, 0);
}

}  // namespace
