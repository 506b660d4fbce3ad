/*
 * Routes the data records' text lookups to the string table, in whichever language is current.
 */
#include "app/program/TextSource.h"

#include "app/resources/StringTable.h"

namespace program {

std::string StringTableTextSource::LoadText(uint32_t id) const { return res::LoadString(id); }

void UseStringTableForRecords() {
  // Static, so the pointer handed over stays valid after this function returns.
  static const StringTableTextSource source;
  SetDataTextSource(&source);
}

}  // namespace program
