/*
 * Runs program::DeviceLifecycle against FakeDevices, which records the device calls in order and
 * fails the steps named in its failing list. The start-up test is driven by a table: Prepare
 * writes a configuration into a CDataManager, an optional function breaks the fake, and the return
 * value, the error text and often the call list are compared. The remaining tests cover limiting
 * the IRF stage point, the settings-only start, the shutdown and what it writes to the ini file.
 * The settings have to be in the data manager before the lifecycle method runs, because they
 * decide which devices are addressed.
 */
#include "app/program/DeviceLifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/resources/StringTable.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "tests/app/program/program_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using shelltest::FakeDevices;

// The defaults describe the card together with the TDC module, a spectrograph and a stage. In the
// cases below boardConfig 0 is the card alone, 1 the Parvel board, 2 the TDC module alone and 3
// the card with the module. useBoard names the board in use: 0 card, 1 Parvel, 2 TDC.
struct Config {
  int boardConfig = 3;
  int useBoard = 0;
  int monochromator = 1;
  int stage = 1;
  bool extTiming = true;
};

// One start-up run and its outcome. An empty arrange leaves the fake as constructed, and result is
// 1 for a complete start and 0 for a stopped one.
struct Case {
  const char* name;
  Config config;
  std::function<void(FakeDevices&)> arrange;
  std::string error;  // the whole text
  int result = 0;
  std::vector<std::string> calls;  // the device calls, in order (empty: not checked)
};

// Clearing the external-light table first leaves it with exactly one default entry or none,
// whatever the manager was constructed with. The missing-timing case depends on it being really
// empty.
void Prepare(CDataManager& dm, const Config& c) {
  dm.EditSettings()->BoardConfig = c.boardConfig;
  dm.EditSettings()->UseBoard = c.useBoard;
  dm.EditSettings()->MonochromatorType = c.monochromator;
  dm.EditAppSetting()->UseXYStage = c.stage;
  dm.EditBoardExtLightTable()->clear();
  if (c.extTiming) dm.EditBoardExtLightTable()->emplace_back();
}

