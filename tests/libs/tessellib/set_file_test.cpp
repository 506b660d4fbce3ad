// Profile set files through the exports: the written set and its profiles
// against fixtures built from the formats, reading them back, and the
// reader's rules for other format versions, types, names and comments.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tessel_test_support.h"
#include "libs/tessellib/ProfileBatch.h"
#include "libs/tessellib/TesselLib.h"
#include "tests/support/fifo_watch.h"

using namespace tessel_test;

namespace {

// Line ends here are bare LF on purpose: the read-back test expects each of the five to return as
// CR LF, and the cut LoadComment result depends on the first line being "Emission=S1".
const char* const kComment =
    "Emission=S1\nExcitation=I1\nEmission:CutCursorPos1=0.000[], CutCursorPos2=0.000[]\n"
    "Excitation:CutCursorPos1=0.000[], CutCursorPos2=0.000[]\n"
    "BGSetup=OFF,Cursor1=1.50[ns],Cursor2=3.25[ns],ExcitationBG=2.000,EmissionBG=4.000,Mode=Manual,"
    "ExcitationOffset=10,EmissionOffset=20\n";

// These values have to agree with the taufit.set fixture, since the written set is compared with
// it byte for byte. Change a number here and the fixture must change with it.
tagSETFILEPARAMETER TaufitParameter() {
  tagSETFILEPARAMETER p{};
  p.CursorIndex[0] = 10;
  p.CursorIndex[1] = 20;
  p.CursorIndex[2] = 30;
  p.CursorIndex[3] = 40;
  p.NExp = 2;
  p.Tau[0] = 2.5;
  p.Tau[1] = 0.75;
  p.A[0] = 1000.0;
  p.A[1] = 250.5;
  p.X2 = 1.05;
  p.MaxIntensity = 12345.0;
  p.ExcitationShift = -3;
  p.Background = 12.5;
  std::strcpy(p.Comment, kComment);
  return p;
}

// The records that follow the four cursor lines, in file order. The default tail is the Background
// record that the format 9 sets here carry; pass "" for a format 3 set, where the count line comes
// directly after ExcitationShift. "tau" has five values, the most the reader takes, while "A" has
// two, so the fields behind them should stay zero.
std::string Records(const std::string& extra = "\"Background\",0\r\n") {
  return "\"nexp\",1\r\n\"tau\",1,2,3,4,5\r\n\"A\",6,7\r\n\"X2\",1.5\r\n\"MaxIntensity\",100\r\n"
         "\"ExcitationShift\",2\r\n" +
         extra;
}

class SetFileTest : public TempDirTest {
 protected:
  // The library keeps its working set in global state that outlives the fixture, so it is ended
  // before the base class tears down the folder.
  void TearDown() override {
    TESSEL_Terminate();
    TempDirTest::TearDown();
  }
  // A small decay profile file that any set here can name.
  void PutProfile(const std::string& name, const std::string& y = "1") {
    // Three header lines, the fifteen lines of Group1, then a single data row "0,y". The first
    // number of ";1,0,3" is the point count and must match the rows written. A distinct y lets a
    // test tell which file a loaded profile came from.
    WriteFile(Path(name), ";0,0,0,0\r\n;1,0,3\r\n;2,0,\"\",\"\"\r\n" + Group1() + "0," + y + "\r\n");
  }
  static std::string Group1() {
    std::string s;
    for (int i = 0; i < 15; ++i) s += ";0\r\n";
    return s;
  }
  // Overwrites the same S.set and initializes again before each load, so the cases of a table can
  // follow one another in one test. The default type 10 is neither 1, 2 nor 8, so a load type of
  // one of those afterwards was settled by the load. Returns the load's own result: 1, 0 or -1.
  int LoadSet(const std::string& text, int initType = 10) {
    WriteFile(Path("S.set"), text);
    TESSEL_Initialize(initType);
    return TESSEL_LoadSetfile(Path("S.set").c_str());
  }
  // The struct starts zeroed, so the result is an empty string if GetParameter leaves the comment
  // alone.
  std::string Comment() {
    tagSETFILEPARAMETER p{};
    TESSEL_GetParameter(&p);
    return p.Comment;
  }
};

TEST_F(SetFileTest, TaufitSetMatchesFixturesAndReadsBack) {
  // Blocks pair with profiles by the order in which both are added: block 0 goes with P.dat, block
  // 3 with P.res. The four use format versions 9, 1, 0 and 3, so one save covers four block
  // layouts.
  tagANALYZECONDITION blocks[4] = {DecayBlockV9(), {}, {}, {}};
  blocks[1].Version = 1;
  blocks[1].ExcitationMode = 1;
  blocks[1].EmissionWavelength = 440.0;
  blocks[2].Version = 0;
  blocks[3].Version = 3;
  blocks[3].BoardType = 1;
  const double x2[2] = {0.0, 0.05}, irf[2] = {100.0, 900.0}, fit[2] = {5.0, 6.0};
  const double resX[2] = {-0.5, 0.0}, res[2] = {0.25, -0.25};
  ASSERT_EQ(TESSEL_Initialize(8), 1);
  ASSERT_EQ(TESSEL_AddAxisData(kDecayX, kDecayY, 3, "", Path("P.dat").c_str(), "P"), 1);
  ASSERT_EQ(TESSEL_AddAxisData(x2, irf, 2, "irf note", Path("P.irf").c_str(), "P"), 1);
  ASSERT_EQ(TESSEL_AddAxisData(x2, fit, 2, "fit note", Path("P.fit").c_str(), "P"), 1);
  ASSERT_EQ(TESSEL_AddAxisData(resX, res, 2, "", Path("P.res").c_str(), "P"), 1);
  for (const auto& b : blocks) ASSERT_EQ(TESSEL_AddAnalyzeCondition(&b), 1);
  ASSERT_EQ(TESSEL_SetXUnit(""), 1);
  const tagSETFILEPARAMETER param = TaufitParameter();
  ASSERT_EQ(TESSEL_SetParameter(&param), 1);
  // One call writes the set file and also the four profiles, each at the path given to
  // AddAxisData.
  ASSERT_EQ(TESSEL_SaveSetfile(Path("S.set").c_str()), 1);

  // Whole files are compared, so number formatting, line ends and record order all count.
  EXPECT_EQ(ReadFile(Path("S.set")), ReadFile(Fixture("taufit.set")));
  EXPECT_EQ(ReadFile(Path("P.dat")), ReadFile(Fixture("decay_v9.dat")));
  EXPECT_EQ(ReadFile(Path("P.irf")), ReadFile(Fixture("irf_v1.irf")));
  EXPECT_EQ(ReadFile(Path("P.fit")), ReadFile(Fixture("fit_v0.fit")));
  EXPECT_EQ(ReadFile(Path("P.res")), ReadFile(Fixture("res_v3.res")));

  // Read back the way the program does.
  ASSERT_EQ(TESSEL_Initialize(10), 1);
  ASSERT_EQ(TESSEL_LoadSetfile(Path("S.set").c_str()), 1);
  EXPECT_EQ(TESSEL_GetLoadType(), 8);  // the file's type line, although it lists four profiles
  ASSERT_EQ(TESSEL_GetAxisCount(), 4);
  const char* names[4] = {"P.dat", "P.irf", "P.fit", "P.res"};
  // What each version gives back, not what was passed in: "irf note" does not return from the
  // version 1 profile, and the version 0 comment returns with a trailing comma.
  const char* comments[4] = {"", "", "fit note,", ""};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    const int n = TESSEL_GetDataCountFromIndex(i);
    // y is built as a copy of x so that both arrays hold n values, the capacity passed to
    // GetAxisData.
    std::vector<double> x(static_cast<std::size_t>(n)), y(x);
    char comment[1024];
    ASSERT_EQ(TESSEL_GetAxisData(i, x.data(), y.data(), n, comment, sizeof comment, nullptr), 1);
    EXPECT_STREQ(comment, comments[i]);
    // The set lists bare names; the loaded profile reports the name joined to the set's folder.
    EXPECT_EQ(TESSEL_GetFileName(i), Path(names[i]));
    EXPECT_STREQ(TESSEL_GetProfName(i), "P");
    tagANALYZECONDITION b{};
    ASSERT_EQ(TESSEL_GetAnalyzeCondition(i, &b), 1);
    EXPECT_EQ(b.Version, blocks[i].Version);
  }
  tagANALYZECONDITION resBlock{};
  TESSEL_GetAnalyzeCondition(3, &resBlock);
  // blocks[3] leaves ChannelMode at 0, so the 4 comes from the reader and not from the saved
  // block.
  EXPECT_EQ(resBlock.ChannelMode, 4);  // Parvel, point count outside the table

