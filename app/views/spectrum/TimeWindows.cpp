/*
 * Holds the arithmetic behind the time-window dialog, working on a condition the caller passes in.
 * Windows are contiguous: Boundary[k] is both the start of window k and the end of window k - 1,
 * so n windows use n + 1 boundaries and moving one edge changes two rows. Boundaries are stored in
 * ns; ShownRow converts them to display values by subtracting the zero base and multiplying by the
 * unit, and the setters undo this, then clamp and snap to the axis. After a change,
 * AfterStartMoved or AfterEndMoved tells the caller which rows to redraw.
 */
#include "app/views/spectrum/TimeWindows.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/core/numconv.h"

namespace spectrum::tres {

namespace {

// The setters divide by this value, so a zero, infinite or NaN unit is replaced by 1.
double Factor(const CTimeSpectrumCond& cond) {
  return std::isfinite(cond.XUnit) && cond.XUnit != 0.0 ? cond.XUnit : 1.0;
}

// Keeps b[k] between b[k-1] and, when k is inside the shown windows, b[k+1].
void ClampStart(CTimeSpectrumCond& cond, int row) {
  auto& b = cond.Boundary;
  if (row > 0) b[row] = std::max(b[row], b[row - 1]);
  // The upper limit is applied last and therefore wins if the two neighbours are themselves out of
  // order.
  b[row] = std::min(b[row], b[row + 1]);
}

void ClampEnd(CTimeSpectrumCond& cond, int row) {
  auto& b = cond.Boundary;
  b[row + 1] = std::max(b[row + 1], b[row]);
  // The end of the last shown window has no right neighbour to respect. With 3 windows, row 1 is
  // limited by b[3], while row 2 may extend freely.
  if (row + 1 < WindowCount(cond)) b[row + 1] = std::min(b[row + 1], b[row + 2]);
}

bool ValidRow(const CTimeSpectrumCond& cond, int row) { return row >= 0 && row < WindowCount(cond); }

}  // namespace

double UnitFactor(int unitMode) {
  switch (unitMode) {
    case 0:
      return 1000.0;
    case 1:
      return 1.0;
    case 2:
      return 0.001;
    case 3:
      return 1e-6;
    default:
      return 1.0;
  }
}

const char* UnitLabel(int unitMode) {
  switch (unitMode) {
    case 0:
      return "ps";
    case 2:
      return "us";
    case 3:
      return "ms";
    default:
      return "ns";
  }
}

int WindowCount(const CTimeSpectrumCond& cond) {
  return std::clamp(cond.SpectruNum, 0, CTimeSpectrumCond::kMaxWindows);
}

int ZeroBase(const CTimeSpectrumCond& cond) {
  return cond.ZeroBaseID >= 0 && cond.ZeroBaseID < WindowCount(cond) ? cond.ZeroBaseID : -1;
}

double Base(const CTimeSpectrumCond& cond) {
  const int z = ZeroBase(cond);
  return z < 0 ? 0.0 : cond.Boundary[static_cast<std::size_t>(z)];
}

// The difference does not depend on the base. With boundaries 2 and 5 ns, a base of 2 and a factor
// of 1000, the row reads 0, 3000 and 3000. Clamping the row keeps the read of row + 1 within the
// boundaries.
RowValues ShownRow(const CTimeSpectrumCond& cond, int row) {
  row = std::clamp(row, 0, CTimeSpectrumCond::kMaxWindows - 1);
  const double f = Factor(cond);
  const double base = Base(cond);
  const double s = cond.Boundary[static_cast<std::size_t>(row)];
  const double e = cond.Boundary[static_cast<std::size_t>(row) + 1];
  return {(s - base) * f, (e - base) * f, (e - s) * f};
}

std::string FormatShown(double value) { return plat::Format("%g", value); }

int NearestIndex(const std::vector<double>& axis, double t) {
  if (axis.empty()) return -1;
  std::size_t k = 0;
  double best = std::fabs(axis[0] - t);
  for (std::size_t i = 1; i < axis.size(); ++i) {
    const double d = std::fabs(axis[i] - t);
    // Stopping early relies on the axis being strictly ordered, so that distances shrink up to the
    // nearest point and then grow. For axis 0, 1, 2 and t = 1.5 the distances are 1.5, 0.5, 0.5,
    // giving index 1. A NaN t fails the comparison at once and gives index 0.
    if (!(d < best)) break;
    best = d;
    k = i;
  }
  return static_cast<int>(k);
}

double SnapToAxis(const std::vector<double>& axis, double t) {
  const int k = NearestIndex(axis, t);
  return k < 0 ? t : axis[static_cast<std::size_t>(k)];
}

bool SetStart(CTimeSpectrumCond& cond, const std::vector<double>& axis, int row, double typed) {
  if (axis.empty() || !ValidRow(cond, row)) return false;
  // Inverts ShownRow. If this row is itself the zero base, the typed value counts from its old
  // start: 1 typed in ns at an old start of 5 asks for 6, which is then shown as 0.
  cond.Boundary[row] = typed / Factor(cond) + Base(cond);
  ClampStart(cond, row);
  cond.Boundary[row] = SnapToAxis(axis, cond.Boundary[row]);
  // Clamped again because snapping can cross a neighbour that is off the axis. With axis 0, 1, 2
  // and an end at 1.6, a typed 1.9 is clamped to 1.6, snapped to 2 and brought back to 1.6.
  ClampStart(cond, row);
  return true;
}

bool SetEnd(CTimeSpectrumCond& cond, const std::vector<double>& axis, int row, double typed) {
  if (axis.empty() || !ValidRow(cond, row)) return false;
  cond.Boundary[row + 1] = typed / Factor(cond) + Base(cond);
  ClampEnd(cond, row);
  cond.Boundary[row + 1] = SnapToAxis(axis, cond.Boundary[row + 1]);
  ClampEnd(cond, row);
  return true;
}

bool SetDifference(CTimeSpectrumCond& cond, const std::vector<double>& axis, int row, double typed) {
  if (axis.empty() || !ValidRow(cond, row)) return false;
  // A length is measured from the row's own start, so the zero base plays no part: start 4 ns and
  // 3000 typed in ps give an end of 7 ns.
  cond.Boundary[row + 1] = cond.Boundary[row] + typed / Factor(cond);
  ClampEnd(cond, row);
  cond.Boundary[row + 1] = SnapToAxis(axis, cond.Boundary[row + 1]);
  ClampEnd(cond, row);
  return true;
}

bool Spin(CTimeSpectrumCond& cond, const std::vector<double>& axis, int row, SpinEdge edge, int delta) {
  if (axis.empty() || !ValidRow(cond, row)) return false;
  const int k = edge == SpinEdge::kStart ? row : row + 1;
  // Steps from the nearest axis point, so a boundary at 1.2 on axis 0, 1, 2 moves to 2 or 0. At
  // either end of the axis the index stays put.
  int i = NearestIndex(axis, cond.Boundary[k]) + (delta <= 0 ? 1 : -1);
  i = std::clamp(i, 0, static_cast<int>(axis.size()) - 1);
  cond.Boundary[k] = axis[static_cast<std::size_t>(i)];
  if (edge == SpinEdge::kStart)
    ClampStart(cond, row);
  else
    ClampEnd(cond, row);
  return true;
}

bool SetCount(CTimeSpectrumCond& cond, const std::vector<double>& axis, int n) {
  n = std::clamp(n, 0, CTimeSpectrumCond::kMaxWindows);
  // The raw count is compared too: a stored 12 already counts as 10 windows, yet entering 10 must
  // still go through so that the stored value is corrected.
  if (n == WindowCount(cond) && n == cond.SpectruNum) return false;
  cond.SetSpectrumNum(n);
  // Boundaries settle from left to right, each held between its settled left and unsettled right
  // neighbour. Axis 0, 1, 2, 3 with boundaries 0, 1.5, 3 gives 0, 1, 3. The n > 0 test also keeps
  // b[n - 1] from indexing before the array.
  if (!axis.empty() && n > 0) {
    auto& b = cond.Boundary;
    for (int i = 0; i < n; ++i) {
      b[i] = SnapToAxis(axis, b[i]);
      if (i > 0) b[i] = std::max(b[i], b[i - 1]);
      b[i] = std::min(b[i], b[i + 1]);
    }
    b[n] = std::max(SnapToAxis(axis, b[n]), b[n - 1]);
  }
  return true;
}

void ToggleZeroBase(CTimeSpectrumCond& cond, int row) {
  if (!ValidRow(cond, row)) return;
  cond.ZeroBaseID = ZeroBase(cond) == row ? -1 : row;
}

RowUpdate AfterStartMoved(const CTimeSpectrumCond& cond, int row) {
  RowUpdate u;
  u.rows.push_back(row);
  if (row > 0) u.rows.push_back(row - 1);
  // Shown starts and ends are relative to the zero base's start, so moving that boundary shifts
  // the values in all rows.
  u.all = row == ZeroBase(cond);
  return u;
}

RowUpdate AfterEndMoved(const CTimeSpectrumCond& cond, int row) {
  RowUpdate u;
  u.rows.push_back(row);
  if (row < CTimeSpectrumCond::kMaxWindows - 1) u.rows.push_back(row + 1);
  u.all = row + 1 == ZeroBase(cond);
  return u;
}

// Only the first and last points of each axis are looked at, and empty axes are skipped. The final
// min and max put a single descending axis in order: 10 down to 0 yields 0 and 10. The outputs
// stay unwritten when false is returned.
bool DataTimeRange(const std::vector<std::vector<double>>& axes, double* min, double* max) {
  bool any = false;
  double lo = 0.0, hi = 0.0;
  for (const auto& a : axes) {
    if (a.empty()) continue;
    lo = any ? std::min(lo, a.front()) : a.front();
    hi = any ? std::max(hi, a.back()) : a.back();
    any = true;
  }
  if (!any) return false;
  *min = std::min(lo, hi);
  *max = std::max(lo, hi);
  return true;
}

bool ReadWindowsFile(CTimeSpectrumCond& cond, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  // Reading goes into a copy, so a refused file leaves cond as it was.
  CTimeSpectrumCond read = cond;
  if (read.ReadIni(path, CTimeSpectrumCond::kSettingsSection, 0) != 1) return false;
  // A crafted or old file may name a window that is not there.
  read.ZeroBaseID = ZeroBase(read);
  // The display unit and WindowsFlag stay those of the current condition, whatever the file holds.
  read.XUnit = cond.XUnit;
  read.WindowsFlag = cond.WindowsFlag;
  cond = read;
  return true;
}

// Uses the same section as ReadWindowsFile; the two have to change together for saved files to
// load again.
bool WriteWindowsFile(const CTimeSpectrumCond& cond, const std::string& path) {
  return cond.WriteIni(path, CTimeSpectrumCond::kSettingsSection) != 0;
}

}  // namespace spectrum::tres
