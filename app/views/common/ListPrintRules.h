// The geometry of a printed result list, shared by the views: line height
// and cell insets from the row font, the table of a page, the grid and how
// the rows are shared out over the pages. Free of Qt, so that the tables of
// cases stay plain.
#pragma once

#include <vector>

namespace viewprint {

// A box in device units, right and bottom exclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const Rect&) const = default;
};

// Line height and cell insets from the row font's metrics: a line is the
// font's height and two thirds of it again plus the external leading; a
// cell's text starts half the widest and the mean character widths in from
// its left edge and ends one font height before its right edge.
struct ListLine {
  int height = 1;
  int insetX = 0;  // left of a cell's text
  int insetY = 0;  // right of a cell's text
};
ListLine ListLineOf(int tmHeight, int tmExternalLeading, int tmMaxCharWidth, int tmAveCharWidth);

// Device units of the title band above the table.
inline constexpr int kTitleBand = 100;

// Where a page's table lies: the column titles at top + L, the rows from
// top + 5L/2, one line L each, that end by bottom.
struct ListTable {
  int top = 0;
  int rowsTop = 0;
  int bottom = 0;
};
ListTable ListTableAt(int top, int lineHeight, int bottom);
// Rows a table holds: at least one, so that a page always advances (a row
// that does not fit is printed on a page of its own rather than never).
int RowsThatFit(const ListTable& t, int lineHeight);
// The first row of every page, the first page holding firstFits rows and
// each later one laterFits; one page for an empty list.
std::vector<int> PageStarts(int rowCount, int firstFits, int laterFits);

// The text cell of a column from edge left to edge right on the line at y.
Rect ListCell(int left, int right, const ListLine& line, int y);

// The grid of a page with rows printed rows: lines across the area under the
// title line, under the column titles and under every row; the column edges
// from the first line down to the last.
struct ListGrid {
  std::vector<int> across;   // y of each line across the area
  std::vector<int> columns;  // x of each column edge
  int top = 0, bottom = 0;   // extent of the column edges
};
ListGrid ListGridOf(const ListTable& t, int lineHeight, std::vector<int> edges, int rows);

}  // namespace viewprint
