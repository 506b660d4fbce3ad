// The Parvel board through the board interface, over the real access
// library and the simulated board (or in dummy mode without either).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <numeric>
#include <sstream>
#include <thread>

#include "app/boards/Parvel.h"
#include "app/data/TesselIO.h"
#include "libs/parvelapi/ParvelWire.h"
#include "platform/core/paths.h"
#include "sim/parvel/board.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// Gives the board its settings path and nothing else: no timing and no start/stop override, so
// what a test writes to its ini file decides the set-up.
class Host final : public IBoardHost {
 public:
  explicit Host(std::string path) : m_Path(std::move(path)) {}
  std::string SettingsPath() const override { return m_Path; }
  void WriteLog(const std::string&) override {}
  void Bye() override {}
  const CTimingSettingData* CurrentTDCTiming() override { return nullptr; }
  bool StartStopOverride(int*) override { return false; }
  std::string m_Path;
};

// Virtual milliseconds: a sleep advances them at once and yields briefly, so
// the 100 ms polls cost almost no real time.
class Clock final : public IBoardClock {
 public:
  uint32_t Now() override { return now.load(); }
  void Sleep(uint32_t ms) override {
    // The virtual time moves before the real pause, so a thread that runs during the pause already
    // sees the new time.
    now += ms;
    // The real pause lets the board's worker thread get on with its read. A test that needs a
    // deadline to last longer in real time raises realUsPerSleep.
    std::this_thread::sleep_for(std::chrono::microseconds(realUsPerSleep));
  }
  std::atomic<uint32_t> now{1000};
  int realUsPerSleep = 200;
};

// Gate data of blocks of 4-channel words, each block led by the delimiter.
std::vector<uint32_t> Blocks(int channels, int blocks, uint32_t word) {
  // A word packs four one-byte counters, so a block is one delimiter plus channels / 4 words: 64
  // channels make 17 words, with the delimiters at 0, 17, 34 and so on.
  std::vector<uint32_t> v;
  for (int b = 0; b < blocks; ++b) {
    v.push_back(parvel::kDelimiter);
    v.insert(v.end(), channels / 4, word);
  }
  return v;
}

// IntegrateGates is called directly on hand-made gate data, without library or board. Word
// 0x04030201 after the delimiter must give channels 0 to 3 the counts 1, 2, 3 and 4, its lowest
// byte first.
TEST(ParvelIntegration, DelimitedBlocksAddByteCountersLowestFirst) {
  std::vector<uint32_t> gate = Blocks(64, 1, 0);
  gate[1] = 0x04030201;
  std::vector<uint16_t> frame(64, 0);
  ASSERT_EQ(CParvelCtrl::IntegrateGates(gate.data(), gate.size(), 64, 1, frame.data()), 1);
  EXPECT_EQ((std::vector<uint16_t>(frame.begin(), frame.begin() + 5)), (std::vector<uint16_t>{1, 2, 3, 4, 0}));

  // 300 sweeps of 255 in one read wrap the 16-bit frame.
  gate = Blocks(64, 300, 0);
  // Skips each 17th word, which is a delimiter. The pattern 0x00FF00FF puts 255 into the first and
  // third channel of each word and 0 into the others.
  for (size_t i = 0; i < gate.size(); ++i)
    if (i % 17 != 0) gate[i] = 0x00FF00FF;
  frame.assign(64, 0);
  ASSERT_EQ(CParvelCtrl::IntegrateGates(gate.data(), gate.size(), 64, 300, frame.data()), 1);
  // 300 * 255 is 76500, which leaves 10964 in 16 bits; the call still reports success.
  EXPECT_EQ(frame[0], static_cast<uint16_t>(300 * 255));
  EXPECT_EQ(frame[1], 0);

  // A block that does not start with the delimiter fails; so do short data.
  gate = Blocks(64, 2, 0x01010101);
  // Word 17 is where the second block's delimiter belongs, so the first block is sound and only
  // the second one is refused.
  gate[17] = 0x01010101;
  EXPECT_EQ(CParvelCtrl::IntegrateGates(gate.data(), gate.size(), 64, 2, frame.data()), 0);
  gate = Blocks(64, 2, 0);
  // Two blocks of 64 channels need 34 words; 33 are offered.
  EXPECT_EQ(CParvelCtrl::IntegrateGates(gate.data(), gate.size() - 1, 64, 2, frame.data()), 0);
  // Five sweeps of 512 channels take 5 * (1 + 128) = 645 words, delimiters included.
  EXPECT_EQ(CParvelCtrl::GateWords(512, 5), 645u);
}

