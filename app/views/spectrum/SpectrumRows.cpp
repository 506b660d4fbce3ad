/*
 * Turns curves and two cursor wavelengths into list rows, copy text and print pages.
 * ComputeRowValues maps the cursors to point indexes through NearestPoint and measures the curve
 * between them; MakeRowTexts and BuildCopyText both format that result, the first for the list and
 * the second with all points appended. The remaining functions keep indexes and boundaries
 * consistent when a curve or time window is removed, and work out column widths and page breaks.
 * Nothing here holds state between calls.
 */
#include "app/views/spectrum/SpectrumRows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/data/Utility.h"
#include "app/views/common/ListPrintRules.h"

namespace spectrum {
namespace {

// COLORREF order is 0x00BBGGRR, so the first entry, 0xFF0000, is blue. Entries 10 to 19 are the
// time-window colours that WindowColor picks.
constexpr std::array<uint32_t, 20> kColors{0xFF0000, 0x000000, 0x008080, 0xFF00FF, 0x0000FF, 0x800000, 0x008000,
                                           0x808000, 0x800080, 0x000080, 0xA000A0, 0x500000, 0x005050, 0x005000,
                                           0x505000, 0x0000A0, 0x646464, 0x500050, 0xC80000, 0x000050};

std::string Format(const char* format, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a);
  return buf;
}

std::string Format2(const char* format, double a, double b) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

std::string StageText(const CSpectProfData& r) {
  if (r.SpectCondition.StagePositionValid == 0) return "-";
  return Format2("%.3lf, %.3lf", r.SpectCondition.StagePositionX, r.SpectCondition.StagePositionY);
}

std::string FwhmText(double fwhm) { return fwhm < 0.0 ? "  -  " : Format("%g", fwhm); }

std::string TypeText(const CSpectProfData& r) { return r.SpectCondition.SpectrumType == 0 ? "TR" : "S"; }

// Truncated toward zero, as an int shows it; values beyond int are clamped.
std::string TruncatedText(double v) {
  if (!std::isfinite(v)) return "0";
  // The clamp comes before the cast so that the conversion is always defined: -2.7 gives -2, and
  // 3e9 gives 2147483647.
  const double t = std::clamp(std::trunc(v), -2147483648.0, 2147483647.0);
  return std::to_string(static_cast<long long>(t));
}

}  // namespace

uint32_t CurveColor(int entry) {
  if (entry < 0 || entry >= static_cast<int>(kColors.size())) return 0;
  return kColors[static_cast<size_t>(entry)];
}

int NearestPoint(const std::vector<double>& axis, int count, double x) {
  const int n = std::min<int>(count, static_cast<int>(axis.size()));
  if (n <= 0) return -1;
  int i = 0;
  double best = std::fabs(axis[0] - x);
  while (i + 1 < n) {
    const double d = std::fabs(axis[static_cast<size_t>(i + 1)] - x);
    // A tie stops the walk and keeps the lower index. On the axis 400, 410, 420, x = 416 gives
    // distances 16, 6, 4 and index 2, while x = 405 gives 5, 5 and stays at index 0.
    if (!(d < best)) break;
    best = d;
    ++i;
  }
  return i;
}

bool ComputeRowValues(const std::vector<double>& wavelength, const std::vector<double>& values, int count,
                      double cursor1, double cursor2, RowValues& out) {
  // The shortest of the three lengths bounds every index below, so a PointCount larger than the
  // vectors cannot read past them.
  const int n = std::min({count, static_cast<int>(wavelength.size()), static_cast<int>(values.size())});
  if (n <= 0) return false;
  out = RowValues{};
  out.i1 = NearestPoint(wavelength, n, cursor1);
  out.i2 = NearestPoint(wavelength, n, cursor2);
  // The cursors may stand in either order. The range runs from lo to hi, while i1 and i2 keep
  // track of which cursor is which.
  out.lo = std::min(out.i1, out.i2);
  out.hi = std::max(out.i1, out.i2);
  FindPeak(values.data(), n, out.lo, out.hi, &out.peak, &out.peakIndex, false);
  // With no peak found, the start of the range stands in, so that the position lookup and the
  // width search get a valid index.
  if (out.peakIndex < 0) out.peakIndex = out.lo;
  out.peakPosition = wavelength[static_cast<size_t>(out.peakIndex)];
  out.fwhm = GetPeakWidth(wavelength.data(), values.data(), n, out.peakIndex, out.lo, out.hi, 0.5);
  out.integral = SumRange(values.data(), n, out.lo, out.hi);
  out.cursor1Value = values[static_cast<size_t>(out.i1)];
  out.cursor2Value = values[static_cast<size_t>(out.i2)];
  return true;
}

