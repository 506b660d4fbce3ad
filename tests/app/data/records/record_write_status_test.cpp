// Every settings and condition writer hands back whether each write of its
// batch succeeded; a batch goes on past a failed key.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/data/AniMeasCond.h"
#include "app/data/DataManager.h"
#include "app/data/DataManagerSettings.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/data/SettingRecords.h"
#include "app/data/SpectMeasCond.h"
#include "app/data/TimeSpectrum.h"
#include "app/data/TimingSetting.h"
#include "platform/core/log.h"
#include "platform/core/profile.h"
#include "records_test_support.h"
#include "tests/support/file_size_limit.h"

using namespace records_test;

namespace {

// Carriage return and line feed sit inside the value, so written raw it would end its own line,
// open a [DataManager] section and set BoardConfig to 3 there.
constexpr char kBreak[] = "a\r\n[DataManager]\r\nBoardConfig=3";

// One record writer per case. `broken` sets one text field of the record to
// a value the layer refuses; records without text fields leave it empty.
struct WriterCase {
  const char* name;
  // Yields 1 when the whole batch was written and 0 when at least one key failed.
  std::function<int(const std::string& file, bool broken)> write;
  const char* keptKey;  // a key written after the broken one: the batch went on
  // Section in which keptKey is looked up. Both are null for a case that ignores `broken`, and the
  // test then skips the refused-key part.
  const char* keptSection;
};

// Each lambda builds a fresh record on every call, so a value broken in one call cannot leak into
// the next.
std::vector<WriterCase> Writers() {
  return {
      {"CCorrectionData",
       [](const std::string& f, bool broken) {
         CCorrectionData r;
         if (broken) r.LampDataPath = kBreak;
         return r.WriteIni(f, "CorrectionData");
       },
       "CorrectionDataPath", "CorrectionData"},
      {"CGraphScaleData", [](const std::string& f, bool) { return CGraphScaleData().WriteIni(f, "GraphScale_IRF"); },
       nullptr, nullptr},
      {"CLifetimeColSelectData",
       [](const std::string& f, bool) { return CLifetimeColSelectData().WriteIni(f, "LifetimeColSelectData"); },
       nullptr, nullptr},
      {"CSpectColSelectData",
       [](const std::string& f, bool) { return CSpectColSelectData().WriteIni(f, "SpectColSelectData"); }, nullptr,
       nullptr},
      {"CFittingSetupData", [](const std::string& f, bool) { return CFittingSetupData().WriteIni(f, "Fit"); }, nullptr,
       nullptr},
      {"CLifetimeSaveSetupData", [](const std::string& f, bool) { return CLifetimeSaveSetupData().WriteIni(f, "LS"); },
       nullptr, nullptr},
      {"CSpectrumSaveSetupData", [](const std::string& f, bool) { return CSpectrumSaveSetupData().WriteIni(f, "SS"); },
       nullptr, nullptr},
      {"CReportModeSelectEXWLData",
       [](const std::string& f, bool) { return CReportModeSelectEXWLData().WriteIni(f, "RM"); }, nullptr, nullptr},
      {"CApplicationSetting", [](const std::string& f, bool) { return CApplicationSetting().WriteIni(f); }, nullptr,
       nullptr},
      {"CLifetimeMeasCond",
       [](const std::string& f, bool broken) {
         CLifetimeMeasCond r;
         // The kept key of this case ends in 01, matching index 1 filled here, and it is looked
         // for after FileName has been refused.
         r.EMWLManualList[1] = {400, 410};
         if (broken) r.FileName = kBreak;
         return r.WriteIni(f, "LifetimeMeasCond", BOARD_KIND_TDC);
       },
       "MultiEMWLManual01", "LifetimeMeasCond"},
      {"CSpectMeasCond",
       [](const std::string& f, bool broken) {
         CSpectMeasCond r;
         if (broken) r.FileName = kBreak;
         return r.WriteIni(f, "SpectMeasCond");
       },
       "TimingFile", "SpectMeasCond"},
      {"CAniMeasCondData",
       [](const std::string& f, bool broken) {
         CAniMeasCondData r;
         if (broken) r.FileName = kBreak;
         return r.WriteIni(f, CAniMeasCondData::kSection);
       },
       "SelectedAniProfType", CAniMeasCondData::kSection},
      {"CSMCondition",
       [](const std::string& f, bool broken) {
         CSMCondition r;
         if (broken) r.TeachingFile = kBreak;
         return r.WriteIni(f, "SMCondition02", 1, BOARD_KIND_TDC);
       },
       "MultiEMWL", "SMCondition02"},
      {"CTimeSpectrumCond",
       [](const std::string& f, bool) { return CTimeSpectrumCond().WriteIni(f, CTimeSpectrumCond::kSettingsSection); },
       nullptr, nullptr},
      {"CDataManagerSettings",
       [](const std::string& f, bool broken) {
         CDataManagerSettings r;
         if (broken) r.SaveAsDir = kBreak;
         return r.WriteIni(f);
       },
       "AnisotrophyMeasure", CDataManagerSettings::kSection},
      {"CTimingSettingData board",
       [](const std::string& f, bool) {
         CTimingSettingData r;
         // WriteBoardIni takes no file argument. The target comes from the record's own Path,
         // which therefore has to be set first.
         r.Path = f;
         return r.WriteBoardIni();
       },
       nullptr, nullptr},
      {"CTimingSettingData TDC",
       [](const std::string& f, bool) {
         CTimingSettingData r;
         r.Path = f;
         return r.WriteTDCIni();
       },
       nullptr, nullptr},
  };
}

// Runs each writer against a new file, a missing folder, an oversized file and, where the case has
// a kept key, a refused value. The temporary folder is new for each case, so no writer sees
// another's output.
TEST(RecordWriteStatus, EveryWriterReportsItsWholeBatch) {
  for (const WriterCase& c : Writers()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string good = dir.File("good.ini");
    EXPECT_EQ(c.write(good, false), 1);

    // A folder that does not exist: nothing can be written.
    EXPECT_EQ(c.write(dir.File("none/x.ini"), false), 0);
    // A failed write must not create the missing folder as a side effect either.
    EXPECT_FALSE(std::filesystem::exists(dir.File("none")));

    // A file that cannot be read is never replaced.
    const std::string huge = dir.File("huge.ini");
    WriteFile(huge, "[Keep]\r\nk=1\r\n");
    // Truncating upwards extends the small file to one byte over the profile size limit without
    // writing that much data. It is an ASSERT because the checks below mean nothing if the file
    // stayed small.
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(plat::kMaxProfileFileBytes) + 1), 0);
    EXPECT_EQ(c.write(huge, false), 0);
    EXPECT_EQ(std::filesystem::file_size(huge), plat::kMaxProfileFileBytes + 1);

