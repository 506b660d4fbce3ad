// Single profile files through the exports: the written bytes against
// fixtures built from the format, reading them back, and the reader's rules
// for odd, truncated and garbled files.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "tessel_test_support.h"
#include "libs/tessellib/TesselLib.h"

using namespace tessel_test;

namespace {

// Drives the library's exports to write a profile file, load it and ask for its values. The
// working set lives inside the library, with no handle passed around, so each call sees what the
// calls before it left there. The save tests compare the written bytes with a fixture, and where
// they read back they load that fixture, which judges writer and reader apart. The reader tests
// assemble file texts from small helper functions, write them to a temporary path and check the
// result of the load before looking at the points or the condition block.
class ProfileFileTest : public TempDirTest {
 protected:
  void TearDown() override {
    // The set outlives the test object, so it is released here before the next test starts.
    TESSEL_Terminate();
    TempDirTest::TearDown();
  }
  // Loads path alone and returns the profile's values (empty on failure).
  int Load(const std::string& path, int kind, std::vector<double>* x = nullptr, std::vector<double>* y = nullptr) {
    TESSEL_Initialize(1);
    const int r = TESSEL_LoadSingleProfile(path.c_str(), kind);
    // A failed load returns before x and y are touched: the caller's vectors keep what they held,
    // and are empty if they were passed empty.
    if (r != 1) return r;
    const int n = TESSEL_GetDataCount();
    std::vector<double> xs(static_cast<std::size_t>(n)), ys(static_cast<std::size_t>(n));
    // With no points the vectors are empty and their data() may be null, so the export is not
    // asked.
    if (n > 0) {
      EXPECT_EQ(TESSEL_GetAxisData(0, xs.data(), ys.data(), n, nullptr, 0, nullptr), 1);
    }
    if (x) *x = xs;
    if (y) *y = ys;
    return r;
  }
};

TEST_F(ProfileFileTest, DecayVersion9MatchesFixtureAndReadsBack) {
  const tagANALYZECONDITION block = DecayBlockV9();
  ASSERT_EQ(TESSEL_Initialize(2), 1);
  ASSERT_EQ(TESSEL_AddAxisData(kDecayX, kDecayY, 3, "", "P.dat", "P"), 1);
  ASSERT_EQ(TESSEL_AddAnalyzeCondition(&block), 1);
  ASSERT_EQ(TESSEL_SetXUnit(""), 1);
  ASSERT_EQ(TESSEL_SaveWithNoSetfile(dir_.c_str()), 1);
  // Byte for byte, so line ends, quotes and the number of decimals count too.
  EXPECT_EQ(ReadFile(Path("P.dat")), ReadFile(Fixture("decay_v9.dat")));

  std::vector<double> x, y;
  ASSERT_EQ(Load(Fixture("decay_v9.dat"), 0, &x, &y), 1);
  EXPECT_EQ(TESSEL_GetLoadType(), 4);
  EXPECT_EQ(x, std::vector<double>(kDecayX, kDecayX + 3));
  EXPECT_EQ(y, std::vector<double>(kDecayY, kDecayY + 3));
  // The profile was saved under the name "P", yet the name read is the fixture's file name without
  // its extension: for a decay the name comes from the path.
  EXPECT_STREQ(TESSEL_GetProfName(0), "decay_v9");
  EXPECT_STREQ(TESSEL_GetXUnit(), "");
  tagANALYZECONDITION back{};
  ASSERT_EQ(TESSEL_GetAnalyzeCondition(0, &back), 1);
  // The comparison below covers the whole struct as raw memory, including what follows the end of
  // each text and any padding. A field that the file does not carry must therefore be set here to
  // what the reader leaves, as is done for BoardConfig.
  tagANALYZECONDITION expected = block;
  expected.BoardConfig = 0;  // not part of the file
  EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);
}

