// The TDC board through the board interface, over the real Quillon-01_64.so
// and the simulated module.
//
// The library reads "Quillon-01.ini" beside the executable and the board
// binds the library from there, so the test first moves itself into a
// private folder (a copy of the executable with links to the libraries).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/private_folder.h"
#include "app/boards/TDC.h"
#include "app/messages/Messages.h"
#include "platform/core/hiddenwnd.h"
#include "platform/core/paths.h"
#include "sim/SimulatedDevices.h"
#include "sim/quillon01/Quillon01Sim.h"
#include "tests/app/boards/board_test_fakes.h"

namespace {

// ------------------------------------------------------ private folder

const std::string g_dir = testsupport::RunFromPrivateFolder("LUMIVEX_TDC_BOARD_TEST_DIR", "tdc-board-test");
// An empty path means the process did not get into its private folder. SetUp asserts on this flag,
// so no fixture test writes its two settings files anywhere else.
const bool g_moved = !g_dir.empty();

// ------------------------------------------------------------- fixture

// Range 0: mode 0, 4096 channels of 63 raw units (0.0502 ns); range 1:
// mode 1, 4096 channels of 0.0741 ns; range 2: mode 2, the same.
constexpr const char kModuleSettings[] =
    "[Register_Mmode]\r\nR00 0x0000001\r\nR07 0x0001FC8\r\n\r\n"
    "[Register_Imode]\r\nR04 0x0000000\r\nR05 0x0000100\r\nR07 0x0281FC8\r\n\r\n[TimeRange]\r\n"
    "TimeRange_00_0=200 ns\r\nTimeRange_00_12=0\r\nTimeRange_00_4=1000\r\nTimeRange_00_6=63\r\n"
    "TimeRange_00_7=4096\r\nTimeRange_00_8=0\r\n"
    "TimeRange_01_0=300 ns multi\r\nTimeRange_01_12=1\r\nTimeRange_01_4=1000\r\nTimeRange_01_6=1\r\n"
    "TimeRange_01_7=4096\r\nTimeRange_01_8=0\r\n"
    "TimeRange_02_0=300 ns\r\nTimeRange_02_12=2\r\nTimeRange_02_4=1000\r\nTimeRange_02_6=1\r\n"
    "TimeRange_02_7=4096\r\nTimeRange_02_8=0\r\n"
    "[Other]\r\nDutyDiff=5\r\nCommandRetryCount=2\r\n";

using Clock = std::chrono::steady_clock;

// Owns one board together with what it points to: the host, the notify target and, in the derived
// fixture, a clock. The members the board refers to are declared before board_, and TearDown drops
// the board while they still exist. The module is not attached here, so a test can first look at a
// board without one.
class TdcBoard : public ::testing::Test {
 protected:
  // Both settings files are written before the board is constructed. The values of dummy_ and
  // clock_ are used here, so a derived fixture has to set them before it calls this method.
  void SetUp() override {
    ASSERT_TRUE(g_moved);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything can read it.
    std::ofstream(plat::JoinPath(g_dir, "Quillon-01.ini"), std::ios::binary) << kModuleSettings;
    host_.settings = plat::JoinPath(g_dir, "Lumivex.ini");
    std::ofstream(host_.settings, std::ios::binary)
        << "[TDC-TDC]\r\nDummyMode=" << dummy_ << "\r\n[TDC-Setup]\r\nTimeRange=0\r\nChannelSelect=3\r\n";
    host_.timing.TimeRangeCutNo = 100;
    host_.timing.TimeRangeCutNoMin = 0;
    board_ = std::make_unique<CTDC>(&host_, clock_);
    board_->SetNotifyWindow(&frame_, WM_DEVICE_DETACHED);
  }

  void TearDown() override {
    // The board is terminated and freed while the module is still attached, and the module goes
    // after it. module_ is null in tests that never attached one or that released it themselves.
    // The last pump runs while frame_ still exists to receive what is left on the thread.
    if (board_) board_->Terminate();
    board_.reset();
    if (module_) module_->Remove();
    plat::PumpThreadMessages();
  }

  void Attach(sim::TdcDecayModel model = {}) {
    sim::Quillon01Sim::Config cfg;
    cfg.model = model;
    module_ = sim::Quillon01Sim::Attach(cfg);
  }

  // Selects range, binning and stop condition, then sends them with ApplySetup, which therefore
  // has to come last. Channel index 3 keeps the full channel count. The meaning of stop depends on
  // the mode of the range: 2 is Manual for ranges 0 and 2 but the number of cycles for range 1. A
  // failed ASSERT leaves this helper, not the calling test.
  void Setup(int range, int stop, float value) {
    ASSERT_EQ(board_->SetTimeRangeIndex(range), 1);
    ASSERT_EQ(board_->SetChannelIndex(3), 1);
    const STOP_CONDITION c{stop, value};
    ASSERT_EQ(board_->SetStopCondition(&c), 1);
    ASSERT_EQ(board_->Ctrl().ApplySetup(), 1);
  }

