/*
 * Answers text lookups by id from a table compiled in from the string lists. For English an
 * installed override is asked first, and the table serves what it lacks. Language and override are
 * atomics, so they can change while other threads look texts up.
 */
#include "app/resources/StringTable.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace res {
namespace {

std::atomic<Language> g_language{Language::kEnglish};
std::atomic<TextOverride> g_englishOverride{nullptr};

const std::vector<StringEntry>& Sorted() {
  // Built and sorted once, on first use; initialization of a local static is thread-safe.
  static const std::vector<StringEntry> sorted = [] {
    std::vector<StringEntry> v = {
#define LVX_STRING(id, english, japanese) {id, english, japanese},
#include "app/resources/strings/all.inc"
#undef LVX_STRING
    };
    // Stable, so for a duplicate id the entry listed first is the one Find returns.
    std::stable_sort(v.begin(), v.end(), [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
    return v;
  }();
  return sorted;
}

const StringEntry* Find(unsigned id) {
  const auto& v = Sorted();
  auto it = std::lower_bound(v.begin(), v.end(), id, [](const StringEntry& e, unsigned key) { return e.id < key; });
  // lower_bound gives the first id not below the key, so equality must still be checked.
  return it != v.end() && it->id == id ? &*it : nullptr;
}

}  // namespace

void SetLanguage(Language language) { g_language.store(language); }
Language GetLanguage() { return g_language.load(); }

std::string LoadString(unsigned id) { return LoadString(id, GetLanguage()); }

void SetEnglishOverride(TextOverride override) { g_englishOverride.store(override); }

std::string LoadString(unsigned id, Language language) {
  if (language == Language::kEnglish) {
    if (TextOverride o = g_englishOverride.load()) {
      std::string text;
      if (o(id, &text)) return text;
    }
  }
  const StringEntry* e = Find(id);
  if (!e) return {};
  return language == Language::kJapanese ? e->japanese : e->english;
}

bool HasString(unsigned id) { return Find(id) != nullptr; }

std::span<const StringEntry> AllStrings() { return Sorted(); }

}  // namespace res
