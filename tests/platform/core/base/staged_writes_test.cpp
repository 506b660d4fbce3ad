#include "platform/core/staged_writes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/paths.h"
#include "tests/platform/core/base/temp_dir.h"
#include "tests/support/staged_stops.h"

namespace {

namespace fs = std::filesystem;
using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;

// Every entry below root: a file's bytes, a link's target, or "folder".
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).string();
    out[rel] = e.is_symlink()        ? "link:" + fs::read_symlink(e.path()).string()
               : e.is_regular_file() ? ReadBytes(e.path().string())
                                     : "folder";
  }
  return out;
}

class StagedWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir / "set";
    fs::create_directories(root + "/sub");
    WriteBytes(outside.File("target"), "outside");
    Reset();
  }
  void TearDown() override { plat::SetStagedWritesStepHook(nullptr); }

  // The folder as a previous save left it.
  void Reset() {
    fs::remove_all(root);
    fs::create_directories(root + "/sub");
    WriteBytes(root + "/a.txt", "old a");
    WriteBytes(root + "/sub/b.txt", "old b");
    WriteBytes(root + "/same.txt", "kept");
    ASSERT_EQ(::symlink(outside.File("target").c_str(), (root + "/l.txt").c_str()), 0);
  }

  // One save: files changed, added, a link replaced, one placed from a
  // file of the caller's (an index copy), one written outside the folder.
  bool Save() {
    plat::StagedWrites staged(root);
    auto place = [&] {
      const std::string work = plat::TempPathBeside(root + "/sub/idx", ".saving");
      WriteBytes(work, "index copy");
      return plat::PlaceFile(work, root + "/sub/idx");
    };
    const bool ok = plat::WriteFileAtomic(root + "/a.txt", "new a") &&
                    plat::WriteFileAtomic(root + "/sub/b.txt", "new b, longer") &&
                    plat::WriteFileAtomic(root + "/sub/c.txt", "new c") &&
                    plat::WriteFileAtomic(root + "/l.txt", "new l", plat::LinkRule::Follow) && place() &&
                    plat::WriteFileAtomic(outside.File("log"), "log");
    return ok && staged.Commit();
  }

  std::map<std::string, std::string> Old() const {
    return {{"a.txt", "old a"},
            {"same.txt", "kept"},
            {"sub", "folder"},
            {"sub/b.txt", "old b"},
            {"l.txt", "link:" + outside.File("target")}};
  }
  std::map<std::string, std::string> New() const {
    return {{"a.txt", "new a"},     {"same.txt", "kept"},      {"sub", "folder"}, {"sub/b.txt", "new b, longer"},
            {"sub/c.txt", "new c"}, {"sub/idx", "index copy"}, {"l.txt", "new l"}};
  }

  TempDir dir;
  TempDir outside;
  std::string root;
};

TEST_F(StagedWritesTest, FilesTakeTheirPlacesAtTheCommitOnly) {
  {
    plat::StagedWrites staged(root);
    ASSERT_TRUE(plat::WriteFileAtomic(root + "/a.txt", "new a"));
    ASSERT_TRUE(plat::WriteFileAtomic(root + "/sub/c.txt", "new c"));
    ASSERT_TRUE(plat::WriteFileAtomic(root + "/l.txt", "new l", plat::LinkRule::Follow));
    EXPECT_EQ(ReadBytes(root + "/a.txt"), "old a");
    EXPECT_FALSE(fs::exists(root + "/sub/c.txt"));
    // A file outside the folder and its subfolders is written at once.
    ASSERT_TRUE(plat::WriteFileAtomic(outside.File("log"), "log"));
    EXPECT_EQ(ReadBytes(outside.File("log")), "log");
  }
  // Dropped without a commit: the folder as it was, nothing of the save beside.
  EXPECT_EQ(Tree(root), Old());

  ASSERT_TRUE(Save());
  EXPECT_EQ(Tree(root), New());
  EXPECT_EQ(ReadBytes(outside.File("target")), "outside");  // the link was replaced, not written through
}

TEST_F(StagedWritesTest, AFileThatCannotBeStagedFailsTheWholeCommit) {
  fs::create_directories(root + "/sub/c.txt");  // a folder stands where a file goes
  EXPECT_FALSE(Save());
  auto expected = Old();
  expected["sub/c.txt"] = "folder";
  EXPECT_EQ(Tree(root), expected);
}

