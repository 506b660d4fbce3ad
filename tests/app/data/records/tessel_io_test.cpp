#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "records_test_support.h"
#include "app/data/TesselIO.h"
#include "platform/core/profile.h"

using namespace records_test;

namespace {

class TesselIOTest : public ::testing::Test {
 protected:
  void SetUp() override { file = dir.File("settings.ini"); }
  void Put(const std::string& text) { WriteFile(file, text); }
  TempDir dir;
  std::string file;
};

TEST_F(TesselIOTest, MissingEmptyAndMarkerValuesLeaveTheCallerValue) {
  Put(CrLf({"[S]", "Empty=", "Marker=__CTESSELIO_ERROR_CODE_STRING__", "Spaces=   "}));
  const CTesselIO io(file);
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
    int i = -5;
    double d = -5;
    uint32_t u = 5;
    uint8_t b = 5;
    float f = -5;
    int32_t l = -5;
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
  EXPECT_EQ(ReadFile(file), CrLf({"[S]", "D=0.500000", "P=0.5000000000", "F=0.100000", "U=4294967295", "I=-3", "B=200",
                                  "Str=a b", "[DataManager]", "L=-7"}));
  int32_t l = 0;
  EXPECT_EQ(io.ReadLong("L", &l), 1);
  EXPECT_EQ(l, -7);
}

TEST_F(TesselIOTest, LineBreaksCannotForgeLinesOrSections) {
  CTesselIO io(file);
  ASSERT_EQ(io.WriteString("S", "Name", "safe"), 1);
  EXPECT_EQ(io.WriteString("S", "Name", "x\r\n[DataManager]\r\nBoardConfig=3"), 0);
  EXPECT_EQ(io.WriteString("S", "Name", std::string("a\0b", 3)), 0);
  EXPECT_EQ(io.WriteInt("S\n[X]", "K", 1), 0);
  EXPECT_EQ(ReadFile(file), CrLf({"[S]", "Name=safe"}));
}

TEST_F(TesselIOTest, LongValuesArriveCutTo1023Bytes) {
  CTesselIO io(file);
  const std::string longValue(1500, 'x');
  ASSERT_EQ(io.WriteString("S", "K", longValue), 1);
  std::string s;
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
  EXPECT_EQ(sys.rfind(dir.path(), 0), 0u) << sys;
  EXPECT_NE(ReadFile(sys).find("K=42"), std::string::npos);
}

TEST_F(TesselIOTest, NumbersStayInTheCLocaleUnderACommaLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "de_DE") == nullptr)
    GTEST_SKIP() << "no comma-decimal locale installed";
  CTesselIO io(file);
  io.WriteDouble("S", "D", 1234.5);
  double d = 0;
  io.ReadDouble("S", "D", &d);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(ReadFile(file), CrLf({"[S]", "D=1234.500000"}));
  EXPECT_EQ(d, 1234.5);
}

TEST_F(TesselIOTest, IntListsCloseUpOverMissingEntriesAndRefuseBadCounts) {
  Put(CrLf({"[L]", "Count=3", "Item00=7", "Item02=9", "[Zero]", "Count=0", "Item00=1", "[Neg]", "Count=-4", "Item00=1",
            "[Huge]", "Count=2000000000", "Item00=1", "[Empty]", "Count=2", "Item00=", "Item01="}));
  std::vector<int32_t> list{1, 2, 3};
  EXPECT_EQ(ReadIntArrayFromIni(list, file, "L", "Count", "Item%02d"), 1);
  EXPECT_EQ(list, (std::vector<int32_t>{7, 9}));
  for (const char* section : {"Zero", "Neg", "Huge", "Empty", "Missing"}) {
    SCOPED_TRACE(section);
    list = {1, 2, 3};
    EXPECT_EQ(ReadIntArrayFromIni(list, file, section, "Count", "Item%02d"), 0);
    EXPECT_TRUE(list.empty());
  }
}

TEST_F(TesselIOTest, IntListsWriteTheirCountThenEachElement) {
  const std::string out = dir.File("list.ini");
  EXPECT_EQ(WriteIntArrayToIni({}, out, "E", "Count", "Item%02d"), 1);
  EXPECT_EQ(WriteIntArrayToIni({300, -5, 420}, out, "L", "Count", "Item%02d"), 1);
  EXPECT_EQ(ReadFile(out), CrLf({"[E]", "Count=0", "[L]", "Count=3", "Item00=300", "Item01=-5", "Item02=420"}));
  std::vector<int32_t> back;
  EXPECT_EQ(ReadIntArrayFromIni(back, out, "L", "Count", "Item%02d"), 1);
  EXPECT_EQ(back, (std::vector<int32_t>{300, -5, 420}));
  // A write that fails (the folder does not exist) reports it.
  EXPECT_EQ(WriteIntArrayToIni({1}, dir.File("none/x.ini"), "L", "Count", "Item%02d"), 0);
}

}  // namespace
