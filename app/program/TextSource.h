#pragma once
// The data records' texts come from the program's string table.
#include "app/data/DataServices.h"

namespace program {

class StringTableTextSource : public ITextSource {
 public:
  std::string LoadText(uint32_t id) const override;
};

// Installs the string table as the records' text source for the run.
void UseStringTableForRecords();

}  // namespace program
