#pragma once
// Texts of the lifetime result rows: the 28 column texts of one profile for
// the four fit-range cursor values. Plain C++ so the rules can be tested
// without a window.
#include <array>
#include <string>
#include <vector>

class CLifetimeProfData;
class CLifetimeColSelectData;

namespace lifetime {

constexpr int kColumnCount = 28;
using RowTexts = std::array<std::string, kColumnCount>;

// Channel of a display time axis nearest to v: walks from channel 0 while the
// distance shrinks; -1 for an empty axis.
int NearestChannel(const std::vector<double>& axis, double v);

// The row of profile p for cursor values c (display time unit) and the time
// unit factor e. Columns switched off in the selection are empty. A profile
// with no points, or cursors outside its data, shows "-" where a channel
// value would be read.
RowTexts BuildRowTexts(const CLifetimeProfData& p, const std::array<double, 4>& c,
                       const CLifetimeColSelectData& columns, double e);

// Titles of the 28 columns; column 6 in Japanese carries the Greek tau.
std::vector<std::string> ColumnTitles(bool japanese);
// Nominal widths: 32, 26 times 100, then 0 for the filler column.
std::vector<int> DefaultColumnWidths();

// Widths spread over available pixels in proportion to the nominal widths of
// the visible columns; the filler column takes the scroll bar's width when
// the columns do not fit.
std::vector<int> FitWidths(const std::vector<int>& nominal, const std::array<int32_t, kColumnCount>& visible,
                           int available, int scrollBarWidth);

}  // namespace lifetime
