/*
 * Tests how profile memories store curves with their condition blocks, write them to disk and read
 * them back, and how old blocks and type codes are converted. The round trips fill one object in
 * an inner scope, save it, let it be destroyed, then load into a fresh object, so what is compared
 * comes from the files. The fixture gives each test its own folder and resets the channel source
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataset_test_support.h"
#include "app/data/ProfileMem.h"
#include "platform/core/paths.h"

namespace {

// Zeroing comes first, so fields a test doesn't name hold 0 rather than stack garbage when the
// block is saved or converted.
tagANALYZECONDITION Block(int version, int board, int channelMode, int range = 0) {
  tagANALYZECONDITION b;
  std::memset(&b, 0, sizeof b);
  b.Version = version;
  b.BoardType = board;
  b.ChannelMode = channelMode;
  b.TimeRangeIndex = range;
  return b;
}

class ProfileMemTest : public ::testing::Test {
 protected:
  void TearDown() override { SetTDCFullChannelSource(nullptr); }
  TempDir dir;
};

TEST_F(ProfileMemTest, UpgradeOfOldTDCBlocks) {
  // Any range but 0 and 1 yields 0 here, yet the row with range 7 still expects a count of 4096.
  SetTDCFullChannelSource([](int range) { return range == 1 ? 8192 : range == 0 ? 4096 : 0; });
  // The mode depends on the range too: a stored 1024 expects mode 1 at range 0 but mode 0 at range
  // 1, where the full count is 8192.
  struct Case {
    int version, board, stored, range, mode, count;
  } cases[] = {
      {8, 2, 3000, 0, 3, 4096},  {8, 2, 512, 0, 0, 4096},   {8, 2, 5000, 0, 0, 4096}, {8, 2, 0, 0, 0, 4096},
      {8, 2, 1024, 0, 1, 4096},  {8, 2, 1024, 1, 0, 8192},  {8, 2, 2048, 7, 2, 4096},  // range outside the table
      {9, 2, 3000, 0, 3000, -1}, {8, 0, 3000, 0, 3000, -1},                            // unchanged
  };
  for (const Case& c : cases) {
    tagANALYZECONDITION b = Block(c.version, c.board, c.stored, c.range);
    // A marker no conversion yields: rows expecting -1 prove that the count was left untouched.
    b.ChannelCount = -1;
    UpgradeOldTDCBlock(b);
    EXPECT_EQ(b.ChannelMode, c.mode) << c.version << "/" << c.board << "/" << c.stored;
    EXPECT_EQ(b.ChannelCount, c.count) << c.stored;
  }
}

TEST_F(ProfileMemTest, TypeCodes) {
  EXPECT_EQ(ProfileMemSaveCode(PROFMEM_PLAIN), 1);
  EXPECT_EQ(ProfileMemSaveCode(PROFMEM_DECAY_SET), 2);
  EXPECT_EQ(ProfileMemSaveCode(PROFMEM_TAUFIT_SET), 8);
  // Save and load codes differ: a decay set saves as 2 but loads as 10, while 2 on loading belongs
  // to PROFMEM_ANY_SET.
  EXPECT_EQ(ProfileMemLoadCode(PROFMEM_DECAY_SET), 10);
  EXPECT_EQ(ProfileMemLoadCode(PROFMEM_ANY_SET), 2);
  EXPECT_EQ(ProfileMemTypeFromLoadType(4, 3), PROFMEM_PLAIN);
  EXPECT_EQ(ProfileMemTypeFromLoadType(8, 3), PROFMEM_TAUFIT_SET);
  EXPECT_EQ(ProfileMemTypeFromLoadType(2, 3), PROFMEM_DECAY_SET);
  // An unknown load type, here 7, returns the second argument.
  EXPECT_EQ(ProfileMemTypeFromLoadType(7, 3), 3);
}

TEST_F(ProfileMemTest, AddProfileRefusesEmptyCutsTextsKeepsPaths) {
  CProfileMem mem;
  const double v[2] = {1, 2};
  EXPECT_EQ(mem.AddProfile(v, nullptr, 2, "", "a", "a"), 0);
  EXPECT_EQ(mem.AddProfile(v, v, 0, "", "a", "a"), 0);
  // The explicit length 7 keeps the bytes after the embedded null; without it the string would end
  // at "a".
  EXPECT_EQ(mem.AddProfile(v, v, 2, "", std::string("a\0b.dat", 7), "a"), 0);  // would name "a"
  // A path is kept whole: cut, it would name another file.
  const std::string longPath = "/" + std::string(300, 'f') + "/P.dat";
  EXPECT_EQ(mem.AddProfile(v, v, 2, std::string(1500, 'c').c_str(), longPath, std::string(300, 'p')), 1);
  EXPECT_EQ(mem.entries[0]->fileName, longPath);
  EXPECT_EQ(mem.entries[0]->comment.size(), 1023u);
  EXPECT_EQ(mem.entries[0]->profName.size(), 260u);
  // The three refused calls must not have added an entry.
  EXPECT_EQ(mem.count, 1);
}

TEST_F(ProfileMemTest, SetInADeepFolderReopensWhole) {
  // A folder path well past the old 260-byte field.
  std::string folder = dir.path();
  while (folder.size() < 400) folder += "/" + std::string(60, 'd');
  // Each pass adds 61 characters, so the folder path ends between 400 and 460.
  ASSERT_TRUE(plat::CreateFolders(folder));
  const std::vector<double> x = {0, 1, 2}, y = {5, 6, 7};
  {
    CProfileMem mem;
    mem.type = PROFMEM_DECAY_SET;
    mem.AddProfile(x.data(), y.data(), 3, "", folder + "/P.dat", "P");
    mem.conditions.push_back(Block(9, 0, 1));
    ASSERT_EQ(mem.Save((folder + "/P.set").c_str(), 0), 1);
  }
  // The exact list also fails if a save leaves any extra file behind.
  EXPECT_EQ(plat::ListFolder(folder), (std::vector<std::string>{"P.dat", "P.set"}));
  CProfileMem back;
  back.type = PROFMEM_ANY_SET;
  ASSERT_EQ(back.LoadSetFile((folder + "/P.set").c_str()), 1);
  EXPECT_EQ(back.entries[0]->fileName, folder + "/P.dat");
  EXPECT_EQ(back.entries[0]->y, y);
}

TEST_F(ProfileMemTest, DecaySetRoundTripAndBlockGetter) {
  const std::vector<double> x = {0, 1, 2, 3}, y = {5, 6, 7, 8}, y3 = {1, 2, 3};
  {
    CProfileMem mem;
    mem.type = PROFMEM_DECAY_SET;
    mem.AddProfile(x.data(), y.data(), 4, "", dir / "s.dat", "s");
    mem.conditions.push_back(Block(9, 0, 1));
    // Only three points are passed, against four in the first profile, so the set holds unequal
    // lengths.
    mem.AddProfile(x.data(), y3.data(), 3, "", dir / "s.irf", "s");  // another point count
    mem.conditions.push_back(Block(9, 0, 1));
    mem.parameter.NExp = 2;
    ASSERT_EQ(mem.Save((dir / "s.set").c_str(), 0), 1);
  }
  EXPECT_TRUE(plat::FileExists(dir / "s.dat"));
  CProfileMem mem;
  mem.type = PROFMEM_ANY_SET;
  ASSERT_EQ(mem.LoadSetFile((dir / "s.set").c_str()), 1);  // only the first profile's count
  EXPECT_EQ(mem.entries[0]->y, y);
  EXPECT_EQ(mem.parameter.NExp, 2);
  tagANALYZECONDITION out = Block(1, 1, 1);
  // The index equals the size, one past the end: the call returns 0 and leaves the caller's block
  // at version 1.
  EXPECT_EQ(mem.GetAnalyzeCondition(static_cast<int>(mem.conditions.size()), &out), 0);
  EXPECT_EQ(out.Version, 1);
  EXPECT_EQ(mem.GetAnalyzeCondition(0, &out), 1);
  EXPECT_EQ(out.Version, 9);
}

TEST_F(ProfileMemTest, SingleProfilesAndSpectrumSaveWritesNoSetFile) {
  const std::vector<double> x = {400, 401}, y = {1, 2};
  {
    CProfileMemSpect mem;
    mem.AddProfile(x.data(), y.data(), 2, "", "sp.prf", "spec");
    tagSPECTMEASCONDITION b;
    std::memset(&b, 0, sizeof b);
    b.Version = 9;
    // 401.5 is exact in binary, so the later equality check needs no tolerance.
    b.EmissionWavelengthFrom = 401.5;
    b.SpectrumType = 1;
    mem.conditions.push_back(b);
    ASSERT_EQ(mem.Save(dir.path().c_str()), 1);
  }
  EXPECT_EQ(plat::ListFolder(dir.path()), std::vector<std::string>{"sp.prf"});
  CProfileMemSpect spect;
  ASSERT_EQ(spect.LoadSingleProfile(dir / "sp.prf"), 1);
  EXPECT_EQ(spect.entries[0]->profName, "spec");
  EXPECT_EQ(spect.conditions.at(0).EmissionWavelengthFrom, 401.5);

  {
    CProfileMem mem;
    mem.type = PROFMEM_DECAY_SET;
    mem.AddProfile(x.data(), y.data(), 2, "", "d.dat", "d");
    mem.conditions.push_back(Block(9, 0, 0));
    // With 1 as second argument the path is a folder, and the relative entry name "d.dat" lands
    // inside it.
    ASSERT_EQ(mem.Save(dir.path().c_str(), 1), 1);
  }
  CProfileMem single;
  ASSERT_EQ(single.LoadSingleProfile(dir / "d.dat"), 1);
  // The name "d" does not come back here, unlike "spec" in the spectrum case above.
  EXPECT_EQ(single.entries[0]->profName, "");
  EXPECT_EQ(single.conditions.size(), 1u);
  EXPECT_EQ(single.LoadSingleProfile(dir / "missing.dat"), 0);
  CProfileMem empty;
  EXPECT_EQ(empty.Save(dir.path().c_str(), 1), 0);
}

}  // namespace
