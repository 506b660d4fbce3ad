// The search of the automatic counting-rate adjustment: steps the iris until
// the counting ratio lies in a window below the target, checks the result
// with an averaged reading, and ends with one outcome (wparam, lparam) that
// the adjustment dialog is ended by. Runs on its own thread; the cancel and
// hold requests are set from the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "app/measurement/MeasDevices.h"
#include "app/measurement/MeasTypes.h"

namespace meas {

// One reading of the board in use, reduced to what the search compares.
struct RateSample {
  double ratio = 0.0;       // dark-corrected signal per reference (or per factor)
  double signal = 0.0;      // undarkened signal counter
  double reference = 0.0;   // reference counter
  uint32_t protection = 0;  // the counter judged against the protection limit
};

// Card: signal is the stop rate in normal mode, the start rate in reverse.
RateSample CardSample(uint32_t start, uint32_t stop, bool reverse, int32_t dark);
// TDC module: counters c1..c4, gate port, set-up factor f.
RateSample TdcSample(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, bool reverse, int gate, double factor,
                     int32_t dark);
// The averaged value of n samples (no dark subtraction). With a TDC factor
// below 10 the signal sum is divided by n and the factor, so that it
// compares with one sample's ratio.
double AveragedRatio(double signalSum, double referenceSum, int n, bool tdc, double factor);

struct AdjustSettings {
  double target = 0.0;
  int32_t dark = 0;
  int32_t mode = 0;  // 0 one pass, 1 two passes (H then V)
  int32_t averageCount = 10;
  uint32_t averageInterval = 100;
  int32_t repeatMax = 3;
  double offset = 0.002;
  double tolerance = 0.005;
  double rateMin = 0.001;
  bool ownMonochromator = true;
  int32_t lastGratingStep = 0;
  bool tdc = false;
  double factor = 10.0;
};

struct AdjustWindow {
  double lower = 0.0;
  double upper = 0.0;
  bool Inside(double x) const { return lower <= x && x <= upper; }
};
AdjustWindow MakeAdjustWindow(double target, double offset, double tolerance, double rateMin);

struct AdjustOutcome {
  int32_t wParam = 0;  // 1: the protection limit was passed
  int32_t lParam = 0;  // 0 done, 1 cancelled, 2 failed
  bool operator==(const AdjustOutcome&) const = default;
};

class CAutoRateAdjust {
 public:
  CAutoRateAdjust(IInstrument& instrument, IBoard& board, IClock& clock)
      : m_Instrument(instrument), m_Board(board), m_Clock(clock) {}

  AdjustOutcome Run(const AdjustSettings& settings);

  std::atomic<int32_t> m_nCancel{0};
  std::atomic<int32_t> m_nHold{0};

 private:
  bool Sample(const AdjustSettings& s, RateSample* out);
  // The steps of Run, on the search's own state.
  struct Search;
  int StartSearch(const AdjustSettings& s, Search& search);
  std::optional<AdjustOutcome> RunPass(const AdjustSettings& s, Search& search);
  bool Approach(const AdjustSettings& s, Search& search);
  bool SampleAverage(const AdjustSettings& s, int n, double& sumS, double& sumQ);

  IInstrument& m_Instrument;
  IBoard& m_Board;
  IClock& m_Clock;
};

}  // namespace meas