// Each name has its own build of the stub library, which lacks just that export. A partial bind
// must leave nothing bound, since a later call would otherwise go through an unset function
// pointer.
TEST(ParvelBinding, AnyMissingExportFailsAndLeavesNoLibrary) {
  const char* names[] = {"ParvelOpen",
                         "ParvelClose",
                         "ParvelReset",
                         "ParvelCountStop",
                         "ParvelSetup",
                         "ParvelReadData",
                         "ParvelGetInfo",
                         "ParvelReadPort",
                         "ParvelWritePort",
                         "ParvelRead10msGateData",
                         "ParvelSetTimeOutInterval",
                         "ParvelAllocateDataBuffer",
                         "ParvelDeleteDataBuffer",
                         "ParvelAllocateIntegrationBuffer",
                         "ParvelDeleteIntegrationBuffer",
                         "ParvelDoIntegration"};
  for (const char* name : names) {
    CParvelCtrl ctrl;
    ctrl.m_LibraryPath = plat::ExecutableFolder() + "/parvel-without/" + name + "/Parvelapi.so";
    // Without this check a library file that was never built would also fail to bind, and the test
    // would pass for the wrong reason.
    ASSERT_TRUE(plat::FileExists(ctrl.m_LibraryPath)) << name;
    EXPECT_EQ(ctrl.BindLibrary(), 0) << name;
    EXPECT_FALSE(ctrl.IsBound()) << name;
  }
  CParvelCtrl ctrl;
  EXPECT_EQ(ctrl.BindLibrary(), 1);  // the real library beside the executable
  EXPECT_EQ(ctrl.BindLibrary(), 0);  // already bound
  EXPECT_EQ(ctrl.UnbindLibrary(), 1);
  EXPECT_EQ(ctrl.UnbindLibrary(), 0);
}

// A refused configuration returns 0. The channel count must be a known one and the sweep count
// positive, and their product is limited too: 4096 channels by 1000000 sweeps would need
// 1025000000 words.
TEST(ParvelConfigure, RefusesUnknownChannelCountsAndEmptyReads) {
  CParvelCtrl ctrl;
  EXPECT_EQ(ctrl.Configure(100, 5), 0);
  EXPECT_EQ(ctrl.Configure(512, 0), 0);
  EXPECT_EQ(ctrl.Configure(512, -3), 0);
  EXPECT_EQ(ctrl.Configure(4096, 1000000), 0);  // more than one read may hold
  ASSERT_EQ(ctrl.Configure(512, 5), 1);
  // This counts gates, 512 * 5, not buffer words: delimiters are left out and the four-to-a-word
  // packing is ignored, so it differs from the 645 of GateWords.
  EXPECT_EQ(ctrl.m_TotalGateCount, 2560u);
  EXPECT_EQ(ctrl.ConfiguredChannels(), 512);
}

// Gives each test its own simulated board, ini file and virtual clock. Most tests then initialise
// a CParvel, start it and compare its sums with the board's noise-free model, so the expected
// values are exact.
class ParvelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board = sim::parvel::AddBoard();
    boardPath = sim::parvel::PathOf(board.get());
    // The decay is highest in the first channel, which is why the tests take element 0 as the
    // peak.
    board->SetDecay({.amplitude = 200.0, .tauGates = 40.0, .background = 2.0});
    Write("ScanSetting", "TriggerNo", "2");  // 5 sweeps a read
  }
  // Also runs after tests that have removed the board themselves, so removing the same path twice
  // has to be harmless.
  void TearDown() override { sim::parvel::RemoveBoard(boardPath); }
  void Write(const char* section, const char* key, const char* value) {
    // Settings have to be in the file before the CParvel under test reads them, so tests call this
    // before Initialize or ReadSettings.
    CTesselIO(ini).WriteString(section, key, value);
  }
  // One model block as the controller folds it: sweeps x the board's counters.
  std::vector<double> Expected(int sweeps, int reads) const {
    // Each counter is multiplied by the total number of sweeps. Expected(5, 3) is therefore 15
    // sweeps, and a sum of one single-sweep read and one five-sweep read is Expected(6, 1).
    const auto counts = board->ModelCounts();
    std::vector<double> v(counts.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(counts[i]) * sweeps * reads;
    return v;
  }
  // Reads as the decay loop does until the board says it has stopped.
  int ReadUntilStopped(CParvel& b, std::vector<double>& data, int maxReads = 1000) {
    // Asks IsMeasuring before each read, so a condition that is met from the start gives 0 reads.
    // A failed read gives -1, and maxReads ends the loop for conditions that never stop by
    // themselves.
    int reads = 0;
    while (b.IsMeasuring() && reads < maxReads) {
      if (b.ReadData(data.data(), static_cast<int>(data.size())) != 1) return -1;
      ++reads;
    }
    return reads;
  }

  // The order of these members matters: ini is built from dir and host from ini, and members are
  // initialised in the order of declaration.
  testsupport::TempDir dir;
  std::string ini = dir / "Lumivex.ini";
  Host host{ini};
  Clock clock;
  std::shared_ptr<sim::parvel::Board> board;
  std::string boardPath;
};

