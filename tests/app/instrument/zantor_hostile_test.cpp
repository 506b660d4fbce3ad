// Device tables and settings that no instrument would ship, against the
// instrument controller over the simulated control unit: every table and
// every settings section either starts with a safe value or gives the
// start-up's own failure, in bounded time and memory, and a value that is not
// taken is named in the program's log and in the instrument log.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/resources/StringTable.h"
#include "platform/core/numconv.h"
#include "platform/core/profile.h"
#include "tests/app/instrument/zantor_test_support.h"
#include "tests/support/program_log.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

class Hostile : public ZantorFixture {
 protected:
  void SetUp() override {
    ZantorFixture::SetUp();
    pristineIni = testsupport::ReadBytes(dir / "Lumivex.ini");
  }

  // A controller as a fresh program start has it, over the settings as the
  // fixture ships them.
  void FreshStart() {
    z.reset();  // before its settings change under it
    testsupport::WriteBytes(dir / "Lumivex.ini", pristineIni);
    plat::FlushProfileCache();
    host.dialogOk = true;
    {
      std::lock_guard lock(host.m);
      host.calls.clear();
    }
    MakeController();
  }
  void SetKey(const char* section, const char* key, const char* value) {
    ASSERT_TRUE(plat::WritePrivateProfileString(section, key, value, dir / "Lumivex.ini"));
  }
  // The instrument log of the last start.
  std::string InstrumentLog() {
    return z->Control().LogPath().empty() ? std::string() : testsupport::ReadBytes(z->Control().LogPath());
  }

  testsupport::ProgramLog programLog;
  std::string pristineIni;
};

// A table that is not a regular file of reasonable size, or that holds a
// line no table has, is a table that cannot be read: its start fails as for
// a missing table, without reading it whole.
TEST_F(Hostile, TablesThatAreNoTablesReadAsMissing) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(const std::string& path)> make;
  };
  const std::string filter = testsupport::ReadBytes(dir / "Tables/Zantor_FIL.txt");
  const Case cases[] = {
      {"a link to /dev/zero", "Zantor_IRIS.txt",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_symlink("/dev/zero", p);
       }},
      {"a folder", "Zantor_MONO.txt",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       }},
      {"a good table padded past the settings-file size", "Zantor_FIL.txt",
       [](const std::string& p) {
         ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(plat::kMaxProfileFileBytes) + 1), 0);
       }},
      {"a good table with one line of 2000 bytes", "Zantor_FIL.txt",
       [&filter](const std::string& p) {
         testsupport::WriteBytes(p, filter + "; " + std::string(2000, 'x') + "\r\n");
       }},
      {"a good table on one line after 200 000 blanks", "Zantor_LED.txt",
       [](const std::string& p) { testsupport::WriteBytes(p, std::string(200000, ' ') + "LED00 0\r\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshStart();
    const std::string path = dir / (std::string("Tables/") + c.file);
    const std::string saved = testsupport::ReadBytes(path);
    c.make(path);
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(z->Errors(), std::vector<std::string>{std::string(c.file) + " is missing"});
    EXPECT_EQ(unit->WriteCount(), 0);
    fs::remove_all(path);
    testsupport::WriteBytes(path, saved);
  }
  FreshStart();
  EXPECT_EQ(Init(), 1) << "the same tables, readable again";
}

// Tables as long as the file cap allows are read, and only as far as their
// keys run: a long iris table is no failure.
TEST_F(Hostile, ALongTableWithinTheCapIsRead) {
  FreshStart();
  std::string table;
  for (int i = 1; i <= 100000; ++i) table += plat::Format("STEPtable%03d %d\r\n", i, 10 * i);
  testsupport::WriteBytes(dir / "Tables/Zantor_IRIS.txt", table);
  ASSERT_EQ(Init(), 1) << ::testing::PrintToString(z->Errors());
  // "STEPtable%03d" runs on past 999 as "STEPtable1000".
  ASSERT_EQ(z->m_irisTable.size(), 100000u);
  EXPECT_EQ(z->m_irisTable.back(), 1000000);
}

// A name count beyond the wheel's positions names nothing (the default), is
// logged with its value, and the start goes on; it no longer sizes a loop.
TEST_F(Hostile, NameCountsBeyondTheWheelNameNothing) {
  struct Case {
    const char* key;
    const char* value;  // null: the key is missing
    size_t names;
    bool refused;
  };
  const Case cases[] = {
      {"LEDCount", "2147483647", 0, true}, {"LEDCount", "10", 0, true},
      {"LEDCount", "-3", 0, true},         {"LEDCount", "9", 9, false},
      {"LEDCount", "abc", 0, false},       {"LEDCount", nullptr, 0, false},
      {"FilterCount", "11", 0, true},      {"FilterCount", "2147483647", 0, true},
      {"FilterCount", "10", 10, false},    {"FilterCount", "99999999999999999999", 0, true},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.key) + "=" + (c.value ? c.value : "(missing)");
    SCOPED_TRACE(what);
    FreshStart();
    SetKey("Zantor", c.key, c.value);
    const size_t programBefore = programLog.Text().size();
    ASSERT_EQ(Init(), 1) << ::testing::PrintToString(z->Errors());
    const bool led = std::string(c.key) == "LEDCount";
    EXPECT_EQ((led ? z->m_ledNames : z->m_filterNames).size(), c.names);
    if (!led) {
      EXPECT_EQ(z->m_scanFilterThresholds.size(), c.names);
    }
    const std::string named = std::string("[Zantor] ") + c.key + "=" + (c.value ? c.value : "");
    const std::string program = programLog.Text().substr(programBefore);
    EXPECT_EQ(program.find(named) != std::string::npos, c.refused) << program;
    EXPECT_EQ(InstrumentLog().find(named) != std::string::npos, c.refused);
    EXPECT_EQ(z->SettingsRefusals().size(), c.refused ? 1u : 0u);
  }
  // Analyse mode reads the settings alone, and is not held up either.
  FreshStart();
  SetKey("Zantor", "LEDCount", "2147483647");
  EXPECT_EQ(z->Initialize(nullptr, 1, &ledTiming, &extLights, 0), 1);
  EXPECT_TRUE(z->m_ledNames.empty());
}

