/*
 * Holds the rules for numbers in a measurement condition and applies them to dialog and file
 * values alike. Predicates state the rules, the value functions put a fallback in place of a
 * refused number, and the readers hand the same predicates to one shared helper. Nothing here
 * keeps state, so calls may come in any order.
 */
#include "app/data/ConditionValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/data/RefusedSetting.h"
#include "app/data/TesselIO.h"

namespace condvalue {

bool IsWavelength(double nm) { return std::isfinite(nm) && nm >= 0.0; }

bool IsFrequency(double hz) { return std::isfinite(hz) && hz >= 0.0; }

bool IsCountingRate(double v) { return std::isfinite(v) && v >= 0.0; }

// The bound is float's maximum because ReadStopValue stores a float: 1e39 is a finite double but
// does not fit.
bool IsStopValue(double v) {
  return std::isfinite(v) && v >= 0.0 && v <= static_cast<double>(std::numeric_limits<float>::max());
}

std::optional<double> CountingRate(double v) {
  if (!IsCountingRate(v)) return std::nullopt;
  // Small rates are raised, not refused: 0 and 0.0005 both give 0.001. ReadCountingRate does not
  // raise them.
  return std::max(v, kMinCountingRate);
}

double Wavelength(double v, double keep) { return IsWavelength(v) ? v : keep; }

double Frequency(double v, double keep) { return IsFrequency(v) ? v : keep; }

double CountingRateOr(double v, double keep) { return CountingRate(v).value_or(keep); }

double EmissionIn(double v, double keep, double lo, double hi) {
  const double w = IsWavelength(v) ? v : IsWavelength(keep) ? keep : lo;
  // std::clamp needs an upper bound not below the lower, so a range with hi under lo shrinks to
  // lo.
  return std::clamp(w, lo, std::max(lo, hi));
}

int32_t IndexInList(int32_t index, int first, int count) {
  // The 64-bit difference cannot overflow. With first 1 and count 3, indexes 1 to 3 pass and 4
  // becomes 1.
  const int64_t at = static_cast<int64_t>(index) - first;
  return at >= 0 && at < count ? index : first;
}

namespace {

int Refuse(const CTesselIO& io, const char* section, const char* key, const char* what) {
  LogRefusedSetting(io.FileName(), section, key, std::string(what) + "; the value held before stays");
  return 0;
}

int ReadChecked(const CTesselIO& io, const char* section, const char* key, bool (*is)(double), const char* what,
                double* value) {
  double v = 0.0;
  // A key that cannot be read returns 0 without a log line; only a refused value is logged.
  if (value == nullptr || !io.ReadDouble(section, key, &v)) return 0;
  if (!is(v)) return Refuse(io, section, key, what);
  *value = v;
  return 1;
}

}  // namespace

int ReadWavelength(const CTesselIO& io, const char* section, const char* key, double* value) {
  return ReadChecked(io, section, key, IsWavelength, "not a wavelength", value);
}

int ReadFrequency(const CTesselIO& io, const char* section, const char* key, double* value) {
  return ReadChecked(io, section, key, IsFrequency, "not a frequency", value);
}

int ReadCountingRate(const CTesselIO& io, const char* section, const char* key, double* value) {
  return ReadChecked(io, section, key, IsCountingRate, "not a counting rate", value);
}

int ReadStopValue(const CTesselIO& io, const char* section, const char* key, float* value) {
  double v = 0.0;
  if (value == nullptr || ReadChecked(io, section, key, IsStopValue, "not a stop value", &v) == 0) return 0;
  *value = static_cast<float>(v);
  return 1;
}

}  // namespace condvalue
