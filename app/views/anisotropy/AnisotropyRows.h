#pragma once
// What the anisotropy window computes from the anisotropy set without a
// window: the automatic fit range, the result-list texts, the copied text and
// the printed cursor positions. Plain C++ so each rule has a table test.
#include <array>
#include <string>
#include <vector>

#include "app/views/common/LifetimeRows.h"

class CAniProfData;
class CFittingSetupData;
class CLifetimeColSelectData;

namespace anisotropy {

constexpr int kProfileCount = 7;
constexpr int kListRows = 5;  // VV, VH, HV, HH, R
enum Graph { GRAPH_DECAY = 0, GRAPH_ANISOTROPY = 1, GRAPH_RESIDUE = 2 };

// Graph of a profile row: 0..3 decay, 4 and 5 anisotropy, 6 residue.
Graph GraphOfProfile(int row);
// The decay the background dialog works on: the focused row clamped to
// 0..3 (no row: VV; R: HH).
int BackgroundProfile(int focusedRow);
// The profile whose range "Optimize" uses: no row VV, row 4 HH, else the row.
int OptimizeProfile(int focusedRow);

// Channel i of values when 0 <= i < size; false otherwise.
bool ValueAt(const std::vector<double>& values, int i, double* out);

// Fit range on R as first and last channel, from the fitting set-up's
// emission fields; useDefault (the set-up's UseDefault or the guided
// measurement) takes 2/2 with 0.1 % of the peak. False when R has no points.
bool AutoFitRange(const std::vector<double>& raw, const std::vector<double>& timeDisplay,
                  const CFittingSetupData& setup, bool useDefault, int* start, int* end);

// The 28 texts of list row v (0..4) for the decay cursors (display unit),
// the columns switched on and the display-unit factor u.
lifetime::RowTexts BuildRowTexts(const CAniProfData& a, int v, const std::array<double, 2>& decayCursors,
                                 const CLifetimeColSelectData& columns, double u);

// Titles of the list columns (those of the lifetime list).
std::vector<std::string> ColumnTitles(bool japanese);

// "Copy data": header line, five profile lines, an empty line, the column
// header and one line per channel of the seven curves. c is the display-unit
// factor, unit its name.
std::string BuildCopyText(const CAniProfData& a, const std::string& header, double c, const std::string& unit);

// Printer x offset of a cursor at v on an axis xmin..xmax drawn over w
// pixels; false (no cursor) when the axis has no width.
bool PrintCursorOffset(double v, double xmin, double xmax, int w, int* offset);

// Where the background cursors go when the background dialog opens: its
// times (ns) in the display unit, each at least the decay axis's lower end,
// and its level at least the lower end of the count axis (counts).
struct BackgroundCursors {
  double from = 0, to = 0, level = 0;
  bool showRange = false;  // Auto: cursors 3 and 4
  bool showLevel = false;  // Manual: cursor 2
};
BackgroundCursors PlaceBackgroundCursors(int mode, double cursor1Ns, double cursor2Ns, double emissionBG, double factor,
                                         double xLower, double yLower);

// First row of every printed page: page 1's rows start at firstTop, later
// pages' at followingTop; a row takes line pixels and must end by bottom.
// At least one page; a page always holds at least one row.
std::vector<int> PrintPageStarts(int rowCount, int firstTop, int followingTop, int bottom, int line);

}  // namespace anisotropy
