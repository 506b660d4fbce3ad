/*
 * Works out where the lines, rows and cells of a printed list lie, in whole device units.
 * ListLineOf gives the line height that the table, the page split and the grid all have to share,
 * or rows and grid lines drift apart.
 */
#include "app/views/common/ListPrintRules.h"

#include <algorithm>
#include <utility>

namespace viewprint {

// A font height of 12 with leading 1 gives 12 + 8 + 1 = 21.
ListLine ListLineOf(int tmHeight, int tmExternalLeading, int tmMaxCharWidth, int tmAveCharWidth) {
  ListLine l;
  l.height = std::max(1, tmHeight + (2 * tmHeight) / 3 + tmExternalLeading);
  l.insetX = (tmMaxCharWidth + tmAveCharWidth) / 2;
  l.insetY = tmHeight;
  return l;
}

ListTable ListTableAt(int top, int lineHeight, int bottom) { return {top, top + lineHeight * 5 / 2, bottom}; }

int RowsThatFit(const ListTable& t, int lineHeight) {
  return std::max(1, (t.bottom - t.rowsTop) / std::max(lineHeight, 1));
}

// With 25 rows, 10 on the first page and 8 on later ones, the starts are 0, 10 and 18.
std::vector<int> PageStarts(int rowCount, int firstFits, int laterFits) {
  std::vector<int> starts{0};
  const int later = std::max(laterFits, 1);
  for (int next = std::max(firstFits, 1); next < rowCount; next += later) starts.push_back(next);
  return starts;
}

Rect ListCell(int left, int right, const ListLine& line, int y) {
  return {left + line.insetX, y, right - line.insetY, y + line.height};
}

ListGrid ListGridOf(const ListTable& t, int lineHeight, std::vector<int> edges, int rows) {
  const int L = lineHeight;
  ListGrid g;
  g.across = {t.top + L, t.top + L * 5 / 2};
  // In whole units 7L/2 equals 5L/2 + L, so each line falls exactly on a row's lower edge.
  for (int k = 0; k < rows; ++k) g.across.push_back(t.top + L * 7 / 2 + k * L);
  // An edge shared by two columns, or given twice, is drawn once.
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  g.columns = std::move(edges);
  g.top = g.across.front();
  g.bottom = g.across.back();
  return g;
}

}  // namespace viewprint
