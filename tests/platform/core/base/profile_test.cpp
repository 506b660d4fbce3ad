/*
 * Drives the settings-file layer against real files in temporary folders and compares either the
 * value read back or the exact bytes left on disk. The same rules are checked along three routes:
 * the free functions, an object that holds one parsed version of a file, and an object that
 * collects writes until its commit. Tables of cases cover the text rules, while later tests cover
 * what other objects, threads and processes see of a write, and what is left when a write is
 * refused, fails or is killed. Free functions and objects reach the same files, so several tests
 * flush the cache to force a parse from disk.
 */
#include "platform/core/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "tests/platform/core/base/temp_dir.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/program_log.h"

namespace {

using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;

// Passed as the default so that a key not found can be told from one found with an empty value. A
// value stored as this very text looks the same as a missing key, which the last read case shows.
constexpr char kMarker[] = "__CTESSELIO_ERROR_CODE_STRING__";

// Goes through the raw buffer call, so each read also checks that the returned count is the length
// of the text without its NUL. The check is not fatal: the string is still built from the count,
// and the caller's comparison reports as well.
std::string Read(const std::string& file, const char* section, const char* key) {
  char buf[1024];
  const uint32_t n = plat::GetPrivateProfileString(section, key, kMarker, buf, sizeof buf, file);
  EXPECT_EQ(n, std::strlen(buf));
  return std::string(buf, n);
}

// ---- Reading ---------------------------------------------------------------

struct ReadCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  const char* content;  // nullptr: no file at all
  const char* section;
  const char* key;
  // The text after decoding to UTF-8, trimming and removal of quotes; the marker text when the key
  // must not be found.
  std::string expected;
};

// Holds no state: each case makes a folder of its own, so no case can see another's file.
class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, ReturnsValueOrDefault) {
  const ReadCase& c = GetParam();
  TempDir dir;
  const std::string file = dir / "settings.ini";
  if (c.content != nullptr) WriteBytes(file, c.content);
  EXPECT_EQ(Read(file, c.section, c.key), c.expected);
}

// Built from the marker itself, so the default handed to the read and the result expected for a
// missing key cannot drift apart.
const std::string kDefault = kMarker;

