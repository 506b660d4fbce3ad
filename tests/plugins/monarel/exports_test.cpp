// The plug-in as the program loads it: Monarel_64.so beside the executable,
// its settings file beside the executable, the kit it loads itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/instrument/SpectrographPlugin.h"
#include "platform/core/dynlib.h"
#include "platform/core/msgbox.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "plugins/monarel/Monarel.h"
#include "sim/spectrograph/SimulatedSpectrograph.h"
#include "tests/support/beside_executable.h"

namespace {

// Resolves the plug-in's exported functions by name and calls them against a simulated
// spectrograph. The first test goes through the bare pointers gathered here, which are usable just
// while the library they were taken from stays loaded, so the library object is made before them.
// The second test goes through the program's own binder and compares the full command log. Both
// publish the simulator under a COM number and write the model and port to the settings file
// before the open, because the plug-in finds its device through that file.
struct Exports {
  explicit Exports(plat::Library& lib)
      : open(lib.Function<decltype(&DEV_OpenEx)>("DEV_OpenEx")),
        close(lib.Function<decltype(&DEV_CloseEx)>("DEV_CloseEx")),
        createUi(lib.Function<decltype(&DEV_CreateUI)>("DEV_CreateUI")),
        destroyUi(lib.Function<decltype(&DEV_DestroyUI)>("DEV_DestroyUI")),
        capability(lib.Function<decltype(&PI_CapabilityHandler)>("PI_CapabilityHandler")),
        spectCapability(lib.Function<decltype(&SPECT_CapabilityHandler)>("SPECT_CapabilityHandler")),
        deviceName(lib.Function<decltype(&SPECT_GetDeviceName)>("SPECT_GetDeviceName")),
        version(lib.Function<decltype(&PI_GetDLLVersion)>("PI_GetDLLVersion")),
        date(lib.Function<decltype(&PI_GetDLLDate)>("PI_GetDLLDate")) {}
  decltype(&DEV_OpenEx) open;
  decltype(&DEV_CloseEx) close;
  decltype(&DEV_CreateUI) createUi;
  decltype(&DEV_DestroyUI) destroyUi;
  decltype(&PI_CapabilityHandler) capability;
  decltype(&SPECT_CapabilityHandler) spectCapability;
  decltype(&SPECT_GetDeviceName) deviceName;
  decltype(&PI_GetDLLVersion) version;
  decltype(&PI_GetDLLDate) date;
};

TEST(PluginExports, TheProgramOpensMovesAndClosesTheSpectrograph) {
  testsupport::FileBesideExecutable ini("Monarel.ini");  // the plug-in's settings file
  sim::SpectrographConfig config;                        // an SP-2150: three turrets of two
  sim::SimulatedSpectrograph spectrograph(config);
  ASSERT_TRUE(spectrograph.IsRunning());
  // The number has to match the COM71 written as PortName below; it is the link between the
  // plug-in and this simulator.
  spectrograph.PublishAs(71);
  plat::WritePrivateProfileString("Device", "Model", "SP-2150", ini.Path());
  plat::WritePrivateProfileString("SP-2150", "PortName", "COM71", ini.Path());

  plat::Library lib;
  ASSERT_TRUE(lib.LoadBesideExecutable("Monarel_64.so")) << lib.Error();
  Exports x(lib);
  // The ASSERT ends the test before a missing name could be called as a null pointer. The two UI
  // functions are checked for presence and not called.
  for (void* f :
       {reinterpret_cast<void*>(x.open), reinterpret_cast<void*>(x.close), reinterpret_cast<void*>(x.createUi),
        reinterpret_cast<void*>(x.destroyUi), reinterpret_cast<void*>(x.capability)})
    ASSERT_NE(f, nullptr) << "the five names the program binds";

  char text[16];
  // Four bytes hold exactly "1.0" and its terminator.
  EXPECT_EQ(x.version(text, 4), 0);
  EXPECT_STREQ(text, "1.0");
  x.date(text, sizeof text);
  EXPECT_STREQ(text, "00.11.01");
  // The buffer still holds the date, so the empty string shows that the call wrote a terminator
  // into its single byte.
  EXPECT_EQ(x.deviceName(text, 1), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(x.close(1), 0) << "no device is open yet";

  EXPECT_EQ(x.open(nullptr), 1);
  // The open sends commands of its own; they are dropped so that the list below begins with the
  // scan.
  spectrograph.ClearCommands();
  // At this model's one decimal 400.0004 comes down to 400.0, where the spectrograph already
  // stands, so four points give three GOTOs.
  for (double wl : {400.0, 400.0004, 450.5, 500.0}) {
    EXPECT_EQ(x.capability(0, monarel::PI_CAP_SET_WAVELENGTH, 0, &wl, 0, nullptr), 0);
    EXPECT_NEAR(spectrograph.Wavelength(), std::floor(wl * 10) / 10, 0.051);
  }
  std::vector<std::string> gotos;
  for (const auto& c : spectrograph.Commands())
    if (c.find("GOTO") != std::string::npos) gotos.push_back(c);
  EXPECT_EQ(gotos, (std::vector<std::string>{"400.0 GOTO", "450.5 GOTO", "500.0 GOTO"}));
  EXPECT_EQ(x.deviceName(text, sizeof text), 7);
  EXPECT_STREQ(text, "SP-2150");
  EXPECT_EQ(x.spectCapability(2, monarel::PI_CAP_IS_SUPPORTED, 0, text, 0, nullptr), 0) << "another id: nothing";

  EXPECT_EQ(x.close(1), 1);
  plat::FlushProfileCache();
  // The close stores the last point, 500.0, in the section named by the model plus "Prev
  // Parameter", with three decimals although the GOTO carried one.
  EXPECT_EQ(plat::GetProfileString("SP-2150Prev Parameter", "Wavelength", "", ini.Path()), "500.000");
}

// The program's binder moves the spectrograph through the real plug-in: one
// GOTO per new point in the model's format and nothing else, so the mirrors
// stay where the set-up put them (a mirror without a motor where it was).
TEST(PluginExports, TheBinderMovesTheSpectrographToEveryScanPoint) {
  struct Case {
    const char* name;
    const char* model;
    int turrets, perTurret;
    std::vector<std::pair<const char*, const char*>> setup;  // keys of "<model>Default"
    // The complete log of the scan 400.0, 400.5, 400.5, 401.25: the repeated point sends nothing,
    // and the last one reads 401.2 on the SP-2150 and 401.250 on the SP-2300.
    std::vector<std::string> golden;
    const char *entrance, *exit;  // the mirrors after the scan
  } cases[] = {
      {"SP-2150 without mirror motors",
       "SP-2150",
       3,
       2,
       {},
       {"400.0 GOTO", "400.5 GOTO", "401.2 GOTO"},
       "FRONT",
       "FRONT"},
      {"SP-2300 without mirror motors",
       "SP-2300",
       4,
       2,
       {},
       {"400.000 GOTO", "400.500 GOTO", "401.250 GOTO"},
       "FRONT",
       "FRONT"},
      {"SP-2150 entrance side, exit front",
       "SP-2150",
       3,
       2,
       {{"MotorEntrance", "1"}, {"MotorMirrorEntranceState", "1"}, {"MotorExit", "1"}, {"MotorMirrorExitState", "0"}},
       {"400.0 GOTO", "400.5 GOTO", "401.2 GOTO"},
       "SIDE",
       "FRONT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FileBesideExecutable ini("Monarel.ini");  // the plug-in's settings file
    sim::SpectrographConfig config;
    config.turrets = c.turrets;
    config.gratingsPerTurret = c.perTurret;
    sim::SimulatedSpectrograph spectrograph(config);
    spectrograph.PublishAs(72);
    plat::WritePrivateProfileString("Device", "Model", c.model, ini.Path());
    plat::WritePrivateProfileString(c.model, "PortName", "COM72", ini.Path());
    for (const auto& [key, value] : c.setup)
      plat::WritePrivateProfileString((std::string(c.model) + "Default").c_str(), key, value, ini.Path());
    CSpectrographPlugin binder;
    ASSERT_EQ(binder.Open(), 1);
    EXPECT_EQ(binder.DeviceId(), 1);
    spectrograph.ClearCommands();
    // The binder answers 1 for a move that worked and 0 for a failed one, while the plug-in's own
    // request answers 0 for success.
    for (double wl : {400.0, 400.5, 400.5, 401.25}) EXPECT_EQ(binder.SetWavelength(wl), 1);
    EXPECT_EQ(spectrograph.Commands(), c.golden);
    // Mirror(true) is the entrance mirror, Mirror(false) the exit mirror.
    EXPECT_EQ(spectrograph.Mirror(true), c.entrance);
    EXPECT_EQ(spectrograph.Mirror(false), c.exit);
    // A move the spectrograph refuses reaches the caller as a failed step,
    // and the operator reads the kit's reason.
    plat::ClearAskedMessageBoxes();
    // The prefix fits both number formats, "402.0" and "402.000", so one line serves each model.
    spectrograph.RefuseCommandsStartingWith("402");
    EXPECT_EQ(binder.SetWavelength(402.0), 0);
    const auto asked = plat::AskedMessageBoxes();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Command refused by the instrument");
    binder.Close();
    // Closing the binder also lets go of the library, so each case begins with its own load.
    EXPECT_FALSE(binder.IsLoaded());
  }
}

}  // namespace
