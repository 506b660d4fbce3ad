// The stand-in kit as the program sees it: bound from the folder of the
// executable, over a simulated card registered under its interface.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/core/dynlib.h"
#include "platform/core/paths.h"
#include "sim/tcc900/TCC900.h"
#include "sim/tcc900/TCC900Card.h"

namespace {

using namespace tcc900;

// The helpers look their export up by name at the time of the call, so a test checks IsLoaded
// before it uses them.
struct Kit {
  plat::Library lib;
  // A file name, or a path below the executable's folder.
  explicit Kit(const std::string& file = "TCC900.so") { lib.Load(plat::JoinPath(plat::ExecutableFolder(), file)); }
  // F must match the export's real signature: a lookup by name cannot check it, and a wrong type
  // would still compile.
  template <typename F>
  F Fn(const char* name) const {
    return lib.Function<F>(name);
  }
  uint8_t Init() const { return Fn<uint8_t (*)()>("InitialiseDLL")(); }
  uint8_t Start() const { return Fn<uint8_t (*)()>("StartAcquisition")(); }
  uint8_t Stop() const { return Fn<uint8_t (*)()>("StopAcquisition")(); }
  uint8_t Erase() const { return Fn<uint8_t (*)(int)>("EraseData")(0); }
  uint8_t Checking() const { return Fn<uint8_t (*)()>("CheckAcquiring")(); }
  // The tests use condition 0 for a peak count, 1 for a time in seconds and 2 for a run without a
  // limit. The structure goes by value, so its layout must agree with the one the library was
  // built with.
  uint8_t StopMode(float value, int condition) const {
    return Fn<uint8_t (*)(tagTCC900STOPMODE)>("SetStopMode")({value, condition, {0, 0, 0}});
  }
  // The first argument is fixed at 0, the one page the tests read; buf must have room for count
  // values.
  uint8_t Page(int count, uint32_t* buf) const {
    return Fn<uint8_t (*)(int, int, uint32_t*)>("GetDataPage")(0, count, buf);
  }
};

// The tests act through the exports and look at the result through the card object, which is the
// same card that the library finds by its registration.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kit.lib.IsLoaded()) << kit.lib.Error();
    card = sim::tcc900::AddCard();
    // The card takes its time in milliseconds from now, so acquisition time passes only when a
    // test adds to it and the limits can be hit exactly. It is atomic because one test advances it
    // while other threads call the kit.
    card->SetClock([this] { return now.load(); });
    path = sim::tcc900::PathOf(card.get());
    // This has to follow AddCard: without a registered card the call answers kNoCard.
    ASSERT_EQ(kit.Init(), kOk);
  }
  // One test has already removed the card by the time this runs, so a second removal of the same
  // path must do no harm.
  void TearDown() override { sim::tcc900::RemoveCard(path); }

  Kit kit;
  std::shared_ptr<sim::tcc900::Card> card;
  std::string path;
  std::atomic<uint64_t> now{1000};
};

TEST(KitBinding, AllExportsPresentAndNoCardWithoutRegistration) {
  Kit kit;
  ASSERT_TRUE(kit.lib.IsLoaded()) << kit.lib.Error();
  for (const char* name : tcc900::kExportNames) EXPECT_NE(kit.lib.Symbol(name), nullptr) << name;
  EXPECT_EQ(kit.Init(), kNoCard);
  EXPECT_EQ(kit.Start(), kNotInitialised);
  // CheckAcquiring answers 1 or 0 for running or not, not a status code, so 0 here means that
  // nothing runs.
  EXPECT_EQ(kit.Checking(), 0);
}

TEST(KitBinding, BuildsWithoutOneExportLackOnlyThatOne) {
  for (std::string name : {"SetTimeAveraging", "ReadFRAMDelayValue"}) {
    Kit kit("tcc900-without/" + name + "/TCC900.so");
    ASSERT_TRUE(kit.lib.IsLoaded()) << kit.lib.Error();
    // The one comparison tests both directions: the left-out export must be absent and the others
    // must be present.
    for (const char* export_ : tcc900::kExportNames)
      EXPECT_EQ(kit.lib.Symbol(export_) == nullptr, name == export_) << name << " " << export_;
  }
}

