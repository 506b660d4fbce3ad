// A decay's series that are sized before they are written: they read as
// zeros of their length, and a write makes them the series' own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "app/data/ProfileData.h"

namespace {

void FillSeriesWith(Series& out, double v) {
  for (double& x : out) x = v;
}

double SeriesSum(const Series& s) {
  double t = 0.0;
  for (double v : s) t += v;
  return t;
}

TEST(ProfileSeries, SizedWithoutValuesReadsAsZerosOfItsLength) {
  ProfileSeries s;
  s.resize(5);
  const ProfileSeries& c = s;
  EXPECT_EQ(c.size(), 5u);
  EXPECT_FALSE(c.empty());
  EXPECT_EQ(c, Series(5, 0.0));
  EXPECT_EQ(c[4], 0.0);
  EXPECT_EQ(c.end() - c.begin(), 5);
  EXPECT_EQ(SeriesSum(c), 0.0);
  EXPECT_EQ(static_cast<const Series&>(c).size(), 5u);
  EXPECT_TRUE(s.IsUnmade()) << "reading made the zeros";

  // Two lengths read side by side each keep their own zeros.
  ProfileSeries t;
  t.resize(3);
  const ProfileSeries& ct = t;
  EXPECT_EQ(static_cast<const Series&>(ct).size(), 3u);
  EXPECT_EQ(static_cast<const Series&>(c).size(), 5u);
}

TEST(ProfileSeries, WritesMakeTheZerosTheirOwn) {
  struct Case {
    const char* what;
    void (*write)(ProfileSeries&);
    Series expected;
  };
  const Case cases[] = {
      {"element", [](ProfileSeries& s) { s[1] = 7.0; }, {0, 7, 0, 0}},
      {"as a Series&", [](ProfileSeries& s) { FillSeriesWith(s, 2.0); }, {2, 2, 2, 2}},
      {"through the values", [](ProfileSeries& s) { s.Values().back() = 1.0; }, {0, 0, 0, 1}},
      {"grown with a value", [](ProfileSeries& s) { s.resize(6, 3.0); }, {0, 0, 0, 0, 3, 3}},
      {"grown without one", [](ProfileSeries& s) { s.resize(6); }, {0, 0, 0, 0, 0, 0}},
      {"shrunk", [](ProfileSeries& s) { s.resize(2); }, {0, 0}},
      {"assigned", [](ProfileSeries& s) { s.assign(3, 9.0); }, {9, 9, 9}},
      {"replaced",
       [](ProfileSeries& s) {
         s = Series{1, 2};
       },
       {1, 2}},
      {"appended", [](ProfileSeries& s) { s.push_back(5.0); }, {0, 0, 0, 0, 5}},
      {"cleared", [](ProfileSeries& s) { s.clear(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProfileSeries s;
    s.resize(4);
    ProfileSeries copy = s;
    c.write(s);
    EXPECT_EQ(s, c.expected);
    EXPECT_EQ(s.size(), c.expected.size());
    // A copy taken before is not touched by the write.
    EXPECT_EQ(copy, Series(4, 0.0));
  }
}

TEST(ProfileSeries, ResizingAFilledSeriesKeepsItsValues) {
  ProfileSeries s(Series{1, 2, 3});
  s.resize(5);
  EXPECT_EQ(s, (Series{1, 2, 3, 0, 0}));
  s.resize(2);
  EXPECT_EQ(s, (Series{1, 2}));
  ProfileSeries moved = std::move(s);
  EXPECT_EQ(moved, (Series{1, 2}));
}

TEST(ProfileSeries, ZerosReadBeforeAWriteStayValid) {
  // A reader that held the zeros of a series written or gone since still
  // reads zeros of the old length, never freed memory.
  const Series* held = nullptr;
  {
    ProfileSeries s;
    s.resize(8);
    held = &static_cast<const Series&>(std::as_const(s));
    s[0] = 4.0;
    EXPECT_EQ(s[0], 4.0);
  }
  ASSERT_EQ(held->size(), 8u);
  EXPECT_EQ(SeriesSum(*held), 0.0);
}

TEST(ProfileSeries, DecaySizingLeavesTheUnfilledSeriesUnmade) {
  CLifetimeProfData p;
  ASSERT_EQ(p.SetSize(16), 1);
  for (const ProfileSeries* s : {&p.CountsNormalized, &p.CountsLog, &p.CountsDisplay, &p.Fit, &p.FitDisplay,
                                 &p.Residual, &p.IRF, &p.IRFNormalized, &p.IRFDisplay, &p.IRFApplied, &p.TailFitIRF}) {
    EXPECT_TRUE(s->IsUnmade());
    EXPECT_EQ(*s, Series(16, 0.0));
  }
  p.Fit[3] = 1.0;
  ASSERT_EQ(p.SetSize(20), 1);
  EXPECT_EQ(p.Fit.size(), 20u);
  EXPECT_EQ(p.Fit[3], 1.0) << "a resize keeps what was written";
  EXPECT_EQ(p.Residual.size(), 20u);
  ASSERT_EQ(p.SetSize(0), 1);
  EXPECT_TRUE(p.Fit.empty());
  EXPECT_TRUE(p.Residual.empty());
}

TEST(ProfileSeries, ComputeWritesEveryValueWhateverTheSeriesHeld) {
  struct Case {
    const char* what;
    ProfileSeries start;
    std::size_t n;
  };
  ProfileSeries unmade;
  unmade.resize(4);
  const Case cases[] = {
      {"unmade zeros of that length", unmade, 4},
      {"unmade zeros of another length", unmade, 6},
      {"values of that length", ProfileSeries{9.0, 9.0, 9.0, 9.0}, 4},
      {"values of another length", ProfileSeries{9.0, 9.0}, 3},
      {"nothing", ProfileSeries{}, 2},
      {"values, to none", ProfileSeries{9.0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProfileSeries s = c.start;
    const double* before = std::as_const(s).data();
    s.Compute(c.n, [](std::size_t i) { return 0.5 * static_cast<double>(i) + 1.0; });
    Series want;
    for (std::size_t i = 0; i < c.n; ++i) want.push_back(0.5 * static_cast<double>(i) + 1.0);
    EXPECT_FALSE(s.IsUnmade());
    EXPECT_EQ(s, want);
    // A series that holds its own values of that length is written in place.
    if (!c.start.IsUnmade() && c.start.size() == c.n) {
      EXPECT_EQ(std::as_const(s).data(), before);
    }
  }
  // The shared zeros a reader holds are never written.
  const Series& held = std::as_const(unmade).Values();
  unmade.Compute(4, [](std::size_t) { return 7.0; });
  EXPECT_EQ(held, Series(4, 0.0));
  EXPECT_EQ(unmade, Series(4, 7.0));
}

// Values handed out read-only stay as they were whatever the series does
// next: every kind of write copies or replaces them first, and the series
// reads what was written.
TEST(ProfileSeries, SharedValuesNeverChangeUnderTheirHolder) {
  const Series start{1.0, 2.0, 3.0, 4.0};
  struct Case {
    const char* what;
    std::function<void(ProfileSeries&)> write;
    Series want;
  };
  const Case cases[] = {
      {"an element", [](ProfileSeries& s) { s[1] = 9.0; }, {1.0, 9.0, 3.0, 4.0}},
      {"through the mutable values", [](ProfileSeries& s) { FillSeriesWith(s, 5.0); }, Series(4, 5.0)},
      {"computed again",
       [](ProfileSeries& s) { s.Compute(4, [&](std::size_t i) { return s[i] * 2; }); },
       {2.0, 4.0, 6.0, 8.0}},
      {"computed to another length",
       [](ProfileSeries& s) { s.Compute(2, [](std::size_t) { return 7.0; }); },
       {7.0, 7.0}},
      {"assigned", [](ProfileSeries& s) { s = Series{8.0}; }, {8.0}},
      {"assigned its own values", [](ProfileSeries& s) { s = std::as_const(s).Values(); }, {1.0, 2.0, 3.0, 4.0}},
      {"filled", [](ProfileSeries& s) { s.assign(3, 6.0); }, Series(3, 6.0)},
      {"from its own values",
       [](ProfileSeries& s) { s.assign(std::as_const(s).begin() + 1, std::as_const(s).end()); },
       {2.0, 3.0, 4.0}},
      {"grown", [](ProfileSeries& s) { s.resize(6); }, {1.0, 2.0, 3.0, 4.0, 0.0, 0.0}},
      {"pushed to", [](ProfileSeries& s) { s.push_back(5.0); }, {1.0, 2.0, 3.0, 4.0, 5.0}},
      {"cleared", [](ProfileSeries& s) { s.clear(); }, {}},
      {"shrunk to fit", [](ProfileSeries& s) { s.shrink_to_fit(); }, {1.0, 2.0, 3.0, 4.0}},
  };
  for (const bool heldElsewhere : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (heldElsewhere ? ", held" : ", let go"));
      ProfileSeries s(start);
      std::shared_ptr<const Series> held = s.Share();
      EXPECT_EQ(*held, start);
      EXPECT_EQ(s.Share(), held) << "a second share copies nothing";
      EXPECT_EQ(std::as_const(s).data(), held->data()) << "reading copies nothing";
      ProfileSeries copy = s;  // shares too; its writes leave the others alone
      if (!heldElsewhere) held.reset();
      c.write(s);
      EXPECT_EQ(s, c.want);
      EXPECT_EQ(s.size(), c.want.size());
      if (held) {
        EXPECT_EQ(*held, start);
      }
      EXPECT_EQ(copy, start);
    }
  }
  // Unmade zeros are shared as they are, never made.
  ProfileSeries zeros;
  zeros.resize(3);
  EXPECT_EQ(*zeros.Share(), Series(3, 0.0));
  EXPECT_TRUE(zeros.IsUnmade());
}

}  // namespace
