/*
 * Checks the string table as data, with ids unique and in order and both texts present as valid
 * UTF-8, and then the lookup by current or given language.
 */
#include "app/resources/StringTable.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/core/text.h"

namespace {

TEST(StringTable, EveryEntryHasOneIdAndBothLanguagesInUtf8) {
  std::set<unsigned> seen;
  unsigned previous = 0;
  for (const res::StringEntry& e : res::AllStrings()) {
    EXPECT_TRUE(seen.insert(e.id).second) << "id " << e.id << " appears twice";
    // Equal ids pass this check; the set above reports them as duplicates.
    EXPECT_GE(e.id, previous) << "table not in id order";
    previous = e.id;
    // Stops the test on a null pointer, since the next checks read the first character.
    ASSERT_NE(e.english, nullptr);
    ASSERT_NE(e.japanese, nullptr);
    EXPECT_NE(e.english[0], '\0') << "id " << e.id << " has no English text";
    EXPECT_NE(e.japanese[0], '\0') << "id " << e.id << " has no Japanese text";
    EXPECT_TRUE(plat::IsValidUtf8(e.english)) << e.id;
    EXPECT_TRUE(plat::IsValidUtf8(e.japanese)) << e.id;
  }
}

TEST(StringTable, LanguageSelectsTheTextAndUnknownIdsAreEmpty) {
  EXPECT_FALSE(res::HasString(0xFFFFFFFFu));
  EXPECT_EQ(res::LoadString(0xFFFFFFFFu), "");
  res::SetLanguage(res::Language::kJapanese);
  EXPECT_EQ(res::GetLanguage(), res::Language::kJapanese);
  for (const res::StringEntry& e : res::AllStrings()) {
    EXPECT_EQ(res::LoadString(e.id), e.japanese);
    // Naming a language overrides the current one for this call only: the next round again expects
    // Japanese by default.
    EXPECT_EQ(res::LoadString(e.id, res::Language::kEnglish), e.english);
  }
  // Also leaves English set for later tests.
  res::SetLanguage(res::Language::kEnglish);
  for (const res::StringEntry& e : res::AllStrings()) EXPECT_EQ(res::LoadString(e.id), e.english);
}

}  // namespace
