// Time-resolved emission spectra from a series of decays: for each time
// window (boundary i to boundary i + 1) one point per emission wavelength,
// the mean raw count inside the window, and the full-range spectrum. The
// window boundaries of the condition are never changed here: a window that
// lies beyond a decay's end is clamped in a local copy for that decay.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/data/TimeSpectrum.h"

namespace tres {

// One decay as the build reads it.
struct DecayInput {
  double emissionWavelength = 0.0;
  const std::vector<double>* counts = nullptr;       // raw counts
  const std::vector<double>* displayTime = nullptr;  // display unit
  double correctionFactor = 1.0;
};

struct Spectrum {
  std::string name;
  std::vector<double> wavelength;
  std::vector<double> intensity;
  int valid = 0;
  int corrected = 0;
};

struct Result {
  std::array<Spectrum, CTimeSpectrumCond::kMaxWindows> windows;
  Spectrum fullRange;
  int validWindows = 0;
  int wavelengthCount = 0;
  std::vector<int> decayOfPoint;  // index of the decay of each wavelength point
};

struct Options {
  int correction = 1;     // TRspectacorrection: divide by the decay's factor
  int fullRangeMean = 0;  // FullRangeCalcration 1: mean per channel, else the sum
  int fullRangeFlag = 0;  // build the full range even with no window
  int storeCount = 1;     // the count of valid windows becomes SpectruNum
};

// Builds the spectra; the decays in list order, the first at a wavelength
// wins. Any number of distinct wavelengths is taken.
Result MakeTimeResolvedSpectra(const std::vector<DecayInput>& decays, const CTimeSpectrumCond& cond,
                               const Options& options);

// A dragged marker: the boundary of cursor slot i becomes value / XUnit,
// kept between its neighbours. Returns the (wparam, lparam) report
// (0, i) for a window start, (1, i - 1) for the end of the last window,
// or {-1, -1} when i is not a marker in use.
std::pair<int, int> DragBoundary(CTimeSpectrumCond& cond, int i, double value);

}  // namespace tres
