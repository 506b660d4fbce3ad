// Start-up and shut-down of the data manager against a copy of a complete
// program folder (settings file, "Default.smc", timing files).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "manager_test_support.h"
#include "platform/core/profile.h"

using namespace manager_test;
namespace fs = std::filesystem;

namespace {

// Each test gets its own copy of the program folder and a manager that is pointed at it but not
// yet initialised. A test can therefore alter or remove files before it calls Initialize itself.
class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyFixtureFolder("program", tmp.path());
    dm.SetProgramFolder(tmp.path());
    // The source is static, not part of dm, so it has to be set before any timing file is loaded
    // or saved. With 3 ranges, a save of a TDC file writes "Timing" keys for ranges 0 to 2.
    CTimingSettingData::SetTDCTimeRangeCountSource([] { return 3; });
  }
  // The source would outlive this test and reach other tests in the same process, so it is taken
  // out again.
  void TearDown() override { CTimingSettingData::SetTDCTimeRangeCountSource(nullptr); }

  std::string Ini() const { return tmp.File("Lumivex.ini"); }
  std::string Timing(const std::string& name) const { return tmp.File("TimingFiles/" + name); }
  // Every file of the program folder by relative path.
  std::map<std::string, std::string> Snapshot() const {
    // Keys are relative paths, so they don't depend on the temporary folder's name, and the map's
    // order makes two snapshots comparable name by name.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
      if (e.is_regular_file() && e.path().string().find("/config/") == std::string::npos)
        files[fs::relative(e.path(), tmp.path()).string()] = ReadFile(e.path().string());
    return files;
  }
  // Keeps the order of the table, so a comparison checks the sorting as well as the contents.
  static std::vector<std::string> Names(const std::vector<CTimingSettingData>& table) {
    std::vector<std::string> names;
    for (const auto& t : table) names.push_back(t.Name);
    return names;
  }

  // Declared before dm and so destroyed after it: the folder still exists while the manager is
  // being destroyed.
  TempDir tmp;
  CDataManager dm;
};