TEST_F(ProfileFileTest, WindowSpectrumMatchesFixtureAndReadsBack) {
  tagSPECTMEASCONDITION block{};
  block.Version = 9;
  block.BoardType = 2;
  block.SpectrumType = 0;  // a window spectrum: no scan values in the file
  block.LEDSelect = 3;
  // This field and the next four are given values that a window spectrum does not write. The
  // checks after the load expect them back as zero or empty, while the board type, date and window
  // fields return unchanged.
  block.EmissionWavelengthFrom = 400.0;
  block.StagePositionValid = 1;
  block.Multi = 1;
  std::strcpy(block.TeachingFile, "points.tdf");
  std::strcpy(block.MeasDate, "2026/12/15 11:00:00");
  block.WindowIndex = 3;
  block.WindowCount = 10;
  const double x[2] = {500.0, 510.0}, y[2] = {120.0, -0.5};
  ASSERT_EQ(TESSEL_Initialize(1), 1);
  ASSERT_EQ(TESSEL_AddAxisData(x, y, 2, "", "T.prf", "TRES 1"), 1);
  ASSERT_EQ(TESSEL_AddSpectMeasCondition(&block), 1);
  ASSERT_EQ(TESSEL_SaveWithNoSetfile(dir_.c_str()), 1);
  EXPECT_EQ(ReadFile(Path("T.prf")), ReadFile(Fixture("spectrum_v9_tr.prf")));

  ASSERT_EQ(Load(Fixture("spectrum_v9_tr.prf"), 1), 1);
  EXPECT_EQ(TESSEL_GetLoadType(), 1);
  // Unlike a decay, a spectrum carries its name in the file, so the name is not taken from the
  // path "spectrum_v9_tr".
  EXPECT_STREQ(TESSEL_GetProfName(0), "TRES 1");
  tagSPECTMEASCONDITION back{};
  ASSERT_EQ(TESSEL_GetSpectMeasCondition(0, &back), 1);
  EXPECT_EQ(back.SpectrumType, 0);
  EXPECT_EQ(back.LEDSelect, 0);
  EXPECT_EQ(back.EmissionWavelengthFrom, 0.0);
  EXPECT_EQ(back.StagePositionValid, 0);
  EXPECT_EQ(back.Multi, 0);
  EXPECT_STREQ(back.TeachingFile, "");
  EXPECT_EQ(back.BoardType, 2);
  EXPECT_STREQ(back.MeasDate, "2026/12/15 11:00:00");
  EXPECT_EQ(back.WindowIndex, 3);
  EXPECT_EQ(back.WindowCount, 10);
}

// A full-range spectrum (type 2) is written like a window one but marked "S",
// so it reads back as a scanned spectrum with empty scan values.
TEST_F(ProfileFileTest, FullRangeSpectrumReadsBackAsScanned) {
  tagSPECTMEASCONDITION block{};
  block.Version = 9;
  block.SpectrumType = 2;
  // Given a value so that the 0 read back at the end shows that the step width was not written.
  block.StepWidth = 5.0;
  const double x[1] = {500.0}, y[1] = {1.0};
  TESSEL_Initialize(1);
  TESSEL_AddAxisData(x, y, 1, "", "F.prf", "Full Range");
  TESSEL_AddSpectMeasCondition(&block);
  ASSERT_EQ(TESSEL_SaveWithNoSetfile(dir_.c_str()), 1);
  EXPECT_NE(ReadFile(Path("F.prf")).find(";S\r\n"), std::string::npos);
  ASSERT_EQ(Load(Path("F.prf"), 1), 1);
  tagSPECTMEASCONDITION back{};
  ASSERT_EQ(TESSEL_GetSpectMeasCondition(0, &back), 1);
  EXPECT_EQ(back.SpectrumType, 1);
  EXPECT_EQ(back.StepWidth, 0.0);
}