TEST_F(KitTest, SettersCheckTheirRanges) {
  using I = uint8_t (*)(int);
  using B = uint8_t (*)(uint8_t);
  using BB = uint8_t (*)(uint8_t, uint8_t);
  // The calls run while the table is being built, from top to bottom, so all settings are made
  // before the first check. Limits are tried on both sides where possible: time range 13 is taken,
  // 14 and -1 are refused.
  struct Case {
    const char* what;
    uint8_t status;
    uint8_t expected;
  } cases[] = {
      {"time range 13", kit.Fn<I>("SetTimeRangeIndex")(13), kOk},
      {"time range 14", kit.Fn<I>("SetTimeRangeIndex")(14), kBadParameter},
      {"time range -1", kit.Fn<I>("SetTimeRangeIndex")(-1), kBadParameter},
      {"delay 11", kit.Fn<I>("SetDelayIndex")(11), kOk},
      {"delay 12", kit.Fn<I>("SetDelayIndex")(12), kBadParameter},
      {"channels 3", kit.Fn<I>("SetNumChansIndex")(3), kOk},
      {"channels 4", kit.Fn<I>("SetNumChansIndex")(4), kBadParameter},
      {"dividers 3,3", kit.Fn<BB>("SetInputFreqDividers")(3, 3), kOk},
      {"dividers 0,4", kit.Fn<BB>("SetInputFreqDividers")(0, 4), kBadParameter},
      {"counter dividers 4,0", kit.Fn<BB>("SetCounterFreqDividers")(4, 0), kBadParameter},
      {"dither 2", kit.Fn<B>("SetDither")(2), kBadParameter},
      {"reverse 1", kit.Fn<B>("SetReverseData")(1), kOk},
      {"stop condition 4", kit.StopMode(1, 4), kBadParameter},
      {"stop value -1", kit.StopMode(-1, 0), kBadParameter},
      {"TAC DAC 4096", kit.Fn<uint8_t (*)(int, int, int)>("SetTACDAC")(4096, 0, 0), kBadParameter},
      {"TAC offsets -3, -8", kit.Fn<uint8_t (*)(int, int, int)>("SetTACDAC")(3000, -3, -8), kOk},
      {"TAC offset 32768", kit.Fn<uint8_t (*)(int, int, int)>("SetTACDAC")(3000, 0, 32768), kBadParameter},
      {"TAC timing 2,10", kit.Fn<uint8_t (*)(int, int)>("SetTACTiming")(2, 10), kOk},
      {"CFD 600 mV", kit.Fn<uint8_t (*)(tagTCC900CFD, tagTCC900CFD)>("SetCFDParams")({600, 0, 0}, {0, 0, 0}),
       kBadParameter},
  };
  for (auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  auto s = card->Current();
  EXPECT_EQ(s.timeRange, 13);  // refused values leave the setting
  EXPECT_EQ(s.delay, 11);
  EXPECT_EQ(s.numChans, 3);
  EXPECT_EQ(s.reverse, 1);
}

TEST_F(KitTest, PeakCountStopFreezesThePageAtTheValue) {
  // The rate is in counts per second for the highest channel: at 1000, the stop value of 500 is
  // reached after 0.5 s.
  card->SetDecay({.peakRate = 1000.0});
  ASSERT_EQ(kit.StopMode(500, 0), kOk);
  ASSERT_EQ(kit.Erase(), kOk);
  ASSERT_EQ(kit.Start(), kOk);
  // After 0.4 s the peak is at 400, still below 500.
  now += 400;
  EXPECT_EQ(kit.Checking(), 1);
  // The clock jumps far past the stop. At 5.4 s the peak would be 5400, but the page must hold the
  // state of 0.5 s, not that of the moment someone asks.
  now += 5000;
  EXPECT_EQ(kit.Checking(), 0);
  std::vector<uint32_t> page(512);
  ASSERT_EQ(kit.Page(512, page.data()), kOk);
  EXPECT_EQ(*std::max_element(page.begin(), page.end()), 500u);
  EXPECT_EQ(page, card->ModelPage(0.5));
}

TEST_F(KitTest, TimeStopEndsTheRunAndAContinuedRunAddsToIt) {
  ASSERT_EQ(kit.StopMode(2.0f, 1), kOk);
  ASSERT_EQ(kit.Erase(), kOk);
  ASSERT_EQ(kit.Start(), kOk);
  // One millisecond short of the 2 s limit, so the run must still be going.
  now += 1999;
  EXPECT_EQ(kit.Checking(), 1);
  now += 1;
  EXPECT_EQ(kit.Checking(), 0);
  EXPECT_DOUBLE_EQ(card->AcquiredSeconds(), 2.0);
  ASSERT_EQ(kit.Start(), kOk);  // no erase: the second run adds
  // Ten seconds pass, but only two are added: the limit holds for the single run, not for the
  // total, which becomes 2 + 2 = 4 s.
  now += 10000;
  EXPECT_EQ(kit.Checking(), 0);
  EXPECT_DOUBLE_EQ(card->AcquiredSeconds(), 4.0);
  ASSERT_EQ(kit.Erase(), kOk);
  EXPECT_DOUBLE_EQ(card->AcquiredSeconds(), 0.0);
}

TEST_F(KitTest, ManualRunEndsOnlyByStop) {
  ASSERT_EQ(kit.StopMode(0, 2), kOk);
  ASSERT_EQ(kit.Start(), kOk);
  // One hour in milliseconds, with no limit to end the run.
  now += 3'600'000;
  EXPECT_EQ(kit.Checking(), 1);
  ASSERT_EQ(kit.Stop(), kOk);
  EXPECT_EQ(kit.Checking(), 0);
  EXPECT_DOUBLE_EQ(card->AcquiredSeconds(), 3600.0);
}

TEST_F(KitTest, PagesFollowTheModelInBothDirectionsAndPadShortPages) {
  using I = uint8_t (*)(int);
  // Index 1 selects 1024 channels, half of the 2048 read below.
  ASSERT_EQ(kit.Fn<I>("SetNumChansIndex")(1), kOk);
  ASSERT_EQ(kit.StopMode(0, 2), kOk);
  ASSERT_EQ(kit.Start(), kOk);
  now += 1500;
  // The fill value 7 shows that the kit writes the zeros beyond channel 1023 itself and does not
  // merely leave them.
  std::vector<uint32_t> page(2048, 7);
  ASSERT_EQ(kit.Page(2048, page.data()), kOk);
  // The clock stands still after the 1500 ms, so the page and the model both belong to 1.5 s.
  const auto model = card->ModelPage(1.5);
  ASSERT_EQ(model.size(), 1024u);
  EXPECT_TRUE(std::equal(model.begin(), model.end(), page.begin()));
  EXPECT_TRUE(std::all_of(page.begin() + 1024, page.end(), [](uint32_t v) { return v == 0; }));
  ASSERT_EQ(kit.Fn<uint8_t (*)(uint8_t)>("SetReverseData")(1), kOk);
  ASSERT_EQ(kit.Page(1024, page.data()), kOk);
  // Reverse start-stop: the card undoes the reversed time axis.
  EXPECT_TRUE(std::equal(model.begin(), model.end(), page.begin()));
  // The refusal must come before any write, as the buffer holds only 2048 values.
  EXPECT_EQ(kit.Page(4097, page.data()), kBadParameter);
  EXPECT_EQ(kit.Page(0, page.data()), kBadParameter);
  EXPECT_EQ(kit.Fn<uint8_t (*)(int, int, uint32_t*)>("GetDataPage")(1, 10, page.data()), kBadParameter);
}

TEST_F(KitTest, SignalRatesAndCalibrationMemory) {
  // The trigger rate comes first, then the photon rate; forward, they are the start and stop
  // rates.
  card->SetRates(50000, 1234);
  int start = 0, stop = 0;
  ASSERT_EQ(kit.Fn<uint8_t (*)(int*, int*)>("GetSignalRates")(&start, &stop), kOk);
  EXPECT_EQ(start, 50000);
  EXPECT_EQ(stop, 1234);
  // In reverse the photons start and the trigger stops.
  ASSERT_EQ(kit.Fn<uint8_t (*)(uint8_t)>("SetReverseData")(1), kOk);
  ASSERT_EQ(kit.Fn<uint8_t (*)(int*, int*)>("GetSignalRates")(&start, &stop), kOk);
  EXPECT_EQ(start, 1234);
  EXPECT_EQ(stop, 50000);
  ASSERT_EQ(kit.Fn<uint8_t (*)(uint8_t)>("SetReverseData")(0), kOk);
  float delay = 0;
  auto readDelay = kit.Fn<uint8_t (*)(int, float*)>("ReadFRAMDelayValue");
  EXPECT_EQ(readDelay(10, &delay), kOk);
  EXPECT_GT(delay, 0.0f);
  // The stored delays end at index 10, although SetDelayIndex accepts 11.
  EXPECT_EQ(readDelay(11, &delay), kBadParameter);
  uint16_t dac = 0;
  EXPECT_EQ(kit.Fn<uint8_t (*)(int, uint16_t*)>("ReadFRAMTACDACValue")(13, &dac), kOk);
  EXPECT_EQ(kit.Fn<uint8_t (*)(int, uint16_t*)>("ReadFRAMTACDACValue")(14, &dac), kBadParameter);
  int16_t off = 0;
  EXPECT_EQ(kit.Fn<uint8_t (*)(int, int16_t*)>("ReadFRAMTACOffsetAdjustValue")(2, &off), kBadParameter);
  // 9.5 has an exact float value, and reading it back shows that the write reached the same entry.
  ASSERT_EQ(kit.Fn<uint8_t (*)(int, float)>("WriteFRAMDelayValue")(3, 9.5f), kOk);
  ASSERT_EQ(readDelay(3, &delay), kOk);
  EXPECT_FLOAT_EQ(delay, 9.5f);
}

TEST_F(KitTest, FaultSwitches) {
  using B = uint8_t (*)(uint8_t);
  card->FailSetter("SetDither", kCardFault);
  EXPECT_EQ(kit.Fn<B>("SetDither")(0), kCardFault);
  // The refused call leaves dither at 1, its value before any setter succeeded.
  EXPECT_EQ(card->Current().dither, 1);
  // Setting kOk takes the fault away again.
  card->FailSetter("SetDither", kOk);
  EXPECT_EQ(kit.Fn<B>("SetDither")(0), kOk);

  uint32_t ten[10];
  // Only the read of ten channels fails; the full page after it still works.
  card->FailTenChannelRead(true);
  EXPECT_EQ(kit.Page(10, ten), kCardFault);
  std::vector<uint32_t> page(512);
  EXPECT_EQ(kit.Page(512, page.data()), kOk);

  card->NeverStops(true);
  ASSERT_EQ(kit.StopMode(1, 1), kOk);
  ASSERT_EQ(kit.Start(), kOk);
  // 100 s pass against a limit of 1 s, and the run still counts as going.
  now += 100000;
  EXPECT_EQ(kit.Checking(), 1);

  card->FailFramReads(true);
  float v;
  EXPECT_EQ(kit.Fn<uint8_t (*)(int, float*)>("ReadFRAMCFDThresOffsetValue")(0, &v), kCardFault);
  card->FailInitialise(true);
  EXPECT_EQ(kit.Init(), kCardFault);
  // A failed initialisation also ends the earlier successful one.
  EXPECT_EQ(kit.Start(), kNotInitialised);
}

TEST_F(KitTest, RemovedCardAnswersNoCardAndStopsAcquiring) {
  ASSERT_EQ(kit.StopMode(0, 2), kOk);
  ASSERT_EQ(kit.Start(), kOk);
  EXPECT_EQ(kit.Checking(), 1);
  // The fixture still holds the card object, so only its registration goes; that alone must make
  // the calls answer kNoCard.
  sim::tcc900::RemoveCard(path);
  EXPECT_EQ(kit.Checking(), 0);
  std::vector<uint32_t> page(512);
  EXPECT_EQ(kit.Page(512, page.data()), kNoCard);
  EXPECT_EQ(kit.Erase(), kNoCard);
  EXPECT_EQ(kit.Init(), kNoCard);
}

TEST_F(KitTest, CallsFromSeveralThreadsAtOnce) {
  ASSERT_EQ(kit.StopMode(0, 2), kOk);
  ASSERT_EQ(kit.Start(), kOk);
  std::atomic<int> failures{0};
  auto rates = kit.Fn<uint8_t (*)(int*, int*)>("GetSignalRates");
  auto delay = kit.Fn<uint8_t (*)(int)>("SetDelayIndex");
  std::vector<std::thread> threads;
  // The threads have their own buffers and share only the kit, the clock and the failure count.
  threads.emplace_back([&] {
    std::vector<uint32_t> page(512);
    for (int i = 0; i < 2000; ++i) failures += kit.Page(512, page.data()) != kOk;
  });
  threads.emplace_back([&] {
    int a, b;
    for (int i = 0; i < 2000; ++i) failures += rates(&a, &b) != kOk;
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 2000; ++i) {
      // The remainder runs through 0 to 11, all accepted delay indexes, so any other status is a
      // failure.
      failures += delay(i % 12) != kOk;
      now += 1;
      kit.Checking();
    }
  });
  // All threads must end before the count is read and before the locals they refer to go out of
  // scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
