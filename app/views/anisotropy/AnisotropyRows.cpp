/*
 * Turns the anisotropy data set into fit channels, list and clipboard texts, and print positions,
 * with no window involved. Curves are vectors indexed by channel, and a cursor time first becomes
 * a channel on the display axis before counts are read there. Rows 0 to 3 are decays and row 4 is
 * R, the only list row that carries fit results. The functions share no state: each works from its
 * arguments alone. Missing channels or curves are checked before access and end as an empty text,
 * a dash, a zero or a false return.
 */
#include "app/views/anisotropy/AnisotropyRows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/ProfileData.h"
#include "app/data/SettingRecords.h"
#include "app/data/Utility.h"
#include "app/views/common/ListPrintRules.h"
#include "platform/core/numconv.h"

namespace anisotropy {
namespace {

using plat::Format;

std::string G(double v) { return Format("%g", v); }

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// First channel walking from p by step whose value lies below level; -1 when none.
int FirstBelow(const std::vector<double>& raw, int p, int step, double level) {
  // Channel p itself is tested first, so a start already below level returns p. Step must not be
  // 0, or the loop would stay on p.
  for (int i = p; i >= 0 && i < static_cast<int>(raw.size()); i += step)
    if (raw[static_cast<std::size_t>(i)] < level) return i;
  return -1;
}

}  // namespace

Graph GraphOfProfile(int row) {
  if (row >= 0 && row <= 3) return GRAPH_DECAY;
  if (row == 4 || row == 5) return GRAPH_ANISOTROPY;
  // Rows outside 0..6 fall back to the decay graph.
  return row == 6 ? GRAPH_RESIDUE : GRAPH_DECAY;
}

int BackgroundProfile(int focusedRow) { return std::clamp(focusedRow, 0, 3); }

int OptimizeProfile(int focusedRow) {
  if (focusedRow < 0) return 0;
  if (focusedRow == 4) return 3;
  // Rows 5 and 6 pass unchanged; larger numbers end at 6.
  return std::min(focusedRow, kProfileCount - 1);
}

bool ValueAt(const std::vector<double>& values, int i, double* out) {
  // On false *out stays untouched, so a caller's preset value or text survives.
  if (i < 0 || static_cast<std::size_t>(i) >= values.size()) return false;
  *out = values[static_cast<std::size_t>(i)];
  return true;
}

bool AutoFitRange(const std::vector<double>& raw, const std::vector<double>& timeDisplay,
                  const CFittingSetupData& setup, bool useDefault, int* start, int* end) {
  // Only channels that have both a count and a time take part, so vectors of different length
  // cannot be read past the shorter one.
  const int n = static_cast<int>(std::min(raw.size(), timeDisplay.size()));
  if (n <= 0) return false;
  double v = 0.0;
  int p = 0;
  if (!FindPeak(raw.data(), n, 0, n - 1, &v, &p, true) || p < 0) return false;
  int stateS = setup.EMStateStart, stateE = setup.EMStateEnd;
  int unitS = setup.EMUnitStart, unitE = setup.EMUnitEnd;
  double valS = setup.EMValueStart, valE = setup.EMValueEnd;
  // The default replaces all six set-up values. State 2 with unit 2 scales the value by 0.01, so
  // 0.1 becomes the fraction 0.001 handed to FindEdgeIndex.
  if (useDefault) {
    stateS = stateE = 2;
    unitS = unitE = 2;
    valS = valE = 0.1;
  }
  // The walks read only the first n channels.
  const std::vector<double> r(raw.begin(), raw.begin() + n);
  const std::vector<double> t(timeDisplay.begin(), timeDisplay.begin() + n);
  int s = 0;
  // The start is placed relative to peak channel p with height v. State 1 with unit 2 takes a
  // percentage of the channel count: valS = 10 with n = 4096 goes Round(409.6) = 410 channels back
  // from p. A state or unit without a branch leaves s at 0.
  switch (stateS) {
    case 0:
      s = p;
      break;
    case 1:
      if (unitS == 0)
        s = p - Round(valS);
      else if (unitS == 1)
        s = FindEdgeIndex(true, -valS, t, r, p, v);
      else if (unitS == 2)
        s = p - Round(valS * 0.01 * n);
      break;
    case 2:
      if (unitS == 2) s = FindEdgeIndex(false, -valS * 0.01, t, r, p, v);
      break;
    case 3:
      // When no channel before the peak lies below the level, FirstBelow gives -1 and the range
      // starts at channel 0.
      s = std::max(FirstBelow(r, p, -1, valS), 0);
      break;
    default:
      break;
  }
  // Going back from the peak can leave the curve: p = 300 less 500 channels is -200 and becomes 0.
  // This must happen before the end is chosen, because some of its searches begin at s.
  s = std::clamp(s, 0, n - 1);
  int e = 0;
  double nearest = 0.0;
  switch (stateE) {
    case 0:
      // Looks from s onwards for the count nearest the square root of the peak: a peak of 10000
      // looks for 100.
      e = FindNearestInRange(r, std::sqrt(v), &nearest, s, n - 1);
      break;
    case 1:
      if (unitE == 0)
        e = FindNearestInRange(r, v, &nearest, s, n - 1) + static_cast<int>(valE);
      else if (unitE == 1)
        e = FindEdgeIndex(true, valE, t, r, p, v);
      else if (unitE == 2)
        e = p + Round(valE * 0.01 * n);
      break;
    case 2:
      if (unitE == 2) e = FindEdgeIndex(false, valE * 0.01, t, r, p, v);
      break;
    case 3: {
      const int i = FirstBelow(r, p, 1, valE);
      // Here a failed search means the curve never drops below the level, so the range runs to the
      // last channel.
      e = i < 0 ? n - 1 : i;
      break;
    }
    default:
      break;
  }
  e = std::clamp(e, 0, n - 1);
  *start = s;
  *end = e;
  return true;
}

// Finds the channels of the two cursors, then fills the texts by column number: 2 to 5 from the
// measurement, 18, 19 and 22 to 26 from the counts, and 4, 6 to 17 from the fit. A text nobody
// sets stays empty. Times are held in the unit of Time and multiplied by u only when written.
lifetime::RowTexts BuildRowTexts(const CAniProfData& a, int v, const std::array<double, 2>& decayCursors,
                                 const CLifetimeColSelectData& columns, double u) {
  lifetime::RowTexts t;
  if (v < 0 || v >= kListRows) return t;
  const std::size_t k = static_cast<std::size_t>(v);
  t[1] = a.RowName[k];
  const bool present = a.RowValid[k] != 0;
  // Row R follows the fit range instead of the decay cursors. Both are compared with the display
  // axis, so they must be in the display unit.
  const std::array<double, 2> cur = v < 4 ? decayCursors : a.FitRangeTime;
  const std::vector<double>& axis = a.TimeDisplay[k];
  const int f = FindNearestIndex(axis, cur[0]);
  const int e = FindNearestIndex(axis, cur[1]);
  // The cursors may be crossed. With cursor 1 at channel 300 and cursor 2 at 100, lo is 100 and hi
  // 300 for the peak search and the sum, while columns 18 and 19 still use f and e, so each cursor
  // keeps its own column.
  const int lo = std::min(f, e), hi = std::max(f, e);
  if (present) {
    const CMeasCondition& m = a.MeasCondition[k];
    if (m.StagePositionValid) {
      char text[96];
      std::snprintf(text, sizeof text, "%.3lf, %.3lf", m.StagePositionX, m.StagePositionY);
      t[2] = text;
    } else {
      t[2] = "-";
    }
    t[3] = Format("%.0lf", m.EmissionWavelength);
    t[5] = Format("%.0lf", m.MeasTime / 1000.0);
    const std::vector<double>& time = a.Time[k];
    const std::vector<double>& lin = a.DisplayLinear[k];
    const int count = static_cast<int>(std::min({time.size(), lin.size(), axis.size()}));
    double peak = 0.0, c1 = 0.0, c2 = 0.0;
    int at = -1;
    // The peak is searched only between the cursors. If either channel lies outside the shortest
    // of the three vectors, columns 22 to 26 stay empty.
    if (count > 0 && lo >= 0 && hi < count && FindPeak(lin.data(), count, lo, hi, &peak, &at, false) && at >= 0) {
      const double w1 = GetPeakWidth(time.data(), lin.data(), count, at, lo, hi, 0.5);
      // The lifetime list's constant, kept so both lists agree.
      const double w2 = GetPeakWidth(time.data(), lin.data(), count, at, lo, hi, 0.36786933);
      t[22] = w1 < 0 ? "  -  " : G(w1 * u);
      t[23] = G(w2 * u);
      t[24] = G(time[static_cast<std::size_t>(at)] * u);
      t[25] = Format("%.0f", peak);
      t[26] = G(SumRange(lin.data(), count, lo, hi));
    }
    if (ValueAt(lin, f, &c1)) t[18] = G(c1);
    if (ValueAt(lin, e, &c2)) t[19] = G(c2);
  }
  // Columns 7 to 11 and 12 to 16 have room for five components, so a larger count would overwrite
  // the background column. Two components fill 7, 8, 12 and 13.
  const int n = std::clamp(a.ComponentCount, 0, 5);
  if (v == 4 && n > 0) {
    t[4] = G(a.ChiSquare);
    t[6] = G(a.MeanLifetime * u);
    if (present)
      for (int j = 0; j < n; ++j) {
        t[7 + static_cast<std::size_t>(j)] = G(a.Tau[static_cast<std::size_t>(j)] * u);
        t[12 + static_cast<std::size_t>(j)] = G(a.A[static_cast<std::size_t>(j)]);
      }
    t[17] = G(a.Background);
  }
  // Runs after all texts are set, so a switched-off column is blank whichever block filled it. The
  // row name in column 1 is not subject to the switch.
  for (int i = 2; i < lifetime::kColumnCount; ++i)
    if (columns.ColumnTable[static_cast<std::size_t>(i)] == 0) t[static_cast<std::size_t>(i)].clear();
  t[0].clear();
  t[27].clear();
  return t;
}

std::vector<std::string> ColumnTitles(bool japanese) { return lifetime::ColumnTitles(japanese); }

std::string BuildCopyText(const CAniProfData& a, const std::string& header, double c, const std::string& unit) {
  std::string out;
  const std::size_t rows = a.TimeDisplay[0].size();
  // 28 characters cover a time and a value with their tabs, as %g needs at most 13 for a double,
  // such as -1.23457e-308.
  out.reserve(4096 + rows * kProfileCount * 28);
  out += header;
  out += "\r\n";
  const int n = std::clamp(a.ComponentCount, 0, 5);
  const std::vector<double>& timeR = a.Time[CAniProfData::ROW_R];
  for (int v = 0; v < kListRows; ++v) {
    const std::size_t k = static_cast<std::size_t>(v);
    const bool fit = v == CAniProfData::ROW_R;
    const CMeasCondition& m = a.MeasCondition[k];
    std::array<std::string, 20> f;
    // Every field starts as a dash, so the line keeps its 20 columns even where a row has no fit
    // result.
    f.fill("-");
    f[0] = a.RowName[k];
    if (fit && n > 0) f[1] = G(a.ChiSquare);
    f[2] = Format("%.0lf", m.EmissionWavelength);
    for (int j = 0; j < 5; ++j) {
      if (!fit || j >= n) continue;
      f[3 + static_cast<std::size_t>(j)] = G(c * a.Tau[static_cast<std::size_t>(j)]);
      f[8 + static_cast<std::size_t>(j)] = G(a.A[static_cast<std::size_t>(j)]);
    }
    if (fit && n > 0) {
      f[13] = Format("%lf", a.Background);
      double t0 = 0.0, t1 = 0.0;
      // An index outside R's time vector leaves the dash in place.
      if (ValueAt(timeR, a.FitRangeIndex[0], &t0)) f[14] = G(c * t0);
      if (ValueAt(timeR, a.FitRangeIndex[1], &t1)) f[15] = G(c * t1);
    }
    // Boards differ in how they store the rate: a fraction of 0.05 and a percentage of 5 both come
    // out as "5%". A fraction board must also measure in the row's configuration, otherwise the
    // field is a dash.
    const auto rate = [&](double r) {
      const boards::BoardDescription& board = boards::DescriptionOf(m.BoardType);
      if (board.ratio == boards::RatioUnit::kFraction && board.MeasuresIn(m.BoardConfig))
        return Format("%g%%", r * 100.0);
      if (board.ratio == boards::RatioUnit::kPercent) return Format("%g%%", r);
      return std::string("-");
    };
    f[16] = rate(m.SignalRate1);
    f[17] = rate(m.SignalRate2);
    // One decimal is kept here, unlike in the list: 12400 gives "12.4" here and "12" there.
    f[18] = Format("%.1lf", m.MeasTime / 1000.0);
    char iris[32];
    std::snprintf(iris, sizeof iris, "%03d", m.IrisPosition);
    f[19] = iris;
    for (std::size_t i = 0; i < f.size(); ++i) {
      out += f[i];
      out += i + 1 < f.size() ? "\t" : "\r\n";
    }
  }
  out += "\r\n";
  for (int v = 0; v < kListRows; ++v) out += "Time(" + unit + ")\t" + a.RowName[static_cast<std::size_t>(v)] + "\t";
  // These two pairs complete the five above to seven, in the same order as the curves written
  // below.
  out += "Time(" + unit + ")\tFitting\t";
  out += "Time(" + unit + ")\tResidue\t";
  out += "\r\n";
  std::size_t total = 0;
  // The longest time axis sets the number of lines, so no curve is cut off.
  for (const auto& s : a.TimeDisplay) total = std::max(total, s.size());
  char cell[64];
  for (std::size_t j = 0; j < total; ++j) {
    for (std::size_t k = 0; k < static_cast<std::size_t>(kProfileCount); ++k) {
      const std::vector<double>& t = a.TimeDisplay[k];
      if (j >= t.size()) {
        // A curve that has ended still gets its two empty cells; without them the later curves
        // would slide into its columns.
        out += "\t\t";
        continue;
      }
      double y = 0.0;
      // Decays are copied from Data, with the background taken off here if subtraction is on. The
      // other curves are copied from Display as they are.
      if (k <= 3) {
        y = j < a.Data[k].size() ? a.Data[k][j] : 0.0;
        if (a.BGSubtracted) y -= a.BGSetup.emissionBG;
      } else {
        y = j < a.Display[k].size() ? a.Display[k][j] : 0.0;
      }
      std::snprintf(cell, sizeof cell, "%g\t%g\t", t[j], y);
      out += cell;
    }
    out += "\r\n";
  }
  return out;
}

bool PrintCursorOffset(double v, double xmin, double xmax, int w, int* offset) {
  const double range = std::fabs(xmax - xmin);
  // Written as a negated comparison so that a NaN range is refused too. For an axis 0..100 over
  // 800 pixels, v = 25 gives offset 200; absolute distances let a reversed axis work the same way.
  if (!(range > 0.0) || !std::isfinite(range)) return false;
  *offset = static_cast<int>(std::fabs(v - xmin) * w / range);
  return true;
}

BackgroundCursors PlaceBackgroundCursors(int mode, double cursor1Ns, double cursor2Ns, double emissionBG, double factor,
                                         double xLower, double yLower) {
  BackgroundCursors c;
  // Only the times are scaled by factor; the level is in counts. A mode other than 0 or 1 shows
  // neither kind of cursor.
  c.from = std::max(cursor1Ns * factor, xLower);
  c.to = std::max(cursor2Ns * factor, xLower);
  c.level = std::max(emissionBG, yLower);
  c.showRange = mode == 1;
  c.showLevel = mode == 0;
  return c;
}

std::vector<int> PrintPageStarts(int rowCount, int firstTop, int followingTop, int bottom, int line) {
  // A row height of zero or less counts as one pixel before the rows per page are worked out.
  line = std::max(line, 1);
  const int first = viewprint::RowsThatFit({firstTop, firstTop, bottom}, line);
  const int later = viewprint::RowsThatFit({followingTop, followingTop, bottom}, line);
  return viewprint::PageStarts(rowCount, first, later);
}

}  // namespace anisotropy
