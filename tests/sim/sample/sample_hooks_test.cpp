// The instrument's state as the sample sees it, and the boards counting the
// sample once hooked to a control unit.
#include "sim/SampleHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <memory>
#include <numeric>

#include <string>
#include <vector>

#include "sim/parvel/board.h"
#include "sim/quillon01/Quillon01Sim.h"
#include "sim/tcc900/TCC900Card.h"
#include "sim/zantor/control_unit.h"

namespace sim {
namespace {

TEST(SampleHooks, OpticsFollowTheControlUnitState) {
  const zantor::LimitWindow inOut{100, 150};
  struct Case {
    const char* name;
    int gratingSteps, led, exSteps, emSteps;
    bool exConnected, emConnected;
    double emissionNm, excitationNm;
    bool exIn, emIn;
    double exAngle, emAngle;
  };
  const Case cases[] = {
      {"origin", 0, 0, 0, 0, true, true, 200.0, 280.0, true, true, 0.0, 0.0},
      {"450 nm, LED04", 500, 4, 0, 800, true, true, 450.0, 450.0, true, true, 0.0, 90.0},
      {"35 and 55 degrees", 160, 1, 800, 311, true, true, 280.0, 340.0, true, true, 90.0, 35.0},
      {"55 degrees", 160, 1, 0, 489, true, true, 280.0, 340.0, true, true, 0.0, 55.0},
      {"both at INOUT", 500, 0, 100, 150, true, true, 450.0, 280.0, false, false, 11.25, 16.875},
      {"not connected", 500, 7, 0, 800, false, false, 450.0, 635.0, false, false, 0.0, 90.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zantor::InstrumentState s;
    s.gratingSteps = c.gratingSteps;
    s.ledPosition = c.led;
    s.excitationSteps = c.exSteps;
    s.emissionSteps = c.emSteps;
    s.excitationPolarizer = c.exConnected;
    s.emissionPolarizer = c.emConnected;
    const sample::Optics o = OpticsOf(s, inOut, inOut);
    EXPECT_DOUBLE_EQ(o.emissionNm, c.emissionNm);
    EXPECT_DOUBLE_EQ(o.excitationNm, c.excitationNm);
    EXPECT_EQ(o.excitationPolarizerIn, c.exIn);
    EXPECT_EQ(o.emissionPolarizerIn, c.emIn);
    EXPECT_NEAR(o.excitationAngleDeg, c.exAngle, 0.02);
    EXPECT_NEAR(o.emissionAngleDeg, c.emAngle, 0.02);  // the tables' whole steps
  }
}

// The anisotropy arrangement: with the motorised excitation polarizer out of
// the path (at INOUT or not connected) the one placed by hand polarizes;
// while the motorised one is in, it decides.
TEST(SampleHooks, HandPlacedExcitationPolarizer) {
  const zantor::LimitWindow inOut{100, 150};
  struct Case {
    const char* name;
    int exSteps;
    bool exConnected;
    char hand;
    bool exIn;
    double exAngle;
  };
  const Case cases[] = {
      {"out, H by hand", 120, true, 'H', true, 90.0},
      {"out, V by hand", 120, true, 'V', true, 0.0},
      {"out, none by hand", 120, true, 0, false, 13.5},
      {"not connected, H by hand", 0, false, 'H', true, 90.0},
      {"motorised at 0 degrees, H by hand", 0, true, 'H', true, 0.0},
      {"out, an unknown placement", 120, true, 'X', false, 13.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zantor::InstrumentState s;
    s.excitationSteps = c.exSteps;
    s.excitationPolarizer = c.exConnected;
    const sample::Optics o = OpticsOf(s, inOut, inOut, c.hand);
    EXPECT_EQ(o.excitationPolarizerIn, c.exIn);
    EXPECT_NEAR(o.excitationAngleDeg, c.exAngle, 0.02);
  }
  // The unit's optics take what the simulated operator placed last.
  zantor::ControlUnit unit(0);
  unit.SetLimitWindows(inOut, inOut);
  zantor::InstrumentState s = unit.State();
  s.excitationSteps = 120;
  unit.SetState(s);
  PlaceExcitationPolarizerByHand('H');
  EXPECT_TRUE(OpticsOf(unit).excitationPolarizerIn);
  EXPECT_DOUBLE_EQ(OpticsOf(unit).excitationAngleDeg, 90.0);
  PlaceExcitationPolarizerByHand('?');
  EXPECT_EQ(ExcitationPolarizerByHand(), 0);
  EXPECT_FALSE(OpticsOf(unit).excitationPolarizerIn);
}

// A unit standing at 450 nm (or at the LED's 280 nm) with both polarizers
// out of the path and its shutter open.
std::shared_ptr<zantor::ControlUnit> UnitAt(int gratingSteps) {
  auto unit = std::make_shared<zantor::ControlUnit>(0);
  unit->SetLimitWindows({0, 1000}, {0, 1000});
  zantor::InstrumentState s = unit->State();
  s.gratingSteps = gratingSteps;
  s.ledPosition = 0;
  s.shutterOpen = true;
  unit->SetState(s);
  return unit;
}

void SetShutter(zantor::ControlUnit& unit, bool open) {
  zantor::InstrumentState s = unit.State();
  s.shutterOpen = open;
  unit.SetState(s);
}

// A dark reading is taken behind the closed shutter: whatever the
// monochromator stands on, the boards then count their own background only.
TEST(SampleHooks, ClosedShutterKeepsEveryLightFromTheDetector) {
  for (int steps : {500, 160}) {  // the band's centre, the LED's scatter
    SCOPED_TRACE(steps);
    auto unit = UnitAt(steps);
    tcc900::Card card;
    ASSERT_EQ(card.Initialise(), 0);
    tcc900::Decay cd;
    cd.background = 3;
    card.SetDecay(cd);
    HookSample(unit, card);
    parvel::Board board;
    parvel::Decay bd;
    bd.background = 2;
    board.SetDecay(bd);
    HookSample(unit, board);
    const std::vector<uint32_t> litPage = card.ModelPage(1.0);
    const std::vector<uint32_t> litGates = board.ModelCounts();
    ASSERT_GT(*std::max_element(litPage.begin(), litPage.end()), 100u);
    if (steps == 500) {
      ASSERT_GT(*std::max_element(litGates.begin(), litGates.end()), 2u);
    }
    int start = 0, litRate = 0;
    ASSERT_EQ(card.GetSignalRates(&start, &litRate), 0);

    SetShutter(*unit, false);
    EXPECT_FALSE(OpticsOf(*unit).shutterOpen);
    const std::vector<uint32_t> page = card.ModelPage(1.0);
    EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint32_t v) { return v == 3; }));
    const std::vector<uint32_t> gates = board.ModelCounts();
    EXPECT_TRUE(std::all_of(gates.begin(), gates.end(), [](uint32_t v) { return v == 2; }));
    int darkRate = 0;
    ASSERT_EQ(card.GetSignalRates(&start, &darkRate), 0);
    EXPECT_EQ(darkRate, static_cast<int>(3 * page.size()));
    EXPECT_GT(litRate, 10 * darkRate);
    std::mt19937_64 rng(7);
    double t = 0;
    int photons = 0;
    for (int i = 0; i < 1000; ++i) photons += sample::DrawArrival(OpticsOf(*unit), rng, &t) ? 1 : 0;
    EXPECT_EQ(photons, 0);

    SetShutter(*unit, true);
    EXPECT_EQ(card.ModelPage(1.0), litPage);
  }
}

TEST(SampleHooks, CardCountsTheSampleOnItsTimeAxis) {
  auto unit = UnitAt(500);
  tcc900::Card card;
  ASSERT_EQ(card.Initialise(), 0);
  ASSERT_EQ(card.SetTimeRangeIndex(5), 0);  // 100 ns
  ASSERT_EQ(card.SetNumChansIndex(1), 0);   // 1024 channels
  tcc900::Decay d;
  d.peakRate = 10000;
  d.peakFraction = 0.125;  // t = 0 at channel 128
  d.background = 0;
  card.SetDecay(d);
  HookSample(unit, card);
  const double step = 100.0 / 1024;
  const sample::Optics fluorescence = OpticsOf(*unit);
  const std::vector<uint32_t> page = card.ModelPage(2.0);
  ASSERT_EQ(page.size(), 1024u);
  for (int i : {100, 128, 129, 150, 300, 1000}) {
    SCOPED_TRACE(i);
    const double expected = 2.0 * 10000 * sample::Signal(fluorescence, (i - 128) * step);
    EXPECT_NEAR(page[static_cast<size_t>(i)], std::floor(expected), 1.0);
  }
  // Past the two short components the 12 ns one alone: 1/e from 60 ns to 72 ns.
  const std::vector<uint32_t> longRun = card.ModelPage(100.0);
  EXPECT_NEAR(static_cast<double>(longRun[128 + 738]) / longRun[128 + 615], std::exp(-12.01 / 12.0), 0.002);
  // The monochromator at the LED: the narrow IRF, peak at channel 128.
  unit->SetState([&] {
    zantor::InstrumentState s = unit->State();
    s.gratingSteps = 160;
    return s;
  }());
  const std::vector<uint32_t> irf = card.ModelPage(1.0);
  EXPECT_EQ(irf[128], 10000u);
  EXPECT_LT(irf[131], 10000u / 16);  // 0.29 ns out: past the FWHM
  EXPECT_EQ(irf[140], 0u);
}

TEST(SampleHooks, BoardReadsEachGateAtItsMiddle) {
  auto unit = UnitAt(500);
  parvel::Board board;
  parvel::Decay d;
  d.amplitude = 200;
  d.background = 2;
  board.SetDecay(d);
  HookSample(unit, board);
  ASSERT_DOUBLE_EQ(board.GateNs(), 50.0);
  const std::vector<uint32_t> counts = board.ModelCounts();
  ASSERT_FALSE(counts.empty());
  const double gate0 = 2 + 200 * sample::Signal(OpticsOf(*unit), 25.0);
  EXPECT_EQ(counts[0], static_cast<uint32_t>(std::lround(gate0)));
  EXPECT_EQ(counts[3], 2u);
}

TEST(SampleHooks, UnitGoneGivesTheDefaultOptics) {
  tcc900::Card card;
  ASSERT_EQ(card.Initialise(), 0);
  {
    auto unit = UnitAt(500);
    HookSample(unit, card);
  }
  // Default optics: 280 nm LED, 450 nm emission, no polarizers.
  const std::vector<uint32_t> page = card.ModelPage(1.0);
  tcc900::Decay d;
  const double step = 2.5 / 512;
  EXPECT_NEAR(page[64 + 20], std::floor(d.peakRate * sample::Signal(sample::Optics{}, 20 * step)), 1.0);
}

// The iris opens and the filter wheel darkens monotonically by step, from
// their narrowest and open positions on.
TEST(OpticalPath, IrisAndFilterAttenuateMonotonicallyByStep) {
  EXPECT_DOUBLE_EQ(IrisTransmission(kIrisNarrowSteps), 1.0);
  EXPECT_DOUBLE_EQ(IrisTransmission(0), 1.0);  // before the first position: as narrow
  EXPECT_NEAR(IrisTransmission(kIrisOpenSteps), std::pow(10.0, kIrisDecades), 1e-9);
  EXPECT_DOUBLE_EQ(IrisTransmission(kIrisOpenSteps + 500), IrisTransmission(kIrisOpenSteps));
  for (int steps = kIrisNarrowSteps; steps < kIrisOpenSteps; steps += 20)
    EXPECT_LT(IrisTransmission(steps), IrisTransmission(steps + 20)) << steps;
  EXPECT_DOUBLE_EQ(FilterTransmission(0), 1.0);
  for (int n = 0; n + 1 < kFilterPositions; ++n) {
    SCOPED_TRACE(n);
    EXPECT_GT(FilterTransmission(n * kFilterStepsPerPosition), FilterTransmission((n + 1) * kFilterStepsPerPosition));
    // Between two positions the nearer one counts.
    EXPECT_DOUBLE_EQ(FilterTransmission(n * kFilterStepsPerPosition + 150),
                     FilterTransmission(n * kFilterStepsPerPosition));
  }
  EXPECT_DOUBLE_EQ(FilterTransmission(99999), FilterTransmission((kFilterPositions - 1) * kFilterStepsPerPosition));
  // The unit's optics carry both.
  zantor::InstrumentState s;
  s.irisSteps = 1000;
  s.filterSteps = 2 * kFilterStepsPerPosition;
  EXPECT_DOUBLE_EQ(OpticsOf(s, {}, {}).transmission, IrisTransmission(1000) * FilterTransmission(800));
}

// The three boards behind one optical path, with the module's answers read
// off its pipes.
struct Path {
  std::shared_ptr<zantor::ControlUnit> unit = UnitAt(500);
  std::shared_ptr<Quillon01Sim> tdc = Quillon01Sim::Attach();
  tcc900::Card card;
  parvel::Board board;
  uint64_t nowMs = 0;

