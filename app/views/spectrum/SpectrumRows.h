#pragma once
// The spectrum window's arithmetic, free of widgets: the values and texts of
// a list row, the copy-data text, the column layout, the curve table's
// bookkeeping, the removal of a time window and the paging of a printout.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/data/ProfileData.h"
#include "app/data/TimeSpectrum.h"
#include "app/views/common/ListPrintRules.h"

namespace spectrum {

inline constexpr int kColumnCount = 12;
inline constexpr uint32_t kFullRangeColor = 0x006464;

// COLORREF of colour-table entry i (0-19).
uint32_t CurveColor(int entry);
// Colour of a time-window curve k.
inline uint32_t WindowColor(int k) { return CurveColor(10 + (k % 10)); }

// Index of the point nearest x: from point 0, step on while the distance
// strictly decreases; -1 for an empty axis.
int NearestPoint(const std::vector<double>& axis, int count, double x);

struct RowValues {
  int i1 = -1, i2 = -1, lo = -1, hi = -1;
  double cursor1Value = 0.0, cursor2Value = 0.0;
  double peak = 0.0;
  int peakIndex = -1;
  double peakPosition = 0.0;
  double fwhm = -1.0;  // negative: not found
  double integral = 0.0;
};

// Values of a curve between two cursor wavelengths on its wavelength axis
// and linear display series; false when either has no points.
bool ComputeRowValues(const std::vector<double>& wavelength, const std::vector<double>& values, int count,
                      double cursor1, double cursor2, RowValues& out);

using RowTexts = std::array<std::string, kColumnCount>;
// The 12 column texts of a row; a column whose visible flag is 0 is empty.
RowTexts MakeRowTexts(const CSpectProfData& record, const RowValues& v,
                      const std::array<int32_t, kColumnCount>& visible);

// The copy-data text of the curves (CR LF line ends). header is the copy
// header's format (two "%.3lf" for the cursors); without a stage the part up
// to its second tab is dropped.
std::string BuildCopyText(const std::vector<const CSpectProfData*>& curves, double cursor1, double cursor2,
                          bool stageConnected, const std::string& header);

// Pixel widths of the 12 columns for a client width.
std::array<int, kColumnCount> LayoutColumnWidths(const std::array<int, kColumnCount>& defaults,
                                                 const std::array<int32_t, kColumnCount>& visible, int clientWidth,
                                                 int scrollBarWidth);

// One entry of the curve table; exactly one index is not -1 (all -1: a free slot).
struct CurveEntry {
  int window = -1;
  int profile = -1;
  int fullRange = -1;
  bool IsFree() const { return window < 0 && profile < 0 && fullRange < 0; }
};

// Removes entry i and lowers the later profile (or window) indexes when a
// profile (or window) is removed; false for an i outside the table.
bool RemoveCurveEntry(std::vector<CurveEntry>& table, int i);

// Removes window w of the time-resolved spectrum condition: the boundary
// between w and w + 1 goes, the count drops by one and the zero base keeps
// naming the same window (none when it was w). False for a w outside.
bool RemoveTimeWindow(CTimeSpectrumCond& cond, int w);

// A zero-base index usable with the condition's windows: -1 unless
// 0 <= id < min(count, 10).
int CheckedZeroBase(const CTimeSpectrumCond& cond);

// Printer text metrics of the row font (device pixels).
struct PrintMetrics {
  int height = 0;
  int externalLeading = 0;
  int maxCharWidth = 0;
  int aveCharWidth = 0;
};
int PrintLineHeight(const PrintMetrics& m);

// The boxes of a printed page of W x H device pixels: the graph (page 1
// only) and the list of page 1 and of the later pages.
using RectI = viewprint::Rect;
struct PageLayout {
  RectI graph, firstList, laterList;
};
PageLayout MakePageLayout(int W, int H);

// Where printed list rows go: on every page they start at the list box's
// top + 100 (the title band) + floor(5L/2), and a row fits while its bottom
// stays at or above 0.95 x vertRes. Counting and printing both use it.
struct PageGeometry {
  int firstTop = 0;  // list box top of page 1
  int laterTop = 0;  // list box top of the later pages
  int lineHeight = 1;
  int vertRes = 0;
  int FirstRowY(int page) const { return (page <= 1 ? firstTop : laterTop) + 100 + (5 * lineHeight) / 2; }
  double LastLine() const { return 0.95 * vertRes; }
  // Rows that page holds (at least one, so paging always moves on).
  int RowsOnPage(int page) const;
};
PageGeometry MakePageGeometry(const PageLayout& layout, int lineHeight, int vertRes);

// First row of every page for rowCount rows (entry 0 is 0); at least one page.
std::vector<int> ComputePageStarts(int rowCount, const PageGeometry& g);

}  // namespace spectrum
