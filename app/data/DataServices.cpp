/*
 * Holds a non-owned, atomically swapped text source; lookups load the pointer once and give empty
 * text without one.
 */
#include "app/data/DataServices.h"

#include <atomic>

namespace {
std::atomic<const ITextSource*> g_textSource{nullptr};
}

void SetDataTextSource(const ITextSource* source) { g_textSource.store(source); }

std::string LoadDataText(uint32_t id) {
  const ITextSource* source = g_textSource.load();
  return source != nullptr ? source->LoadText(id) : std::string();
}