// A stop (the process killed) at every point of a save: once recovered, the
// folder holds every old file or every new one, and nothing of the save.
TEST_F(StagedWritesTest, AStopAnywhereLeavesTheOldFilesOrTheNewOnes) {
  const int steps = testsupport::StagedSteps([this] { EXPECT_TRUE(Save()); });
  ASSERT_GT(steps, 8);

  int old = 0, fresh = 0;
  for (int stop = 0; stop <= steps; ++stop) {
    SCOPED_TRACE(stop);
    Reset();
    EXPECT_EQ(testsupport::KilledAtStep(stop, [this] { Save(); }), stop < steps);
    EXPECT_TRUE(plat::RecoverStagedWrites(root));
    const auto tree = Tree(root);
    EXPECT_TRUE(tree == Old() || tree == New()) << tree.size();
    old += tree == Old();
    fresh += tree == New();
    // The next save starts from there.
    EXPECT_TRUE(Save());
    EXPECT_EQ(Tree(root), New());
  }
  EXPECT_GT(old, 0);
  EXPECT_GT(fresh, 0);
}

// A stopped save in a folder that cannot be changed (a read-only file
// system): the recovery changes nothing and says so, and a StagedReadView
// reads the folder as one whole set, the old files or the new ones, as the
// journal decides; once the folder can be changed, the recovery finishes.
TEST_F(StagedWritesTest, AStopInAFolderThatCannotBeChangedReadsAsTheOldFilesOrTheNewOnes) {
  const int steps = testsupport::StagedSteps([this] { EXPECT_TRUE(Save()); });
  const std::vector<std::string> names = {"a.txt", "same.txt", "l.txt", "sub/b.txt", "sub/c.txt", "sub/idx"};
  // What a reader of each name gets.
  auto reads = [&] {
    std::map<std::string, std::string> out;
    for (const std::string& n : names) {
      std::string text;
      out[n] = plat::ReadWholeFile(root + "/" + n, text) ? text : "missing";
      EXPECT_EQ(plat::FileExists(root + "/" + n), out[n] != "missing") << n;
    }
    return out;
  };
  const std::map<std::string, std::string> old = {{"a.txt", "old a"},       {"same.txt", "kept"},
                                                  {"l.txt", "outside"},     {"sub/b.txt", "old b"},
                                                  {"sub/c.txt", "missing"}, {"sub/idx", "missing"}};
  const std::map<std::string, std::string> fresh = {{"a.txt", "new a"},     {"same.txt", "kept"},
                                                    {"l.txt", "new l"},     {"sub/b.txt", "new b, longer"},
                                                    {"sub/c.txt", "new c"}, {"sub/idx", "index copy"}};
  int sawOld = 0, sawNew = 0;
  for (int stop = 0; stop < steps; ++stop) {
    SCOPED_TRACE(stop);
    Reset();
    ASSERT_TRUE(testsupport::KilledAtStep(stop, [this] { Save(); }));
    const auto left = Tree(root);
    std::vector<std::string> refused;
    plat::SetStagedRecoveryRefusal([&refused](const std::string& path) {
      refused.push_back(path);
      return true;
    });
    const bool tidy = plat::RecoverStagedWrites(root);
    plat::SetStagedRecoveryRefusal(nullptr);
    EXPECT_EQ(Tree(root), left);  // nothing changed on disk
    EXPECT_EQ(tidy, refused.empty());
    {
      const plat::StagedReadView view(root);
      const auto seen = reads();
      EXPECT_TRUE(seen == old || seen == fresh) << ::testing::PrintToString(seen);
      sawOld += seen == old;
      sawNew += seen == fresh;
    }
    // Without the view a reader gets what is on disk.
    std::map<std::string, std::string> disk;
    for (const std::string& n : names) {
      const auto it = left.find(n);
      const bool link = it != left.end() && it->second.rfind("link:", 0) == 0;
      disk[n] = it == left.end() ? "missing" : link ? "outside" : it->second;
    }
    EXPECT_EQ(reads(), disk);
    EXPECT_TRUE(plat::RecoverStagedWrites(root));
    EXPECT_TRUE(Tree(root) == Old() || Tree(root) == New());
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

// A journal found in a folder names only temporaries beside files of that
// folder and its subfolders; one that names anything else is not ours and
// moves nothing.
TEST_F(StagedWritesTest, AJournalNamingOtherFilesMovesNothing) {
  WriteBytes(root + "/.a.txt.saving1-2", "temp");
  const std::string head = "staged writes 1\n";
  using namespace std::string_literals;
  const std::string bad[] = {
      "../x/.t.saving1-2\0../x/t\0"s, "a.txt\0same.txt\0"s, ".a.txt.saving1-2\0sub/a.txt\0"s,
      ".a.txt.saving1-2\0a.txt\0"s,  // no end line
  };
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    SCOPED_TRACE(i);
    WriteBytes(root + "/.staged-commit", head + bad[i] + (i == 3 ? "" : "end\n"));
    EXPECT_TRUE(plat::RecoverStagedWrites(root));
    EXPECT_EQ(Tree(root), Old());  // the stray temporary is gone, nothing moved
    WriteBytes(root + "/.a.txt.saving1-2", "temp");
  }
}

}  // namespace