  tagSETFILEPARAMETER back{};
  ASSERT_EQ(TESSEL_GetParameter(&back), 1);
  tagSETFILEPARAMETER expected = param;
  // The memcmp below spans the whole struct, including the bytes behind the comment's terminator,
  // so the field is cleared before the CR LF form is copied in.
  std::memset(expected.Comment, 0, sizeof expected.Comment);
  // The tau-fit line is not part of the comment, and line ends come back as CR LF.
  std::string crlf;
  for (const char* c = kComment; *c; ++c) crlf += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
  std::strcpy(expected.Comment, crlf.c_str());
  // A bytewise comparison also requires the doubles to survive the trip through text exactly, for
  // example X2 = 1.05.
  EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);
  EXPECT_EQ(std::string(back.Comment), crlf);

  // Sixteen bytes hold 15 characters and the terminator: 11 for "Emission=S1", 2 for CR LF and 2
  // for "Ex". A comment that is cut still counts as success.
  char buffer[16];
  ASSERT_EQ(TESSEL_LoadComment(Path("S.set").c_str(), buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "Emission=S1\r\nEx");
  // A set whose profiles do not all read has no comment to give.
  WriteFile(Path("P.fit"), ";\"Soraf 5.1 Profile\"\r\n;\"a,b\"\r\n");
  EXPECT_EQ(TESSEL_LoadComment(Path("S.set").c_str(), buffer, sizeof buffer), 0);
  EXPECT_EQ(TESSEL_LoadSetfile(Path("S.set").c_str()), -1);  // the legacy line is too short
}

