#include "platform/core/paths.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/platform/core/base/temp_dir.h"
#include "tests/support/fifo_watch.h"

namespace {

using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;

TEST(PathsSplit, AcceptsBothSeparators) {
  struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* title;
    const char* ext;
  } cases[] = {
      {"/data/run.1.set", "/data", "run.1.set", "run.1", "set"},
      {"C:\\data\\run.1.set", "C:\\data", "run.1.set", "run.1", "set"},
      {"dir\\sub/mixed.txt", "dir\\sub", "mixed.txt", "mixed", "txt"},
      {"/data/README", "/data", "README", "README", ""},
      {"/da.ta/README", "/da.ta", "README", "README", ""},
      {"/x/.hidden", "/x", ".hidden", ".hidden", ""},
      {"name.dat", "", "name.dat", "name", "dat"},
      {"/top", "/", "top", "top", ""},
      {"/data/", "/data", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(plat::FileNameOf(c.path), c.name) << c.path;
    EXPECT_EQ(plat::FileTitleOf(c.path), c.title) << c.path;
    EXPECT_EQ(plat::ExtensionOf(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(plat::NormalizeSeparators("a\\b/c\\"), "a/b/c/");
}

TEST(PathsJoin, NoDoubledSeparators) {
  struct {
    const char* a;
    const char* b;
    const char* joined;
  } cases[] = {{"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"},     {"/a", "\\PRF\\x", "/a/PRF\\x"},
               {"/", "b", "/b"},    {"/a", "/abs", "/abs"},   {"", "b", "b"},
               {"/a", "", "/a"},    {"rel", "b/c", "rel/b/c"}};
  for (const auto& c : cases) EXPECT_EQ(plat::JoinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

TEST(PathsExecutable, FolderOfTheRunningProgram) {
  const std::string exe = plat::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), '/');
  EXPECT_TRUE(plat::FileExists(exe));
  EXPECT_EQ(plat::ExecutableFolder(), plat::FolderOf(exe));
  EXPECT_TRUE(plat::FolderExists(plat::ExecutableFolder()));
}

TEST(PathsListing, SortedCaseInsensitivelyWithPatterns) {
  TempDir dir;
  for (const char* n : {"b.txt", "A.TXT", "c.dat", "Quillon-01-LED-timing.txt", "_under.txt", "a.txt"})
    WriteBytes(dir / n, "x");
  ASSERT_EQ(::mkdir((dir / "Sub.txt").c_str(), 0777), 0);
  ASSERT_EQ(::symlink((dir / "b.txt").c_str(), (dir / "link.txt").c_str()), 0);

  EXPECT_EQ(
      plat::ListFolder(dir.path(), plat::ListKind::Files, "*.txt"),
      (std::vector<std::string>{"A.TXT", "a.txt", "b.txt", "link.txt", "Quillon-01-LED-timing.txt", "_under.txt"}));
  EXPECT_EQ(plat::ListFolder(dir.path(), plat::ListKind::Files, "quillon-01*.TXT"),
            (std::vector<std::string>{"Quillon-01-LED-timing.txt"}));
  EXPECT_EQ(plat::ListFolder(dir.path(), plat::ListKind::Folders), (std::vector<std::string>{"Sub.txt"}));
  EXPECT_EQ(plat::ListFolder(dir.path(), plat::ListKind::Files, "?.dat"), (std::vector<std::string>{"c.dat"}));
  EXPECT_EQ(plat::ListFolder(dir.path(), plat::ListKind::All).size(), 8u);
  EXPECT_TRUE(plat::ListFolder(dir / "missing").empty());
}

TEST(PathsResolve, ExactNameFirstThenAnyCase) {
  TempDir dir;
  WriteBytes(dir / "Default.smc", "x");
  WriteBytes(dir / "led-timing.txt", "x");
  WriteBytes(dir / "LED-timing.txt", "x");
  EXPECT_EQ(plat::ResolveNoCase(dir.path(), "Default.smc"), "Default.smc");
  EXPECT_EQ(plat::ResolveNoCase(dir.path(), "DEFAULT.SMC"), "Default.smc");
  EXPECT_EQ(plat::ResolveNoCase(dir.path(), "led-timing.txt"), "led-timing.txt");
  EXPECT_EQ(plat::ResolveNoCase(dir.path(), "Led-Timing.txt"), "LED-timing.txt");  // first in listing order
  EXPECT_EQ(plat::ResolveNoCase(dir.path(), "none.txt"), "none.txt");
}

TEST(PathsFolders, CreateExistAndFileChecks) {
  TempDir dir;
  EXPECT_TRUE(plat::CreateFolders(dir / "a/b/c"));
  EXPECT_TRUE(plat::FolderExists(dir / "a/b/c"));
  EXPECT_TRUE(plat::CreateFolders(dir / "a/b/c"));
  EXPECT_FALSE(plat::FileExists(dir / "a/b"));
  WriteBytes(dir / "a/file", "x");
  EXPECT_TRUE(plat::FileExists(dir / "a/file"));
  EXPECT_FALSE(plat::FolderExists(dir / "a/file"));
  EXPECT_FALSE(plat::CreateFolders(dir / "a/file/sub"));
  EXPECT_FALSE(plat::CreateFolders(""));
  EXPECT_TRUE(plat::FolderExists("/"));
}

TEST(PathsAtomicWrite, ReplacesWholeAndFollowsLinks) {
  TempDir dir;
  const std::string file = dir / "f.txt";
  ASSERT_TRUE(plat::WriteFileAtomic(file, "first"));
  ASSERT_TRUE(plat::WriteFileAtomic(file, "second, longer"));
  EXPECT_EQ(ReadBytes(file), "second, longer");
  std::string back;
  ASSERT_TRUE(plat::ReadWholeFile(file, back));
  EXPECT_EQ(back, "second, longer");

  // Writing through a link updates the file it names and keeps the link.
  ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
  ASSERT_TRUE(plat::WriteFileAtomic(dir / "link", "via link"));
  struct stat st;
  ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadBytes(file), "via link");

  EXPECT_FALSE(plat::WriteFileAtomic(dir / "missing/f.txt", "x"));
  EXPECT_FALSE(plat::ReadWholeFile(dir / "missing.txt", back));
  EXPECT_FALSE(plat::ReadWholeFile(dir.path(), back));
  EXPECT_EQ(plat::ListFolder(dir.path(), plat::ListKind::All), (std::vector<std::string>{"f.txt", "link"}));
}

// Only a regular file within the bound is read; a device behind a link, a
// folder, a FIFO (alone or behind a link) or a larger file is refused without
// being read, and without waiting for a FIFO's writer.
TEST(PathsBoundedRead, ReadsOnlyARegularFileWithinItsBound) {
  TempDir dir;
  WriteBytes(dir / "f.txt", "0123456789");
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "f.txt").c_str(), (dir / "link").c_str()), 0);
  testsupport::FifoWatch fifos;
  fifos.Make(dir / "fifo");
  ASSERT_EQ(::symlink((dir / "fifo").c_str(), (dir / "to-fifo").c_str()), 0);
  struct Case {
    std::string path;
    uint64_t bound;
    bool read;
  };
  const Case cases[] = {
      {dir / "f.txt", 10, true},       {dir / "f.txt", 9, false},     {dir / "link", 10, true},
      {dir / "zero", 1u << 30, false}, {dir.path(), 1u << 30, false}, {dir / "missing", 10, false},
      {"/dev/null", 10, false},        {dir / "fifo", 10, false},     {dir / "to-fifo", 10, false},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(plat::ReadRegularFile(c.path, out, c.bound), c.read) << c.path << " " << c.bound;
    EXPECT_EQ(out, c.read ? "0123456789" : "untouched") << c.path;
    const int fd = plat::OpenRegularFile(c.path);
    EXPECT_EQ(fd >= 0, c.path == dir / "f.txt" || c.path == dir / "link") << c.path;
    if (fd >= 0) ::close(fd);
  }
  EXPECT_FALSE(fifos.Waited());
}