  explicit Path(const Detector& d) {
    EXPECT_EQ(card.Initialise(), 0);
    EXPECT_EQ(card.SetTimeRangeIndex(5), 0);  // 100 ns
    EXPECT_EQ(card.SetNumChansIndex(1), 0);   // 1024 channels: finer than the IRF's width
    card.SetClock([this] { return nowMs; });
    ConnectOpticalPath(unit, d, *tdc, card, board);
  }
  ~Path() { tdc->Remove(); }
  void Set(int irisSteps, bool shutterOpen, int gratingSteps = 500) {
    zantor::InstrumentState s = unit->State();
    s.irisSteps = irisSteps;
    s.shutterOpen = shutterOpen;
    s.gratingSteps = gratingSteps;
    unit->SetState(s);
  }
  std::string Ask(const std::string& command) {
    uint32_t n = 0;
    std::string text = command;
    EXPECT_EQ(tdc->Transfer(0x01, text.data(), static_cast<uint32_t>(text.size()), &n, 1000), 0u);
    char buf[64] = {};
    EXPECT_EQ(tdc->Transfer(0x81, buf, sizeof buf, &n, 1000), 0u);
    return std::string(buf, n);
  }
  double CardPhotons() {
    int start = 0, stop = 0;
    EXPECT_EQ(card.GetSignalRates(&start, &stop), 0);
    return stop;
  }
  double ModulePhotons() {  // the second counter of "?RCC = c1 c2 c3 c4" (GIS 0), per second
    const std::string a = Ask("?RCC");
    return 10 * std::strtod(a.c_str() + 16, nullptr);
  }
  double BoardCounts() {
    double sum = 0;
    for (uint32_t v : board.ModelCounts()) sum += v;
    return sum;
  }
  // One trigger's expected counts, over the gates and in the first gate.
  double BoardPhotons() {
    const std::vector<double> e = board.ExpectedCounts();
    return std::accumulate(e.begin(), e.end(), 0.0);
  }
  double BoardPeak() { return board.ExpectedCounts().front(); }
  double Expected() { return kReferencePhotonRate * sample::DetectedShare(OpticsOf(*unit)); }
};

// Noise off: every board reads what the optics let through, and with the
// shutter closed the dark rate alone.
TEST(OpticalPath, EveryBoardCountsTheSamePhotonRate) {
  Detector d;
  d.noise = false;
  d.darkRate = 30;
  Path p(d);
  ASSERT_EQ(p.Ask("GIS 0"), "OK");
  struct Case {
    const char* name;
    int iris, grating;
  };
  const Case cases[] = {{"band centre, iris narrow", 20, 500},
                        {"band centre, iris at 30", 600, 500},
                        {"band edge, iris at 30", 600, 440},
                        {"scatter at the LED", 600, 160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.Set(c.iris, true, c.grating);
    const double expected = p.Expected();
    ASSERT_GT(expected, 100.0);
    EXPECT_NEAR(p.CardPhotons(), expected + 30, 0.01 * expected);
    EXPECT_NEAR(p.ModulePhotons(), expected + 30, 5.0);
    // A trigger of the Parvel board holds one pulse's photons, as much of
    // its decay as 64 gates hold, a small fraction of a count in each gate,
    // and the dark counts of 64 gates of 50 ns.
    const double held = 1.0 - std::exp(-64.0 / parvel::Decay{}.tauGates);
    EXPECT_NEAR(p.BoardPhotons(), expected / kExcitationRepetitionHz * held + 30 * 64 * 50e-9, 1e-3 * expected / 1e7);
    EXPECT_LT(p.BoardPeak(), 0.05);
  }
  p.Set(600, false);
  EXPECT_EQ(p.CardPhotons(), 30);
  EXPECT_EQ(p.ModulePhotons(), 30);
  EXPECT_EQ(p.BoardCounts(), 0);
  // Spread evenly: every channel holds its share, to the rounding.
  const std::vector<uint32_t> dark = p.card.ModelPage(1000.0);
  for (uint32_t v : dark) ASSERT_EQ(v, static_cast<uint32_t>(std::lround(30.0 * 1000 / dark.size())));
}

// The Parvel board draws each trigger's counts: over many blocks the gates
// average what the pulse's photons and the dark rate give them, and the
// first gate holds a count in a small fraction of the triggers only.
TEST(OpticalPath, TheParvelBoardDrawsEachTriggersPulse) {
  Detector d;
  d.seed = 11;
  Path p(d);
  p.Set(1400, true);  // iris position 70: about 130 times the narrowest
  const std::vector<double> expected = p.board.ExpectedCounts();
  ASSERT_EQ(expected.size(), 64u);
  constexpr int kBlocks = 20000;
  std::vector<uint32_t> words(static_cast<size_t>(kBlocks) * 17);  // a delimiter and 16 words of 4 gates
  uint32_t got = 0;
  ASSERT_EQ(p.board.Read(words.data(), static_cast<uint32_t>(words.size() * 4), &got), 0u);
  ASSERT_EQ(got, words.size() * 4);
  std::vector<double> sum(64);
  int firstGateHit = 0;
  for (int b = 0; b < kBlocks; ++b) {
    for (int w = 0; w < 16; ++w)
      for (int k = 0; k < 4; ++k) {
        const uint32_t n = (words[static_cast<size_t>(b) * 17 + 1 + w] >> (8 * k)) & 0xFF;
        sum[static_cast<size_t>(w * 4 + k)] += n;
        if (w == 0 && k == 0 && n > 0) ++firstGateHit;
      }
  }
  EXPECT_GT(expected[0], 0.01);
  EXPECT_LT(expected[0], 0.1);
  EXPECT_NEAR(firstGateHit / double(kBlocks), 1.0 - std::exp(-expected[0]), 5 * std::sqrt(expected[0] / kBlocks));
  for (size_t g : {size_t{0}, size_t{10}, size_t{40}})
    EXPECT_NEAR(sum[g] / kBlocks, expected[g], 5 * std::sqrt(expected[g] / kBlocks)) << "gate " << g;
}

// At the unit's 10 Hz a sweep of 64 gates of 50 ns holds its trigger's pulse
// alone; at 10 MHz a pulse every 100 ns, every other gate's.
TEST(OpticalPath, TheParvelSweepHoldsThePulsesOfTheClock) {
  Detector d;
  d.noise = false;
  d.darkRate = 0;
  Path p(d);
  p.Set(600, true);
  const double one = p.BoardPhotons();
  zantor::InstrumentState s = p.unit->State();
  ASSERT_DOUBLE_EQ(ClockFrequencyHz(s.clockFrequency), 10.0);
  EXPECT_NEAR(p.board.ExpectedCounts().back() / p.BoardPeak(), std::exp(-63.0 / parvel::Decay{}.tauGates), 1e-12);
  s.clockFrequency = 0;
  p.unit->SetState(s);
  EXPECT_DOUBLE_EQ(ClockFrequencyHz(s.clockFrequency), 1.0e7);
  const std::vector<double> train = p.board.ExpectedCounts();
  // 32 pulses, the later ones with less of their decay within the sweep.
  EXPECT_GT(p.BoardPhotons(), 20 * one);
  EXPECT_LT(p.BoardPhotons(), 32 * one);
  EXPECT_GT(train[62], train[63]);  // a pulse's gate, then the gate between pulses
  EXPECT_GT(train[62], 10 * train[0] * std::exp(-62.0 / parvel::Decay{}.tauGates));
}

// Noise on: the page grows by Poisson draws and never loses counts; the
// same seed repeats a run, another seed does not.
TEST(OpticalPath, PoissonCountsRepeatWithTheSeed) {
  auto run = [](uint64_t seed) {
    Detector d;
    d.seed = seed;
    Path p(d);
    p.Set(600, true);
    EXPECT_EQ(p.card.StartAcquisition(), 0);
    std::vector<uint32_t> page(static_cast<size_t>(p.card.Channels())), last(page.size());
    bool grew = true;
    for (int i = 1; i <= 4; ++i) {
      p.nowMs = 500u * static_cast<uint64_t>(i);
      EXPECT_EQ(p.card.GetDataPage(0, static_cast<int>(page.size()), page.data()), 0);
      for (size_t k = 0; k < page.size(); ++k) grew = grew && page[k] >= last[k];
      last = page;
    }
    EXPECT_TRUE(grew);
    // Over the page the draws scatter about the model as Poisson counts do.
    const std::vector<uint32_t> model = p.card.ModelPage(2.0);
    double chi2 = 0;
    int n = 0;
    for (size_t k = 0; k < page.size(); ++k) {
      if (model[k] < 20) continue;
      chi2 += (page[k] - double(model[k])) * (page[k] - double(model[k])) / model[k];
      ++n;
    }
    EXPECT_GT(n, 100);
    EXPECT_NEAR(chi2 / n, 1.0, 0.25);
    return page;
  };
  const std::vector<uint32_t> a = run(7), b = run(7), c = run(8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

// With the spectrograph as the emission path its wavelength is the one the
// sample is seen at; without it, the monochromator's.
TEST(OpticalPath, TheSpectrographCanBeTheEmissionPath) {
  auto unit = UnitAt(200);  // the monochromator at 300 nm
  EXPECT_DOUBLE_EQ(OpticsOf(*unit).emissionNm, 300.0);
  SetEmissionPath([] { return std::optional<double>(450.0); });
  EXPECT_DOUBLE_EQ(OpticsOf(*unit).emissionNm, 450.0);
  SetEmissionPath([] { return std::optional<double>(); });  // none running
  EXPECT_DOUBLE_EQ(OpticsOf(*unit).emissionNm, 300.0);
  SetEmissionPath(nullptr);
  EXPECT_DOUBLE_EQ(OpticsOf(*unit).emissionNm, 300.0);
}

}  // namespace
}  // namespace sim