TEST_F(SetFileTest, ReaderRules) {
  PutProfile("a.dat", "1");
  PutProfile("b.dat", "2");
  PutProfile("c.dat", "3");
  PutProfile("d.dat", "4");
  PutProfile("e.dat", "5");
  const std::string head = "9\r\n2\r\n1\r\n2\r\n3\r\n4\r\n" + Records();
  struct Case {
    const char* name;
    std::string text;
    int result;
    // Run after a successful load; null where the result alone is the test.
    std::function<void()> check;
  };
  auto type = [] { return TESSEL_GetLoadType(); };
  // Several cases differ from a valid set by one detail. "3" + head.substr(1) changes just the
  // format number from 9 to 3, so the Background record lands where format 3 expects the count and
  // the load fails. A short name list fails a decay set, but a spectrum set accepts it and holds
  // the names it found.
  const std::vector<Case> cases = {
      {"type 2 with three profiles stays 2", head + "3\r\n\"a.dat\"\r\n\"b.dat\"\r\n\"c.dat\"\r\nnote\r\n", 1,
       [&] {
         EXPECT_EQ(type(), 2);
         EXPECT_EQ(TESSEL_GetAxisCount(), 3);
         EXPECT_EQ(Comment(), "note\r\n");
       }},
      {"type 8 with four profiles stays 8",
       "9\r\n8\r\n1\r\n2\r\n3\r\n4\r\n" + Records() +
           "4\r\n\"a.dat\"\r\n\"b.dat\"\r\n\"c.dat\"\r\n\"d.dat\"\r\n"
           "Taufit Mode\r\nEmission=x\r\n",
       1,
       [&] {
         EXPECT_EQ(type(), 8);
         // In a type 8 set the "Taufit Mode" line is consumed as a marker; the type 2 case further
         // down keeps the same line as comment.
         EXPECT_EQ(Comment(), "Emission=x\r\n");
       }},
      {"another type: three profiles make a tau-fit set",
       "9\r\n10\r\n1\r\n2\r\n3\r\n4\r\n" + Records() + "3\r\n\"a.dat\"\r\n\"b.dat\"\r\n\"c.dat\"\r\n", 1,
       [&] { EXPECT_EQ(type(), 8); }},
      {"another type: four profiles make a decay set",
       "9\r\n10\r\n1\r\n2\r\n3\r\n4\r\n" + Records() + "4\r\n\"a.dat\"\r\n\"b.dat\"\r\n\"c.dat\"\r\n\"d.dat\"\r\n", 1,
       [&] { EXPECT_EQ(type(), 2); }},
      {"the tau-fit line is comment in a type-2 set", head + "1\r\n\"a.dat\"\r\nTaufit Mode\r\n", 1,
       [&] { EXPECT_EQ(Comment(), "Taufit Mode\r\n"); }},
      {"five announced, four read",
       head + "5\r\n\"a.dat\"\r\n\"b.dat\"\r\n\"c.dat\"\r\n\"d.dat\"\r\n\"e.dat\"\r\nx\r\n", 1,
       [&] {
         EXPECT_EQ(TESSEL_GetAxisCount(), 4);
         // A decay set takes at most four names. The fifth name line is then ordinary text and
         // opens the comment.
         EXPECT_EQ(Comment(), "\"e.dat\"\r\nx\r\n");
       }},
      {"parameters", head + "1\r\n\"a.dat\"\r\n", 1,
       [&] {
         tagSETFILEPARAMETER p{};
         TESSEL_GetParameter(&p);
         EXPECT_EQ(p.CursorIndex[3], 4);
         EXPECT_EQ(p.NExp, 1);
         EXPECT_EQ(p.Tau[4], 5.0);
         EXPECT_EQ(p.A[1], 7.0);
         // The record "A",6,7 fills A[0] and A[1]; the value behind them stays zero.
         EXPECT_EQ(p.A[2], 0.0);
         EXPECT_EQ(p.X2, 1.5);
         EXPECT_EQ(p.ExcitationShift, 2);
       }},
      {"format 1: no shift or background, nexp 0",
       "1\r\n2\r\n0\r\n0\r\n0\r\n0\r\n\"nexp\",3\r\n\"tau\",1\r\n\"A\",1\r\n\"X2\",1\r\n\"MaxIntensity\",1\r\n"
       "1\r\n\"a.dat\"\r\n",
       1,
       [&] {
         tagSETFILEPARAMETER p{};
         TESSEL_GetParameter(&p);
         // The file says "nexp",3, yet a format 1 set reports 0.
         EXPECT_EQ(p.NExp, 0);
         EXPECT_EQ(TESSEL_GetAxisCount(), 1);
       }},
      {"format 3 takes a background record for its count line", "3" + head.substr(1) + "1\r\n\"a.dat\"\r\n", 0,
       nullptr},
      {"format 3 without background", "3\r\n2\r\n0\r\n0\r\n0\r\n0\r\n" + Records("") + "1\r\n\"a.dat\"\r\n", 1,
       [&] { EXPECT_EQ(TESSEL_GetAxisCount(), 1); }},
      {"spectrum set", "9\r\n1\r\n2\r\n\"a.dat\"\r\ncomment\r\n\"b.dat\"\r\n", 1,
       [&] {
         EXPECT_EQ(type(), 1);
         EXPECT_EQ(TESSEL_GetAxisCount(), 2);
         // The comment line stands between the two names, so a spectrum set picks out the quoted
         // lines and collects the others as comment.
         EXPECT_EQ(Comment(), "comment\r\n");
       }},
      {"other types are passed over", "9\r\n4\r\nwhatever\r\n", 1, [&] { EXPECT_EQ(TESSEL_GetAxisCount(), 0); }},
      {"names are found case-insensitively", head + "1\r\n\"A.DAT\"\r\n", 1,
       [&] { EXPECT_EQ(TESSEL_GetFileName(0), Path("a.dat")); }},
      {"comment in code page 932", head + "1\r\n\"a.dat\"\r\n\x83\x65\x83\x58\x83\x67\r\n", 1,
       [&] { EXPECT_EQ(Comment(), "\u30c6\u30b9\u30c8\r\n"); }},
      {"format above 9", "10\r\n2\r\n", 0, nullptr},
      {"type line not numeric", "9\r\nx\r\n", 0, nullptr},
      {"cursor line not numeric", "9\r\n2\r\n1\r\nx\r\n", 0, nullptr},
      {"unknown record", "9\r\n2\r\n1\r\n2\r\n3\r\n4\r\n\"nexp\",1\r\n\"foo\",1\r\n", 0, nullptr},
      {"record with six values", "9\r\n2\r\n1\r\n2\r\n3\r\n4\r\n\"tau\",1,2,3,4,5,6\r\n", 0, nullptr},
      {"line without a name", head + "1\r\nnoname\r\n", 0, nullptr},
      {"missing profile file", head + "1\r\n\"zz.dat\"\r\n", 0, nullptr},
      {"name with a folder part", head + "1\r\n\"sub/../a.dat\"\r\n", 0, nullptr},
      {"name of a parent folder file", head + "1\r\n\"..\"\r\n", 0, nullptr},
      {"count beyond the file", head + "1000000\r\n\"a.dat\"\r\n", 0, nullptr},
      {"negative count", head + "-1\r\n", 0, nullptr},
      {"fewer names than announced", head + "2\r\n\"a.dat\"\r\n", 0, nullptr},
      {"spectrum set with fewer names", "9\r\n1\r\n3\r\n\"a.dat\"\r\n\"b.dat\"\r\n", 1,
       [&] { EXPECT_EQ(TESSEL_GetAxisCount(), 2); }},
      {"empty file", "", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadSet(c.text), c.result);
    if (c.result == 1 && c.check) c.check();
  }
}

