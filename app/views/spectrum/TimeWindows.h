// Rules of the time-resolved spectrum window dialog, kept free of Qt: shown
// values, snapping to the reference time axis, clamping between neighbours,
// the zero base, the count and ".tac" files.
#pragma once

#include <string>
#include <vector>

#include "app/data/TimeSpectrum.h"

namespace spectrum::tres {

// Display factor of XUnitMode 0 ps, 1 ns, 2 us, 3 ms; anything else 1.
double UnitFactor(int unitMode);
// "ps", "ns", "us" or "ms"; anything else "ns".
const char* UnitLabel(int unitMode);

// Number of windows that can be indexed: SpectruNum within 0..10.
int WindowCount(const CTimeSpectrumCond& cond);
// The zero base when it names a shown window, else -1.
int ZeroBase(const CTimeSpectrumCond& cond);
// Time origin of shown values: the zero base's start, or 0.
double Base(const CTimeSpectrumCond& cond);

struct RowValues {
  double start = 0.0, end = 0.0, difference = 0.0;
};
// Shown values of row 0..9 (the display unit applied, relative to the base).
RowValues ShownRow(const CTimeSpectrumCond& cond, int row);
// "%g" of a shown value.
std::string FormatShown(double value);

// Nearest point of the axis: the walk stops at the first point whose distance
// is not smaller than the one before, so on a tie the earlier point wins.
// Index -1 for an empty axis.
int NearestIndex(const std::vector<double>& axis, double t);
double SnapToAxis(const std::vector<double>& axis, double t);

// Typed values (display units). Each moves the boundary, snaps it to the axis
// (in ns, the axis given in ns) and keeps it between its neighbours. An empty
// axis means no lifetime profile: nothing changes and false is returned.
bool SetStart(CTimeSpectrumCond& cond, const std::vector<double>& axis, int row, double typed);
bool SetEnd(CTimeSpectrumCond& cond, const std::vector<double>& axis, int row, double typed);
bool SetDifference(CTimeSpectrumCond& cond, const std::vector<double>& axis, int row, double typed);

enum class SpinEdge { kStart, kEnd };
// One spin step: delta <= 0 the next axis point, > 0 the previous one.
bool Spin(CTimeSpectrumCond& cond, const std::vector<double>& axis, int row, SpinEdge edge, int delta);

// The count edit: n clamped to 0..10; when it differs from the count the
// range is divided evenly and, with an axis, every boundary snapped in turn.
// Returns true when the windows changed.
bool SetCount(CTimeSpectrumCond& cond, const std::vector<double>& axis, int n);

// The zero-base box of a row: a second click removes the zero base.
void ToggleZeroBase(CTimeSpectrumCond& cond, int row);

// Rows whose edits must be refreshed after a boundary of a row moved, and
// whether every row must be (the moved boundary is the zero base's start).
struct RowUpdate {
  std::vector<int> rows;
  bool all = false;
};
RowUpdate AfterStartMoved(const CTimeSpectrumCond& cond, int row);
RowUpdate AfterEndMoved(const CTimeSpectrumCond& cond, int row);

// The smallest first and largest last time of the axes (ns); false with none.
bool DataTimeRange(const std::vector<std::vector<double>>& axes, double* min, double* max);

// Reads a ".tac" file into cond. Refused (cond untouched, false) when the
// file's range differs from cond's; the count and zero base are checked and
// the unit is the current one, not the file's.
bool ReadWindowsFile(CTimeSpectrumCond& cond, const std::string& path);
bool WriteWindowsFile(const CTimeSpectrumCond& cond, const std::string& path);

}  // namespace spectrum::tres
