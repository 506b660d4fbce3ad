#pragma once
// Fitting a row of controls side by side into the width a window has:
// controls and gaps give up their spare room, and a row that still does not
// fit goes on two lines.
#include <vector>

namespace widgets {

// A control of a row: its left edge and width in pixels, and the width it
// needs for its caption or value.
struct RowSpan {
  int left, width, minWidth;
};
// The row moved and narrowed to end by right: every control and gap gives
// up the same share of its spare room, none below its need; the row as it
// is when it fits or cannot spare anything.
std::vector<RowSpan> SqueezeRow(const std::vector<RowSpan>& row, int right);
// The row squeezed to end by right; when it cannot, split on two lines at
// the first of breaks (indexes, fewest moved first) where both lines fit,
// else at the last. split: the index of the second line's first control, 0
// for one line. The second line starts at the row's left.
std::vector<RowSpan> FitRow(const std::vector<RowSpan>& row, const std::vector<int>& breaks, int right, int* split);

}  // namespace widgets
