#pragma once
// What one fit is asked with: the view's choices and the start values the
// fixed lifetimes and background take. The data manager keeps its own record
// of start values; a fit reads only what it is handed here.
#include <array>
#include <cstdint>

struct FitStartValues {
  static constexpr int kComponents = 5;
  std::array<double, kComponents> tau{};  // ns
  std::array<int32_t, kComponents> fixTau{};
  double background = 0.0;  // counts
  int32_t fixBackground = 0;
};

struct FitOptions {
  int order = 0;              // components - 1
  bool guided = false;        // guided measurement: automatic shift, nothing fixed
  bool tailFit = false;       // lifetime fits only
  bool keepFitRange = false;  // tail fit: the emission range stays the cursors'
  bool keepIRFRange = false;  // tail fit: the excitation range stays the cursors'
  FitStartValues start{};
};