TEST_F(SetFileTest, NamesStayInsideTheSetFolder) {
  std::filesystem::create_directory(Path("sub"));
  // The file exists and is readable, so the refusal below is due to the folder part of the name
  // and not to a missing profile.
  PutProfile("outside.dat");
  const std::string set = "9\r\n2\r\n0\r\n0\r\n0\r\n0\r\n" + Records() + "1\r\n\"../outside.dat\"\r\n";
  WriteFile(Path("sub/S.set"), set);
  TESSEL_Initialize(10);
  EXPECT_EQ(TESSEL_LoadSetfile(Path("sub/S.set").c_str()), 0);
  EXPECT_EQ(TESSEL_GetAxisCount(), 0);
  // Filled beforehand to show that listing empties the vector even when it finds nothing to list.
  std::vector<std::string> listed{"stale"};
  EXPECT_EQ(TESSEL_ListSetfile(Path("sub/S.set").c_str(), &listed), 0);
  EXPECT_TRUE(listed.empty());
  // A set file that does not exist gives -1, as opposed to 0 for one that was read but yields no
  // names.
  EXPECT_EQ(TESSEL_ListSetfile(Path("sub/missing.set").c_str(), &listed), -1);

  // Profiles written into a folder keep to it whatever their names hold.
  const double x[1] = {0.0}, y[1] = {1.0};
  tagANALYZECONDITION b{};
  b.Version = 9;
  TESSEL_Initialize(2);
  TESSEL_AddAxisData(x, y, 1, "", "../escaped.dat", "E");
  TESSEL_AddAnalyzeCondition(&b);
  // Writes the profiles into the given folder without a set file. Of "../escaped.dat" just the
  // last part is used, so the file lands in sub.
  ASSERT_EQ(TESSEL_SaveWithNoSetfile(Path("sub").c_str()), 1);
  EXPECT_TRUE(std::filesystem::exists(Path("sub/escaped.dat")));
  EXPECT_FALSE(std::filesystem::exists(Path("escaped.dat")));
}

