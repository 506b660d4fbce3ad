// The column selection dialogs of the result lists, one way: a check box
// per column flag of a record copy, the boxes a list has not hidden with
// the following ones closing up, and the flags read back on OK.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/dialog_base.h"

namespace views {

// A box and the record flag it edits.
struct ColumnCheck {
  int id = 0;
  int32_t* flag = nullptr;
};

// Hides box hidden; each box of following then takes the place of the one
// before it (the first that of the hidden box), keeping its own size.
void CloseUpColumnBoxes(plat::ui::Dialog& dlg, int hidden, const std::vector<int>& following);

// Shows every flag in its box.
void ShowColumnChecks(plat::ui::Dialog& dlg, const std::vector<ColumnCheck>& checks);
// Reads every box into its flag. A hidden box still holds the state it was
// shown with, so its flag stays.
void ReadColumnChecks(plat::ui::Dialog& dlg, const std::vector<ColumnCheck>& checks);

}  // namespace views
