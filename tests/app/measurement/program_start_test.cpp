// The program's device start-up, as the mode selection runs it, over the
// simulated instrument and card with the shipped settings and one hostile
// instrument value at a time: the start ends (a count that would have held
// it for ever no longer does), a value the instrument refuses gives the
// start-up's own text, and the program's log names the value.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/program/DeviceLifecycle.h"
#include "app/program/ProgramDevices.h"
#include "platform/core/profile.h"
#include "sim/tcc900/TCC900Card.h"
#include "sim/zantor/control_unit.h"
#include "tests/app/measurement/device_test_support.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/program_log.h"
#include "tests/support/settled_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(testsupport::SourcePath("app/resources/defaults"), dir.path(),
                          std::filesystem::copy_options::recursive);
    auto unit = sim::zantor::AddUnit(0);
    unit->SetFullStatus(true);
    ASSERT_TRUE(unit->SetLimitWindowsFromTables(dir / "Tables"));
    unitPath = sim::zantor::PathOf(unit.get());
    card = sim::tcc900::AddCard();
  }
  void TearDown() override {
    sim::zantor::RemoveUnit(unitPath);
    if (card) sim::tcc900::RemoveCard(sim::tcc900::PathOf(card.get()));
  }
  void SetKey(const char* section, const char* key, const char* value) {
    ASSERT_TRUE(plat::WritePrivateProfileString(section, key, value, ini));
  }

  // One start of the devices in acquisition (or analyse) mode; the text the
  // mode selection would show goes to error.
  int Start(bool acquisition, std::string& error) {
    CDataManager dm;
    std::string dmError;
    dm.SetProgramFolder(dir.path());
    if (dm.Initialize(ini, dmError) != 1) return -1;
    dm.EditAppSetting()->UseXYStage = 0;
    program::ProgramDevices devices;
    devices.Card().SetClock(&testsupport::Settled());
    devices.Attach(dm, ini, &frame.target);
    devices.Instrument()->SetHost(&zantorHost);
    devices.Instrument()->SetSleep([](uint32_t) {});
    program::DeviceLifecycle lifecycle(dm, devices);
    const int result = acquisition ? lifecycle.InitializeDevices(error) : lifecycle.ReinitializeDevices(error);
    ledNames = devices.LedNames();
    lifecycle.ShutdownDevices();
    return result;
  }

  testsupport::ProgramLog programLog;
  testsupport::TempDir dir{"program-start"};
  const std::string ini = dir / "Lumivex.ini";
  std::string unitPath;
  std::shared_ptr<sim::tcc900::Card> card;
  meastest::FrameFixture frame;
  meastest::QuietHost zantorHost;
  std::vector<std::string> ledNames;
};

TEST_F(ProgramStart, AnLedCountPastTheWheelNamesNoLedAndTheStartGoesOn) {
  SetKey("Zantor", "LEDCount", "2147483647");
  for (const bool acquisition : {true, false}) {
    SCOPED_TRACE(acquisition ? "acquisition" : "analyse");
    std::string error;
    EXPECT_EQ(Start(acquisition, error), 1) << error;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(ledNames.empty());
  }
  EXPECT_NE(programLog.Text().find("Settings value refused: [Zantor] LEDCount=2147483647 in " + ini), std::string::npos)
      << programLog.Text();
}

TEST_F(ProgramStart, AValueTheInstrumentRefusesKeepsTheStartUpsTextAndIsLogged) {
  SetKey("Time", "Normal_Delay0", "99");
  std::string error;
  EXPECT_EQ(Start(true, error), 0);
  EXPECT_EQ(error.rfind("Failed to set initial parameters.\r\nZantor Initializing Error\r\nZantor error\r\n(", 0), 0u)
      << error;
  EXPECT_NE(programLog.Text().find("Settings value refused: [Time] Normal_Delay0=99 in " + ini), std::string::npos)
      << programLog.Text();
  // Analyse mode reads the settings only, and starts.
  error.clear();
  EXPECT_EQ(Start(false, error), 1) << error;
}

}  // namespace