TEST_F(Lifecycle, InitializeLoadsEveryRecordWithItsRules) {
  std::string error;
  ASSERT_EQ(dm.Initialize(Ini(), error), 1) << error;
  EXPECT_TRUE(dm.IsInitialized());

  // A manager that has loaded nothing holds 1 here, so 0 proves that the settings file was read.
  // MissingFileFailsWithItsName uses the same difference.
  EXPECT_EQ(dm.GetFittingSetup().AutoShift, 0);
  EXPECT_EQ(dm.GetFittingSetup().IRFNormalize, 1);
  EXPECT_EQ(dm.GetGraphScale(GRAPH_SPECT).NormalizeMax, 5.0);
  EXPECT_EQ(dm.GetGraphScale(GRAPH_SPECT).FixedXMax, 600.0);
  EXPECT_EQ(dm.GetGraphScale(GRAPH_LIFETIME_ANALYSIS).Linear, 0);  // fixed after loading
  // Stop condition 5 of the Parvel board's IRF is refused; the others keep it.
  EXPECT_EQ(dm.GetIRFMeasCond(0).StopConditionIndex, 5);
  EXPECT_EQ(dm.GetIRFMeasCond(1).StopConditionIndex, 0);
  EXPECT_EQ(dm.GetIRFMeasCond(2).StopConditionIndex, 5);
  EXPECT_EQ(dm.GetIRFMeasCond(2).MultiEMWL, EMWL_SINGLE);  // the file holds 1
  // LifetimeConds switches UseBoard to each kind in turn and puts it back, so the check of
  // UseBoard below still sees the loaded value.
  EXPECT_EQ(LifetimeConds(dm)[2].TimeRangeIndex, 7);
  EXPECT_EQ(LifetimeConds(dm)[2].LEDSelect, 3);
  EXPECT_EQ(dm.GetSpectMeasCond(0).EmissionWavelengthFrom, 360.0);
  EXPECT_EQ(dm.GetAniMeasCond().ExcitationWL, 405.0);
  EXPECT_EQ(dm.GetSettings().BoardConfig, 3);
  EXPECT_EQ(dm.GetSettings().UseBoard, 2);
  EXPECT_TRUE(dm.IsTDCConfig());
  EXPECT_EQ(dm.GetSettings().XUnitMode, XUNIT_PS);
  EXPECT_EQ(dm.GetSettings().SaveNameHistory, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(dm.GetTimeSpectrumCond().SpectruNum, 3);
  EXPECT_EQ(dm.GetCorrection().LampDataPath, "/data/lamp.dat");
  EXPECT_EQ(dm.GetAppSetting().TDCDevMenu, 0);
  // No XY stage after loading, whatever the file says.
  EXPECT_EQ(dm.GetAppSetting().UseXYStage, 0);
  EXPECT_EQ(dm.GetSettings().MeasMode, 0);
  EXPECT_EQ(dm.GetLifetimeColSelect().XYPos, 0);
  EXPECT_EQ(dm.GetIRFColSelect().XYPos, 0);
  EXPECT_EQ(dm.GetSpectColSelect().XYPos, 0);

  // The fixture gives each board kind its own numbers, for example LEDSelect 3 and TimeRangeIndex
  // 12 for kind 2, so a record read from another kind's section would show.
  for (int k = 0; k < kBoardKindCount; ++k) {
    EXPECT_EQ(dm.GetSMConditionOf(k).LEDSelect, k + 1) << k;
    EXPECT_EQ(dm.GetSMConditionOf(k).TimeRangeIndex, 10 + k) << k;
  }
  EXPECT_EQ(dm.GetAniSMCondition().LEDSelect, 6);

  const CTimingSettingData& led = dm.GetBoardLEDTiming();
  EXPECT_EQ(led.LEDRecord, 1);
  EXPECT_EQ(led.Name, "LED-timing");
  EXPECT_EQ(led.Path, Timing("LED-timing.txt"));
  EXPECT_FLOAT_EQ(led.StartThreshold[1], 2.5f);
  EXPECT_EQ(led.CardOffset1[0][3], 33);
  EXPECT_EQ(led.CardStartDivider[1][13], 200);
  EXPECT_EQ(led.FilterLED[2], 4);
  EXPECT_EQ(led.IRFDefaultEMWLLED[1], 450.0);
  EXPECT_EQ(led.IrisSpectLED[7], 3);
  EXPECT_EQ(led.ExtTimingReverse, 1);
  const CTimingSettingData& tdc = dm.GetTDCLEDTiming();
  EXPECT_EQ(tdc.LEDRecord, 1);
  EXPECT_EQ(tdc.PMTThreshold, 120);
  // The first index separates the two key groups of the file: [0] belongs to the "F" keys and [1]
  // to the "R" keys. The value at [1][2] is saved as 02_R_TDC_offset=-0.500000, and the one at
  // [0][5] as 05_F_TDC_offset=9.000000.
  EXPECT_EQ(tdc.TDCOffset[0][2], 1.25);
  EXPECT_EQ(tdc.TDCOffset[1][2], -0.5);
  EXPECT_EQ(tdc.TDCOffset[0][5], 9.0);  // read for all 100 ranges
  EXPECT_EQ(tdc.ZantorFreq[1], 7);
  EXPECT_EQ(tdc.ZantorFreq[50], 18);
  EXPECT_EQ(tdc.ChangingFrequencyImodeMulti, 2);
  EXPECT_EQ(tdc.TimeRangeCutNo, 4);

  // Sorted listing; a name beginning with the model name in other letter
  // case goes into both tables; "notes.dat" into neither.
  EXPECT_EQ(Names(dm.GetBoardExtLightTable()), (std::vector<std::string>{"A-laser", "b-lamp", "quillon-01-mixed"}));
  // "Quillon-01-ext" has the model name in its exact letter case and is listed here only, while
  // "quillon-01-mixed" is also the last entry of the board table.
  EXPECT_EQ(Names(dm.GetTDCExtLightTable()), (std::vector<std::string>{"Quillon-01-ext", "quillon-01-mixed"}));
  // The working record carries a key a file lacks over from the file before.
  const CTimingSettingData* lamp = dm.GetTimingSetting(BOARD_KIND_TCC900, 1);
  ASSERT_NE(lamp, nullptr);
  // Index 1 is "b-lamp", the second name of the sorted board table.
  EXPECT_EQ(lamp->EXWL, 375.0);
  EXPECT_EQ(lamp->Filter, 3);
  EXPECT_EQ(lamp->IrisSpect, 5);
  // Records from the external light folder carry 0, while the two LED timing records above carry
  // 1.
  EXPECT_EQ(lamp->LEDRecord, 0);
  // The mixed file has a place of its own in each table: index 2 in the board table, index 1 here.
  const CTimingSettingData* mixed = dm.GetTimingSetting(BOARD_KIND_TDC, 1);
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(mixed->EXWL, 520.0);
  EXPECT_EQ(mixed->PMTThreshold, 77);
  EXPECT_EQ(dm.GetTimingSetting(BOARD_KIND_TDC, 0)->PMTThreshold, 90);
  // The Parvel and TCC900 kinds share the board table, whereas the TDC kind has its own.
  EXPECT_EQ(dm.GetTimingSetting(BOARD_KIND_PARVEL, 0)->Name, "A-laser");
  // One past the end of each table, 3 entries for the boards and 2 for TDC, gives null, and so
  // does a negative index.
  EXPECT_EQ(dm.GetTimingSetting(BOARD_KIND_TCC900, 3), nullptr);
  EXPECT_EQ(dm.GetTimingSetting(BOARD_KIND_TDC, 2), nullptr);
  EXPECT_EQ(dm.GetTimingSetting(BOARD_KIND_TDC, -1), nullptr);
}

// Loads and saves with one manager, then loads and saves the result with a second one. Both the
// records and the bytes on disk must come out the same.
TEST_F(Lifecycle, SavedFilesLoadBackToTheSameFiles) {
  const std::string smcBefore = ReadFile(tmp.File("Default.smc"));
  std::string error;
  ASSERT_EQ(dm.Initialize(Ini(), error), 1) << error;
  // The list has to hold something for the count of 0 after Terminate to show that the shut-down
  // empties it.
  dm.AddLifetimeProfile(std::make_unique<CLifetimeProfData>());
  dm.Terminate();
  EXPECT_FALSE(dm.IsInitialized());
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  // The reference is the state after the first save, not the fixture. Loading corrects some
  // values, such as UseXYStage and XYPos, so the first save may rightly differ from the files it
  // started from.
  const auto first = Snapshot();

  const std::string ini = first.at("Lumivex.ini");
  EXPECT_NE(ini.find("[ApplicationSetting]\r\nUseXYStage=0\r\n"), std::string::npos);
  EXPECT_NE(ini.find("[LifetimeColSelectData]"), std::string::npos);
  EXPECT_EQ(ini.find("XYPos=1"), std::string::npos);
  // The line ends on both sides pin the complete line, so a longer key ending in MultiEMWL or a
  // value such as 10 would not match.
  EXPECT_EQ(ini.find("\nMultiEMWL=1\r"), std::string::npos);
  // Guided-measurement conditions are not part of the settings save.
  EXPECT_EQ(first.at("Default.smc"), smcBefore);
  // TDC files get "Timing" keys for the module's three ranges only; an
  // older entry beyond them stays as it was.
  const std::string tdc = first.at("TimingFiles/Quillon-01-LED-timing.txt");
  // Range 2 is the last of the three that are written. Range 3 is the first one beyond them, so
  // its absence below shows where the writing stops, and range 5 is the older entry that has to
  // survive.
  EXPECT_NE(tdc.find("02_R_TDC_offset=-0.500000\r\n"), std::string::npos);
  EXPECT_NE(tdc.find("05_F_TDC_offset=9.000000\r\n"), std::string::npos);
  EXPECT_EQ(tdc.find("03_F_TDC_offset"), std::string::npos);

  CDataManager second;
  second.SetProgramFolder(tmp.path());
  ASSERT_EQ(second.Initialize(Ini(), error), 1) << error;
  // Terminate empties the profile list but leaves the setting records in dm, so they can still
  // serve as the reference here.
  EXPECT_EQ(second.GetSettings(), dm.GetSettings());
  EXPECT_EQ(LifetimeConds(second), LifetimeConds(dm));
  auto irfConds = [](const CDataManager& m) {
    return EachOf<kBoardKindCount>([&](int k) { return m.GetIRFMeasCond(k); });
  };
  auto scales = [](const CDataManager& m) {
    return EachOf<GRAPH_SCALE_COUNT>([&](int g) { return m.GetGraphScale(g); });
  };
  EXPECT_EQ(irfConds(second), irfConds(dm));
  EXPECT_EQ(scales(second), scales(dm));
  EXPECT_EQ(second.GetBoardLEDTiming(), dm.GetBoardLEDTiming());
  EXPECT_EQ(second.GetTDCExtLightTable(), dm.GetTDCExtLightTable());
  second.Terminate();
  const auto again = Snapshot();
  // With equal sizes, and every name of the first snapshot found by at(), which throws if one is
  // absent, the second save can neither add nor drop a file.
  ASSERT_EQ(again.size(), first.size());
  for (const auto& [name, bytes] : first) EXPECT_EQ(again.at(name), bytes) << name;
}

TEST_F(Lifecycle, TerminateSavesOnceAndOnlyWhenInitialised) {
  std::string error;
  ASSERT_EQ(dm.Initialize(Ini(), error), 1);
  dm.Terminate();
  // The marker takes the place of the file saved by the first Terminate. A second save would put
  // the real sections back and the marker text would no longer match.
  WriteFile(Ini(), "[Marker]\r\nKept=1\r\n");
  dm.Terminate();  // the second call of the shut-down
  EXPECT_EQ(ReadFile(Ini()), "[Marker]\r\nKept=1\r\n");
}

TEST_F(Lifecycle, TimingFilesAreWrittenOnlyWhenEnabled) {
  std::string error;
  ASSERT_EQ(dm.Initialize(Ini(), error), 1);
  dm.EditSettings()->WriteOutTimingFiles = 0;
  // The record must differ from its file. Without these edits a save could write the same values
  // again and the unchanged bytes would prove nothing.
  dm.EditBoardLEDTiming()->PMTThreshold = 5;
  dm.EditBoardLEDTiming()->CardDelay[0][0] = 77;
  const auto before = Snapshot();
  dm.Terminate();
  const auto after = Snapshot();
  for (const auto& [name, bytes] : before) {
    // rfind with position 0 matches only at the start of the name. Files outside the timing folder
    // are left out because the settings file may still be saved.
    if (name.rfind("TimingFiles/", 0) == 0) {
      EXPECT_EQ(after.at(name), bytes) << name;
    }
  }
}

TEST_F(Lifecycle, MissingFileFailsWithItsName) {
  struct Case {
    const char* remove;  // relative to the program folder
    const char* settings;
    const char* error;
    // Tells how far loading gets before it fails. The settings file is checked and read first, so
    // a missing timing file leaves the settings already loaded.
    bool settingsLoaded;
  };
  const Case cases[] = {
      {nullptr, "prog.ini", "prog.ini is missing", false},
      {nullptr, "TimingFiles", "TimingFiles is missing", false},  // a folder does not count
      {"TimingFiles/LED-timing.txt", "Lumivex.ini", "LED-timing.txt is missing", true},
      {"TimingFiles/Quillon-01-LED-timing.txt", "Lumivex.ini", "Quillon-01-LED-timing.txt is missing", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Each case needs an undamaged copy, so it uses its own folder and manager instead of those of
    // the fixture class.
    TempDir dir;
    CopyFixtureFolder("program", dir.path());
    if (c.remove) fs::remove(dir.File(c.remove));
    // The file was removed behind the profile layer's back, so nothing cached from it may answer
    // the load.
    plat::FlushProfileCache();
    CDataManager m;
    m.SetProgramFolder(dir.path());
    std::string error;
    EXPECT_EQ(m.Initialize(dir.File(c.settings), error), 0);
    // The message holds the bare file name, although Initialize was given a full path.
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(m.IsInitialized());
    EXPECT_EQ(m.GetFittingSetup().AutoShift, c.settingsLoaded ? 0 : 1);
    const std::string iniBefore = ReadFile(dir.File("Lumivex.ini"));
    // Shutting down after a failed start must not save, or half-loaded values would replace the
    // user's settings file.
    m.Terminate();
    EXPECT_EQ(ReadFile(dir.File("Lumivex.ini")), iniBefore);
  }
}

TEST_F(Lifecycle, FixedFileNamesAreFoundInAnyLetterCase) {
  // Renamed from the inside out: once TimingFiles itself has its new name, the old paths to its
  // contents no longer exist.
  fs::rename(tmp.File("TimingFiles/LED-timing.txt"), tmp.File("TimingFiles/led-TIMING.txt"));
  fs::rename(tmp.File("TimingFiles/ExternalLight"), tmp.File("TimingFiles/externallight"));
  fs::rename(tmp.File("TimingFiles"), tmp.File("timingfiles"));
  fs::rename(tmp.File("Default.smc"), tmp.File("default.SMC"));
  plat::FlushProfileCache();
  std::string error;
  ASSERT_EQ(dm.Initialize(Ini(), error), 1) << error;
  EXPECT_EQ(dm.GetBoardLEDTiming().CardOffset1[0][3], 33);
  EXPECT_EQ(dm.GetBoardExtLightTable().size(), 3u);
  EXPECT_EQ(dm.GetSMConditionOf(2).LEDSelect, 3);
  // Initialize creates the external light folder if it finds none. A folder with the usual
  // spelling would mean that the existing one had been overlooked and an empty one made next to
  // it.
  EXPECT_FALSE(fs::exists(tmp.File("timingfiles/ExternalLight")));
}

TEST_F(Lifecycle, EmptySettingsAndNoExternalLightGiveDefaults) {
  // An empty settings file is enough to start, while a missing one is an error. The two LED timing
  // files stay in place because Initialize fails without them.
  WriteFile(Ini(), "");
  fs::remove_all(tmp.File("TimingFiles/ExternalLight"));
  fs::remove(tmp.File("Default.smc"));
  plat::FlushProfileCache();
  std::string error;
  ASSERT_EQ(dm.Initialize(Ini(), error), 1) << error;
  // The folder removed above was created again by Initialize, and its tables are simply empty.
  EXPECT_TRUE(fs::is_directory(tmp.File("TimingFiles/ExternalLight")));
  EXPECT_TRUE(dm.GetBoardExtLightTable().empty());
  EXPECT_TRUE(dm.GetTDCExtLightTable().empty());
  EXPECT_EQ(dm.GetTimingSetting(0, 0), nullptr);
  EXPECT_EQ(dm.GetTimingSetting(2, 0), nullptr);
  // A manager that is never initialised supplies the expected defaults, so the test need not
  // repeat their values.
  CDataManager defaults;
  EXPECT_EQ(dm.GetFittingSetup(), defaults.GetFittingSetup());
  EXPECT_EQ(LifetimeConds(dm), LifetimeConds(defaults));
  auto smConds = [](const CDataManager& m) {
    return EachOf<kBoardKindCount>([&](int k) { return m.GetSMConditionOf(k); });
  };
  EXPECT_EQ(smConds(dm), smConds(defaults));
  EXPECT_EQ(dm.GetSettings().UseBoard, 0);
  EXPECT_EQ(dm.GetLanguage(), "JP");
}

TEST_F(Lifecycle, SaveSMConditionsWritesOnlyTheBoardInUse) {
  std::string error;
  ASSERT_EQ(dm.Initialize(Ini(), error), 1);
  dm.EditSettings()->UseBoard = 2;
  dm.EditSMCondition(0)->LEDSelect = 8;  // not the board in use: stays in the file as it is
  dm.EditSMCondition(2)->LEDSelect = 9;
  // The anisotropy condition belongs to no board kind and is saved whichever board is in use.
  dm.EditAniSMCondition()->LEDSelect = 5;
  EXPECT_EQ(dm.SaveSMConditions(), 1);

  // A second manager reads the conditions from disk, since dm would only return its own edited
  // records.
  CDataManager reread;
  reread.SetProgramFolder(tmp.path());
  ASSERT_EQ(reread.Initialize(Ini(), error), 1);
  // Kinds 0 and 1 still have the fixture's values 1 and 2. The 8 set for kind 0 stayed in memory.
  EXPECT_EQ(reread.GetSMConditionOf(0).LEDSelect, 1);
  EXPECT_EQ(reread.GetSMConditionOf(1).LEDSelect, 2);
  EXPECT_EQ(reread.GetSMConditionOf(2).LEDSelect, 9);
  EXPECT_EQ(reread.GetAniSMCondition().LEDSelect, 5);
}

}  // namespace
