// The working set behind the exports: lifecycle, counters, the condition
// arrays and the argument checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tessel_test_support.h"
#include "libs/tessellib/TesselLib.h"

using namespace tessel_test;

namespace {

// Nothing is initialised in SetUp, because each test picks its own load type. The library keeps
// its set between calls, so TearDown ends it, which also happens when a test stops at a failed
// ASSERT.
class WorkingSetTest : public TempDirTest {
 protected:
  void TearDown() override {
    TESSEL_Terminate();
    TempDirTest::TearDown();
  }
  const double x_[3] = {1.0, 2.0, 3.0};
  const double y_[3] = {4.0, 5.0, 6.0};
};

TEST_F(WorkingSetTest, NoWorkingSetBeforeInitializeOrAfterTerminate) {
  // Makes sure there is no set, whatever ran earlier in the same process; the result does not
  // matter here.
  TESSEL_Terminate();
  EXPECT_EQ(TESSEL_AddAxisData(x_, y_, 3, "", "a", "a"), 0);
  EXPECT_EQ(TESSEL_SetXUnit("ns"), 0);
  EXPECT_EQ(TESSEL_GetXUnit(), nullptr);
  EXPECT_EQ(TESSEL_GetFileName(0), nullptr);
  EXPECT_EQ(TESSEL_SaveWithNoSetfile(dir_.c_str()), 0);

  ASSERT_EQ(TESSEL_Initialize(2), 1);
  EXPECT_EQ(TESSEL_SetXUnit("ns"), 1);  // an empty list
  // The call before it succeeded, yet with no profile in the list there is no unit to give back.
  EXPECT_EQ(TESSEL_GetXUnit(), nullptr);
  EXPECT_EQ(TESSEL_SaveWithNoSetfile(dir_.c_str()), 1);
  // A null comment and a null profile name are accepted; the name then reads back as an empty
  // string, not as null.
  ASSERT_EQ(TESSEL_AddAxisData(x_, y_, 3, nullptr, "a.dat", nullptr), 1);
  ASSERT_EQ(TESSEL_AddAxisData(x_, y_, 2, "c", "b.dat", "b"), 1);
  EXPECT_EQ(TESSEL_GetAxisCount(), 2);
  // With profiles of 3 and 2 values the answer is 3: neither the sum, 5, nor the count of the last
  // one added, 2.
  EXPECT_EQ(TESSEL_GetDataCount(), 3);
  EXPECT_EQ(TESSEL_GetDataCountFromIndex(1), 2);
  EXPECT_EQ(TESSEL_GetDataCountFromIndex(2), 0);
  EXPECT_STREQ(TESSEL_GetFileName(1), "b.dat");
  EXPECT_STREQ(TESSEL_GetProfName(0), "");
  EXPECT_EQ(TESSEL_GetProfName(-1), nullptr);

  ASSERT_EQ(TESSEL_Terminate(), 1);
  // After Terminate the axis count cannot tell whether a set exists: it still says 2, while the
  // data count has gone to 0. The load type stays as well.
  EXPECT_EQ(TESSEL_GetAxisCount(), 2);  // the counter of the ended set stays
  EXPECT_EQ(TESSEL_GetDataCount(), 0);
  EXPECT_EQ(TESSEL_GetLoadType(), 2);
}

TEST_F(WorkingSetTest, AddArgumentChecks) {
  TESSEL_Initialize(2);
  EXPECT_EQ(TESSEL_AddAxisData(nullptr, y_, 3, "", "", ""), 0);
  EXPECT_EQ(TESSEL_AddAxisData(x_, nullptr, 3, "", "", ""), 0);
  EXPECT_EQ(TESSEL_AddAxisData(x_, y_, 0, "", "", ""), 0);
  EXPECT_EQ(TESSEL_AddAxisData(x_, y_, -1, "", "", ""), 0);
  // Four refused adds have left nothing behind in the list.
  EXPECT_EQ(TESSEL_GetAxisCount(), 0);
  EXPECT_EQ(TESSEL_AddAnalyzeCondition(nullptr), 0);
  EXPECT_EQ(TESSEL_AddSpectMeasCondition(nullptr), 0);
  EXPECT_EQ(TESSEL_GetParameter(nullptr), 0);
  EXPECT_EQ(TESSEL_SetParameter(nullptr), 0);
  EXPECT_EQ(TESSEL_LoadSetfile(nullptr), 0);
  EXPECT_EQ(TESSEL_LoadSingleProfile(nullptr, 0), 0);
  EXPECT_EQ(TESSEL_SaveSingleProfile(nullptr), 0);
  EXPECT_EQ(TESSEL_SaveSingleProfile(Path("x.dat").c_str()), 0);  // an empty list
  EXPECT_EQ(TESSEL_LoadComment(nullptr, nullptr, 0), 0);
  tagANALYZECONDITION a{};
  // The pointer is valid here, so it is the index into an empty array that is refused.
  EXPECT_EQ(TESSEL_GetAnalyzeCondition(0, &a), 0);
  EXPECT_EQ(TESSEL_GetAnalyzeCondition(-1, &a), 0);
  tagSPECTMEASCONDITION s{};
  EXPECT_EQ(TESSEL_GetSpectMeasCondition(0, &s), 0);
}

TEST_F(WorkingSetTest, GetAxisDataMovesEachBlockIntoTheArray) {
  tagANALYZECONDITION block{};
  block.Version = 9;
  // The mark by which the block is recognised each time it turns up in the condition array.
  block.LEDSelect = 7;
  TESSEL_Initialize(2);
  TESSEL_AddAxisData(x_, y_, 3, "abcdef", Path("P.dat").c_str(), "P");
  TESSEL_AddAnalyzeCondition(&block);
  ASSERT_EQ(TESSEL_SaveSetfile(Path("S.set").c_str()), 1);

  // From here on the profile comes from the file, with its block attached; one handed to
  // TESSEL_AddAnalyzeCondition would be in the array at once.
  TESSEL_Initialize(10);
  ASSERT_EQ(TESSEL_LoadSetfile(Path("S.set").c_str()), 1);
  tagANALYZECONDITION out{};
  EXPECT_EQ(TESSEL_GetAnalyzeCondition(0, &out), 0);  // not before the profile's data is taken

  double x[3], y[3];
  char comment[4];
  // A count that differs copies nothing, yet moves the block.
  EXPECT_EQ(TESSEL_GetAxisData(0, x, y, 2, comment, sizeof comment, nullptr), 0);
  ASSERT_EQ(TESSEL_GetAnalyzeCondition(0, &out), 1);
  EXPECT_EQ(out.LEDSelect, 7);
  // Taken again, the block is appended again.
  ASSERT_EQ(TESSEL_GetAxisData(0, x, y, 3, comment, sizeof comment, nullptr), 1);
  ASSERT_EQ(TESSEL_GetAnalyzeCondition(1, &out), 1);
  EXPECT_EQ(out.LEDSelect, 7);
  EXPECT_EQ(y[2], 6.0);
  EXPECT_STREQ(comment, "");  // version 9 files carry no comment
  // The condition array holds two entries by now but the list still has one profile, so the two
  // are indexed separately.
  EXPECT_EQ(TESSEL_GetAxisData(1, x, y, 3, nullptr, 0, nullptr), 0);
}

TEST_F(WorkingSetTest, CommentIsCutToTheBuffer) {
  TESSEL_Initialize(2);
  TESSEL_AddAxisData(x_, y_, 3, "abcdefgh", "a.dat", "a");
  // The comment has eight letters and needs nine bytes with its terminator, so in eight bytes
  // seven letters and the terminator fit.
  char buf[8];
  std::memset(buf, 'z', sizeof buf);
  // The index and the count are right; the missing arrays alone make this call fail.
  ASSERT_EQ(TESSEL_GetAxisData(0, nullptr, nullptr, 3, buf, sizeof buf, nullptr), 0);
  EXPECT_EQ(buf[0], 'z');  // nothing copied when the arrays were not
  double x[3], y[3];
  ASSERT_EQ(TESSEL_GetAxisData(0, x, y, 3, buf, sizeof buf, nullptr), 1);
  EXPECT_STREQ(buf, "abcdefg");
}

TEST_F(WorkingSetTest, FailedSingleLoadKeepsTheWorkingSet) {
  tagSPECTMEASCONDITION block{};
  TESSEL_Initialize(8);
  TESSEL_AddAxisData(x_, y_, 3, "", "a.dat", "a");
  TESSEL_AddSpectMeasCondition(&block);
  // Two kinds of failure follow: a file that is there but cannot be read as a profile, and one
  // that does not exist.
  WriteFile(Path("bad.dat"), ";0,0,0,0\r\n;x\r\n");
  EXPECT_EQ(TESSEL_LoadSingleProfile(Path("bad.dat").c_str(), 0), 0);
  EXPECT_EQ(TESSEL_LoadSingleProfile(Path("none.dat").c_str(), 0), 0);
  EXPECT_EQ(TESSEL_GetLoadType(), 8);
  EXPECT_EQ(TESSEL_GetAxisCount(), 1);
  EXPECT_STREQ(TESSEL_GetFileName(0), "a.dat");
  tagSPECTMEASCONDITION out{};
  // The block added by hand is still the first entry, so the failed loads cleared neither the
  // profiles nor the conditions.
  EXPECT_EQ(TESSEL_GetSpectMeasCondition(0, &out), 1);
}

TEST_F(WorkingSetTest, UnitsAndSingleProfileSave) {
  tagANALYZECONDITION block{};
  block.Version = 1;
  TESSEL_Initialize(2);
  TESSEL_AddAxisData(x_, y_, 3, "", "a.dat", "a");
  TESSEL_AddAxisData(x_, y_, 3, "", "b.dat", "b");
  ASSERT_EQ(TESSEL_SetXUnit("us"), 1);
  ASSERT_EQ(TESSEL_SetYUnit("counts"), 1);
  EXPECT_STREQ(TESSEL_GetXUnit(), "us");
  EXPECT_STREQ(TESSEL_GetYUnit(), "counts");
  // The single save writes the first profile with the block it carries
  // (zero: a version-0 decay in the legacy layout).
  ASSERT_EQ(TESSEL_SaveSingleProfile(Path("one.dat").c_str()), 1);
  // Searching backwards from position 0 can match only at the start, so this checks the file's
  // first line and nothing after it.
  EXPECT_EQ(ReadFile(Path("one.dat")).rfind(";\"Soraf 5.1 Profile\"\r\n", 0), 0u);
  // Saving under another name does not rename the profile in the list.
  EXPECT_STREQ(TESSEL_GetFileName(0), "a.dat");

  // A profile in "us" is read into ns once; writing it again does not
  // scale it a second time.
  TESSEL_AddAnalyzeCondition(&block);
  // One block for each of the two profiles in the list.
  TESSEL_AddAnalyzeCondition(&block);
  // The profile was added with the bare name "a.dat" and is written into the given folder, where
  // the load below finds it.
  ASSERT_EQ(TESSEL_SaveWithNoSetfile(dir_.c_str()), 1);
  TESSEL_Initialize(1);
  ASSERT_EQ(TESSEL_LoadSingleProfile(Path("a.dat").c_str(), 0), 1);
  ASSERT_EQ(TESSEL_SaveSingleProfile(Path("again.dat").c_str()), 1);
  ASSERT_EQ(TESSEL_LoadSingleProfile(Path("again.dat").c_str(), 0), 1);
  double x[3], y[3];
  ASSERT_EQ(TESSEL_GetAxisData(0, x, y, 3, nullptr, 0, nullptr), 1);
  // The last x was 3.0 us, which is 3000 ns. Had the second save and load scaled it again, it
  // would be 3000000.
  EXPECT_EQ(x[2], 3000.0);
}

TEST_F(WorkingSetTest, InitializeKeepsTheParameterAndTakesTheLowBitsOfTheType) {
  tagSETFILEPARAMETER p{};
  p.NExp = 3;
  // Set before this test calls Initialize, so the parameter does not depend on a set having been
  // started.
  ASSERT_EQ(TESSEL_SetParameter(&p), 1);
  // 0x10002 is 2 with one higher bit set; that bit is dropped and the load type reads 2.
  TESSEL_Initialize(0x10002);
  EXPECT_EQ(TESSEL_GetLoadType(), 2);
  tagSETFILEPARAMETER out{};
  ASSERT_EQ(TESSEL_GetParameter(&out), 1);
  EXPECT_EQ(out.NExp, 3);
}

}  // namespace
