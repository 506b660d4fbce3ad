#pragma once
// Form 216 of the anisotropy window: where each control starts, in dialog
// units, and where it goes when the window is resized.
#include <QRect>
#include <map>
#include <vector>

namespace anisotropy {

// Control ids of the form that have no handler of their own.
enum FormId : int {
  IDC_PROFILE_GROUP = 1690,
  IDC_CREATE_GROUP = 1694,
  IDC_FIT_GROUP = 1695,
  IDC_GFACTOR_LABEL = 1689,
  IDC_RANGE_LABEL = 1688,
  IDC_CURSOR1_LABEL = 1686,
  IDC_CURSOR2_LABEL = 1687,
  IDC_UNIT1 = 1696,
  IDC_UNIT2 = 1697,
  IDC_ORDER_LABEL = 1704,
  IDC_DATA_INFO_LABEL = 1724,
};

// A control and its place in dialog units.
struct FormControl {
  int id, x, y, cx, cy;
};
// Every control of the form (453 x 518 dialog units), group boxes first.
const std::vector<FormControl>& FormTemplate();
// Rows of controls side by side, left to right: a control that needs more
// room for its caption pushes the rest of its row to the right.
const std::vector<std::vector<int>>& FormRows();
// The controls each group box holds.
const std::vector<int>& GroupMembers(int group);

using FormRects = std::map<int, QRect>;
// What a short window may take from the list and the data info so that the
// graphs stay usable: the "Profile" group's least height, and the least
// heights the list and the data info keep (pixels). All 0: nothing gives way.
struct FormFloors {
  int profile = 0;
  int list = 0;
  int dataInfo = 0;
};
// The layout for a client area of cx x cy pixels, from the controls' places
// before any resize: the rows stacked from the bottom up, 10 pixels apart,
// every control keeping its size and left edge, the groups, the data info
// and the list as wide as the window allows, and the three graphs sharing
// the "Profile" group 35 : 35 : 30. Where the group would be lower than
// its floor, the list and then the data info give up height down to theirs.
FormRects LayoutForm(const FormRects& base, int cx, int cy, const FormFloors& floors = {});
// The height the form takes in a window cy pixels high: cy, or more where
// the "Profile" group would stay below its floor with the list and the data
// info down to theirs (the window then scrolls).
int FormHeight(const FormRects& base, int cy, const FormFloors& floors);

}  // namespace anisotropy
