// Quillon-01_64.so driven only through its exports, bound by bare name as
// the program binds it, against the simulated module.
//
// The library reads "Quillon-01.ini" beside the executable, so the test
// first moves itself into a private folder of its own (a copy of the
// executable with links to the libraries) and runs from there.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/private_folder.h"
#include "libs/quillon01/Quillon01.h"
#include "libs/quillon01/Quillon01Wire.h"
#include "libs/quillon01/TDCPageDecoder.h"
#include "platform/core/dynlib.h"
#include "platform/core/hiddenwnd.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "sim/SimulatedDevices.h"
#include "sim/quillon01/Quillon01Sim.h"

namespace {

// ------------------------------------------------------ private folder

const std::string g_privateDir = testsupport::RunFromPrivateFolder("QUILLON01_TEST_DIR", "quillon01-test");
// An empty path means the move into the private folder failed. SetUp checks this before each
// fixture test, because the settings file would otherwise be written somewhere else.
const bool g_moved = !g_privateDir.empty();

// ------------------------------------------------------------ binding

struct Api {
  plat::Library lib;
// Declares one null pointer per export, typed from the header. The leading :: is needed, because
// inside the struct the plain name means the member being declared.
#define TDC_FN(name) decltype(&::name) name = nullptr;
// clang-format off
#define TDC_ALL(X) \
  X(TDC_InitializeDLL) \
  X(TDC_UninitializeDLL) \
  X(TDC_InitializeUSB) \
  X(TDC_UninitializeUSB) \
  X(TDC_Open) \
  X(TDC_Close) \
  X(TDC_SendSetCommand) \
  X(TDC_SendGetCommand) \
  X(TDC_ConnectON) \
  X(TDC_ConnectOFF) \
  X(TDC_DataClear) \
  X(TDC_GetSignalRates) \
  X(TDC_GetPhotonCount) \
  X(TDC_GetTDCRegister07) \
  X(TDC_SetTDCRegister) \
  X(TDC_SetTDCThreshold) \
  X(TDC_GetTDCDutyRate) \
  X(TDC_SetDeviceControlMode) \
  X(TDC_SetDataMeasureStart) \
  X(TDC_GetDataMeasureStart) \
  X(TDC_SetTimeModeStopCondition) \
  X(TDC_SetCountModeStopCondition) \
  X(TDC_SetGatePort) \
  X(TDC_GetGatePort) \
  X(TDC_SetStopConditionMode) \
  X(TDC_SetIModeMeasTimeRange) \
  X(TDC_SetMModeMeasTimeRange) \
  X(TDC_SetSmoothing) \
  X(TDC_SetGateMode) \
  X(TDC_GetIModeRegister) \
  X(TDC_SetCallbackDAttatch) \
  X(TDC_SetCallbackInterrupt) \
  X(TDC_GetDataPage) \
  X(TDC_GetNumberOfCycle) \
  X(TDC_ClearNumberOfCycle) \
  X(TDC_GetTDCLastError) \
  X(TDC_SetMeasureInfo) \
  X(TDC_IsAcquire) \
  X(TDC_SetAcquire) \
  X(TDC_StopAcquisition) \
  X(TDC_SaveDebugData)
  // clang-format on
  TDC_ALL(TDC_FN)
  int resolved = 0;
  // When the library does not load, the constructor returns with nothing resolved and each pointer
  // null. SetUp reports that through the count of resolved exports and the loader's error text.
  Api() {
    if (!lib.Load("Quillon-01_64.so")) return;
// The export is looked up by the spelling of its own name, and each one found adds one to the
// total. One list drives declaration and lookup, so a new export is added in a single place, plus
// the count expected in SetUp.
#define TDC_BIND(name)                           \
  name = lib.Function<decltype(&::name)>(#name); \
  resolved += name != nullptr;
    TDC_ALL(TDC_BIND)
  }
};

// Allocated and never deleted, so no static destructor unloads the library while the process is
// ending.
Api& Tdc() {
  static Api* api = new Api;  // stays loaded for the whole run
  return *api;
}

// --------------------------------------------------------- callbacks

std::mutex g_logMutex;
// Guarded by g_logMutex, since commands are also issued from threads other than the test's own.
std::vector<std::string> g_log;
// Builds the string from pointer and length, so it does not rely on a terminator.
void OnLog(int code, const char* text, int length) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  EXPECT_EQ(code, 0);
  g_log.emplace_back(text, static_cast<size_t>(length));
}
// Swapping returns the lines so far and empties the log in one locked step. Tests also call it
// just to drop earlier lines.
std::vector<std::string> TakeLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::vector<std::string> out;
  out.swap(g_log);
  return out;
}

[[noreturn]] void ThrowingLog(int, const char*, int) { throw std::runtime_error("log receiver failed"); }

std::atomic<int> g_detached{0};
// Expects two null arguments: the context address given at registration is not handed back. The
// count lets a test tell one notification from several.
void OnDetach(void* a, void* b) {
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  ++g_detached;
}
// Only its address matters, because registering the callback with a null context is refused.
int g_detachContext;

// --------------------------------------------------------- settings file

struct Range {
  // Decides the record size and which register lines are used: mode 0 has 4-byte records, modes 1
  // and 2 have 8-byte ones.
  int mode;
  int64_t units;
  int64_t channels;
};

// Builds a complete settings text with two register sections, the given ranges numbered from 00
// without gaps, and a closing [Other] section. Because the extra text comes last, it may add keys
// to that section or open a new one.
std::string SettingsText(const std::vector<Range>& ranges, const std::string& other = "CommandRetryCount=2\r\n") {
  std::string s =
      "[Register_Mmode]\r\nR00 0x0000001\r\nR01 0x0000002\r\n\r\n"
      "[Register_Imode]\r\nR04 0x0000000\r\nR05 0x0000100\r\nR07 0x00000C8\r\n\r\n[TimeRange]\r\n";
  for (size_t i = 0; i < ranges.size(); ++i) {
    char b[256];
    std::snprintf(b, sizeof b,
                  "TimeRange_%02zu_0=Range %zu\r\nTimeRange_%02zu_12=%d\r\nTimeRange_%02zu_4=1000\r\n"
                  "TimeRange_%02zu_6=%lld\r\nTimeRange_%02zu_7=%lld\r\nTimeRange_%02zu_8=0\r\n",
                  i, i, i, ranges[i].mode, i, i, static_cast<long long>(ranges[i].units), i,
                  static_cast<long long>(ranges[i].channels), i);
    s += b;
  }
  s += "[Other]\r\nDutyDiff=5\r\n" + other;
  return s;
}

// Binary mode keeps the line ends exactly as given. The temporary stream is closed at the end of
// the statement, so the file is complete before the library reads it, which happens in
// TDC_InitializeDLL.
void WriteSettings(const std::string& text) {
  std::ofstream(plat::JoinPath(g_privateDir, "Quillon-01.ini"), std::ios::binary) << text;
}

// The three ranges of the acquisition tests: mode 0 (4-byte records,
// 0.05 ns channels) and modes 1 and 2 (8-byte records, 0.0741 ns channels).
const std::vector<Range> kRanges = {{0, 50, 4096}, {1, 1, 4096}, {2, 1, 4096}};
// Nanoseconds per time unit for the two record sizes. With 50 units per channel, the first gives
// channels of 0.05 ns.
constexpr double kTick4 = 0.001, kTick8 = 0.0741;

// --------------------------------------------------------------- fixture

