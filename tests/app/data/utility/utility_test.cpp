/*
 * Checks the free helper functions for numeric series, arrays, paths and number formatting. Most
 * tests run a table of named cases, and many start their output variables from a value that cannot
 * be a result, so both a wrong answer and an unwanted write show up. Failure is reported
 * differently from helper to helper: as false, -1, 0, an empty string or an exception. The path
 * tests touch real folders, and one changes the process's current folder and has to put it back.
 */
#include "app/data/Utility.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "platform/core/paths.h"
#include "tests/platform/core/base/temp_dir.h"

namespace {

using testutil::TempDir;
using testutil::WriteBytes;

// ---- Series -----------------------------------------------------------------

TEST(UtilityFindPeak, FirstOfEqualMaximaAndAbsolute) {
  // The range includes both ends and may be given in either order. With absolute set, elements are
  // compared by magnitude but returned with their sign, so {1, -7, 6} yields -7.
  struct {
    const char* name;
    std::vector<double> v;
    int from, to;
    bool absolute;
    bool ok;
    int index;
    double value;
  } cases[] = {
      {"first of equal maxima", {1, 5, 5, 2}, 0, 3, false, true, 1, 5},
      {"ends swapped", {1, 5, 5, 2}, 3, 0, false, true, 1, 5},
      {"absolute keeps sign", {1, -7, 6}, 0, 2, true, true, 1, -7},
      {"plain ignores magnitude", {1, -7, 6}, 0, 2, false, true, 2, 6},
      {"inside a sub-range", {9, 1, 3, 2, 9}, 1, 3, false, true, 2, 3},
      {"single element", {4}, 0, 0, false, true, 0, 4},
      {"to past the end", {1, 2}, 0, 2, false, false, -9, -9},
      {"negative from", {1, 2}, -1, 1, false, false, -9, -9},
  };
  for (const auto& c : cases) {
    // The failing rows expect -9 again, so a refused range must leave both outputs untouched.
    double value = -9;
    int index = -9;
    EXPECT_EQ(FindPeak(c.v.data(), static_cast<int>(c.v.size()), c.from, c.to, &value, &index, c.absolute), c.ok)
        << c.name;
    EXPECT_EQ(index, c.index) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  double value = 0;
  int index = 0;
  EXPECT_FALSE(FindPeak(nullptr, 3, 0, 1, &value, &index, false));
  const double one[] = {1};
  EXPECT_FALSE(FindPeak(one, 0, 0, 0, &value, &index, false));
  // Both outputs are optional; a caller may ask only whether a peak can be found.
  EXPECT_TRUE(FindPeak(one, 1, 0, 0, nullptr, nullptr, false));
}

TEST(UtilityGetPeakWidth, InterpolatedWidthAndFailures) {
  const std::vector<double> x = {0, 1, 2, 3, 4, 5};
  // The level is fraction times peak height, and both crossings are interpolated. For {0, 1, 4, 1,
  // 0} at 0.5 the level is 2, crossed at 1 + 1/3 and 3 - 1/3, so the width is 4/3. A crossing that
  // lies only in the last step of the range is not accepted and gives -1.
  struct {
    const char* name;
    std::vector<double> y;
    int peak, from, to;
    double fraction;
    double expected;
  } cases[] = {
      {"triangle FWHM", {0, 1, 2, 1, 0}, 2, 0, 4, 0.5, 2.0},
      {"interpolated flanks", {0, 2, 4, 2, 0, 0}, 2, 0, 5, 0.25, 3.0},
      {"uneven flanks", {0, 1, 4, 1, 0}, 2, 0, 4, 0.5, 4.0 / 3.0},
      {"peak not above its level", {0, 1, 1, 1, 0}, 2, 0, 4, 1.0, -1.0},
      {"never falls on the left inside range", {3, 3, 4, 1, 0}, 2, 1, 4, 0.5, -1.0},
      {"right crossing only at the last element", {0, 1, 4, 3, 0}, 2, 0, 4, 0.5, -1.0},
      {"peak outside range", {0, 1, 2, 1, 0}, 4, 0, 3, 0.5, -1.0},
      {"to past the end", {0, 1, 2, 1, 0}, 2, 0, 5, 0.5, -1.0},
      {"negative from", {0, 1, 2, 1, 0}, 2, -1, 4, 0.5, -1.0},
      {"zero peak", {0, 0, 0, 0, 0}, 2, 0, 4, 0.5, -1.0},
      {"negative peak at the first element", {-1, -2, -3, -4, -5}, 0, 0, 4, 0.5, -1.0},
      {"peak at the last element", {0, 1, 2, 3, 4}, 4, 0, 4, 0.5, -1.0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(GetPeakWidth(x.data(), c.y.data(), static_cast<int>(c.y.size()), c.peak, c.from, c.to, c.fraction),
                c.expected, 1e-12)
        << c.name;
  const double y[] = {0, 1, 0};
  EXPECT_EQ(GetPeakWidth(nullptr, y, 3, 1, 0, 2, 0.5), -1.0);
  EXPECT_EQ(GetPeakWidth(x.data(), nullptr, 3, 1, 0, 2, 0.5), -1.0);
}

TEST(UtilitySumRange, EitherOrderAndBounds) {
  const double v[] = {1, 2, 3, 4};
  // Both ends count: 2 + 3 + 4 = 9. An end outside the array refuses the call with -1; the range
  // is not shortened to fit.
  EXPECT_EQ(SumRange(v, 4, 1, 3), 9.0);
  EXPECT_EQ(SumRange(v, 4, 3, 1), 9.0);
  EXPECT_EQ(SumRange(v, 4, 2, 2), 3.0);
  EXPECT_EQ(SumRange(v, 4, 0, 4), -1.0);
  EXPECT_EQ(SumRange(v, 4, -1, 2), -1.0);
  EXPECT_EQ(SumRange(nullptr, 4, 0, 1), -1.0);
}

TEST(UtilityFindValueIndex, SegmentLeftOfNearestOrLast) {
  // The result is a fractional index on the line through one segment, the one ending at the
  // nearest element. For 0.7 the nearest is 0.5 at index 1, so segment 0 to 1 gives 0.7 / 0.5 =
  // 1.4. Even spacing makes all segments agree, which is why the uneven axis below is needed to
  // show which one is used.
  const double axis[] = {0, 0.5, 1.0, 1.5};
  struct {
    double value;
    double expected;
  } cases[] = {{0.7, 1.4}, {0.1, 0.2}, {1.5, 3.0}, {0.75, 1.5}, {2.0, 4.0}};
  for (const auto& c : cases) {
    double index = -99;
    ASSERT_TRUE(FindValueIndex(axis, 4, &index, c.value)) << c.value;
    EXPECT_NEAR(index, c.expected, 1e-12) << c.value;
  }
  // Nearest is the first element: the last segment is used, here a flat one.
  const double flatEnd[] = {0, 5, 5};
  double index = -99;
  // A flat segment has no slope to divide by, so the call fails and index keeps its value.
  EXPECT_FALSE(FindValueIndex(flatEnd, 3, &index, -1.0));
  EXPECT_EQ(index, -99);
  // Here the nearest element is the first 5, so the rising segment is used: 4.9 / 5 = 0.98.
  EXPECT_TRUE(FindValueIndex(flatEnd, 3, &index, 4.9));
  EXPECT_NEAR(index, 0.98, 1e-12);
  index = -99;
  const double same[] = {2, 2};
  EXPECT_FALSE(FindValueIndex(same, 2, &index, 2.0));
  EXPECT_EQ(index, -99);
  EXPECT_FALSE(FindValueIndex(axis, 1, &index, 0.0));
}

TEST(UtilityGetValueAtIndex, InterpolatesInsideAndLineThroughOriginOutside) {
  // Inside the array 1.5 gives 10 + 0.5 * 10 = 15. Outside, the values go on at 10 per index, so 4
  // gives 40 and -1 gives -10 instead of an error.
  const double v[] = {0, 10, 20};
  struct {
    double index;
    double expected;
  } cases[] = {{1.5, 15}, {0, 0}, {2, 20}, {0.25, 2.5}, {4, 40}, {-1, -10}, {2.5, 25}};
  for (const auto& c : cases) {
    double r = -99;
    ASSERT_TRUE(GetValueAtIndex(v, 3, c.index, &r)) << c.index;
    EXPECT_DOUBLE_EQ(r, c.expected) << c.index;
  }
  const double one[] = {7};
  double r = -99;
  EXPECT_TRUE(GetValueAtIndex(one, 1, 0.0, &r));
  EXPECT_EQ(r, 7);
  r = -99;
  EXPECT_FALSE(GetValueAtIndex(one, 1, 2.0, &r));  // no line from one point
  EXPECT_FALSE(GetValueAtIndex(nullptr, 3, 1.0, &r));
  EXPECT_FALSE(GetValueAtIndex(v, 0, 0.0, &r));
  EXPECT_EQ(r, -99);
}

TEST(UtilityCalcWeightedMean, IntensityWeightedLifetime) {
  const double tau[] = {1, 4}, amp[] = {1, 1}, zero[] = {0, 0};
  // Each lifetime is weighted by amplitude times lifetime: (1*1 + 1*16) / (1*1 + 1*4) = 17 / 5 =
  // 3.4, where the plain mean would be 2.5.
  EXPECT_DOUBLE_EQ(CalcWeightedMean(tau, amp, 2), 3.4);
  // The weights add up to zero here; the result is 0 instead of a division by zero.
  EXPECT_EQ(CalcWeightedMean(tau, zero, 2), 0.0);
  EXPECT_EQ(CalcWeightedMean(nullptr, amp, 2), -1.0);
  EXPECT_EQ(CalcWeightedMean(tau, amp, 0), -1.0);
}

TEST(UtilityFindEdgeIndex, ByOffsetAndByLevel) {
  const std::vector<double> t = {0, 1, 2, 3, 4, 5};
  // The sign of x sets the direction. By offset, the target is t[start] + x. By level, the search
  // begins at start itself and wants the first y strictly below |x| * level: with 0.5 and 10 the
  // limit is 5, so going left from index 2 the 5 at index 1 is passed over and index 0 is found.
  const std::vector<double> y = {1, 5, 10, 6, 3, 1};
  struct {
    const char* name;
    bool byOffset;
    double x;
    int start;
    double level;
    int expected;
  } cases[] = {
      {"offset right", true, 2.0, 1, 0, 3},
      {"offset left", true, -2.0, 4, 0, 2},
      {"offset between elements keeps the nearer", true, 1.4, 0, 0, 1},
      {"offset tie goes on to the later element", true, 1.5, 0, 0, 2},
      {"offset past the start", true, -10.0, 3, 0, -1},
      {"offset past the end", true, 10.0, 3, 0, 6},
      {"level right", false, 0.5, 2, 10, 4},
      {"level left", false, -0.5, 2, 10, 0},
      {"level start counts", false, 0.5, 5, 10, 5},
      {"level none right", false, 0.01, 2, 10, 6},
      {"level none left", false, -0.01, 2, 10, -1},
      {"step above one keeps start", false, 1.5, 2, 10, 2},
      {"negative level looks above", false, 0.5, 0, -20, 0},
  };
  // A search that finds nothing ends one step outside the data, at -1 on the left or 6 (the size)
  // on the right. Callers must check for both before indexing.
  for (const auto& c : cases) EXPECT_EQ(FindEdgeIndex(c.byOffset, c.x, t, y, c.start, c.level), c.expected) << c.name;
  // A bad start index throws, unlike a search without a result.
  EXPECT_THROW(FindEdgeIndex(true, 1.0, t, y, 6, 0), std::out_of_range);
  EXPECT_THROW(FindEdgeIndex(false, 0.5, t, y, -1, 1), std::out_of_range);
}

TEST(UtilityFindNearestIndex, WalksWhileTheDistanceShrinks) {
  const double up[] = {0, 1, 2, 3, 4};
  EXPECT_EQ(FindNearestIndex(up, 2.2, 5), 2);
  EXPECT_EQ(FindNearestIndex(up, 9, 5), 4);
  EXPECT_EQ(FindNearestIndex(up, -3, 5), 0);
  EXPECT_EQ(FindNearestIndex(up, 2.5, 5), 2);  // tie: distance does not shrink
  // The distances to 1 are 4, 3, 5, 0. The walk stops at index 1 and misses the exact match at the
  // end, so the input has to be sorted to get the true nearest element.
  const double bumpy[] = {5, 4, 6, 1};
  EXPECT_EQ(FindNearestIndex(bumpy, 1, 4), 1);  // stops at the first rise
  EXPECT_EQ(FindNearestIndex(up, 3, 1), 0);
  EXPECT_EQ(FindNearestIndex(up, 3, 0), -1);
  EXPECT_EQ(FindNearestIndex(nullptr, 3, 5), -1);
  EXPECT_EQ(FindNearestIndex(std::vector<double>{0, 1, 2, 3, 4}, 2.2), 2);
  EXPECT_EQ(FindNearestIndex(std::vector<double>{}, 2.2), -1);
}

TEST(UtilitySumInt, SumsOrZero) {
  const int v[] = {1, 2, 3};
  EXPECT_EQ(SumInt(v, 3), 6);
  EXPECT_EQ(SumInt(v, 0), 0);
  // Null gives 0, the same as an empty sum, whereas SumRange reports it as -1.
  EXPECT_EQ(SumInt(nullptr, 3), 0);
}

// ---- Arrays -----------------------------------------------------------------

TEST(UtilityArrays, MaximaAndNearest) {
  EXPECT_EQ(GetMaxIndexInt({3, 7, 7, 1}), 1);
  EXPECT_EQ(GetMaxIndexInt({}), -1);
  EXPECT_EQ(GetMaxIndexDouble({-3, -1, -1}), 1);
  EXPECT_EQ(GetMaxIndexDouble({}), -1);
  int index = -5;
  EXPECT_EQ(GetMaxValue({2, 9, 9}, &index), 9);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(GetMaxValue({}, &index), -DBL_MAX);
  // The index is written as 0 even for an empty array, where no element 0 exists. Only the
  // returned -DBL_MAX tells the cases apart.
  EXPECT_EQ(index, 0);

  const std::vector<double> v = {0, 10, 20, 5, 21};
  EXPECT_EQ(FindNearestIndexInArray(v, 20.6, false), 4);
  // The distances are 20.6, 10.6, 0.6, 15.6 and 0.4. With true the search ends when the distance
  // grows after index 2; with false it looks at all elements and finds index 4.
  EXPECT_EQ(FindNearestIndexInArray(v, 20.6, true), 2);
  EXPECT_EQ(FindNearestIndexInArray({1, 3}, 2, false), 0);  // tie keeps the earlier
  EXPECT_EQ(FindNearestIndexInArray({}, 2, false), -1);
}

TEST(UtilityFindNearestInRange, WalksEitherWayAndWritesOnlyOnImprovement) {
  const std::vector<double> v = {0, 10, 20, 30, 40};
  struct {
    const char* name;
    double x;
    int from, to;
    int expected;
    double nearest;  // -1: not written
  } cases[] = {
      {"upwards", 21, 0, 4, 2, 20},           {"downwards", 21, 4, 0, 2, 20},
      {"start is nearest", 1, 0, 4, 0, -1},   {"tie keeps the first met", 15, 0, 4, 1, 10},
      {"tie downwards", 15, 4, 0, 2, 20},     {"single element", 3, 2, 2, 2, -1},
      {"to past the end", 3, 0, 5, -1, -1},   {"negative to", 3, 0, -1, -1, -1},
      {"from past the end", 3, 5, 0, -1, -1}, {"negative from", 3, -1, 2, -1, -1},
  };
  for (const auto& c : cases) {
    // The value is stored only when a later element beats the one at from. If the start is already
    // the nearest, the index is right but nearest keeps what the caller put there, so it must be
    // preset.
    double nearest = -1;
    EXPECT_EQ(FindNearestInRange(v, c.x, &nearest, c.from, c.to), c.expected) << c.name;
    EXPECT_EQ(nearest, c.nearest) << c.name;
  }
}

TEST(UtilityMovingAverage, EdgesUseTheElementsThatRemain) {
  std::vector<double> src = {0, 3, 6}, dst(3, -1);
  MovingAverage(&src, &dst, 1);
  // The last argument is the number of neighbours on each side. The ends average fewer elements:
  // (0 + 3) / 2 = 1.5 and (3 + 6) / 2 = 4.5.
  EXPECT_EQ(dst, (std::vector<double>{1.5, 3, 4.5}));

  std::vector<double> wide = {1, 2, 3, 4, 5}, out(5);
  MovingAverage(&wide, &out, 10);
  // The window reaches past both ends everywhere, so each output is the mean of the whole array,
  // 15 / 5 = 3.
  EXPECT_EQ(out, std::vector<double>(5, 3.0));

  // In place gives the same as from a copy.
  std::vector<double> inPlace = {0, 3, 6};
  // If smoothed values were read again, the middle element would become (1.5 + 3 + 6) / 3 = 3.5
  // instead of 3.
  MovingAverage(&inPlace, &inPlace, 1);
  EXPECT_EQ(inPlace, (std::vector<double>{1.5, 3, 4.5}));

  std::vector<double> untouched(2, -1);
  MovingAverage(&src, &untouched, 1);  // lengths differ
  EXPECT_EQ(untouched, std::vector<double>(2, -1));
  MovingAverage(&src, &dst, 0);
  MovingAverage(nullptr, &dst, 1);
  MovingAverage(&src, nullptr, 1);
  EXPECT_EQ(dst, (std::vector<double>{1.5, 3, 4.5}));
}

// ---- Paths ------------------------------------------------------------------

TEST(UtilityPaths, SplitAtTheLastSeparator) {
  // Folder, name and title need a separator, so a bare "run.set" gives only its extension. The
  // extension is whatever follows the last dot in the whole path, even one in a folder name:
  // "/da.ta/README" yields "ta/README". The title is empty when the name has no dot, or only a
  // leading one.
  struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* title;
    const char* ext;
  } cases[] = {
      {"C:\\data\\run.1.set", "C:\\data", "run.1.set", "run.1", "set"},
      {"/data/run.1.set", "/data", "run.1.set", "run.1", "set"},
      {"C:\\data\\README", "C:\\data", "README", "", ""},
      {"run.set", "", "", "", "set"},
      {"/data/dir/", "/data/dir", "", "", ""},
      {"/da.ta/README", "/da.ta", "README", "", "ta/README"},
      {"/data/.hidden", "/data", ".hidden", "", "hidden"},
      {"/data/.a.b", "/data", ".a.b", ".a", "b"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetFolderFromPath(c.path), c.folder) << c.path;
    EXPECT_EQ(GetFileNameFromPath(c.path), c.name) << c.path;
    EXPECT_EQ(GetFileTitleFromPath(c.path), c.title) << c.path;
    EXPECT_EQ(GetFileExtension(c.path), c.ext) << c.path;
  }
}

TEST(UtilityPaths, ModuleFolderAndAbsolutePath) {
  const std::string exeFolder = GetModuleFolder();
  ASSERT_FALSE(exeFolder.empty());
  EXPECT_EQ(exeFolder, plat::ExecutableFolder());
  EXPECT_NE(exeFolder.back(), '/');

  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  // Moves away from the executable's folder, so a result built on the current folder would differ
  // from the expected one.
  ASSERT_EQ(::chdir("/"), 0);
  struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"Data", exeFolder + "/Data/"},  {"Data/", exeFolder + "/Data/"}, {"Data\\Sub", exeFolder + "/Data/Sub/"},
      {"./x/../y", exeFolder + "/y/"}, {"/abs/path", "/abs/path"},
  };
  for (const auto& c : cases) {
    std::string result = "unchanged";
    EXPECT_TRUE(MakeAbsolutePath(c.path, result));
    // Relative paths come back with forward slashes, dot parts resolved and a slash at the end. An
    // absolute path is returned as it was, without the added slash.
    EXPECT_EQ(result, c.expected) << c.path;
  }
  char now[4096];
  ASSERT_NE(::getcwd(now, sizeof now), nullptr);
  EXPECT_EQ(std::string(now), exeFolder);  // the current folder stays changed
  std::string result = "unchanged";
  // Empty input counts as success but writes nothing, so the caller's string must already hold
  // something sensible.
  EXPECT_TRUE(MakeAbsolutePath("", result));
  EXPECT_EQ(result, "unchanged");
  // The current folder is shared by the whole process, so later tests would otherwise run in the
  // executable's folder.
  ASSERT_EQ(::chdir(saved), 0);
}

TEST(UtilityPaths, FilesAndFolders) {
  TempDir dir;
  WriteBytes(dir / "file.txt", "x");
  // An asterisk is legal in a POSIX file name; this file shows that the name is looked up
  // literally and not as a pattern.
  WriteBytes(dir / "a*b", "x");
  EXPECT_TRUE(IsFileExisting(dir / "file.txt"));
  EXPECT_FALSE(IsFileExisting(dir.path()));     // a folder is no file
  EXPECT_FALSE(IsFileExisting(dir / "*.txt"));  // no wildcards: names are literal
  EXPECT_TRUE(IsFileExisting(dir / "a*b"));
  EXPECT_FALSE(IsFileExisting(""));

  EXPECT_TRUE(IsFolderExisting(dir.path()));
  EXPECT_TRUE(IsFolderExisting(dir.path() + "/"));
  EXPECT_TRUE(IsFolderExisting("/"));
  EXPECT_FALSE(IsFolderExisting(dir / "file.txt"));
  EXPECT_FALSE(IsFolderExisting(""));

  // Missing parent folders are created too, and the trailing slash is accepted.
  EXPECT_TRUE(CreateFolder(dir / "x/y/z/"));
  EXPECT_TRUE(IsFolderExisting(dir / "x/y/z"));
  EXPECT_TRUE(CreateFolder(dir / "x\\w"));  // backslash read as a separator
  EXPECT_TRUE(IsFolderExisting(dir / "x/w"));
  // A folder that already exists counts as success.
  EXPECT_TRUE(CreateFolder(dir / "x/y"));
  EXPECT_FALSE(CreateFolder(dir / "file.txt/sub"));
  // A bare name without a separator is refused, not created in the current folder.
  EXPECT_FALSE(CreateFolder("single"));
  EXPECT_FALSE(CreateFolder(""));
  EXPECT_TRUE(CreateFolder("/"));
}

TEST(UtilityFormat, ValueWithUnitStrictLimits) {
  // A larger unit starts only above its limit: exactly 1000 stays in Hz and exactly 1000000 stays
  // in kHz, while 1500 becomes 1.500 kHz.
  struct {
    double hz;
    const char* text;
  } cases[] = {{1000000, "1000.000 kHz"}, {10000000, "10.000 MHz"}, {1000, "1000.000 Hz"},
               {1500, "1.500 kHz"},       {0, "0.000 Hz"},          {2500000.4, "2.500 MHz"}};
  for (const auto& c : cases) EXPECT_EQ(FormatValueWithUnit(c.hz), c.text) << c.hz;
}

}  // namespace