// The legacy layout is read inside a set (a single load refuses it) and
// written again from the record it filled: every item comes back, and the
// comment gains the separator the reader keeps.
TEST_F(ProfileFileTest, LegacyLayoutReadsAndWritesBack) {
  // The set names its member as plain "L.dat", so the copy goes into the same directory as the set
  // file.
  WriteFile(Path("L.dat"), ReadFile(Fixture("legacy_in.dat")));
  WriteFile(Path("L.set"),
            "9\r\n2\r\n0\r\n0\r\n0\r\n0\r\n\"nexp\",0\r\n\"tau\",0,0,0,0,0\r\n\"A\",0,0,0,0,0\r\n"
            "\"X2\",0\r\n\"MaxIntensity\",0\r\n\"ExcitationShift\",0\r\n\"Background\",0\r\n"
            "1\r\n\"L.dat\"\r\n\r\n");
  // The same file that the set loads below is refused when loaded alone.
  EXPECT_EQ(Load(Path("L.dat"), 0), 0);

  TESSEL_Initialize(10);
  ASSERT_EQ(TESSEL_LoadSetfile(Path("L.set").c_str()), 1);
  ASSERT_EQ(TESSEL_GetAxisCount(), 1);
  double x[4], y[4];
  char comment[64];
  ASSERT_EQ(TESSEL_GetAxisData(0, x, y, 4, comment, sizeof comment, nullptr), 1);
  EXPECT_STREQ(comment, "Sample A,");
  EXPECT_EQ(x[3], 0.75);
  EXPECT_EQ(y[3], 8.0);
  EXPECT_STREQ(TESSEL_GetXUnit(), "ns");
  EXPECT_STREQ(TESSEL_GetProfName(0), "L");
  // Zeroed first, so the factor of 1.0 found below must have been put there by the library. The
  // legacy layout has no version line, and the version stays 0.
  tagANALYZECONDITION block{};
  ASSERT_EQ(TESSEL_GetAnalyzeCondition(0, &block), 1);
  EXPECT_EQ(block.Version, 0);
  EXPECT_EQ(block.MNFactor, 1.0);

  ASSERT_EQ(TESSEL_SaveSingleProfile(Path("out.dat").c_str()), 1);
  // The output has a fixture of its own, since the comment read back ends in a comma that makes
  // the written text differ from the input.
  EXPECT_EQ(ReadFile(Path("out.dat")), ReadFile(Fixture("legacy_out.dat")));
}

// One file text and what loading it must give. The check looks at the library's current set, so it
// has to run right after its own load; refused files have none and pass nullptr.
struct ReaderCase {
  const char* name;
  std::string text;
  int kind;  // 0 decay reader, 1 spectrum reader
  int result;
  std::function<void()> check;
};

// Gives the x values of the profile loaded last. The buffers start as zeros and the export's
// result is not tested here, so a failed read would show as zeros in the caller's comparison.
std::vector<double> Xs() {
  const int n = TESSEL_GetDataCount();
  std::vector<double> x(static_cast<std::size_t>(n)), y(x);
  if (n > 0) TESSEL_GetAxisData(0, x.data(), y.data(), n, nullptr, 0, nullptr);
  return x;
}
// The y counterpart of Xs; the export fills both axes in one call, so both buffers are needed here
// too.
std::vector<double> Ys() {
  const int n = TESSEL_GetDataCount();
  std::vector<double> x(static_cast<std::size_t>(n)), y(x);
  if (n > 0) TESSEL_GetAxisData(0, x.data(), y.data(), n, nullptr, 0, nullptr);
  return y;
}

// Fifteen lines are group 1 of a decay. A spectrum's group 1 has twelve lines, so its cases use
// Placeholders(12) instead.
std::string Group1Zero() {
  std::string s;
  for (int i = 0; i < 15; ++i) s += ";0\r\n";
  return s;
}
// A line holding just ';' counts as a line with an empty value, which keeps the line count right
// without setting a field.
std::string Placeholders(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += ";\r\n";
  return s;
}
// A version-3 decay of n points measured on the given board.
std::string V3(int board, int n) {
  // The header's second line starts with the point count. After group 1 come four more lines, the
  // last of which is the board, and then n data lines "0,1", "1,1" and so on.
  std::string s = ";3\r\n;0,0,0,0\r\n;" + std::to_string(n) + ",0,3\r\n;2,0,\"\",\"\"\r\n" + Group1Zero() +
                  ";0\r\n;0\r\n;0\r\n;" + std::to_string(board) + "\r\n";
  for (int i = 0; i < n; ++i) s += std::to_string(i) + ",1\r\n";
  return s;
}
// Reads the mode from the loaded decay's condition block. In the cases below, board 1 with 1024
// points gives 5, board 2 with 300 points gives 300, and board 0 with 3 points leaves 0.
int ChannelMode() {
  tagANALYZECONDITION b{};
  TESSEL_GetAxisData(0, nullptr, nullptr, 0, nullptr, 0, nullptr);
  TESSEL_GetAnalyzeCondition(0, &b);
  return b.ChannelMode;
}
// A decay without a version line. Such a file still has group 1 after its third header line,
// unlike a file whose version line says 0, where the data follow at once. The count at the front
// of line2 must match the data given.
std::string V1(const std::string& line2, const std::string& units, const std::string& data) {
  return ";0,0,0,0\r\n;" + line2 + "\r\n;2,0," + units + "\r\n" + Group1Zero() + data;
}

