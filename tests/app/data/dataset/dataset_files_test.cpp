/*
 * These tests check the file layer of a data set: the names it may use, the numbered lists it
 * reads and the way an index is replaced. The name tests compare plain strings and touch no disk.
 * The index tests write a small file into a temporary folder, run the reader or writer on it and
 * compare the bytes afterwards. A writer works on a copy, and the checks both before and after its
 * scope ends show that Commit alone changes the real file.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dataset_test_support.h"
#include "app/data/DataSetFiles.h"
#include "app/data/TesselIO.h"
#include "tests/support/file_size_limit.h"
#include "platform/core/paths.h"

namespace {

TEST(DataSetNames, SafeFileNames) {
  // Separators and control characters each become one underscore, so CR LF gives two. Dots stay
  // unless they are the whole title: "../../x" keeps its dots, while ".." turns into "__".
  struct Case {
    std::string title, ext, expected;
  } cases[] = {
      {"Sample1", ".dat", "Sample1.dat"},
      {"Sample1_Ex405_Em450", ".set", "Sample1_Ex405_Em450.set"},
      {"run.1", ".set", "run.1.set"},
      {"試料", ".prf", "試料.prf"},
      {"../../x", ".dat", ".._.._x.dat"},
      {"..", ".irf", "__.irf"},
      {".", ".irf", "_.irf"},
      {"", ".irf", "_.irf"},
      {"a\\b/c:d*e?f\"g<h>i|j", ".prf", "a_b_c_d_e_f_g_h_i_j.prf"},
      {std::string("a\r\nb\tc\x7f") + "d", ".dat", "a__b_c_d.dat"},
  };
  for (const Case& c : cases) EXPECT_EQ(dataset::SafeFileName(c.title, c.ext), c.expected) << c.title;
  // The 300 characters are cut to 251 so that the four of ".set" still fit in 255; the extension
  // is never what gets cut.
  const std::string longName = dataset::SafeFileName(std::string(300, 'x'), ".set");
  EXPECT_EQ(longName.size(), 255u);
  EXPECT_EQ(longName.substr(251), ".set");
}

TEST(DataSetNames, BareNamesOnly) {
  for (const char* ok : {"a.set", "..a", "a..b", "試料.prf"}) EXPECT_TRUE(dataset::IsBareFileName(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../a.set", "sub/a.set", "..\\a.set", "/etc/passwd"})
    EXPECT_FALSE(dataset::IsBareFileName(bad)) << bad;
  EXPECT_EQ(dataset::PathInFolder("/d", "../x"), "");
}

TEST(DataSetIndex, NumberedKeysAreBoundedByTheFile) {
  TempDir dir;
  const std::string file = dir / "index";
  WriteFile(file,
            "[FileOrder]\r\nFileCount=2147483647\r\nFile0=a.irf\r\nFile2=c.irf\r\nFILE2=dup.irf\r\n"
            "File02=z.irf\r\nFile-1=m.irf\r\nFile9999999999=n.irf\r\n");
  // The huge count must not drive the result: the gap at 1 is skipped, the first of two equal keys
  // wins whatever their case, and "02", "-1" and a number beyond int are no indexes.
  std::vector<std::string> names = dataset::ReadNumberedKeys(file, "FileOrder", "File", 2147483647);
  EXPECT_EQ(names, (std::vector<std::string>{"a.irf", "c.irf"}));
  // A limit of 2 admits indexes 0 and 1 only, so File2 is left out.
  EXPECT_EQ(dataset::ReadNumberedKeys(file, "FileOrder", "File", 2), std::vector<std::string>{"a.irf"});
  EXPECT_TRUE(dataset::ReadNumberedKeys(file, "FileOrder", "File", -5).empty());
}

TEST(DataSetIndex, WriterReplacesTheIndexWholeOnCommitOnly) {
  TempDir dir;
  const std::string file = dir / "x.zel";
  WriteFile(file, "[S]\r\nOld=1\r\nKeep=2\r\n");
  {
    dataset::IndexFileWriter w(file);
    ASSERT_TRUE(w.Ok());
    CTesselIO(w.WorkPath()).WriteString("S", "Old", "3");
    EXPECT_EQ(ReadFile(file), "[S]\r\nOld=1\r\nKeep=2\r\n");  // not yet in place
  }
  EXPECT_EQ(ReadFile(file), "[S]\r\nOld=1\r\nKeep=2\r\n");  // dropped without Commit
  {
    dataset::IndexFileWriter w(file);
    CTesselIO(w.WorkPath()).WriteString("S", "Old", "3");
    EXPECT_TRUE(w.Commit());
  }
  EXPECT_EQ(ReadFile(file), "[S]\r\nOld=3\r\nKeep=2\r\n");
  EXPECT_EQ(plat::ListFolder(dir.path(), plat::ListKind::All), std::vector<std::string>{"x.zel"});
}

// The keys of Keys() are held until Commit and put in place in one replace;
// a commit that cannot write them whole (a refused key, a disk that is full
// when the copy is replaced) leaves the previous index as it was and nothing
// of its own beside it.
TEST(DataSetIndex, HeldKeysReachTheIndexOnlyByAWholeCommit) {
  TempDir dir;
  const std::string file = dir / "x.zel";
  const std::string before = "[S]\r\nOld=1\r\nKeep=2\r\n";
  WriteFile(file, before);
  const std::string big(400, 'v');
  struct Case {
    const char* what;
    std::string value;
    bool fullDisk;
  } failures[] = {
      {"refused key", "a\r\nForged=1", false},
      {"full disk", big, true},
  };
  for (const Case& c : failures) {
    {
      dataset::IndexFileWriter w(file);
      ASSERT_TRUE(w.Ok()) << c.what;
      EXPECT_EQ(w.Keys().WriteString("S", "Old", "3"), 1);
      w.Keys().WriteString("S", "New", c.value);
      std::optional<testsupport::FileSizeLimit> limit;
      // The index is 20 bytes, so the limit is 84: the old content would fit, but not with the
      // 400-byte value added.
      if (c.fullDisk) limit.emplace(before.size() + 64);
      EXPECT_FALSE(w.Commit()) << c.what;
    }
    EXPECT_EQ(ReadFile(file), before) << c.what;
    EXPECT_EQ(plat::ListFolder(dir.path(), plat::ListKind::All), std::vector<std::string>{"x.zel"}) << c.what;
  }
  {
    dataset::IndexFileWriter w(file);
    for (int i = 0; i < 300; ++i) w.Keys().WriteInt("S", ("K" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(ReadFile(file), before);  // held, not yet in place
    EXPECT_TRUE(w.Commit());
  }
  const std::string after = ReadFile(file);
  // A search from position 0 that returns 0 is a prefix test: old keys keep their place and new
  // ones follow them.
  EXPECT_EQ(after.rfind("[S]\r\nOld=1\r\nKeep=2\r\nK0=0\r\n", 0), 0u) << after;
  EXPECT_NE(after.find("K299=299\r\n"), std::string::npos);
  EXPECT_EQ(plat::ListFolder(dir.path(), plat::ListKind::All), std::vector<std::string>{"x.zel"});
}

}  // namespace
