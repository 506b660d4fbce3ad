/*
 * Checks how the settings object travels between memory and the [DataManager] section of an INI
 * file. Load writes given keys to a temporary file and reads them into a fresh object; other tests
 * set fields, write them and search the text. Many inputs are out of range or contradict each
 * other, because reading repairs them and a later write stores the repaired value. The fixture has
 * one file path, so text must be examined before the next Load.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "records_test_support.h"
#include "app/data/DataManagerSettings.h"
#include "app/data/SettingRecords.h"
#include "app/data/Utility.h"

using namespace records_test;

namespace {

class DataManagerSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { file = dir.File("Lumivex.ini"); }
  CDataManagerSettings Load(const std::vector<std::string>& keys) {
    std::vector<std::string> lines{"[DataManager]"};
    lines.insert(lines.end(), keys.begin(), keys.end());
    WriteFile(file, CrLf(lines));
    CDataManagerSettings s;
    // EXPECT rather than ASSERT, as gtest's fatal macros cannot be used in a function that returns
    // a value; after a failed read the test goes on.
    EXPECT_EQ(s.ReadIni(file), 1);
    return s;
  }
  TempDir dir;
  std::string file;
};

TEST_F(DataManagerSettingsTest, DefaultsWriteTheGoldenSection) {
  const CDataManagerSettings s;
  EXPECT_EQ(s.WriteIni(file), 1);
  // The whole text is compared, so a new key, another default or another key order means updating
  // the fixture.
  EXPECT_EQ(ReadFile(file), Fixture("datamanager_defaults.ini"));
}

TEST_F(DataManagerSettingsTest, AnEmptySectionKeepsTheDefaults) {
  const CDataManagerSettings s = Load({});
  CDataManagerSettings expected;
  expected.AniLogPath = GetModuleFolder();
  EXPECT_EQ(s, expected);
}

TEST_F(DataManagerSettingsTest, ValuesRoundTrip) {
  // Each value must survive the repairs made on reading: MeasType 1 needs AnisotrophyMeasure 1,
  // UseBoard 2 fits BoardConfig 3, and CorrectThreshold is whole because decimals are not written.
  // 4000000000 is above the int32_t limit of 2147483647, so a signed 32-bit parse of MoveWLWait
  // would fail here.
  CDataManagerSettings s;
  s.AniSMIntervalTime = 20;
  s.TDCProgressPosX = -5;
  s.MainBottom = 700;
  s.X = 11;
  s.Y = 12;
  s.SaveAsDir = "/data/sets";
  s.SaveNameHistory = {"a", "b"};
  s.CountingRateMin = 0.004;
  s.MoveWLWait = 4000000000u;
  s.BackgroundAverageCount = 7;
  s.TCC900ProtectAverageCount = 9;
  s.MeasMode = 2;
  s.BoardConfig = 3;
  s.UseBoard = 2;
  s.XUnitMode = 3;
  s.TimerangeFreq[13] = 4;
  s.ParvelTimerangeFreq[2][7] = 5;
  s.ParvelTimerangeDelayVal[3][8] = 6;
  s.ParvelTimerangeDelayTiming[0][1] = 7;
  s.ParvelCountingRateWarning[1][0] = 8;
  s.DefaultConditionMultiEMWLAuto[4] = 1;
  s.DefaultConditionTimeSpectrumEMWLManual[1] = 4;
  s.CorrectThreshold = 1234.0;
  s.AnisotrophyMeasure = 1;
  s.MeasType = 1;
  s.WriteIni(file);
  EXPECT_NE(ReadFile(file).find("\r\nParvelTimerangeFreq2_7=5\r\n"), std::string::npos);
  CDataManagerSettings back;
  back.ReadIni(file);
  CDataManagerSettings expected = s;
  expected.AniLogPath = GetModuleFolder();
  EXPECT_EQ(back, expected);
}

TEST_F(DataManagerSettingsTest, TheBoardInUseFollowsTheConfiguration) {
  struct Case {
    int config, stored, expected;
  };
  // Config 2 turns a stored 0 into 2. Config 3 keeps 0 or 2 but turns 1 into 2. Config 1 keeps 1
  // and drops 2 or 9 to 0; with configs 0 and 7 the result is 0.
  const Case cases[] = {{2, 0, 2}, {3, 1, 2}, {3, 0, 0}, {3, 2, 2}, {1, 2, 0},
                        {1, 1, 1}, {7, 1, 0}, {0, 2, 0}, {1, 9, 0}, {3, -4, 0}};
  for (const Case& c : cases) {
    const auto s = Load({"BoardConfig=" + std::to_string(c.config), "UseBoard=" + std::to_string(c.stored)});
    EXPECT_EQ(s.UseBoard, c.expected) << c.config << "/" << c.stored;
  }
}

TEST_F(DataManagerSettingsTest, TheGuidedIntervalIsClampedIntoItsBounds) {
  struct Case {
    const char *time, *min, *max;
    uint32_t expected;
  };
  // The upper bound is applied last and wins when the bounds are swapped: 30 with 50 and 20 rises
  // to 50, then falls to 20. A time of -1 ends at 86400, as its unsigned reading 4294967295 would.
  const Case cases[] = {{"5", "10", "86400", 10},
                        {"100000", "10", "86400", 86400},
                        {"30", "50", "20", 20},
                        {"1", "50", "20", 20},
                        {"-1", "10", "86400", 86400}};
  for (const Case& c : cases) {
    const auto s = Load({std::string("AniSMIntervalTime=") + c.time, std::string("AniSMIntervalMin=") + c.min,
                         std::string("AniSMIntervalMax=") + c.max});
    EXPECT_EQ(s.AniSMIntervalTime, c.expected) << c.time;
  }
}

TEST_F(DataManagerSettingsTest, TheMeasurementKindNeedsAnisotropy) {
  CDataManagerSettings s = Load({"AnisotrophyMeasure=0", "MeasType=1"});
  EXPECT_EQ(s.MeasType, 0);
  s.WriteIni(file);
  EXPECT_NE(ReadFile(file).find("\r\nMeasType=0\r\n"), std::string::npos);
  EXPECT_EQ(Load({"AnisotrophyMeasure=1", "MeasType=1"}).MeasType, 1);
}

TEST_F(DataManagerSettingsTest, ManualStopConditionsAreReplacedPerBoardMode) {
  const auto s =
      Load({"DefaultConditionMultiEMWLAuto0=2", "DefaultConditionMultiEMWLAuto1=3", "DefaultConditionMultiEMWLAuto2=2",
            "DefaultConditionMultiEMWLAuto3=2", "DefaultConditionMultiEMWLAuto4=3",
            "DefaultConditionMultiEMWLManual0=2", "DefaultConditionMultiEMWLManual1=3",
            "DefaultConditionMultiEMWLManual3=3", "DefaultConditionTimeSpectrumEMWLAuto0=2",
            "DefaultConditionTimeSpectrumEMWLAuto3=3", "DefaultConditionTimeSpectrumEMWLManual1=2"});
  // Which number is replaced depends on the slot: 2 in slots 0 and 2, 3 in slots 1 and 3. Here 2,
  // 3, 2 in the first three slots become 1, 2, 0, while the 2 in slot 3 and the 3 in slot 4 stay.
  // The replacement differs by table: slot 0 of the manual one gets 0.
  EXPECT_EQ(s.DefaultConditionMultiEMWLAuto, (CDataManagerSettings::BoardModeTable{1, 2, 0, 2, 3}));
  EXPECT_EQ(s.DefaultConditionMultiEMWLManual, (CDataManagerSettings::BoardModeTable{0, 0, 0, 0, 0}));
  EXPECT_EQ(s.DefaultConditionTimeSpectrumEMWLAuto, (CDataManagerSettings::BoardModeTable{1, 0, 0, 0, 0}));
  EXPECT_EQ(s.DefaultConditionTimeSpectrumEMWLManual, (CDataManagerSettings::BoardModeTable{0, 2, 0, 0, 0}));
}

TEST_F(DataManagerSettingsTest, CountsThatDivideOrSizeAreKeptUsable) {
  struct Case {
    std::string key, value;
    int32_t CDataManagerSettings::*field;
    int32_t expected;
  };
  // Counts below 1 become 1 and large ones stop at the field's own maximum, even 99999999999,
  // which does not fit in int32_t. MeasMode falls back to 0 instead of the nearest valid value, so
  // 7 gives 0.
  const Case cases[] = {
      {"BackgroundAverageCount", "0", &CDataManagerSettings::BackgroundAverageCount, 1},
      {"BackgroundAverageCount", "-7", &CDataManagerSettings::BackgroundAverageCount, 1},
      // Readings that would hold the start-up for ever.
      {"BackgroundAverageCount", "2147483647", &CDataManagerSettings::BackgroundAverageCount,
       CDataManagerSettings::kMaxAverageCount},
      {"BackgroundAverageCount", "1000", &CDataManagerSettings::BackgroundAverageCount, 1000},
      {"TCC900ProtectAverageCount", "0", &CDataManagerSettings::TCC900ProtectAverageCount, 1},
      {"TCC900ProtectAverageCount", "2000000000", &CDataManagerSettings::TCC900ProtectAverageCount,
       CDataManagerSettings::kMaxRingLength},
      {"CorrectionAcquisitionTimes", "0", &CDataManagerSettings::CorrectionAcquisitionTimes, 1},
      {"CorrectionAcquisitionTimes", "99999999999", &CDataManagerSettings::CorrectionAcquisitionTimes,
       CDataManagerSettings::kMaxAverageCount},
      {"MeasMode", "7", &CDataManagerSettings::MeasMode, 0},
      {"MeasMode", "-1", &CDataManagerSettings::MeasMode, 0},
      {"MeasMode", "1", &CDataManagerSettings::MeasMode, 1},
  };
  for (const Case& c : cases) {
    const auto s = Load({c.key + "=" + c.value});
    EXPECT_EQ(s.*c.field, c.expected) << c.key << "=" << c.value;
  }
  EXPECT_EQ(Load({"AnisotrophyMeasure=1", "MeasType=4"}).MeasType, 0);
}

TEST_F(DataManagerSettingsTest, CorrectThresholdIsWrittenWithoutDecimals) {
  CDataManagerSettings s;
  // Writing rounds to the nearest whole number instead of cutting, so 1234.56 returns as 1235 and
  // the fraction is lost.
  s.CorrectThreshold = 1234.56;
  s.WriteIni(file);
  EXPECT_NE(ReadFile(file).find("\r\nCorrectThreshold=1235\r\n"), std::string::npos);
  CDataManagerSettings back;
  back.ReadIni(file);
  EXPECT_EQ(back.CorrectThreshold, 1235.0);
}

TEST_F(DataManagerSettingsTest, ARelativeAutoSaveFolderIsAbsoluteInMemoryButKeptInTheFile) {
  CDataManagerSettings s = Load({"AutoSaveOnOff=1", "AutoSaveDir=AutoSave"});
  // Reading puts the module folder in front and a slash behind; writing undoes both, so the file
  // keeps the relative text.
  EXPECT_EQ(s.AutoSaveDir, GetModuleFolder() + "/AutoSave/");
  s.WriteIni(file);
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("\r\nAutoSaveDir=AutoSave\r\n"), std::string::npos);
  EXPECT_EQ(text.find(GetModuleFolder() + "/AutoSave/"), std::string::npos);
  // Off: the folder is neither read nor written.
  CDataManagerSettings off = Load({"AutoSaveOnOff=0", "AutoSaveDir=AutoSave"});
  EXPECT_EQ(off.AutoSaveDir, "");
  CDataManagerSettings on = Load({"AutoSaveOnOff=1"});
  on.AutoSaveDir = "/data/auto";
  on.WriteIni(file);
  EXPECT_NE(ReadFile(file).find("\r\nAutoSaveDir=/data/auto\r\n"), std::string::npos);
}

TEST_F(DataManagerSettingsTest, TheSaveNameHistoryHoldsFiveEntries) {
  CDataManagerSettings s = Load(
      {"SaveNameHistory0=a", "SaveNameHistory2=c", "SaveNameHistory3=", "SaveNameHistory4=e", "SaveNameHistory5=f"});
  // Gaps and empty entries are closed up, so keys 0, 2 and 4 give three neighbours; key 5 is
  // beyond the five slots and is ignored.
  EXPECT_EQ(s.SaveNameHistory, (std::vector<std::string>{"a", "c", "e"}));
  WriteFile(file, CrLf({"[DataManager]", "SaveNameHistory3=old3", "SaveNameHistory4=old4"}));
  s.SaveNameHistory = {"x", "y", "z"};
  // Writing updates the existing section instead of replacing it: three entries touch keys 0 to 2,
  // and keys 3 and 4 keep their old text.
  s.WriteIni(file);
  const std::string text = ReadFile(file);
  for (const char* line : {"SaveNameHistory0=x", "SaveNameHistory1=y", "SaveNameHistory2=z", "SaveNameHistory3=old3",
                           "SaveNameHistory4=old4"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(DataManagerSettingsTest, TheAnisotropyLogFolderIsOneOfTwoFolders) {
  const std::string existing = dir.File("logs");
  std::filesystem::create_directory(existing);
  // An existing path yields the folder that contains it, not the path itself. A missing one yields
  // the module folder, and reading does not create it.
  EXPECT_EQ(Load({"AniLogPath=" + existing}).AniLogPath, dir.path());
  const std::string missing = dir.File("nowhere");
  EXPECT_EQ(Load({"AniLogPath=" + missing}).AniLogPath, GetModuleFolder());
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(DataManagerDisplayRules, FixedGraphsAndAnisotropyColumns) {
  CGraphScaleData la, lr, irf, al, aa, ar;
  la.Linear = irf.Linear = al.Linear = 1;
  lr.Linear = aa.Linear = ar.Linear = 0;
  CLifetimeColSelectData cols;
  cols.Lifetime = 1;
  cols.Cursor.fill(1);
  cols.BuildColumnTable();
  CDataManagerSettings::ApplyFixedDisplaySettings(la, lr, irf, al, aa, ar, cols);
  EXPECT_EQ(la.Linear + irf.Linear + al.Linear, 0);
  EXPECT_EQ(lr.Linear + aa.Linear + ar.Linear, 3);
  EXPECT_EQ(cols.Lifetime, 0);
  EXPECT_EQ(cols.Cursor, (std::array<int32_t, 4>{1, 1, 0, 0}));
  // The table was built while these columns were switched on, so the zeros show that the call also
  // brings it up to date with the changed fields.
  EXPECT_EQ(cols.ColumnTable[6], 0);
  EXPECT_EQ(cols.ColumnTable[18], 1);
  EXPECT_EQ(cols.ColumnTable[20], 0);
  EXPECT_EQ(cols.ColumnTable[21], 0);
}

}  // namespace