// A file rewritten in place, or replaced, between two reads of it comes back
// as one of its versions, whole: read again, or refused when it changes on
// every read. A longer version written in place would otherwise come back as
// the head of the first and the tail of the second.
TEST(PathsBoundedRead, AFileChangedWhileItIsReadIsReadAgainOrRefusedNeverTakenHalf) {
  TempDir dir;
  const std::string path = dir / "f.txt";
  const std::string v1 = "first version\r\n", v2 = "second version, longer than the first\r\n";
  const std::string same = "other version\r\n";  // as long as the first
  struct Case {
    const char* what;
    int changes;   // reads during which the file changes
    bool replace;  // renamed over instead of rewritten in place
    bool read;
  };
  const Case cases[] = {{"rewritten once", 1, false, true},
                        {"replaced once", 1, true, true},
                        {"rewritten on every read", plat::kFileReadTries, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path, v1);
    // Each version gets times of its own, far from the clock's: a change
    // shows in them whatever the clock's grain.
    auto stamp = [&](int n) {
      const timespec t[2] = {{1000000 + n, 0}, {1000000 + n, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    };
    stamp(0);
    int changes = 0;
    plat::SetFileReadHook([&](const std::string& p) {
      if (p != path || changes >= c.changes) return;
      ++changes;
      // Once: the longer version. On every read: versions of one length,
      // so that each read of the file ends with its first chunk.
      const std::string next = c.changes == 1 ? v2 : changes % 2 == 1 ? same : v1;
      if (c.replace) {
        WriteBytes(dir / "next", next);
        ASSERT_EQ(::rename((dir / "next").c_str(), path.c_str()), 0);
      } else {
        WriteBytes(path, next);  // truncated and written again, in place
      }
      stamp(changes);
    });
    std::string out = "untouched";
    const bool read = plat::ReadRegularFile(path, out, 1024);
    plat::SetFileReadHook(nullptr);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(read, c.read);
    // Replaced, the open file is the first version to its end (or, its
    // change seen, the file read again is the second).
    if (c.replace)
      EXPECT_TRUE(out == v1 || out == v2) << out;
    else
      EXPECT_EQ(out, c.read ? v2 : "untouched");
    std::string buffer;
    EXPECT_TRUE(plat::ReadRegularFileInto(path, buffer, 1024));
    EXPECT_EQ(buffer, ReadBytes(path));
  }
}

TEST(PathsAtomicWrite, ReplaceRuleNeverWritesThroughALink) {
  TempDir dir;
  TempDir outside;
  const std::string target = outside / "target";
  WriteBytes(target, "outside file");
  ASSERT_EQ(::mkdir((outside / "sub").c_str(), 0777), 0);
  struct Case {
    const char* link;
    std::string pointsTo;
  } cases[] = {{"to-file", target}, {"to-folder", outside / "sub"}, {"dangling", outside / "none"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string link = dir / c.link;
    ASSERT_EQ(::symlink(c.pointsTo.c_str(), link.c_str()), 0);
    ASSERT_TRUE(plat::WriteFileAtomic(link, "own data", plat::LinkRule::Replace));
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadBytes(link), "own data");
  }
  EXPECT_EQ(ReadBytes(target), "outside file");
  EXPECT_EQ(plat::ListFolder(outside / "sub", plat::ListKind::All).size(), 0u);
  EXPECT_FALSE(plat::FileExists(outside / "none"));
  // A folder in the way is not replaced under either rule.
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0777), 0);
  EXPECT_FALSE(plat::WriteFileAtomic(dir / "folder", "x", plat::LinkRule::Replace));
  EXPECT_FALSE(plat::WriteFileAtomic(dir / "folder", "x"));
  EXPECT_EQ(plat::ListFolder(dir.path(), plat::ListKind::All),
            (std::vector<std::string>{"dangling", "folder", "to-file", "to-folder"}));
}