// The order of the steps shows in the cases. A line splits at its first '=', so "k=a=b" gives
// "a=b"; blanks go next, but tabs stay; then one matching outer pair of quotes goes. Blanks inside
// quotes therefore survive, and "a" and "b" in quotes loses only the first and last quote. Among
// duplicates the first section is the only one searched, even if the key stands only in a later
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    ::testing::Values(
        ReadCase{"MissingFile", nullptr, "S", "k", kDefault},
        ReadCase{"MissingSection", "[T]\r\nk=1\r\n", "S", "k", kDefault},
        ReadCase{"MissingKey", "[S]\r\nj=1\r\n", "S", "k", kDefault},
        ReadCase{"EmptyValueIsFoundAndEmpty", "[S]\r\nk=\r\n", "S", "k", ""},
        ReadCase{"BlanksTrimmed", "[S]\r\n  k  =   spaced value   \r\n", "S", "k", "spaced value"},
        ReadCase{"TabAndCommentKept", "[S]\r\nk=12\tcomment\r\n", "S", "k", "12\tcomment"},
        ReadCase{"LeadingTabKept", "[S]\r\nk=\tafter tab\r\n", "S", "k", "\tafter tab"},
        ReadCase{"DoubleQuotesRemoved", "[S]\r\nk=\"quoted\"\r\n", "S", "k", "quoted"},
        ReadCase{"SingleQuotesRemoved", "[S]\r\nk='quoted'\r\n", "S", "k", "quoted"},
        ReadCase{"OnlyOnePairRemoved", "[S]\r\nk=\"a\" and \"b\"\r\n", "S", "k", "a\" and \"b"},
        ReadCase{"UnbalancedQuoteKept", "[S]\r\nk=\"open\r\n", "S", "k", "\"open"},
        ReadCase{"QuotedBlanksKept", "[S]\r\nk=\"  x  \"\r\n", "S", "k", "  x  "},
        ReadCase{"EqualsInValue", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
        ReadCase{"SectionCaseIgnored", "[DataManager]\r\nk=1\r\n", "DATAMANAGER", "k", "1"},
        ReadCase{"KeyCaseIgnored", "[S]\r\nUseBoard=2\r\n", "S", "useboard", "2"},
        ReadCase{"BlanksInSectionHeader", "  [ S ]  \r\nk=1\r\n", "S", "k", "1"},
        ReadCase{"FirstKeyWins", "[S]\r\nk=first\r\nK=second\r\n", "S", "k", "first"},
        ReadCase{"FirstSectionWins", "[S]\r\nk=first\r\n[s]\r\nk=second\r\n", "S", "k", "first"},
        ReadCase{"KeyOnlyInLaterDuplicateSection", "[S]\r\na=1\r\n[S]\r\nk=2\r\n", "S", "k", kDefault},
        ReadCase{"LfLineEnds", "[S]\nj=0\nk=lf\n", "S", "k", "lf"},
        ReadCase{"NoFinalLineEnd", "[S]\r\nk=last", "S", "k", "last"},
        ReadCase{"CommentLineNeverMatches", "[S]\r\n;k=commented\r\n", "S", ";k", kDefault},
        ReadCase{"LineWithoutEqualsIsNoKey", "[S]\r\nk\r\n", "S", "k", kDefault},
        ReadCase{"KeyBeforeAnySectionIgnored", "k=1\r\n[S]\r\nj=2\r\n", "S", "k", kDefault},
        ReadCase{"HeaderWithoutBracketIsNoSection", "[S]\r\nk=1\r\n[T\r\nk=2\r\n", "S", "k", "1"},
        ReadCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF[S]\r\nk=bom\r\n", "S", "k", "bom"},
        ReadCase{"Cp932ValueDecoded", "[S]\r\nk=\x93\xFA\x96\x7B\r\n", "S", "k", "\xE6\x97\xA5\xE6\x9C\xAC"},
        ReadCase{"Cp932SectionName", "[\x93\xFA\x96\x7B]\r\nk=jp\r\n", "\xE6\x97\xA5\xE6\x9C\xAC", "k", "jp"},
        ReadCase{"Utf8ValueAsIs", "[S]\r\nk=\xE6\x97\xA5\r\n", "S", "k", "\xE6\x97\xA5"},
        ReadCase{"MarkerTextReturnedAsStored", "[S]\r\nk=__CTESSELIO_ERROR_CODE_STRING__\r\n", "S", "k", kDefault}),
    [](const ::testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

// A value longer than the buffer is not an error: it is cut, still ends with a NUL, and the count
// returned is that of the characters copied, not the full length.
TEST(ProfileReadBuffer, ValueCutToBufferSize) {
  TempDir dir;
  const std::string file = dir / "long.ini";
  const std::string longValue(2000, 'x');
  WriteBytes(file, "[S]\r\nk=" + longValue + "\r\n");

  // The program's 1024-byte buffer: 1023 characters arrive.
  EXPECT_EQ(plat::GetProfileString("S", "k", "", file), std::string(1023, 'x'));
  // Of 1024 bytes one goes to the NUL, so 1023 of the 2000 characters fit.
  char buf[1024];
  EXPECT_EQ(plat::GetPrivateProfileString("S", "k", "", buf, sizeof buf, file), 1023u);
  EXPECT_EQ(std::strlen(buf), 1023u);

  // Four bytes leave room for three characters and the NUL. The same buffer then takes the
  // default, where "defaults" becomes "def".
  char small[4];
  EXPECT_EQ(plat::GetPrivateProfileString("S", "k", "", small, sizeof small, file), 3u);
  EXPECT_STREQ(small, "xxx");
  // The default is cut the same way.
  EXPECT_EQ(plat::GetPrivateProfileString("S", "missing", "defaults", small, sizeof small, file), 3u);
  EXPECT_STREQ(small, "def");
}

TEST(ProfileReadBuffer, CutKeepsWholeCharacters) {
  TempDir dir;
  const std::string file = dir / "utf8.ini";
  WriteBytes(file, "[S]\r\nk=a\xE6\x97\xA5\xE6\x9C\xAC\r\n");  // a + two 3-byte characters
  char buf[6];  // room for 5 bytes: "a" + one character + 1 byte of the next
  // The count is 4 and not 5: "a" takes one byte and the first character three, and the one byte
  // still free would hold only the lead byte of the second. It is left out, so the result stays
  // valid UTF-8.
  EXPECT_EQ(plat::GetPrivateProfileString("S", "k", "", buf, sizeof buf, file), 4u);
  EXPECT_STREQ(buf, "a\xE6\x97\xA5");
}

// A null section asks for the section names and a null key for the key names of one section, each
// name followed by a NUL and the list closed by one more. Names that differ only in case are
// listed once, in the spelling that comes first.
TEST(ProfileReadLists, NullSectionListsSectionsAndNullKeyListsKeys) {
  TempDir dir;
  const std::string file = dir / "list.ini";
  WriteBytes(file, "[One]\r\na=1\r\nB=2\r\nA=3\r\n[Two]\r\n[one]\r\nc=4\r\n");
  char buf[64];
  uint32_t n = plat::GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, file);
  // The count leaves out the closing NUL: "One" and "Two" with a NUL each make 8, and reading n +
  // 1 bytes brings the ninth into the comparison.
  EXPECT_EQ(std::string(buf, n + 1), std::string("One\0Two\0\0", 9));
  n = plat::GetPrivateProfileString("ONE", nullptr, "", buf, sizeof buf, file);
  // "A" repeats "a" and is dropped, and "c" is missing because it stands in the second section of
  // that name, which is not searched.
  EXPECT_EQ(std::string(buf, n + 1), std::string("a\0B\0\0", 5));
  EXPECT_EQ(plat::ProfileSectionNames(file), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(plat::ProfileKeyNames("one", file), (std::vector<std::string>{"a", "B"}));

  // A list that does not fit is cut and still ends with two NULs.
  char small[6];
  // Two of the six bytes are kept for the closing NULs, so the count is 4: "One" and its own NUL.
  // Nothing of "Two" fits.
  n = plat::GetPrivateProfileString(nullptr, nullptr, "", small, sizeof small, file);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(small, 6), std::string("One\0\0\0", 6));
}

// The default of 55 comes back only for an empty or missing value. Text that starts with no digit
// gives 0, digits are read up to the first character that does not belong (12abc and 12.7 both
// give 12), 0x1F is read as 31, and a number too large stops at INT32_MAX.
TEST(ProfileReadInt, ParsesLikeTheSystem) {
  TempDir dir;
  const std::string file = dir / "int.ini";
  WriteBytes(file,
             "[S]\r\ndec=12\r\nneg=  -7\r\nhex=0x1F\r\ntrail=12abc\r\nempty=\r\ntext=abc\r\nbig=99999999999\r\n"
             "frac=12.7\r\n");
  struct {
    const char* key;
    int32_t expected;
  } cases[] = {{"dec", 12}, {"neg", -7},        {"hex", 31},  {"trail", 12},  {"empty", 55},
               {"text", 0}, {"big", INT32_MAX}, {"frac", 12}, {"missing", 55}};
  for (const auto& c : cases) EXPECT_EQ(plat::GetPrivateProfileInt("S", c.key, 55, file), c.expected) << c.key;
}

// Presence is a question of its own, since an empty value and a missing key would both read as ""
// with an empty default. A missing file simply has no keys.
TEST(ProfileKeyExists, EmptyValueCountsAsPresent) {
  TempDir dir;
  const std::string file = dir / "e.ini";
  WriteBytes(file, "[S]\r\nempty=\r\n");
  EXPECT_TRUE(plat::ProfileKeyExists("s", "EMPTY", file));
  EXPECT_FALSE(plat::ProfileKeyExists("S", "other", file));
  EXPECT_FALSE(plat::ProfileKeyExists("S", "empty", dir / "missing.ini"));
}

// ---- Writing ---------------------------------------------------------------

struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file
  const char* section;
  // Null deletes the whole section, together with each later section of the same name.
  const char* key;
  // Null deletes the key, whereas an empty string keeps the key with nothing after its '='.
  const char* value;
  // The whole file byte for byte, line ends included, so a change to any line that was not written
  // shows too.
  const char* after;
};

// The table runs through two tests, one with a direct write and one with a batch, so a new case
// binds both routes to the same result.
class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, RewritesTheFileAsTheSystemDoes) {
  const WriteCase& c = GetParam();
  TempDir dir;
  const std::string file = dir / "w.ini";
  if (c.before != nullptr) WriteBytes(file, c.before);
  ASSERT_TRUE(plat::WritePrivateProfileString(c.section, c.key, c.value, file));
  EXPECT_EQ(ReadBytes(file), c.after);
}

// The file must be untouched between the write and the commit. Where the case starts without a
// file, the bytes read are expected to be empty, so a file created early with contents would show.
TEST_P(ProfileWrite, ABatchRewritesItTheSameWithItsCommit) {
  const WriteCase& c = GetParam();
  TempDir dir;
  const std::string file = dir / "w.ini";
  if (c.before != nullptr) WriteBytes(file, c.before);
  plat::ProfileFile batch(file, plat::ProfileWrites::Batched);
  ASSERT_TRUE(batch.WriteString(c.section, c.key, c.value));
  EXPECT_EQ(ReadBytes(file), c.before != nullptr ? c.before : "") << "nothing on disk before the commit";
  ASSERT_TRUE(batch.Commit());
  EXPECT_EQ(ReadBytes(file), c.after);
}

