/*
 * Checks that the setting records write the expected INI text and load it back. DistinctRecords
 * fills one AllRecords, Write stores it through each record's WriteIni, and the file is compared
 * with a fixture before Read loads it into a second set. The other tests cover absent keys, the
 * column tables derived from flags, and a flag that is written but not loaded.
 */
#include <gtest/gtest.h>

#include "records_test_support.h"
#include "app/data/SettingRecords.h"

using namespace records_test;

namespace {

// One instance of each record under test. A default-constructed AllRecords doubles as the set of
// default values that the missing-key test compares against.
struct AllRecords {
  CGraphScaleData scale;
  CLifetimeColSelectData lifetimeCols;
  CSpectColSelectData spectCols;
  CFittingSetupData fitting;
  CLifetimeSaveSetupData lifetimeSave;
  CSpectrumSaveSetupData spectSave;
  CReportModeSelectEXWLData report;
  CCorrectionData correction;
  CApplicationSetting app;

  // The order of these calls matters for the golden file, because the whole text is compared, not
  // just the keys.
  void Write(const std::string& f) const {
    EXPECT_EQ(scale.WriteIni(f, "GraphScale_Spect"), 1);
    EXPECT_EQ(lifetimeCols.WriteIni(f, "LifetimeColSelectData"), 1);
    EXPECT_EQ(spectCols.WriteIni(f, "SpectColSelectData"), 1);
    EXPECT_EQ(fitting.WriteIni(f, "FittingSetupData"), 1);
    EXPECT_EQ(lifetimeSave.WriteIni(f, "LifetimeSaveSetupData"), 1);
    EXPECT_EQ(spectSave.WriteIni(f, "SpectrumSaveSetupData"), 1);
    EXPECT_EQ(report.WriteIni(f, "ReportModeSelectEXWLData"), 1);
    EXPECT_EQ(correction.WriteIni(f, "CorrectionData"), 1);
    EXPECT_EQ(app.WriteIni(f, "SomeOtherSection"), 1);
  }
  // A result of 1 is expected even when sections or keys are absent, since the missing-key test
  // runs through here too. The return value therefore does not tell whether a value was found.
  void Read(const std::string& f) {
    EXPECT_EQ(scale.ReadIni(f, "GraphScale_Spect"), 1);
    EXPECT_EQ(lifetimeCols.ReadIni(f, "LifetimeColSelectData"), 1);
    EXPECT_EQ(spectCols.ReadIni(f, "SpectColSelectData"), 1);
    EXPECT_EQ(fitting.ReadIni(f, "FittingSetupData"), 1);
    EXPECT_EQ(lifetimeSave.ReadIni(f, "LifetimeSaveSetupData"), 1);
    EXPECT_EQ(spectSave.ReadIni(f, "SpectrumSaveSetupData"), 1);
    EXPECT_EQ(report.ReadIni(f, "ReportModeSelectEXWLData"), 1);
    EXPECT_EQ(correction.ReadIni(f, "CorrectionData"), 1);
    EXPECT_EQ(app.ReadIni(f, "SomeOtherSection"), 1);
  }
};

// Every field gets a value of its own, so a key written from the wrong field
// shows in the golden file.
AllRecords DistinctRecords() {
  AllRecords r;
  r.scale.FixedXMax = 1;
  r.scale.FixedXMin = 2;
  r.scale.FixedYMax = 3;
  r.scale.FixedYMin = 4;
  r.scale.Offset = 5;
  // Zero differs from the default of 1, so a Linear that is not loaded shows up in the comparison.
  r.scale.Linear = 0;
  r.scale.NormalizeType = NORMALIZE_CURSOR2;
  r.scale.NormalizeMax = 8;
  r.scale.Optimize = 1;
  r.scale.Chain = 1;
  auto& l = r.lifetimeCols;
  l.BG = 1;
  l.XYPos = 2;
  l.EMWL = 3;
  // The loops continue the numbering: Tau holds 4 to 8, A holds 9 to 13, and Cursor below holds 17
  // to 20. Flags carry such numbers instead of 1 so that swapped fields can be told apart.
  for (int i = 0; i < 5; ++i) l.Tau[i] = 4 + i;
  for (int i = 0; i < 5; ++i) l.A[i] = 9 + i;
  l.Lifetime = 14;
  l.CHI = 15;
  l.MeasTime = 16;
  for (int i = 0; i < 4; ++i) l.Cursor[i] = 17 + i;
  l.FWHM = 21;
  l.OneE = 22;
  l.PeakPos = 23;
  l.PeakIntensity = 24;
  l.Integral = 25;
  // The table is derived from the flags and does not follow plain field writes, so it is rebuilt
  // once they are all set. The same holds for the spectrum list below.
  l.BuildColumnTable();
  auto& s = r.spectCols;
  s.XYPos = 1;
  s.Cursor1 = 2;
  s.Cursor2 = 3;
  s.MeasTime = 4;
  s.FWHM = 5;
  s.PeakPos = 6;
  s.PeakIntensity = 7;
  s.Integral = 8;
  s.STR = 9;
  s.BuildColumnList();
  auto& f = r.fitting;
  f.UseDefault = 11;
  f.AutoShift = 12;
  f.ShiftDisplay = 13;
  f.ShiftCH = 14;
  f.IRFNormalize = 15;
  f.IRFNormalizeType = 16;
  f.EMStateStart = 17;
  f.EMStateEnd = 18;
  f.EMValueStart = 1.5;
  f.EMValueEnd = 2.5;
  f.EMUnitStart = 19;
  f.EMUnitEnd = 20;
  f.EXStateStart = 21;
  f.EXStateEnd = 22;
  f.EXValueStart = 3.5;
  f.EXValueEnd = 4.5;
  f.EXUnitStart = 23;
  f.EXUnitEnd = 24;
  r.lifetimeSave = {2, 3, 4, 5, 6};
  r.spectSave.ExcitationWL = 2;
  r.spectSave.EmissionWLStart = 3;
  r.spectSave.EmissionWLEnd = 4;
  r.spectSave.StepWidth = 5;
  r.spectSave.IntegCount = 6;
  r.spectSave.Frequency = 7;
  r.report.Internal = 1;
  // The fraction would be lost if the wavelength passed through an integer on its way to the file
  // or back.
  r.report.EXTEXWL = 405.5;
  r.report.LEDEXWL = 375;
  r.correction.LampDataPath = "/data/lamp.csv";
  r.correction.InstrumentsDataPath = "/data/inst.csv";
  r.correction.CorrectionDataPath = "/data/corr.prf";
  // The default is 1, so only a value that was really read gives 0 here.
  r.app.TCC900DevMenu = 0;
  r.app.MonarelDevMenu = 1;
  r.app.XYStageSmallStep = 0.25;
  r.app.XYStageLargeStep = 2.5;
  r.app.TDCDevMenu = 0;
  return r;
}

TEST(SettingRecords, SectionsMatchTheGoldenFileAndReadBack) {
  TempDir dir;
  const std::string file = dir.File("settings.ini");
  const AllRecords written = DistinctRecords();
  written.Write(file);
  // Compares whole files, which pins key names, number formats, order and line ends together. A
  // change in any of them needs a new fixture.
  EXPECT_EQ(ReadFile(file), Fixture("setting_records.ini"));

  // Starts from defaults, so the equalities below hold only if the values came from the file.
  AllRecords back;
  back.Read(file);
  EXPECT_EQ(back.scale, written.scale);
  EXPECT_EQ(back.lifetimeCols, written.lifetimeCols);
  EXPECT_EQ(back.fitting, written.fitting);
  EXPECT_EQ(back.lifetimeSave, written.lifetimeSave);
  EXPECT_EQ(back.spectSave, written.spectSave);
  EXPECT_EQ(back.report, written.report);
  EXPECT_EQ(back.correction, written.correction);
  // Two values are not restored on purpose: the spectrum list's measurement
  // time column and the XY stage are off after every load.
  CSpectColSelectData expectedCols = written.spectCols;
  expectedCols.MeasTime = 0;
  // The list must follow the changed flag, or the expected record would still show the column as
  // on.
  expectedCols.BuildColumnList();
  EXPECT_EQ(back.spectCols, expectedCols);
  EXPECT_EQ(back.spectCols.ColumnList[5], 0);
  CApplicationSetting expectedApp = written.app;
  expectedApp.UseXYStage = 0;
  EXPECT_EQ(back.app, expectedApp);
}

TEST(SettingRecords, MissingKeysKeepTheConstructorDefaults) {
  TempDir dir;
  const std::string file = dir.File("settings.ini");
  // Frequency sits in the right section under a key the record does not use, and Linear sits in a
  // foreign section. Neither may reach the records.
  WriteFile(file, CrLf({"[GraphScale_Spect]", "[SpectrumSaveSetupData]", "Frequency=0", "[Other]", "Linear=0"}));
  AllRecords read;
  read.Read(file);
  const AllRecords defaults;
  EXPECT_EQ(read.scale, defaults.scale);
  EXPECT_EQ(read.scale.Linear, 1);
  EXPECT_EQ(read.scale.NormalizeMax, 10.0);
  // Exact comparison works because nothing was parsed: the default was never converted to text and
  // back.
  EXPECT_EQ(read.scale.Offset, 0.1);
  EXPECT_EQ(read.scale.Color, CGraphScaleData::kDefaultColor);
  EXPECT_EQ(read.lifetimeCols, defaults.lifetimeCols);
  EXPECT_EQ(read.spectCols, defaults.spectCols);
  EXPECT_EQ(read.fitting, defaults.fitting);
  EXPECT_EQ(read.lifetimeSave, defaults.lifetimeSave);
  EXPECT_EQ(read.spectSave.Frequency, 1) << "the stored key is \"Frequenccy\"";
  EXPECT_EQ(read.report, defaults.report);
  EXPECT_EQ(read.correction, defaults.correction);
  EXPECT_EQ(read.app.UseXYStage, 0);
  EXPECT_EQ(read.app.TCC900DevMenu, 1);
  EXPECT_EQ(read.app.XYStageSmallStep, 0.1);
  EXPECT_EQ(read.app.XYStageLargeStep, 1.0);
}

TEST(SettingRecords, ColumnTablesFollowTheFlags) {
  CLifetimeColSelectData cols;
  // Tau[1] drives column 8. Columns 0 and 1 are on without a flag of their own.
  cols.Tau[1] = 1;
  cols.BuildColumnTable();
  for (int i = 0; i < CLifetimeColSelectData::kColumnCount; ++i)
    EXPECT_EQ(cols.ColumnTable[i], (i == 0 || i == 1 || i == 8) ? 1 : 0) << i;

  CLifetimeColSelectData all;
  // These are 6 single flags, 5 Tau, 5 A, 4 Cursor and 5 more, 25 in total. With the two fixed
  // columns that gives 27 ones, at indices 0 to 26. The table of this object is not rebuilt here,
  // so the copy cannot have taken its ones from it.
  all.BG = all.XYPos = all.EMWL = all.Lifetime = all.CHI = all.MeasTime = 1;
  all.Tau.fill(1);
  all.A.fill(1);
  all.Cursor.fill(1);
  all.FWHM = all.OneE = all.PeakPos = all.PeakIntensity = all.Integral = 1;
  // Assignment rebuilds the table from the flags, whatever the source held.
  CLifetimeColSelectData copy;
  copy = all;
  for (int i = 0; i < 27; ++i) EXPECT_EQ(copy.ColumnTable[i], 1) << i;
  // No flag drives this column, so it stays off even with all flags set.
  EXPECT_EQ(copy.ColumnTable[27], 0);

  CSpectColSelectData spect;
  spect.STR = 1;
  spect.Cursor2 = 1;
  spect.BuildColumnList();
  // Entries 0 and 1 are fixed, entry 4 comes from Cursor2 and entry 10 from STR.
  const std::array<int32_t, 12> expected{1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(spect.ColumnList, expected);
}

TEST(SettingRecords, UseXYStageIsWrittenButNeverReadBack) {
  TempDir dir;
  const std::string file = dir.File("settings.ini");
  WriteFile(file, CrLf({"[ApplicationSetting]", "UseXYStage=1"}));
  CApplicationSetting app;
  app.ReadIni(file);
  EXPECT_EQ(app.UseXYStage, 0);
  // Saves the 0 held in memory, not the 1 that was in the file, so a load followed by a save turns
  // the stored flag off.
  app.WriteIni(file);
  EXPECT_NE(ReadFile(file).find("UseXYStage=0\r\n"), std::string::npos);
}

}  // namespace
