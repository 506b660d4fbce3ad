/*
 * Checks the record that divides a time axis into windows, and the container for the resulting
 * spectra. SetSpectrumNum derives the window boundaries from TimeRangeMin and TimeRangeMax, so the
 * range has to be set first. ReadIni loads stored windows either for the current axis, refusing a
 * file made for another one, or together with the stored axis when its last argument is 1.
 */
#include <gtest/gtest.h>

#include "records_test_support.h"
#include "app/data/TimeSpectrum.h"

using namespace records_test;

namespace {

using Bounds = std::array<double, 11>;

// Sets only the axis; the boundaries keep their constructor values until SetSpectrumNum or ReadIni
// runs.
CTimeSpectrumCond Range(double min, double max) {
  CTimeSpectrumCond c;
  c.TimeRangeMin = min;
  c.TimeRangeMax = max;
  return c;
}

TEST(TimeSpectrumCond, SpreadsWindowsEvenlyAndClampsTheirNumber) {
  CTimeSpectrumCond c = Range(0, 1000);
  c.ZeroBaseID = 3;
  c.SetSpectrumNum(4);
  // The step is 1000 / 4 = 250. Boundaries after the last window are filled with the axis maximum.
  EXPECT_EQ(c.Boundary, (Bounds{0, 250, 500, 750, 1000, 1000, 1000, 1000, 1000, 1000, 1000}));
  EXPECT_EQ(c.SpectruNum, 4);
  EXPECT_EQ(c.ZeroBaseID, 3);
  c.ZeroBaseID = 5;
  c.SetSpectrumNum(4);
  // Index 5 does not exist among four windows, so it falls back to -1. The 3 above was valid and
  // stayed.
  EXPECT_EQ(c.ZeroBaseID, -1);

  c.ZeroBaseID = 0;
  c.SetSpectrumNum(0);
  // With no windows there is nothing to divide by; the old boundaries stay and only the base index
  // is reset.
  EXPECT_EQ(c.Boundary, (Bounds{0, 250, 500, 750, 1000, 1000, 1000, 1000, 1000, 1000, 1000}));
  EXPECT_EQ(c.ZeroBaseID, -1);
  c.SetSpectrumNum(-2);
  EXPECT_EQ(c.SpectruNum, 0);

  CTimeSpectrumCond d = Range(100, 200);
  d.SetSpectrumNum(15);
  // Fifteen windows are cut to ten, so the step is (200 - 100) / 10 = 10.
  EXPECT_EQ(d.SpectruNum, 10);
  for (int k = 0; k <= 10; ++k) EXPECT_DOUBLE_EQ(d.Boundary[k], 100 + 10 * k);
}

TEST(TimeSpectrumCond, WritesTheGoldenSectionAndReadsItBack) {
  TempDir dir;
  const std::string file = dir.File("windows.tac");
  CTimeSpectrumCond c = Range(0, 1000);
  c.ZeroBaseID = 2;
  c.SetSpectrumNum(4);
  c.XUnit = 0.001;
  c.TRspectacorrection = 1;
  c.WindowsFlag = 1;
  EXPECT_EQ(c.WriteIni(file, CTimeSpectrumCond::kSettingsSection), 1);
  EXPECT_EQ(ReadFile(file), Fixture("time_spectrum.ini"));

  CTimeSpectrumCond back;
  EXPECT_EQ(back.ReadIni(file, CTimeSpectrumCond::kSettingsSection, 1), 1);
  CTimeSpectrumCond expected = c;
  // WindowsFlag is the one field that does not come back from the file, although it was 1 when
  // written.
  expected.WindowsFlag = 0;
  EXPECT_EQ(back, expected);
}

TEST(TimeSpectrumCond, AFileForAnotherTimeAxisIsRefused) {
  TempDir dir;
  const std::string file = dir.File("windows.tac");
  // This maximum is off by 1e-10 and is refused; the next file is off by 1e-11 and is accepted.
  // The tolerance lies between the two.
  WriteFile(file, CrLf({"[W]", "TimeRangeMax=1000.0000000001", "TimeRangeMin=0", "SpectruNum=3"}));
  CTimeSpectrumCond c = Range(0, 1000);
  EXPECT_EQ(c.ReadIni(file, "W", 0), 0);
  EXPECT_EQ(c.SpectruNum, 1) << "nothing read";
  WriteFile(file, CrLf({"[W]", "TimeRangeMax=1000.00000000001", "TimeRangeMin=0", "SpectruNum=3"}));
  EXPECT_EQ(c.ReadIni(file, "W", 0), 1);
  EXPECT_EQ(c.SpectruNum, 3);
  // With applyRange the stored axis is adopted and the windows always load.
  WriteFile(file, CrLf({"[W]", "TimeRangeMax=50", "TimeRangeMin=5", "SpectruNum=2"}));
  CTimeSpectrumCond d = Range(0, 1000);
  EXPECT_EQ(d.ReadIni(file, "W", 1), 1);
  EXPECT_EQ(d.TimeRangeMax, 50);
  EXPECT_EQ(d.TimeRangeMin, 5);
  EXPECT_EQ(d.SpectruNum, 2);
  // A section without the axis keys stands for the current axis.
  WriteFile(file, CrLf({"[W]", "SpectruNum=5"}));
  CTimeSpectrumCond e = Range(3, 70);
  EXPECT_EQ(e.ReadIni(file, "W", 0), 1);
  EXPECT_EQ(e.SpectruNum, 5);
  EXPECT_EQ(e.TimeRangeMin, 3);
}

TEST(TimeSpectrumCond, AnAxisStartingAtAFractionReloadsFromItsOwnFile) {
  TempDir dir;
  const std::string file = dir.File("windows.tac");
  // Six decimals would store the start as 0.123457, about 2e-7 off and far outside the tolerance,
  // so the record would refuse its own file. The axis needs the longer number format.
  CTimeSpectrumCond c = Range(0.123456789, 409.6);
  c.SetSpectrumNum(2);
  c.WriteIni(file, "W");
  CTimeSpectrumCond again = Range(0.123456789, 409.6);
  EXPECT_EQ(again.ReadIni(file, "W", 0), 1);
  EXPECT_EQ(again.Boundary, c.Boundary);
}

TEST(TimeSpectrumCond, ReadingClampsAndSharedEdgesTakeTheLaterKey) {
  TempDir dir;
  const std::string file = dir.File("windows.tac");
  // The right edge of window 1 and the left edge of window 2 are the same Boundary[1], so 20
  // replaces 10.
  WriteFile(file, CrLf({"[W]", "SpectruNum=12", "ZeroBaseID=-5", "Cursor1R=10", "Cursor2L=20", "Cursor2R=30"}));
  CTimeSpectrumCond c;
  EXPECT_EQ(c.ReadIni(file, "W", 1), 1);
  EXPECT_EQ(c.SpectruNum, 10);
  EXPECT_EQ(c.ZeroBaseID, -1);
  EXPECT_EQ(c.Boundary[1], 20);
  EXPECT_EQ(c.Boundary[2], 30);
  EXPECT_EQ(c.Boundary[3], 300) << "missing keys leave the boundary";
  WriteFile(file, CrLf({"[W]", "SpectruNum=-3", "ZeroBaseID=14.0000000000"}));
  c.ReadIni(file, "W", 1);
  EXPECT_EQ(c.SpectruNum, 0);
  // Loading limits the index to 10 even though the window count is 0 here. Unlike SetSpectrumNum,
  // it does not compare the index with the count.
  EXPECT_EQ(c.ZeroBaseID, 10);
}

TEST(TimeSpectrumData, ClearEmptiesTheSpectraAndKeepsTheFullRangeFlag) {
  CTimeSpectrumData d;
  EXPECT_EQ(d.HasFullRange, 0);
  EXPECT_EQ(d.WindowSpectrum[0].SpectCondition.SpectrumType, 0);
  EXPECT_EQ(d.FullRangeSpectrum.SpectCondition.SpectrumType, 2);
  d.WindowSpectrum[3].SetSize(5);
  d.WindowSpectrum[3].Name = "w";
  d.WindowSpectrum[3].PreScan = 1;
  d.WindowSpectrum[3].SpectCondition.SpectrumType = 1;
  d.FullRangeSpectrum.SetSize(2);
  d.SpectrumCount = 4;
  d.HasFullRange = 1;
  EXPECT_EQ(d.Clear(), 0);
  EXPECT_EQ(d.SpectrumCount, 0);
  // The flag stays 1 although FullRangeSpectrum is now empty, so it does not prove that points are
  // present.
  EXPECT_EQ(d.HasFullRange, 1);
  EXPECT_EQ(d.WindowSpectrum[3].PointCount, 0);
  EXPECT_TRUE(d.WindowSpectrum[3].Values.empty());
  EXPECT_TRUE(d.WindowSpectrum[3].Name.empty());
  EXPECT_EQ(d.WindowSpectrum[3].PreScan, 0);
  EXPECT_EQ(d.WindowSpectrum[3].SpectCondition.SpectrumType, 0);
  EXPECT_TRUE(d.FullRangeSpectrum.Wavelength.empty());
}

}  // namespace
