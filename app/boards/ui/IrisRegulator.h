#pragma once
// The step rule of the automatic light regulation: after each completed
// acquisition the peak count says too dark (+1), too bright (-1) or inside
// the band (0); the iris moves by 10, 5 and then 1 positions, narrowing the
// step on each change of direction. Once at the finest step every reversal
// is counted, and after more than six the iris goes back to the position
// remembered at the last one.

class CIrisRegulator {
 public:
  static constexpr int kMinPosition = 1;
  static constexpr int kMaxPosition = 100;
  static constexpr int kMaxReversals = 6;

  enum class Outcome {
    kMove,    // move the iris to position and measure again
    kDone,    // the light is set (kMove to position first when finalMove)
    kFailed,  // the light cannot be reduced further
  };
  struct Step {
    Outcome outcome = Outcome::kDone;
    int position = 0;
    bool finalMove = false;  // kDone after moving to position
    bool operator==(const Step&) const = default;
  };

  // direction: +1 more light, -1 less, 0 inside the band; current: the
  // position the instrument reports now.
  Step Next(int direction, int current);
  int LastDirection() const { return m_nLastDirection; }
  int StepIndex() const { return m_nStepIndex; }
  int Reversals() const { return m_nReversals; }

  // Direction from the peak and the band.
  static int Direction(double peak, int lower, int upper) { return peak < lower ? 1 : (peak > upper ? -1 : 0); }

 private:
  int m_nStepIndex = 0;
  int m_nLastDirection = 0;
  int m_nFallback = kMinPosition;
  int m_nReversals = 0;
};