  // The decay loop: poll, read, until the board says the measurement ended.
  bool RunUntilEnd(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    // GetChannelCount answers -1 for a range outside the table; cast to size_t that would ask for
    // an enormous buffer, hence the lower bound of 1.
    std::vector<double> data(static_cast<size_t>(std::max<int64_t>(board_->GetChannelCount(), 1)));
    while (Clock::now() < end) {
      // Messages are pumped before the poll, so a queued detach notice reaches frame_ and its
      // handler can stop the measurement in this same round. The poll is not passive either: in
      // mode 1 IsMeasuring also starts the next module run.
      plat::PumpThreadMessages();
      if (!board_->IsMeasuring()) return true;
      board_->ReadData(data.data(), static_cast<int>(data.size()));
    }
    return false;
  }

  std::vector<double> Histogram() {
    std::vector<double> data(static_cast<size_t>(board_->GetChannelCount()));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(board_->ReadData(data.data(), static_cast<int>(data.size())), 1);
    return data;
  }

  static double Total(const std::vector<double>& h) { return std::accumulate(h.begin(), h.end(), 0.0); }

  int dummy_ = 0;
  // Stays null unless a derived fixture puts its own clock here before SetUp runs.
  IBoardClock* clock_ = nullptr;
  boardtest::FakeHost host_;
  std::vector<uint32_t> frameMessages_;
  // Run by frame_ when the detach message arrives; while it is empty the message is just recorded.
  std::function<void()> onDetach_;
  plat::QueueTarget frame_{[this](uint32_t m, plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
    frameMessages_.push_back(m);
    if (m == WM_DEVICE_DETACHED && w == 0 && onDetach_) onDetach_();
    return 0;
  }};
  std::unique_ptr<CTDC> board_;
  std::shared_ptr<sim::Quillon01Sim> module_;
};

// The model's decay: a Gaussian response convolved with one exponential.
double ModelShape(double t, const sim::TdcDecayModel& m) {
  // The divisor is 2 * sqrt(2 * ln 2), which turns a full width at half maximum into a standard
  // deviation.
  const double s = m.irfFwhmNs / 2.3548200450309493;
  const double x = t - m.delayNs;
  // The curve has unit area over t in ns, so a total count times its value times the channel width
  // gives the expected counts of a channel.
  return std::exp(s * s / (2 * m.lifetimeNs * m.lifetimeNs) - x / m.lifetimeNs) *
         std::erfc((s / m.lifetimeNs - x / s) / std::sqrt(2.0)) / (2 * m.lifetimeNs);
}

TEST_F(TdcBoard, DecayPeakAndTotalAgreeWithTheModel) {
  const sim::TdcDecayModel model;
  Attach(model);
  ASSERT_EQ(board_->Initialize(), 1);
  EXPECT_EQ(board_->m_Opened, 1);
  std::vector<std::string> names;
  board_->GetTimeRangeList(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"200 ns", "300 ns multi", "300 ns"}));
  Setup(0, 0, 3000.0f);  // Peak
  const double width = board_->GetTimePerChannel(3, 0);
  // Worked out: 200 * 216 * 3 * 31 is 4017600, 3.2e-6 over that is 7.965e-13, and times 1e9 and 63
  // units it gives about 0.0502 ns. Over 4096 channels the range is then about 205.5 ns.
  EXPECT_NEAR(width, 63 * 3.2e-6 / (200.0 * 216 * 3 * 31) * 1e9, 1e-12);
  EXPECT_NEAR(board_->GetTimeRange(), width * 4096, 1e-9);
  ASSERT_EQ(board_->StartMeasurement(0, 1), 1);
  ASSERT_TRUE(RunUntilEnd(std::chrono::seconds(20)));
  ASSERT_EQ(board_->StopMeasurement(), 1);

  // Everything the module sent lands in the histogram: the model's span
  // lies inside the range. Late pages come with the final reads.
  std::vector<double> h;
  for (int i = 0; i < 20; ++i) {
    h = Histogram();
    if (Total(h) >= static_cast<double>(module_->EventsSent())) break;
  }
  // Exact comparison is sound here: the doubles hold whole counts far below the size at which a
  // double starts to lose integers.
  EXPECT_EQ(Total(h), static_cast<double>(module_->EventsSent()));
  const auto peak = std::max_element(h.begin(), h.end());
  EXPECT_GE(*peak, 3000.0);
  EXPECT_EQ(static_cast<uint32_t>(*peak), board_->Ctrl().m_AcquireInfo.m_Max);

  double best = 0, bestT = 0;
  // The maximum is found by scanning in steps of 0.001 ns from 1 ns before the delay to 2 ns after
  // it. The comma joins both assignments under the one condition, so best and bestT stay a pair.
  for (double t = model.delayNs - 1; t < model.delayNs + 2; t += 0.001)
    if (ModelShape(t, model) > best) best = ModelShape(t, model), bestT = t;
  // Half a channel is added to compare channel centres with the model: a peak in channel 420 lies
  // at 420.5 * 0.0502, about 21.1 ns. The tolerance of 0.3 ns is about six channels.
  const double peakT = (static_cast<double>(peak - h.begin()) + 0.5) * width;
  EXPECT_NEAR(peakT, bestT, 0.3);
  // The signal share follows the model's highest density times the channel width; the background
  // share is spread evenly over spanNs. The 15 % tolerance is wide against counting noise, which
  // is about 55 counts, or 2 %, at 3000.
  const double expectedPeak = Total(h) * (1 - model.backgroundFraction) * best * width +
                              Total(h) * model.backgroundFraction * width / model.spanNs;
  EXPECT_NEAR(*peak, expectedPeak, expectedPeak * 0.15);
  // The library's transactions reached the instrument log.
  const auto log = host_.Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.find("SetCmd") != l.npos; }));
  EXPECT_EQ(log.front(), "TDC Initialize");
}

