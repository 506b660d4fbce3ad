// The English resource library: the English set of the string table, served
// to the program when it runs in English on a Japanese system.
#include <cstddef>

#include "app/resources/ResourceLibrary.h"

namespace {

const res::ResourceText kEnglish[] = {
#define LVX_STRING(id, english, japanese) {id, english},
#include "app/resources/strings/all.inc"
#undef LVX_STRING
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const res::ResourceText* LumivexResourceTexts(size_t* count) {
  if (count != nullptr) *count = sizeof(kEnglish) / sizeof(kEnglish[0]);
  return kEnglish;
}
