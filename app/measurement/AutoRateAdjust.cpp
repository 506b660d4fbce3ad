#include "app/measurement/AutoRateAdjust.h"

#include <algorithm>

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

AdjustOutcome CAutoRateAdjust::Run(const AdjustSettings& s) {
  if (!s.ownMonochromator) {
    // An external spectrograph: the instrument's grating stays where it is.
  } else {
    m_Instrument.SetShutter(false);
    if (m_Instrument.UseMonochromator()) m_Instrument.GratingOrigin();
  }
  if (m_Instrument.HasStickyError()) return {0, 1};
  if (m_Instrument.MoveIris(1) != 0) return {0, 2};
  if (s.ownMonochromator) {
    m_Instrument.MoveGrating(s.lastGratingStep);
    m_Instrument.SetShutter(true);
  }
  const int n = std::max(1, s.averageCount);
  const AdjustWindow window = MakeAdjustWindow(s.target, s.offset, s.tolerance, s.rateMin);
  const int passes = s.mode == 1 ? 2 : 1;
  // The iris ends at the instrument's own last step, not at a fixed 100.
  const int irisMax = std::max(1, m_Instrument.GetIrisStepMax());
  int a = m_Instrument.GetIrisPosition();

  int result = m_Instrument.SetExcitation(true);
  if (result == 0 && m_Instrument.IsShutterAuto()) result = m_Instrument.SetShutter(true);
  if (result != 0) return {0, 2};

  static constexpr int kSteps[3] = {10, 5, 1};
  bool up = false;
  bool firstMove = true;
  bool failure = false;
  int changes = 0;
  int fallback = 0;
  int repeats = 0;
  for (int pass = 0; pass < passes && !m_nCancel.load(); ++pass) {
    bool reached = false;
    if (s.mode == 1) {
      m_Instrument.IrisOrigin();
      m_Instrument.SetEmissionPolarizerAngle(pass == 0 ? 3 : 0);
      a = m_Instrument.GetIrisPosition();
    }
    for (;;) {  // attempts
      if (m_nCancel.load()) break;
      int k = 0;
      if (!reached) {
        while (!failure && !m_nCancel.load()) {
          while (m_nHold.load() && !m_nCancel.load()) m_Clock.Sleep(1);
          RateSample sample;
          if (!Sample(s, &sample)) {
            failure = true;
            break;
          }
          if (sample.protection > m_Instrument.GetPMTProtectLimit()) return {1, 2};
          if (window.Inside(sample.ratio)) {
            reached = true;
            m_Clock.Sleep(1);
            break;
          }
          const bool dirUp = sample.ratio < window.upper;
          if (!firstMove && dirUp != up) {
            k = std::min(k + 1, 2);
            if (k == 2) {
              ++changes;
              fallback = dirUp ? a : std::max(a - kSteps[k], 1);
            }
          }
          int t = dirUp ? std::min(a + kSteps[k], irisMax) : std::max(a - kSteps[k], 1);
          firstMove = false;
          up = dirUp;
          if (t == a) {
            if (t == 1) failure = true;
            break;
          }
          if (changes > 6) {
            t = fallback;
            reached = true;
          }
          if (m_Instrument.MoveIris(t) != 0) {
            failure = true;
            a = t;
            break;
          }
          m_Clock.Sleep(100);
          a = t;
          m_Clock.Sleep(1);
          if (reached) break;
        }
      }
      // Averaged check.
      double sumS = 0.0;
      double sumQ = 0.0;
      for (int i = 0; i < n; ++i) {
        RateSample sample;
        if (!Sample(s, &sample)) return {0, 2};
        sumS += sample.signal;
        sumQ += sample.reference;
        m_Clock.Sleep(s.averageInterval);
      }
      if (failure) return {0, 2};
      const double h = AveragedRatio(sumS, sumQ, n, s.tdc, s.factor);
      m_Clock.Sleep(1);
      if (h > window.upper) {
        if (repeats < s.repeatMax) {
          reached = false;
          ++repeats;
          continue;
        }
        ++repeats;
      }
      break;
    }
  }
  return {0, m_nCancel.load() ? 1 : 0};
}

}  // namespace meas