TEST_F(TdcBoard, EachStopConditionEndsTheMeasurement) {
  Attach();
  ASSERT_EQ(board_->Initialize(), 1);
  struct Row {
    int range, stop;
    float value;
    const char* name;
  };
  // The rows run one after another on the same initialised board, so each one sets its range, stop
  // rule, cursor and run length again.
  const Row rows[] = {{0, 1, 0.3f, "Time"},
                      {0, 3, 50.0f, "Cursor"},
                      {2, 0, 500.0f, "Peak, mode 2"},
                      {1, 2, 3.0f, "Cycles"},
                      {1, 0, 500.0f, "Peak, mode 1"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    board_->Ctrl().m_CursorIndex = 420;  // near the peak
    // Each module run of mode 1 lasts for the data-update count of events.
    CTDCSetupData runs;
    runs.m_DataUpdateMode = 2;
    // Ten events make the module runs of the cycle row short, so three of them pass quickly, while
    // the other rows get 20000. This has to be set before Setup, whose ApplySetup sends the count.
    runs.m_DataUpdate[2] = r.stop == 2 ? 10 : 20000;
    board_->SetSetupData(runs);
    Setup(r.range, r.stop, r.value);
    ASSERT_EQ(board_->StartMeasurement(0, 1), 1);
    const auto t0 = Clock::now();
    EXPECT_TRUE(RunUntilEnd(std::chrono::seconds(20)));
    board_->StopMeasurement();
    if (r.stop == 1) {
      // The stop time is 300 ms; 50 ms are allowed because t0 is taken after the start call has
      // already returned.
      EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(250));
    }
    if (r.stop == 2) {
      EXPECT_GE(board_->GetNumberOfCycle(), 3);  // counted from the start
    }
    if (r.stop == 0) {
      EXPECT_GE(board_->Ctrl().m_AcquireInfo.m_Max, 500u);
    }
    if (r.stop == 3) {
      EXPECT_GE(board_->Ctrl().m_AcquireInfo.Sum()[420], 50u);
    }
  }
}

TEST_F(TdcBoard, ManualRunsUntilStoppedAndContinuesTheSameHistogram) {
  Attach();
  ASSERT_EQ(board_->Initialize(), 1);
  Setup(0, 2, 0.0f);  // Manual
  ASSERT_EQ(board_->StartMeasurement(0, 1), 1);
  EXPECT_FALSE(RunUntilEnd(std::chrono::milliseconds(300)));
  ASSERT_EQ(board_->StopMeasurement(), 1);
  EXPECT_EQ(board_->IsMeasuring(), 0);
  const std::vector<double> first = Histogram();
  ASSERT_GT(Total(first), 0.0);

  // Pause, then continue: the counts add to what was there.
  Setup(0, 2, 0.0f);
  // The two flags are swapped against a fresh start: (1, 0) keeps the histogram and (0, 1) clears
  // it.
  ASSERT_EQ(board_->StartMeasurement(1, 0), 1);
  EXPECT_FALSE(RunUntilEnd(std::chrono::milliseconds(300)));
  board_->StopMeasurement();
  const std::vector<double> second = Histogram();
  EXPECT_GT(Total(second), Total(first));
  // Checked channel by channel, because a histogram that was cleared and then filled further could
  // still have the larger total.
  for (size_t i = 0; i < first.size(); ++i) ASSERT_GE(second[i], first[i]) << i;

  // A fresh start clears it.
  Setup(0, 2, 0.0f);
  ASSERT_EQ(board_->StartMeasurement(0, 1), 1);
  board_->StopMeasurement();
  // Not compared with zero, since events may arrive between the start and the stop that follows
  // it.
  EXPECT_LT(Total(Histogram()), Total(first));
}

