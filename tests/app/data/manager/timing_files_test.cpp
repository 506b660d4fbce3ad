// The two layouts of the timing files, and the order of the external-light
// folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "manager_test_support.h"
#include "platform/core/profile.h"

using namespace manager_test;
namespace fs = std::filesystem;

namespace {

// Every field of both layouts set to a value unlike its default.
CTimingSettingData Filled(int led) {
  // Starts from the defaults, so the later assignments alone decide what the record holds. Both
  // layouts share this one record, and BoardPart and TDCPart then reduce it to what each file can
  // carry.
  CTimingSettingData t;
  t.LEDRecord = led;
  t.EXWL = 372.5;
  t.Filter = 2;
  t.FilterLife = 3;
  t.FilterSpect = 4;
  t.UseEXTFIL = 1;
  t.IrisSpect = 6;
  t.IRFDefaultEMWLUse = 1;
  t.IRFEMWL = 388.25;
  // The three per-LED arrays get different value ranges: LED 0 holds 0, 10 and 400.5. A reader
  // that mixes up two arrays or shifts the LED index gives back an unequal record.
  for (int i = 0; i < CTimingSettingData::kLEDCount; ++i) {
    t.FilterLED[i] = i;
    t.IrisSpectLED[i] = 10 + i;
    t.IRFDefaultEMWLLED[i] = 400.5 + i;
  }
  for (int d = 0; d < 2; ++d) {
    // The thresholds are sums of powers of two, so six printed decimals bring back the same float.
    // 1.25 is written as 1.250000, and the round trip can compare exactly.
    t.StartThreshold[d] = 1.25f + d;
    t.StopThreshold[d] = -2.5f - d;
    t.StartZeroC[d] = 0.125f * (d + 1);
    t.StopZeroC[d] = 3.0f + d;
    for (int j = 0; j < CTimingSettingData::kBoardTimeRanges; ++j) {
      t.CardOffset1[d][j] = 100 * d + j;
      t.CardOffset2[d][j] = -j;
      t.CardDelay[d][j] = 7 * j + d;
      // The cast needs 250 - j to stay within 0 to 255. Range 13 gives 237, the number the board
      // test looks for in the file text.
      t.CardStartDivider[d][j] = static_cast<uint8_t>(250 - j);
      t.CardStopDivider[d][j] = static_cast<uint8_t>(j + d);
      t.ZantorDelayTiming[d][j] = 1000 + j;
      t.ZantorDelay[d][j] = 2000 - j - d;
    }
    for (int i = 0; i < CTimingSettingData::kTDCTimeRanges; ++i) {
      // Range 99 in direction 1 gives 0.5 * 99 - 1 = 48.5, which the TDC test expects under
      // 99_R_TDC_offset. Changing this formula means changing that text too.
      t.TDCOffset[d][i] = 0.5 * i - d;
      t.TDCZantorDelayTiming[d][i] = i + 3 * d;
      t.TDCZantorDelay[d][i] = -i - d;
    }
  }
  for (int i = 0; i < CTimingSettingData::kTDCTimeRanges; ++i) t.ZantorFreq[i] = i % 27;
  t.TrigType = 2;
  t.ExtLightMax = 40;
  t.ExtLightMin = 3;
  t.ExtTimingReverse = 1;
  t.PMTThreshold = 150;
  t.RefThreshold = -20;
  t.ChangingFrequencyMmodeSingle = 1;
  t.ChangingFrequencyImodeSingle = 2;
  t.ChangingFrequencyImodeMulti = 3;
  t.TimeRangeCutNo = 5;
  t.TimeRangeCutNoMin = 1;
  return t;
}

// Keeps only what a layout stores for the record's flag; the rest defaults.
CTimingSettingData BoardPart(const CTimingSettingData& t) {
  // A field not copied below keeps its default, so the comparison also fails if the board reader
  // fills something that belongs to the TDC layout alone.
  CTimingSettingData r;
  r.LEDRecord = t.LEDRecord;
  r.Name = t.Name;
  r.Path = t.Path;
  r.StartThreshold = t.StartThreshold;
  r.StopThreshold = t.StopThreshold;
  r.StartZeroC = t.StartZeroC;
  r.StopZeroC = t.StopZeroC;
  r.CardOffset1 = t.CardOffset1;
  r.CardOffset2 = t.CardOffset2;
  r.CardDelay = t.CardDelay;
  r.CardStartDivider = t.CardStartDivider;
  r.CardStopDivider = t.CardStopDivider;
  r.ZantorDelayTiming = t.ZantorDelayTiming;
  r.ZantorDelay = t.ZantorDelay;
  r.EXWL = t.EXWL;
  r.Filter = t.Filter;
  r.FilterLife = t.FilterLife;
  r.FilterSpect = t.FilterSpect;
  r.UseEXTFIL = t.UseEXTFIL;
  r.IRFDefaultEMWLUse = t.IRFDefaultEMWLUse;
  r.TrigType = t.TrigType;
  r.ExtLightMax = t.ExtLightMax;
  r.ExtLightMin = t.ExtLightMin;
  r.ExtTimingReverse = t.ExtTimingReverse;
  // The flag picks one of two sets of keys: the per-LED arrays for an LED record, single values
  // otherwise. The other set must come back as defaults.
  if (t.LEDRecord) {
    r.FilterLED = t.FilterLED;
    r.IRFDefaultEMWLLED = t.IRFDefaultEMWLLED;
    r.IrisSpectLED = t.IrisSpectLED;
  } else {
    r.IRFEMWL = t.IRFEMWL;
    r.IrisSpect = t.IrisSpect;
  }
  return r;
}

// The TDC counterpart of BoardPart: CopyTo brings the layout's fields, and the steps after it
// correct what CopyTo leaves out or brings too much of.
CTimingSettingData TDCPart(const CTimingSettingData& t) {
  CTimingSettingData r;
  t.CopyTo(r);
  // CopyTo leaves the target's name and path alone, while a record read from a file has both, so
  // they are set by hand.
  r.Name = t.Name;
  r.Path = t.Path;
  // CopyTo carries the per-LED arrays and the single values alike, but a file holds one kind only.
  // The kind not stored goes back to its default.
  if (t.LEDRecord) {
    r.IRFEMWL = CTimingSettingData().IRFEMWL;
    r.IrisSpect = CTimingSettingData().IrisSpect;
  } else {
    r.IRFDefaultEMWLLED = CTimingSettingData().IRFDefaultEMWLLED;
    r.IrisSpectLED = CTimingSettingData().IrisSpectLED;
  }
  return r;
}

class TimingFiles : public ::testing::Test {
 protected:
  // The range count source is static and so shared by all records. Resetting it here keeps one
  // test's module size from reaching the next, also when a test stops early.
  void TearDown() override { CTimingSettingData::SetTDCTimeRangeCountSource(nullptr); }
  TempDir tmp;
};

TEST_F(TimingFiles, BoardLayoutRoundTripsForBothKindsOfRecord) {
  for (int led : {1, 0}) {
    SCOPED_TRACE(led);
    CTimingSettingData t = Filled(led);
    t.Path = tmp.File(led ? "LED-timing.txt" : "lamp.txt");
    // The name is the file name without its extension, which is what a reader can recover from the
    // path.
    t.Name = led ? "LED-timing" : "lamp";
    EXPECT_EQ(t.WriteBoardIni(), 1);
    CTimingSettingData back;
    // The caller states the kind of record before the read, and the expected record carries the
    // same flag.
    back.LEDRecord = led;
    EXPECT_EQ(back.ReadBoardIni(t.Path), 1);
    EXPECT_EQ(back, BoardPart(t));

    const std::string text = ReadFile(t.Path);
    // Pins the text itself: the key directly after its section header, six decimals and CRLF line
    // ends. A round trip alone would pass with any format that reader and writer share.
    EXPECT_NE(text.find("[Normal_threshold]\r\nStartThreshold=1.250000\r\n"), std::string::npos);
    EXPECT_NE(text.find("13_TCC900_Startdivider=237\r\n"), std::string::npos);
    // Comparing two truth values checks both directions: the key must be there for an LED record
    // and absent for the other kind. The equals sign matters below, since IrisSpect alone would
    // also match IrisSpect_LED0.
    EXPECT_EQ(text.find("Filter_LED00=") != std::string::npos, led == 1);
    EXPECT_EQ(text.find("IRFDefaultEMWL_LED07=") != std::string::npos, led == 1);
    EXPECT_EQ(text.find("IrisSpect_LED0=") != std::string::npos, led == 1);
    EXPECT_EQ(text.find("IRFEMWL=") != std::string::npos, led == 0);
    EXPECT_EQ(text.find("IrisSpect=") != std::string::npos, led == 0);
    EXPECT_EQ(text.find("PMTThreshold"), std::string::npos);
  }
}

TEST_F(TimingFiles, TDCLayoutRoundTripsAndWritesOnlyTheModulesRanges) {
  for (int led : {1, 0}) {
    SCOPED_TRACE(led);
    // The source reports the full number of ranges, so each TDC array slot is stored. With fewer,
    // the upper slots would come back as defaults and differ from TDCPart.
    CTimingSettingData::SetTDCTimeRangeCountSource([] { return CTimingSettingData::kTDCTimeRanges; });
    CTimingSettingData t = Filled(led);
    t.Path = tmp.File(led ? "Quillon-01-LED-timing.txt" : "Quillon-01-ext.txt");
    t.Name = led ? "Quillon-01-LED-timing" : "Quillon-01-ext";
    EXPECT_EQ(t.WriteTDCIni(), 1);
    CTimingSettingData back;
    back.LEDRecord = led;
    EXPECT_EQ(back.ReadTDCIni(t.Path), 1);
    EXPECT_EQ(back, TDCPart(t));
    const std::string text = ReadFile(t.Path);
    EXPECT_NE(text.find("99_R_TDC_offset=48.500000\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Normal_threshold"), std::string::npos);
    EXPECT_EQ(text.find("ExtTimingReverse"), std::string::npos);
  }

  CTimingSettingData few = Filled(1);
  few.Path = tmp.File("few.txt");
  // A module with two ranges gets the entries 00 and 01 and nothing from 02 on, although the
  // record holds values for all of them.
  CTimingSettingData::SetTDCTimeRangeCountSource([] { return 2; });
  few.WriteTDCIni();
  std::string text = ReadFile(few.Path);
  EXPECT_NE(text.find("01_Zantor_Freq=1\r\n"), std::string::npos);
  EXPECT_EQ(text.find("02_F_TDC_offset"), std::string::npos);
  // Without a TDC module no "Timing" entry is written at all.
  CTimingSettingData::SetTDCTimeRangeCountSource(nullptr);
  CTimingSettingData none = Filled(1);
  none.Path = tmp.File("none.txt");
  none.WriteTDCIni();
  text = ReadFile(none.Path);
  EXPECT_EQ(text.find("[Timing]"), std::string::npos);
  // The range cut values do not depend on the module, so their section is written even when no
  // range is.
  EXPECT_NE(text.find("[Other]\r\nTimeRangeCutNo=5\r\n"), std::string::npos);
}

// Each measure mode reverses up to its own threshold of the record; a mode
// the module lacks takes the M-mode one.
TEST(TimingRecord, DirectionThresholdOfEachMeasureMode) {
  CTimingSettingData t;
  // Three different thresholds, so a mode that picks the wrong field shows: mode 1 must give 12,
  // mode 2 must give 13, and -1, 0 and 3 fall to 11.
  t.ChangingFrequencyMmodeSingle = 11;
  t.ChangingFrequencyImodeMulti = 12;
  t.ChangingFrequencyImodeSingle = 13;
  const int want[] = {11, 11, 12, 13, 11};  // modes -1 to 3
  for (int mode = -1; mode <= 3; ++mode) EXPECT_EQ(DirectionThreshold(t, mode), want[mode + 1]) << mode;
}

TEST_F(TimingFiles, CopyToLeavesNamePathAndBoardLayout) {
  const CTimingSettingData source = Filled(1);
  CTimingSettingData target;
  target.Name = "keep";
  target.Path = "/keep.txt";
  // The source holds 1 here, so a copy of this board-only field would be noticed.
  target.ExtTimingReverse = 0;
  source.CopyTo(target);
  EXPECT_EQ(target.Name, "keep");
  EXPECT_EQ(target.Path, "/keep.txt");
  EXPECT_EQ(target.ExtTimingReverse, 0);
  EXPECT_EQ(target.CardOffset1, CTimingSettingData().CardOffset1);
  EXPECT_EQ(target.StartThreshold, CTimingSettingData().StartThreshold);
  EXPECT_EQ(target.TDCOffset, source.TDCOffset);
  EXPECT_EQ(target.ZantorFreq, source.ZantorFreq);
  EXPECT_EQ(target.IrisSpectLED, source.IrisSpectLED);
  EXPECT_EQ(target.LEDRecord, 1);
  EXPECT_EQ(target.TimeRangeCutNoMin, 1);
}

TEST_F(TimingFiles, ExternalLightFolderIsReadInSortedOrder) {
  CopyFixtureFolder("program", tmp.path());
  const std::string ext = tmp.File("TimingFiles/ExternalLight");
  // Removes the fixture's own files, so the table can only hold what is written below.
  for (const auto& e : fs::directory_iterator(ext)) fs::remove(e.path());
  // Created out of order; the last one lacks EXWL and takes its
  // predecessor's in name order, not in creation order.
  WriteFile(ext + "/zeta.txt", "[Excited_WL]\r\nEXWL=600.000000\r\n");
  // The extension in capitals must be accepted too. The name also tests the sort: by plain
  // character codes Mid would come before alpha, but the expected order ignores case.
  WriteFile(ext + "/Mid.TXT", "[Filter]\r\nFilter=1\r\n");
  WriteFile(ext + "/alpha.txt", "[Excited_WL]\r\nEXWL=410.000000\r\n");
  // A folder whose name ends in .txt must be skipped; the size check of 3 below would catch it as
  // a fourth record.
  fs::create_directory(ext + "/folder.txt");
  plat::FlushProfileCache();

  CDataManager dm;
  dm.SetProgramFolder(tmp.path());
  std::string error;
  ASSERT_EQ(dm.Initialize(tmp.File("Lumivex.ini"), error), 1) << error;
  ASSERT_EQ(dm.GetBoardExtLightTable().size(), 3u);
  EXPECT_EQ(dm.GetBoardExtLightTable()[0].Name, "alpha");
  EXPECT_EQ(dm.GetBoardExtLightTable()[1].Name, "Mid");
  EXPECT_EQ(dm.GetBoardExtLightTable()[1].EXWL, 410.0);
  EXPECT_EQ(dm.GetBoardExtLightTable()[2].Name, "zeta");
  // The file of zeta has no Filter key, so the 1 comes from Mid, just as Mid took its 410 from
  // alpha.
  EXPECT_EQ(dm.GetBoardExtLightTable()[2].Filter, 1);
  EXPECT_TRUE(dm.GetTDCExtLightTable().empty());
}

}  // namespace
