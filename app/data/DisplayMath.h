// Steps shared by the data manager's display transforms, point readers and
// fit preparation. Every loop is bounded by the series it touches, so a
// series shorter than its profile's point count is never read past its end.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "app/data/SettingRecords.h"
#include "app/data/Utility.h"

namespace display_math {

// Values below this are drawn at its log10 (-4) on a logarithmic axis.
inline constexpr double kLogFloor = 1e-4;

// log10 of the whole numbers below kLogTableSize, made by the same call
// LogStep makes: counts are mostly whole, and a load is mostly their logs.
inline constexpr int kLogTableSize = 1 << 16;
inline const double* WholeLogs() {
  static const std::vector<double> table = [] {
    std::vector<double> t(kLogTableSize);
    for (int k = 1; k < kLogTableSize; ++k) t[static_cast<std::size_t>(k)] = std::log10(static_cast<double>(k));
    return t;
  }();
  return table.data();
}

// log10 of the floor, made by the same call LogStep would make.
inline const double kLogOfFloor = std::log10(kLogFloor);

inline double LogStep(double v) {
  if (v >= 1.0 && v < kLogTableSize) {
    const int k = static_cast<int>(v);
    if (static_cast<double>(k) == v) return WholeLogs()[k];
  }
  // Empty channels (most of an IRF) are at the floor.
  if (v <= kLogFloor) return kLogOfFloor;
  return std::log10(v);
}

inline std::size_t Bound(const std::vector<double>& s, int count) {
  return std::min<std::size_t>(s.size(), static_cast<std::size_t>(std::max(count, 0)));
}

inline void LogInPlace(std::vector<double>& s, int count) {
  const std::size_t n = Bound(s, count);
  for (std::size_t j = 0; j < n; ++j) s[j] = LogStep(s[j]);
}

// s[j] = max(s[j] - background, floor) for the first count values.
inline void SubtractFloor(std::vector<double>& s, double background, int count) {
  const std::size_t n = Bound(s, count);
  for (std::size_t j = 0; j < n; ++j) s[j] = std::max(s[j] - background, kLogFloor);
}

struct CursorPair {
  int i1 = -1;
  int i2 = -1;
};

// The normalisation cursors of a graph as indexes on a profile's axis.
inline CursorPair CursorIndexes(const std::vector<double>& axis, const CGraphScaleData& scale) {
  return {FindNearestIndex(axis, scale.NormalizeCursor1), FindNearestIndex(axis, scale.NormalizeCursor2)};
}

inline bool ValueAt(const std::vector<double>& s, int i, double* v) {
  if (i < 0 || static_cast<std::size_t>(i) >= s.size()) return false;
  *v = s[static_cast<std::size_t>(i)];
  return true;
}

// The reference value of a series for its graph's normalisation type: the
// peak between the cursors, or the value at one cursor. False when the type
// is unknown or the cursors do not lie on the series (an empty axis).
inline bool NormalizationReference(const std::vector<double>& s, const CursorPair& c, int type, double* ref) {
  switch (type) {
    case NORMALIZE_PEAK:
      return FindPeak(s.data(), static_cast<int>(s.size()), c.i1, c.i2, ref, nullptr, false);
    case NORMALIZE_CURSOR1:
      return ValueAt(s, c.i1, ref);
    case NORMALIZE_CURSOR2:
      return ValueAt(s, c.i2, ref);
    default:
      return false;
  }
}

// Reference / NormalizeMax; 0 when there is none or NormalizeMax is 0.
inline double Divisor(const std::vector<double>& s, const CursorPair& c, const CGraphScaleData& scale) {
  if (scale.NormalizeMax == 0.0) return 0.0;
  double ref = 0.0;
  if (!NormalizationReference(s, c, scale.NormalizeType, &ref)) return 0.0;
  return ref / scale.NormalizeMax;
}

// Divides by d; a zero divisor sets the values to 0 unless keepOnZero.
inline void ApplyDivisor(std::vector<double>& s, double d, bool keepOnZero, int count = -1) {
  const std::size_t n = count < 0 ? s.size() : Bound(s, count);
  if (d != 0.0) {
    for (std::size_t j = 0; j < n; ++j) s[j] /= d;
  } else if (!keepOnZero) {
    std::fill(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
  }
}

// Largest value; 0 for an empty series.
inline double SeriesMax(const std::vector<double>& s) {
  return s.empty() ? 0.0 : *std::max_element(s.begin(), s.end());
}

// s[j] = old s[j + shift] inside the first count values, 0 outside.
inline void ShiftSeries(std::vector<double>& s, int shift, int count) {
  const std::size_t n = Bound(s, count);
  const std::vector<double> old(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t j = 0; j < n; ++j) {
    const long long k = static_cast<long long>(j) + shift;
    s[j] = (k >= 0 && k < static_cast<long long>(n)) ? old[static_cast<std::size_t>(k)] : 0.0;
  }
}

}  // namespace display_math