// Apart from the successful starts, a case stops the sequence at one step, so its call list ends
// with the last call made before giving up. With the card missing, for example, the list still
// contains SetCardTimingSlot 0 but neither the TDC module nor the spectrograph. When a step is
// added to the start-up, the full lists and the lists of later failures change together.
std::vector<Case> Cases() {
  const Config cardTdc;
  Config parvel;
  parvel.boardConfig = 1;
  parvel.useBoard = 1;
  Config tdcOnly;
  tdcOnly.boardConfig = 2;
  tdcOnly.useBoard = 2;
  // Monochromator and stage are switched off too, which is why OpenSpectrograph and ConnectStage
  // are absent from this configuration's list.
  Config cardOnly;
  cardOnly.boardConfig = 0;
  cardOnly.monochromator = 0;
  cardOnly.stage = 0;
  // Copied from parvel, so the empty external-light table is the only difference and must be what
  // stops the start.
  Config noTiming = parvel;
  noTiming.extTiming = false;
  return {
      {"everything opens, card and TDC module",
       cardTdc,
       {},
       "",
       1,
       {"CheckTdcConnection", "InitializeInstrument full 0", "InitializeBoard card", "SetCardTimingSlot 0",
        "InitializeBoard tdc", "OpenSpectrograph", "ConnectStage", "InitializeMeasManager", "ApplyTiming TCC900",
        "SetShutter 0", "SetParvelScanEnd 900"}},
      {"card only: the TDC module's parameters are read, it is not opened",
       cardOnly,
       [](FakeDevices& d) {
         // With external light the card's timing slot is the external index plus one: index 2
         // gives SetCardTimingSlot 3. Slot 0 is what the LED cases get.
         d.externalLight = true;
         d.externalIndex = 2;
       },
       "",
       1,
       {"InitializeInstrument full 0", "InitializeBoard card", "SetCardTimingSlot 3", "ReadTdcParameters",
        "InitializeMeasManager", "ApplyTiming TCC900", "SetShutter 0", "SetParvelScanEnd 900"}},
      {"no external-light timing with the Parvel board: nothing is opened",
       noTiming,
       {},
       "Timing File for External Light is missing",
       0,
       {}},
      {"TDC module missing: the instrument is not touched",
       tdcOnly,
       [](FakeDevices& d) { d.failing = {"tdcConnection"}; },
       "Quillon-01 is missing\r\n",
       0,
       {"CheckTdcConnection"}},
      {"instrument tables missing, cover open",
       cardTdc,
       [](FakeDevices& d) {
         // The entries of errorList come first in the text, each ended by a line break, and the
         // instrument's own message follows. With the cover open the brackets hold the cover
         // message instead of the last command and its value, so "SHT 1" does not appear.
         d.failing = {"instrument"};
         d.errorList = {"Zantor_LED.txt is missing", "Zantor_FIL.txt is missing"};
         d.coverOpen = true;
         d.lastCommand = "SHT";
         d.lastValue = "1";
       },
       "Zantor_LED.txt is missing\r\nZantor_FIL.txt is missing\r\nZantor error\r\n(Sample box cover is opened)",
       0,
       {"CheckTdcConnection", "InitializeInstrument full 0"}},
      {"instrument refuses a command with a value",
       cardTdc,
       [](FakeDevices& d) {
         // Command and value are joined by one space inside the brackets: CKF and 18 give (CKF
         // 18).
         d.failing = {"instrument"};
         d.lastCommand = "CKF";
         d.lastValue = "18";
       },
       "Zantor error\r\n(CKF 18)",
       0,
       {}},
      {"instrument refuses a query",
       cardTdc,
       [](FakeDevices& d) {
         // No value is set, so the brackets hold the command alone, without a trailing space. The
         // next case sets no command either, and the text changes from "error" to "is missing".
         d.failing = {"instrument"};
         d.lastCommand = "?VER";
       },
       "Zantor error\r\n(?VER)",
       0,
       {}},
      {"instrument does not answer",
       cardTdc,
       [](FakeDevices& d) { d.failing = {"instrument"}; },
       "Zantor is missing",
       0,
       {}},
      {"card missing",
       cardTdc,
       [](FakeDevices& d) { d.failing = {"card"}; },
       "TCC900 is missing",
       0,
       {"CheckTdcConnection", "InitializeInstrument full 0", "InitializeBoard card", "SetCardTimingSlot 0"}},
      {"Parvel board missing", parvel, [](FakeDevices& d) { d.failing = {"parvel"}; }, "Parvel is missing", 0, {}},
      {"TDC settings file missing",
       cardTdc,
       [](FakeDevices& d) {
         // The module's last error picks the text for the same failing step: 2 gives the ini file
         // message, while 7 in the next case gives the "is missing" message.
         d.failing = {"tdc"};
         d.tdcLastError = 2;
       },
       "Quillon-01.ini Error",
       0,
       {}},
      {"TDC module does not open",
       cardTdc,
       [](FakeDevices& d) {
         d.failing = {"tdc"};
         d.tdcLastError = 7;
       },
       "Quillon-01 is missing",
       0,
       {}},
      {"spectrograph missing",
       cardTdc,
       [](FakeDevices& d) { d.failing = {"spectrograph"}; },
       "Monarel is missing",
       0,
       {}},
      {"stage missing", cardTdc, [](FakeDevices& d) { d.failing = {"stage"}; }, "X-Y Stage is missing", 0, {}},
      {"measurement manager fails",
       cardTdc,
       [](FakeDevices& d) { d.failing = {"manager"}; },
       "Lumivex Initiailize Failed",
       0,
       {}},
      {"Parvel cable missing: the check's clock stays, both log lines",
       parvel,
       [](FakeDevices& d) { d.parvelCable = 0; },
       "Cable is not connected(Parvel)",
       0,
       {"InitializeInstrument full 1", "InitializeBoard card", "SetCardTimingSlot 0", "InitializeBoard parvel",
        "ReadTdcParameters", "OpenSpectrograph", "ConnectStage", "InitializeMeasManager", "log Parvel 接続確認開始",
        "SetClockState 0 18 0", "CheckParvelCable", "log Parvel 接続確認終了"}},
      {"Parvel cable present: the clock is restored and the Parvel timing applied",
       parvel,
       {},
       "",
       1,
       {"InitializeInstrument full 1", "InitializeBoard card", "SetCardTimingSlot 0", "InitializeBoard parvel",
        "ReadTdcParameters", "OpenSpectrograph", "ConnectStage", "InitializeMeasManager", "log Parvel 接続確認開始",
        "SetClockState 0 18 0", "CheckParvelCable", "SetClockState 1 3 1", "log Parvel 接続確認終了",
        "ApplyTiming Parvel", "SetShutter 0", "SetParvelScanEnd 900"}},
      {"timing fails",
       tdcOnly,
       [](FakeDevices& d) { d.failing = {"timing"}; },
       "Lumivex Timing File Move Failed",
       0,
       {}},
      {"shutter fails: no text", cardTdc, [](FakeDevices& d) { d.failing = {"shutter"}; }, "", 0, {}},
  };
}

