/*
 * Fits a row of controls into a width by arithmetic on their spans alone. Squeezing adds up the
 * room that widths and gaps can spare, then walks left to right, placing each span after the
 * narrowed one before it. Fitting tries the whole row first, then splits it at the candidate
 * breaks and squeezes the two halves separately.
 */
#include "app/widgets/rowfit.h"

#include <algorithm>
#include <cmath>

namespace widgets {

std::vector<RowSpan> SqueezeRow(const std::vector<RowSpan>& row, int right) {
  constexpr int kMinGap = 2;
  std::vector<RowSpan> out = row;
  if (row.empty() || row.back().left + row.back().width <= right) return out;
  const int excess = row.back().left + row.back().width - right;
  long slack = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    slack += std::max(0, row[i].width - row[i].minWidth);
    if (i > 0) slack += std::max(0, row[i].left - (row[i - 1].left + row[i - 1].width) - kMinGap);
  }
  if (slack <= 0) return out;
  // Every width and gap gives up the same share of what it can spare.
  const double f = std::min(1.0, static_cast<double>(excess) / static_cast<double>(slack));
  // Rounding up makes the shares cover the excess whenever the slack suffices. Spans {0, 50, 30}
  // and {60, 40, 40} with right 90: excess 10, slack 20 + 8 = 28, f about 0.36; the first width
  // gives 8, the gap 3, and the row ends at 89.
  auto give = [f](int spare) { return static_cast<int>(std::ceil(f * std::max(0, spare))); };
  int x = row.front().left;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i > 0) {
      const int gap = row[i].left - (row[i - 1].left + row[i - 1].width);
      // A gap of 2 pixels or less, or an overlap, has nothing to spare and is kept.
      x += gap - std::min(give(gap - kMinGap), std::max(0, gap - kMinGap));
    }
    out[i].left = x;
    out[i].width =
        row[i].width - std::min(give(row[i].width - row[i].minWidth), std::max(0, row[i].width - row[i].minWidth));
    x += out[i].width;
  }
  return out;
}

std::vector<RowSpan> FitRow(const std::vector<RowSpan>& row, const std::vector<int>& breaks, int right, int* split) {
  *split = 0;
  auto fits = [right](const std::vector<RowSpan>& v) { return v.empty() || v.back().left + v.back().width <= right; };
  std::vector<RowSpan> one = SqueezeRow(row, right);
  if (fits(one) || breaks.empty()) return one;
  std::vector<RowSpan> best;
  for (int b : breaks) {
    // A break here would leave one line empty. If every break is skipped, best stays empty and the
    // unsplit row is returned with split 0.
    if (b <= 0 || b >= static_cast<int>(row.size())) continue;
    std::vector<RowSpan> head(row.begin(), row.begin() + b), tail(row.begin() + b, row.end());
    // The second line starts where the row does.
    const int shift = tail.front().left - row.front().left;
    for (RowSpan& t : tail) t.left -= shift;
    head = SqueezeRow(head, right);
    tail = SqueezeRow(tail, right);
    *split = b;
    // Both lines share one vector, with the lefts starting over at index b. A split that does not
    // fit stays as the result until a later break replaces it.
    best = head;
    best.insert(best.end(), tail.begin(), tail.end());
    if (fits(head) && fits(tail)) break;
  }
  return best.empty() ? one : best;
}

}  // namespace widgets
