// Start and end of the instrument from a fixture folder of device tables and
// settings: every table, every key, the commands sent, what is written back.
#include <filesystem>
#include <fstream>

#include "app/resources/StringTable.h"
#include "platform/core/profile.h"
#include "tests/app/instrument/zantor_test_support.h"

namespace zt {
namespace {

// Binary mode leaves the line ends as stored, so one trailing '\r' is stripped by hand and CRLF
// and LF files compare equal. A file that cannot be opened gives an empty list, not an error of
// its own.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Golden files live beside the fixture; LUMIVEX_UPDATE_GOLDEN=1 rewrites them.
void ExpectGolden(const std::vector<std::string>& actual, const std::string& name) {
  const std::string path = FixtureFolder() + "/golden/" + name;
  // The variable's presence counts, not its value: setting it to 0 rewrites the files too.
  if (std::getenv("LUMIVEX_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(FixtureFolder() + "/golden");
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : actual) out << l << "\n";
  }
  // After a rewrite this compares the new file with what was just written to it. Without one, a
  // missing golden file reads as no lines and fails against a non-empty list.
  EXPECT_EQ(actual, Lines(path)) << name;
}

class Startup : public ZantorFixture {
 protected:
  // Replaces the whole file, with the path taken from the fixture folder, so a table needs its
  // "Tables/" prefix.
  void Edit(const std::string& file, const std::string& text) { testsupport::WriteBytes(dir / file, text); }
  // A failed ASSERT here leaves only this helper: the failure is recorded, but the calling test
  // runs on with the old key.
  void SetKey(const char* section, const char* key, const char* value) {
    ASSERT_TRUE(plat::WritePrivateProfileString(section, key, value, dir / "Lumivex.ini"));
  }
};

TEST_F(Startup, ReadsEveryTableAndKeyAndSendsTheStartSequence) {
  // The error list may be empty even when the start fails, and front() on an empty vector is
  // undefined, hence the test before it.
  ASSERT_EQ(Init(), 1) << (z->Errors().empty() ? "" : z->Errors().front());
  EXPECT_TRUE(z->Errors().empty());
  EXPECT_TRUE(z->IsInitialized());
  ExpectGolden(Sent(), "init_commands.txt");

  // Tables.
  EXPECT_EQ(z->m_ledTable, (std::vector<int32_t>{0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4500}));
  ASSERT_EQ(z->m_monoTable.size(), 11u);
  EXPECT_DOUBLE_EQ(z->m_monoTable[10], 800.0);
  ASSERT_EQ(z->m_irisTable.size(), 20u);
  EXPECT_EQ(z->m_irisTable[19], 200);
  EXPECT_EQ(z->m_filterTable, (std::vector<int32_t>{0, 200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800}));
  EXPECT_EQ(std::vector<int32_t>(z->m_excitationPositions, z->m_excitationPositions + 3),
            (std::vector<int32_t>{1000, 200, 600}));
  EXPECT_EQ(std::vector<int32_t>(z->m_emissionPositions, z->m_emissionPositions + 5),
            (std::vector<int32_t>{1500, 100, 300, 500, 700}));

  // The controller's own keys.
  EXPECT_EQ(z->m_nBacklash, -10);
  EXPECT_EQ(z->m_bMakeErrorLog, 1);
  EXPECT_EQ(z->m_nConfiguredDetector, 1);
  EXPECT_EQ(z->m_nDetectorType, 1);
  EXPECT_EQ(z->m_nDorvikVoltage, 60);
  EXPECT_EQ(z->m_ledNames, (std::vector<std::string>{"LED00   375nm LED", "LED01   450nm LED"}));
  EXPECT_EQ(z->m_ledWavelengths, (std::vector<int32_t>{375, 450}));
  // The filter lists run parallel by index. ND names no wavelength and holds 0, and the thresholds
  // are values of their own: 410 stands beside the 400 nm filter.
  EXPECT_EQ(z->m_filterNames, (std::vector<std::string>{"400nm LP", "500nm LP", "ND"}));
  EXPECT_EQ(z->m_filterWavelengths, (std::vector<int32_t>{400, 500, 0}));
  EXPECT_EQ(z->m_scanFilterThresholds, (std::vector<int32_t>{410, 500, 0}));
  EXPECT_EQ(z->m_emissionAngleNames, (std::vector<std::string>{"0 deg", "35 deg", "55 deg", "90 deg"}));
  EXPECT_EQ(z->m_excitationAngleNames, (std::vector<std::string>{"0 deg", "90 deg"}));
  EXPECT_EQ(z->m_nIrisStepMax, 20);
  EXPECT_DOUBLE_EQ(z->m_dMaxWL, 800.0);
  EXPECT_DOUBLE_EQ(z->m_dMinWL, 300.0);
  EXPECT_EQ(z->m_bExcitationConnected, 1);
  EXPECT_EQ(z->m_strVersion, "1.02");

  // The record of the board in use after the start: applied from the settings.
  const CZantorData& cur = z->Current();
  // Compares addresses: Current() has to be the record itself and not a copy, so a change through
  // one is seen through the other.
  EXPECT_EQ(&cur, &z->Record(0));
  EXPECT_EQ(cur.m_startStopMode, 1);
  // Index 0 holds the normal mode's value and index 1 the reverse mode's. With start/stop mode 1
  // the delay in use is 7, while 5 is merely kept.
  EXPECT_EQ(cur.m_triggerTiming[0], 1);
  EXPECT_EQ(cur.m_triggerTiming[1], 0);
  EXPECT_EQ(cur.m_triggerDelay[0], 5);
  EXPECT_EQ(cur.m_triggerDelay[1], 7);
  EXPECT_EQ(cur.m_clockFrequency, 16);  // within the LED timing's bounds 5..15? no: applied before the clamp starts
  EXPECT_EQ(cur.m_ledPosition, 2);
  EXPECT_EQ(cur.m_gratingPosition, 10);  // 1000 nm clamped to 800 nm
  EXPECT_EQ(cur.m_filterIndex, 3);
  EXPECT_EQ(cur.m_excitationAngle, 1);
  EXPECT_EQ(cur.m_emissionAngle, 2);
  EXPECT_EQ(cur.m_irisAuto, 1);
  EXPECT_EQ(cur.m_shutterAuto, 1);
  EXPECT_EQ(cur.m_protectLimit[0], 100000);
  EXPECT_EQ(z->Cache().m_filterIndex, 3);

  // The other records straight from the settings.
  const CZantorData& parvel = z->Record(1);
  EXPECT_EQ(parvel.m_startStopMode, 0);  // the Parvel record always starts normal
  EXPECT_EQ(parvel.m_triggerTiming[1], 1);
  EXPECT_EQ(parvel.m_triggerDelay[0], 2);
  EXPECT_EQ(parvel.m_clockSource, 1);
  EXPECT_EQ(parvel.m_clockFrequency, 20);
  EXPECT_EQ(parvel.m_lightSource, 1);    // 0 reads as 1 for this record
  EXPECT_EQ(parvel.m_extLightIndex, 0);  // 5 is past the one external light
  EXPECT_EQ(parvel.m_ledPosition, 1);
  EXPECT_EQ(parvel.m_gratingPosition, 2);  // 420 nm: nearest 400 nm
  // 12 lies past the ten positions of the filter table and is still kept as read, because this
  // record has not been applied to the instrument.
  EXPECT_EQ(parvel.m_filterIndex, 12);
  EXPECT_EQ(parvel.m_excitationAtInOut, 1);
  EXPECT_EQ(parvel.m_excitationAngle, 0);
  EXPECT_EQ(parvel.m_emissionAtInOut, 1);
  EXPECT_EQ(parvel.m_emissionAngle, 0);
  EXPECT_DOUBLE_EQ(parvel.m_repetitionFrequency, 1000.5);
  EXPECT_EQ(parvel.m_protectLimit[0], 200000);
  const CZantorData& tdc = z->Record(2);
  EXPECT_EQ(tdc.m_lightSource, 2);
  EXPECT_EQ(tdc.m_gratingPosition, 0);
  EXPECT_EQ(tdc.m_emissionAngle, 3);
  EXPECT_EQ(tdc.m_irisAuto, 1);
  EXPECT_EQ(z->GetCountingRateLimit(1, 0), 300000u);
  EXPECT_EQ(z->GetCountingRateLimit(2, 1), 310000u);
  // 4294967295 is the top of an unsigned 32-bit value, so no 32-bit counting rate can exceed this
  // limit.
  EXPECT_EQ(z->GetCountingRateLimit(2, 2), 4294967295u);
  EXPECT_EQ(z->GetPMTProtectLimit(0, 0), 100000u);

  // The whole list is compared, so the order counts as well: the detector dialog comes before the
  // measuring state and the shutter buttons.
  EXPECT_EQ(host.Calls(), (std::vector<std::string>{"detector dialog 1", "measuring state", "shutter buttons 0 1"}));
}

TEST_F(Startup, TerminateShutsDownInOrderAndWritesSettingsBack) {
  ASSERT_EQ(Init(), 1);
  // Sent() hands over the commands collected so far and starts afresh. Dropping the start's
  // commands here leaves the golden list with those of the shut-down alone.
  Sent();
  // Some state to shut down: high voltage on, the external clock, the interlock.
  z->Cache().m_highVoltageOn = 1;
  // The ramp goes down one step at a time, so a low voltage keeps the command list short.
  z->m_nDetectorVoltage = 3;
  // These two changes go into records other than the current one, so the comparison of the
  // settings file below also covers boards not in use.
  z->Record(1).m_protectLimit[0] = 123;
  z->Record(2).m_repetitionFrequency = 12.3456;
  EXPECT_EQ(z->Terminate(), 1);
  ExpectGolden(Sent(), "terminate_commands.txt");
  EXPECT_FALSE(z->IsInitialized());
  EXPECT_EQ(z->Control().m_bBye.load(), 1);
  ExpectGolden(Lines(dir / "Lumivex.ini"), "Lumivex.after.ini");
  auto calls = host.Calls();
  // Guards the index size() - 2 below, which would wrap round on a shorter list.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "volt-down notice 1000");
  EXPECT_EQ(calls.back(), "volt-down notice hidden");
  // A second shut-down finds nothing started and reports 0.
  EXPECT_EQ(z->Terminate(), 0);

  // The log has the start and end lines of both sequences.
  z->Close();
  std::vector<std::string> marks;
  for (auto& entry : std::filesystem::directory_iterator(dir / "log"))
    for (auto& line : Lines(entry.path().string()))
      if (line.rfind("【ログ】Zantor", 0) == 0) marks.push_back(line);
  EXPECT_EQ(marks, (std::vector<std::string>{"【ログ】Zantor 初期化処理 開始", "【ログ】Zantor 初期化処理 完了",
                                             "【ログ】Zantor 終了処理 開始", "【ログ】Zantor 終了処理 完了"}));
}

// One table is broken at a time, and an incomplete table must give the same message as an absent
// one. The cases share one controller, so a failed start must also leave it able to start again,
// which the last Init() proves.
TEST_F(Startup, MissingOrIncompleteTablesOpenNothing) {
  struct Case {
    const char* file;
    std::string text;  // empty: the file is removed
  } cases[] = {
      {"Tables/Zantor_FIL.txt", "FIL0 0\nFIL1 1\nFIL2 2\nFIL3 3\nFIL4 4\nFIL5 5\nFIL6 6\nFIL7 7\nFIL8 8\n"},
      {"Tables/Zantor_LED.txt", "LED00 0\nLED01 1\nLED02 2\nLED03 3\nLED04 4\nLED05 5\nLED06 6\nLED07 7\n"},
      {"Tables/Zantor_MONO.txt", "; empty\n"},
      {"Tables/Zantor_POREX.txt", "0-degree 1\nINOUT 2\n90-degree 3\n"},  // keys out of order
      {"Tables/Zantor_POREM.txt", ""},
      // Shorter than IrisStepMax (20): positions past it have no steps.
      {"Tables/Zantor_IRIS.txt", "STEPtable001 10\nSTEPtable002 20\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.file);
    const std::string saved = testsupport::ReadBytes(dir / k.file);
    if (k.text.empty())
      std::filesystem::remove(dir / k.file);
    else
      Edit(k.file, k.text);
    EXPECT_EQ(Init(), 0);
    // The message carries the bare file name: "Tables/Zantor_FIL.txt" is reported as
    // "Zantor_FIL.txt is missing".
    EXPECT_EQ(z->Errors(),
              (std::vector<std::string>{std::filesystem::path(k.file).filename().string() + " is missing"}));
    // No write and no open handle shows that the tables are checked before the unit is touched for
    // good.
    EXPECT_EQ(unit->WriteCount(), 0);
    EXPECT_EQ(unit->OpenHandles(), 0);
    // Puts the good table back, or the next case would report two tables.
    Edit(k.file, saved);
  }
  EXPECT_EQ(Init(), 1);
}

TEST_F(Startup, LedTableKeepsFileOrderWithTheExternalLightAnywhere) {
  Edit("Tables/Zantor_LED.txt",
       "LED00 0\nLED01 1\nLED02 2\nLED03 3\nLight_EXT 99\nLED04 4\nLED05 5\nLED06 6\nLED07 7\n");
  std::vector<std::string> missing;
  EXPECT_EQ(z->LoadTables((dir / "Tables").c_str(), &missing), 1);
  // Positions follow the order of the lines, not the number in the key: Light_EXT on the fifth
  // line puts 99 at index 4 and moves LED04 to index 5.
  EXPECT_EQ(z->m_ledTable, (std::vector<int32_t>{0, 1, 2, 3, 99, 4, 5, 6, 7}));
}

TEST_F(Startup, FailedOpenCanBeRetried) {
  sz::RemoveAll();
  EXPECT_EQ(Init(), 0);
  EXPECT_FALSE(z->Control().IsBound());
  // The replacement is a new unit, so its status mode and limit windows are set up before the
  // retry.
  unit = sz::AddUnit(0);
  unit->SetFullStatus(true);
  ASSERT_TRUE(unit->SetLimitWindowsFromTables(dir / "Tables"));
  EXPECT_EQ(Init(), 1);
}

TEST_F(Startup, DetectorMismatchLeavesItOpenAndCanBeRetried) {
  // The state is read, changed in one field and set back, so the rest of the unit stays as it was.
  // The settings name detector 1, and 0 makes the mismatch.
  auto s = unit->State();
  s.detectorType = 0;
  unit->SetState(s);
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(z->Errors(), (std::vector<std::string>{"Detector type is different from the setting."}));
  // Unlike the failures in FailuresCloseTheTransport, a mismatch keeps the connection, and the
  // general initializing error is not added.
  EXPECT_TRUE(z->Control().IsBound());
  s.detectorType = 1;
  unit->SetState(s);
  EXPECT_EQ(Init(), 1);
}

TEST_F(Startup, FailuresCloseTheTransport) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> errors;
  } cases[] = {
      {"cover open", [&] { unit->OpenCover(); }, {"Zantor Initializing Error"}},
      {"detector dialog cancelled", [&] { host.dialogOk = false; }, {"Zantor Initializing Error"}},
      {"initial parameters refused",
       [&] {
         // The window {0, -1} has its lower end above its upper one, so no position fits and the
         // move to the set angle is refused. This key is not restored after the case, which
         // matters to a case added behind it.
         SetKey("Polarizer", "ExcitationAngle0", "2");
         unit->SetLimitWindows({0, -1}, {0, -1});
       },
       {"Failed to set initial parameters.", "Zantor Initializing Error"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    k.prepare();
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(z->Errors(), k.errors);
    EXPECT_FALSE(z->Control().IsBound());
    // Undoes all the preparations whichever case ran, so the next one starts from a working unit.
    unit->CloseCover();
    host.dialogOk = true;
    ASSERT_TRUE(unit->SetLimitWindowsFromTables(dir / "Tables"));
  }
}

TEST_F(Startup, DummyModeRunsWithoutTheLibrary) {
  SetKey("Zantor", "DummyMode", "1");
  EXPECT_EQ(Init(), 1);
  EXPECT_FALSE(z->Control().IsBound());
  EXPECT_EQ(unit->WriteCount(), 0);
  // With no unit to ask, the detector type is the one from the settings.
  EXPECT_EQ(z->m_nDetectorType, 1);
  EXPECT_EQ(host.Calls().front(), "detector dialog 1");
  EXPECT_EQ(z->Initialize(frame.get(), 0, &ledTiming, &extLights, 0), 1);  // again: only the bar
  // The calls add up over both starts, as nothing clears the list in between.
  EXPECT_EQ(host.Calls().size(), 5u);
}

TEST_F(Startup, SettingsOnlyAndEmptyExternalLightList) {
  extLights.clear();
  EXPECT_EQ(z->Initialize(nullptr, 1, &ledTiming, &extLights, 0), 1);
  EXPECT_EQ(unit->WriteCount(), 0);
  EXPECT_EQ(z->m_nDorvikVoltage, 60);
  CZantorData records[3];
  EXPECT_EQ(z->ReadIni((dir / "Lumivex.ini").c_str(), records), 1);
  // Without external lights the light source falls back to 0 in all three records, even in record
  // 2, which holds 2 when the list has a light.
  for (auto& r : records) EXPECT_EQ(r.m_lightSource, 0);
  EXPECT_EQ(z->ReadIni(nullptr, records), 0);
  EXPECT_EQ(z->WriteIni(nullptr), 0);
}

// A second start asked for while the module's start shows the detector's
// dialog (the settings-only start of analysis, from an Escape on the mode
// dialog) is refused: the module's record keeps its limits and stays current.
TEST_F(Startup, AStartAskedForDuringAStartIsRefused) {
  // Starts at -1 so that a callback that never ran is not taken for the refusal, which is 0.
  int nested = -1;
  host.duringDetectorDialog = [&] { nested = z->Initialize(nullptr, 1, &ledTiming, &extLights, 0); };
  ASSERT_EQ(Init(2), 1) << (z->Errors().empty() ? "" : z->Errors().front());
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(&z->Current(), &z->Record(2));
  EXPECT_EQ(z->GetCountingRateLimit(2, 0), 300000u);
  EXPECT_EQ(z->GetCountingRateLimit(2, 1), 310000u);
  EXPECT_EQ(z->GetPMTProtectLimit(2, 2), 4294967295u);
  EXPECT_EQ(z->Record(0).m_protectLimit[0], 100000);
  // Once the start is over, a start is taken again.
  host.duringDetectorDialog = nullptr;
  ASSERT_EQ(z->Terminate(), 1);
  EXPECT_EQ(Init(2), 1);
  EXPECT_TRUE(z->IsInitialized());
}

TEST_F(Startup, DetachedInstrumentShutsDownWithoutCommands) {
  ASSERT_EQ(Init(), 1);
  Sent();
  z->m_bDetached = 1;
  EXPECT_EQ(z->Terminate(), 1);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Startup, RampDownWalksTheTableAndEndsTheHighVoltage) {
  ASSERT_EQ(Init(), 1);
  Sent();
  z->Cache().m_highVoltageOn = 1;
  z->m_nDetectorVoltage = 4;
  // With this offset the detector still reads 1 after PVC 0. The ramp asks twice, then stops
  // waiting and switches the high voltage off.
  unit->SetVoltageOffset(1);  // the detector reads one above what it was given
  {
    // The start's own pauses are dropped here. The block ends the lock before the ramp, whose
    // pauses are recorded in the same list.
    std::lock_guard lock(sleepLock);
    sleeps.clear();
  }
  int hv = -1;
  z->RampDownDetectorVoltage(&hv);
  EXPECT_EQ(hv, ZANTOR_OK);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PVC 3", "PVC 2", "PVC 1", "PVC 0", "?PVC", "?PVC", "PHV F"}));
  EXPECT_EQ(z->Cache().m_highVoltageOn, 0);
  // Six pauses of 500 match the four steps from 4 to 0 and the two queries, with 1000 for the
  // switch-off: 4000 ms in all.
  EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{500, 500, 500, 500, 500, 500, 1000}));

  // A cancelled ramp still switches the high voltage off.
  z->Cache().m_highVoltageOn = 1;
  z->m_nDetectorVoltage = 50;
  // Replaces the recording sleep and cancels at the first pause. That pause comes before the first
  // step, so from 50 not even PVC 49 is sent.
  z->SetSleep([this](uint32_t) { z->CancelRamp(); });
  z->RampDownDetectorVoltage(&hv);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PHV F"}));
}

}  // namespace
}  // namespace zt
