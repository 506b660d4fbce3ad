/*
 * Places the fit range of a decay and of its excitation profile by the rules of the set-up record.
 * AutoFitRange finds the peak of each curve, and Start and End work outwards from it by state and
 * unit. Their raw results may lie outside the data, so AutoFitRange clamps each one before using
 * it. The order matters: the emission start limits the search for its end, and both emission
 * channels can be taken over by the excitation range.
 */
#include "app/views/lifetime/FitRanges.h"

#include <algorithm>
#include <cmath>

namespace lifetime {
namespace {

// The set-up record holds these states and units as plain numbers, so changing a value here
// changes what an existing set-up means.
enum { kStatePeak = 0, kStatePosition = 1, kStatePeakCount = 2, kStateCount = 3 };
enum { kUnitCh = 0, kUnitTime = 1, kUnitPercent = 2 };

// The first of several equal maxima wins. Needs n of at least 1.
int Peak(const std::vector<double>& c, int n) {
  int p = 0;
  for (int i = 1; i < n; ++i)
    if (c[i] > c[p]) p = i;
  return p;
}

// Walks from p in direction dir while the distance of time to target shrinks.
int NearestTime(const std::vector<double>& t, int n, int p, double target, int dir) {
  int i = p;
  while (i + dir >= 0 && i + dir < n && std::fabs(t[i + dir] - target) < std::fabs(t[i] - target)) i += dir;
  return i;
}

// First channel from p in direction dir whose value is below level; none when it stays above.
int FirstBelow(const std::vector<double>& c, int n, int p, double level, int dir, int none) {
  for (int i = p; i >= 0 && i < n; i += dir)
    if (c[i] < level) return i;
  return none;
}

// The channel of [from, n - 1] nearest to v, scanned from the end: the later one wins a tie.
int NearestValue(const std::vector<double>& c, int n, int from, double v) {
  int best = n - 1;
  for (int i = n - 1; i >= std::max(from, 0); --i)
    if (std::fabs(c[i] - v) < std::fabs(c[best] - v)) best = i;
  return best;
}

// For the excitation curve the peak state means the emission start, passed in as sameAs. A unit
// that does not fit the state gives channel 0.
int Start(const std::vector<double>& c, const std::vector<double>& t, int n, int p, int state, int unit, double x,
          bool excitation, int sameAs) {
  const double pv = c[p];
  switch (state) {
    case kStatePeak:
      return excitation ? sameAs : p;
    case kStatePosition:
      // A channel offset is cut off for excitation but rounded for emission: 5.6 moves 5 channels
      // in one case and 6 in the other.
      if (unit == kUnitCh) return excitation ? p - static_cast<int>(x) : p - static_cast<int>(std::floor(x + 0.5));
      if (unit == kUnitTime) return NearestTime(t, n, p, t[p] - x, -1);
      // Percent of the number of channels here, not of the peak: 10 % of 1000 points is 100
      // channels.
      if (unit == kUnitPercent) return p - static_cast<int>(std::floor(x * 0.01 * n + 0.5));
      return 0;
    case kStatePeakCount:
      if (unit != kUnitPercent) return 0;
      if (x > 100.0) return p;
      // Percent of the peak count: 1 % of a peak of 20000 looks for the first channel below 200.
      // The -1 for none found is clamped to 0 by AutoFitRange.
      return FirstBelow(c, n, p, x * 0.01 * pv, -1, -1);
    case kStateCount:
      return FirstBelow(c, n, p, x, -1, 0);
    default:
      return 0;
  }
}

int End(const std::vector<double>& c, const std::vector<double>& t, int n, int p, int s, int state, int unit, double y,
        bool excitation, int sameAs) {
  const double pv = c[p];
  switch (state) {
    case kStatePeak:
      // The emission end goes where the decay is closest to the square root of its peak, near 100
      // counts for a peak of 10000. The lower bound of 0 keeps a negative peak out of sqrt.
      return excitation ? sameAs : NearestValue(c, n, s, std::sqrt(std::max(pv, 0.0)));
    case kStatePosition:
      // Emission counts from the last channel that equals the peak: with equal peaks at 100 and
      // 103, an offset of 20.9 ends at 123. Excitation counts from the first one.
      if (unit == kUnitCh) return (excitation ? p : NearestValue(c, n, s, pv)) + static_cast<int>(y);
      if (unit == kUnitTime) return NearestTime(t, n, p, t[p] + y, 1);
      if (unit == kUnitPercent) return p + static_cast<int>(std::floor(y * 0.01 * n + 0.5));
      return 0;
    case kStatePeakCount:
      if (unit != kUnitPercent) return 0;
      if (y > 100.0) return p;
      return FirstBelow(c, n, p, y * 0.01 * pv, 1, n - 1);
    case kStateCount:
      return FirstBelow(c, n, p, y, 1, n - 1);
    default:
      return 0;
  }
}

}  // namespace

FitRangeChannels AutoFitRange(const std::vector<double>& counts, const std::vector<double>& irf,
                              const std::vector<double>& time, const CFittingSetupData& given, bool useDefault) {
  FitRangeChannels r;
  const int n = static_cast<int>(std::min(counts.size(), time.size()));
  if (n <= 0) return r;
  CFittingSetupData s = given;
  if (useDefault) {
    s.EMStateStart = s.EMStateEnd = s.EXStateStart = kStatePeakCount;
    s.EMValueStart = s.EMValueEnd = s.EXValueStart = 0.1;
    // The excitation end needs no value or unit, because its peak state simply takes the emission
    // end.
    s.EMUnitStart = s.EMUnitEnd = s.EXUnitStart = kUnitPercent;
    s.EXStateEnd = kStatePeak;
  }
  auto clamp = [n](int v) { return std::clamp(v, 0, n - 1); };
  const int p = Peak(counts, n);
  r.emStart = clamp(Start(counts, time, n, p, s.EMStateStart, s.EMUnitStart, s.EMValueStart, false, 0));
  r.emEnd = clamp(End(counts, time, n, p, r.emStart, s.EMStateEnd, s.EMUnitEnd, s.EMValueEnd, false, 0));
  // An excitation profile that is missing or shorter than the decay cannot be searched over n
  // channels, so the emission range is used for both.
  if (static_cast<int>(irf.size()) < n) {
    r.exStart = r.emStart;
    r.exEnd = r.emEnd;
    return r;
  }
  const int q = Peak(irf, n);
  r.exStart = clamp(Start(irf, time, n, q, s.EXStateStart, s.EXUnitStart, s.EXValueStart, true, r.emStart));
  r.exEnd = clamp(End(irf, time, n, q, r.exStart, s.EXStateEnd, s.EXUnitEnd, s.EXValueEnd, true, r.emEnd));
  return r;
}

}  // namespace lifetime