class Quillon01 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_moved);
    // One missing export is enough to stop the test here, before a null pointer is called.
    ASSERT_EQ(Tdc().resolved, 41) << Tdc().lib.Error();
    // Written again for each test, since others replace this file or delete it.
    WriteSettings(SettingsText(kRanges));
    params_ = std::make_unique<TDC_PARAMETER>();
    // Differs from the 2 in the settings text, which replaces it during initialisation. The 5
    // survives only where the key is missing.
    params_->CommandRetryCount = 5;
    info_ = {0, 0, 0.0f, 3};
    std::memset(&timing_, 0, sizeof timing_);
    timing_.iModeTick = kTick4;
    timing_.mModeTick = kTick8;
    TakeLog();
    g_detached = 0;
  }

  // Several tests also call this by hand to run more than one session. They must then reset sim_,
  // slot_ and opened_, so that the automatic call at the end does not close the same session
  // again.
  void TearDown() override {
    // opened_ covers a failed TDC_InitializeUSB, which leaves the slot at -1 although there may be
    // something to release.
    if (slot_ >= 0 || opened_) {
      Tdc().TDC_ConnectOFF();
      Tdc().TDC_Close();
      Tdc().TDC_UninitializeUSB(slot_);
    }
    if (sim_) sim_->Remove();
    Tdc().TDC_UninitializeDLL();
  }

  // Settings, callbacks, the module found and opened, connected.
  void Connect(sim::Quillon01Sim::Config cfg = {}) {
    // The library goes on using these two objects after the call: later changes to the attempt
    // count or the range index take effect without another initialisation. They therefore have to
    // outlive the session.
    ASSERT_EQ(Tdc().TDC_InitializeDLL(params_.get(), &info_), 0);
    Tdc().TDC_SetCallbackDAttatch(&g_detachContext, OnDetach);
    Tdc().TDC_SetCallbackInterrupt(OnLog);
    // Whatever configuration the caller passes, the module must use the same ticks as timing_, or
    // its events would land in the wrong channels.
    cfg.tick4Ns = kTick4;
    cfg.tick8Ns = kTick8;
    // Attached before TDC_InitializeUSB, which looks for a module and answers -1 when it finds
    // none.
    sim_ = sim::Quillon01Sim::Attach(cfg);
    slot_ = Tdc().TDC_InitializeUSB();
    // Set before the checks, so TearDown cleans up even when one of them ends the set-up early.
    opened_ = true;
    ASSERT_EQ(slot_, 0);
    ASSERT_EQ(Tdc().TDC_Open(slot_), slot_);
    ASSERT_EQ(Tdc().TDC_ConnectON(), 0);
  }

  // The program's set-up of a time range, ending with the module started.
  void StartMeasurement(int range, int gatePort, int events) {
    // Chosen first, because the register lines, the control mode and the later decoding depend on
    // the range in force.
    info_.timeRangeIndex = range;
    auto& t = Tdc();
    ASSERT_EQ(t.TDC_SetDeviceControlMode(0), 0);
    ASSERT_EQ(t.TDC_SetTDCRegister(0), 0);
    ASSERT_EQ(t.TDC_SetStopConditionMode(2), 0);
    // Together with stop condition mode 2 this makes the module stop by itself after the given
    // number of events. Tests pass a very large number to keep it running.
    ASSERT_EQ(t.TDC_SetCountModeStopCondition(events), 0);
    ASSERT_EQ(t.TDC_SetGatePort(gatePort), 0);
    ASSERT_EQ(t.TDC_SetMeasureInfo(&timing_), 1);
    ASSERT_EQ(t.TDC_GetIModeRegister(), 0);
    // Ranges of mode 0 run in control mode 2, and those of modes 1 and 2 in control mode 1.
    ASSERT_EQ(t.TDC_SetDeviceControlMode(kRanges[range].mode == 0 ? 2 : 1), 0);
    ASSERT_EQ(t.TDC_DataClear(), 0);
    // The module is cleared before it is started, and acquisition is switched on last.
    ASSERT_EQ(t.TDC_SetDataMeasureStart(1), 0);
    t.TDC_SetAcquire(1);
  }

  // Reads pages until the module has stopped and everything is collected.
  std::vector<int> Acquire(unsigned channels) {
    // The running total. Each read gets its own zeroed page, and the pages are summed here.
    std::vector<int> hist(channels, 0);
    auto& t = Tdc();
    // The bound ends the loop even if the module never reports that it has stopped.
    for (int i = 0; i < 2000; ++i) {
      std::vector<int> page(channels, 0);
      EXPECT_EQ(t.TDC_GetDataPage(0, channels, page.data()), 1);
      for (unsigned j = 0; j < channels; ++j) hist[j] += page[j];
      // Starts as running, so a state query that writes nothing leads to another round instead of
      // an early end.
      int state = 1;
      t.TDC_GetDataMeasureStart(&state);
      if (state == 0) break;
    }
    int last = 0;
    EXPECT_EQ(t.TDC_StopAcquisition(&last), 1);
    std::vector<int> page(channels, 0);
    // A first argument of -1 makes the closing read, which takes what is still waiting after the
    // module has stopped. Without it the last events would be missing from the total.
    EXPECT_EQ(t.TDC_GetDataPage(-1, channels, page.data()), 1);
    for (unsigned j = 0; j < channels; ++j) hist[j] += page[j];
    return hist;
  }

  std::unique_ptr<TDC_PARAMETER> params_;
  TDC_MEASURE_INFO info_{};
  TDC_TIMING_INFO timing_{};
  std::shared_ptr<sim::Quillon01Sim> sim_;
  // Stays -1 until a module is found, and goes back to -1 once a test has released it.
  int64_t slot_ = -1;
  bool opened_ = false;
};

int64_t Sum(const std::vector<int>& h) {
  int64_t s = 0;
  for (int v : h) s += v;
  return s;
}
// The first channel with the highest count; an empty histogram gives 0.
size_t Peak(const std::vector<int>& h) { return static_cast<size_t>(std::max_element(h.begin(), h.end()) - h.begin()); }
// Counts whole-string matches only, so "ACS 1" does not match a longer line that contains it.
int Count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

using Clock = std::chrono::steady_clock;
// Real elapsed time. With a module that skips its waits, the overload reading the module's own
// clock is needed, because hardly any real time passes.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }
// Seconds on the clock of a module whose waits are skipped.
double Seconds(const sim::Quillon01Sim& module, uint64_t sinceMs) { return (module.NowMs() - sinceMs) / 1000.0; }
// Lets the time-out tests cover seconds of module time without the test waiting for them.
sim::Quillon01Sim::Config SkippedWaits() {
  sim::Quillon01Sim::Config cfg;
  cfg.skipWaits = true;
  return cfg;
}

// ----------------------------------------------------------- settings

