/*
 * Checks the typed INI reader and writer CTesselIO and the integer-list functions beside it. Each
 * test works on one settings file in a temporary folder, fills it with Put or through the writers,
 * and compares values, return codes or the exact bytes. Readers return 1 and set the caller's
 * variable when a value is found, and return 0 and leave it alone otherwise. A CTesselIO object
 * acts as one batch: it keeps the file version it started with plus its own writes, and it
 * remembers a failed write.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "records_test_support.h"
#include "app/data/TesselIO.h"
#include "platform/core/profile.h"

using namespace records_test;

namespace {

// The TempDir member also redirects the system profile, so even the test with an empty file name
// stays inside the folder.
class TesselIOTest : public ::testing::Test {
 protected:
  void SetUp() override { file = dir.File("settings.ini"); }
  // Goes through WriteFile, whose cache flush keeps a following CTesselIO from seeing an older
  // version of the file.
  void Put(const std::string& text) { WriteFile(file, text); }
  TempDir dir;
  std::string file;
};

TEST_F(TesselIOTest, MissingEmptyAndMarkerValuesLeaveTheCallerValue) {
  Put(CrLf({"[S]", "Empty=", "Marker=__CTESSELIO_ERROR_CODE_STRING__", "Spaces=   "}));
  const CTesselIO io(file);
  // Four ways of having no value: no key, nothing after the equals sign, the reader's own error
  // marker, and only blanks. The preset values must survive all of them.
  for (const char* key : {"Absent", "Empty", "Marker", "Spaces"}) {
    SCOPED_TRACE(key);
    std::string s = "keep";
    int i = 7;
    double d = 2.5;
    uint32_t u = 9;
    EXPECT_EQ(io.ReadString("S", key, s), 0);
    EXPECT_EQ(io.ReadInt("S", key, &i), 0);
    EXPECT_EQ(io.ReadDouble("S", key, &d), 0);
    EXPECT_EQ(io.ReadULong("S", key, &u), 0);
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(u, 9u);
  }
  // A missing file and a missing section behave the same.
  int i = 3;
  EXPECT_EQ(io.ReadInt("Nope", "Empty", &i), 0);
  EXPECT_EQ(CTesselIO(dir.File("absent.ini")).ReadInt("S", "Empty", &i), 0);
  EXPECT_EQ(i, 3);
  // No section or key names: nothing read.
  EXPECT_EQ(io.ReadInt(nullptr, "Empty", &i), 0);
  EXPECT_EQ(io.ReadInt("S", nullptr, &i), 0);
}

TEST_F(TesselIOTest, ValuesAreCutAtTheFirstTab) {
  // Lead has a tab as its first character, so the cut leaves an empty string. Unlike the empty
  // value in the test above, this counts as found: the result is 1, the string is overwritten and
  // the number becomes 0.
  Put(CrLf({"[S]", "Num=12\tcomment", "Lead=\tafter"}));
  const CTesselIO io(file);
  int n = 0;
  EXPECT_EQ(io.ReadInt("S", "Num", &n), 1);
  EXPECT_EQ(n, 12);
  std::string s = "keep";
  EXPECT_EQ(io.ReadString("S", "Lead", s), 1);
  EXPECT_EQ(s, "");
  n = 5;
  EXPECT_EQ(io.ReadInt("S", "Lead", &n), 1);
  EXPECT_EQ(n, 0);
}

TEST_F(TesselIOTest, NumericReadersConvertAsTheWindowsRuntime) {
  struct Case {
    const char* text;
    int asInt;
    double asDouble;
    uint32_t asULong;
    uint8_t asByte;
  };
  // Integers stop at the first character that does not fit and saturate at the int limits, while
  // doubles also take the exponent. As unsigned, -1 wraps to 4294967295. In each row the byte is
  // the low 8 bits of the unsigned value, so 300 gives 300 - 256 = 44 and -99999999999 gives 255.
  const Case cases[] = {
      {"12.7", 12, 12.7, 12u, 12},
      {"1.5e3x", 1, 1500.0, 1u, 1},
      {"-1", -1, -1.0, 4294967295u, 255},
      {"300", 300, 300.0, 300u, 44},
      {"abc", 0, 0.0, 0u, 0},
      {"99999999999", 2147483647, 99999999999.0, 4294967295u, 255},
      {"-99999999999", INT32_MIN, -99999999999.0, 4294967295u, 255},
      {"  +42", 42, 42.0, 42u, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Put(CrLf({"[S]", std::string("V=") + c.text}));
    const CTesselIO io(file);
    // The start values appear in no row, so a reader that returns 1 without storing anything is
    // caught.
    int i = -5;
    double d = -5;
    uint32_t u = 5;
    uint8_t b = 5;
    float f = -5;
    int32_t l = -5;
    // Text without digits, such as "abc", also returns 1. A 1 means that a value was present, not
    // that it was a number.
    ASSERT_EQ(io.ReadInt("S", "V", &i), 1);
    ASSERT_EQ(io.ReadDouble("S", "V", &d), 1);
    ASSERT_EQ(io.ReadFloat("S", "V", &f), 1);
    ASSERT_EQ(io.ReadULong("S", "V", &u), 1);
    ASSERT_EQ(io.ReadByte("S", "V", &b), 1);
    EXPECT_EQ(i, c.asInt);
    EXPECT_DOUBLE_EQ(d, c.asDouble);
    EXPECT_FLOAT_EQ(f, static_cast<float>(c.asDouble));
    EXPECT_EQ(u, c.asULong);
    EXPECT_EQ(b, c.asByte);
    EXPECT_EQ(io.ReadLong("V", &l), 0) << "long keys live in DataManager only";
  }
}

TEST_F(TesselIOTest, WritersUseTheFixedFormatsAndLongsGoToDataManager) {
  CTesselIO io(file);
  ASSERT_EQ(io.WriteDouble("S", "D", 0.5), 1);
  ASSERT_EQ(io.WriteDoublePrecise("S", "P", 0.5), 1);
  ASSERT_EQ(io.WriteFloat("S", "F", 0.1f), 1);
  ASSERT_EQ(io.WriteULong("S", "U", 4294967295u), 1);
  ASSERT_EQ(io.WriteInt("S", "I", -3), 1);
  ASSERT_EQ(io.WriteByte("S", "B", 200), 1);
  ASSERT_EQ(io.WriteString("S", "Str", "a b"), 1);
  ASSERT_EQ(io.WriteLong("L", -7), 1);
  // Plain doubles and floats get six decimals, the precise writer ten. WriteLong takes no section
  // name and its key lands in [DataManager]. Sections and keys appear in the order they were first
  // written.
  EXPECT_EQ(ReadFile(file), CrLf({"[S]", "D=0.500000", "P=0.5000000000", "F=0.100000", "U=4294967295", "I=-3", "B=200",
                                  "Str=a b", "[DataManager]", "L=-7"}));
  int32_t l = 0;
  EXPECT_EQ(io.ReadLong("L", &l), 1);
  EXPECT_EQ(l, -7);
}

TEST_F(TesselIOTest, LineBreaksCannotForgeLinesOrSections) {
  CTesselIO io(file);
  ASSERT_EQ(io.WriteString("S", "Name", "safe"), 1);
  // The value is refused as a whole, not trimmed at the break, so the earlier "safe" stays in the
  // file.
  EXPECT_EQ(io.WriteString("S", "Name", "x\r\n[DataManager]\r\nBoardConfig=3"), 0);
  // The explicit length is needed; built from the bare literal, the string would end at the NUL
  // and be just "a".
  EXPECT_EQ(io.WriteString("S", "Name", std::string("a\0b", 3)), 0);
  EXPECT_EQ(io.WriteInt("S\n[X]", "K", 1), 0);
  EXPECT_EQ(ReadFile(file), CrLf({"[S]", "Name=safe"}));
}

TEST_F(TesselIOTest, LongValuesArriveCutTo1023Bytes) {
  CTesselIO io(file);
  const std::string longValue(1500, 'x');
  ASSERT_EQ(io.WriteString("S", "K", longValue), 1);
  std::string s;
  // The read still returns 1 although 477 of the 1500 bytes are dropped, so a caller cannot detect
  // the cut from the result.
  ASSERT_EQ(io.ReadString("S", "K", s), 1);
  EXPECT_EQ(s, std::string(1023, 'x'));
}

TEST_F(TesselIOTest, EmptyFileNameUsesTheSystemProfile) {
  CTesselIO io("");
  ASSERT_EQ(io.WriteInt("Sys", "K", 42), 1);
  int v = 0;
  EXPECT_EQ(io.ReadInt("Sys", "K", &v), 1);
  EXPECT_EQ(v, 42);
  const std::string sys = plat::SystemProfilePath();
  // rfind with position 0 tests for a prefix: the profile path must begin with the temporary
  // folder, or the test would be writing to the user's real configuration.
  EXPECT_EQ(sys.rfind(dir.path(), 0), 0u) << sys;
  EXPECT_NE(ReadFile(sys).find("K=42"), std::string::npos);
}

TEST_F(TesselIOTest, NumbersStayInTheCLocaleUnderACommaLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // A copy is kept because the text behind the returned pointer may change with the next setlocale
  // call.
  const std::string saved = old ? old : "C";
  // The second name is tried only if the first fails. When the test is skipped both calls have
  // failed, so the locale is still unchanged and needs no restoring.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "de_DE") == nullptr)
    GTEST_SKIP() << "no comma-decimal locale installed";
  CTesselIO io(file);
  io.WriteDouble("S", "D", 1234.5);
  double d = 0;
  io.ReadDouble("S", "D", &d);
  // The locale belongs to the whole process, so it is put back before the checks. Formatting that
  // followed it would have stored 1234,500000.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(ReadFile(file), CrLf({"[S]", "D=1234.500000"}));
  EXPECT_EQ(d, 1234.5);
}

TEST_F(TesselIOTest, IntListsCloseUpOverMissingEntriesAndRefuseBadCounts) {
  // In [L] the entry Item01 is absent, so three announced items give the two-element list {7, 9}
  // and still return 1. [Empty] has a usable count but no usable item, which gives 0.
  Put(CrLf({"[L]", "Count=3", "Item00=7", "Item02=9", "[Zero]", "Count=0", "Item00=1", "[Neg]", "Count=-4", "Item00=1",
            "[Huge]", "Count=2000000000", "Item00=1", "[Empty]", "Count=2", "Item00=", "Item01="}));
  std::vector<int32_t> list{1, 2, 3};
  EXPECT_EQ(ReadIntArrayFromIni(list, file, "L", "Count", "Item%02d"), 1);
  EXPECT_EQ(list, (std::vector<int32_t>{7, 9}));
  for (const char* section : {"Zero", "Neg", "Huge", "Empty", "Missing"}) {
    SCOPED_TRACE(section);
    // Refilled for each section, since a failed read must also empty the list and not leave old
    // elements behind.
    list = {1, 2, 3};
    EXPECT_EQ(ReadIntArrayFromIni(list, file, section, "Count", "Item%02d"), 0);
    EXPECT_TRUE(list.empty());
  }
}

TEST_F(TesselIOTest, IntListsWriteTheirCountThenEachElement) {
  const std::string out = dir.File("list.ini");
  // An empty list is a valid write and returns 1, while reading a section with Count=0 returns 0.
  // The item pattern is a printf format that receives the index, starting from 0.
  EXPECT_EQ(WriteIntArrayToIni({}, out, "E", "Count", "Item%02d"), 1);
  EXPECT_EQ(WriteIntArrayToIni({300, -5, 420}, out, "L", "Count", "Item%02d"), 1);
  EXPECT_EQ(ReadFile(out), CrLf({"[E]", "Count=0", "[L]", "Count=3", "Item00=300", "Item01=-5", "Item02=420"}));
  std::vector<int32_t> back;
  EXPECT_EQ(ReadIntArrayFromIni(back, out, "L", "Count", "Item%02d"), 1);
  EXPECT_EQ(back, (std::vector<int32_t>{300, -5, 420}));
  // A write that fails (the folder does not exist) reports it.
  EXPECT_EQ(WriteIntArrayToIni({1}, dir.File("none/x.ini"), "L", "Count", "Item%02d"), 0);
}

// ---- One object, one batch ---------------------------------------------------

TEST_F(TesselIOTest, ABatchReadsOneVersionAndTheNextBatchSeesEdits) {
  Put(CrLf({"[S]", "A=1", "B=1"}));
  const CTesselIO batch(file);
  int a = 0;
  ASSERT_EQ(batch.ReadInt("S", "A", &a), 1);
  // Another program rewrites the file between two reads of the batch (the
  // same size, within the same clock tick).
  testsupport::WriteBytes(file, CrLf({"[S]", "A=2", "B=2"}));
  // The rewrite above uses WriteBytes directly, without the cache flush in WriteFile, as a foreign
  // program would. Neither size nor timestamp need differ, so a new object must not rely on them
  // alone to notice the edit.
  int b = 0;
  EXPECT_EQ(batch.ReadInt("S", "B", &b), 1);
  EXPECT_EQ(b, 1) << "a batch reads one version of the file";
  const CTesselIO next(file);
  EXPECT_EQ(next.ReadInt("S", "A", &a), 1);
  EXPECT_EQ(a, 2);
}

TEST_F(TesselIOTest, ABatchSeesItsOwnWritesAndOthersDoNotChangeIt) {
  Put(CrLf({"[S]", "A=1"}));
  // The reader has read nothing before the writer changes the file, yet it later returns the old
  // A. Its version is therefore fixed at construction, not at the first read.
  const CTesselIO reader(file);
  CTesselIO writer(file);
  ASSERT_EQ(writer.WriteInt("S", "A", 5), 1);
  ASSERT_EQ(writer.WriteInt("T", "New", 6), 1);
  int v = 0;
  EXPECT_EQ(writer.ReadInt("S", "A", &v), 1);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(writer.ReadInt("T", "New", &v), 1);
  EXPECT_EQ(v, 6);
  EXPECT_EQ(reader.ReadInt("S", "A", &v), 1);
  EXPECT_EQ(v, 1);
  // The new section exists on disk by now, but not in the version this object holds.
  EXPECT_EQ(reader.ReadInt("T", "New", &v), 0);
}

TEST_F(TesselIOTest, WriteStatusIsFalseOnceAnyWriteOfTheBatchFailed) {
  struct Case {
    const char* name;
    // Each entry makes exactly one call that must fail, so a lost failure can be traced to its
    // cause.
    std::function<int(CTesselIO&)> failing;
  };
  const Case cases[] = {
      {"line break in value", [](CTesselIO& io) { return io.WriteString("S", "K", "a\nb"); }},
      {"NUL in value", [](CTesselIO& io) { return io.WriteString("S", "K", std::string("a\0b", 3)); }},
      {"no key", [](CTesselIO& io) { return io.WriteInt("S", nullptr, 1); }},
      {"no section", [](CTesselIO& io) { return io.WriteDouble(nullptr, "K", 1.0); }},
      {"line break in key", [](CTesselIO& io) { return io.WriteLong("K\r\n[X]", 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTesselIO io(file);
    EXPECT_EQ(io.WriteStatus(), 1);
    EXPECT_EQ(io.WriteInt("S", "Before", 1), 1);
    EXPECT_EQ(c.failing(io), 0);
    // A later success does not clear the failure: WriteStatus covers the whole life of the object,
    // while the single calls report only themselves.
    EXPECT_EQ(io.WriteInt("S", "After", 2), 1);
    EXPECT_EQ(io.WriteStatus(), 0);
    // The status belongs to the object, not the file, so a new object on the same path starts at
    // 1.
    EXPECT_EQ(CTesselIO(file).WriteStatus(), 1);
  }
  // Five rounds wrote the same two keys, so each appears once, and the failed writes left nothing.
  EXPECT_EQ(ReadFile(file), CrLf({"[S]", "Before=1", "After=2"}));

  CTesselIO missing(dir.File("none/x.ini"));
  EXPECT_EQ(missing.WriteInt("S", "K", 1), 0);
  EXPECT_EQ(missing.WriteStatus(), 0);
}

TEST_F(TesselIOTest, AFileOverTheSizeCapReadsAsMissingAndIsNeverReplaced) {
  Put(CrLf({"[L]", "Count=1", "Item00=7", "[S]", "K=5"}));
  // truncate extends the file with zero bytes and leaves the INI text at the front. Without the
  // size check, K=5 would still be found.
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(plat::kMaxProfileFileBytes) + 1), 0);
  CTesselIO io(file);
  int k = -1;
  EXPECT_EQ(io.ReadInt("S", "K", &k), 0);
  EXPECT_EQ(k, -1);
  std::vector<int32_t> list{1};
  EXPECT_EQ(ReadIntArrayFromIni(list, file, "L", "Count", "Item%02d"), 0);
  EXPECT_TRUE(list.empty());
  // The write has to fail as well: treating the file as missing and starting a new one would
  // destroy its content. The unchanged size below confirms that it was left alone.
  EXPECT_EQ(io.WriteInt("S", "K", 6), 0);
  EXPECT_EQ(io.WriteStatus(), 0);
  EXPECT_EQ(WriteIntArrayToIni({1, 2}, file, "L", "Count", "Item%02d"), 0);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), plat::kMaxProfileFileBytes + 1);
}

}  // namespace