    // One refused key fails the batch; the keys after it are still written
    // and the refused text forges nothing.
    if (c.keptKey != nullptr) {
      // A file not used before in this case, so a kept key found in it can only come from the
      // failing batch.
      const std::string part = dir.File("part.ini");
      EXPECT_EQ(c.write(part, true), 0);
      EXPECT_TRUE(plat::ProfileKeyExists(c.keptSection, c.keptKey, part)) << ReadFile(part);
      // Searches the raw text instead of asking for a key, so the forged line is caught wherever
      // in the file it landed.
      EXPECT_EQ(ReadFile(part).find("BoardConfig=3"), std::string::npos);
    }
  }
}

// The data manager's save: the combined status of every record; at shut-down
// nobody can be told, so a failed save is one line of the program's log.
class ManagerSaveStatus : public ::testing::Test {
 protected:
  // The state folder is redirected and the settings and timing files are created empty before
  // Initialize runs, so the manager works on the temporary folder and its log can be read back
  // from there.
  void SetUp() override {
    // The value is copied at once because the setenv below may invalidate the pointer getenv
    // returned. The comma makes both assignments depend on the if.
    if (const char* old = getenv("XDG_STATE_HOME")) savedState_ = old, hadState_ = true;
    setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
    std::filesystem::create_directories(dir.File(CDataManager::kTimingFolder));
    WriteFile(Ini(), "");
    WriteFile(dir.File(std::string(CDataManager::kTimingFolder) + "/" + CDataManager::kBoardLEDTimingFile), "");
    WriteFile(dir.File(std::string(CDataManager::kTimingFolder) + "/" + CDataManager::kTDCLEDTimingFile), "");
    dm.SetProgramFolder(dir.path());
    std::string error;
    // A fatal failure here makes GoogleTest skip the test body, while TearDown still runs and
    // restores the environment.
    ASSERT_EQ(dm.Initialize(Ini(), error), 1) << error;
  }
  void TearDown() override {
    // A variable that was unset before is unset again, not left as an empty string, which is why
    // the flag is kept beside the text.
    if (hadState_)
      setenv("XDG_STATE_HOME", savedState_.c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
  }
  std::string Ini() const { return dir.File("Lumivex.ini"); }
  std::string Log() const { return ReadFile(dir.File("state/Lumivex/Lumivex.log")); }

  // Declared before dm, so it is destroyed after it and the folder outlives the manager.
  TempDir dir;
  CDataManager dm;

 private:
  std::string savedState_;
  bool hadState_ = false;
};

TEST_F(ManagerSaveStatus, ASaveThatWritesEverythingLogsNothing) {
  dm.Terminate();
  // The settings file started empty, so this key is there only because the manager wrote it.
  EXPECT_TRUE(plat::ProfileKeyExists("ApplicationSetting", "TDCDevMenu", Ini()));
  EXPECT_EQ(Log(), "");
}

TEST_F(ManagerSaveStatus, OneFailedKeyFailsTheSaveAndTheOtherRecordsAreStillWritten) {
  dm.EditCorrection()->LampDataPath = kBreak;
  EXPECT_EQ(dm.SaveSettings(Ini()), 0);
  EXPECT_TRUE(plat::ProfileKeyExists("ApplicationSetting", "TDCDevMenu", Ini()));
  // This key belongs to the same record as the refused LampDataPath, while the key above belongs
  // to another record. Together they show that neither the batch nor the whole save stopped at the
  // failure.
  EXPECT_TRUE(plat::ProfileKeyExists("CorrectionData", "CorrectionDataPath", Ini()));
}

TEST_F(ManagerSaveStatus, ShutDownLogsWhatItCouldNotWrite) {
  // A settings file that cannot be read is not replaced, so nothing of the
  // save lands; the timing file's folder is gone.
  ASSERT_EQ(::truncate(Ini().c_str(), static_cast<off_t>(plat::kMaxProfileFileBytes) + 1), 0);
  dm.EditSettings()->WriteOutTimingFiles = 1;
  dm.EditTDCLEDTiming()->Path = dir.File("gone/Quillon-01-LED-timing.txt");
  // This direct call reports through its return value only. Had it logged as well, the count below
  // would be three lines, not two.
  EXPECT_EQ(dm.SaveTimingFiles(), 0);
  dm.Terminate();
  const std::string log = Log();
  EXPECT_NE(log.find("Settings could not be written to " + Ini() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Timing files could not be written\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_EQ(std::filesystem::file_size(Ini()), plat::kMaxProfileFileBytes + 1);
}

TEST_F(ManagerSaveStatus, ASaveThatCannotReplaceItsFilesLeavesThePreviousOnesWhole) {
  dm.EditSettings()->WriteOutTimingFiles = 1;
  // Both first saves must succeed, since the files they leave are the baseline that the failed
  // saves are compared with.
  ASSERT_EQ(dm.SaveSettings(Ini()), 1);
  ASSERT_EQ(dm.SaveTimingFiles(), 1);
  const std::string timing = dm.GetTDCLEDTiming().Path;
  const std::string settingsBefore = ReadFile(Ini()), timingBefore = ReadFile(timing);
  // Keys of the same length and longer ones: one by one, the first would
  // land and the longer ones not.
  const std::string elsewhere = dir.File(std::string(100, 'e'));
  dm.EditSettings()->SaveAsDir = elsewhere;
  dm.EditSettings()->WarmUpTime += 1;
  dm.EditTDCLEDTiming()->Filter += 1;
  dm.EditTDCLEDTiming()->EXWL = 123456789012.5;
  {
    // A nearly full disk: a file may no longer grow.
    testsupport::FileSizeLimit full(settingsBefore.size() + 8);
    // The limit leaves 8 bytes of growth, while the new SaveAsDir ends in a name of 100
    // characters. The limit is confined to this block so that the later saves can succeed.
    EXPECT_EQ(dm.SaveSettings(Ini()), 0);
  }
  {
    // The same 8 bytes of room, this time measured from the timing file, whose EXWL value has
    // become much longer.
    testsupport::FileSizeLimit full(timingBefore.size() + 8);
    EXPECT_EQ(dm.SaveTimingFiles(), 0);
  }
  EXPECT_EQ(ReadFile(Ini()), settingsBefore);
  EXPECT_EQ(ReadFile(timing), timingBefore);
  // Walks the whole temporary folder for names starting with a dot, so a working file abandoned by
  // a failed save would show up.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();

  // Nothing is edited again before this save. It succeeds with the values set above, which shows
  // that the failed attempts left them in the manager.
  EXPECT_EQ(dm.SaveSettings(Ini()), 1);
  EXPECT_EQ(dm.SaveTimingFiles(), 1);
  EXPECT_EQ(plat::GetProfileString(CDataManagerSettings::kSection, "SaveAsDir", "", Ini()), elsewhere);
  EXPECT_NE(ReadFile(timing), timingBefore);
}

TEST_F(ManagerSaveStatus, SupportModeConditionsReportTheirWrite) {
  EXPECT_EQ(dm.SaveSMConditions(), 1);
  // Only one condition is broken, after a save that succeeded, so the 0 below comes from this
  // refused text.
  dm.EditAniSMCondition()->TeachingFile = kBreak;
  EXPECT_EQ(dm.SaveSMConditions(), 0);
}

}  // namespace
