#include "app/measurement/AutoRateAdjust.h"

#include <algorithm>
#include <optional>

#include "app/data/DataServices.h"

namespace meas {

RateSample CardSample(uint32_t start, uint32_t stop, bool reverse, int32_t dark) {
  RateSample s;
  const uint32_t signal = reverse ? start : stop;
  const uint32_t reference = reverse ? stop : start;
  s.signal = signal;
  s.reference = reference;
  s.protection = signal;
  // Signed: a signal below the dark rate is a negative ratio.
  s.ratio = reference == 0 ? 0.0 : (static_cast<double>(signal) - dark) / reference;
  return s;
}

RateSample TdcSample(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, bool reverse, int gate, double factor,
                     int32_t dark) {
  (void)c1;
  (void)c3;
  RateSample s;
  s.protection = reverse ? c2 : c4;
  const uint32_t signal = gate != 0 ? c4 : c2;
  const uint32_t reference = gate != 0 ? c2 : c4;
  s.signal = signal;
  s.reference = reference;
  if (factor >= 10.0)
    s.ratio = reference == 0 ? 0.0 : (static_cast<double>(signal) - dark) / reference;
  else
    s.ratio = (static_cast<double>(signal) - dark) / factor;
  return s;
}

double AveragedRatio(double signalSum, double referenceSum, int n, bool tdc, double factor) {
  if (tdc && factor < 10.0) return signalSum / (std::max(n, 1) * factor);
  return referenceSum == 0.0 ? 0.0 : signalSum / referenceSum;
}

AdjustWindow MakeAdjustWindow(double target, double offset, double tolerance, double rateMin) {
  const double b = std::max(0.0, target - offset);
  AdjustWindow w;
  w.upper = std::max(b, rateMin);
  w.lower = std::max(rateMin, b - tolerance);
  return w;
}

bool CAutoRateAdjust::Sample(const AdjustSettings& s, RateSample* out) {
  SignalRates r;
  if (m_Board.GetSignalRates(&r, m_Instrument.GetPMTProtectLimit()) != 1) return false;
  if (s.tdc)
    *out = TdcSample(r.startCount, r.start, r.stopCount, r.stop, m_Board.IsReverse(), m_Board.GetGatePort(), s.factor,
                     s.dark);
  else
    *out = CardSample(r.start, r.stop, m_Board.IsReverse(), s.dark);
  return true;
}

// What the search keeps over its passes and attempts.
struct CAutoRateAdjust::Search {
  AdjustWindow window;
  int irisMax = 1;
  int a = 0;  // the iris position
  bool up = false;
  bool firstMove = true;
  bool failure = false;
  bool reached = false;
  int changes = 0;
  int fallback = 0;
  int repeats = 0;
};

AdjustOutcome CAutoRateAdjust::Run(const AdjustSettings& s) {
  Search search;
  if (const int end = StartSearch(s, search); end != 0) return {0, end};
  const int passes = s.mode == 1 ? 2 : 1;
  for (int pass = 0; pass < passes && !m_nCancel.load(); ++pass) {
    search.reached = false;
    if (s.mode == 1) {
      m_Instrument.IrisOrigin();
      m_Instrument.SetEmissionPolarizerAngle(pass == 0 ? 3 : 0);
      search.a = m_Instrument.GetIrisPosition();
    }
    if (const std::optional<AdjustOutcome> end = RunPass(s, search)) return *end;
  }
  return {0, m_nCancel.load() ? 1 : 0};
}

// The grating and the iris to their start, the light on: 0, or the
// outcome's end code (1 the instrument's error, 2 failed).
int CAutoRateAdjust::StartSearch(const AdjustSettings& s, Search& search) {
  if (!s.ownMonochromator) {
    // An external spectrograph: the instrument's grating stays where it is.
  } else {
    m_Instrument.SetShutter(false);
    if (m_Instrument.UseMonochromator()) m_Instrument.GratingOrigin();
  }
  if (m_Instrument.HasStickyError()) return 1;
  if (m_Instrument.MoveIris(1) != 0) return 2;
  if (s.ownMonochromator) {
    m_Instrument.MoveGrating(s.lastGratingStep);
    m_Instrument.SetShutter(true);
  }
  search.window = MakeAdjustWindow(s.target, s.offset, s.tolerance, s.rateMin);
  // The iris ends at the instrument's own last step, not at a fixed 100.
  search.irisMax = std::max(1, m_Instrument.GetIrisStepMax());
  search.a = m_Instrument.GetIrisPosition();
  int result = m_Instrument.SetExcitation(true);
  if (result == 0 && m_Instrument.IsShutterAuto()) result = m_Instrument.SetShutter(true);
  return result != 0 ? 2 : 0;
}

// One pass: approach the window, then check it on the average, again while
// the average is above it and repeats are left. An outcome ends the search.
std::optional<AdjustOutcome> CAutoRateAdjust::RunPass(const AdjustSettings& s, Search& search) {
  const int n = std::max(1, s.averageCount);
  for (;;) {  // attempts
    if (m_nCancel.load()) break;
    if (!search.reached && Approach(s, search)) return AdjustOutcome{1, 2};
    double sumS = 0.0;
    double sumQ = 0.0;
    if (!SampleAverage(s, n, sumS, sumQ)) return AdjustOutcome{0, 2};
    if (search.failure) return AdjustOutcome{0, 2};
    const double h = AveragedRatio(sumS, sumQ, n, s.tdc, s.factor);
    m_Clock.Sleep(1);
    if (h > search.window.upper) {
      if (search.repeats < s.repeatMax) {
        search.reached = false;
        ++search.repeats;
        continue;
      }
      ++search.repeats;
    }
    break;
  }
  return std::nullopt;
}

// The iris moved in coarse, then finer steps until the rate is inside the
// window; true when the detector's protection limit was passed.
bool CAutoRateAdjust::Approach(const AdjustSettings& s, Search& search) {
  static constexpr int kSteps[3] = {10, 5, 1};
  int k = 0;
  int& a = search.a;
  while (!search.failure && !m_nCancel.load()) {
    while (m_nHold.load() && !m_nCancel.load()) m_Clock.Sleep(1);
    RateSample sample;
    if (!Sample(s, &sample)) {
      search.failure = true;
      break;
    }
    if (sample.protection > m_Instrument.GetPMTProtectLimit()) return true;
    if (search.window.Inside(sample.ratio)) {
      search.reached = true;
      m_Clock.Sleep(1);
      break;
    }
    const bool dirUp = sample.ratio < search.window.upper;
    if (!search.firstMove && dirUp != search.up) {
      k = std::min(k + 1, 2);
      if (k == 2) {
        ++search.changes;
        search.fallback = dirUp ? a : std::max(a - kSteps[k], 1);
      }
    }
    int t = dirUp ? std::min(a + kSteps[k], search.irisMax) : std::max(a - kSteps[k], 1);
    search.firstMove = false;
    search.up = dirUp;
    if (t == a) {
      if (t == 1) search.failure = true;
      break;
    }
    if (search.changes > 6) {
      t = search.fallback;
      search.reached = true;
    }
    if (m_Instrument.MoveIris(t) != 0) {
      search.failure = true;
      a = t;
      break;
    }
    m_Clock.Sleep(100);
    a = t;
    m_Clock.Sleep(1);
    if (search.reached) break;
  }
  return false;
}

// The averaged check's sums of signal and reference over n samples.
bool CAutoRateAdjust::SampleAverage(const AdjustSettings& s, int n, double& sumS, double& sumQ) {
  for (int i = 0; i < n; ++i) {
    RateSample sample;
    if (!Sample(s, &sample)) return false;
    sumS += sample.signal;
    sumQ += sample.reference;
    m_Clock.Sleep(s.averageInterval);
  }
  return true;
}

}  // namespace meas
