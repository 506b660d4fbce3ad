/*
 * Turns IRF profiles and two cursor positions into figures, and the figures into text.
 * NearestIndex maps each cursor to a point, ComputeRowFigures derives the figures between the
 * points, and RowTexts and CopyDataText format them with the same small helpers, so list and
 * clipboard agree. A figure that does not exist is carried as a false flag or a negative value in
 * RowFigures and becomes a dash only when formatted. The column widths and first cursor places are
 * separate calculations that need no profile.
 */
#include "app/views/irf/IrfRows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataManager.h"
#include "app/data/Utility.h"
#include "app/resources/StringTable.h"
#include "platform/core/numconv.h"

namespace irf {

namespace {
constexpr uint32_t kCopyHeader = 15002;

// An index of -1, which RowFigures holds for a profile without points, gives a dash here rather
// than a read outside the counts.
std::string CountAt(const CIRFProfData& p, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= p.Counts.size()) return "-";
  return plat::Format("%d", static_cast<int>(p.Counts[index]));
}
std::string StageText(const CMeasCondition& c) {
  return c.StagePositionValid != 0 ? plat::Format("%.3lf, %.3lf", c.StagePositionX, c.StagePositionY) : "-";
}
// The stored time is divided by 1000 for display, so 12500 reads "12.5".
std::string MeasTimeText(const CMeasCondition& c) {
  return plat::Format("%.1lf", static_cast<double>(static_cast<uint32_t>(c.MeasTime)) / 1000.0);
}
// A negative width means that none was found; RowFigures starts with -1.
std::string FwhmText(const RowFigures& f) { return f.fwhm < 0.0 ? std::string(kNoWidth) : plat::Format("%g", f.fwhm); }
std::string PeakPosText(const CIRFProfData& p, const RowFigures& f) {
  if (!f.hasPeak || f.peakIndex < 0 || static_cast<std::size_t>(f.peakIndex) >= p.TimeDisplay.size()) return "-";
  return plat::Format("%g", p.TimeDisplay[f.peakIndex]);
}
std::string PeakValueText(const RowFigures& f) { return f.hasPeak ? plat::Format("%.0lf", f.peak) : "-"; }
std::string IntegralText(const RowFigures& f) { return f.hasIntegral ? plat::Format("%g", f.integral) : "-"; }
}  // namespace

const std::array<const char*, kColumnCount> kColumnTitles = {
    "",     "Name",     "XYPos",          "Cursor1",  "Cursor2", "Meas. Time",
    "FWHM", "Peak Pos", "Peak Intensity", "Integral", "S / TR",  ""};

// The walk stops at the first point that is not closer, so the axis must rise or fall steadily for
// the result to be the nearest point overall. On a tie the earlier point wins: for 1.5 on the axis
// 0, 1, 2, 3 the distances are 1.5, 0.5, 0.5 and the result is 1.
int NearestIndex(const std::vector<double>& axis, double value) {
  if (axis.empty()) return -1;
  int best = 0;
  double distance = std::fabs(value - axis[0]);
  for (std::size_t i = 1; i < axis.size(); ++i) {
    const double d = std::fabs(value - axis[i]);
    if (!(d < distance)) break;
    distance = d;
    best = static_cast<int>(i);
  }
  return best;
}

RowFigures ComputeRowFigures(const CIRFProfData& p, double c1, double c2) {
  RowFigures f;
  // The display time axis and the raw counts must both reach a point.
  const int n = static_cast<int>(std::min(p.TimeDisplay.size(), p.Counts.size()));
  if (n <= 0) return f;
  // The time axis can be longer than the counts, so the index is limited to the last point that
  // has both.
  f.index1 = std::min(NearestIndex(p.TimeDisplay, c1), n - 1);
  f.index2 = std::min(NearestIndex(p.TimeDisplay, c2), n - 1);
  // The cursors may stand in either order. Only the range is sorted; index1 and index2 stay with
  // their own cursors for the Cursor1 and Cursor2 columns.
  const int lo = std::min(f.index1, f.index2), hi = std::max(f.index1, f.index2);
  f.hasPeak = FindPeak(p.Counts.data(), n, lo, hi, &f.peak, &f.peakIndex, false);
  // The width is measured around the peak just found, so without a peak fwhm keeps its -1.
  if (f.hasPeak) f.fwhm = GetPeakWidth(p.TimeDisplay.data(), p.Counts.data(), n, f.peakIndex, lo, hi, 0.5);
  const double sum = SumRange(p.Counts.data(), n, lo, hi);
  // Set even when the sum is 0, so a dash for the integral means a profile without points and not
  // an empty signal.
  f.hasIntegral = true;
  f.integral = sum;
  return f;
}

// Column 0 stays empty for the check box, the name is filled in whatever the visibility list says,
// and the last two columns get no text. A hidden column is blank, which differs from the dash of a
// missing figure.
std::array<std::string, kColumnCount> RowTexts(const CIRFProfData& p, const RowFigures& f,
                                               const std::array<int32_t, kColumnCount>& visible) {
  std::array<std::string, kColumnCount> t;
  t[1] = p.Name;
  const CMeasCondition& c = p.MeasCondition;
  if (visible[2]) t[2] = StageText(c);
  if (visible[3]) t[3] = CountAt(p, f.index1);
  if (visible[4]) t[4] = CountAt(p, f.index2);
  if (visible[5]) t[5] = MeasTimeText(c);
  if (visible[6]) t[6] = FwhmText(f);
  if (visible[7]) t[7] = PeakPosText(p, f);
  if (visible[8]) t[8] = PeakValueText(f);
  if (visible[9]) t[9] = IntegralText(f);
  return t;
}