// A new manager, fake and lifecycle are built per case, so a failure in one row cannot leak into
// the next.
TEST(DeviceLifecycle, EachDeviceMissingInTurnGivesItsTextAndNoReadyDevices) {
  // The texts are compared whole and in English, so the language must be fixed before the first
  // case runs.
  res::SetLanguage(res::Language::kEnglish);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    CDataManager dm;
    Prepare(dm, c.config);
    FakeDevices devices;
    // Calling an empty std::function throws std::bad_function_call, and several cases leave
    // arrange empty.
    if (c.arrange) c.arrange(devices);
    program::DeviceLifecycle life(dm, devices);
    std::string error;
    EXPECT_EQ(life.InitializeDevices(error), c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(life.DevicesReady(), c.result == 1);
    // An empty list normally means "not checked". The missing-timing case really expects no calls
    // at all, so it is recognised by its error text and compared anyway.
    if (!c.calls.empty() || c.error == "Timing File for External Light is missing") {
      EXPECT_EQ(devices.calls, c.calls);
    }
  }
}

// The stored point may only change after a complete start. The same manager goes through a failed
// start and then a good one, so the second run begins from the untouched 80 and -3.
TEST(DeviceLifecycle, TheIrfStagePointIsLimitedToTheStageOnceReady) {
  // Each axis gets one bound only, which is enough to see both directions: x 80 comes down to 50,
  // y -3 comes up to 0.
  struct ClampingDevices : FakeDevices {
    double ClampStageX(double x) const override { return std::min(x, 50.0); }
    double ClampStageY(double y) const override { return std::max(y, 0.0); }
  };
  CDataManager dm;
  Prepare(dm, {});
  dm.EditSettings()->IRFStagePointX = 80.0;
  dm.EditSettings()->IRFStagePointY = -3.0;
  ClampingDevices devices;
  // The shutter is set after the stage has been connected, so this start fails late. That shows
  // the limiting waits for the whole start and not just for the stage.
  devices.failing = {"shutter"};
  program::DeviceLifecycle failing(dm, devices);
  std::string error;
  EXPECT_EQ(failing.InitializeDevices(error), 0);
  EXPECT_EQ(dm.GetSettings().IRFStagePointX, 80.0);  // not ready: left alone
  devices.failing.clear();
  program::DeviceLifecycle life(dm, devices);
  EXPECT_EQ(life.InitializeDevices(error), 1);
  EXPECT_EQ(dm.GetSettings().IRFStagePointX, 50.0);
  EXPECT_EQ(dm.GetSettings().IRFStagePointY, 0.0);
}

// Shuts down without a start before it and tries the four combinations of the two flags; only
// debug together with WriteOutTimingFiles 1 may write the table back.
TEST(DeviceLifecycle, TheCardsTimingTableIsWrittenBackOnlyInDebugWithWriteOut) {
  for (const bool debug : {false, true})
    for (const int writeOut : {0, 1}) {
      CDataManager dm;
      Prepare(dm, {});
      dm.EditSettings()->MonochromatorType = 0;
      dm.EditSettings()->WriteOutTimingFiles = writeOut;
      FakeDevices devices;
      devices.debugTiming = debug;
      program::DeviceLifecycle life(dm, devices);
      life.ShutdownDevices();
      // Searches the list instead of comparing it whole, so other calls recorded by the shutdown
      // do not matter here.
      const bool written =
          std::find(devices.calls.begin(), devices.calls.end(), "WriteBackCardTiming") != devices.calls.end();
      EXPECT_EQ(written, debug && writeOut == 1) << debug << " " << writeOut;
    }
}

// ReinitializeDevices must not open devices: its only calls are the settings read and the probe of
// the TDC ranges. The probe is still expected when the settings read has failed.
TEST(DeviceLifecycle, AnalyzeModeReadsSettingsOnlyAndProbesTheTdcRanges) {
  CDataManager dm;
  Prepare(dm, {});
  dm.EditSettings()->UseBoard = 2;
  FakeDevices devices;
  // A different failure name from the "instrument" of the full start. The text is just the list
  // entry with its line break; no instrument message is appended.
  devices.failing = {"instrumentSettings"};
  devices.errorList = {"Zantor_MONO.txt is missing"};
  program::DeviceLifecycle life(dm, devices);
  std::string error;
  EXPECT_EQ(life.ReinitializeDevices(error), 0);
  EXPECT_EQ(error, "Zantor_MONO.txt is missing\r\n");
  // The TDC module's LED record and external-light list, as it is the board in use.
  EXPECT_EQ(devices.calls, (std::vector<std::string>{"InitializeInstrument settings 2", "ProbeTdcTimeRanges"}));
  EXPECT_FALSE(life.DevicesReady());
  devices.failing.clear();
  error.clear();
  EXPECT_EQ(life.ReinitializeDevices(error), 1);
  EXPECT_EQ(error, "");
  // Success here means the settings were read. The devices stay not ready, because none was
  // opened.
  EXPECT_FALSE(life.DevicesReady());
}