TEST_F(Quillon01, SettingsFileReading) {
  struct Case {
    const char* what;
    std::string text;
    // The return value, the status from TDC_GetTDCLastError, and then the number of M-mode lines,
    // I-mode lines and time ranges. The three counts are compared only when the result is 0.
    int result, lastError, mLines, iLines, ranges;
  };
  std::string long300(300, 'x');
  // One line more than is kept: the matching row expects 100.
  std::string lines101;
  for (int i = 0; i < 101; ++i) lines101 += "R00 0x0000001\r\n";
  // Both register sections are required and must hold at least one line, with the header spelled
  // exactly; otherwise the result is 5 with status 3. Ranges are counted up to the first missing
  // number, so 00 to 04 followed by 06 gives 5.
  const std::vector<Case> cases = {
      {"sections back to back", "[Register_Mmode]\r\nR00 0x1\r\n[Register_Imode]\r\nR01 0x2\r\nR02 0x3\r\n", 0, 0, 1, 2,
       0},
      {"empty section", "[Register_Mmode]\r\n\r\n[Register_Imode]\r\nR01 0x2\r\n", 5, 3, 0, 1, 0},
      {"no sections", "[Other]\r\nDutyDiff=1\r\n", 5, 3, 0, 0, 0},
      {"headers compared exactly", "[register_mmode]\r\nR00\r\n [Register_Imode]\r\nR01\r\n", 5, 3, 0, 0, 0},
      {"ranges end at the first gap",
       "[Register_Mmode]\r\nA\r\n\r\n[Register_Imode]\r\nB\r\n\r\n[TimeRange]\r\nTimeRange_00_0=a\r\n"
       "TimeRange_01_0=b\r\nTimeRange_02_0=c\r\nTimeRange_03_0=d\r\nTimeRange_04_0=e\r\nTimeRange_06_0=g\r\n",
       0, 0, 1, 1, 5},
      {"101 lines and a 300-character line are bounded",
       "[Register_Mmode]\r\n" + lines101 + "\r\n[Register_Imode]\r\n" + long300 + "\r\n", 0, 0, 100, 1, 0},
      {"an attempt count beyond the bound is taken as missing",
       "[Register_Mmode]\r\nA\r\n\r\n[Register_Imode]\r\nB\r\n\r\n[Other]\r\nCommandRetryCount=2147483647\r\n", 0, 0, 1,
       1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSettings(c.text);
    TDC_PARAMETER p{};
    // A value that appears in none of the texts, so finding it afterwards shows that the file did
    // not replace it.
    p.CommandRetryCount = 9;
    EXPECT_EQ(Tdc().TDC_InitializeDLL(&p, &info_), c.result);
    int status = -1;
    Tdc().TDC_GetTDCLastError(&status);
    EXPECT_EQ(status, c.lastError);
    if (c.result == 0) {
      EXPECT_EQ(p.MmodeRegisterCount, c.mLines);
      EXPECT_EQ(p.ImodeRegisterCount, c.iLines);
      EXPECT_EQ(p.TimeRangeCount, c.ranges);
      EXPECT_EQ(p.CommandRetryCount, 9);  // missing key keeps the program's value
      // The value in force when the file has no MmodeOperationTime.
      EXPECT_EQ(p.MmodeOperationTime, 3000.0);
      // The 300-character line must have been cut to leave room for its terminator.
      EXPECT_LT(std::strlen(p.ImodeRegister[0]), size_t{TDC_LINE_SIZE});
    }
  }
  // A missing file.
  unlink(plat::JoinPath(g_privateDir, "Quillon-01.ini").c_str());
  TDC_PARAMETER p{};
  EXPECT_EQ(Tdc().TDC_InitializeDLL(&p, &info_), 5);
  int status = -1;
  Tdc().TDC_GetTDCLastError(&status);
  EXPECT_EQ(status, 2);

  // Numbers with a tab comment, 64-bit values, other keys.
  WriteSettings(SettingsText({{1, 7, 123456789012LL}},
                             "CommandRetryCount=3\t; tries\r\nDebugDataType=2\r\n"
                             "[TR_Correction]\r\nMmodeOperationTime=2500.5\r\n"));
  EXPECT_EQ(Tdc().TDC_InitializeDLL(&p, &info_), 0);
  // The number ends at the tab; the remark after it is not part of the value.
  EXPECT_EQ(p.CommandRetryCount, 3);
  EXPECT_EQ(p.DebugDataType, 2);
  // Larger than 32 bits can hold, so a narrower conversion on the way would change it.
  EXPECT_EQ(p.TimeRangeChannels[0], 123456789012LL);
  EXPECT_EQ(p.TimeRangeUnitsPerChannel[0], 7);
  EXPECT_EQ(p.TimeRangeMode[0], 1);
  EXPECT_STREQ(p.TimeRangeName[0], "Range 0");
  EXPECT_EQ(p.MmodeOperationTime, 2500.5);
}

// --------------------------------------------------- connect and commands

TEST_F(Quillon01, NoModuleAndCallbackArguments) {
  ASSERT_EQ(Tdc().TDC_InitializeDLL(params_.get(), &info_), 0);
  EXPECT_EQ(Tdc().TDC_InitializeUSB(), -1);
  // A slot of -1 gives 0, which is also the first valid slot number. The result of
  // TDC_InitializeUSB is what shows that there was no module.
  EXPECT_EQ(Tdc().TDC_Open(-1), 0);
  // A null context, a null function and a null log receiver are each refused with 2.
  EXPECT_EQ(Tdc().TDC_SetCallbackDAttatch(nullptr, OnDetach), 2);
  EXPECT_EQ(Tdc().TDC_SetCallbackDAttatch(&g_detachContext, nullptr), 2);
  EXPECT_EQ(Tdc().TDC_SetCallbackInterrupt(nullptr), 2);
  EXPECT_EQ(Tdc().TDC_SetGatePort(1), 4);  // not connected
  int port = -1;
  EXPECT_EQ(Tdc().TDC_GetGatePort(&port), 4);
  EXPECT_EQ(Tdc().TDC_UninitializeUSB(-1), 0);
}

TEST_F(Quillon01, SetCommandsWithReadBackAndQueryRanges) {
  sim::Quillon01Sim::Config cfg;
  cfg.bulkInEndpoints = 9;  // only the first eight are kept; the first is used
  Connect(cfg);
  auto& t = Tdc();
  // A set is confirmed by asking the module for the value again, so a result of 0 means that the
  // value was read back.
  EXPECT_EQ(t.TDC_SetGatePort(2), 0);
  int port = -1;
  EXPECT_EQ(t.TDC_GetGatePort(&port), 0);
  EXPECT_EQ(port, 2);
  EXPECT_EQ(t.TDC_SetTDCThreshold(100, 200), 0);
  // The highest value accepted; one more is refused further down.
  EXPECT_EQ(t.TDC_SetIModeMeasTimeRange(194444444445ULL), 0);
  EXPECT_EQ(t.TDC_SetSmoothing(1), 0);
  EXPECT_EQ(t.TDC_SetGateMode(2), 0);
  EXPECT_EQ(t.TDC_SetTimeModeStopCondition(1000000), 0);

  char buf[64];
  struct Q {
    const char* query;
    const char* value;
  };
  // The first seven rows return what was set above. An ordinary answer is cut down to its value,
  // while a register answer such as "?R05" comes back whole.
  for (const Q& q : {Q{"?GIS", "2"}, Q{"?THA", "100"}, Q{"?THB", "200"}, Q{"?IMT", "194444444445"}, Q{"?MSE", "1"},
                     Q{"?GCM", "2"}, Q{"?MTC", "1000000"}, Q{"?SNO", "7"}, Q{"?DUT", "50"}, Q{"?TYP", "QL-01"},
                     Q{"?ALL", ""}, Q{"?R05", "?R05 = 0x00000000"}}) {
    SCOPED_TRACE(q.query);
    EXPECT_EQ(t.TDC_SendGetCommand(buf, sizeof buf, q.query), 0);
    EXPECT_STREQ(buf, q.value);
  }
  std::strcpy(buf, "untouched");
  // A refused query must leave the caller's buffer alone, hence the text put there before.
  EXPECT_EQ(t.TDC_SendGetCommand(buf, sizeof buf, "?XYZ"), 5);
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(t.TDC_SendSetCommand("XYZ", 0, "1"), 5);
  EXPECT_EQ(t.TDC_SendSetCommand("MMT", 0, "3000000000"), 0);  // beyond 32 bits
  EXPECT_EQ(t.TDC_SendGetCommand(buf, sizeof buf, "?MMT"), 0);
  EXPECT_STREQ(buf, "3000000000");
  EXPECT_EQ(t.TDC_SendSetCommand("R03", 0, "0x00000AB"), 0);
  EXPECT_EQ(sim_->Register(3), 0xABu);
  // A small buffer gets a terminated cut.
  char small[4];
  EXPECT_EQ(t.TDC_SendGetCommand(small, sizeof small, "?TYP"), 0);
  EXPECT_STREQ(small, "QL-");

  // Values outside the accepted ranges are never sent.
  struct Refused {
    const char* what;
    int result;
    const char* word;
  };
  const size_t before = sim_->Commands().size();
  // All four refused calls are made before any result is checked, so the one command count below
  // covers them together.
  const int thaResult = t.TDC_SetTDCThreshold(1024, 5);
  const int mtcResult = t.TDC_SetTimeModeStopCondition(0);
  const int imtResult = t.TDC_SetIModeMeasTimeRange(194444444446ULL);
  const int gisResult = t.TDC_SetGatePort(-1);
  for (const Refused& r : {Refused{"THA 1024", thaResult, "THA"}, Refused{"MTC 0", mtcResult, "MTC"},
                           Refused{"IMT too large", imtResult, "IMT"}, Refused{"GIS -1", gisResult, "GIS"}}) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.result, 4);
  }
  EXPECT_EQ(sim_->Commands().size(), before);  // nothing sent; THB not tried after THA

  // "ACM" is skipped when the module already has the mode.
  EXPECT_EQ(t.TDC_SetDeviceControlMode(1), 0);
  const size_t n = sim_->Commands().size();
  EXPECT_EQ(t.TDC_SetDeviceControlMode(1), 0);
  auto cmds = sim_->Commands();
  // Looks only at commands sent after the mark. Other traffic is allowed there, but not a second
  // "ACM 1".
  EXPECT_EQ(Count({cmds.begin() + static_cast<long>(n), cmds.end()}, "ACM 1"), 0);

  // Disconnect: "ACM 0" then "BYE"; commands refused afterwards.
  EXPECT_EQ(t.TDC_ConnectOFF(), 0);
  cmds = sim_->Commands();
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds.back(), "BYE");
  EXPECT_EQ(t.TDC_SetGatePort(1), 4);
}