RowTexts MakeRowTexts(const CSpectProfData& record, const RowValues& v,
                      const std::array<int32_t, kColumnCount>& visible) {
  // Columns 0 and 11 get no text here and stay empty, as does column 5.
  RowTexts t;
  t[1] = record.Name;
  t[2] = StageText(record);
  t[3] = TruncatedText(v.cursor1Value);
  t[4] = TruncatedText(v.cursor2Value);
  t[5] = "";
  t[6] = FwhmText(v.fwhm);
  t[7] = Format("%g", v.peakPosition);
  t[8] = Format("%.0lf", v.peak);
  t[9] = Format("%g", v.integral);
  t[10] = TypeText(record);
  for (int j = 0; j < kColumnCount; ++j)
    if (visible[static_cast<size_t>(j)] == 0) t[static_cast<size_t>(j)].clear();
  return t;
}

std::string BuildCopyText(const std::vector<const CSpectProfData*>& curves, double cursor1, double cursor2,
                          bool stageConnected, const std::string& header) {
  std::string format = header;
  if (!stageConnected) {
    const size_t first = format.find('\t');
    const size_t second = first == std::string::npos ? std::string::npos : format.find('\t', first + 1);
    // The second tab itself is kept: "A\tB\tC" becomes "\tC", so C still stands above the first
    // value after the curve's name.
    if (second != std::string::npos) format = format.substr(second);
  }
  std::string text;
  {
    // The header is ours (the string table's), not outside input; still
    // only the two cursor numbers are ever formatted into it.
    char buf[512];
    std::snprintf(buf, sizeof buf, format.c_str(), cursor1, cursor2);
    text += buf;
    text += "\r\n";
  }
  for (const CSpectProfData* c : curves) {
    if (c == nullptr) continue;
    text += c->Name + "\t";
    if (stageConnected) text += StageText(*c) + "\t";
    RowValues v;
    if (ComputeRowValues(c->Wavelength, c->DisplayLinear, c->PointCount, cursor1, cursor2, v)) {
      text += Format("%g", v.cursor1Value) + "\t" + Format("%g", v.cursor2Value) + "\t" + FwhmText(v.fwhm) + "\t" +
              Format("%g", v.peakPosition) + "\t" + Format("%.0lf", v.peak) + "\t" + Format("%g", v.integral) + "\t";
    } else {
      // Six tabs stand for the six missing values and keep the type in its column.
      text += "\t\t\t\t\t\t";
    }
    text += TypeText(*c) + "\t\r\n";
  }
  text += "\r\n";
  size_t most = 0;
  for (const CSpectProfData* c : curves)
    if (c != nullptr) most = std::max(most, static_cast<size_t>(std::max(c->PointCount, 0)));
  for (const CSpectProfData* c : curves)
    if (c != nullptr) text += c->Name + "\t\t";
  text += "\r\n";
  for (const CSpectProfData* c : curves)
    if (c != nullptr) text += "WL(nm)\tEmission\t";
  text += "\r\n";
  for (size_t k = 0; k < most; ++k) {
    for (const CSpectProfData* c : curves) {
      if (c == nullptr) continue;
      const size_t n =
          std::min({static_cast<size_t>(std::max(c->PointCount, 0)), c->Wavelength.size(), c->DisplayLinear.size()});
      // Curves shorter than the longest one are padded with two empty cells, so the curves to
      // their right keep their columns.
      if (k < n)
        text += Format("%lf\t", c->Wavelength[k]) + Format("%lf\t", c->DisplayLinear[k]);
      else
        text += "\t\t";
    }
    text += "\r\n";
  }
  return text;
}

