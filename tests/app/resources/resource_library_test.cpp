/*
 * Checks that the two languages' format strings take the same arguments, and that the English
 * resource library can be loaded, or refused, without leaving the language in a half-changed
 * state. The loading tests start in Japanese, so a switch to English is visible, and restore the
 * shared language and library afterwards.
 */
#include "app/resources/ResourceLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/resources/StringTable.h"
#include "platform/core/paths.h"

namespace {

// Conversions of a printf format, in order ("%%" is none).
std::vector<std::string> Conversions(const std::string& format) {
  // Flags, width, precision and length stay part of the result: "%5.1f mm, %d" gives "%5.1f" and
  // "%d", so a differing width counts as a mismatch too.
  std::vector<std::string> out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      // Steps over the second sign as well; otherwise it would be taken as the start of a
      // conversion.
      i = j;
      continue;
    }
    while (j < format.size() && std::string("-+ #0123456789.hlLqjzt").find(format[j]) != std::string::npos) ++j;
    out.push_back(format.substr(i, j + 1 - i));
    i = j;
  }
  return out;
}

// Formats from the table are given to the formatter with the English text's
// arguments: a Japanese text with other conversions would read wrong types.
TEST(StringTableFormats, BothLanguagesTakeTheSameArguments) {
  for (const res::StringEntry& e : res::AllStrings())
    EXPECT_EQ(Conversions(e.english), Conversions(e.japanese)) << "id " << e.id;
}

class EnglishResource : public ::testing::Test {
 protected:
  void SetUp() override { res::SetLanguage(res::Language::kJapanese); }
  // Library and language outlast a test, so both are put back here for whatever runs next in the
  // process.
  void TearDown() override {
    res::ReleaseResourceLibrary();
    res::SetLanguage(res::Language::kEnglish);
  }
  static std::string BuiltLibrary() { return plat::JoinPath(plat::ExecutableFolder(), res::kEnglishResourceLibrary); }
};

TEST_F(EnglishResource, LoadedByFullPathItServesEveryEnglishText) {
  ASSERT_TRUE(plat::FileExists(BuiltLibrary())) << BuiltLibrary();
  ASSERT_TRUE(res::UseEnglishResourceLibrary(BuiltLibrary()));
  // Loading also switches the language, which SetUp had set to Japanese.
  EXPECT_EQ(res::GetLanguage(), res::Language::kEnglish);
  EXPECT_EQ(res::EnglishResourceLibraryPath(), BuiltLibrary());
  for (const res::StringEntry& e : res::AllStrings()) EXPECT_EQ(res::LoadString(e.id), e.english) << e.id;
}

// A refused path must leave no trace: neither the language nor the recorded library path may
// change.
TEST_F(EnglishResource, ABareNameOrAMissingFileLeavesJapanese) {
  for (const std::string& path : {std::string(res::kEnglishResourceLibrary),
                                  std::string("/nonexistent/LumivexEnglishResource_64.so"), std::string("")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(res::UseEnglishResourceLibrary(path));
    EXPECT_EQ(res::GetLanguage(), res::Language::kJapanese);
    EXPECT_EQ(res::EnglishResourceLibraryPath(), "");
  }
  // A library without the texts' export is refused too.
  const std::string other = plat::JoinPath(plat::ExecutableFolder(), "Parvelapi.so");
  // This part runs only where that library was built next to the test.
  if (plat::FileExists(other)) {
    EXPECT_FALSE(res::UseEnglishResourceLibrary(other));
    EXPECT_EQ(res::GetLanguage(), res::Language::kJapanese);
  }
}

}  // namespace