// A new key goes right after the last key line of its section, ahead of trailing comments and
// blank lines, or after the header if the section has no keys. A rewrite turns LF line ends into
// CR LF throughout, while code page 932 bytes on other lines pass through without being decoded
// and encoded again.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    ::testing::Values(
        WriteCase{"CreatesFileAndSection", nullptr, "S", "k", "v", "[S]\r\nk=v\r\n"},
        WriteCase{"AppendsMissingSectionAtEnd", "[A]\r\na=1\r\n", "B", "b", "2", "[A]\r\na=1\r\n[B]\r\nb=2\r\n"},
        WriteCase{"ReplacesInPlaceKeepingEverythingElse",
                  "; head\r\n[A]\r\nx=1\r\nK=old\r\n; note\r\nunknown line\r\n[B]\r\nk=b\r\n", "a", "k", "new",
                  "; head\r\n[A]\r\nx=1\r\nK=new\r\n; note\r\nunknown line\r\n[B]\r\nk=b\r\n"},
        WriteCase{"ReplacesFirstOfDuplicateKeys", "[A]\r\nk=1\r\nk=2\r\n", "A", "k", "3", "[A]\r\nk=3\r\nk=2\r\n"},
        WriteCase{"AppendsAfterLastKeyOfSection", "[A]\r\na=1\r\n; tail\r\n\r\n[B]\r\nb=1\r\n", "A", "c", "3",
                  "[A]\r\na=1\r\nc=3\r\n; tail\r\n\r\n[B]\r\nb=1\r\n"},
        WriteCase{"AppendsAfterHeaderOfEmptySection", "[A]\r\n[B]\r\nb=1\r\n", "A", "a", "1",
                  "[A]\r\na=1\r\n[B]\r\nb=1\r\n"},
        WriteCase{"EmptyValue", "[A]\r\nk=1\r\n", "A", "k", "", "[A]\r\nk=\r\n"},
        WriteCase{"LfFileRewrittenWithCrLf", "[A]\nk=1\nother\n", "A", "k", "2", "[A]\r\nk=2\r\nother\r\n"},
        WriteCase{"NullValueDeletesKey", "[A]\r\na=1\r\nk=2\r\nb=3\r\n", "A", "K", nullptr, "[A]\r\na=1\r\nb=3\r\n"},
        WriteCase{"DeletingMissingKeyChangesNothing", "[A]\r\na=1\r\n", "A", "k", nullptr, "[A]\r\na=1\r\n"},
        WriteCase{"NullKeyDeletesSection", "[A]\r\na=1\r\n[B]\r\nb=2\r\n; b note\r\n[C]\r\nc=3\r\n", "b", nullptr,
                  nullptr, "[A]\r\na=1\r\n[C]\r\nc=3\r\n"},
        WriteCase{"NullKeyDeletesEveryDuplicate", "[B]\r\nb=1\r\n[A]\r\n[b]\r\nb=2\r\n", "B", nullptr, nullptr,
                  "[A]\r\n"},
        WriteCase{"Cp932LinesKeptAsBytes", "[A]\r\nname=\x93\xFA\x96\x7B\r\nk=1\r\n", "A", "k", "2",
                  "[A]\r\nname=\x93\xFA\x96\x7B\r\nk=2\r\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

// Keys are appended, never sorted. "Last" is written after section T exists, yet it must land at
// the end of S, ahead of the [T] header, and not at the end of the file.
TEST(ProfileWriteOrder, NewKeysKeepTheirWritingOrder) {
  TempDir dir;
  const std::string file = dir / "order.ini";
  for (const char* k : {"Zeta", "Alpha", "Mid"}) ASSERT_TRUE(plat::WritePrivateProfileString("S", k, "1", file));
  ASSERT_TRUE(plat::WritePrivateProfileString("T", "x", "1", file));
  ASSERT_TRUE(plat::WritePrivateProfileString("S", "Last", "1", file));
  EXPECT_EQ(ReadBytes(file), "[S]\r\nZeta=1\r\nAlpha=1\r\nMid=1\r\nLast=1\r\n[T]\r\nx=1\r\n");
}

TEST(ProfileWriteFailures, RefusedWritesLeaveTheFileAlone) {
  TempDir dir;
  const std::string file = dir / "f.ini";
  const std::string before = "[A]\r\nk=1\r\n";
  WriteBytes(file, before);
  // A line break would forge lines of its own (a section, a key).
  EXPECT_FALSE(plat::WritePrivateProfileString("A", "k", "x\r\n[DataManager]\r\nBoardConfig=7", file));
  // The same rule for the key and the section name: a line break in any of the three parts would
  // split the line when the file is next parsed.
  EXPECT_FALSE(plat::WritePrivateProfileString("A", "k\nz", "1", file));
  EXPECT_FALSE(plat::WritePrivateProfileString("A\n", "k", "1", file));
  // Without a section there is no place for the key, so a null section is refused instead of being
  // taken as a request to delete.
  EXPECT_FALSE(plat::WritePrivateProfileString(nullptr, "k", "1", file));
  EXPECT_EQ(ReadBytes(file), before);

  // The folder must exist.
  EXPECT_FALSE(plat::WritePrivateProfileString("A", "k", "1", dir / "nofolder/x.ini"));
  EXPECT_FALSE(plat::FileExists(dir / "nofolder/x.ini"));
  // Something that is not a file is never replaced.
  ASSERT_EQ(::mkdir((dir / "adir").c_str(), 0777), 0);
  EXPECT_FALSE(plat::WritePrivateProfileString("A", "k", "1", dir / "adir"));
  EXPECT_TRUE(plat::FolderExists(dir / "adir"));
}

// Each write makes a temporary file beside the target and renames it over the target, so a
// leftover would show up in this folder's full listing.
TEST(ProfileWriteFailures, NoTemporaryFilesLeftBehind) {
  TempDir dir;
  const std::string file = dir / "t.ini";
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(plat::WritePrivateProfileString("A", "k", std::to_string(i).c_str(), file));
  EXPECT_EQ(plat::ListFolder(dir.path(), plat::ListKind::All), (std::vector<std::string>{"t.ini"}));
}

TEST(ProfileWriteFailures, KeepsPermissionsOfTheFile) {
  TempDir dir;
  const std::string file = dir / "perm.ini";
  WriteBytes(file, "[A]\r\n");
  // Sets the mode outright, so the process's umask has no say in it. A write puts a new file in
  // place of the old one, and the mode has to be carried over to it or the settings would become
  // readable to others, or to fewer, than before.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(plat::WritePrivateProfileString("A", "k", "1", file));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// ---- Cache and visibility ----------------------------------------------------

TEST(ProfileCache, ReadsSeeWritesAndOutsideChanges) {
  TempDir dir;
  const std::string file = dir / "c.ini";
  WriteBytes(file, "[A]\r\nk=1\r\n");
  // Reads once before the changes, so that the reads below would give a stale value if an earlier
  // parse were reused without a look at the file.
  EXPECT_EQ(Read(file, "A", "k"), "1");
  ASSERT_TRUE(plat::WritePrivateProfileString("A", "k", "2", file));
  EXPECT_EQ(Read(file, "A", "k"), "2");

  // Changed in place by someone else, same size, within the same clock tick.
  WriteBytes(file, "[A]\r\nk=3\r\n");
  EXPECT_EQ(Read(file, "A", "k"), "3");
  // Replaced by a new file.
  WriteBytes(dir / "new.ini", "[A]\r\nk=4\r\n");
  ASSERT_EQ(::rename((dir / "new.ini").c_str(), file.c_str()), 0);
  EXPECT_EQ(Read(file, "A", "k"), "4");
  // A write goes on from what is on disk now, not from a stale parse.
  WriteBytes(file, "[A]\r\nk=5\r\nj=1\r\n");
  ASSERT_TRUE(plat::WritePrivateProfileString("A", "x", "9", file));
  EXPECT_EQ(ReadBytes(file), "[A]\r\nk=5\r\nj=1\r\nx=9\r\n");
  // Deleted.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  EXPECT_EQ(Read(file, "A", "k"), kDefault);
}

// Each write is a read, change and replace of the whole file. Unless these steps are serialized,
// two threads could start from the same contents and the later replace would drop the other's key.
// Each thread keeps to its own section, so all 4 x 15 values must be there at the end.
TEST(ProfileCache, ConcurrentWritersLoseNothing) {
  TempDir dir;
  const std::string file = dir / "threads.ini";
  constexpr int kThreads = 4, kKeys = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The section number is captured by value because the loop goes on changing it while the
    // thread runs; the file name is shared by reference and outlives the threads, which are joined
    // below.
    threads.emplace_back([&, t] {
      const std::string section = "T" + std::to_string(t);
      for (int i = 0; i < kKeys; ++i) {
        const std::string key = "k" + std::to_string(i);
        EXPECT_TRUE(plat::WritePrivateProfileString(section.c_str(), key.c_str(), std::to_string(i).c_str(), file));
        EXPECT_EQ(plat::GetProfileString(section, key, "", file), std::to_string(i));
        // Other threads read this key while T0 may not have written it yet. Both possible answers,
        // "x" as the default and "0" as the value, are one character long, so an empty or garbled
        // read in between is caught without fixing the order.
        EXPECT_EQ(plat::GetProfileString("T0", "k0", "x", file).size(), 1u);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kKeys; ++i)
      EXPECT_EQ(plat::GetProfileString("T" + std::to_string(t), "k" + std::to_string(i), "", file), std::to_string(i));
}

// ---- One object per batch -----------------------------------------------------

TEST(ProfileBatch, AnObjectReadsTheVersionItWasMadeOn) {
  TempDir dir;
  const std::string file = dir / "batch.ini";
  WriteBytes(file, "[A]\r\nk=1\r\nj=1\r\n");
  // Fixes the version this object will read. The objects made below, after each change, fix one
  // version each, and all of them are then asked side by side.
  const plat::ProfileFile before(file);

  // Changed in place (same size, same tick), replaced, then deleted: the
  // object goes on reading its own version, without looking at the disk.
  WriteBytes(file, "[A]\r\nk=2\r\nj=2\r\n");
  EXPECT_EQ(before.GetString("A", "k", "x"), "1");
  const plat::ProfileFile changed(file);
  WriteBytes(dir / "new.ini", "[A]\r\nk=3\r\n");
  ASSERT_EQ(::rename((dir / "new.ini").c_str(), file.c_str()), 0);
  const plat::ProfileFile replaced(file);
  ASSERT_EQ(::unlink(file.c_str()), 0);
  const plat::ProfileFile gone(file);

  EXPECT_EQ(before.GetString("A", "j", "x"), "1");
  EXPECT_EQ(changed.GetString("A", "k", "x"), "2");
  EXPECT_EQ(replaced.GetString("A", "k", "x"), "3");
  EXPECT_EQ(replaced.KeyNames("A"), std::vector<std::string>{"k"});
  EXPECT_EQ(gone.GetString("A", "k", "x"), "x");
  EXPECT_EQ(gone.SectionNames(), std::vector<std::string>{});
  // A file that does not exist counts as an empty one, not as one that could not be read; only the
  // latter sets this flag.
  EXPECT_FALSE(gone.Unreadable());
}

TEST(ProfileBatch, AnotherProcessesEditIsSeenByTheNextObject) {
  TempDir dir;
  const std::string file = dir / "shared.ini";
  ASSERT_TRUE(plat::WritePrivateProfileString("A", "k", "mine", file));
  const plat::ProfileFile batch(file);
  EXPECT_EQ(batch.GetString("A", "k", ""), "mine");  // the parse is cached now

  // A real second process is needed, since a write by another thread would go through the same
  // cache. The child inherits a copy of that cache and leaves through _exit, which skips the
  // destructors and exit handlers of the copied test process.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Same size and written within the same clock tick as ours.
    const bool ok = plat::WritePrivateProfileString("A", "k", "ours", file);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Checked before the reads, so that a child whose write failed is not mistaken for a stale
  // cache.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(batch.GetString("A", "k", ""), "mine");
  EXPECT_EQ(plat::ProfileFile(file).GetString("A", "k", ""), "ours");
  EXPECT_EQ(plat::GetProfileString("A", "k", "", file), "ours");
}

// An object made without the batched mode writes to disk at once and also updates its own view.
// Other objects keep the parse they were made on, so a write must work on a copy and not on a
// parse that someone still holds.
TEST(ProfileBatch, WritesAreSeenByTheirObjectAndNotByOtherObjects) {
  TempDir dir;
  const std::string file = dir / "w.ini";
  WriteBytes(file, "[A]\r\nk=1\r\n");
  plat::ProfileFile writer(file);
  const plat::ProfileFile reader(file);  // made before the writes

  for (const char* v : {"2", "3"}) ASSERT_TRUE(writer.WriteString("A", "k", v));
  ASSERT_TRUE(writer.WriteString("B", "n", "new"));
  EXPECT_EQ(writer.GetString("A", "k", ""), "3");
  EXPECT_EQ(writer.GetString("B", "n", ""), "new");
  EXPECT_TRUE(writer.KeyExists("b", "N"));
  // The deletion has to show in the object's own view as well as in the file.
  ASSERT_TRUE(writer.WriteString("A", "k", nullptr));
  EXPECT_FALSE(writer.KeyExists("A", "k"));

  // Writes through the layer by another object or the free functions never
  // change a parse that an object still reads.
  ASSERT_TRUE(plat::WritePrivateProfileString("A", "k", "4", file));
  EXPECT_EQ(reader.GetString("A", "k", ""), "1");
  EXPECT_FALSE(reader.KeyExists("B", "n"));
  // The key written back by the free function is on disk, but this object has not written since
  // its deletion and goes on reading its own version.
  EXPECT_EQ(writer.GetString("A", "k", "gone"), "gone");
  EXPECT_EQ(ReadBytes(file), "[A]\r\nk=4\r\n[B]\r\nn=new\r\n");
  EXPECT_EQ(plat::ProfileFile(file).GetInt("A", "k", 0), 4);
}

TEST(ProfileBatch, ObjectsOnOneFileOnSeveralThreadsLoseNothing) {
  TempDir dir;
  const std::string file = dir / "threads.ini";
  constexpr int kThreads = 4, kKeys = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string section = "T" + std::to_string(t);
      // Made once and kept through the whole loop, so its view soon falls behind the other
      // threads' writes. Each write must therefore be applied to what the file holds now; writing
      // out the object's own view would erase the other sections.
      plat::ProfileFile mine(file);
      for (int i = 0; i < kKeys; ++i) {
        const std::string key = "k" + std::to_string(i);
        EXPECT_TRUE(mine.WriteString(section.c_str(), key.c_str(), std::to_string(i).c_str()));
        EXPECT_EQ(mine.GetString(section, key, ""), std::to_string(i));
        // A new object in each pass must find all keys this thread has written so far, from 0 to
        // i, whatever the other threads replaced in between.
        const plat::ProfileFile batch(file);
        for (int j = 0; j <= i; ++j)
          EXPECT_EQ(batch.GetString(section, "k" + std::to_string(j), ""), std::to_string(j));
      }
    });
  }
  for (auto& th : threads) th.join();
  const plat::ProfileFile all(file);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kKeys; ++i)
      EXPECT_EQ(all.GetString("T" + std::to_string(t), "k" + std::to_string(i), ""), std::to_string(i));
}