// Initialize opens the board, resets it once and closes it again. m_BoardOpen therefore records
// that a board was found, while HasDevice tells whether it is held open now.
TEST_F(ParvelTest, InitializeProbesTheBoardAndLeavesItClosed) {
  CParvel parvel(&host, &clock);
  ASSERT_EQ(parvel.Initialize(), 1);
  EXPECT_EQ(parvel.m_Opened, 1);
  EXPECT_EQ(parvel.m_BoardOpen, 1);
  EXPECT_FALSE(parvel.Ctrl().HasDevice());
  EXPECT_EQ(parvel.Ctrl().m_TimeOutInterval, 1000u);
  EXPECT_EQ(board->Resets(), 1);
  EXPECT_EQ(parvel.GetChannelIndex(), 4);  // raised to 512 channels
  EXPECT_EQ(parvel.GetName(), "Phosphorescence");
}

TEST_F(ParvelTest, NoBoardMeansNoInitialisation) {
  // The fixture has already added a board, so it is taken away before the CParvel looks for one.
  sim::parvel::RemoveBoard(boardPath);
  CParvel parvel(&host, &clock);
  EXPECT_EQ(parvel.Initialize(), 0);
  EXPECT_EQ(parvel.m_Opened, 0);
}

// Three cycles of five sweeps each: the data are the model times 15, with a frame count of 15 and
// a read count of 3.
TEST_F(ParvelTest, ReadsAcquireTheModelDecayThroughTheLibrary) {
  CParvel parvel(&host, &clock);
  ASSERT_EQ(parvel.Initialize(), 1);
  STOP_CONDITION cycles{PARVEL_STOP_CYCLES, 3};
  parvel.SetStopCondition(&cycles);
  // The arguments (0, 1) start a fresh accumulation; the tests that go on with an earlier one pass
  // (1, 0).
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  std::vector<double> data(512);
  EXPECT_EQ(ReadUntilStopped(parvel, data), 3);
  EXPECT_EQ(data, Expected(5, 3));
  const auto& a = parvel.Ctrl().m_Acquire;
  EXPECT_EQ(a.m_Max, static_cast<uint32_t>(Expected(5, 3)[0]));
  EXPECT_EQ(a.m_FrameCount, 15);
  EXPECT_EQ(a.m_ReadCount, 3);
  // The board's set-up: count mode 8, gate time 1, code 4 (512 gates), and
  // the driver time-out of the first cycle.
  EXPECT_EQ(board->CountMode(), 8);
  EXPECT_EQ(board->GateCode(), 4);
  EXPECT_EQ(board->GateTime(), 1);
  EXPECT_EQ(board->TimeOutMs(), 1000u);
  EXPECT_EQ(parvel.Ctrl().StopAndClose(0), 1);
}

