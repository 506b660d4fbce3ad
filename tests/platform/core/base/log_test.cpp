/*
 * Tests the log writer against real files: what a line looks like, which permissions the folder
 * and file get, and which targets and names are refused. The fixture aims XDG_STATE_HOME at a
 * temporary folder, and AppendLogLine works out the path from that variable at the call, so a test
 * can redirect it again midway. The tests then read the file system directly to see what was or
 * was not written.
 */
#include "platform/core/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "tests/platform/core/base/temp_dir.h"

namespace {

using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;

// "YYYY-MM-DDThh:mm:ssZ " followed by text.
bool IsStampedLine(const std::string& line, const std::string& text) {
  const std::string pattern = "dddd-dd-ddTdd:dd:ddZ ";
  // The length is compared first, so the loop below can't index past the line. The stamp takes 21
  // characters, which makes a line with "first" 26 long.
  if (line.size() != pattern.size() + text.size() || line.compare(pattern.size(), text.size(), text) != 0) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != pattern[i]) return false;
  return true;
}

// Points the logs into a fresh folder for the test and back afterwards.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because setenv may invalidate the pointer from getenv. The flag tells a
    // variable that was unset from one set to an empty text, so TearDown can bring back either
    // state.
    if (const char* old = ::getenv("XDG_STATE_HOME")) saved_ = old, hadState_ = true;
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  }
  void TearDown() override {
    if (hadState_)
      ::setenv("XDG_STATE_HOME", saved_.c_str(), 1);
    else
      ::unsetenv("XDG_STATE_HOME");
  }
  std::string Folder() const { return dir / "state/Lumivex"; }
  std::string LogFile() const { return Folder() + "/Lumivex.log"; }

  TempDir dir;

 private:
  std::string saved_;
  bool hadState_ = false;
};

TEST_F(LogTest, AppendsOneStampedLinePerCall) {
  EXPECT_EQ(plat::LogFolder(), Folder());
  ASSERT_TRUE(plat::AppendLogLine(plat::kProgramLog, "first"));
  // The carriage return and the line feed each turn into one space, hence two spaces in the
  // expected line. A message therefore can't start a line of its own without a stamp.
  ASSERT_TRUE(plat::AppendLogLine(plat::kProgramLog, "second\r\n[forged] line"));
  const std::string text = ReadBytes(LogFile());
  const std::size_t end = text.find('\n');
  ASSERT_NE(end, std::string::npos) << text;
  EXPECT_TRUE(IsStampedLine(text.substr(0, end), "first")) << text;
  EXPECT_TRUE(IsStampedLine(text.substr(end + 1), "second  [forged] line\n")) << text;

  struct stat st;
  ASSERT_EQ(::stat(Folder().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions: owner only
  // for both folder and file.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(LogFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogTest, WritesNothingThroughAPlantedLinkOrIntoAnythingButAFile) {
  const std::string outside = dir / "outside.txt";
  const std::string elsewhere = dir / "elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  enum Plant { FileLink, DanglingLink, FolderLink, Fifo, Folder };
  const struct {
    const char* name;
    Plant plant;
  } cases[] = {{"file is a link", FileLink},
               {"file is a dangling link", DanglingLink},
               {"folder is a link", FolderLink},
               {"file is a fifo", Fifo},
               {"file is a folder", Folder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(outside, "precious\n");
    // A new state folder for each case, so what one case planted is not in the way of the next.
    TempDir state;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    const std::string folder = state / "Lumivex";
    const std::string file = folder + "/Lumivex.log";
    if (c.plant == FolderLink)
      ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    else
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    switch (c.plant) {
      case FileLink:
        ASSERT_EQ(::symlink(outside.c_str(), file.c_str()), 0);
        break;
      case DanglingLink:
        ASSERT_EQ(::symlink((outside + ".new").c_str(), file.c_str()), 0);
        break;
      case Fifo:
        // Nobody reads this fifo, so a plain blocking open for writing would hang the test instead
        // of failing it.
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        break;
      case Folder:
        ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
        break;
      case FolderLink:
        break;
    }
    // A false result alone is not enough: the link's target must keep its text, the dangling
    // link's target must not come into being, and the linked folder must stay without a log.
    EXPECT_FALSE(plat::AppendLogLine(plat::kProgramLog, "must not land"));
    EXPECT_EQ(ReadBytes(outside), "precious\n");
    EXPECT_NE(::access((outside + ".new").c_str(), F_OK), 0);
    EXPECT_NE(::access((elsewhere + "/Lumivex.log").c_str(), F_OK), 0);
  }
}

TEST_F(LogTest, NamesMustBePlainFileNames) {
  for (const char* name : {"", ".", "..", "../escape", "a/b"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(plat::AppendLogLine(name, "x"));
  }
  // The name becomes a file name with .log added, so "../escape" would have landed one level above
  // the log folder, which is where this looks.
  EXPECT_FALSE(::access((dir / "state/escape.log").c_str(), F_OK) == 0);
}

TEST_F(LogTest, ARelativeStateFolderIsNotUsed) {
  ::setenv("XDG_STATE_HOME", "relative", 1);
  // HOME decides the folder once the relative path is rejected, so it is pointed at the temporary
  // folder too. TearDown restores only XDG_STATE_HOME, so HOME is put back at the end of this
  // test.
  const char* home = ::getenv("HOME");
  const std::string savedHome = home ? home : "";
  ::setenv("HOME", dir.path().c_str(), 1);
  EXPECT_EQ(plat::LogFolder(), dir / ".local/state/Lumivex");
  ASSERT_TRUE(plat::AppendLogLine("Other", "x"));
  EXPECT_NE(ReadBytes(dir / ".local/state/Lumivex/Other.log").find(" x\n"), std::string::npos);
  if (home)
    ::setenv("HOME", savedHome.c_str(), 1);
  else
    ::unsetenv("HOME");
}

}  // namespace