// ---- Batched writes --------------------------------------------------------------

// What settings files hold besides keys: a byte-order mark, a key before any
// section, comments, blank lines, a section twice, a section without keys,
// code page 932 text and no final line end.
const std::string kMixedFile =
    "\xEF\xBB\xBForphan=1\r\n; head\r\n[A]\r\nk=1\r\n\r\nj=2\r\n; tail of A\r\n[B]\r\n[a]\r\nk=dup\r\n"
    "[\x93\xFA\x96\x7B]\r\nname=\x93\xFA\x96\x7B\r\nlast=1";

TEST(ProfileBatchedWrites, ABatchWritesWhatOneWriteAtATimeWrites) {
  // The same random writes one replace at a time, each on a new parse of the
  // file, and in one batch: the same bytes, and the batch reads before its
  // commit what a new parse of the file reads.
  const char* sections[] = {"A", "a", "B", "\xE6\x97\xA5\xE6\x9C\xAC", "New", "Other"};
  const char* keys[] = {"k", "K", "j", "name", "last", "x", "y", "orphan"};
  const char* values[] = {"1", "v", "", "  spaced  ", "\"quoted\"", "\xE6\x97\xA5", nullptr};
  // A fixed seed gives the same sequence of writes on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(38);
  const auto pick = [&rng](const auto& table) { return table[rng() % std::size(table)]; };
  TempDir dir;
  const std::string one = dir / "one.ini", batched = dir / "batched.ini";
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    WriteBytes(one, kMixedFile);
    WriteBytes(batched, kMixedFile);
    plat::ProfileFile batch(batched, plat::ProfileWrites::Batched);
    for (int w = 0; w < 25; ++w) {
      const char* section = pick(sections);
      // About one draw in forty is a null key, which deletes the section. More of them would keep
      // the file too empty to test the other paths.
      const char* key = rng() % 40 == 0 ? nullptr : pick(keys);  // now and then a whole section goes
      const char* value = key != nullptr ? pick(values) : nullptr;
      plat::FlushProfileCache(one);  // each write on a parse made from the file
      // The two results are compared with each other, so a write that one route accepts and the
      // other refuses fails here, before the files are compared.
      ASSERT_EQ(plat::WritePrivateProfileString(section, key, value, one), batch.WriteString(section, key, value));
    }
    EXPECT_EQ(ReadBytes(batched), kMixedFile) << "nothing reaches the disk before the commit";
    // Makes the comparison object parse what is on disk instead of taking a parse kept from the
    // last write.
    plat::FlushProfileCache(one);
    const plat::ProfileFile written(one);
    EXPECT_EQ(batch.SectionNames(), written.SectionNames());
    for (const char* section : sections) {
      EXPECT_EQ(batch.KeyNames(section), written.KeyNames(section));
      // The default "-" is not among the values written, so a deleted key and a key with an empty
      // value cannot pass for each other.
      for (const char* key : keys) ASSERT_EQ(batch.GetString(section, key, "-"), written.GetString(section, key, "-"));
    }
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ(ReadBytes(batched), ReadBytes(one));
  }
}