// Runs each stop condition through real reads, while StopRuleTable below tests the same decisions
// on values set by hand.
TEST_F(ParvelTest, EveryStopConditionEndsTheMeasurement) {
  CParvel parvel(&host, &clock);
  ASSERT_EQ(parvel.Initialize(), 1);
  // The peak that one read of five sweeps adds. A limit of exactly four times this stops after 4
  // reads, and one count more needs a fifth.
  const double peakPerRead = Expected(5, 1)[0];
  struct Case {
    int condition;
    float value;
    int reads;
  } cases[] = {
      {PARVEL_STOP_PEAK, static_cast<float>(peakPerRead * 4), 4},
      {PARVEL_STOP_PEAK, static_cast<float>(peakPerRead * 4 + 1), 5},
      {PARVEL_STOP_CYCLES, 2, 2},
      {PARVEL_STOP_SINGLE_SHOT, 0, 0},
  };
  std::vector<double> data(512);
  for (const Case& c : cases) {
    STOP_CONDITION s{c.condition, c.value};
    parvel.SetStopCondition(&s);
    ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
    EXPECT_EQ(ReadUntilStopped(parvel, data), c.reads) << c.condition << " " << c.value;
    // Closes the device, so that the next case opens the board afresh with its own condition.
    parvel.Ctrl().StopAndClose(0);
  }
  // Single shot: the decay loop still makes its one read, of one sweep.
  ASSERT_EQ(parvel.ReadData(data.data(), 512), 1);
  // A single shot takes one sweep instead of the five from the settings, so the data equal the
  // model once.
  EXPECT_EQ(data, Expected(1, 1));
  parvel.Ctrl().StopAndClose(0);

  STOP_CONDITION time{PARVEL_STOP_TIME, 2.5f};
  parvel.SetStopCondition(&time);
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  // Taken right after the start, because the limit of 2.5 s, or 2500 ms, is compared with the
  // board's virtual clock and not with real time.
  const uint32_t start = clock.Now();
  EXPECT_GT(ReadUntilStopped(parvel, data), 0);
  EXPECT_GE(clock.Now() - start, 2500u);
  parvel.Ctrl().StopAndClose(0);

  STOP_CONDITION manual{PARVEL_STOP_MANUAL, 0};
  parvel.SetStopCondition(&manual);
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  // It is the limit of 7 reads that ends this loop; with the manual condition the board goes on
  // until StopMeasurement.
  EXPECT_EQ(ReadUntilStopped(parvel, data, 7), 7);
  parvel.StopMeasurement();
  EXPECT_EQ(parvel.IsMeasuring(), 0);
  parvel.Ctrl().StopAndClose(0);

  STOP_CONDITION cursor{PARVEL_STOP_CURSOR, 50};
  parvel.SetStopCondition(&cursor);
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  EXPECT_EQ(parvel.IsMeasuring(), 1);
  parvel.Ctrl().m_Acquire.m_CursorCount = 50;  // written by the decay loop
  // Reaching the limit is enough: a cursor count of 50 against a value of 50 already stops.
  EXPECT_EQ(parvel.IsMeasuring(), 0);
  parvel.Ctrl().m_Acquire.m_CursorCount = 0;
}