TEST_F(Quillon01, TransactionLogLines) {
  Connect(SkippedWaits());  // the page that never comes is not waited for
  auto& t = Tdc();
  std::vector<int> hist(16, 0);
  // Drops the lines logged while connecting.
  TakeLog();
  EXPECT_EQ(t.TDC_SetGatePort(1), 0);
  info_.timeRangeIndex = 0;
  t.TDC_SetMeasureInfo(&timing_);
  sim_->InjectFault(sim::TdcFault::ErrorAnswer, "?DBC", 1, "?DBC = 10");  // a page waiting, none sent
  t.TDC_GetDataPage(-1, 16, hist.data());
  const auto log = TakeLog();
  // Each line with its time replaced by "T" (the time must be HH:MM:SS.mmm).
  auto normalized = [](const std::string& l) {
    // Slides a window of twelve characters along the line and replaces the first one that has
    // digits with colons at positions 2 and 5 and a point at 8, as in "12:34:56.789". A line
    // without a time comes back unchanged and so fails the comparison.
    for (size_t i = 0; i + 12 <= l.size(); ++i) {
      const char* p = l.c_str() + i;
      bool ok = true;
      for (int k = 0; k < 12; ++k) {
        const char c = p[k];
        ok = ok && (k == 2 || k == 5 ? c == ':' : k == 8 ? c == '.' : (c >= '0' && c <= '9'));
      }
      if (ok) return l.substr(0, i) + "T" + l.substr(i + 12);
    }
    return l;
  };
  std::vector<std::string> lines;
  for (auto& l : log) lines.push_back(normalized(l));
  // The spacing differs between the kinds of line, "Time:" for a set and "Time :" for the others,
  // and is part of what is checked.
  EXPECT_EQ(Count(lines, "Time: T, SetCmd: GIS SetVal: 1 Err: 0(OK)"), 1);
  EXPECT_EQ(Count(lines, "Time : T, GetCmd: ?GIS GetVal: ?GIS = 1 Err: 0"), 1);
  EXPECT_EQ(Count(lines, "Time : T, ReceiveData = 0 K [0]"), 1);
}

// ---------------------------------------------------------- acquisition

TEST_F(Quillon01, AcquisitionInEachModeGivesTheModelDecay) {
  struct Case {
    int range;
    double nsPerChannel;
  };
  // The channel width is units per channel times tick: 50 * 0.001 = 0.05 ns for the first range
  // and one tick of 0.0741 ns for the others.
  for (const Case& c : {Case{0, 50 * kTick4}, Case{1, kTick8}, Case{2, kTick8}}) {
    SCOPED_TRACE(c.range);
    Connect();
    const int events = 60000;
    StartMeasurement(c.range, 1, events);
    // Read after the start and before acquisition, when at least one cycle must already have been
    // counted.
    const auto cycles0 = [] {
      int n = -1;
      Tdc().TDC_GetNumberOfCycle(&n);
      return n;
    }();
    const auto hist = Acquire(4096);
    // An exact count: an event lost between pages or read twice would change the sum.
    EXPECT_EQ(Sum(hist), events);
    EXPECT_EQ(static_cast<uint64_t>(Sum(hist)), sim_->EventsSent());
    const double peakNs = static_cast<double>(Peak(hist)) * c.nsPerChannel;
    // The tolerance of 0.6 ns is twelve channels in the first range and about eight in the others.
    EXPECT_NEAR(peakNs, sim::TdcDecayModel{}.delayNs, 0.6);
    EXPECT_EQ(sim_->RecordLayout(), kRanges[c.range].mode == 0 ? 4 : 8);
    EXPECT_GE(cycles0, 1);
    // Ends this session, so the next range begins with a new module. The resets after it keep the
    // fixture's own TearDown from closing it twice.
    TearDown();
    sim_.reset();
    slot_ = -1;
    opened_ = false;
  }
}

TEST_F(Quillon01, ArrivalSourceReplacesTheModelAndTheCountStopCountsDetectedEvents) {
  sim::Quillon01Sim::Config cfg;
  // Without background, the events come only from the arrival source set below.
  cfg.model.backgroundFraction = 0;
  Connect(cfg);
  // Every other photon is lost; the kept ones arrive 5 ns after the IRF's centre.
  auto draws = std::make_shared<int>(0);
  sim_->SetArrivalSource([draws]() -> sim::Quillon01Sim::ArrivalDrawer {
    // The counter is captured by shared pointer, so the test and each drawer made by the source
    // count in the same place.
    return [draws](std::mt19937_64&, double* t) {
      *t = 5.0;
      // True for each second draw; the others count as photons that were not detected.
      return (++*draws % 2) == 0;
    };
  });
  StartMeasurement(1, 1, 20000);
  const auto hist = Acquire(4096);
  EXPECT_EQ(Sum(hist), 20000);
  EXPECT_EQ(static_cast<uint64_t>(Sum(hist)), sim_->EventsSent());
  // Half the draws are lost, so 20000 detected events take at least 40000 draws. If the stop
  // counted draws instead, the histogram would hold only about half as many events.
  EXPECT_GE(*draws, 40000);
  // The allowed 0.1 ns is a little more than one channel.
  EXPECT_NEAR(static_cast<double>(Peak(hist)) * kTick8, sim::TdcDecayModel{}.delayNs + 5.0, 0.1);
}

TEST_F(Quillon01, GatePortZeroReversesTheHistogram) {
  std::vector<int> byPort[2];
  // Port 1 runs first, and the results are filed by port number. The comparison is bin by bin
  // across two sessions, so it relies on the module producing the same events after each Connect.
  for (int port : {1, 0}) {
    Connect();
    StartMeasurement(1, port, 20000);
    byPort[port] = Acquire(4096);
    TearDown();
    sim_.reset();
    slot_ = -1;
    opened_ = false;
  }
  // Two empty histograms would mirror each other too, so the content is checked first.
  ASSERT_EQ(Sum(byPort[0]), 20000);
  for (size_t j = 0; j < 4096; ++j) ASSERT_EQ(byPort[0][j], byPort[1][4095 - j]) << j;
}

TEST_F(Quillon01, StartOffsetShiftsChannels) {
  // The offset of the current timing slot moves every event down by its
  // number of channels; the reversed direction uses the second half.
  timing_.timingSlot = 3;
  // The peak must therefore appear 200 channels lower than it would without an offset.
  timing_.startOffset[3] = 10.0;  // ns, 200 channels of 0.05 ns
  // Slot 3 has its counterpart for the other direction at 3 + 100. With gate port 1 this value
  // must have no effect.
  timing_.startOffset[103] = 99.0;
  Connect();
  StartMeasurement(0, 1, 20000);
  const auto hist = Acquire(4096);
  const double peakNs = static_cast<double>(Peak(hist)) * 50 * kTick4;
  EXPECT_NEAR(peakNs, sim::TdcDecayModel{}.delayNs - 10.0, 0.6);
  EXPECT_LT(Sum(hist), 20000);  // the background before the offset is dropped
}

