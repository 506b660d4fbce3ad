/*
 * Checks time-window spectra and the dragging of window boundaries against values small enough to
 * work out by hand. Decays owns the channel data and offers it as input records, while Windows
 * turns a list of boundaries into a condition. The spectra tests pass inputs and a condition to
 * MakeTimeResolvedSpectra and compare the result; the drag test needs only a condition, which
 * DragBoundary changes in place.
 */
#include <gtest/gtest.h>

#include "app/views/lifetime/TimeWindowMarkers.h"

namespace {

using namespace tres;

// Decays with channels every 10 ns; in is rebuilt after each add (the
// vectors may move).
struct Decays {
  std::vector<std::vector<double>> counts, times;
  std::vector<double> wavelengths, factors;
  // Points into counts and times, so a copy of this struct would still refer to the original's
  // vectors.
  std::vector<DecayInput> in;
  void Add(double wl, std::vector<double> c, double factor = 1.0) {
    std::vector<double> t;
    for (std::size_t i = 0; i < c.size(); ++i) t.push_back(10.0 * static_cast<double>(i));
    counts.push_back(std::move(c));
    times.push_back(std::move(t));
    wavelengths.push_back(wl);
    factors.push_back(factor);
    in.clear();
    for (std::size_t i = 0; i < counts.size(); ++i) in.push_back({wavelengths[i], &counts[i], &times[i], factors[i]});
  }
};

// Neighbouring boundaries enclose a window, so {0, 20, 40, 50} gives three; b must not be empty.
CTimeSpectrumCond Windows(std::vector<double> b) {
  CTimeSpectrumCond c;
  c.SpectruNum = static_cast<int>(b.size()) - 1;
  for (std::size_t i = 0; i < b.size(); ++i) c.Boundary[i] = b[i];
  c.XUnit = 1.0;
  c.ZeroBaseID = -1;
  return c;
}

TEST(TimeResolvedSpectra, HandComputedWindowMeans) {
  Decays d;
  // Channels at 0, 10, ..., 50 ns.
  d.Add(500, {1, 2, 3, 4, 5, 6});
  d.Add(450, {10, 20, 30, 40, 50, 60}, 2.0);
  d.Add(600, {7, 7, 7, 7, 7, 7});
  d.Add(500, {99, 99, 99, 99, 99, 99});  // same wavelength: the first one counts
  // Windows [0,20) [20,40) [40,50): a channel on 20 belongs to the second.
  Options opt;
  opt.correction = 1;
  const Result r = MakeTimeResolvedSpectra(d.in, Windows({0, 20, 40, 50}), opt);
  ASSERT_EQ(r.wavelengthCount, 3);
  EXPECT_EQ(r.validWindows, 3);
  EXPECT_EQ(r.windows[0].wavelength, (std::vector<double>{450, 500, 600}));
  // Spectra are ordered by wavelength. For 450 the channels at 0 and 10 average (10 + 20) / 2 =
  // 15, then the factor 2 divides that to 7.5.
  EXPECT_EQ(r.windows[0].intensity, (std::vector<double>{15.0 / 2, 1.5, 7}));
  EXPECT_EQ(r.windows[1].intensity, (std::vector<double>{35.0 / 2, 3.5, 7}));
  // Only the channel at 40 counts, as the one at 50 lies on the excluded end.
  EXPECT_EQ(r.windows[2].intensity, (std::vector<double>{50.0 / 2, 5, 7}));
  // The full range is a sum by default and includes the channel at 50: 10 + ... + 60 = 210, halved
  // by the factor.
  EXPECT_EQ(r.fullRange.intensity, (std::vector<double>{210.0 / 2, 21, 42}));
  EXPECT_EQ(r.windows[0].name, "(0 - 20)C");
  EXPECT_EQ(r.fullRange.name, "Full Range_C");
  // Indices into the input order: 450 was added second, hence 1 comes first.
  EXPECT_EQ(r.decayOfPoint, (std::vector<int>{1, 0, 2}));
  opt.correction = 0;
  opt.fullRangeMean = 1;
  const Result m = MakeTimeResolvedSpectra(d.in, Windows({0, 20, 40, 50}), opt);
  // Now a mean without the factor: 210 / 6 = 35.
  EXPECT_EQ(m.fullRange.intensity, (std::vector<double>{35, 3.5, 7}));
  EXPECT_EQ(m.windows[0].intensity[0], 15);
  EXPECT_EQ(m.fullRange.name, "Full Range");
}

TEST(TimeResolvedSpectra, ZeroBaseNamesBeyondTheDataAndSingleDecay) {
  Decays d;
  d.Add(500, {1, 2, 3});
  d.Add(510, {4, 5, 6});
  CTimeSpectrumCond c = Windows({10, 20, 30, 40});
  // Names count from boundary 2, which is 30, so the window 10 to 20 reads -20 to -10.
  c.ZeroBaseID = 2;
  Options opt;
  const CTimeSpectrumCond before = c;
  const Result r = MakeTimeResolvedSpectra(d.in, c, opt);
  EXPECT_EQ(r.windows[0].name, "(-20 - -10)C");
  EXPECT_EQ(r.windows[2].name, "(0 - 10)C");
  // Windows past the 20 ns end: no channel, mean 0; the condition is untouched.
  EXPECT_EQ(r.windows[2].intensity, (std::vector<double>{0, 0}));
  EXPECT_TRUE(c == before);
  Decays one;
  one.Add(500, {1, 2, 3});
  EXPECT_EQ(MakeTimeResolvedSpectra(one.in, c, opt).validWindows, 0);
  EXPECT_EQ(MakeTimeResolvedSpectra({}, c, opt).wavelengthCount, 0);
}

TEST(TimeResolvedSpectra, MoreThan1024WavelengthsAreAllTaken) {
  // All 1500 inputs can share these vectors, since each holds only pointers; the wavelengths
  // differ, so none is dropped as a duplicate.
  std::vector<double> counts(4, 1.0), times{0, 1, 2, 3};
  std::vector<DecayInput> in;
  for (int i = 0; i < 1500; ++i) in.push_back({300.0 + i * 0.5, &counts, &times, 1.0});
  const Result r = MakeTimeResolvedSpectra(in, Windows({0, 2, 4}), Options{});
  EXPECT_EQ(r.wavelengthCount, 1500);
  EXPECT_EQ(r.windows[1].wavelength.size(), 1500u);
}

TEST(TimeWindowMarkers, DragStopsAtTheNeighbours) {
  // A boundary moves no further than its neighbours: 0 dragged to 25 stops at 20, while the last
  // has none above and reaches 55. The expected pairs run from i - 2 to i, held within 0 to 2, so
  // boundary 3 gives {1, 2}.
  struct Case {
    int i;
    double v;
    double want;
    std::pair<int, int> report;
  } cases[] = {{0, 25, 20, {0, 0}}, {1, 5, 10, {0, 1}},  {1, 35, 30, {0, 1}},
               {3, 20, 30, {1, 2}}, {3, 55, 55, {1, 2}}, {2, 22, 22, {0, 2}}};
  for (const auto& c : cases) {
    // Built anew for each case because the drag overwrites a boundary.
    CTimeSpectrumCond cond = Windows({10, 20, 30, 40});
    EXPECT_EQ(DragBoundary(cond, c.i, c.v), c.report) << c.i;
    EXPECT_EQ(cond.Boundary[static_cast<std::size_t>(c.i)], c.want) << c.i << " " << c.v;
  }
  CTimeSpectrumCond cond = Windows({10, 20, 30, 40});
  // Index 4 is one past the last boundary, so no window is reported.
  EXPECT_EQ(DragBoundary(cond, 4, 1), (std::pair<int, int>{-1, -1}));
}

}  // namespace