TEST_F(ProfileFileTest, ReaderRules) {
  // Two hundred characters are too many for a header token but not for a data token, which may
  // have 255. The data case therefore joins two of these to get 400.
  const std::string big(200, '1');
  const std::vector<ReaderCase> cases = {
      {"empty file: no points", "", 0, 1, [] { EXPECT_EQ(TESSEL_GetDataCount(), 0); }},
      {"first line empty", "\r\n;0,0,0,0\r\n", 0, 1, [] { EXPECT_EQ(TESSEL_GetDataCount(), 0); }},
      {"us scaled to ns", V1("1,0,3", "\"us\",\"\"", "5.5,2\r\n"), 0, 1,
       [] {
         // The x values are converted while loading, 5.5 us to 5500 ns, and the unit reported
         // afterwards is the converted one.
         EXPECT_EQ(Xs(), std::vector<double>{5500.0});
         EXPECT_STREQ(TESSEL_GetXUnit(), "ns");
       }},
      {"ms scaled to ns", V1("1,0,3", "\"ms\",\"\"", "0.5,2\r\n"), 0, 1,
       [] { EXPECT_EQ(Xs(), std::vector<double>{500000.0}); }},
      {"unit compared case-sensitively", V1("1,0,3", "\"US\",\"\"", "5.5,2\r\n"), 0, 1,
       [] { EXPECT_EQ(Xs(), std::vector<double>{5.5}); }},
      {"last y token wins", V1("1,0,3", "\"\",\"\"", "1,2,3\r\n"), 0, 1,
       [] { EXPECT_EQ(Ys(), std::vector<double>{3.0}); }},
      {"one token sets x only", V1("1,0,3", "\"\",\"\"", "7\r\n"), 0, 1,
       [] {
         EXPECT_EQ(Xs(), std::vector<double>{7.0});
         EXPECT_EQ(Ys(), std::vector<double>{0.0});
       }},
      {"lines beyond the count are not stored", V1("1,0,3", "\"\",\"\"", "1,2\r\n3,4\r\n"), 0, 1,
       [] { EXPECT_EQ(Xs(), std::vector<double>{1.0}); }},
      {"leading plus and exponent forms", V1("2,0,3", "\"\",\"\"", "+1.5,1.5E+010\r\n-.5,2e-3\r\n"), 0, 1,
       [] {
         // The outer parentheses keep the macro from splitting its arguments at the comma inside
         // the braces.
         EXPECT_EQ(Xs(), (std::vector<double>{1.5, -0.5}));
         EXPECT_EQ(Ys(), (std::vector<double>{1.5e10, 0.002}));
       }},
      {"version above 9 reads like 9", ";12\r\n" + ReadFile(Fixture("decay_v9.dat")).substr(4), 0, 1,
       [] {
         tagANALYZECONDITION b{};
         TESSEL_GetAnalyzeCondition(0, &b);
         // The version is kept as written, while the lines are read by the layout of version 9.
         // The case gets its text by cutting the fixture's first four characters, its ";9" line
         // with the CR LF, and putting ";12" in front.
         EXPECT_EQ(b.Version, 12);
         EXPECT_EQ(b.ChannelCount, 4096);
       }},
      {"Parvel channel mode derived", V3(1, 1024), 0, 1, [] { EXPECT_EQ(ChannelMode(), 5); }},
      {"TDC channel mode is the point count", V3(2, 300), 0, 1, [] { EXPECT_EQ(ChannelMode(), 300); }},
      {"other counts keep the mode", V3(0, 3), 0, 1, [] { EXPECT_EQ(ChannelMode(), 0); }},
      {"lone numeric second line", ";9\r\n;5\r\n", 0, 0, nullptr},
      {"version line 1 without its group lines", ";1\r\n;0,0,0,0\r\n;0,0,3\r\n;2,0,\"\",\"\"\r\n", 0, 0, nullptr},
      {"LF line ends are one line", ";0,0,0,0\n;1,0,3\n;2,0,\"\",\"\"\n1,2\n", 0, 0, nullptr},
      {"blank inside a header token", ";0, 0,0,0\r\n", 0, 0, nullptr},
      {"too few tokens in line 2", ";0,0,0,0\r\n;1,0\r\n;2,0,\"\",\"\"\r\n", 0, 0, nullptr},
      {"non-numeric data token", V1("1,0,3", "\"\",\"\"", "1,x\r\n"), 0, 0, nullptr},
      {"non-finite data token", V1("1,0,3", "\"\",\"\"", "1,nan\r\n"), 0, 0, nullptr},
      {"data token too long", V1("1,0,3", "\"\",\"\"", "1," + big + big + "\r\n"), 0, 0, nullptr},
      {"header token too long", ";0,0,0," + big + "\r\n", 0, 0, nullptr},
      {"count beyond what the file holds", V1("1000000000,0,3", "\"\",\"\"", "1,2\r\n"), 0, 0, nullptr},
      {"negative count", V1("-5,0,3", "\"\",\"\"", "1,2\r\n"), 0, 0, nullptr},
      {"empty line ends the data", V1("2,0,3", "\"\",\"\"", "1,2\r\n\r\n3,4\r\n"), 0, 0, nullptr},
      {"NUL ends the text", V1("2,0,3", "\"\",\"\"", "1,2\r\n" + std::string(1, '\0') + "3,4\r\n"), 0, 0, nullptr},
      {"legacy refused by a single load", ReadFile(Fixture("legacy_in.dat")), 0, 0, nullptr},
      {"legacy refused by the spectrum reader", ReadFile(Fixture("legacy_in.dat")), 1, 0, nullptr},
      {"spectrum name cut at a comma", ";0,0,0,0,a,b\r\n;1,0,3\r\n;2,0,\"\",\"\"\r\n" + Placeholders(12) + "1,2\r\n", 1,
       1, [] { EXPECT_STREQ(TESSEL_GetProfName(0), "a"); }},
      {"names in code page 932 are read as UTF-8",
       ";0,0,0,0,\x83\x65\x83\x58\x83\x67\r\n;1,0,3\r\n;2,0,\"\",\"\"\r\n" + Placeholders(12) + "1,2\r\n", 1, 1,
       [] { EXPECT_STREQ(TESSEL_GetProfName(0), "\u30c6\u30b9\u30c8"); }},
      {"spectrum of version 0 takes its first lines as group 1",
       ";0,0,0,0,S0\r\n;12,0,3\r\n;2,0,\"\",\"\"\r\n" + std::string("1,1\r\n2,2\r\n3,3\r\n4,4\r\n5,5\r\n6,6\r\n") +
           "7,7\r\n8,8\r\n9,9\r\n10,10\r\n11,11\r\n12,12\r\n",
       1, 0, nullptr},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one path; each write replaces the previous text, and Load initializes the
    // set again, so no case sees the points of another.
    const std::string path = Path("case.dat");
    WriteFile(path, c.text);
    EXPECT_EQ(Load(path, c.kind), c.result);
    if (c.result == 1 && c.check) c.check();
  }
}