TEST(ProfileBatchedWrites, TheFileStaysAsItWasUntilTheCommitReplacesIt) {
  TempDir dir;
  const std::string file = dir / "b.ini";
  const std::string before = "[A]\r\nk=1\r\n";
  WriteBytes(file, before);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The inode number tells a replaced file from an untouched one: a replace renames a new file
  // over the old, and both exist at that moment, so the number must change.
  const ino_t original = st.st_ino;

  plat::ProfileFile batch(file, plat::ProfileWrites::Batched);
  // A commit with no writes behind it succeeds, so callers need not ask first whether something is
  // pending.
  EXPECT_TRUE(batch.Commit()) << "nothing to commit";
  ASSERT_TRUE(batch.WriteString("A", "k", "2"));
  ASSERT_TRUE(batch.WriteString("B", "n", "new"));
  // Refused as a write one at a time is.
  EXPECT_FALSE(batch.WriteString("A", "k", "x\r\n[DataManager]\r\nBoardConfig=7"));
  EXPECT_FALSE(batch.WriteString(nullptr, "k", "1"));
  // The two refused writes above must not discard the two accepted before them, nor be added to
  // the batch.
  EXPECT_TRUE(batch.HasPendingWrites());
  EXPECT_EQ(batch.GetString("A", "k", ""), "2");
  EXPECT_EQ(plat::ProfileFile(file).GetString("A", "k", ""), "1");
  EXPECT_EQ(plat::GetProfileString("B", "n", "none", file), "none");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, original);
  EXPECT_EQ(ReadBytes(file), before);

  ASSERT_TRUE(batch.Commit());
  EXPECT_FALSE(batch.HasPendingWrites());
  EXPECT_EQ(ReadBytes(file), "[A]\r\nk=2\r\n[B]\r\nn=new\r\n");
  EXPECT_EQ(plat::GetProfileString("B", "n", "none", file), "new");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const ino_t committed = st.st_ino;
  EXPECT_NE(committed, original);

  // Values as the file holds them already: no replace at all.
  ASSERT_TRUE(batch.WriteString("A", "k", "2"));
  ASSERT_TRUE(batch.Commit());
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Equal bytes alone would not prove this, since a replace with the same contents leaves them
  // equal too; the unchanged inode does.
  EXPECT_EQ(st.st_ino, committed);

  // A batch dropped without its commit writes nothing.
  {
    plat::ProfileFile dropped(file, plat::ProfileWrites::Batched);
    ASSERT_TRUE(dropped.WriteString("A", "k", "lost"));
  }
  EXPECT_EQ(plat::GetProfileString("A", "k", "", file), "2");
  EXPECT_EQ(plat::ListFolder(dir.path(), plat::ListKind::All), (std::vector<std::string>{"b.ini"}));
}