// Sets the acquisition's numbers by hand, with no board opened, to pin each rule at its edge.
// Count limits lose their fraction: 100.9 stops at a peak of 100 and 3.7 at 3 cycles. Seconds keep
// theirs, so 2.5 runs on at 2499 ms and stops at 2500. A negative peak limit stops at once, and an
// unlisted condition such as 9 never stops by itself.
TEST_F(ParvelTest, StopRuleTable) {
  CParvel parvel(&host, &clock);
  CAcquireInfo& a = parvel.Ctrl().m_Acquire;
  struct Case {
    int condition;
    float value;
    uint32_t max;
    int cycles;
    uint32_t elapsedMs;
    int measuring;
  } cases[] = {
      {PARVEL_STOP_PEAK, 100.9f, 99, 0, 0, 1},
      {PARVEL_STOP_PEAK, 100.9f, 100, 0, 0, 0},
      {PARVEL_STOP_PEAK, -5.0f, 0, 0, 0, 0},
      {PARVEL_STOP_TIME, 2.5f, 0, 0, 2499, 1},
      {PARVEL_STOP_TIME, 2.5f, 0, 0, 2500, 0},
      {PARVEL_STOP_CYCLES, 3.7f, 0, 2, 0, 1},
      {PARVEL_STOP_CYCLES, 3.7f, 0, 3, 0, 0},
      {PARVEL_STOP_MANUAL, 0, 0, 0, 0, 1},
      {PARVEL_STOP_SINGLE_SHOT, 0, 0, 0, 0, 0},
      {PARVEL_STOP_CURSOR, 10, 0, 0, 0, 1},
      {9, 0, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    STOP_CONDITION s{c.condition, c.value};
    parvel.SetStopCondition(&s);
    parvel.StartMeasurement(1, 0);
    // The numbers are written after the start, so nothing the start does to the acquisition can
    // change them.
    a.m_Max = c.max;
    a.m_ReadCount = c.cycles;
    clock.now += c.elapsedMs;
    EXPECT_EQ(parvel.IsMeasuring(), c.measuring) << c.condition << " " << c.value;
    // An explicit stop has to win over conditions that would still go on, such as the manual one.
    parvel.StopMeasurement();
    EXPECT_EQ(parvel.IsMeasuring(), 0) << c.condition;
  }
}

TEST_F(ParvelTest, ContinuedMeasurementAddsAndAFreshOneStartsOver) {
  CParvel parvel(&host, &clock);
  ASSERT_EQ(parvel.Initialize(), 1);
  STOP_CONDITION cycles{PARVEL_STOP_CYCLES, 2};
  parvel.SetStopCondition(&cycles);
  std::vector<double> data(512);
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  EXPECT_EQ(ReadUntilStopped(parvel, data), 2);
  // Paused, then continued: the cycle count goes on and the sums grow.
  ASSERT_EQ(parvel.StartMeasurement(1, 0), 1);
  // The read count already stands at 2, so the old limit would stop at once. Raising it to 4
  // leaves two more reads, and the data then hold four reads of five sweeps.
  cycles.Value = 4;
  parvel.SetStopCondition(&cycles);
  EXPECT_EQ(ReadUntilStopped(parvel, data), 2);
  EXPECT_EQ(data, Expected(5, 4));
  parvel.Ctrl().StopAndClose(0);
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  ASSERT_EQ(parvel.ReadData(data.data(), 512), 1);
  // One read's worth, not five: the fresh start has dropped the four reads summed before.
  EXPECT_EQ(data, Expected(5, 1));
  parvel.Ctrl().StopAndClose(0);
}

// Two kinds of incomplete data. A read that ends early but on a block boundary succeeds with fewer
// sweeps, while data without a leading delimiter fail the cycle.
TEST_F(ParvelTest, ABlockWithoutItsDelimiterFailsTheCycle) {
  CParvel parvel(&host, &clock);
  ASSERT_EQ(parvel.Initialize(), 1);
  STOP_CONDITION manual{PARVEL_STOP_MANUAL, 0};
  parvel.SetStopCondition(&manual);
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  board->SetMaxBlocksPerRead(2);  // a short read: only its whole blocks count
  std::vector<double> data(512);
  ASSERT_EQ(parvel.ReadData(data.data(), 512), 1);
  // Two of the five requested blocks arrived, so the sums and the frame count follow the sweeps
  // received, not those asked for.
  EXPECT_EQ(data, Expected(2, 1));
  EXPECT_EQ(parvel.Ctrl().m_Acquire.m_FrameCount, 2);
  parvel.Ctrl().StopAndClose(0);
  // Data that do not begin with a delimiter (count mode 12 sends none).
  parvel.Ctrl().m_CountMode = Parvel_COUNT_MODE_12;
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  EXPECT_EQ(parvel.ReadData(data.data(), 512), 0);
  EXPECT_EQ(parvel.Ctrl().State(), PARVEL_STATE_IDLE);
  // A failed cycle does not count as a read, so a stop by number of cycles is not brought closer
  // by failures.
  EXPECT_EQ(parvel.Ctrl().m_Acquire.m_ReadCount, 0);
}

TEST_F(ParvelTest, EmptyAndFailedReadsEndTheCycleIdle) {
  CParvel parvel(&host, &clock);
  ASSERT_EQ(parvel.Initialize(), 1);
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  // Shortens the wait from the 1000 ms that Initialize sets, so the 1000 ms read delay below
  // outlasts it by far.
  parvel.Ctrl().m_TimeOutInterval = 20;
  board->SetReadDelay(1000);  // the driver's time-out ends the read without data
  // Filled with -1, a value no count can have, to show that a failed read leaves the caller's data
  // alone.
  std::vector<double> data(512, -1);
  EXPECT_EQ(parvel.ReadData(data.data(), 512), 0);
  EXPECT_EQ(parvel.Ctrl().m_Acquire.m_ReadCount, 0);
  EXPECT_EQ(data[0], -1);
  board->SetReadDelay(0);
  // The delay is lifted first, so this second failure comes from the read itself and not from
  // another time-out.
  board->FailNextRead();
  EXPECT_EQ(parvel.ReadData(data.data(), 512), 0);
  parvel.Ctrl().StopAndClose(0);
}

TEST_F(ParvelTest, RemovalMidReadEndsTheReadWithAFailure) {
  CParvel parvel(&host, &clock);
  ASSERT_EQ(parvel.Initialize(), 1);
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  board->HangReads(true);
  // ReadData blocks until its cycle ends, so it runs on a second thread while this one removes the
  // board.
  auto read = std::async(std::launch::async, [&] {
    std::vector<double> data(512);
    return parvel.ReadData(data.data(), 512);
  });
  while (parvel.Ctrl().State() != PARVEL_STATE_RUNNING) std::this_thread::yield();
  // The state turns to running when the cycle starts; the short real pause gives the read time to
  // reach the board and hang there.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  sim::parvel::RemoveBoard(boardPath);
  // Bounded in real time, because the virtual clock says nothing about a thread stuck in the
  // driver.
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(read.get(), 0);
  parvel.Ctrl().StopAndClose(0);
}

// A clear asked for in mid-cycle may not disturb the sums the worker is adding to. It is
// remembered and carried out when the next cycle begins.
TEST_F(ParvelTest, AClearDuringACycleIsKeptForTheNextOne) {
  CParvel parvel(&host, &clock);
  ASSERT_EQ(parvel.Initialize(), 1);
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  std::vector<double> data(512);
  ASSERT_EQ(parvel.ReadData(data.data(), 512), 1);
  board->SetReadDelay(100);
  // Starts the cycle directly, since ReadData would return only after it had ended and leave no
  // moment to clear in.
  ASSERT_EQ(parvel.Ctrl().StartCycle(), 1);
  EXPECT_EQ(parvel.Ctrl().StartCycle(), 0);  // one cycle at a time
  parvel.ClearData();                        // asked while the cycle runs
  while (parvel.Ctrl().State() == PARVEL_STATE_RUNNING) std::this_thread::yield();
  board->SetReadDelay(0);
  // The running cycle finished on top of the first read: 2 shows that the clear has not yet been
  // applied.
  EXPECT_EQ(parvel.Ctrl().m_Acquire.m_ReadCount, 2);
  parvel.Ctrl().StopAndClose(0);  // a fresh accumulation opens the board anew
  ASSERT_EQ(parvel.ReadData(data.data(), 512), 1);
  // Now the clear has taken effect, and the count begins again with this read.
  EXPECT_EQ(parvel.Ctrl().m_Acquire.m_ReadCount, 1);
  EXPECT_EQ(data, Expected(5, 1));
  parvel.Ctrl().StopAndClose(0);
}

// The gate buffer depends on the sweep count, which changes here without a fresh start. One sweep
// of 512 channels needs 129 words and five need 645, so a kept buffer would be too small for the
// second read.
TEST_F(ParvelTest, AnotherSweepCountGetsABufferOfItsOwnSize) {
  CParvel parvel(&host, &clock);
  ASSERT_EQ(parvel.Initialize(), 1);
  STOP_CONDITION single{PARVEL_STOP_SINGLE_SHOT, 0};
  parvel.SetStopCondition(&single);
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  std::vector<double> data(512);
  ASSERT_EQ(parvel.ReadData(data.data(), 512), 1);
  EXPECT_EQ(parvel.Ctrl().GateBufferWords(), CParvelCtrl::GateWords(512, 1));
  STOP_CONDITION manual{PARVEL_STOP_MANUAL, 0};
  parvel.SetStopCondition(&manual);
  ASSERT_EQ(parvel.StartMeasurement(1, 0), 1);  // continued, 5 sweeps now
  ASSERT_EQ(parvel.ReadData(data.data(), 512), 1);
  EXPECT_EQ(parvel.Ctrl().GateBufferWords(), CParvelCtrl::GateWords(512, 5));
  // The continued sums hold one sweep from the first read and five from the second.
  EXPECT_EQ(data, Expected(6, 1));
  parvel.Ctrl().StopAndClose(0);
}

// The rate is the sum over all channels of a single sweep, even though the settings ask for five
// sweeps a read.
TEST_F(ParvelTest, CountingRateIsOneSweepAndClosesTheBoard) {
  CParvel parvel(&host, &clock);
  ASSERT_EQ(parvel.Initialize(), 1);
  int rate = 0;
  ASSERT_EQ(parvel.GetCountingRate(&rate), 1);
  const auto counts = board->ModelCounts();
  EXPECT_EQ(rate, static_cast<int>(std::accumulate(counts.begin(), counts.end(), 0.0)));
  EXPECT_FALSE(parvel.Ctrl().HasDevice());
}

// Checks the three outcomes: a cycle that ends in time, one still reading at the deadline, which
// also counts as connected, and one that fails.
TEST_F(ParvelTest, CableCheck) {
  CParvel parvel(&host, &clock);
  ASSERT_EQ(parvel.Initialize(), 1);
  // The wait polls every 100 virtual ms, so its one second takes ten sleeps of 20 real ms each.
  clock.realUsPerSleep = 20000;  // the one-second deadline lasts about 0.2 s here
  EXPECT_TRUE(parvel.CheckConnection());
  EXPECT_FALSE(parvel.Ctrl().HasDevice());

  // Still reading at the deadline: connected, and the board is closed once
  // the cycle ends, so the next measurement can open it.
  board->SetReadDelay(1500);
  EXPECT_TRUE(parvel.CheckConnection());
  EXPECT_EQ(parvel.Ctrl().State(), PARVEL_STATE_RUNNING);
  while (parvel.Ctrl().State() == PARVEL_STATE_RUNNING) std::this_thread::yield();
  // Waits for the worker thread to finish, closing of the device included, before HasDevice is
  // asked; the state alone may change earlier.
  parvel.Ctrl().JoinWorker();
  EXPECT_FALSE(parvel.Ctrl().HasDevice());

  // A counting rate asked while that cycle still reads fails, and the
  // cycle keeps its device: its read ends with data, then it closes.
  board->SetReadDelay(0);
  board->HangReads(true);
  ASSERT_TRUE(parvel.CheckConnection());
  ASSERT_EQ(parvel.Ctrl().State(), PARVEL_STATE_RUNNING);
  // Starts at -1 to show that a refused request leaves the caller's value as it was.
  int rate = -1;
  EXPECT_EQ(parvel.GetCountingRate(&rate), 0);
  EXPECT_EQ(rate, -1);
  EXPECT_EQ(parvel.Ctrl().State(), PARVEL_STATE_RUNNING);
  board->HangReads(false);
  while (parvel.Ctrl().State() == PARVEL_STATE_RUNNING) std::this_thread::yield();
  parvel.Ctrl().JoinWorker();
  EXPECT_EQ(parvel.Ctrl().State(), PARVEL_STATE_DATA);
  EXPECT_EQ(parvel.Ctrl().m_Acquire.m_ReadCount, 1);
  EXPECT_FALSE(parvel.Ctrl().HasDevice());
  // Proves that the late closing left the board free: a fresh measurement can open it and read.
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  std::vector<double> data(512);
  EXPECT_EQ(parvel.ReadData(data.data(), 512), 1);
  parvel.Ctrl().StopAndClose(0);

  // A cycle that fails within the wait: not connected.
  sim::parvel::RemoveBoard(boardPath);
  EXPECT_FALSE(parvel.CheckConnection());
}

// In dummy mode a CParvel starts with neither a board nor the access library. It counts as opened,
// yet m_BoardOpen stays 0 and nothing is bound.
TEST_F(ParvelTest, DummyModeSynthesisesAThreeSegmentDecay) {
  Write("Parvel-Parvel", "DummyMode", "1");
  sim::parvel::RemoveBoard(boardPath);
  CParvel parvel(&host, &clock);
  ASSERT_EQ(parvel.Initialize(), 1);
  EXPECT_EQ(parvel.m_Opened, 1);
  EXPECT_EQ(parvel.m_BoardOpen, 0);
  EXPECT_FALSE(parvel.Ctrl().IsBound());
  ASSERT_EQ(parvel.StartMeasurement(0, 1), 1);
  std::vector<double> data(512);
  ASSERT_EQ(parvel.ReadData(data.data(), 512), 1);
  // The synthetic decay varies from run to run, so the start is checked against a band of 968 to
  // 1028 and the second half only for not going negative.
  EXPECT_GE(data[0], 968);
  EXPECT_LE(data[0], 1028);
  EXPECT_TRUE(std::all_of(data.begin() + 256, data.end(), [](double v) { return v >= 0; }));
  EXPECT_EQ(parvel.Ctrl().m_Acquire.m_Max, static_cast<uint32_t>(data[0]));
  ASSERT_EQ(parvel.ReadData(data.data(), 512), 1);
  EXPECT_EQ(parvel.Ctrl().m_Acquire.m_ReadCount, 2);
}

// Compares the written file byte for byte with a stored one, which fixes section order, number
// format and text encoding, the last through a board name that is not ASCII. A second CParvel then
// reads the file back.
TEST_F(ParvelTest, SettingsSectionsAreWrittenInOrderAndFormat) {
  CParvel parvel(&host, &clock);
  parvel.m_BoardName = "りん光";
  parvel.m_AdjustIntegCount[3][8] = 7;
  parvel.m_SetupData.TriggerNo = 3;
  parvel.m_SetupData.EndWavelength = 850;
  parvel.m_SetupData.WavelengthOffset = 10;
  parvel.m_AdjustData.MaxCountingRate = 2.5;
  CParvelData d;
  d.NumberOfGate = 5;
  d.TimeRange = 8;
  d.StopCondition = {PARVEL_STOP_TIME, 12.5f};
  const std::string file = dir / "written.ini";
  ASSERT_EQ(parvel.WriteSettings(file, &d), 1);
  EXPECT_EQ(testsupport::ReadBytes(file),
            testsupport::ReadBytes(testsupport::TestDataDir() + "/boards/parvel_settings.ini"));

  CParvel again(&host, &clock);
  CParvelData back;
  again.ReadSettings(file, &back);
  EXPECT_EQ(back.NumberOfGate, 5);
  EXPECT_EQ(back.TimeRange, 8);
  EXPECT_EQ(back.StopCondition.Condition, PARVEL_STOP_TIME);
  EXPECT_FLOAT_EQ(back.StopCondition.Value, 12.5f);
  // Never set in d: it follows from the TriggerNo of 3, which stands for 10 sweeps a read.
  EXPECT_EQ(back.TriggerCount, 10);
  EXPECT_EQ(again.m_AdjustIntegCount[3][8], 7);
  EXPECT_EQ(again.m_AdjustData.MaxCountingRate, 2.5);
  EXPECT_EQ(again.GetName(), "りん光");
}

// Damaged settings may not lead outside the tables. A channel index is pulled to the nearest end,
// 2 to 4 and 12 to 7, whereas a time range of 9 or a TriggerNo of 7 falls back to index 0.
TEST_F(ParvelTest, SettingsIndexesStayInsideTheTables) {
  Write("Parvel-Setup", "NumberOfGate", "2");
  Write("Parvel-Setup", "TimeRange", "9");
  Write("ScanSetting", "TriggerNo", "7");
  CParvel parvel(&host, &clock);
  CParvelData d;
  parvel.ReadSettings(ini, &d);
  EXPECT_EQ(d.NumberOfGate, 4);
  EXPECT_EQ(d.TimeRange, 0);
  EXPECT_EQ(d.TriggerCount, 1);  // TriggerNo stays 0
  Write("Parvel-Setup", "NumberOfGate", "12");
  parvel.ReadSettings(ini, &d);
  EXPECT_EQ(d.NumberOfGate, 7);
  // Only the low byte of the argument counts: 0x10C gives 12. Unlike the value read from the file,
  // it is held at the last range, 8, and not sent back to 0.
  EXPECT_EQ(parvel.SetTimeRangeIndex(0x10C), 1);  // low byte 12, past the nine ranges
  EXPECT_EQ(parvel.GetTimeRangeIndex(), 8);
  EXPECT_EQ(parvel.SetChannelIndex(9), 1);
  EXPECT_EQ(parvel.GetChannelIndex(), 7);
}

TEST_F(ParvelTest, TextsListsAndRanges) {
  CParvel parvel(&host, &clock);
  std::vector<std::string> names, units;
  std::vector<int> flags;
  ASSERT_EQ(parvel.GetStopConditionList(&names, &units, &flags), 1);
  // The position in the three lists is the condition's number, and a flag of 1 marks a condition
  // that takes a value; manual and single shot take none and have no unit.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Peak Count", "Time", "Number of Cycle", "Manual", "Single Shot", "Cursor1"}));
  EXPECT_EQ(units, (std::vector<std::string>{"Counts", "s", "Times", "", "", "Counts"}));
  EXPECT_EQ(flags, (std::vector<int>{1, 1, 1, 0, 0, 1}));
  parvel.GetChannelCountList(&names);
  // The vector still held six names, so this equality also shows that the list is replaced, not
  // appended to.
  EXPECT_EQ(names, (std::vector<std::string>{"512", "1024", "2048", "4096"}));
  // One row for each channel index from 4 to 7 and one column for each time range from 0 to 8. The
  // texts are compared exactly, spacing included.
  const std::vector<std::vector<std::string>> ranges = {
      {"25.55 us", "51.10us", "127.75 us", "255.50 us", "511.00 us", "1.28 ms", "2.56 ms", "5.11 ms", "6.52 ms"},
      {"51.15 us", "102.30 us", "255.75 us", "511.50 us", "1.023 ms", "2.56 ms", "5.12 ms", "10.23 ms", "13.04 ms"},
      {"102.35 us", "204.70 us", "511.75 us", "1.024 ms", "2.047 ms", "5.12 ms", "10.24 ms", "20.47 ms", "26.10 ms"},
      {"204.75 us", "409.5 us", "1.02 ms", "2.05 ms", "4.10 ms", "10.24 ms", "20.48 ms", "40.95 ms", "52.21 ms"}};
  for (int index = 4; index <= 7; ++index) {
    GetParvelTimeRangeNames(index, &names);
    EXPECT_EQ(names, ranges[index - 4]) << index;
  }
  // Index 3 lies below the first supported channel count, so the names left from the loop have to
  // be cleared.
  GetParvelTimeRangeNames(3, &names);
  EXPECT_TRUE(names.empty());
  parvel.SetChannelIndex(4);
  parvel.SetTimeRangeIndex(0);
  // The range is in nanoseconds, taken as channels - 1 steps: 511 * 50 is 25550, shown in the list
  // as 25.55 us.
  EXPECT_EQ(parvel.GetTimeRange(), 25550.0);
  parvel.SetChannelIndex(7);
  parvel.SetTimeRangeIndex(8);
  // The widest range uses a factor of 255: 4095 * 255 * 50 is 52211250 ns, the 52.21 ms that ends
  // the last row above.
  EXPECT_EQ(parvel.GetTimeRange(), 4095.0 * 255 * 50);
  EXPECT_EQ(parvel.GetReadInterval(), 0);
  EXPECT_EQ(parvel.GetStopValueIndexBase(), 0);
  EXPECT_EQ(parvel.GetMeasureModeOf(3), 0);
}

}  // namespace
