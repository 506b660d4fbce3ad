/*
 * Checks how a background value is taken from a decay: a time is mapped to its nearest channel,
 * the counts between two such channels are averaged, and that mean or a given level becomes the
 * value to subtract.
 */
#include <gtest/gtest.h>

#include "app/views/common/BGSubtraction.h"

namespace {

using namespace bgsub;

const std::vector<double> kTime{0, 1, 2, 3, 4, 5};
const std::vector<double> kCounts{12, 13, 20, 30, 41, 7};

TEST(BGSubtraction, NearestChannel) {
  // A tie goes to the lower channel, so 0.5 gives 0 and 2.5 gives 2, and times beyond either end
  // are held to the first or last channel.
  struct Case {
    double t;
    int want;
  } cases[] = {{-3, 0}, {0.4, 0}, {0.5, 0}, {0.6, 1}, {2.5, 2}, {4.9, 5}, {99, 5}};
  for (const auto& c : cases) EXPECT_EQ(NearestChannel(kTime, c.t), c.want) << c.t;
  // An empty axis has no nearest channel; the -1 must be tested before it is used as an index.
  EXPECT_EQ(NearestChannel({}, 1), -1);
}

TEST(BGSubtraction, ByTimeRange) {
  // Hand-computed: channels, mean = floor(sum / n + 0.5), then + offset and rounded.
  struct Case {
    double t1, t2, offset;
    double c1, c2, mean, value;
  } cases[] = {
      {0, 1, 0.4, 0, 1, 13, 13},       // (12 + 13) / 2 = 12.5 -> 13; 13.4 -> 13
      {0, 1, 0.5, 0, 1, 13, 14},       // 13.5 -> 14
      {3, 1, 0, 3, 1, 21, 21},         // swapped: channels as asked, 63 / 3 = 21
      {2.2, 4.1, -1.2, 2, 4, 30, 29},  // 91 / 3 = 30.33 -> 30; 28.8 -> 29
      {5, 5, 0, 5, 5, 7, 7},
  };
  for (const auto& c : cases) {
    const RangeMean r = MeanOverRange(kTime, kCounts, c.t1, c.t2);
    EXPECT_EQ(r.channel1, c.c1) << c.t1;
    EXPECT_EQ(r.channel2, c.c2) << c.t2;
    EXPECT_EQ(r.mean, c.mean) << c.t1 << " " << c.t2;
    // With false the mean and offset count, so the level 999 must leave no trace in the result.
    EXPECT_EQ(SubtractionValue(false, 999, r.mean, c.offset), c.value) << c.t1 << " " << c.t2;
  }
  // A profile without points answers 0 to everything.
  const RangeMean none = MeanOverRange({}, {}, 0, 3);
  EXPECT_EQ(none.channel1 + none.channel2 + none.mean, 0);
  EXPECT_EQ(ValueAt({}, {}, 2), 0);
  EXPECT_EQ(ValueAt(kTime, kCounts, 3.2), 30);
  // A count array shorter than the axis: only channels below its size count.
  EXPECT_EQ(MeanOverRange(kTime, {10, 20}, 0, 5).mean, 15);
}

TEST(BGSubtraction, ByLevel) {
  struct Case {
    // By level, the mean 123 and offset 45 are ignored and the level is rounded. The cursor sits
    // at its base-10 logarithm, 250.4 giving 2.3986, but not below 0, which 0.2 would otherwise
    // pass.
    double level, value, cursorY;
  } cases[] = {{250.4, 250, 2.3986}, {0.2, 0, 0}, {1000, 1000, 3}, {99.5, 100, 1.9978}};
  for (const auto& c : cases) {
    EXPECT_EQ(SubtractionValue(true, c.level, 123, 45), c.value) << c.level;
    EXPECT_NEAR(LevelCursorY(c.level), c.cursorY, 1e-4) << c.level;
  }
}

}  // namespace
