#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset_test_support.h"
#include "app/data/DataSetFiles.h"
#include "app/data/TesselIO.h"
#include "platform/core/paths.h"

namespace {

TEST(DataSetNames, SafeFileNames) {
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
  std::vector<std::string> names = dataset::ReadNumberedKeys(file, "FileOrder", "File", 2147483647);
  EXPECT_EQ(names, (std::vector<std::string>{"a.irf", "c.irf"}));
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

}  // namespace
