/*
 * Lets a shared library supply the English texts in place of the built-in ones. Its texts are
 * copied into a map, published under the mutex, and only then hooked into the string table. An id
 * the library lacks falls back to the table.
 */
#include "app/resources/ResourceLibrary.h"

#include <map>
#include <memory>
#include <mutex>

#include "app/resources/StringTable.h"
#include "platform/core/dynlib.h"

namespace res {
namespace {

struct Loaded {
  plat::Library library;
  std::map<unsigned, std::string> texts;
};

std::mutex g_mutex;
std::unique_ptr<Loaded> g_loaded;

}  // namespace

bool UseEnglishResourceLibrary(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  auto loaded = std::make_unique<Loaded>();
  if (!loaded->library.Load(path)) return false;
  auto fn = loaded->library.Function<ResourceTextsFn>(kResourceTextsSymbol);
  if (fn == nullptr) return false;
  size_t count = 0;
  const ResourceText* texts = fn(&count);
  if (texts == nullptr || count == 0) return false;
  // Null texts are skipped, and for a repeated id emplace keeps the first.
  for (size_t i = 0; i < count; ++i)
    if (texts[i].text != nullptr) loaded->texts.emplace(texts[i].id, texts[i].text);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loaded = std::move(loaded);
  }
  // Captures nothing, so that it converts to the plain function pointer TextOverride; it reaches
  // the texts through g_loaded.
  SetEnglishOverride([](unsigned id, std::string* out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded) return false;
    auto it = g_loaded->texts.find(id);
    if (it == g_loaded->texts.end()) return false;
    *out = it->second;
    return true;
  });
  SetLanguage(Language::kEnglish);
  return true;
}

std::string EnglishResourceLibraryPath() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_loaded ? g_loaded->library.Path() : std::string();
}

void ReleaseResourceLibrary() {
  // Unhooked first; a lookup already under way then finds g_loaded empty and reports no text.
  SetEnglishOverride(nullptr);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_loaded.reset();
}

}  // namespace res