// What a set holds when its count line and its name lines disagree; the
// count allocates nothing, so a huge one costs nothing.
TEST_F(SetFileTest, AnnouncedCountAgainstNameLines) {
  // The y value encodes the file's place in the alphabet: a gives 1, d gives 4. The order check at
  // the end of the test relies on this.
  for (const char* n : {"a.dat", "b.dat", "c.dat", "d.dat"}) PutProfile(n, std::to_string(n[0] - 'a' + 1));
  for (const char* n : {"a.prf", "b.prf"})
    WriteFile(Path(n), ";0\r\n;0,0,0,0,S\r\n;1,0,3\r\n;2,0,\"\",\"\"\r\n0," + std::to_string(n[0] - 'a' + 1) + "\r\n");
  const std::string decayHead = "9\r\n2\r\n1\r\n2\r\n3\r\n4\r\n" + Records();
  const std::string four = "\"a.dat\"\r\n\"b.dat\"\r\n\"c.dat\"\r\n\"d.dat\"\r\n";
  // The expected profiles, type and comment hold for refused sets too: a failed load keeps the
  // profiles read so far and the file's type, but gives no comment.
  struct Case {
    const char* name;
    std::string text;
    int result;
    int profiles;  // TESSEL_GetAxisCount
    int type;
    const char* comment;
  };
  // A spectrum set treats the count as an upper limit, so three announced and two named loads two.
  // A decay set needs as many names as announced, up to four: five announced with four named
  // loads, four announced with three named does not. In the last case substr(0, 27) keeps three
  // name lines of 9 bytes each, quotes and CR LF included.
  const Case cases[] = {
      {"spectrum set: three announced, two named", "9\r\n1\r\n3\r\n\"a.prf\"\r\nnote\r\n\"b.prf\"\r\n", 1, 2, 1,
       "note\r\n"},
      {"spectrum set: a huge count, one name", "9\r\n1\r\n2000000000\r\n\"a.prf\"\r\n", 1, 1, 1, ""},
      {"spectrum set: none announced, names are comment", "9\r\n1\r\n0\r\n\"a.prf\"\r\n", 1, 0, 1, "\"a.prf\"\r\n"},
      {"spectrum set: count line missing", "9\r\n1\r\n", 0, 0, 1, ""},
      {"decay set: five announced, four named", decayHead + "5\r\n" + four, 1, 4, 2, ""},
      {"decay set: five announced, four named, a comment", decayHead + "5\r\n" + four + "note\r\n", 1, 4, 2,
       "note\r\n"},
      {"decay set: a huge count, four named", decayHead + "2000000000\r\n" + four, 1, 4, 2, ""},
      {"decay set: four announced, three named, then a comment",
       decayHead + "4\r\n\"a.dat\"\r\n\"b.dat\"\r\n\"c.dat\"\r\nnote\r\n", 0, 3, 2, ""},
      {"decay set: four announced, the file ends after three", decayHead + "4\r\n" + four.substr(0, 27), 0, 3, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadSet(c.text), c.result);
    EXPECT_EQ(TESSEL_GetAxisCount(), c.profiles);
    EXPECT_EQ(TESSEL_GetLoadType(), c.type);
    EXPECT_EQ(Comment(), c.comment);
    // Listed without a read: the same files, the working set untouched.
    std::vector<std::string> listed;
    // The listing returns the number of names found, even for a set whose load fails: 3 for the
    // decay sets that announce four and name three.
    EXPECT_EQ(TESSEL_ListSetfile(Path("S.set").c_str(), &listed), c.profiles);
    EXPECT_EQ(TESSEL_GetAxisCount(), c.profiles);
    // The second bound keeps the index inside the vector if the listing came out shorter than
    // expected.
    for (int i = 0; i < c.profiles && i < static_cast<int>(listed.size()); ++i)
      EXPECT_EQ(listed[static_cast<std::size_t>(i)], TESSEL_GetFileName(i));
    // The profiles come in the order of their name lines.
    for (int i = 0; i < c.profiles; ++i) {
      double x = 0.0, y = 0.0;
      ASSERT_EQ(TESSEL_GetAxisData(i, &x, &y, 1, nullptr, 0, nullptr), 1);
      // Profile i must come from the file numbered i + 1. In the first case "a.prf" gives 1 and
      // "b.prf" gives 2, although a comment line separates them.
      EXPECT_EQ(y, 1.0 + i);
    }
  }
}