TEST_F(TdcBoard, RemovalDuringAcquisitionEndsItWithinBoundedTime) {
  Attach();
  ASSERT_EQ(board_->Initialize(), 1);
  onDetach_ = [this] { board_->StopMeasurement(); };  // what the main frame's handling comes to
  Setup(0, 2, 0.0f);
  ASSERT_EQ(board_->StartMeasurement(0, 1), 1);
  EXPECT_FALSE(RunUntilEnd(std::chrono::milliseconds(200)));
  // From here the end comes through the message queue: the pump in RunUntilEnd delivers the detach
  // notice, onDetach_ stops the measurement, and the next poll finds it ended.
  module_->Remove();
  const auto t0 = Clock::now();
  EXPECT_TRUE(RunUntilEnd(std::chrono::seconds(5)));
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(std::count(frameMessages_.begin(), frameMessages_.end(), WM_DEVICE_DETACHED), 1);
  EXPECT_EQ(host_.byes.load(), 1);
  EXPECT_EQ(board_->m_Detached.load(), 1);
  std::vector<double> data(4096);
  board_->ReadData(data.data(), 4096);  // later calls fail, never crash
  EXPECT_EQ(board_->StartMeasurement(0, 1), 0);
  module_.reset();
}

TEST_F(TdcBoard, ConnectionCheckAndParametersWithoutTheModule) {
  EXPECT_FALSE(board_->CheckConnection());
  // The parameters come from the settings file, so they load although no module is attached.
  EXPECT_EQ(board_->ReadModuleParameters(), 1);
  std::vector<std::string> names;
  board_->GetTimeRangeList(&names);
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(board_->GetMeasureModeOf(1), 1);
  EXPECT_EQ(board_->Initialize(), 0);  // no module: the board stays closed
  EXPECT_EQ(board_->m_Opened, 0);
  Attach();
  EXPECT_TRUE(board_->CheckConnection());
  EXPECT_EQ(board_->Initialize(), 1);
}

class TdcDummyBoard : public TdcBoard {
 protected:
  void SetUp() override {
    // Set before the base SetUp, which writes dummy_ into the settings file and hands clock_ to
    // the board's constructor.
    dummy_ = 1;
    clock_ = &fake_;
    TdcBoard::SetUp();
  }
  // Destroyed before the base members, which is harmless because TearDown has freed the board by
  // then.
  boardtest::FakeClock fake_;
};

TEST_F(TdcDummyBoard, SynthesisesDecaysWithoutTheModule) {
  EXPECT_TRUE(board_->CheckConnection());
  ASSERT_EQ(board_->Initialize(), 1);
  board_->SetTimeRangeIndex(0);
  board_->SetChannelIndex(1);  // 4096 / 4
  ASSERT_EQ(board_->GetChannelCount(), 1024);
  EXPECT_DOUBLE_EQ(board_->GetMeasureTimeRange(), 4 * 63 * 10.0);
  ASSERT_EQ(board_->StartMeasurement(0, 1), 1);
  // Starts at 1 to count the final poll, the one that answers 0 and does not enter the loop body:
  // 99 running answers and one end make 100.
  int polls = 1;
  while (board_->IsMeasuring()) ++polls;
  EXPECT_EQ(polls, 100);
  std::vector<double> data(1024);
  ASSERT_EQ(board_->ReadData(data.data(), 1024), 1);
  EXPECT_GT(data[0], 960.0);
  EXPECT_LT(data[0], 1030.0);
  EXPECT_GT(data[0], data[1023]);
  EXPECT_EQ(board_->StopMeasurement(), 1);
  int rate = -1;
  ASSERT_EQ(board_->GetCountingRate(&rate), 1);
  EXPECT_GE(rate, 0);
  EXPECT_LE(rate, 500);
  double ratio = -1;
  int over = -1;
  // GetSignalRates and StopAcquisition answer 0 on success, while the calls above answer 1.
  EXPECT_EQ(board_->GetSignalRates(&ratio, 0, 100, &over), 0);
  EXPECT_GE(ratio, 0.0);
  EXPECT_EQ(board_->StopAcquisition(), 0);
}

}  // namespace