TEST(ProfileBatchedWrites, AFailedReplaceLeavesThePreviousFileWholeAndTheBatchCanRetry) {
  TempDir dir;
  const std::string file = dir / "big.ini";
  std::string before;
  for (int s = 0; s < 10; ++s) {
    before += "[S" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 70; ++k) before += "Key" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
  }
  WriteBytes(file, before);
  // Ten sections of 70 keys make a file far beyond the 64 bytes allowed below, so the commit is
  // bound to fail while writing and not at the rename.
  plat::ProfileFile batch(file, plat::ProfileWrites::Batched);
  for (int s = 0; s < 10; ++s)
    for (int k = 0; k < 70; ++k)
      ASSERT_TRUE(batch.WriteString(("S" + std::to_string(s)).c_str(), ("Key" + std::to_string(k)).c_str(), "new"));
  {
    // The disk takes no more than a few bytes: the temporary file cannot be written.
    testsupport::FileSizeLimit full(64);
    EXPECT_FALSE(batch.Commit());
  }
  // The new contents go to a temporary file first and the target is touched only by the final
  // rename, so a write that fails midway leaves the old bytes. The partial temporary file has to
  // be removed as well.
  EXPECT_EQ(ReadBytes(file), before);
  EXPECT_EQ(plat::ListFolder(dir.path(), plat::ListKind::All), (std::vector<std::string>{"big.ini"}));
  EXPECT_EQ(plat::GetProfileString("S9", "Key69", "", file), "69");
  // A failed commit keeps its writes and the batch still reads them, while everyone else still
  // reads the old file. The caller can therefore commit again without repeating the 700 writes, as
  // done next.
  EXPECT_TRUE(batch.HasPendingWrites());
  EXPECT_EQ(batch.GetString("S9", "Key69", ""), "new");

  ASSERT_TRUE(batch.Commit());
  EXPECT_EQ(plat::GetProfileString("S0", "Key0", "", file), "new");
  EXPECT_EQ(plat::GetProfileString("S9", "Key69", "", file), "new");
}