TEST_F(Quillon01, RatesPhotonCountAndCycles) {
  Connect();
  auto& t = Tdc();
  int r[4] = {-1, -1, -1, -1};
  EXPECT_EQ(t.TDC_GetSignalRates(&r[0], &r[1], &r[2], &r[3]), 0);
  EXPECT_EQ(r[0], 10000000);
  EXPECT_EQ(r[1], 200000);
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(r[3], 100000);
  // A caller may pass null for the rates it does not need.
  EXPECT_EQ(t.TDC_GetSignalRates(nullptr, &r[1], nullptr, nullptr), 0);
  int count = -1;
  ASSERT_EQ(t.TDC_SetGatePort(1), 0);
  EXPECT_EQ(t.TDC_GetPhotonCount(&count), 0);
  // The photon count follows the gate port: port 1 gives the fourth rate read above and port 0 the
  // second.
  EXPECT_EQ(count, 100000);
  ASSERT_EQ(t.TDC_SetGatePort(0), 0);
  EXPECT_EQ(t.TDC_GetPhotonCount(&count), 0);
  EXPECT_EQ(count, 200000);

  t.TDC_ClearNumberOfCycle();
  ASSERT_EQ(t.TDC_SetStopConditionMode(0), 0);
  EXPECT_EQ(t.TDC_SetDataMeasureStart(1), 0);
  EXPECT_EQ(t.TDC_SetDataMeasureStart(1), 0);  // already running: not counted
  int cycles = -1;
  t.TDC_GetNumberOfCycle(&cycles);
  // Two start calls leave one cycle, because the second found the module already running.
  EXPECT_EQ(cycles, 1);
  t.TDC_SetAcquire(1);
  int last = 0;
  EXPECT_EQ(t.TDC_StopAcquisition(&last), 1);
  EXPECT_GE(last, 0);
  // An unlikely start value, so that a write by the second stop would show.
  int again = 12345;
  EXPECT_EQ(t.TDC_StopAcquisition(&again), 1);
  EXPECT_EQ(again, 12345);  // nothing to stop: untouched
  EXPECT_EQ(t.TDC_IsAcquire(), 0);
}

// ------------------------------------------------------- no-throw boundary