TEST(PathsAtomicWrite, NamesUpToTheFileSystemLimitWrite) {
  TempDir dir;
  const std::string kana = "\xe3\x81\x82";  // three bytes
  std::vector<std::string> names;
  for (std::size_t n : {200u, 230u, 239u, 240u, 250u, 255u}) names.push_back(std::string(n, 'n'));
  for (std::size_t chars : {77u, 80u, 85u}) {  // 231, 240, 255 bytes
    std::string name;
    for (std::size_t i = 0; i < chars; ++i) name += kana;
    names.push_back(name);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    const std::string tmp = plat::TempPathBeside(dir / name, ".tmp");
    EXPECT_EQ(plat::FolderOf(tmp), dir.path());
    EXPECT_LE(plat::FileNameOf(tmp).size(), plat::kMaxFileNameBytes);
    EXPECT_EQ(plat::FileNameOf(tmp)[0], '.');
    ASSERT_TRUE(plat::WriteFileAtomic(dir / name, "data"));
    ASSERT_TRUE(plat::WriteFileAtomic(dir / name, "again", plat::LinkRule::Replace));
    EXPECT_EQ(ReadBytes(dir / name), "again");
  }
  // Only the files themselves are left.
  EXPECT_EQ(plat::ListFolder(dir.path()).size(), names.size());
  EXPECT_FALSE(plat::WriteFileAtomic(dir / std::string(256, 'n'), "x"));
  EXPECT_EQ(plat::ListFolder(dir.path()).size(), names.size());
}

}  // namespace
