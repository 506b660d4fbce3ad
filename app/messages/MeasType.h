// The measurement types the worker runs and the frame and views are told
// of, and the one mapping from a type to the measurement window it belongs to.
#pragma once

#include <cstdint>

enum MeasType : int32_t {
  MEAS_TYPE_SPECTRUM = 0,
  MEAS_TYPE_LIFETIME = 1,
  MEAS_TYPE_IRF = 2,
  MEAS_TYPE_SM_LIFETIME_ADD = 3,
  MEAS_TYPE_SM_IRF_ADD = 4,
  MEAS_TYPE_SM_SPECTRUM = 5,
  MEAS_TYPE_SM_LIFETIME = 6,
  MEAS_TYPE_SM_IRF = 7,
  MEAS_TYPE_ANISOTROPY = 8,
  MEAS_TYPE_SM_ANISOTROPY = 9,
  MEAS_TYPE_NONE = 10,
  MEAS_TYPE_SM_ANISOTROPY_ADD = 11,
};

namespace messages {

// The measurement windows; kNone for a type that belongs to none.
enum class ViewKind { kNone, kSpectrum, kLifetime, kIrf, kAnisotropy };

constexpr ViewKind ViewOfMeasType(int32_t measType) {
  switch (measType) {
    case MEAS_TYPE_SPECTRUM:
    case MEAS_TYPE_SM_SPECTRUM:
      return ViewKind::kSpectrum;
    case MEAS_TYPE_LIFETIME:
    case MEAS_TYPE_SM_LIFETIME_ADD:
    case MEAS_TYPE_SM_LIFETIME:
      return ViewKind::kLifetime;
    case MEAS_TYPE_IRF:
    case MEAS_TYPE_SM_IRF_ADD:
    case MEAS_TYPE_SM_IRF:
      return ViewKind::kIrf;
    case MEAS_TYPE_ANISOTROPY:
    case MEAS_TYPE_SM_ANISOTROPY:
    case MEAS_TYPE_SM_ANISOTROPY_ADD:
      return ViewKind::kAnisotropy;
    default:
      return ViewKind::kNone;
  }
}

// The plain (not guided) type that a window's measurements are run as.
constexpr MeasType PlainMeasTypeOf(ViewKind kind) {
  switch (kind) {
    case ViewKind::kSpectrum:
      return MEAS_TYPE_SPECTRUM;
    case ViewKind::kLifetime:
      return MEAS_TYPE_LIFETIME;
    case ViewKind::kIrf:
      return MEAS_TYPE_IRF;
    case ViewKind::kAnisotropy:
      return MEAS_TYPE_ANISOTROPY;
    default:
      return MEAS_TYPE_NONE;
  }
}

// Types that add to the profile of the run before them: they open nothing.
constexpr bool AddsToEarlierProfile(int32_t measType) {
  return measType == MEAS_TYPE_SM_LIFETIME_ADD || measType == MEAS_TYPE_SM_IRF_ADD || measType == MEAS_TYPE_NONE ||
         measType == MEAS_TYPE_SM_ANISOTROPY_ADD;
}

}  // namespace messages
