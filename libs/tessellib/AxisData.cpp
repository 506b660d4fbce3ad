/*
 * Moves a profile's two arrays in and out, with count as the length that both must answer to. The
 * store methods replace an array, while the copy and move methods refuse an n that differs from
 * count and then leave target and profile as they were.
 */
#include "libs/tessellib/AxisData.h"

#include <algorithm>
#include <utility>

namespace tessel {

bool AxisData::StoreX(const double* values, int32_t n) {
  if (values == nullptr || n <= 0) return false;
  x.assign(values, values + n);
  // A length already set stays: with count 5, storing 8 values keeps 5, and copying out 5 gives
  // the first five.
  if (count == 0) count = n;
  line2Code = 3;
  line3Code = 2;
  return true;
}

bool AxisData::StoreY(const double* values, int32_t n) {
  if (values == nullptr || n <= 0) return false;
  // Does not touch count, so while that is 0 the y values cannot be copied out.
  y.assign(values, values + n);
  return true;
}

bool AxisData::CopyOutX(double* dest, int32_t n) const {
  if (dest == nullptr || n <= 0 || x.empty() || n != count || x.size() < static_cast<std::size_t>(n)) return false;
  std::copy_n(x.data(), n, dest);
  return true;
}

bool AxisData::CopyOutY(double* dest, int32_t n) const {
  if (dest == nullptr || n <= 0 || y.empty() || n != count || y.size() < static_cast<std::size_t>(n)) return false;
  std::copy_n(y.data(), n, dest);
  return true;
}

bool AxisData::MoveOut(std::vector<double>& xOut, std::vector<double>& yOut, int32_t n) {
  const auto holds = [&](const std::vector<double>& v) { return v.size() >= static_cast<std::size_t>(n); };
  if (n <= 0 || n != count || x.empty() || y.empty() || !holds(x) || !holds(y)) return false;
  x.resize(static_cast<std::size_t>(n));
  y.resize(static_cast<std::size_t>(n));
  xOut = std::move(x);
  yOut = std::move(y);
  // A moved-from vector has unspecified content, so both are emptied explicitly.
  x.clear();
  y.clear();
  count = 0;
  return true;
}

void AxisData::Clear() {
  x.clear();
  y.clear();
  count = 0;
  std::fill(std::begin(line1Values), std::end(line1Values), 0);
  line2Value = 0;
  line3Code = 0;
  line3Scale = 0.0;
  xUnit.clear();
  yUnit.clear();
  dataUnit.clear();
  fileName.clear();
  profName.clear();
}

}  // namespace tessel
