/*
 * Turns one decay profile into the texts of its result row, and supplies the titles and widths of
 * the columns those texts go into. BuildRowTexts first fills the recorded and fitted values, then
 * finds the channels under the cursors, and from the first two of them the peak figures. The
 * column order is fixed by index, so the row, the titles and the widths must change together.
 */
#include "app/views/common/LifetimeRows.h"

#include <algorithm>
#include <cstdio>

#include "app/data/ProfileData.h"
#include "app/data/SettingRecords.h"
#include "app/data/Utility.h"
#include "platform/core/numconv.h"

namespace lifetime {
namespace {

using plat::Format;

std::string G(double v) { return Format("%g", v); }

bool Inside(int i, std::size_t n) { return i >= 0 && static_cast<std::size_t>(i) < n; }

}  // namespace

int NearestChannel(const std::vector<double>& axis, double v) {
  if (axis.empty()) return -1;
  return FindNearestIndex(axis, v);
}

RowTexts BuildRowTexts(const CLifetimeProfData& p, const std::array<double, 4>& c,
                       const CLifetimeColSelectData& columns, double e) {
  RowTexts t;
  t[1] = p.Name;
  const CMeasCondition& m = p.MeasCondition;
  if (m.StagePositionValid) {
    char text[96];
    std::snprintf(text, sizeof text, "%.3lf, %.3lf", m.StagePositionX, m.StagePositionY);
    t[2] = text;
  } else {
    t[2] = "-";
  }
  t[3] = Format("%.0lf", m.EmissionWavelength);
  t[5] = Format("%.1lf", m.MeasTime / 1000.0);
  // There are five places each for Tau (7 to 11) and A (12 to 16), so a larger count is cut to 5.
  // With no components the fit columns stay empty.
  const int n = std::clamp(p.ComponentCount, 0, 5);
  if (n > 0) {
    t[4] = G(p.ChiSquare);
    t[6] = G(e * p.MeanLifetime);
    for (int j = 0; j < n; ++j) {
      t[7 + j] = G(e * p.Tau[j]);
      t[12 + j] = G(p.A[j]);
    }
    t[17] = G(p.Background);
  }

  // The channel values read the processed counts; a profile loaded with no
  // points (or shorter series) has no channel to read.
  const std::vector<double>& axis = p.TimeDisplay;
  const std::vector<double>& counts = p.CountsDisplay;
  const std::vector<double>& time = p.Time;
  std::array<int, 4> ch{};
  for (int k = 0; k < 4; ++k) {
    ch[k] = NearestChannel(axis, c[k]);
    t[18 + k] = Inside(ch[k], counts.size()) ? G(counts[ch[k]]) : "-";
  }
  // Cursors 1 and 2 bound the peak search and may stand in either order.
  const int lo = std::min(ch[0], ch[1]);
  const int hi = std::max(ch[0], ch[1]);
  // The shortest series sets the limit, since a peak found in the counts is also used as an index
  // into the time axis.
  const int count = static_cast<int>(std::min({counts.size(), time.size(), axis.size()}));
  double peak = 0.0;
  int at = -1;
  // An empty axis gives channel -1, so lo fails here and the peak columns show a dash.
  if (count > 0 && lo >= 0 && hi < count && FindPeak(counts.data(), count, lo, hi, &peak, &at, false) && at >= 0) {
    const double w1 = GetPeakWidth(time.data(), counts.data(), count, at, lo, hi, 0.5);
    const double w2 = GetPeakWidth(time.data(), counts.data(), count, at, lo, hi, 0.36786933);
    t[22] = w1 < 0 ? "  -  " : G(e * w1);
    t[23] = G(e * w2);
    t[24] = G(e * time[at]);
    t[25] = Format("%.0f", peak);
    t[26] = G(SumRange(counts.data(), count, lo, hi));
  } else {
    for (int k = 22; k <= 26; ++k) t[k] = "-";
  }
  // Runs after all the values, so a column switched off loses its dash too. It starts at 2, as the
  // name is shown whatever the selection says.
  for (int i = 2; i < kColumnCount; ++i)
    if (columns.ColumnTable[i] == 0) t[i].clear();
  t[0].clear();
  t[27].clear();
  return t;
}

std::vector<std::string> ColumnTitles(bool japanese) {
  std::vector<std::string> t = {"", "Name", "XYPos", "EMWL", "CHI", "Meas. Time", japanese ? "<\xCF\x84>" : "<Tau>"};
  for (int j = 1; j <= 5; ++j) t.push_back("Tau" + std::to_string(j));
  for (int j = 1; j <= 5; ++j) t.push_back("A" + std::to_string(j));
  t.push_back("Background");
  for (int j = 1; j <= 4; ++j) t.push_back("Cursor" + std::to_string(j));
  for (const char* s : {"FWHM", "1/e", "PeakPos", "PeakIntensity", "Integral", ""}) t.push_back(s);
  return t;
}

std::vector<int> DefaultColumnWidths() {
  std::vector<int> w(kColumnCount, 100);
  w[0] = 32;
  w[27] = 0;
  return w;
}

std::vector<int> FitWidths(const std::vector<int>& nominal, const std::array<int32_t, kColumnCount>& visible,
                           int available, int scrollBarWidth) {
  std::vector<int> out(nominal.size(), 0);
  int sum = 0;
  for (std::size_t i = 0; i < nominal.size() && i < visible.size(); ++i)
    if (visible[i]) sum += nominal[i];
  // Columns are only ever widened. With widths 32, 100 and 100 visible and 500 pixels available,
  // the sum 232 is smaller and they become 68, 215 and 215; with 200 available they keep their
  // nominal widths. Truncation keeps the total within the available width.
  const bool proportional = sum > 0 && sum < available;
  for (std::size_t i = 0; i < nominal.size() && i < visible.size(); ++i) {
    if (!visible[i]) continue;
    out[i] = proportional ? static_cast<int>(available * (static_cast<double>(nominal[i]) / sum)) : nominal[i];
  }
  // Replaces whatever the loop gave the filler column, regardless of its visibility entry.
  if (out.size() == kColumnCount) out[27] = proportional ? 0 : scrollBarWidth;
  return out;
}

}  // namespace lifetime
