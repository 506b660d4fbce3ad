/*
 * Exercises the text helpers on exact bytes: which strings count as UTF-8, how bytes that are no
 * text are shown, conversion to and from code page 932, cutting at character boundaries,
 * fixed-size fields and case folding limited to ASCII. Non-ASCII input is written as hex escapes,
 * so the encoding of the source cannot change it. Table rows carry a name or a size that is
 * printed when the row fails. The tests share no state and may run in any order.
 */
#include "platform/core/text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The invalid rows sit on the edges of the encoding. C0 AF and E0 80 AF would both decode to 0x2F,
// the slash, in more bytes than it needs; ED A0 80 would be U+D800, and F4 90 80 80 U+110000, one
// past the last code point.
TEST(TextUtf8, Validity) {
  struct {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"ascii", "plain", true},
      {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC", true},
      {"four byte", "\xF0\x9F\x98\x80", true},
      {"cp932", "\x93\xFA\x96\x7B", false},
      {"lone continuation", "\x80", false},
      {"truncated", "\xE6\x97", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"half-width katakana cp932", "\xB1\xB2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::IsValidUtf8(c.bytes), c.valid) << c.name;
}

// The control row gives its length, 8, because a plain literal would end at the NUL and lose the
// 'd' behind it. In the cp932 row the last byte, 0x7B, is printable ASCII and so appears as '{'.
TEST(TextShownName, WhatIsNoTextShowsItsBytes) {
  struct {
    const char* name;
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"utf-8 as it is", "caf\xC3\xA9 \xE6\x97\xA5.zel", "caf\xC3\xA9 \xE6\x97\xA5.zel"},
      {"latin-1 byte", "caf\xE9.zel", "caf\\xE9.zel"},
      {"cp932 pair, the ascii trail kept", "\x93\xFA\x96\x7B", "\\x93\\xFA\\x96{"},
      {"cut sequence at the end", "a\xE6\x97", "a\\xE6\\x97"},
      {"control characters", std::string("a\tb\nc\x7F\0d", 8), "a\\x09b\\x0Ac\\x7F\\x00d"},
      {"a backslash stays", "a\\b", "a\\b"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::ShownName(c.bytes), c.shown) << c.name;
}

TEST(TextCp932, RoundTripAndReplacement) {
  const std::string sjis = "Timing\x93\xFA\x96\x7B\xB1.txt";  // kanji pair and a half-width katakana
  const std::string utf8 = plat::Cp932ToUtf8(sjis);
  EXPECT_EQ(utf8, "Timing\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1.txt");
  EXPECT_EQ(plat::Utf8ToCp932(utf8), sjis);
  // ToUtf8 takes either encoding: these bytes are not valid UTF-8 and are read as code page 932,
  // while text that is UTF-8 already comes back unchanged.
  EXPECT_EQ(plat::ToUtf8(sjis), utf8);
  EXPECT_EQ(plat::ToUtf8(utf8), utf8);
  // A trail byte 0x5C ('\') belongs to its lead byte.
  EXPECT_EQ(plat::Cp932ToUtf8("\x95\x5C"), "\xE8\xA1\xA8");
  // Bytes that are no character, and a lead byte cut off at the end.
  EXPECT_EQ(plat::Cp932ToUtf8("a\xFF"
                              "b\x93"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // Characters code page 932 lacks.
  EXPECT_EQ(plat::Utf8ToCp932("x\xF0\x9F\x98\x80y"), "x?y");
  EXPECT_EQ(plat::Utf8ToCp932("bad\xFFz"), "bad?z");
}

TEST(TextCut, CutsOnCharacterBoundaries) {
  const std::string s = "ab\xE6\x97\xA5\xE6\x9C\xAC";  // 2 + 3 + 3 bytes
  struct {
    std::size_t max;
    std::string expected;
  } cases[] = {{100, s}, {8, s}, {7, "ab\xE6\x97\xA5"}, {5, "ab\xE6\x97\xA5"}, {4, "ab"}, {2, "ab"}, {0, ""}};
  // With a limit of 7 the second character, bytes 6 to 8, does not fit, so the cut falls back to
  // 5; with 4 the first one is incomplete too and "ab" remains.
  for (const auto& c : cases) EXPECT_EQ(plat::CutUtf8(s, c.max), c.expected) << c.max;

  char field[6];
  std::memset(field, 'Z', sizeof field);
  plat::CopyToField(field, sizeof field, s);  // 5 bytes of room: "ab" + one character
  EXPECT_EQ(std::string(field, sizeof field), std::string("ab\xE6\x97\xA5\0", 6));
  plat::CopyToField(field, sizeof field, "x");
  // The shorter copy must also clear what the longer one left behind, so the whole field is
  // compared and not just the text up to the NUL.
  EXPECT_EQ(std::string(field, sizeof field), std::string("x\0\0\0\0\0", 6));

  const char full[4] = {'a', 'b', 'c', 'd'};  // no terminating NUL
  EXPECT_EQ(plat::FromField(full, sizeof full), "abcd");
  EXPECT_EQ(plat::FromField("ab\0cd", 5), "ab");
}

TEST(TextCase, AsciiOnlyFolding) {
  EXPECT_TRUE(plat::EqualsNoCase("TimingFiles", "timingfiles"));
  EXPECT_FALSE(plat::EqualsNoCase("abc", "abd"));
  EXPECT_FALSE(plat::EqualsNoCase("abc", "ab"));
  // Non-ASCII letters are compared as they are.
  EXPECT_FALSE(plat::EqualsNoCase("\xC3\x84", "\xC3\xA4"));
  EXPECT_EQ(plat::ToUpperAscii("ab\xC3\xA4z"), "AB\xC3\xA4Z");
  EXPECT_EQ(plat::ToLowerAscii("LED-Timing.TXT"), "led-timing.txt");
  EXPECT_LT(plat::CompareNoCase("apple", "Banana"), 0);
  EXPECT_GT(plat::CompareNoCase("b", "A"), 0);
  EXPECT_EQ(plat::CompareNoCase("X.TXT", "x.txt"), 0);
  EXPECT_LT(plat::CompareNoCase("ab", "abc"), 0);
  // Folded byte order: '_' (0x5F) comes before 'a' (0x61), though after 'A'.
  EXPECT_LT(plat::CompareNoCase("_x", "a"), 0);
  EXPECT_EQ(plat::Trim(" \t value \r\n"), "value");
  EXPECT_EQ(plat::Trim(" \t "), "");
}

}  // namespace
