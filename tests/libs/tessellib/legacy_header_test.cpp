// The legacy header line on its own: the token rules, item round trips and
// the time stamp, which no longer depends on the local time zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "libs/tessellib/LegacyHeader.h"

using namespace tessel;

namespace {

// Builds legacy header lines from records and parses them back, comparing what survives. Most
// tests start from a zeroed record, change the few fields they are about, and pass the built line
// to the parser. The tests of odd input edit a line built from a zero record instead, so that the
// rest of it stays well formed. The calendar conversions behind the time stamp are also tested
// directly.
std::string ZeroLine(const std::string& comment) {
  LegacyHeader h{};
  std::strcpy(h.comment, comment.c_str());
  return BuildLegacyLine(h);
}

TEST(LegacyHeader, EmptyLineIsAZeroRecord) {
  LegacyHeader h{};
  // Set beforehand so that the check below proves the parser cleared the record, not that it left
  // it alone.
  h.kind = 5;
  ASSERT_EQ(ParseLegacyLine("", h), 1);
  EXPECT_EQ(h.kind, 0);
  EXPECT_STREQ(h.comment, "");
}

TEST(LegacyHeader, TooFewTokensFailAndLeaveTheRecord) {
  const std::string line = ZeroLine("");
  LegacyHeader h{};
  // A marker: a failed parse must not have written to the record, so 42 has to be there
  // afterwards.
  h.numbers[3] = 42;
  // Dropping the last separator and the extension kind leaves the line one
  // token short.
  const std::string shortLine = line.substr(0, line.rfind(",0,"));
  EXPECT_EQ(ParseLegacyLine(shortLine, h), -1);
  EXPECT_EQ(h.numbers[3], 42);
  EXPECT_EQ(ParseLegacyLine("a,1.0,2", h), -1);
  // The uncut line parses, so the failure above comes from the missing token.
  EXPECT_EQ(ParseLegacyLine(line, h), 1);
}

TEST(LegacyHeader, ItemsRoundTrip) {
  LegacyHeader h{};
  std::strcpy(h.name, "NAME");
  h.value1 = 12.34;
  h.kind = 100;
  h.flag4 = 1;
  // Index 0 is left out; the values run from -47 to 73, so both signs are covered.
  for (int i = 1; i <= 41; ++i) h.numbers[i] = i * 3 - 50;
  h.timeStamp = 1'700'000'000;
  h.flag1 = 1;
  h.chars[1] = 'A';
  h.chars[2] = '7';  // not a letter: written as a space
  h.modeCode = 8;
  h.calA = {1, 2.5f, "T1", "ignored"};
  h.calB = {2, 9.0f, "B1", "B2"};
  h.extKind = 7;
  h.extNumbers[1] = 1;
  h.extNumbers[2] = 2;
  h.extNumbers[3] = 3;
  h.extChar = 'q';
  std::strcpy(h.comment, "abc");

  const std::string line = BuildLegacyLine(h);
  // The first value is written with one decimal, so 12.34 becomes 12.3 and cannot come back whole.
  EXPECT_NE(line.find(",12.3,100,"), std::string::npos);
  EXPECT_NE(line.find(",EC,"), std::string::npos);
  EXPECT_NE(line.find(",11-14-2023,22:13:20,-1,"), std::string::npos);
  // Kind 1 writes its value and first text and leaves the second text empty. Kind 2 writes the
  // digit 1 in place of its value, 9, and then both texts.
  EXPECT_NE(line.find(",1,2.500000e+00,T1,,2,1,B1,B2,"), std::string::npos);
  EXPECT_EQ(line.substr(line.size() - 4), "abc,");

  LegacyHeader back{};
  ASSERT_EQ(ParseLegacyLine(line, back), 1);
  EXPECT_STREQ(back.name, "NAME");
  EXPECT_DOUBLE_EQ(back.value1, 12.3);
  EXPECT_EQ(back.kind, 100);
  EXPECT_EQ(back.flag4, 1);
  EXPECT_EQ(back.flag1, 1);
  for (int i = 1; i <= 41; ++i) EXPECT_EQ(back.numbers[i], h.numbers[i]) << i;
  EXPECT_EQ(back.timeStamp, h.timeStamp);
  EXPECT_EQ(back.chars[1], 'A');
  EXPECT_EQ(back.chars[2], ' ');
  EXPECT_EQ(back.modeCode, 8);
  EXPECT_EQ(back.calA.kind, 1);
  EXPECT_EQ(back.calA.value, 2.5f);
  EXPECT_STREQ(back.calA.text1, "T1");
  EXPECT_STREQ(back.calA.text2, "");
  EXPECT_STREQ(back.calB.text2, "B2");
  EXPECT_EQ(back.calB.value, 1.0f);  // the second form writes the digit 1
  EXPECT_EQ(back.extKind, 7);
  EXPECT_EQ(back.extNumbers[3], 3);
  EXPECT_EQ(back.extChar, 'q');
  EXPECT_STREQ(back.comment, "abc,");
}

TEST(LegacyHeader, ModeCodesAndExtensions) {
  LegacyHeader h{};
  h.modeCode = 0;
  // Kind 6 carries numbers 4 and 5, where the round trip above uses kind 7 with numbers 1 to 3 and
  // the character.
  h.extKind = 6;
  h.extNumbers[4] = 44;
  h.extNumbers[5] = 55;
  LegacyHeader back{};
  ASSERT_EQ(ParseLegacyLine(BuildLegacyLine(h), back), 1);
  EXPECT_EQ(back.modeCode, 32);  // written as a space
  EXPECT_EQ(back.extNumbers[4], 44);
  EXPECT_EQ(back.extNumbers[5], 55);
  EXPECT_STREQ(back.comment, ",");
}

TEST(LegacyHeader, OverlongTextsAreCut) {
  std::string line = ZeroLine("");
  // The name of a zero record is empty, so text put at the very front becomes the whole first
  // token. Fifteen characters and the terminator fill the field.
  line.insert(0, std::string(40, 'n'));  // token 1, the 16-byte name
  LegacyHeader back{};
  ASSERT_EQ(ParseLegacyLine(line, back), 1);
  EXPECT_EQ(std::string(back.name), std::string(15, 'n'));
}

TEST(LegacyHeader, TimeStampIgnoresTheTimeZone) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the string getenv returned; after this, the old pointer
  // serves just to tell whether TZ was set.
  const std::string saved = old != nullptr ? old : "";
  for (const char* zone : {"UTC", "Asia/Tokyo", "America/New_York"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    LegacyHeader h{};
    // One year of 365 days plus 1 h 2 min 3 s: 1971-01-01 01:02:03 UTC.
    h.timeStamp = 86400 * 365 + 3723;
    LegacyHeader back{};
    ASSERT_EQ(ParseLegacyLine(BuildLegacyLine(h), back), 1);
    EXPECT_EQ(back.timeStamp, h.timeStamp) << zone;
  }
  if (old != nullptr)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(LegacyHeader, CivilTimeConversions) {
  struct Case {
    int64_t t;
    CivilTime c;
  };
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {951782400, {2000, 2, 29, 0, 0, 0}},
      {-1, {1969, 12, 31, 23, 59, 59}},
      {1700000000, {2023, 11, 14, 22, 13, 20}},
  };
  for (const Case& k : cases) {
    const CivilTime c = ToCivil(k.t);
    EXPECT_EQ(c.year, k.c.year);
    EXPECT_EQ(c.month, k.c.month);
    EXPECT_EQ(c.day, k.c.day);
    EXPECT_EQ(c.hour, k.c.hour);
    EXPECT_EQ(c.second, k.c.second);
    // Converts the table's fields, not those ToCivil gave, so errors in the two directions cannot
    // cancel out.
    EXPECT_EQ(FromCivil(k.c), k.t);
  }
  // Fields beyond their range carry over, as timegm does.
  EXPECT_EQ(FromCivil({2000, 13, 1, 0, 0, 0}), FromCivil({2001, 1, 1, 0, 0, 0}));
  EXPECT_EQ(FromCivil({2000, 1, 32, 0, 0, 0}), FromCivil({2000, 2, 1, 0, 0, 0}));
}

TEST(LegacyHeader, TwoDigitYearsCountFrom1900) {
  std::string line = ZeroLine("");
  // A zero time stamp is written as this date, which marks the place of the date token.
  const std::size_t at = line.find("01-01-1970");
  ASSERT_NE(at, std::string::npos);
  // The new text is shorter but has no comma, so the token count stays the same. The month comes
  // first, and 99 is read as 1999.
  line.replace(at, 10, "03-04-99");
  LegacyHeader back{};
  ASSERT_EQ(ParseLegacyLine(line, back), 1);
  const CivilTime c = ToCivil(back.timeStamp);
  EXPECT_EQ(c.year, 1999);
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.day, 4);
}

}  // namespace