// One set naming one large profile many times: the load holds at most
// kMaxSetPoints points and refuses the name that would pass them.
TEST_F(SetFileTest, PointsOfOneLoadAreCapped) {
  // A 64th of the cap each, so 64 names stay within kMaxSetPoints and the 65th goes past it.
  const int64_t perProfile = tessel::kMaxSetPoints / 64;
  std::string profile = ";0\r\n;0,0,0,0,S\r\n;" + std::to_string(perProfile) + ",0,3\r\n;2,0,\"\",\"\"\r\n";
  // Each data row "0\r\n" takes 3 bytes; reserving them up front avoids repeated growth of a large
  // string.
  profile.reserve(profile.size() + static_cast<std::size_t>(perProfile) * 3);
  for (int64_t i = 0; i < perProfile; ++i) profile += "0\r\n";
  WriteFile(Path("big.prf"), profile);
  // Names the same file repeatedly, so the points of a load grow without writing more profile
  // data. The closing "after" line shows whether the load got as far as collecting the comment.
  auto set = [](int names) {
    std::string s = "9\r\n1\r\n" + std::to_string(names) + "\r\n";
    for (int i = 0; i < names; ++i) s += "\"big.prf\"\r\n";
    return s + "after\r\n";
  };
  ASSERT_EQ(LoadSet(set(64)), 1);
  EXPECT_EQ(TESSEL_GetAxisCount(), 64);
  EXPECT_EQ(TESSEL_GetDataCountFromIndex(63), perProfile);
  EXPECT_EQ(Comment(), "after\r\n");

  EXPECT_EQ(LoadSet(set(65)), 0);
  // The refused profile is kept as read, without its points.
  EXPECT_EQ(TESSEL_GetAxisCount(), 65);
  EXPECT_EQ(TESSEL_GetDataCountFromIndex(63), perProfile);
  EXPECT_EQ(TESSEL_GetDataCountFromIndex(64), 0);
  EXPECT_EQ(Comment(), "");
}