TEST(ProfileBatchedWrites, WritesMadeMeanwhileByOthersAreKept) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    // Runs after the batch has taken its writes and before its commit, so the batch was made on a
    // version that is out of date by then.
    std::function<void(const std::string&)> meanwhile;
  };
  // In the first two cases the others also set the key the batch writes. The batch wins that key
  // because its commit comes last, but their "other" must survive, so a commit has to apply its
  // writes to the current file and not put back the version it started from.
  const Case cases[] = {
      {"through the layer", "[A]\r\nk=1\r\n",
       [](const std::string& f) {
         ASSERT_TRUE(plat::WritePrivateProfileString("A", "other", "o", f));
         ASSERT_TRUE(plat::WritePrivateProfileString("A", "k", "theirs", f));
       }},
      {"by another program", "[A]\r\nk=1\r\n",
       [](const std::string& f) { WriteBytes(f, "[A]\r\nk=theirs\r\nother=o\r\n"); }},
      {"created meanwhile", nullptr,
       [](const std::string& f) { ASSERT_TRUE(plat::WritePrivateProfileString("A", "other", "o", f)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir / "shared.ini";
    if (c.before != nullptr) WriteBytes(file, c.before);
    plat::ProfileFile batch(file, plat::ProfileWrites::Batched);
    ASSERT_TRUE(batch.WriteString("A", "k", "mine"));
    ASSERT_TRUE(batch.WriteString("B", "n", "1"));
    c.meanwhile(file);
    ASSERT_TRUE(batch.Commit());
    EXPECT_EQ(plat::GetProfileString("A", "k", "", file), "mine");
    EXPECT_EQ(plat::GetProfileString("A", "other", "", file), "o");
    EXPECT_EQ(plat::GetProfileString("B", "n", "", file), "1");
    // The commit also brings the object's own view up to date, including a key it never wrote.
    EXPECT_EQ(batch.GetString("A", "other", ""), "o");
  }
}

// ---- A kept file that goes ------------------------------------------------------

// The program's settings file deleted (or replaced) while the program runs,
// then written at its exit: one write at a time or a batch made before or
// after it went.
TEST(ProfileKept, AFileThatWentIsWrittenAgainWithWhatWasReadOfIt) {
  const std::string read =
      "; the instrument's limits\r\n[Monochromator]\r\nMinWL=200.0\r\nMaxWL=900.0\r\n[A]\r\nk=1\r\n";
  struct Case {
    const char* name;
    // Whether the layer is told to hold on to the contents of this file; without that, a file that
    // went is started anew from the write alone.
    bool keep;
    std::function<void(const std::string&)> meanwhile;  // after the read, before the writes
    bool batchFirst;                                    // the batch is made before meanwhile
    // Gets both the file name and a batch, so a single write and a batch fit the same table; the
    // single writes ignore the batch, which then has nothing to commit.
    std::function<bool(const std::string&, plat::ProfileFile*)> write;
    std::string after;
    // Whether the program's log must say that the file was gone. It is false when another file
    // took its place or when the file was not kept.
    bool logged;
  };
  auto gone = [](const std::string& f) { ASSERT_EQ(::unlink(f.c_str()), 0); };
  auto one = [](const std::string& f, plat::ProfileFile*) { return plat::WritePrivateProfileString("A", "k", "2", f); };
  // Stops at the first step that fails, so true means that both writes were taken and the commit
  // went through.
  auto batch = [](const std::string&, plat::ProfileFile* b) {
    return b->WriteString("A", "k", "2") && b->WriteString("B", "n", "new") && b->Commit();
  };
  const std::string kept =
      "; the instrument's limits\r\n[Monochromator]\r\nMinWL=200.0\r\nMaxWL=900.0\r\n[A]\r\nk=2\r\n";
  // A write of the value already held must still bring the file back: with the file gone, "nothing
  // changed" is no reason to skip the replace. A file that was replaced is not gone, so its new
  // contents are the base and the kept ones are not mixed in.
  const Case cases[] = {
      {"one write", true, gone, false, one, kept, true},
      {"a batch made before it went", true, gone, true, batch, kept + "[B]\r\nn=new\r\n", true},
      {"a batch made after it went", true, gone, false, batch, kept + "[B]\r\nn=new\r\n", true},
      {"a value it held already", true, gone, false,
       [](const std::string& f, plat::ProfileFile*) { return plat::WritePrivateProfileString("A", "k", "1", f); }, read,
       true},
      {"replaced by another file", true, [](const std::string& f) { WriteBytes(f, "[Other]\r\nx=y\r\n"); }, false, one,
       "[Other]\r\nx=y\r\n[A]\r\nk=2\r\n", false},
      {"a file not kept", false, gone, false, one, "[A]\r\nk=2\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testsupport::ProgramLog log;
    const std::string file = dir / "Lumivex.ini";
    WriteBytes(file, read);
    // Read before it is kept too, as the program's start reads it.
    EXPECT_EQ(plat::GetProfileString("Monochromator", "MaxWL", "", file), "900.0");
    if (c.keep) plat::KeepProfileContents(file);
    std::optional<plat::ProfileFile> b;
    if (c.batchFirst) b.emplace(file, plat::ProfileWrites::Batched);
    c.meanwhile(file);
    // Made here only if the case did not ask for it earlier, so the batch starts on the missing or
    // replaced file. Which of the two moments it is made at must not alter the result.
    if (!b) b.emplace(file, plat::ProfileWrites::Batched);
    EXPECT_TRUE(c.write(file, &*b));
    EXPECT_EQ(ReadBytes(file), c.after);
    EXPECT_EQ(log.Text().find("Settings file " + file + " was gone") != std::string::npos, c.logged) << log.Text();
    // Ends the keeping, so that the contents held for this case do not stay in the layer while
    // later cases and tests run.
    plat::KeepProfileContents(file, false);
  }
}

// ---- Size cap ------------------------------------------------------------------

TEST(ProfileSizeCap, AFileOverTheCapIsNeitherReadNorReplaced) {
  TempDir dir;
  const std::string file = dir / "huge.zel";
  WriteBytes(file, "[S]\r\nk=1\r\n");
  // Sparse: costs no disk and no read, since the size alone refuses it.
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(plat::kMaxProfileFileBytes) + 1), 0);
  const plat::ProfileFile f(file);
  // The flag is what tells this file from a missing one, since reads of both give the default.
  EXPECT_TRUE(f.Unreadable());
  EXPECT_EQ(f.GetString("S", "k", "def"), "def");
  EXPECT_EQ(plat::GetProfileString("S", "k", "def", file), "def");
  EXPECT_TRUE(plat::ProfileSectionNames(file).empty());
  // The write is refused because the contents were never read: a rewrite from an empty parse would
  // throw away all the file holds.
  EXPECT_FALSE(plat::WritePrivateProfileString("S", "k", "2", file));
  plat::ProfileFile w(file);
  EXPECT_FALSE(w.WriteString("S", "k", "2"));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The size is still one byte over the cap, so neither of the two refused writes replaced or
  // shortened the file.
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), plat::kMaxProfileFileBytes + 1);

  // At the cap it is read.
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(plat::kMaxProfileFileBytes)), 0);
  // The cap itself is allowed and one byte more is not. The first ten bytes still hold the section
  // and key, and the zero bytes that fill up the rest do not disturb them.
  EXPECT_EQ(plat::ProfileFile(file).GetString("S", "k", "def"), "1");
}

TEST(ProfileSizeCap, AWriteThatWouldPassTheCapFailsAndKeepsTheFile) {
  TempDir dir;
  const std::string file = dir / "grow.ini";
  const std::string before = "[S]\r\nk=1\r\n";
  WriteBytes(file, before);
  // The value alone is as long as the cap, so with its section, key and line ends the new file
  // must pass it.
  const std::string big(plat::kMaxProfileFileBytes, 'x');
  EXPECT_FALSE(plat::WritePrivateProfileString("S", "big", big.c_str(), file));
  EXPECT_EQ(ReadBytes(file), before);
  // The refused text must not stay in the cache either, or reads would show a state that never
  // reached the disk.
  EXPECT_EQ(plat::GetProfileString("S", "k", "", file), "1");
}

// ---- System profile ----------------------------------------------------------

TEST(SystemProfile, EmptyFileNameUsesTheUsersConfigFolder) {
  TempDir dir;
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1), 0);
  // The path follows the environment at the time of the call, which is why changing the variables
  // between the checks below is enough to move it.
  EXPECT_EQ(plat::SystemProfilePath(), dir / "Lumivex/system.ini");
  // The empty file name selects the system profile. Its subfolder is missing from the new
  // temporary folder and has to be made on the way, unlike the folder of a named file, where a
  // missing one makes the write fail.
  ASSERT_TRUE(plat::WritePrivateProfileString("Lumivex", "LANGUAGE", "EN", ""));
  EXPECT_EQ(ReadBytes(dir / "Lumivex/system.ini"), "[Lumivex]\r\nLANGUAGE=EN\r\n");
  EXPECT_EQ(plat::GetProfileString("lumivex", "language", "JP", ""), "EN");

  // A relative XDG_CONFIG_HOME is not used.
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", "relative", 1), 0);
  ASSERT_EQ(::setenv("HOME", dir.path().c_str(), 1), 0);
  EXPECT_EQ(plat::SystemProfilePath(), dir / ".config/Lumivex/system.ini");
  ::unsetenv("XDG_CONFIG_HOME");
}

// ---- Numbers under a comma-decimal locale ------------------------------------

