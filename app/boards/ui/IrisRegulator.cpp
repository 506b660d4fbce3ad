#include "app/boards/ui/IrisRegulator.h"

#include <algorithm>

namespace {
constexpr int kSteps[] = {10, 5, 1};
constexpr int kFinest = 2;
}  // namespace

CIrisRegulator::Step CIrisRegulator::Next(int direction, int current) {
  if (direction == 0) {
    m_nLastDirection = 0;
    return {Outcome::kDone, current, false};
  }
  const bool turned = m_nLastDirection != 0 && m_nLastDirection != direction;
  if (turned) {
    m_nStepIndex = std::min(m_nStepIndex + 1, kFinest);
    if (m_nStepIndex == kFinest) {
      m_nFallback = direction > 0 ? current : std::max(kMinPosition, current - 1);
      ++m_nReversals;
    }
  }
  m_nLastDirection = direction;
  const int next = direction > 0 ? std::min(kMaxPosition, current + kSteps[m_nStepIndex])
                                 : std::max(kMinPosition, current - kSteps[m_nStepIndex]);
  if (next == current) {
    // Against a limit: at the bottom the light cannot be reduced further; at
    // the top the most light there is will do.
    if (next == kMinPosition && direction < 0) return {Outcome::kFailed, next, false};
    return {Outcome::kDone, next, false};
  }
  if (m_nReversals > kMaxReversals) return {Outcome::kDone, m_nFallback, true};
  return {Outcome::kMove, next, false};
}
