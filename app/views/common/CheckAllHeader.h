#pragma once
// The check-all box in the header of a result list's first column. A click
// on that header flips it and tells the list's owner the state every row now
// takes (WM_LIST_COLUMN_CLICK, wParam 1 for all checked, 0 for none).
#include "app/widgets/listviewex.h"

namespace views {

class CheckAllHeader {
 public:
  explicit CheckAllHeader(CListViewEx& list) : list_(list) {}
  // The box as it stands, in header item 0 (after the columns exist).
  void Show();
  // The header's left button went up over column (-1: none): a click on
  // column 0 flips the box and tells the owner.
  void OnButtonUp(int column);
  int State() const { return state_; }

 private:
  CListViewEx& list_;
  int state_ = 0;
};

}  // namespace views
