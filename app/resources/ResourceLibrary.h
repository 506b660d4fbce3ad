#pragma once
// The resource library of a language: a shared library beside the
// executable whose texts, once loaded, serve that language's LoadString.
#include <cstddef>
#include <string>

namespace res {

// One text of a resource library, as it exports them.
struct ResourceText {
  unsigned id;
  const char* text;
};
// The library's one export: its texts and their number.
using ResourceTextsFn = const ResourceText* (*)(size_t* count);
inline constexpr char kResourceTextsSymbol[] = "LumivexResourceTexts";
inline constexpr char kEnglishResourceLibrary[] = "LumivexEnglishResource_64.so";

// Loads the library at path (a full path: nothing is looked up on the
// search path) and makes its texts the English ones; the language becomes
// English. False, with nothing changed, when it cannot be loaded or exports
// no texts.
bool UseEnglishResourceLibrary(const std::string& path);
// The library in use ("" when none).
std::string EnglishResourceLibraryPath();
// Back to the program's own texts (tests).
void ReleaseResourceLibrary();

}  // namespace res