// Every section the instrument reads, with values no instrument holds: the
// start either goes on with a usable value or ends with the start-up's own
// messages, and a value the instrument refused is named in both logs.
TEST_F(Hostile, EverySettingsSectionStartsSafelyOrFailsWithItsMessage) {
  const std::string over(2000, '7');
  const std::vector<std::string> kRefused = {res::LoadString(30001), res::LoadString(30002)};
  struct Key {
    const char* section;
    const char* key;
    std::string value;  // a null key deletes the section
  };
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::vector<std::string> errors;  // empty: the start succeeds
    const char* refusedKey;           // named in the logs, or null
    std::function<void(CZantor&)> check;
  };
  const Case cases[] = {
      // [Zantor]
      {"over-long table folder",
       {{"Zantor", "TableDir", over}},
       {"Zantor_LED.txt is missing", "Zantor_MONO.txt is missing", "Zantor_IRIS.txt is missing",
        "Zantor_FIL.txt is missing", "Zantor_POREX.txt is missing", "Zantor_POREM.txt is missing"},
       nullptr,
       {}},
      {"huge dummy flag",
       {{"Zantor", "DummyMode", "2147483647"}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_TRUE(z.IsDummy()); }},
      {"non-numeric dummy flag",
       {{"Zantor", "DummyMode", "yes"}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_FALSE(z.IsDummy()); }},
      {"extreme backlash",
       {{"Zantor", "Backlash", "-99999999999"}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_EQ(z.m_nBacklash, INT32_MIN); }},
      {"huge and negative protection limits",
       {{"Zantor", "PMTProtect0", over}, {"Zantor", "PMTProtect1", "-1"}},
       {},
       nullptr,
       [](CZantor& z) {
         EXPECT_EQ(z.GetPMTProtectLimit(0, 0), 4294967295u);
         EXPECT_EQ(static_cast<uint32_t>(z.Record(1).m_protectLimit[0]), 4294967295u);
       }},
      {"protection limits left at 0 are none, and are named",
       {{"Zantor", "PMTProtect0", "0"}, {"Zantor", "PMTProtect2", "0"}, {"Zantor", "PMTProtect4", "0"}},
       {},
       nullptr,
       [](CZantor& z) {
         EXPECT_EQ(z.GetPMTProtectLimit(0, 0), CZantor::kNoProtectLimit);
         EXPECT_EQ(z.GetCardProtectLimit(), CZantor::kNoProtectLimit);
         EXPECT_EQ(z.GetCountingRateLimit(2, 0), CZantor::kNoProtectLimit);
         EXPECT_NE(z.GetCountingRateLimit(2, 1), CZantor::kNoProtectLimit);
         EXPECT_EQ(z.GetCountingRateLimit(2, 2), CZantor::kNoProtectLimit);
         EXPECT_EQ(z.MissingProtectLimits(0), std::vector<std::string>{"PMTProtect0"});
         EXPECT_EQ(z.MissingProtectLimits(1), std::vector<std::string>{"PMTProtect0"});
         EXPECT_EQ(z.MissingProtectLimits(2), (std::vector<std::string>{"PMTProtect2", "PMTProtect4"}));
       }},
      {"huge device id",
       {{"Zantor", "DeviceID", "2147483647"}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_EQ(z.DeviceId(), 0) << "the library's id"; }},
      {"unknown detector type",
       {{"Zantor", "PMT", "-7"}},
       {},
       nullptr,
       [this](CZantor& z) {
         EXPECT_EQ(z.m_nDetectorType, -7);
         EXPECT_EQ(host.Calls().front(), "measuring state") << "no detector dialog";
       }},
      {"no LEDs",
       {{"Zantor", "LEDEnable", "0"}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_EQ(z.Current().m_ledPosition, 8); }},
      {"interlock link that is not 1",
       {{"Zantor", "ShutterInterlockLink", "99"}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_EQ(z.m_bShutterInterlockLink, 0); }},
      {"negative iris top",
       {{"Zantor", "IrisStepMax", "-5"}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_EQ(z.m_nIrisStepMax, 1); }},
      {"iris top past its table",
       {{"Zantor", "IrisStepMax", "2147483647"}},
       {"Zantor_IRIS.txt is missing"},
       nullptr,
       {}},
      {"filter shutter at a filter the wheel lacks",
       {{"Zantor", "FilterShutter", "1"}, {"Zantor", "FilterShutterNo", "2147483647"}},
       {res::LoadString(30002)},
       "FilterShutterNo",
       {}},
      {"repetition frequency past a double", {{"Zantor", "Repitation Frequency0", "1e999"}}, {}, nullptr, {}},
      {"over-long angle name",
       {{"Zantor", "35-degree", over}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_EQ(z.m_emissionAngleNames[1].size(), 1023u); }},
      {"LED names past the wheel",
       {{"Zantor", "LEDCount", "2147483647"}},
       {},
       "LEDCount",
       [](CZantor& z) { EXPECT_TRUE(z.m_ledNames.empty()); }},
      // [Time] (record 0 runs in reverse start/stop mode)
      {"start/stop mode 5", {{"Time", "TCC900Mode0", "5"}}, kRefused, "TCC900Mode0", {}},
      {"trigger delay 99", {{"Time", "Reverse_Delay0", "99"}}, kRefused, "Reverse_Delay0", {}},
      {"trigger delay of 40 digits",
       {{"Time", "Reverse_Delay0", std::string(40, '9')}},
       kRefused,
       "Reverse_Delay0",
       {}},
      {"negative trigger timing", {{"Time", "Reverse_Timing0", "-1"}}, kRefused, "Reverse_Timing0", {}},
      {"the other mode's delay is only kept",
       {{"Time", "Normal_Delay0", "99"}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_EQ(z.Current().m_triggerDelay[0], 99); }},
      {"no timing section",
       {{"Time", nullptr, ""}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_EQ(z.Current().m_startStopMode, 0); }},
      // [Excitation]
      {"clock source 2", {{"Excitation", "ClockSelect0", "2"}}, kRefused, "ClockSelect0", {}},
      {"huge frequency index", {{"Excitation", "Frequency0", "2147483647"}}, kRefused, "Frequency0", {}},
      {"negative frequency index", {{"Excitation", "Frequency0", "-1"}}, kRefused, "Frequency0", {}},
      {"LED past the wheel", {{"Excitation", "LEDSelect0", "12"}}, kRefused, "LEDSelect0", {}},
      {"external light past its list",
       {{"Excitation", "ExtLightSelect0", "99"}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_EQ(z.Current().m_extLightIndex, 0); }},
      // [Monochromator]
      {"bounds that are no numbers",
       {{"Monochromator", "MaxWL", "nan"}, {"Monochromator", "MinWL", "-1e999"}},
       {},
       nullptr,
       {}},
      {"wavelength past a double",
       {{"Monochromator", "InitialWavelength0", "1e999"}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_EQ(z.Current().m_gratingPosition, static_cast<int>(z.m_monoTable.size()) - 1); }},
      // [IrisFilter]
      {"filter past the wheel",
       {{"IrisFilter", "Filter0", "2147483647"}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_EQ(z.Cache().m_filterIndex, 0); }},
      {"iris automatic not a flag", {{"IrisFilter", "Iris Auto0", "-1"}}, {}, nullptr, {}},
      // [Polarizer]
      {"angles outside their tables",
       {{"Polarizer", "ExcitationAngle0", "2147483647"}, {"Polarizer", "EmissionAngle0", "-1"}},
       {},
       nullptr,
       [](CZantor& z) {
         EXPECT_EQ(z.Current().m_excitationAngle, 0);
         EXPECT_EQ(z.Current().m_emissionAngle, 0);
       }},
      // [ShutterSelect]
      {"shutter automatic not a number",
       {{"ShutterSelect", "AutoManual0", "auto"}},
       {},
       nullptr,
       [](CZantor& z) { EXPECT_EQ(z.Current().m_shutterAuto, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshStart();
    for (const Key& k : c.keys) SetKey(k.section, k.key, k.key == nullptr ? nullptr : k.value.c_str());
    const std::string logBefore = programLog.Text();
    const int started = Init();
    EXPECT_EQ(started, c.errors.empty() ? 1 : 0);
    EXPECT_EQ(z->Errors(), c.errors);
    EXPECT_LE(z->m_ledNames.size(), static_cast<size_t>(CZantor::kLedPositions));
    EXPECT_LE(z->m_filterNames.size(), static_cast<size_t>(CZantor::kFilterPositions));
    const std::string logged = programLog.Text().substr(logBefore.size());
    if (c.refusedKey != nullptr) {
      EXPECT_NE(logged.find(std::string("] ") + c.refusedKey + "="), std::string::npos) << logged;
      ASSERT_FALSE(z->SettingsRefusals().empty());
      EXPECT_NE(InstrumentLog().find(z->SettingsRefusals().back()), std::string::npos);
    } else {
      EXPECT_EQ(logged, "");
    }
    if (started == 1 && c.check) c.check(*z);
  }
}

// The start-up's message stays its own; both logs say which value it was.
TEST_F(Hostile, ARefusedValueIsNamedWithItsValueInBothLogs) {
  FreshStart();
  SetKey("Time", "Reverse_Delay0", "99");
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(z->Errors(), (std::vector<std::string>{"Failed to set initial parameters.", "Zantor Initializing Error"}));
  const std::string line = "Settings value refused: [Time] Reverse_Delay0=99 in " + (dir / "Lumivex.ini") +
                           " (refused by the instrument: Invalid argument was specified.)";
  EXPECT_NE(programLog.Text().find(line), std::string::npos) << programLog.Text();
  EXPECT_NE(InstrumentLog().find("【ログ】" + line + "\r\n"), std::string::npos) << InstrumentLog();

  // A detector voltage the instrument cannot take ends the detector's start.
  FreshStart();
  SetKey("Zantor", "Dorvik-Voltage", "999");
  host.dialogOk = false;  // as the dialog ends when PVC 999 is refused
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(z->Errors(), std::vector<std::string>{"Zantor Initializing Error"});
  EXPECT_NE(programLog.Text().find("[Zantor] Dorvik-Voltage=999 in "), std::string::npos);
}

}  // namespace
}  // namespace zt
