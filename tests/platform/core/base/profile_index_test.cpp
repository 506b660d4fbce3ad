// The index of a held settings file: names found whatever their length and
// case, and a long batch on one file that keeps every other line as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/profile.h"
#include "tests/platform/core/base/temp_dir.h"

namespace {

using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;

TEST(ProfileIndex, OnlyAsciiLettersFoldAtEveryPositionOfAName) {
  // A name held in the file and a spelling asked for, differing in one
  // character at every position of names of every length up to 20.
  struct Pair {
    const char* held;
    const char* asked;
    bool same;
  };
  const Pair pairs[] = {
      {"a", "A", true},
      {"z", "Z", true},
      {"Q", "q", true},
      {"@", "`", false},
      {"[", "{", false},
      {"^", "~", false},
      {"\xC3\x80", "\xC3\xA0", false},  // capital and small A with grave: not ASCII
  };
  const std::string filler = "mnoprstuvwxybcdefgh";  // none of the letters of the pairs
  struct Case {
    std::string held, asked, value;
    bool same;
  };
  std::vector<Case> cases;
  std::string text = "[Names]\r\n";
  for (std::size_t pi = 0; pi < std::size(pairs); ++pi)
    for (std::size_t len = 1; len <= filler.size(); ++len)
      for (std::size_t at = 0; at < len; ++at) {
        Case c;
        // (after a first "k": a line opening with '[' is a section)
        c.held = "k" + filler.substr(0, at) + pairs[pi].held + filler.substr(at + 1, len - at - 1);
        c.asked = "k" + filler.substr(0, at) + pairs[pi].asked + filler.substr(at + 1, len - at - 1);
        c.value = std::to_string(cases.size());
        c.same = pairs[pi].same;
        text += c.held + "=" + c.value + "\r\n";
        cases.push_back(std::move(c));
      }
  TempDir dir;
  const std::string file = dir / "names.ini";
  WriteBytes(file, text);

  const plat::ProfileFile reader(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held + " asked as " + c.asked);
    ASSERT_EQ(reader.GetString("NAMES", c.asked, "-"), c.same ? c.value : "-");
  }

  // Written in one batch under the spelling asked for: a name that matches
  // is changed where it stands, any other is a key of its own.
  plat::ProfileFile batch(file, plat::ProfileWrites::Batched);
  for (const Case& c : cases) ASSERT_TRUE(batch.WriteString("names", c.asked.c_str(), ("new" + c.value).c_str()));
  ASSERT_TRUE(batch.Commit());
  plat::FlushProfileCache(file);
  const plat::ProfileFile after(file);
  std::size_t added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held + " written as " + c.asked);
    ASSERT_EQ(after.GetString("Names", c.held, "-"), c.same ? "new" + c.value : c.value);
    ASSERT_EQ(after.GetString("Names", c.asked, "-"), "new" + c.value);
    if (!c.same) ++added;
  }
  EXPECT_EQ(after.KeyNames("Names").size(), cases.size() + added);
}

TEST(ProfileBatchedWrites, ALongBatchOnOneKeyChangesOnlyItsLine) {
  // Far more rewritten text than the file holds, in a file of code page 932
  // names and values, comments, blank lines and a section twice: the reads
  // meanwhile and the file committed are those of the last write alone.
  const std::string head = "; settings\r\n[\x93\xFA\x96\x7B]\r\n\x96\xBC=\x93\xFA\x96\x7B\r\n\r\n[A]\r\nk=1\r\n";
  const std::string tail = "\r\n\r\n; between\r\nj=2\r\n[a]\r\nk=dup\r\n[B]\r\nlast=\"q\"";
  TempDir dir;
  const std::string batched = dir / "batched.ini", single = dir / "single.ini";
  WriteBytes(batched, head + "loop=start" + tail);
  WriteBytes(single, head + "loop=start" + tail);

  plat::ProfileFile batch(batched, plat::ProfileWrites::Batched);
  std::string value;
  for (int i = 0; i < 400; ++i) {
    value = std::to_string(i) + std::string(1000, 'v');
    ASSERT_TRUE(batch.WriteString("A", "loop", value.c_str()));
    if (i % 50 == 0) {
      ASSERT_EQ(batch.GetString("\xE6\x97\xA5\xE6\x9C\xAC", "\xE5\x90\x8D", ""), "\xE6\x97\xA5\xE6\x9C\xAC");
      ASSERT_EQ(batch.GetString("A", "j", ""), "2");
      ASSERT_EQ(batch.GetString("B", "last", ""), "q");
      ASSERT_EQ(batch.GetString("A", "LOOP", ""), value);
    }
  }
  ASSERT_TRUE(batch.WriteString("A", "j", "3"));
  ASSERT_TRUE(batch.WriteString("A", "new", "n"));
  EXPECT_EQ(ReadBytes(batched), head + "loop=start" + tail);
  ASSERT_TRUE(batch.Commit());

  ASSERT_TRUE(plat::WritePrivateProfileString("A", "loop", value.c_str(), single));
  ASSERT_TRUE(plat::WritePrivateProfileString("A", "j", "3", single));
  ASSERT_TRUE(plat::WritePrivateProfileString("A", "new", "n", single));
  EXPECT_EQ(ReadBytes(batched), ReadBytes(single));
  EXPECT_EQ(ReadBytes(batched),
            head + "loop=" + value + "\r\n\r\n; between\r\nj=3\r\nnew=n\r\n[a]\r\nk=dup\r\n[B]\r\nlast=\"q\"\r\n");
  plat::FlushProfileCache(batched);
  EXPECT_EQ(plat::GetProfileString("\xE6\x97\xA5\xE6\x9C\xAC", "\xE5\x90\x8D", "", batched),
            "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(plat::GetProfileString("a", "k", "", batched), "1");
}

}  // namespace