// Works in a temporary program folder with a real ini file, because the shutdown's effect on that
// file is part of what is checked.
TEST(DeviceLifecycle, ShutDownInOrderAndASecondRunSendsNothing) {
  testsupport::TempDir dir;
  const std::string ini = shelltest::MakeProgramFolder(dir.path());
  CDataManager dm;
  dm.SetProgramFolder(dir.path());
  std::string error;
  ASSERT_EQ(dm.Initialize(ini, error), 1) << error;
  // Edited after Initialize, so these values hold whatever the ini file contains.
  dm.EditSettings()->BoardConfig = 3;
  dm.EditSettings()->UseBoard = 0;
  dm.EditSettings()->MonochromatorType = 1;
  dm.EditAppSetting()->UseXYStage = 1;
  // Guards the access to entry 0 below, which would be undefined on an empty table.
  ASSERT_FALSE(dm.GetBoardExtLightTable().empty());
  (*dm.EditBoardExtLightTable())[0].ExtTimingReverse = 1;
  FakeDevices devices;
  devices.externalLight = true;
  // Index 0 makes the entry edited above the selected external light.
  devices.externalIndex = 0;
  program::DeviceLifecycle life(dm, devices);
  ASSERT_EQ(life.InitializeDevices(error), 1) << error;

  // Drops the start-up calls, so the comparison sees the shutdown alone. The boards are closed
  // before the instrument, and the stage settings are handled while the stage is still connected.
  devices.calls.clear();
  EXPECT_EQ(life.ShutdownDevices(), 1);
  EXPECT_EQ(devices.calls,
            (std::vector<std::string>{"CloseSpectrograph", "TerminateBoard TCC900", "TerminateBoard Quillon-01",
                                      "TerminateInstrument", "query WriteStageSettings", "CloseStage"}));
  // Pending profile writes must reach the disk before the file is read whole; the copy kept in
  // first is the reference for the second shutdown.
  plat::FlushProfileCache(ini);
  EXPECT_EQ(plat::GetProfileString("Lumivex", "ExtTimingReverse", "", ini), "1");
  std::string first;
  ASSERT_TRUE(plat::ReadWholeFile(ini, first));

  devices.calls.clear();
  EXPECT_EQ(life.ShutdownDevices(), 1);
  // Checks the device commands, not the complete call list; the complete list is printed on
  // failure to show what was recorded.
  EXPECT_TRUE(devices.DeviceCommands().empty()) << ::testing::PrintToString(devices.calls);
  std::string second;
  ASSERT_TRUE(plat::ReadWholeFile(ini, second));
  EXPECT_EQ(first, second);
}

// The ini file holds 1 and the table entry in memory is set to 0. Under LED light neither may
// overwrite the other: the entry is still 0 after the start, and the file still says 1 after the
// shutdown.
TEST(DeviceLifecycle, ExtTimingReverseIsLeftAloneWithAnLed) {
  testsupport::TempDir dir;
  const std::string ini = shelltest::MakeProgramFolder(dir.path(), {"[Lumivex] ExtTimingReverse=1"});
  CDataManager dm;
  dm.SetProgramFolder(dir.path());
  std::string error;
  ASSERT_EQ(dm.Initialize(ini, error), 1) << error;
  dm.EditSettings()->BoardConfig = 0;
  dm.EditSettings()->MonochromatorType = 0;
  dm.EditAppSetting()->UseXYStage = 0;
  ASSERT_FALSE(dm.GetBoardExtLightTable().empty());
  (*dm.EditBoardExtLightTable())[0].ExtTimingReverse = 0;
  FakeDevices devices;  // LED light
  program::DeviceLifecycle life(dm, devices);
  ASSERT_EQ(life.InitializeDevices(error), 1) << error;
  EXPECT_EQ(dm.GetBoardExtLightTable()[0].ExtTimingReverse, 0);
  life.ShutdownDevices();
  plat::FlushProfileCache(ini);
  EXPECT_EQ(plat::GetProfileString("Lumivex", "ExtTimingReverse", "", ini), "1");

  // With external light selected the stored value overrides the timing file's.
  CDataManager dm2;
  // A second manager loads the same folder, so this half relies on the LED run having left the
  // stored 1 in place.
  dm2.SetProgramFolder(dir.path());
  ASSERT_EQ(dm2.Initialize(ini, error), 1) << error;
  dm2.EditSettings()->BoardConfig = 0;
  dm2.EditSettings()->MonochromatorType = 0;
  dm2.EditAppSetting()->UseXYStage = 0;
  FakeDevices ext;
  ext.externalLight = true;
  program::DeviceLifecycle life2(dm2, ext);
  ASSERT_EQ(life2.InitializeDevices(error), 1) << error;
  EXPECT_EQ(dm2.GetBoardExtLightTable()[0].ExtTimingReverse, 1);
}

}  // namespace
