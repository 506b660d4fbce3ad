/*
 * Checks how lifetime::AutoFitRange turns a decay, an optional excitation profile and a set of
 * start and end rules into channel ranges for a fit. Shared profiles with known peaks keep the
 * expected channels easy to work out by hand. Rules() fills in a setup, and the tests compare the
 * returned emission and excitation limits, including those for empty and one-point profiles.
 */
#include "app/views/lifetime/FitRanges.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Counts 1, 10, 100, 1000 (peak at 3), 100, 10, 1, 1, 1, 1; times 0.5 per channel.
const std::vector<double> kCounts = {1, 10, 100, 1000, 100, 10, 1, 1, 1, 1};
const std::vector<double> kTime = {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5};
// Excitation peak at 2.
const std::vector<double> kIrf = {5, 50, 500, 50, 5, 0, 0, 0, 0, 0};

// The arguments are state, unit and value for the start, then for the end. Excitation states stay
// 0, which makes that range follow the emission range.
CFittingSetupData Rules(int ss, int su, double sv, int es, int eu, double ev) {
  CFittingSetupData s;
  s.UseDefault = 0;
  s.EMStateStart = ss;
  s.EMUnitStart = su;
  s.EMValueStart = sv;
  s.EMStateEnd = es;
  s.EMUnitEnd = eu;
  s.EMValueEnd = ev;
  s.EXStateStart = 0;
  s.EXStateEnd = 0;
  return s;
}

TEST(AutoFitRange, EmissionRules) {
  struct Case {
    const char* name;
    CFittingSetupData setup;
    int start, end;
  };
  // In the first case sqr(1000) is about 31.6; after the peak, 10 at channel 5 is nearer than 100
  // at channel 4. Five percent of the peak is 50, so the limits fall on the counts of 10 at
  // channels 1 and 5.
  const Case cases[] = {
      {"peak to the count nearest sqr(peak) after it", Rules(0, 0, 0, 0, 0, 0), 3, 5},
      {"peak position in channels, rounded", Rules(1, 0, 1.5, 1, 0, 2.7), 1, 5},
      {"peak position in time", Rules(1, 1, 0.9, 1, 1, 1.1), 1, 5},
      {"peak position in percent, clamped at both ends", Rules(1, 2, 90, 1, 2, 200), 0, 9},
      {"peak count - X percent", Rules(2, 2, 5, 2, 2, 5), 1, 5},
      {"peak count - X above 100 percent stays at the peak", Rules(2, 2, 150, 2, 2, 150), 3, 3},
      {"peak count - X in another unit gives 0", Rules(2, 0, 5, 2, 1, 5), 0, 0},
      {"count: below every count before the peak gives channel 0", Rules(3, 0, 0.5, 3, 0, 50), 0, 5},
      {"count never reached after the peak: the last channel", Rules(3, 0, 50, 3, 0, 0.5), 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const lifetime::FitRangeChannels r = lifetime::AutoFitRange(kCounts, {}, kTime, c.setup, false);
    EXPECT_EQ(r.emStart, c.start);
    EXPECT_EQ(r.emEnd, c.end);
    EXPECT_EQ(r.exStart, c.start) << "without an excitation profile the excitation range is the emission range";
    EXPECT_EQ(r.exEnd, c.end);
  }
}

TEST(AutoFitRange, ExcitationRulesAndDefaults) {
  CFittingSetupData s = Rules(0, 0, 0, 3, 0, 50);
  // State 1 counts from the excitation peak at 2: 2 - 1 = 1 and 2 + 2 = 4.
  s.EXStateStart = 1;
  s.EXUnitStart = 0;
  s.EXValueStart = 1.9;  // whole part, no rounding
  s.EXStateEnd = 1;
  s.EXUnitEnd = 0;
  s.EXValueEnd = 2.9;
  lifetime::FitRangeChannels r = lifetime::AutoFitRange(kCounts, kIrf, kTime, s, false);
  EXPECT_EQ(r.emStart, 3);
  EXPECT_EQ(r.emEnd, 5);
  EXPECT_EQ(r.exStart, 1);
  EXPECT_EQ(r.exEnd, 4);
  s.EXStateStart = 0;
  s.EXStateEnd = 0;
  r = lifetime::AutoFitRange(kCounts, kIrf, kTime, s, false);
  EXPECT_EQ(r.exStart, 3) << "=Emission Start";
  EXPECT_EQ(r.exEnd, 5) << "=Emission End";
  // The defaults: 0.1 % of the peak on both sides; a decay that never falls
  // below it ends at the last channel.
  const std::vector<double> flat = {10, 100, 1000, 900, 800, 700, 600, 500, 400, 300};
  // The rules still in s would start at the peak, channel 2, so a start of 0 shows that the last
  // argument overrides them.
  r = lifetime::AutoFitRange(flat, {}, kTime, s, true);
  EXPECT_EQ(r.emStart, 0) << "no channel before the peak is below 1: none found, clamped";
  EXPECT_EQ(r.emEnd, 9);
}

TEST(AutoFitRange, EmptyAndOnePointProfiles) {
  const CFittingSetupData s;
  lifetime::FitRangeChannels r = lifetime::AutoFitRange({}, {}, {}, s, true);
  EXPECT_EQ(r.emStart, 0);
  EXPECT_EQ(r.emEnd, 0);
  r = lifetime::AutoFitRange({5}, {5}, {0}, s, false);
  EXPECT_EQ(r.emStart, 0);
  EXPECT_EQ(r.exEnd, 0);
}

}  // namespace