// However small its profiles, one load holds at most kMaxSetProfiles of them.
TEST_F(SetFileTest, ProfilesOfOneLoadAreCapped) {
  WriteFile(Path("e.prf"), "");  // a profile of no points
  auto set = [](std::size_t names) {
    std::string s = "9\r\n1\r\n" + std::to_string(names) + "\r\n";
    for (std::size_t i = 0; i < names; ++i) s += "\"e.prf\"\r\n";
    return s;
  };
  // Every profile up to the cap is read; the one after it fails the load.
  EXPECT_EQ(LoadSet(set(tessel::kMaxSetProfiles + 1)), 0);
  // The count stops at the cap itself. This differs from the point cap, where the refused profile
  // remains in the list without its points.
  EXPECT_EQ(TESSEL_GetAxisCount(), static_cast<int>(tessel::kMaxSetProfiles));
  EXPECT_STREQ(TESSEL_GetFileName(static_cast<int>(tessel::kMaxSetProfiles) - 1), Path("e.prf").c_str());
}

// Every cut of a set file before its last name line is refused.
TEST_F(SetFileTest, TruncatedSetFilesFail) {
  PutProfile("a.dat");
  PutProfile("b.dat");
  const std::string full =
      "9\r\n8\r\n1\r\n2\r\n3\r\n4\r\n" + Records() + "2\r\n\"a.dat\"\r\n\"b.dat\"\r\nTaufit Mode\r\n";
  // The uncut text has to load first; otherwise the refusals below would prove nothing about the
  // cuts.
  ASSERT_EQ(LoadSet(full), 1);
  const std::size_t lastName = full.find("\"b.dat\"");
  // The longest cut is lastName + 1 bytes, which ends with the opening quote of "b.dat". The count
  // line announces 2, so a set that ends there is one name short.
  for (std::size_t end = 0; end < lastName + 2; ++end) {
    ASSERT_EQ(LoadSet(full.substr(0, end)), 0) << "cut at byte " << end;
  }
}

// A FIFO named as a set file, as a profile of one, or loaded as a single
// profile, is refused at once: nothing waits for its writer.
TEST_F(SetFileTest, FIFOsAreRefusedWithoutWaiting) {
  testsupport::FifoWatch fifos;
  fifos.Make(Path("fifo.set"));
  fifos.Make(Path("fifo.dat"));
  PutProfile("a.dat");
  TESSEL_Initialize(10);
  EXPECT_EQ(TESSEL_LoadSetfile(Path("fifo.set").c_str()), 0);
  for (int kind : {0, 1}) EXPECT_EQ(TESSEL_LoadSingleProfile(Path("fifo.dat").c_str(), kind), 0) << kind;
  // The first name is a readable profile, so the load gets past it and the refusal comes from the
  // FIFO in second place.
  EXPECT_EQ(LoadSet("9\r\n2\r\n0\r\n0\r\n0\r\n0\r\n" + Records() + "2\r\n\"a.dat\"\r\n\"fifo.dat\"\r\n"), 0);
  EXPECT_FALSE(fifos.Waited());
}