// Builds two tab-separated tables: one line of figures per profile, then the curves side by side
// with two columns each. Null entries are skipped in the same way in every loop, which keeps
// titles and values in line.
std::string CopyDataText(const CDataManager& data, double c1, double c2, bool stageConnected) {
  return data.VisitIRFProfiles([&](const auto& list) -> std::string {
    std::string header = res::LoadString(kCopyHeader);
    if (!stageConnected) {
      const std::size_t first = header.find('\t');
      const std::size_t second = first == std::string::npos ? first : header.find('\t', first + 1);
      // Erases up to the second tab but leaves that tab, so "A, tab, B, tab, C" becomes "tab, C"
      // and the names still have a field above them. The erased part must hold no format
      // conversion, because the arguments passed below stay the same.
      if (second != std::string::npos) header.erase(0, second);
    }
    // The header is a format of our own string table with exactly these
    // arguments; nothing from a file reaches it.
    const std::string unit = data.GetTimeUnitName();
    std::string text = plat::Format(header.c_str(), c1, unit.c_str(), c2, unit.c_str());
    text += "\r\n";

    const int count = list.Count();
    const int config = data.GetSettings().BoardConfig;
    std::size_t longest = 0;
    for (int i = 0; i < count; ++i) {
      const CIRFProfData* p = list.At(i);
      if (p == nullptr) continue;
      // The longest time axis sets the number of curve lines; shorter profiles are padded with
      // empty cells.
      longest = std::max(longest, p->TimeDisplay.size());
      const RowFigures f = ComputeRowFigures(*p, c1, c2);
      const CMeasCondition& c = p->MeasCondition;
      const boards::BoardDescription& board = boards::DescriptionOf(c.BoardType);
      const bool rates = board.IrfListShowsRates(config);
      const bool cycles = board.counts == boards::CountFigures::kCycles;
      text += p->Name;
      text += '\t';
      if (stageConnected) text += StageText(c) + "\t";
      text += CountAt(*p, f.index1) + "\t" + CountAt(*p, f.index2) + "\t";
      text += FwhmText(f) + "\t" + PeakPosText(*p, f) + "\t" + PeakValueText(f) + "\t" + IntegralText(f) + "\t";
      // Boards without these figures get dashes, so each line has the same number of fields
      // whatever board measured it.
      text += rates ? plat::Format("%g\t%g\t", c.SignalRate1, c.SignalRate2) : std::string("-\t-\t");
      text += MeasTimeText(c) + "\t" + plat::Format("%03d", c.IrisPosition) + "\t";
      text += cycles ? plat::Format("%d\t%d\t", c.IntegrationCount(), c.DataTransferCount()) : std::string("-\t-\t");
      text += "\r\n";
    }
    text += "\r\n";

    std::string names, titles;
    for (int i = 0; i < count; ++i) {
      const CIRFProfData* p = list.At(i);
      if (p == nullptr) continue;
      names += p->Name + "\t\t";
      titles += "Time(" + unit + ")\tEmission\t";
    }
    // An estimate of 24 characters per profile and line. It only saves reallocations; the text may
    // grow beyond it.
    text.reserve(text.size() + (longest + 2) * static_cast<std::size_t>(count) * 24);
    text += names + "\r\n" + titles + "\r\n";
    for (std::size_t j = 0; j < longest; ++j) {
      for (int i = 0; i < count; ++i) {
        const CIRFProfData* p = list.At(i);
        if (p == nullptr) continue;
        if (j < p->TimeDisplay.size() && j < p->Counts.size()) {
          double value = 0.0;
          // The index is the place in the full list, null entries included, so it must not be
          // renumbered to match the printed columns.
          data.GetIRFPointValue(i, static_cast<int>(j), &value);
          text += plat::Format("%g\t%g\t", p->TimeDisplay[j], value);
        } else {
          text += "\t\t";
        }
      }
      text += "\r\n";
    }
    return text;
  });
}

// Visible columns are stretched in proportion to their default widths when these leave room;
// otherwise they keep the defaults. With only Name and FWHM shown, 416 pixels and a 16 pixel
// scroll bar leave 400 for a sum of 200, so each becomes 200 wide.
std::array<int, kColumnCount> ColumnWidths(const std::array<int32_t, kColumnCount>& visible, int clientWidth,
                                           int scrollBarWidth) {
  int sum = 0;
  for (int i = 0; i < kColumnCount; ++i)
    if (visible[i]) sum += kDefaultWidths[i];
  const int available = clientWidth - scrollBarWidth;
  const bool proportional = sum > 0 && sum < available;
  std::array<int, kColumnCount> w{};
  for (int i = 0; i < kColumnCount; ++i) {
    if (!visible[i]) continue;
    w[i] =
        proportional ? static_cast<int>(available * (static_cast<double>(kDefaultWidths[i]) / sum)) : kDefaultWidths[i];
  }
  // These two are set after the loop and override it: column 10 is always closed, and column 11 is
  // as wide as the scroll bar only when the columns were not stretched.
  w[10] = 0;
  w[11] = proportional ? 0 : scrollBarWidth;
  for (int& x : w) x = std::clamp(x, 0, 0xFFFF);
  return w;
}

// Returns axis values, not indexes. The fraction is cut off: 5 points give 1.5 and 3.5, hence
// points 1 and 3, and a single point serves both cursors. On an empty axis the outputs are left
// alone.
bool DefaultCursorPlaces(const std::vector<double>& axis, double* c1, double* c2) {
  const int n = static_cast<int>(axis.size());
  if (n <= 0) return false;
  *c1 = axis[std::min(static_cast<int>(n * 0.3), n - 1)];
  *c2 = axis[std::min(static_cast<int>(n * 0.7), n - 1)];
  return true;
}

}  // namespace irf