TEST(ProfileLocale, NumbersReadBackTheSameUnderACommaLocale) {
  // Which locales are installed, and how their names are spelled, differs between systems, so
  // several are tried.
  const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8",  "fr_FR.UTF-8", "fr_FR.utf8",  "nl_NL.UTF-8",
                              "it_IT.UTF-8", "es_ES.UTF-8", "ru_RU.UTF-8", "pt_BR.UTF-8", "de_DE"};
  // Copied into a string because later setlocale calls may overwrite the text the pointer refers
  // to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* found = nullptr;
  for (const char* name : candidates) {
    // A locale that can be set may still use a point, so the separator itself is checked. The call
    // that succeeds leaves its locale in force, so the numbers below are formatted under the comma
    // locale as well as read under it.
    if (std::setlocale(LC_ALL, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      found = name;
      break;
    }
  }
  if (found == nullptr) {
    // The search may have left one of the tried locales set, so the first one is put back before
    // the test is skipped.
    std::setlocale(LC_ALL, saved.c_str());
    GTEST_SKIP() << "no comma-decimal locale is installed (tried de_DE.UTF-8, fr_FR.UTF-8 and others)";
  }
  TempDir dir;
  const std::string file = dir / "locale.ini";
  // Ten decimals are enough for each of these to come back as the same double; the smallest is
  // written as 0.0000001500.
  const double values[] = {0.5, -1234.56789, 1.5e-7, 299792458.0};
  for (int i = 0; i < 4; ++i) {
    const std::string key = "v" + std::to_string(i);
    ASSERT_TRUE(plat::WritePrivateProfileString("N", key.c_str(), plat::Format("%.10lf", values[i]).c_str(), file));
  }
  ASSERT_TRUE(plat::WritePrivateProfileString("N", "half", plat::Format("%lf", 0.5).c_str(), file));
  const std::string text = ReadBytes(file);
  std::setlocale(LC_ALL, found);
  EXPECT_EQ(plat::GetProfileString("N", "half", "", file), "0.500000");
  for (int i = 0; i < 4; ++i) {
    const std::string v = plat::GetProfileString("N", "v" + std::to_string(i), "", file);
    EXPECT_DOUBLE_EQ(plat::AtoF(v.c_str()), values[i]) << v;
  }
  std::setlocale(LC_ALL, saved.c_str());
  // Done after the old locale is back, on the bytes taken earlier. A comma in the file would mean
  // that the formatting followed the locale, and a reader expecting a point would stop at it.
  EXPECT_EQ(text.find(','), std::string::npos) << text;
}

// ---- A writer killed at random moments ---------------------------------------

// The child rewrites every key in turn with increasing generations; whatever
// moment it dies at, the file must hold one complete state: every key, and
// values that are generation g for a prefix of the keys and g-1 after it.
TEST(ProfileCrash, KilledWriterLeavesOldOrNewFile) {
  TempDir dir;
  const std::string file = dir / "crash.ini";
  // One pass over the keys takes 40 separate replaces, so a kill is likely to fall in the middle
  // of a generation and not between two.
  constexpr int kKeys = 40;
  for (int i = 0; i < kKeys; ++i)
    ASSERT_TRUE(plat::WritePrivateProfileString("S", ("key" + std::to_string(i)).c_str(), "0", file));

  // The seed fixes the delays drawn for the kills, though where the child stands at that time
  // still depends on the machine.
  std::mt19937 rng(12345);
  for (int round = 0; round < 6; ++round) {
    // Empties the cache before the fork, so the child starts from the file that the last killed
    // writer left and not from a parse inherited from this process.
    plat::FlushProfileCache();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Go on where the last writer stopped: the first key still behind key0.
      const auto keyName = [](int i) { return "key" + std::to_string(i); };
      // The first key is written first in each pass, so it holds the newest generation. With key0
      // to key6 at 5 and the rest at 4, the search stops at 7 and the child goes on with key7 = 5.
      // Starting over with a new generation would leave three generations in the file and break
      // the check below.
      int gen = plat::GetPrivateProfileInt("S", "key0", 0, file);
      int i = 1;
      while (i < kKeys && plat::GetPrivateProfileInt("S", keyName(i).c_str(), 0, file) == gen) ++i;
      // All keys are level, so the last pass was complete and the next generation starts at the
      // first key.
      if (i == kKeys) {
        i = 0;
        ++gen;
      }
      // Has no end: the child leaves it only by being killed, so it never runs the checks meant
      // for the parent. The index goes back to 0 after the first pass, which may have started in
      // the middle.
      for (;; ++gen, i = 0)
        for (; i < kKeys; ++i)
          plat::WritePrivateProfileString("S", keyName(i).c_str(), std::to_string(gen).c_str(), file);
    }
    ::usleep(std::uniform_int_distribution<int>(2000, 30000)(rng));
    ::kill(pid, SIGKILL);
    // Waiting for the child makes sure that it is gone and the file is at rest before it is read.
    int status = 0;
    ::waitpid(pid, &status, 0);

    plat::FlushProfileCache();
    const std::string text = ReadBytes(file);
    // Guards the substr below: with fewer than two bytes the subtraction would wrap round and
    // substr would throw.
    ASSERT_GE(text.size(), 2u);
    ASSERT_EQ(text.substr(0, 5), "[S]\r\n");
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::vector<std::string> keys = plat::ProfileKeyNames("S", file);
    ASSERT_EQ(keys.size(), static_cast<std::size_t>(kKeys)) << text;
    // The default of -1 is never written, so a missing key cannot pass for a generation.
    const int first = plat::GetPrivateProfileInt("S", "key0", -1, file);
    bool dropped = false;
    for (int i = 0; i < kKeys; ++i) {
      const int v = plat::GetPrivateProfileInt("S", ("key" + std::to_string(i)).c_str(), -1, file);
      // The drop may happen once. With key0 at 5, the values 5 5 4 4 pass; in 5 4 5 the third
      // fails, since 4 is expected from the drop on. A key that was written out of turn or fell
      // back shows up this way.
      if (v == first - 1 && !dropped) dropped = true;
      ASSERT_EQ(v, dropped ? first - 1 : first) << "round " << round << ":\n" << text;
    }
  }
}

// The same for a large file written whole: never a mix or a cut.
TEST(ProfileCrash, KilledWholeFileWriterLeavesOldOrNewFile) {
  TempDir dir;
  const std::string file = dir / "big.dat";
  // The two texts differ in both letter and length (1048576 and 1048583 bytes), so a cut file, or
  // the head of one with the tail of the other, equals neither.
  const std::string a(1 << 20, 'a'), b((1 << 20) + 7, 'b');
  ASSERT_TRUE(plat::WriteFileAtomic(file, a));
  std::mt19937 rng(777);
  for (int round = 0; round < 10; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Starts with the text the file does not hold at first, then alternates until the kill, so
      // the contents change with each replace.
      for (int i = 0;; ++i) plat::WriteFileAtomic(file, (i & 1) ? a : b);
    }
    ::usleep(std::uniform_int_distribution<int>(1000, 20000)(rng));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string got = ReadBytes(file);
    ASSERT_TRUE(got == a || got == b) << "round " << round << ": " << got.size() << " bytes";
  }
}

}  // namespace
