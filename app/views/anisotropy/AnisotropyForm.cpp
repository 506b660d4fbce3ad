/*
 * Computes where the controls of the anisotropy form go, as pure functions over a map from control
 * id to rectangle. Stack places everything once for a given size, from the bottom edge upwards,
 * and the "Profile" group gets the height that is left. LayoutForm calls it, and if that group
 * comes out too low calls it again with a shorter list and data info. FormHeight uses the same
 * layout to tell how high the form must be. The base rectangles are not changed, so repeated
 * resizes add up no rounding.
 */
#include "app/views/anisotropy/AnisotropyForm.h"

#include <algorithm>
#include <utility>

#include "app/views/anisotropy/AnisotropyMeasView.h"

namespace anisotropy {

namespace {
using V = CAnisotropyMeasView;
}  // namespace

// Each id listed here needs a control in the view: the view's constructor places them all without
// testing for null.
const std::vector<FormControl>& FormTemplate() {
  static const std::vector<FormControl> t = {
      // "Profile" and its three graphs.
      {IDC_PROFILE_GROUP, 7, 4, 439, 252},
      {V::IDC_DECAY_GRAPH, 14, 14, 425, 84},
      {V::IDC_ANI_GRAPH, 14, 100, 425, 78},
      {V::IDC_RESIDUE_GRAPH, 14, 180, 425, 70},
      // "Create Anisotropy data".
      {IDC_CREATE_GROUP, 7, 258, 439, 32},
      {IDC_GFACTOR_LABEL, 14, 275, 32, 8},
      {V::IDC_GFACTOR_DEFAULT, 48, 274, 38, 10},
      {V::IDC_GFACTOR_FILE, 88, 274, 10, 10},
      {V::IDC_GFACTOR_NAME, 100, 273, 104, 12},
      {V::IDC_LOAD_GFACTOR, 206, 273, 16, 12},
      {V::IDC_CREATE_DATA, 228, 272, 52, 14},
      // "Fitting Analysys": the range row, then the fit row.
      {IDC_FIT_GROUP, 7, 294, 439, 56},
      {IDC_RANGE_LABEL, 14, 311, 44, 8},
      {V::IDC_FIX, 60, 310, 26, 10},
      {IDC_CURSOR1_LABEL, 90, 311, 26, 8},
      {V::IDC_CURSOR1, 118, 309, 42, 12},
      {IDC_UNIT1, 162, 311, 10, 8},
      {IDC_CURSOR2_LABEL, 176, 311, 26, 8},
      {V::IDC_CURSOR2, 204, 309, 42, 12},
      {IDC_UNIT2, 248, 311, 10, 8},
      {V::IDC_TAU_SETUP, 14, 327, 44, 14},
      {V::IDC_FIT_SETUP, 62, 327, 36, 14},
      {IDC_ORDER_LABEL, 106, 330, 20, 8},
      {V::IDC_ORDER, 128, 327, 52, 14},
      {V::IDC_FITTING, 186, 327, 44, 14},
      // Data info, the list and the bottom row.
      {IDC_DATA_INFO_LABEL, 7, 356, 36, 8},
      {V::IDC_DATA_INFO, 46, 356, 400, 30},
      {V::IDC_LIST, 7, 392, 439, 100},
      {V::IDC_BGSUB, 7, 500, 88, 12},
      {V::IDC_DELETE_ALL, 98, 499, 44, 14},
      {V::IDC_BGSUB_SETUP, 146, 499, 48, 14},
      {V::IDC_GRAPH_SETUP, 198, 499, 48, 14},
      {V::IDC_OPTIMIZE, 250, 499, 42, 14},
  };
  return t;
}

// The bottom row of the form must stay last, as Stack takes it with back().
const std::vector<std::vector<int>>& FormRows() {
  static const std::vector<std::vector<int>> rows = {
      {IDC_GFACTOR_LABEL, V::IDC_GFACTOR_DEFAULT, V::IDC_GFACTOR_FILE, V::IDC_GFACTOR_NAME, V::IDC_LOAD_GFACTOR,
       V::IDC_CREATE_DATA},
      {IDC_RANGE_LABEL, V::IDC_FIX, IDC_CURSOR1_LABEL, V::IDC_CURSOR1, IDC_UNIT1, IDC_CURSOR2_LABEL, V::IDC_CURSOR2,
       IDC_UNIT2},
      {V::IDC_TAU_SETUP, V::IDC_FIT_SETUP, IDC_ORDER_LABEL, V::IDC_ORDER, V::IDC_FITTING},
      {IDC_DATA_INFO_LABEL, V::IDC_DATA_INFO},
      {V::IDC_BGSUB, V::IDC_DELETE_ALL, V::IDC_BGSUB_SETUP, V::IDC_GRAPH_SETUP, V::IDC_OPTIMIZE},
  };
  return rows;
}

// An id that is no group box gives the empty list.
const std::vector<int>& GroupMembers(int group) {
  static const std::vector<int> profile = {V::IDC_DECAY_GRAPH, V::IDC_ANI_GRAPH, V::IDC_RESIDUE_GRAPH};
  static const std::vector<int> create = {IDC_GFACTOR_LABEL,   V::IDC_GFACTOR_DEFAULT, V::IDC_GFACTOR_FILE,
                                          V::IDC_GFACTOR_NAME, V::IDC_LOAD_GFACTOR,    V::IDC_CREATE_DATA};
  static const std::vector<int> fit = {IDC_RANGE_LABEL,  V::IDC_FIX,        IDC_CURSOR1_LABEL, V::IDC_CURSOR1,
                                       IDC_UNIT1,        IDC_CURSOR2_LABEL, V::IDC_CURSOR2,    IDC_UNIT2,
                                       V::IDC_TAU_SETUP, V::IDC_FIT_SETUP,  IDC_ORDER_LABEL,   V::IDC_ORDER,
                                       V::IDC_FITTING};
  static const std::vector<int> none;
  switch (group) {
    case IDC_PROFILE_GROUP:
      return profile;
    case IDC_CREATE_GROUP:
      return create;
    case IDC_FIT_GROUP:
      return fit;
    default:
      return none;
  }
}

namespace {

// The order of the steps matters: each block is placed against the top of the one below it, which
// must already be in its final place.
FormRects Stack(const FormRects& base, int cx, int cy) {
  FormRects r = base;
  auto at = [&](int id) -> QRect& { return r[id]; };
  auto h = [&](int id) { return at(id).height(); };
  // Qt refuses negative sizes; a window smaller than the form only overlaps.
  auto stretch = [&](int id, int margin) { at(id).setWidth(std::max(cx - at(id).left() - margin, 0)); };
  // A group moves to top; what it holds keeps its offset from the group's top.
  auto moveGroup = [&](int group, int top) {
    // The shift is measured from the base and not from the working copy, so a member keeps its
    // offset from the group's top.
    const int dy = top - base.at(group).top();
    at(group).moveTop(top);
    for (int id : GroupMembers(group)) at(id).moveTop(base.at(id).top() + dy);
  };

  int rowTop = cy;
  for (int id : FormRows().back()) {
    // The controls of the row share a bottom edge 10 pixels above the window's. With cy 800 and
    // heights 20 and 24 their tops are 770 and 766, and rowTop becomes 766, the tallest one's top.
    at(id).moveTop(cy - 10 - h(id));
    rowTop = std::min(rowTop, at(id).top());
  }
  at(V::IDC_LIST).moveTop(rowTop - 10 - h(V::IDC_LIST));
  stretch(V::IDC_LIST, 20);
  at(V::IDC_DATA_INFO).moveTop(at(V::IDC_LIST).top() - 10 - h(V::IDC_DATA_INFO));
  stretch(V::IDC_DATA_INFO, 20);
  // The label reads as the box's title: level with its top line.
  at(IDC_DATA_INFO_LABEL).moveTop(at(V::IDC_DATA_INFO).top());
  moveGroup(IDC_FIT_GROUP, at(V::IDC_DATA_INFO).top() - 10 - h(IDC_FIT_GROUP));
  stretch(IDC_FIT_GROUP, 20);
  moveGroup(IDC_CREATE_GROUP, at(IDC_FIT_GROUP).top() - 5 - h(IDC_CREATE_GROUP));
  stretch(IDC_CREATE_GROUP, 20);

  QRect& profile = at(IDC_PROFILE_GROUP);
  profile.moveTop(10);
  // The group starts at 10 and ends 5 above the next one: with that one's top at 415 it is 400
  // high.
  profile.setHeight(std::max(at(IDC_CREATE_GROUP).top() - 5 - 10, 0));
  stretch(IDC_PROFILE_GROUP, 20);
  // With a height of 400, u is 4 and T is 10. The decay graph then runs from 30 to 160, the
  // anisotropy graph from 170 to 290 and the residual from 300 to 400, inside a group that ends at
  // 410.
  const double u = profile.height() / 100.0;
  const int T = profile.top();
  struct Share {
    int id;
    double top, height;  // in hundredths of the group, plus pixels
    int topPixels, heightPixels;
  };
  const Share shares[] = {{V::IDC_DECAY_GRAPH, 0, 35, 20, -10},
                          {V::IDC_ANI_GRAPH, 35, 35, 20, -20},
                          {V::IDC_RESIDUE_GRAPH, 70, 30, 10, -20}};
  for (const Share& s : shares) {
    QRect& g = at(s.id);
    g.moveTop(T + s.topPixels + static_cast<int>(s.top * u));
    g.setHeight(std::max(static_cast<int>(s.height * u) + s.heightPixels, 0));
    stretch(s.id, 40);
  }
  return r;
}

}  // namespace

FormRects LayoutForm(const FormRects& base, int cx, int cy, const FormFloors& floors) {
  FormRects r = Stack(base, cx, cy);
  // How many pixels the group lacks; zero or less means that the first layout stands.
  int want = floors.profile - r.at(IDC_PROFILE_GROUP).height();
  if (want <= 0) return r;
  // Each pixel the list or the data info gives up goes to the group.
  FormRects shorter = base;
  const std::pair<int, int> givers[] = {{V::IDC_LIST, floors.list}, {V::IDC_DATA_INFO, floors.dataInfo}};
  for (const auto& [id, least] : givers) {
    QRect& c = shorter.at(id);
    // With 40 pixels wanted, a list of 150 with a floor of 120 gives 30 and the data info is asked
    // for the other 10. A control already at or under its floor gives nothing.
    const int give = std::clamp(c.height() - least, 0, want);
    c.setHeight(c.height() - give);
    want -= give;
  }
  // The group may still be under its floor here, when both givers had too little; FormHeight
  // covers that case.
  return Stack(shorter, cx, cy);
}

int FormHeight(const FormRects& base, int cy, const FormFloors& floors) {
  // The group ends 5 pixels above "Create Anisotropy data" and starts at 10;
  // every pixel more of the window is one more of the group.
  const FormRects r = LayoutForm(base, 0, cy, floors);
  // Taken from the next group's top and not from the "Profile" height, which Stack cuts off at 0.
  // With that top at -20 the group is -35, and a floor of 420 adds 455 to cy. The width of 0 does
  // no harm, since just vertical places are read.
  const int group = r.at(IDC_CREATE_GROUP).top() - 5 - 10;
  return cy + std::max(floors.profile - group, 0);
}

}  // namespace anisotropy