std::array<int, kColumnCount> LayoutColumnWidths(const std::array<int, kColumnCount>& defaults,
                                                 const std::array<int32_t, kColumnCount>& visible, int clientWidth,
                                                 int scrollBarWidth) {
  std::array<int, kColumnCount> w{};
  long long sum = 0;
  for (int j = 0; j < kColumnCount; ++j)
    if (visible[static_cast<size_t>(j)]) sum += defaults[static_cast<size_t>(j)];
  const long long avail = static_cast<long long>(clientWidth) - scrollBarWidth;
  for (int j = 0; j < kColumnCount - 1; ++j) {
    if (!visible[static_cast<size_t>(j)]) continue;
    // Columns are stretched in proportion only when the visible defaults leave room. With a sum of
    // 400 and 800 pixels available, a default of 50 becomes 100; otherwise the defaults are used
    // unchanged. The product is formed in long long, and the division rounds down.
    w[static_cast<size_t>(j)] = sum > 0 && sum < avail
                                    ? static_cast<int>(avail * defaults[static_cast<size_t>(j)] / sum)
                                    : defaults[static_cast<size_t>(j)];
  }
  // The last column is not sized from its default: it is 0 wide when the others were stretched,
  // else as wide as the scroll bar.
  w[kColumnCount - 1] = sum > 0 && sum < avail ? 0 : scrollBarWidth;
  return w;
}

bool RemoveCurveEntry(std::vector<CurveEntry>& table, int i) {
  if (i < 0 || i >= static_cast<int>(table.size())) return false;
  // A copy is needed, because erase moves the later entries into this slot. Removing profile 1
  // from profiles 0, 1, 2 leaves 0 and 1, so the indexes stay dense.
  const CurveEntry gone = table[static_cast<size_t>(i)];
  table.erase(table.begin() + i);
  for (CurveEntry& e : table) {
    if (gone.profile >= 0 && e.profile > gone.profile) --e.profile;
    if (gone.window >= 0 && e.window > gone.window) --e.window;
  }
  return true;
}

bool RemoveTimeWindow(CTimeSpectrumCond& cond, int w) {
  const int count = std::clamp(cond.SpectruNum, 0, CTimeSpectrumCond::kMaxWindows);
  if (w < 0 || w >= count) return false;
  // A zero base behind the removed window moves down with its window: with base 3, removing window
  // 1 makes it 2.
  if (cond.ZeroBaseID == w)
    cond.ZeroBaseID = -1;
  else if (cond.ZeroBaseID > w)
    --cond.ZeroBaseID;
  // Boundary w + 1 (between window w and w + 1) goes; the last window's end
  // stays where it was.
  if (w + 1 < count) {
    // With 4 windows and w = 1, boundaries 3 and 4 move down to 2 and 3. Window 1 then ends where
    // window 2 used to end, leaving no gap.
    for (int b = w + 1; b < count; ++b)
      cond.Boundary[static_cast<size_t>(b)] = cond.Boundary[static_cast<size_t>(b + 1)];
  }
  cond.SpectruNum = count - 1;
  if (cond.ZeroBaseID >= cond.SpectruNum) cond.ZeroBaseID = -1;
  return true;
}

int CheckedZeroBase(const CTimeSpectrumCond& cond) {
  const int count = std::clamp(cond.SpectruNum, 0, CTimeSpectrumCond::kMaxWindows);
  return cond.ZeroBaseID >= 0 && cond.ZeroBaseID < count ? cond.ZeroBaseID : -1;
}

int PrintLineHeight(const PrintMetrics& m) {
  return viewprint::ListLineOf(m.height, m.externalLeading, m.maxCharWidth, m.aveCharWidth).height;
}

// For 5000 x 7000 pixels, side is 500 and c is 140. The graph then ends at 140 + 2333 = 2473, and
// the first list starts another margin lower, at 2613.
PageLayout MakePageLayout(int W, int H) {
  const int side = W * 10 / 100, c = H / 50;
  PageLayout l;
  l.graph = {side, c, W - side, c + H / 3};
  l.firstList = {10, c + l.graph.bottom, W - 20, H - c};
  l.laterList = {10, c, W - 20, H - c};
  return l;
}

PageGeometry MakePageGeometry(const PageLayout& layout, int lineHeight, int vertRes) {
  return {layout.firstList.top, layout.laterList.top, std::max(lineHeight, 1), vertRes};
}

// Rows are counted from the same FirstRowY that printing uses, so the count and the printed
// positions agree.
int PageGeometry::RowsOnPage(int page) const {
  const int y = FirstRowY(page);
  return viewprint::RowsThatFit({y, y, static_cast<int>(LastLine())}, std::max(lineHeight, 1));
}

std::vector<int> ComputePageStarts(int rowCount, const PageGeometry& g) {
  // Page 1 holds fewer rows because of the graph. The capacity of page 2 serves for all later
  // pages, which share laterTop.
  return viewprint::PageStarts(rowCount, g.RowsOnPage(1), g.RowsOnPage(2));
}

}  // namespace spectrum
