// The regulation's step rule: step sizes, narrowing on each reversal, the
// fallback after too many reversals and the ends of the iris.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/boards/ui/IrisRegulator.h"

namespace {

using Outcome = CIrisRegulator::Outcome;

struct Seq {
  std::string name;
  int start;                    // iris position before the first step
  std::vector<int> directions;  // one per completed acquisition
  std::vector<int> moves;       // positions commanded, in order
  Outcome last;                 // outcome of the last step
};

// Feeds directions in turn, moving the iris as told.
std::vector<int> Drive(const Seq& s, Outcome* last) {
  CIrisRegulator r;
  int iris = s.start;
  std::vector<int> moves;
  for (int d : s.directions) {
    const auto step = r.Next(d, iris);
    *last = step.outcome;
    if (step.outcome == Outcome::kMove || step.finalMove) {
      moves.push_back(step.position);
      iris = step.position;
    }
    if (step.outcome != Outcome::kMove) break;
  }
  return moves;
}

TEST(IrisRegulator, StepSequences) {
  const std::vector<Seq> cases = {
      {"too dark from 1 moves up by 10", 1, {+1}, {11}, Outcome::kMove},
      {"inside the band ends at once", 40, {0}, {}, Outcome::kDone},
      {"same direction keeps the coarse step", 1, {+1, +1, +1, 0}, {11, 21, 31}, Outcome::kDone},
      {"each reversal narrows 10, 5, 1", 1, {+1, +1, -1, +1, -1, 0}, {11, 21, 16, 17, 16}, Outcome::kDone},
      {"top clamps at 100", 95, {+1, +1}, {100}, Outcome::kDone},
      {"too bright at 1 fails", 1, {-1}, {}, Outcome::kFailed},
      {"down clamps at 1, then fails", 6, {-1, -1}, {1}, Outcome::kFailed},
      // 10 -> 5 -> 1, then every reversal at step 1 counts; the seventh
      // sends the iris back to the position remembered at it.
      {"more than six reversals fall back",
       30,
       {+1, -1, +1, -1, +1, -1, +1, -1, +1},
       {40, 35, 36, 35, 36, 35, 36, 35, 35},
       Outcome::kDone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome last = Outcome::kMove;
    EXPECT_EQ(Drive(c, &last), c.moves);
    EXPECT_EQ(last, c.last);
  }
}

TEST(IrisRegulator, FallbackRemembersThePositionOfTheLastReversal) {
  CIrisRegulator r;
  int iris = 30;
  const int dirs[] = {+1, -1, +1, -1, +1, -1, +1, -1};
  for (int d : dirs) {
    const auto s = r.Next(d, iris);
    ASSERT_EQ(s.outcome, Outcome::kMove);
    iris = s.position;
  }
  EXPECT_EQ(r.StepIndex(), 2);
  EXPECT_EQ(r.Reversals(), 6);
  // The seventh reversal, up from 35, falls back to 35 instead of 36.
  const auto last = r.Next(+1, 35);
  EXPECT_EQ(r.Reversals(), 7);
  EXPECT_EQ(last, (CIrisRegulator::Step{Outcome::kDone, 35, true}));
}

TEST(IrisRegulator, DirectionFromTheBand) {
  // Target 100 with tolerances 0.05: band [95, 105].
  EXPECT_EQ(CIrisRegulator::Direction(94, 95, 105), 1);
  EXPECT_EQ(CIrisRegulator::Direction(95, 95, 105), 0);
  EXPECT_EQ(CIrisRegulator::Direction(105, 95, 105), 0);
  EXPECT_EQ(CIrisRegulator::Direction(106, 95, 105), -1);
}

}  // namespace