TEST_F(Quillon01, ThrowingLogReceiverGivesEachExportsFailureResult) {
  Connect();
  auto& t = Tdc();
  // Done while the log receiver still works, so the data page below fails because of the receiver
  // and not for want of timing data.
  ASSERT_EQ(t.TDC_SetMeasureInfo(&timing_), 1);
  ASSERT_EQ(t.TDC_SetCallbackInterrupt(ThrowingLog), 0);
  char buf[32];
  int value = -1;
  int rates[4] = {};
  std::vector<int> hist(16, 0);
  struct Case {
    const char* what;
    std::function<int64_t()> call;
    // The exports do not share one failure value: commands and queries give 4, the data page gives
    // 0. For the rates, 0 is also what a successful call returns, so that row mainly checks that
    // nothing is thrown.
    int64_t failure;
  };
  const Case cases[] = {
      {"set with read-back", [&] { return t.TDC_SetGatePort(1); }, 4},
      {"query", [&] { return t.TDC_GetTDCDutyRate(&value); }, 4},
      {"generic query", [&] { return t.TDC_SendGetCommand(buf, sizeof buf, "?SNO"); }, 4},
      {"generic set", [&] { return t.TDC_SendSetCommand("THA", 0, "5"); }, 4},
      {"register lines", [&] { return t.TDC_SetTDCRegister(1); }, 4},
      {"connect", [&] { return t.TDC_ConnectON(); }, 4},
      {"data page", [&] { return t.TDC_GetDataPage(-1, 16, hist.data()); }, 0},
      {"rates", [&] { return t.TDC_GetSignalRates(&rates[0], &rates[1], &rates[2], &rates[3]); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stays at -1 if the call throws, which is neither of the expected results.
    int64_t result = -1;
    EXPECT_NO_THROW(result = c.call());
    EXPECT_EQ(result, c.failure);
  }
  // No lock was left held: another thread's commands go through.
  ASSERT_EQ(t.TDC_SetCallbackInterrupt(OnLog), 0);
  // The commands come from a second thread, because a lock still held by the first would stop them
  // here.
  std::thread([&] { EXPECT_EQ(t.TDC_SetGatePort(2), 0); }).join();
  int port = -1;
  EXPECT_EQ(t.TDC_GetGatePort(&port), 0);
  EXPECT_EQ(port, 2);
}

// ---------------------------------------------------- simulated devices

TEST_F(Quillon01, FindsTheModuleOfTheSimulatedDevices) {
  ASSERT_EQ(Tdc().TDC_InitializeDLL(params_.get(), &info_), 0);
  sim::RegisterSimulatedDevices();
  sim::RegisterSimulatedDevices();  // once only
  // Registering twice must still leave a single module to enumerate.
  EXPECT_EQ(plat::EnumerateDeviceInterfaces(tdc::kInterfaceGuid).size(), 1u);
  auto& t = Tdc();
  slot_ = t.TDC_InitializeUSB();
  ASSERT_EQ(slot_, 0);
  ASSERT_EQ(t.TDC_Open(slot_), slot_);
  EXPECT_EQ(t.TDC_ConnectON(), 0);
  char type[16] = {};
  EXPECT_EQ(t.TDC_SendGetCommand(type, sizeof type, "?TYP"), 0);
  EXPECT_STREQ(type, "QL-01");
  EXPECT_EQ(t.TDC_ConnectOFF(), 0);
  t.TDC_Close();
  t.TDC_UninitializeUSB(slot_);
  // The session was closed step by step above, so TearDown must not do it again.
  slot_ = -1;

  sim::UnregisterSimulatedDevices();
  EXPECT_TRUE(plat::EnumerateDeviceInterfaces(tdc::kInterfaceGuid).empty());
  EXPECT_EQ(t.TDC_InitializeUSB(), -1);  // nothing left to find
  t.TDC_UninitializeUSB(-1);
  sim::UnregisterSimulatedDevices();  // nothing registered: nothing happens
}

// ---------------------------------------------------------------- faults

TEST_F(Quillon01, InjectedAnswerFaults) {
  Connect(SkippedWaits());  // two attempts per operation (CommandRetryCount=2)
  auto& t = Tdc();
  int duty = -1;
  struct Case {
    const char* what;
    sim::TdcFault fault;
    const char* word;
    // How many answers are affected, with -1 for no limit. The row with a single late answer can
    // therefore recover, while the others fail on each attempt.
    int times;
    const char* text;
    uint32_t delayMs;
    int result;
    // The limit for one call on the module's clock. 4.5 s leaves room for one pipe time-out of
    // about 3 s but not for two, although two attempts are set.
    double maxSeconds;
  };
  const Case cases[] = {
      {"no answer", sim::TdcFault::NoAnswer, "?DUT", -1, "", 0, 4, 4.5},
      {"late answer, beyond the time-out", sim::TdcFault::LateAnswer, "?DUT", -1, "", 3500, 4, 4.5},
      {"late answer, within the time-out", sim::TdcFault::LateAnswer, "?DUT", 1, "", 300, 0, 2.0},
      {"out-of-range value", sim::TdcFault::ErrorAnswer, "?DUT", -1, "?DUT = 101", 0, 4, 1.0},
      {"E2", sim::TdcFault::ErrorAnswer, "?DUT", -1, "E2", 0, 4, 1.0},
      {"empty answer", sim::TdcFault::ErrorAnswer, "?DUT", -1, "", 0, 4, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Faults without a limit stay in force until cleared, so they would carry over into the next
    // row.
    sim_->ClearFaults();
    sim_->InjectFault(c.fault, c.word, c.times, c.text, c.delayMs);
    const uint64_t start = sim_->NowMs();
    EXPECT_EQ(t.TDC_GetTDCDutyRate(&duty), c.result);
    EXPECT_LT(Seconds(*sim_, start), c.maxSeconds);
  }
  sim_->ClearFaults();
  sim_->InjectFault(sim::TdcFault::ErrorAnswer, "?DUT", -1, "?DUT = 101");
  // The value lies outside the accepted range and the call fails, yet the variable is written.
  // Callers have to go by the result, not by the number.
  EXPECT_EQ(t.TDC_GetTDCDutyRate(&duty), 4);
  EXPECT_EQ(duty, 101);  // the last converted value

  // Set commands answered with errors, or never confirmed.
  sim_->ClearFaults();
  sim_->InjectFault(sim::TdcFault::ErrorAnswer, "GIS", -1, "E2");
  // Here the set command itself is rejected.
  EXPECT_EQ(t.TDC_SetGatePort(1), 4);
  sim_->ClearFaults();
  sim_->InjectFault(sim::TdcFault::ErrorAnswer, "?THA", -1, "?THA = 7");
  // Here the set is accepted, but the read-back gives 7 where 8 was sent, and that mismatch is the
  // failure.
  EXPECT_EQ(t.TDC_SetTDCThreshold(8, 8), 4);
  sim_->ClearFaults();
  sim_->InjectFault(sim::TdcFault::ErrorAnswer, "?R00", -1, "?R00 = 0x00000099");
  // The same check for register lines: the module reports 0x99 for the first line, which holds 1.
  EXPECT_EQ(t.TDC_SetTDCRegister(0), 4);  // mode 0 range: the M-mode lines, R00 first
  // A query answered "E3" reads as the value 0.
  sim_->ClearFaults();
  sim_->InjectFault(sim::TdcFault::ErrorAnswer, "?SNO", 1, "E3");
  char buf[32];
  EXPECT_EQ(t.TDC_SendGetCommand(buf, sizeof buf, "?SNO"), 0);
  EXPECT_STREQ(buf, "0");
  // A set answered "OK" and a number: success.
  sim_->ClearFaults();
  sim_->InjectFault(sim::TdcFault::ErrorAnswer, "GCM", 1, "OK 12");
  EXPECT_EQ(t.TDC_SetGateMode(1), 0);
}

// A module that takes commands and never answers costs one pipe time-out
// per call: the attempts and the page polls stop at the first time-out.
TEST_F(Quillon01, ASilentModuleIsWaitedForOncePerCall) {
  Connect(SkippedWaits());  // two attempts per operation
  // Enough events to keep the module running through all three rows.
  StartMeasurement(1, 1, 100000000);
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
    const char* sent;  // the one command that went out
  };
  const Case cases[] = {
      {"data page",
       [] {
         std::vector<int> hist(4096, 0);
         const int r = Tdc().TDC_GetDataPage(0, 4096, hist.data());
         // Turns a touched histogram into a result that no row expects, so one comparison covers
         // both conditions.
         return Sum(hist) == 0 ? r : -1;  // untouched
       },
       0, "?DBC"},
      {"start, after its state query", [] { return Tdc().TDC_SetDataMeasureStart(1); }, 4, "?ACS"},
      {"set with read-back", [] { return Tdc().TDC_SetGatePort(0); }, 4, "GIS 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_->ClearFaults();
    sim_->InjectFault(sim::TdcFault::NoAnswer, "", -1);
    // Marks the end of the traffic so far; what was sent before is cut away below.
    const size_t from = sim_->Commands().size();
    const uint64_t start = sim_->NowMs();
    EXPECT_EQ(c.call(), c.result);
    const double took = Seconds(*sim_, start);
    EXPECT_GE(took, 3.0);  // one pipe time-out
    EXPECT_LT(took, 4.5);  // and only one
    auto cmds = sim_->Commands();
    cmds.erase(cmds.begin(), cmds.begin() + static_cast<long>(from));
    // A retry or a read-back after the time-out would appear as a second entry.
    EXPECT_EQ(cmds, std::vector<std::string>{c.sent});
  }
  sim_->ClearFaults();
  int duty = -1;
  EXPECT_EQ(Tdc().TDC_GetTDCDutyRate(&duty), 0);  // answering again: asked again
}

// Pages most of whose records lie beyond the range are dropped and logged;
// when nothing else comes for longer than "BadPageTime", the read fails.
TEST_F(Quillon01, PagesBeyondTheRangeAreDroppedAndFailTheReadAfterTheBound) {
  for (int range : {0, 1}) {
    SCOPED_TRACE(range);
    // Shortens the bound to 0.4 s, so the failing read comes within the time this test allows.
    WriteSettings(SettingsText(kRanges, "CommandRetryCount=2\r\nBadPageTime=0.4\r\n"));
    Connect();
    StartMeasurement(range, 1, 100000000);
    std::vector<int> hist(4096, 0);
    // The first reads may come back empty, so up to fifty are tried until one brings events.
    for (int i = 0; i < 50 && Sum(hist) == 0; ++i) ASSERT_EQ(Tdc().TDC_GetDataPage(0, 4096, hist.data()), 1);
    ASSERT_GT(Sum(hist), 0);  // good pages are kept
    sim_->InjectFault(sim::TdcFault::GarbledPage, "", -1);
    TakeLog();
    const auto start = Clock::now();
    int result = 1, reads = 0;
    // Ends when a read fails, or after five seconds if that never happens; the result check after
    // the loop tells the two apart.
    while (result == 1 && Seconds(start) < 5.0) {
      std::vector<int> page(4096, 0);
      result = Tdc().TDC_GetDataPage(0, 4096, page.data());
      EXPECT_EQ(Sum(page), 0);  // nothing of a dropped page is counted
      ++reads;
    }
    EXPECT_EQ(result, 0);
    EXPECT_GT(reads, 1);  // the first bad pages only start the count
    EXPECT_LT(Seconds(start), 4.0);
    const auto log = TakeLog();
    // Counts the log lines that contain the text, since the rest of each line varies.
    const auto has = [&](const char* text) {
      return std::count_if(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_GE(has("DroppedPage = "), 2);
    // At least two pages are logged as dropped, but the failure is logged just once.
    EXPECT_EQ(has(": the read fails"), 1);
    // Data again: the reads succeed and count.
    sim_->ClearFaults();
    std::vector<int> again(4096, 0);
    // One good page is enough to recover, without reconnecting or starting again.
    for (int i = 0; i < 50 && Sum(again) == 0; ++i) ASSERT_EQ(Tdc().TDC_GetDataPage(0, 4096, again.data()), 1);
    EXPECT_GT(Sum(again), 0);
    TearDown();
    sim_.reset();
    slot_ = -1;
    opened_ = false;
  }
}

struct PageFaultCase {
  const char* what;
  // An index into kRanges: 0 gives 4-byte records and 1 gives 8-byte ones.
  int range;
  sim::TdcFault fault;
  int result;
};

TEST_F(Quillon01, InjectedPageFaults) {
  const PageFaultCase cases[] = {
      {"short page, 4-byte records", 0, sim::TdcFault::ShortPage, 1},
      {"short page, 8-byte records", 1, sim::TdcFault::ShortPage, 1},
      {"garbled page, 4-byte records", 0, sim::TdcFault::GarbledPage, 1},
      {"garbled page, 8-byte records", 1, sim::TdcFault::GarbledPage, 1},
  };
  for (const PageFaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();
    StartMeasurement(c.range, 1, 5000);
    // Let the module finish, then take everything in one final read.
    for (int i = 0; i < 200 && sim_->Running(); ++i) {
      int state = 1;
      Tdc().TDC_GetDataMeasureStart(&state);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sim_->InjectFault(c.fault);
    std::vector<int> hist(4096, 0);
    const auto start = Clock::now();
    EXPECT_EQ(Tdc().TDC_GetDataPage(-1, 4096, hist.data()), c.result);
    EXPECT_LT(Seconds(start), 2.0);
    if (c.fault == sim::TdcFault::ShortPage) {
      // The module counts only what it really sent, so histogram and module agree even though the
      // page was cut.
      EXPECT_EQ(static_cast<uint64_t>(Sum(hist)), sim_->EventsSent());
      // Cutting the page costs exactly one event; the complete records before the cut are still
      // counted.
      EXPECT_EQ(Sum(hist), 5000 - 1);
    } else {
      // How many garbled records land inside the range is left open, but there can never be more
      // than were sent.
      EXPECT_LE(static_cast<uint64_t>(Sum(hist)), sim_->EventsSent());
    }
    TearDown();
    sim_.reset();
    slot_ = -1;
    opened_ = false;
  }
}

TEST_F(Quillon01, RemovalDuringPageReadAndDetachCallback) {
  Connect();
  auto other = sim::Quillon01Sim::Attach();  // a second module of the class, unused
  StartMeasurement(1, 1, 3000);
  for (int i = 0; i < 200 && sim_->Running(); ++i) {
    int state = 1;
    Tdc().TDC_GetDataMeasureStart(&state);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The removal of the other module is not ours.
  other->Remove();
  // Detach notices are delivered through this thread's messages, so without pumping, a count of 0
  // would prove nothing.
  plat::PumpThreadMessages();
  EXPECT_EQ(g_detached.load(), 0);

  sim_->InjectFault(sim::TdcFault::RemoveDuringPage);
  std::vector<int> hist(4096, 0);
  const auto start = Clock::now();
  EXPECT_EQ(Tdc().TDC_GetDataPage(-1, 4096, hist.data()), 0);
  EXPECT_LT(Seconds(start), 5.0);
  EXPECT_EQ(Sum(hist), 0);  // untouched
  // The notice may take a moment to arrive, so the loop pumps for up to about a second.
  for (int i = 0; i < 100 && g_detached.load() == 0; ++i) {
    plat::PumpThreadMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more round, so that a second notice for the same removal would be counted as well.
  plat::PumpThreadMessages();
  EXPECT_EQ(g_detached.load(), 1);
  int duty = 0;
  EXPECT_EQ(Tdc().TDC_GetTDCDutyRate(&duty), 4);
}

// Polls the state until the module has sent its events, for at most 200 rounds of 5 ms. It reports
// nothing when the time runs out, so the checks that follow in the test have to notice.
void WaitUntilStopped(sim::Quillon01Sim& sim) {
  for (int i = 0; i < 200 && sim.Running(); ++i) {
    int state = 1;
    Tdc().TDC_GetDataMeasureStart(&state);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(Quillon01, GatePortFailureFailsTheRead) {
  Connect();
  StartMeasurement(1, 1, 2000);
  WaitUntilStopped(*sim_);
  std::vector<int> hist(4096, 0);
  // The gate port decides the direction of the histogram, so a read that cannot learn it returns 0
  // and adds nothing.
  sim_->InjectFault(sim::TdcFault::ErrorAnswer, "?GIS", -1, "E2");
  EXPECT_EQ(Tdc().TDC_GetDataPage(-1, 4096, hist.data()), 0);
  EXPECT_EQ(Sum(hist), 0);
}

TEST_F(Quillon01, PageCountIsClamped) {
  // A module that claims far more than one call may take.
  Connect();
  StartMeasurement(1, 1, 2000);
  WaitUntilStopped(*sim_);
  std::vector<int> hist(4096, 0);
  sim_->InjectFault(sim::TdcFault::ErrorAnswer, "?DBC", 1, "?DBC = 2147483647");
  // Ends the read early; otherwise it would go on waiting for the many pages that were claimed.
  sim_->InjectFault(sim::TdcFault::RemoveDuringPage);
  const auto start = Clock::now();
  EXPECT_EQ(Tdc().TDC_GetDataPage(-1, 4096, hist.data()), 0);
  EXPECT_LT(Seconds(start), 5.0);
  // The claimed 2147483647 pages are cut to 65535 in the one request that goes out.
  EXPECT_EQ(Count(sim_->Commands(), "ACT 65535"), 1);
}

TEST_F(Quillon01, PageReadKeepsOtherCommandsOut) {
  Connect();
  StartMeasurement(1, 1, 3000);
  WaitUntilStopped(*sim_);
  // The reader's first poll is answered late; meanwhile another thread asks
  // for the rates, which must wait for the whole read.
  sim_->InjectFault(sim::TdcFault::LateAnswer, "?DBC", 1, "", 300);
  // Separates the set-up traffic from the commands of the two competing threads.
  const size_t from = sim_->Commands().size();
  std::vector<int> hist(4096, 0);
  std::thread reader([&] { EXPECT_EQ(Tdc().TDC_GetDataPage(-1, 4096, hist.data()), 1); });
  // Asked only once the reader's poll is on the wire: a fixed pause lost the
  // race on a loaded machine.
  for (int i = 0; i < 2000 && sim_->Commands().size() == from; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Shows that the wait ended because the poll was sent and not because the tries ran out.
  EXPECT_GT(sim_->Commands().size(), from);
  int r[4] = {};
  EXPECT_EQ(Tdc().TDC_GetSignalRates(&r[0], &r[1], &r[2], &r[3]), 0);
  reader.join();
  EXPECT_EQ(r[0], 10000000);  // its own answer, not one of the reader's
  EXPECT_EQ(Sum(hist), 3000);
  auto cmds = sim_->Commands();
  cmds.erase(cmds.begin(), cmds.begin() + static_cast<long>(from));
  ASSERT_FALSE(cmds.empty());
  EXPECT_EQ(cmds.front(), "?DBC");
  // The rates query comes last, directly after the reader's final "?GIS", so nothing from the
  // second thread slipped in between the reader's commands.
  EXPECT_EQ(cmds.back(), "?RCC");
  EXPECT_EQ(cmds[cmds.size() - 2], "?GIS");
}

TEST_F(Quillon01, RefusedHistogramShapes) {
  // The second range has 0 units per channel, which would otherwise become a division by zero.
  WriteSettings(SettingsText({{0, 50, 4096}, {0, 0, 4096}}));
  Connect();
  StartMeasurement(0, 1, 1000);
  std::vector<int> hist(16, 0);
  // More channels than the temporary histogram holds.
  EXPECT_EQ(Tdc().TDC_GetDataPage(0, 8388609u, hist.data()), 0);
  // A range with 0 units per channel (divider 0).
  info_.timeRangeIndex = 1;
  EXPECT_EQ(Tdc().TDC_GetDataPage(0, 16, hist.data()), 0);
  // Indexes outside their tables.
  info_.timeRangeIndex = 2;  // equal to the range count
  EXPECT_EQ(Tdc().TDC_GetDataPage(0, 16, hist.data()), 0);
  // Each bad value is put right before the next is tried, so each refusal has a single cause.
  info_.timeRangeIndex = 0;
  info_.channelSelect = 4;
  EXPECT_EQ(Tdc().TDC_GetDataPage(0, 16, hist.data()), 0);
  info_.channelSelect = 3;
  // Slots run from 0 to 99, because the table entries from 100 on belong to the other direction.
  timing_.timingSlot = 100;
  EXPECT_EQ(Tdc().TDC_GetDataPage(0, 16, hist.data()), 0);
  timing_.timingSlot = 0;
  // Mode 2 reads only with stop conditions 0..3; mode 0 likewise.
  info_.stopConditionIndex = 5;
  EXPECT_EQ(Tdc().TDC_GetDataPage(0, 16, hist.data()), 0);
  EXPECT_EQ(Sum(hist), 0);
}

// ------------------------------------------------------------ debug data

TEST_F(Quillon01, DebugDataFiles) {
  // Format 0 writes comma-separated text, 1 tab-separated text and 2 binary records.
  for (int format : {0, 1, 2}) {
    SCOPED_TRACE(format);
    WriteSettings(SettingsText(
        kRanges, plat::Format("CommandRetryCount=2\r\nDebugDataType=1\r\nDebugDataFormat=%d\r\n", format)));
    Connect();
    StartMeasurement(0, 1, 3000);
    Acquire(4096);
    const std::string folder = plat::JoinPath(g_privateDir, plat::Format("dbg%d", format));
    ASSERT_TRUE(plat::CreateFolders(folder));
    EXPECT_EQ(Tdc().TDC_SaveDebugData(folder.c_str()), 1);
    EXPECT_EQ(Tdc().TDC_SaveDebugData(folder.c_str()), 1);  // same second: its own file
    const auto files = plat::ListFolder(folder);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].rfind("TDC_DBG_", 0), 0u);
    std::string data;
    ASSERT_TRUE(plat::ReadWholeFile(plat::JoinPath(folder, files[0]), data));
    uint64_t total = 0;
    if (format == 2) {
      // A binary record has 12 bytes: an 8-byte time and a 4-byte count, both with the low byte
      // first.
      ASSERT_EQ(data.size() % 12, 0u);
      // The lowest possible value, so the first record passes the check for rising times.
      int64_t prev = INT64_MIN;
      for (size_t i = 0; i < data.size(); i += 12) {
        int64_t t = 0;
        uint32_t n = 0;
        // Starts at the highest byte and shifts down to the lowest, which gives the same value
        // whatever the byte order of the host.
        for (int b = 7; b >= 0; --b) t = (t << 8) | static_cast<uint8_t>(data[i + b]);
        for (int b = 3; b >= 0; --b) n = (n << 8) | static_cast<uint8_t>(data[i + 8 + b]);
        // Strictly rising, so each time appears only once, with its events added up in the count.
        EXPECT_GT(t, prev);
        prev = t;
        total += n;
      }
    } else {
      std::istringstream in(data);
      // %n stores how many characters were used and does not add to the result of sscanf, which is
      // why three conversions are expected from four arguments.
      const char* form = format == 0 ? "%lld,%u%c%n" : "%lld\t%u%c%n";
      for (std::string l; std::getline(in, l);) {
        // getline removes only the line feed, so an empty line arrives as a single carriage
        // return.
        if (l == "\r") continue;
        long long t = 0;
        unsigned n = 0;
        char cr = 0;
        int used = 0;
        ASSERT_EQ(std::sscanf(l.c_str(), form, &t, &n, &cr, &used), 3) << l;
        EXPECT_EQ(cr, '\r');
        // Nothing may follow the carriage return on the line.
        EXPECT_EQ(static_cast<size_t>(used), l.size());
        total += n;
      }
    }
    // The counts of all times together give back the events of the run, whatever the format.
    EXPECT_EQ(total, 3000u);
    EXPECT_EQ(Tdc().TDC_SaveDebugData(plat::JoinPath(g_privateDir, "missing/folder").c_str()), 0);
    // Clearing the cycle number also empties the collected debug data, so the next save succeeds
    // without leaving a file.
    Tdc().TDC_ClearNumberOfCycle();
    EXPECT_EQ(Tdc().TDC_SaveDebugData(folder.c_str()), 1);  // empty map: no file
    EXPECT_EQ(plat::ListFolder(folder).size(), 2u);
    TearDown();
    sim_.reset();
    slot_ = -1;
    opened_ = false;
  }
}

// ---------------------------------------------------- command-set edges

TEST_F(Quillon01, CommandSetEdges) {
  Connect();
  auto& t = Tdc();
  // A register line whose value has eight characters sends nothing.
  std::strcpy(params_->ImodeRegister[0], "R04 0x000000");
  const size_t before = sim_->Commands().size();
  EXPECT_EQ(t.TDC_SetTDCRegister(1), 4);
  EXPECT_EQ(sim_->Commands().size(), before);
  // Register lines by the range's mode: 1 always the I-mode lines; 0 on a
  // mode-1 range also the I-mode lines.
  std::strcpy(params_->ImodeRegister[0], "R04 0x0000003");
  EXPECT_EQ(t.TDC_SetTDCRegister(1), 0);
  EXPECT_EQ(sim_->Register(4), 3u);
  info_.timeRangeIndex = 1;
  std::strcpy(params_->ImodeRegister[0], "R04 0x0000005");
  EXPECT_EQ(t.TDC_SetTDCRegister(0), 0);
  EXPECT_EQ(sim_->Register(4), 5u);
  // Room for seven characters and the terminator, which is exactly the length of "?R07 = ".
  char r07[8];
  EXPECT_EQ(t.TDC_GetTDCRegister07(r07, sizeof r07), 0);
  EXPECT_STREQ(r07, "?R07 = ");  // cut to the buffer

  // A start while the module runs is not sent again.
  ASSERT_EQ(t.TDC_SetStopConditionMode(0), 0);
  EXPECT_EQ(t.TDC_SetDataMeasureStart(1), 0);
  // Compared with a later count instead of a fixed number, so earlier starts do not matter.
  const size_t starts = Count(sim_->Commands(), "ACS 1");
  EXPECT_EQ(t.TDC_SetDataMeasureStart(1), 0);
  EXPECT_EQ(static_cast<size_t>(Count(sim_->Commands(), "ACS 1")), starts);
  EXPECT_EQ(t.TDC_SetDataMeasureStart(0), 0);

  // No attempts at all: every operation fails without sending.
  params_->CommandRetryCount = 0;
  const size_t n = sim_->Commands().size();
  int duty = 0;
  EXPECT_EQ(t.TDC_GetTDCDutyRate(&duty), 4);
  EXPECT_EQ(t.TDC_SetGatePort(1), 4);
  EXPECT_EQ(sim_->Commands().size(), n);
  // Has to be restored before the disconnect and connect below, which need at least one attempt.
  params_->CommandRetryCount = 2;

  // Connect while the flag is clear: the first probe is refused, the
  // second reaches the module.
  EXPECT_EQ(t.TDC_ConnectOFF(), 0);
  EXPECT_EQ(t.TDC_ConnectON(), 0);
  EXPECT_EQ(t.TDC_SetGatePort(1), 0);
}

// --------------------------------------------------------- record layouts

TEST(Quillon01Records, Decoding) {
  const uint8_t r4[4] = {0x01, 0x02, 0x03, 0x04};
  // The first byte is the most significant.
  EXPECT_EQ(tdc::DecodeRecord4(r4), 0x01020304);
  const uint8_t top[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // All bits set is a large positive time and not -1, so the value must not pass through a signed
  // 32-bit type.
  EXPECT_EQ(tdc::DecodeRecord4(top), 4294967295LL);

  tdc::Record8Registers regs;
  regs.p = 3 * 200;
  regs.r5 = 100;
  // Lays out four 16-bit words with the high byte first, so the rows below can be written word by
  // word.
  auto rec8 = [](uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3) {
    std::array<uint8_t, 8> b{};
    const uint16_t w[4] = {w0, w1, w2, w3};
    for (int i = 0; i < 4; ++i) {
      b[2 * i] = static_cast<uint8_t>(w[i] >> 8);
      b[2 * i + 1] = static_cast<uint8_t>(w[i]);
    }
    return b;
  };
  struct Case {
    const char* what;
    std::array<uint8_t, 8> rec;
    int64_t time;
  };
  // S in W0 bits 2..9, A bit 16 in W0 bit 0, C high nibble in W0 bits 12..15
  // and low 12 bits in W2 bits 4..15, B bit 16 in W2 bit 0.
  const Case cases[] = {
      {"S = 0, A = 0", rec8(0x0000, 0, 0x0010, 55), 0},
      {"S = 2, C = 0x1003", rec8(0x1000 | (2 << 2), 150, 0x0030, 20), ((0x1003LL * 256 + 1) * 600 * 216) + 70 * 128},
      {"S = 1, A and B with bit 16", rec8((1 << 2) | 1, 0, 0x0001, 0), (0x10000LL + 0x10000 - 100) * 128},
      {"S = 0, A >= R5", rec8(0x0000, 150, 0x0020, 0), (2LL * 600 * 432 + 50) * 128},
      {"S = 0, A < R5: coarse one higher", rec8(0x0000, 40, 0x0020, 0), (3LL * 600 * 432 + 40 - 100) * 128},
  };
  // The last two rows differ only in A against the 100 set above. 150 gives 2 coarse steps plus
  // 50, while 40 gives 3 coarse steps and 40 - 100 = -60. The products are 64-bit, since the S = 2
  // row exceeds 32 bits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tdc::DecodeRecord8(c.rec.data(), regs), c.time);
  }
}

TEST(Quillon01Records, DividerIsExact) {
  // A fixed seed, so a failing pair of numbers comes up again on the next run.
  std::mt19937_64 rng(3);
  for (uint64_t d : {1ULL, 2ULL, 3ULL, 7ULL, 50ULL, 128ULL, 600ULL, 6400ULL, 1000003ULL, (1ULL << 40) + 1}) {
    tdc::Divider div(d);
    for (int i = 0; i < 20000; ++i) {
      // The first hundred values alternate between exact multiples and one below a multiple, where
      // a rounding error would show first: for d = 7 they are 0, 6, 14, 20. The rest are random
      // numbers shifted by 0 to 39 bits, to cover many sizes.
      const uint64_t n = i < 100 ? static_cast<uint64_t>(i) * d - (i & 1) : rng() >> (rng() % 40);
      ASSERT_EQ(div(n), n / d) << n << " / " << d;
    }
  }
}

TEST(Quillon01Records, PagesDropTheirPartialRecord) {
  std::vector<uint8_t> page(10, 0);  // two 4-byte records and two stray bytes
  // Records have the high byte first, so the two times are 5 and 9. The 1 written at offset 9 lies
  // in the stray bytes and must have no effect.
  page[3] = 5;
  page[7] = 9;
  page[9] = 1;
  tdc::ChannelMap map;
  map.divider = 2;
  map.limit = 4;
  std::vector<uint32_t> hist(4, 0);
  // The result counts the complete records, including the one beyond the last channel. With a
  // divider of 2, time 5 falls into channel 2.
  EXPECT_EQ(tdc::HistogramPage<4>(page.data(), page.size(), map, tdc::Divider(2), {}, hist.data()), 2u);
  EXPECT_EQ(hist, (std::vector<uint32_t>{0, 0, 1, 0}));  // time 9 is channel 4: beyond the end
}

}  // namespace
