/*
 * Sorts the counts of each decay into time windows to get spectra over the emission wavelength,
 * and moves window boundaries for a dragged marker. Boundaries are stored in units of XUnit, so
 * they are multiplied by it before they meet display times, and a dragged display time is divided
 * by it before it is stored. The build relies on boundaries that do not fall, an order which the
 * drag preserves.
 */
#include "app/views/lifetime/TimeWindowMarkers.h"

#include <algorithm>
#include <map>

#include "platform/core/numconv.h"

namespace tres {

Result MakeTimeResolvedSpectra(const std::vector<DecayInput>& decays, const CTimeSpectrumCond& cond,
                               const Options& opt) {
  Result out;
  const int windows = std::clamp(cond.SpectruNum, 0, CTimeSpectrumCond::kMaxWindows);
  if (decays.empty() || (opt.fullRangeFlag != 1 && windows < 1)) return out;
  // Sorted distinct wavelengths; the first decay at a wavelength is kept.
  std::map<double, int> byWavelength;
  for (int i = 0; i < static_cast<int>(decays.size()); ++i)
    byWavelength.emplace(decays[static_cast<std::size_t>(i)].emissionWavelength, i);
  const std::size_t w = byWavelength.size();
  for (auto& s : out.windows) {
    s.wavelength.assign(w, 0.0);
    s.intensity.assign(w, 0.0);
  }
  out.fullRange.wavelength.assign(w, 0.0);
  out.fullRange.intensity.assign(w, 0.0);
  const double xu = cond.XUnit;
  // A ZeroBaseID outside the boundaries means no shift. The zero point changes only the names of
  // the windows, not which channels they take.
  const bool zeroBase = cond.ZeroBaseID >= 0 && cond.ZeroBaseID <= CTimeSpectrumCond::kMaxWindows;
  const double zero = zeroBase ? cond.Boundary[static_cast<std::size_t>(cond.ZeroBaseID)] * xu : 0.0;
  const bool corrected = opt.correction != 0;
  std::size_t k = 0;
  for (const auto& [wl, index] : byWavelength) {
    const DecayInput& d = decays[static_cast<std::size_t>(index)];
    out.decayOfPoint.push_back(index);
    const std::vector<double>& c = *d.counts;
    const std::vector<double>& x = *d.displayTime;
    const std::size_t n = std::min(c.size(), x.size());
    // A factor of 0 counts as no correction, which also avoids a division by zero.
    const double factor = corrected && d.correctionFactor != 0.0 ? d.correctionFactor : 1.0;
    std::array<double, CTimeSpectrumCond::kMaxWindows> sum{};
    std::array<int, CTimeSpectrumCond::kMaxWindows> cnt{};
    double full = 0.0;
    // One pass: channel j belongs to the window whose [S, E) holds it; a
    // channel on a boundary is the later window's.
    int cur = 0;
    for (std::size_t j = 0; j < n; ++j) {
      // The full sum takes in channels outside the windows too.
      full += c[j];
      while (cur < windows && x[j] >= cond.Boundary[static_cast<std::size_t>(cur) + 1] * xu) ++cur;
      // cur only moves forward, so the times must not fall. With boundaries 0, 10 and 20, a
      // channel at 10 moves cur to 1 and counts there; one before the first boundary joins no
      // window.
      if (cur < windows && x[j] >= cond.Boundary[static_cast<std::size_t>(cur)] * xu) {
        sum[static_cast<std::size_t>(cur)] += c[j];
        ++cnt[static_cast<std::size_t>(cur)];
      }
    }
    for (int i = 0; i < windows; ++i) {
      const auto ii = static_cast<std::size_t>(i);
      // A window without channels gives 0 instead of dividing by zero.
      double mean = cnt[ii] ? sum[ii] / cnt[ii] : 0.0;
      mean /= factor;
      Spectrum& s = out.windows[ii];
      s.wavelength[k] = d.emissionWavelength;
      s.intensity[k] = mean;
      s.valid = 1;
      s.corrected = corrected ? 1 : 0;
      // With boundaries 2 and 5, XUnit 1 and the zero at boundary 2, the name is "(0 - 3)", or "(0
      // - 3)C" when corrected.
      const double from = cond.Boundary[ii] * xu - zero, to = cond.Boundary[ii + 1] * xu - zero;
      s.name = plat::Format("(%g - %g)", from, to) + (corrected ? "C" : "");
    }
    out.fullRange.wavelength[k] = d.emissionWavelength;
    double value = full;
    if (opt.fullRangeMean == 1 && n > 0) value /= static_cast<double>(n);
    out.fullRange.intensity[k] = value / factor;
    ++k;
  }
  out.fullRange.name = std::string("Full Range") + (corrected ? "_C" : "");
  out.fullRange.corrected = corrected ? 1 : 0;
  out.fullRange.valid = 1;
  out.wavelengthCount = static_cast<int>(w);
  out.validWindows = (w >= 2 && opt.storeCount) ? windows : 0;
  return out;
}

// The outermost markers are free on their outer side. With boundaries 0, 10 and 20 and XUnit 1,
// dragging marker 1 to 25 stores 20 and returns {0, 1}; dragging marker 2 to 25 stores 25 and
// returns {1, 1}.
std::pair<int, int> DragBoundary(CTimeSpectrumCond& cond, int i, double value) {
  const int n = std::clamp(cond.SpectruNum, 0, CTimeSpectrumCond::kMaxWindows);
  if (i < 0 || i > n || n == 0 || cond.XUnit == 0.0) return {-1, -1};
  double v = value / cond.XUnit;
  const auto ii = static_cast<std::size_t>(i);
  if (i > 0) v = std::max(v, cond.Boundary[ii - 1]);
  if (i < n) {
    v = std::min(v, cond.Boundary[ii + 1]);
    cond.Boundary[ii] = v;
    return {0, i};
  }
  cond.Boundary[ii] = v;
  return {1, i - 1};
}

}  // namespace tres