// Data lines of every form read as the same points, whether they are plain
// numbers or need stripping (';', quotes), and a token that is not a number
// or too long refuses the file in either form.
TEST_F(ProfileFileTest, DataLineForms) {
  // The leading zeros make the token long without changing its value, which is 7. One more zero
  // gives 256 characters, the shortest token that is refused.
  const std::string longest = std::string(254, '0') + "7";  // 255 characters
  const std::string tooLong = "0" + longest;
  struct Case {
    const char* name;
    std::string lines;
    int result;
    std::vector<double> x, y;
  } cases[] = {
      {"plain", "1,2\r\n-3.5,4e2\r\n", 1, {1, -3.5}, {2, 400}},
      {"comment and quotes stripped", ";1,2\r\n\"3\",\"4\"\r\n", 1, {1, 3}, {2, 4}},
      {"empty tokens are 0", ",2\r\n3,\r\n", 1, {0, 3}, {2, 0}},
      {"x alone keeps y 0", "5\r\n6,7\r\n", 1, {5, 6}, {0, 7}},
      {"three tokens: the last is y", "1,2,3\r\n4,5\r\n", 1, {1, 4}, {3, 5}},
      {"longest token", longest + "\r\n1," + longest + "\r\n", 1, {7, 1}, {0, 7}},
      {"x too long", tooLong + ",1\r\n1,2\r\n", 0, {}, {}},
      {"lone x too long", tooLong + "\r\n1,2\r\n", 0, {}, {}},
      {"slash is no number", "1/2,1\r\n1,2\r\n", 0, {}, {}},
      {"blank is no number", "1, 2\r\n1,2\r\n", 0, {}, {}},
      {"other character", "1,2\r\n1,2x\r\n", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("case.dat");
    // The header announces two points, so each case has to supply two data lines. The refused
    // cases also have two, which leaves the bad token as the reason for the refusal.
    WriteFile(path, V1("2,0,3", "\"\",\"\"", c.lines));
    ASSERT_EQ(Load(path, 0), c.result);
    if (c.result != 1) continue;
    EXPECT_EQ(Xs(), c.x);
    EXPECT_EQ(Ys(), c.y);
  }
}

// Any numeric first line is the version line, below 2 as well: it sets the
// block's Version and so the group lines that follow header line 3.
TEST_F(ProfileFileTest, AnyNumericFirstLineIsTheVersion) {
  const std::string head = ";0,0,0,0\r\n;2,0,3\r\n;2,0,\"\",\"\"\r\n";
  // The 7 shows whether group 1 was read as a group. If these lines were taken for data instead,
  // the first x would be 7 and the points would differ from those expected.
  std::string group1 = ";7\r\n";  // ExcitationMode, then fourteen more
  for (int i = 0; i < 14; ++i) group1 += ";0\r\n";
  const std::string data = "1,10\r\n2,20\r\n";
  struct Case {
    const char* name;
    std::string text;
    int kind;
    int result;
    int version;         // the block's Version read
    int excitationMode;  // the first field of group 1
  };
  // Each line of group1 takes four bytes, CR LF included. The cut at 12 * 4 therefore leaves the
  // twelve lines a spectrum reads, and the cut at 20 leaves five of the fifteen a decay needs. The
  // fraction of 1.9 is dropped, which gives version 1.
  const Case cases[] = {
      {"version 1 reads group 1", ";1\r\n" + head + group1 + data, 0, 1, 1, 7},
      {"version 1.9 is 1", ";1.9\r\n" + head + group1 + data, 0, 1, 1, 7},
      {"leading plus", ";+1\r\n" + head + group1 + data, 0, 1, 1, 7},
      {"version 0: no groups", ";0\r\n" + head + data, 0, 1, 0, 0},
      {"negative version: no groups", ";-3\r\n" + head + data, 0, 1, -3, 0},
      {"a lone ';' is version 0", ";\r\n" + head + data, 0, 1, 0, 0},
      {"version 0 is not the legacy layout", ";0\r\n" + head + data, 0, 1, 0, 0},
      {"spectrum of version 1", ";1\r\n;0,0,0,0,S\r\n;2,0,3\r\n;2,0,\"\",\"\"\r\n" + group1.substr(0, 12 * 4) + data, 1,
       1, 1, 7},
      {"version 1 cut inside its groups", ";1\r\n" + head + group1.substr(0, 20), 0, 0, 0, 0},
      {"no line after the version line", ";1\r\n", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("v.dat"), c.text);
    TESSEL_Initialize(1);
    ASSERT_EQ(TESSEL_LoadSingleProfile(Path("v.dat").c_str(), c.kind), c.result);
    if (c.result != 1) continue;
    EXPECT_EQ(Xs(), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(Ys(), (std::vector<double>{10.0, 20.0}));
    // The two readers fill different condition structs, so the kind decides which export to ask.
    if (c.kind == 0) {
      tagANALYZECONDITION b{};
      ASSERT_EQ(TESSEL_GetAnalyzeCondition(0, &b), 1);
      EXPECT_EQ(b.Version, c.version);
      EXPECT_EQ(b.ExcitationMode, c.excitationMode);
    } else {
      tagSPECTMEASCONDITION b{};
      ASSERT_EQ(TESSEL_GetSpectMeasCondition(0, &b), 1);
      EXPECT_EQ(b.Version, c.version);
      EXPECT_EQ(b.ExcitationMode, c.excitationMode);
    }
  }
}

// A file cut at any line end before its last point, or with a garbled
// number, is refused and leaves the working set as it was.
TEST_F(ProfileFileTest, TruncatedAndGarbledFilesFail) {
  for (const char* fixture : {"decay_v9.dat", "spectrum_v9_tr.prf", "irf_v1.irf", "res_v3.res"}) {
    SCOPED_TRACE(fixture);
    const int kind = std::string(fixture).find(".prf") != std::string::npos ? 1 : 0;
    const std::string full = ReadFile(Fixture(fixture));
    TESSEL_Initialize(1);
    ASSERT_EQ(TESSEL_LoadSingleProfile(Fixture(fixture).c_str(), kind), 1);
    // Taken from the intact file; after all the refused loads below, the set must still report
    // this number.
    const int points = TESSEL_GetDataCount();
    // Starting the search three bytes before the end skips the final CR LF and finds the one
    // before it. In "a\r\nb\r\n", six bytes long, the search from 3 finds 1, and adding 2 gives 3,
    // where the last line begins.
    const std::size_t lastLine = full.rfind("\r\n", full.size() - 3) + 2;
    // Starts at one byte because an empty file is accepted as a profile without points. Cuts
    // inside the last line are left out: a shortened number can still be a number, and the last
    // line needs no CR LF.
    for (std::size_t end = 1; end < lastLine; ++end) {
      WriteFile(Path("cut"), full.substr(0, end));
      // The set is not initialized again between the cuts, so the checks after the loop also show
      // that none of the refused loads changed it.
      ASSERT_EQ(TESSEL_LoadSingleProfile(Path("cut").c_str(), kind), 0) << "cut at byte " << end;
    }
    std::string garbled = full;
    garbled[lastLine + 1] = 'x';
    WriteFile(Path("garbled"), garbled);
    EXPECT_EQ(TESSEL_LoadSingleProfile(Path("garbled").c_str(), kind), 0);
    EXPECT_EQ(TESSEL_GetDataCount(), points);
    EXPECT_EQ(TESSEL_GetLoadType(), kind != 0 ? 1 : 4);
  }
}

// Numbers that are not finite would make the file unreadable: they go in as 0.
TEST_F(ProfileFileTest, NonFiniteValuesAreWrittenAsZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Written with ten decimals, 1e300 would take 301 digits, the point and ten more, 312 characters
  // in all. A data token may have 255, so this finite value goes in as 0 as well.
  const double x[3] = {nan, 1.0, 1e300}, y[3] = {inf, -inf, 2.0};
  tagANALYZECONDITION block = DecayBlockV9();
  block.CountingRate = nan;
  block.MNFactor = inf;
  block.StopConditionValue = std::numeric_limits<float>::infinity();
  TESSEL_Initialize(2);
  TESSEL_AddAxisData(x, y, 3, "", "N.dat", "N");
  TESSEL_AddAnalyzeCondition(&block);
  ASSERT_EQ(TESSEL_SaveWithNoSetfile(dir_.c_str()), 1);
  const std::string text = ReadFile(Path("N.dat"));
  // The search runs over the whole text, so it covers the header fields set above as well as the
  // points.
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf"), std::string::npos);

  std::vector<double> xs, ys;
  ASSERT_EQ(Load(Path("N.dat"), 0, &xs, &ys), 1);
  EXPECT_EQ(xs, (std::vector<double>{0.0, 1.0, 0.0}));  // 1e300 is too long for the reader's token
  EXPECT_EQ(ys, (std::vector<double>{0.0, 0.0, 2.0}));
  tagANALYZECONDITION back{};
  ASSERT_EQ(TESSEL_GetAnalyzeCondition(0, &back), 1);
  EXPECT_EQ(back.CountingRate, 0.0);
  EXPECT_EQ(back.MNFactor, 0.0);
  EXPECT_EQ(back.StopConditionValue, 0.0f);
}

// A write that cannot be completed leaves the file that was there.
TEST_F(ProfileFileTest, FailedWriteKeepsTheOldFile) {
  // A legacy record whose line cannot fit its buffer: huge values and a
  // long comment.
  const std::string huge = "1" + std::string(300, '0');
  // Tokens 1 to 4; the loop adds 5 to 11, then the date, the time and a 0 bring the line to 14.
  // The count matters, because a line with too few tokens would be refused on loading and the test
  // would not reach the save.
  std::string line = "N," + huge + ",0," + huge + ",";
  for (int i = 0; i < 7; ++i) line += "0,";
  line += "01-01-2000,00:00:00,0,";
  for (int i = 0; i < 56; ++i) line += "0,";  // tokens 15 to 70
  line += huge + ",0," + std::string(1000, 'c');
  WriteFile(Path("L.dat"),
            ";\"Soraf 5.1 Profile\"\r\n;\"" + line + "\"\r\n;0,0,0,0\r\n;1,0,3\r\n;2,0,\"\",\"\"\r\n1,2\r\n");
  WriteFile(Path("L.set"),
            "3\r\n2\r\n0\r\n0\r\n0\r\n0\r\n\"nexp\",0\r\n\"tau\",0\r\n\"A\",0\r\n\"X2\",0\r\n"
            "\"MaxIntensity\",0\r\n\"ExcitationShift\",0\r\n1\r\n\"L.dat\"\r\n");
  TESSEL_Initialize(10);
  // The record has to come in through a set, as a legacy file is refused by a single load.
  ASSERT_EQ(TESSEL_LoadSetfile(Path("L.set").c_str()), 1);
  WriteFile(Path("keep.dat"), "old");
  EXPECT_EQ(TESSEL_SaveSingleProfile(Path("keep.dat").c_str()), 0);
  EXPECT_EQ(ReadFile(Path("keep.dat")), "old");
  // A target in a directory that does not exist must report failure too.
  EXPECT_EQ(TESSEL_SaveSingleProfile(Path("missing/x.dat").c_str()), 0);
}

TEST_F(ProfileFileTest, NumbersIgnoreTheProcessLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string returned.
  const std::string saved = old != nullptr ? old : "C";
  // Either locale will do. A setlocale call that fails changes nothing, so there is nothing to
  // restore when the test is skipped here.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
    GTEST_SKIP() << "no comma-decimal locale installed";
  const tagANALYZECONDITION block = DecayBlockV9();
  TESSEL_Initialize(2);
  TESSEL_AddAxisData(kDecayX, kDecayY, 3, "", "P.dat", "P");
  TESSEL_AddAnalyzeCondition(&block);
  // This result and the load's are kept and checked after the locale is back. A failing ASSERT
  // leaves the function at once and would otherwise pass the comma locale on to the tests that
  // follow.
  const int saveResult = TESSEL_SaveWithNoSetfile(dir_.c_str());
  std::vector<double> y;
  const int loadResult = Load(Path("P.dat"), 0, nullptr, &y);
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_EQ(saveResult, 1);
  // With a decimal comma the numbers would differ from the fixture, and the reader would split
  // each of them into two tokens.
  EXPECT_EQ(ReadFile(Path("P.dat")), ReadFile(Fixture("decay_v9.dat")));
  ASSERT_EQ(loadResult, 1);
  EXPECT_EQ(y, std::vector<double>(kDecayY, kDecayY + 3));
}

}  // namespace
