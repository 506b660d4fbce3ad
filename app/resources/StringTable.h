#pragma once
// The program's string table: every user-visible text that has a number, in
// English and Japanese under one id. Texts are UTF-8.
//
// Entries live in strings/<area>.inc as LVX_STRING(id, "English", "Japanese")
// lines, one file per subsystem, all listed in strings/all.inc.

#include <span>
#include <string>

namespace res {

enum class Language { kEnglish, kJapanese };

struct StringEntry {
  unsigned id;
  const char* english;
  const char* japanese;
};

// The language of LoadString(id); English until set. Safe from any thread.
void SetLanguage(Language language);
Language GetLanguage();

// Text of an id; empty when the table has no such id.
std::string LoadString(unsigned id);
std::string LoadString(unsigned id, Language language);
bool HasString(unsigned id);

// English texts from elsewhere (the English resource library): consulted
// first for English; null restores the program's own.
using TextOverride = bool (*)(unsigned id, std::string* out);
void SetEnglishOverride(TextOverride override);

// A text of a dialog template or menu, which has no id: the variant of the
// current language.
inline const char* Localized(const char* english, const char* japanese) {
  return GetLanguage() == Language::kJapanese ? japanese : english;
}

// Every entry in id order (the English resource library and tests read it).
std::span<const StringEntry> AllStrings();

}  // namespace res