TEST_F(SetFileTest, CommentLineEnds) {
  struct Case {
    const char* comment;
    const char* written;  // the comment part of the file
    const char* readBack;
  };
  // Writing turns a bare LF into CR LF, leaves CR LF and a lone CR as they are, and then adds one
  // CR LF. A comment that already ends in CR LF therefore gains an empty line in the file, which
  // reading drops because it ends the comment there.
  const Case cases[] = {
      {"", "\r\n", ""},
      {"one\ntwo", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"one\r\ntwo\r\n", "one\r\ntwo\r\n\r\n", "one\r\ntwo\r\n"},
      {"one\n\ntwo", "one\r\n\r\ntwo\r\n", "one\r\n"},  // reading stops at the empty line
      {"lone\rcr", "lone\rcr\r\n", "lone\rcr\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    tagSETFILEPARAMETER p{};
    std::strcpy(p.Comment, c.comment);
    TESSEL_Initialize(2);
    TESSEL_SetParameter(&p);
    ASSERT_EQ(TESSEL_SaveSetfile(Path("C.set").c_str()), 1);  // an empty list: just the set file
    const std::string text = ReadFile(Path("C.set"));
    // The last record and the count line of an empty list. What follows in the file is the comment
    // part.
    const std::string tail = "\"Background\",0\r\n0\r\n";
    // Stops the test if the tail is absent, since the substr below would otherwise compute its
    // start from npos.
    ASSERT_NE(text.find(tail), std::string::npos);
    EXPECT_EQ(text.substr(text.find(tail) + tail.size()), c.written);
    TESSEL_Initialize(10);
    ASSERT_EQ(TESSEL_LoadSetfile(Path("C.set").c_str()), 1);
    EXPECT_EQ(Comment(), c.readBack);
  }

  // The collected comment is cut to the field.
  std::string longComment;
  for (int i = 0; i < 2000; ++i) longComment += "line\r\n";
  // Type 1 with a count of 0 names no profiles, so all 2000 lines, 12000 characters in total, go
  // to the comment.
  ASSERT_EQ(LoadSet("9\r\n1\r\n0\r\n" + longComment), 1);
  // One byte less than the field, which leaves room for the terminator.
  EXPECT_EQ(Comment().size(), sizeof(tagSETFILEPARAMETER::Comment) - 1);
}

TEST_F(SetFileTest, SaveFailures) {
  const double x[1] = {0.0}, y[1] = {1.0};
  tagANALYZECONDITION b{};
  b.Version = 9;
  TESSEL_Terminate();
  EXPECT_EQ(TESSEL_SaveSetfile(Path("S.set").c_str()), 0);  // no working set

  // A profile without its block fails the save at that profile; the set
  // file is not written.
  TESSEL_Initialize(2);
  TESSEL_AddAxisData(x, y, 1, "", Path("one.dat").c_str(), "one");
  TESSEL_AddAxisData(x, y, 1, "", Path("two.dat").c_str(), "two");
  // One block for two profiles: it pairs with one.dat, and two.dat is left without.
  TESSEL_AddAnalyzeCondition(&b);
  EXPECT_EQ(TESSEL_SaveSetfile(Path("S.set").c_str()), 0);
  // Profiles written before the failure stay on disk; the save does not take them back.
  EXPECT_TRUE(std::filesystem::exists(Path("one.dat")));
  EXPECT_FALSE(std::filesystem::exists(Path("two.dat")));
  EXPECT_FALSE(std::filesystem::exists(Path("S.set")));
  EXPECT_EQ(TESSEL_SaveWithNoSetfile(dir_.c_str()), 0);
  EXPECT_EQ(TESSEL_SaveWithNoSetfile(nullptr), 0);

  // A set of another type starts with its count line.
  const tagSETFILEPARAMETER none{};
  TESSEL_SetParameter(&none);
  TESSEL_Initialize(4);
  ASSERT_EQ(TESSEL_SaveSetfile(Path("T.set").c_str()), 1);
  // A count of 0 and the CR LF that ends the empty comment. Type 4 gets no format, type, cursor or
  // record lines, unlike the type 2 set saved in CommentLineEnds.
  EXPECT_EQ(ReadFile(Path("T.set")), "0\r\n\r\n");
}

}  // namespace
