// Hostile values in every settings section of the three boards and in the
// module's "Quillon-01.ini": huge, negative, not a number, not finite,
// over-long or missing. Each board starts with safe values, or fails to
// start as a missing device does (the start-up then shows its "is missing"
// text) with the refused key named in its log; no value sizes a buffer past
// its bound.
//
// The TDC library reads "Quillon-01.ini" beside the executable, so the test
// first moves itself into a private folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "app/boards/Parvel.h"
#include "app/boards/TCC900.h"
#include "app/boards/TDC.h"
#include "app/data/TesselIO.h"
#include "platform/core/dynlib.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "sim/parvel/board.h"
#include "sim/tcc900/TCC900Card.h"
#include "tests/app/boards/board_test_fakes.h"
#include "tests/support/private_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// Set before main runs, so the move into the folder comes ahead of every test. g_moved must stay
// below g_dir: variables of one source file are initialized in the order they are written.
const std::string g_dir = testsupport::RunFromPrivateFolder("LUMIVEX_BOARD_SETTINGS_TEST_DIR", "board-settings-test");
const bool g_moved = !g_dir.empty();

// One bad value and the label it carries in the failure trace. As an empty text stands for a
// missing key, a key present with nothing after its "=" cannot be expressed here.
struct Hostile {
  const char* what;
  std::string text;  // empty: the key is missing
};

// "nan" is no number for an integer key and not finite for a real one.
const std::vector<Hostile>& HostileValues() {
  // The huge numbers overflow a 64-bit integer but are finite as a double, while 1e999 is beyond a
  // double's range of about 1.8e308. The 2000 sevens are over-long as a name and overflow as a
  // number.
  static const std::vector<Hostile> v = {
      {"huge", "99999999999999999999999"},
      {"huge negative", "-99999999999999999999999"},
      {"negative", "-1"},
      {"no number", "nan"},
      {"overflowing", "1e999"},
      {"over-long", std::string(2000, '7')},
      {"missing", ""},
  };
  return v;
}

// The device libraries stay loaded for the whole test: each board's start
// binds and frees them, and a library loaded anew every time would make the
// table slow.
struct LoadedLibraries {
  LoadedLibraries() {
    for (const char* name : {"Quillon-01_64.so", "TCC900.so", "Parvelapi.so"})
      libs.emplace_back().LoadBesideExecutable(name);
  }
  // A list, so that each library stays where it was built while further ones are added.
  std::list<plat::Library> libs;
};

// One setting to spoil. For the module's register line the key is the start of a text line, not a
// name before "=", and ModuleSettingsFile treats it apart.
struct Key {
  const char* section;
  const char* key;
};

// A null text removes the key from the section. The flush makes the change visible to whoever
// reads the file next, including a plain stream that goes past the profile cache.
void Put(const std::string& file, const char* section, const char* key, const std::string& text) {
  plat::WritePrivateProfileString(section, key, text.empty() ? nullptr : text.c_str(), file);
  plat::FlushProfileCache(file);
}

// The peak resident memory of the process, in kB.
long PeakKb() {
  // The line reads like "VmHWM:    12345 kB": substr(6) cuts the label, and stol skips the blanks
  // and stops before the unit.
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  // Without that line both readings are 0, and so is the growth computed from them.
  return 0;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Runs every (key, value) of a board; check gives what is unsafe ("" when
// nothing is).
void ForEachHostile(const std::vector<Key>& keys,
                    const std::function<std::string(const Key&, const std::string&)>& check) {
  // The peak never falls, so the difference also catches a buffer that was allocated and freed
  // again within a run. The limit below is 1 GiB, counted in kB, for the whole table and not for
  // each run.
  const long before = PeakKb();
  for (const Key& k : keys) {
    for (const Hostile& h : HostileValues()) {
      SCOPED_TRACE(std::string("[") + k.section + "] " + k.key + " " + h.what);
      // An EXPECT, so one bad pair does not hide those after it; the trace names the section, the
      // key and the kind of value.
      EXPECT_EQ(check(k, h.text), "");
    }
  }
  // Nothing read from a file made the board take more than a few buffers
  // (the sanitizer's quarantine of freed memory included).
  EXPECT_LT(PeakKb() - before, 1024 * 1024);
}

// ------------------------------------------------------------------- TDC

std::string TdcUnsafe(CTDC& b) {
  // Gathers every value out of bounds instead of stopping at the first. An empty result means the
  // board passed, which is what ForEachHostile compares with.
  std::ostringstream why;
  const CTDCCtrl& c = b.Ctrl();
  const TDC_MEASURE_INFO& info = c.m_Setup.m_Info;
  if (info.channelSelect < 0 || info.channelSelect > 3) why << "binning index " << info.channelSelect << "; ";
  if (c.TimeRangeCount() > 0 && !c.IsRangeInTable(info.timeRangeIndex))
    why << "time range " << info.timeRangeIndex << "; ";
  if (!std::isfinite(info.stopConditionValue)) why << "stop value; ";
  if (b.m_RateIntervalMs < 100) why << "rate interval " << b.m_RateIntervalMs << "; ";
  if (c.m_Setup.GetDataUpdateCount() < 1) why << "data-update count; ";
  const CTDCAdjustData& a = b.m_AdjustData;
  // Must be above 0 as well as finite: a missing, zero or negative base time has to be replaced
  // during the start.
  if (!(std::isfinite(a.m_BaseTimeCh) && a.m_BaseTimeCh > 0)) why << "base time per channel; ";
  if (!std::isfinite(a.m_MaxCountingRate) || !std::isfinite(a.m_MaxCountToleranceUpper) ||
      !std::isfinite(a.m_MaxCountToleranceLower))
    why << "adjustment numbers; ";
  for (double w : b.m_CountingRateWarning)
    if (!std::isfinite(w)) why << "rate warning; ";
  // -1 is the one answer accepted outside 1 to TDC_MAX_CHANNELS.
  const int64_t n = b.GetChannelCount();
  if (n != -1 && (n < 1 || n > static_cast<int64_t>(TDC_MAX_CHANNELS))) why << "channels " << n << "; ";
  for (int i = 0; i < c.TimeRangeCount(); ++i)
    if (!std::isfinite(b.GetTimeRangeOf(i)) || c.RangeChannels(i) > static_cast<int64_t>(TDC_MAX_CHANNELS))
      why << "range " << i << "; ";
  if (!(std::isfinite(c.m_BinWidthMode0) && c.m_BinWidthMode0 > 0 && std::isfinite(c.m_BinWidthMode12) &&
        c.m_BinWidthMode12 > 0))
    why << "bin widths; ";
  if (c.m_Param->CommandRetryCount > 100) why << "attempts " << c.m_Param->CommandRetryCount << "; ";
  // Strictly below the buffer size, which leaves a byte over for a terminator. The 2000 character
  // value of RegistryName is the one that tries this.
  if (b.GetName().size() >= CTesselIO::kReadBufferSize) why << "name of " << b.GetName().size() << " bytes; ";
  return why.str();
}

// Holds what the tests share: the unspoiled text of the module's file, read again for each test, a
// fake host and clock, and the device libraries loaded once for the suite. The card and Parvel
// tests use the clock but make a new host for every run.
class BoardSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests overwrite Quillon-01.ini in g_dir, so they must not run without a private folder.
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(g_moved);
    std::ifstream in(testsupport::SourcePath("app/resources/defaults/Quillon-01.ini"), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    moduleDefaults = s.str();
    host.timing.TimeRangeCutNo = 100;
    host.timing.TimeRangeCutNoMin = 0;
  }
  // A TDC board in dummy mode (no module needed) started over the given
  // files; its checks after the start, and with its histogram allocated.
  std::string StartTdc(const std::string& settings, const std::string& module) {
    const std::string moduleFile = plat::JoinPath(g_dir, "Quillon-01.ini");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // cache is flushed and the board reads it.
    std::ofstream(moduleFile, std::ios::binary) << module;
    plat::FlushProfileCache(moduleFile);
    host.settings = settings;
    CTDC board(&host, &clock);
    const int started = board.Initialize();
    // Only a board that is not in dummy mode may fail: without the module.
    if (!started) return board.m_DummyMode ? "did not start" : "";
    // Called for its allocation: a channel count without a bound would show in the peak memory
    // that ForEachHostile compares.
    board.ClearData();
    return TdcUnsafe(board);
  }

  // Runs once before the first test of the suite, and its counterpart after the last, so all three
  // boards find their libraries already loaded.
  static void SetUpTestSuite() { libraries = new LoadedLibraries; }
  static void TearDownTestSuite() {
    delete libraries;
    libraries = nullptr;
  }
  static LoadedLibraries* libraries;

  std::string moduleDefaults;
  boardtest::FakeHost host;
  boardtest::FakeClock clock;
};

LoadedLibraries* BoardSettings::libraries = nullptr;

TEST_F(BoardSettings, TdcSections) {
  const std::vector<Key> keys = {
      {"TDC-TDC", "DummyMode"},
      {"TDC-TDC", "RegistryName"},
      {"TDC-TDC", "EnableMultiMeas"},
      {"TDC-TDC", "AdjustIntegCount_00"},
      {"TDC-TDC", "CountingRateWarning_00"},
      {"TDC-TDC", "CountingRateWarningIntegCount_00"},
      {"TDC-TDC", "RateInterval"},
      {"TDC-TDC", "CountingRateDebug"},
      {"TDC-TDC", "MultistopLightAdjustMethod"},
      {"TDC-Setup", "ChannelSelect"},
      {"TDC-Setup", "TimeRange"},
      {"TDC-Setup", "StopConditionIndex"},
      {"TDC-Setup", "StopConditionValue"},
      {"TDC-Setup", "StartTimes"},
      {"TDC-Setup", "StartTimesMode"},
      {"TDC-Setup", "StartTimesMin"},
      {"TDC-Setup", "WavelengthOffset"},
      {"TDC-Setup", "Quillon01Setup"},
      {"TDCAdjustData", "IntegrationTimes"},
      {"TDCAdjustData", "MaxCountingRate"},
      {"TDCAdjustData", "BaseTimeCh"},
      {"TDCAdjustData", "MaxCountToleranceUpper"},
      {"TDCAdjustData", "MaxCountToleranceLower"},
  };
  // A new folder for each run, so nothing written for one value is left for the next.
  ForEachHostile(keys, [&](const Key& k, const std::string& text) {
    testsupport::TempDir dir;
    const std::string ini = dir / "Lumivex.ini";
    Put(ini, "TDC-TDC", "DummyMode", "1");
    // Written after the dummy mode on purpose: when DummyMode is itself the key under test, this
    // replaces or removes the "1". The board may then look for a real module, and StartTdc accepts
    // a failed start in that case only.
    Put(ini, k.section, k.key, text);
    return StartTdc(ini, moduleDefaults);
  });
}

TEST_F(BoardSettings, ModuleSettingsFile) {
  const std::vector<Key> keys = {
      {"TimeRange", "TimeRange_00_0"}, {"TimeRange", "TimeRange_00_12"}, {"TimeRange", "TimeRange_00_4"},
      {"TimeRange", "TimeRange_00_6"}, {"TimeRange", "TimeRange_00_7"},  {"TimeRange", "TimeRange_00_8"},
      {"Other", "DutyDiff"},           {"Other", "CommandRetryCount"},   {"Other", "DebugDataType"},
      {"Other", "DebugDataFormat"},    {"Other", "BadPageTime"},         {"TR_Correction", "MmodeOperationTime"},
      {"Register_Imode", "R07 0x"},  // the register line of the bin width, as "R07 0x" and the value
  };
  testsupport::TempDir dir;
  const std::string ini = dir / "Lumivex.ini";
  Put(ini, "TDC-TDC", "DummyMode", "1");
  // The settings file stays the same for the whole table; each run begins again from the default
  // module text, so just one of its entries is spoiled.
  ForEachHostile(keys, [&](const Key& k, const std::string& text) {
    std::string module = moduleDefaults;
    if (std::string(k.section) == "Register_Imode") {
      const std::string line = "R07 0x0281FC8";
      const size_t at = module.find(line);
      // Fails the run if the defaults no longer hold this register line; otherwise the unspoiled
      // file would be tested and pass.
      if (at == std::string::npos) return std::string("no register line to replace");
      // The value "-1" turns the line into "R07 0x-1". For the missing case the 13 characters of
      // the line go together with the 2 that follow them, so no empty line stays behind.
      module.replace(at, line.size() + (text.empty() ? 2 : 0), text.empty() ? "" : k.key + text);
      return StartTdc(ini, module);
    }
    // Ordinary keys are changed through the profile functions on the real file. The result is read
    // back as text because StartTdc takes the whole contents and writes the file itself.
    const std::string moduleFile = plat::JoinPath(g_dir, "Quillon-01.ini");
    std::ofstream(moduleFile, std::ios::binary) << module;
    plat::FlushProfileCache(moduleFile);
    Put(moduleFile, k.section, k.key, text);
    std::ifstream in(moduleFile, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return StartTdc(ini, s.str());
  });
}

// ---------------------------------------------------------------- TCC900

std::string CardUnsafe(CTCC900& b) {
  // Reads the settings the card holds after its start, not the text of the file, so it sees what
  // was clamped or replaced on the way.
  std::ostringstream why;
  const tagTCC900SETTING& s = b.Setting();
  auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  if (!in(s.TimeRange, 0, kTCC900TimeRanges - 1) || !in(s.Delay, 0, kTCC900Delays - 1) ||
      !in(s.NumChansIndex, 0, kTCC900ChannelIndexes - 1) || !in(s.StopMode.Condition, 0, 3))
    why << "index; ";
  if (s.NormalReverse > 1 || s.StartInputDivider > 3 || s.StopInputDivider > 3 || s.Dither > 1 || s.ADC1 > 1 ||
      s.ADC2 > 1 || s.TestMode > 1 || s.TimeAveraging > 1)
    why << "flag or divider; ";
  // Asks for finite numbers only, not for a range: the huge value, about 1e23, fits a float and
  // passes, while infinity or "nan" does not.
  for (float v : {s.StopMode.Value, s.StartCFD.Threshold, s.StartCFD.ThresholdOffset, s.StartCFD.ZeroCLevel,
                  s.StopCFD.Threshold, s.StopCFD.ThresholdOffset, s.StopCFD.ZeroCLevel})
    if (!std::isfinite(v)) why << "number; ";
  if (b.GetName().size() >= CTesselIO::kReadBufferSize) why << "name; ";
  return why.str();
}

TEST_F(BoardSettings, CardSections) {
  // The simulated card has to exist before the first board starts and is removed only after the
  // last run, since boards not in dummy mode look for it.
  auto card = sim::tcc900::AddCard();
  const std::vector<Key> keys = {
      {"TCC900-TCC900", "DummyMode"},
      {"TCC900-TCC900", "RegistryName"},
      {"TCC900-TCC900", "NumChansIndex"},
      {"TCC900-TimeRange", "TimeRange"},
      {"TCC900-TimeRange", "Delay"},
      {"TCC900-TimeRange", "NormalReverse"},
      {"TCC900-StopMode", "Condition"},
      {"TCC900-StopMode", "Value"},
      {"TCC900-SetupMain", "StartCFD-Threshold"},
      {"TCC900-SetupMain", "StartCFD-ZeroCLevel"},
      {"TCC900-SetupMain", "StartCFD-FrequencyDivider"},
      {"TCC900-SetupMain", "StopCFD-Threshold"},
      {"TCC900-SetupMain", "StopCFD-ZeroCLevel"},
      {"TCC900-SetupMain", "StopCFD-FrequencyDivider"},
      {"TCC900-SetupOffset", "StartCFDOffset"},
      {"TCC900-SetupOffset", "UseStartCFDOffset"},
      {"TCC900-SetupOffset", "StopCFDOffset"},
      {"TCC900-SetupOffset", "UseStopCFDOffset"},
      {"TCC900-TACDAC", "DAC"},
      {"TCC900-TACDAC", "OffsetCh1"},
      {"TCC900-TACDAC", "OffsetCh2"},
      {"TCC900-ETC", "QStopDelay"},
      {"TCC900-ETC", "ResetLength"},
      {"TCC900-ETC", "WavelengthOffset"},
      {"TCC900-TestOptions", "Dither"},
      {"TCC900-TestOptions", "TimeAveraging"},
      {"TCC900-TestOptions", "ADC1"},
      {"TCC900-TestOptions", "ADC2"},
      {"TCC900-TestOptions", "TestMode"},
  };
  // One folder: the calibration file the first start makes from the card
  // serves the others.
  testsupport::TempDir dir;
  const std::string ini = dir / "Lumivex.ini";
  ForEachHostile(keys, [&](const Key& k, const std::string& text) -> std::string {
    // The folder is shared between runs, so the key spoiled before must go with its file. The
    // flush keeps the cache from serving the deleted contents.
    std::filesystem::remove(ini);
    plat::FlushProfileCache(ini);
    Put(ini, k.section, k.key, text);
    // A new host starts with an empty log. With a shared one, the refusal of an earlier value of
    // the same key would satisfy the search below.
    boardtest::FakeHost cardHost;
    cardHost.settings = ini;
    CTCC900 board(&cardHost, &clock);
    if (board.Initialize() != 1) {
      // The card refused what it was given: the log names the key.
      const std::string log = Join(cardHost.Log());
      // Dummy mode needs no card and a missing key falls back to its default, so neither excuses a
      // failed start.
      if (board.m_DummyMode || text.empty()) return "did not start";
      // For a refused stop value the log must contain "[TCC900-StopMode] Value=", so that a user
      // can find the entry to correct.
      return log.find(std::string("[") + k.section + "] " + k.key + "=") != std::string::npos
                 ? ""
                 : "refused unnamed: " + log;
    }
    return CardUnsafe(board);
  });
  sim::tcc900::RemoveCard(sim::tcc900::PathOf(card.get()));
}

// ---------------------------------------------------------------- Parvel

std::string ParvelUnsafe(CParvel& b) {
  // Checks both the data the board runs with and the scan set-up, which keep separate time range
  // indexes.
  std::ostringstream why;
  const CParvelData& d = b.Data();
  const CParvelSetupData& s = b.m_SetupData;
  auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  if (!in(d.NumberOfGate, 4, 7) || !in(d.TimeRange, 0, kParvelTimeRanges - 1)) why << "board index; ";
  if (!in(s.Frequency, 0, kParvelFrequencies - 1) || !in(s.Timerange, 0, kParvelTimeRanges - 1) ||
      !in(s.TriggerNo, 0, kParvelTriggerNumbers - 1))
    why << "scan index; ";
  // The count is derived from the index, so the two must agree: an index brought back into range
  // while the count kept its old value would show here.
  if (d.TriggerCount != ParvelTriggerNumber(s.TriggerNo)) why << "trigger count; ";
  if (!std::isfinite(d.StopCondition.Value)) why << "stop value; ";
  const CParvelAdjustData& a = b.m_AdjustData;
  if (!std::isfinite(a.MaxCountingRate) || !std::isfinite(a.MaxCountToleranceUpper) ||
      !std::isfinite(a.MaxCountToleranceLower))
    why << "adjustment numbers; ";
  if (b.GetChannelCount() < 512 || b.GetChannelCount() > 4096) why << "channels; ";
  if (b.GetName().size() >= CTesselIO::kReadBufferSize) why << "name; ";
  return why.str();
}

TEST_F(BoardSettings, ParvelSections) {
  // Must be there before the first start, as the runs do not force dummy mode.
  auto simBoard = sim::parvel::AddBoard();
  const std::vector<Key> keys = {
      {"Parvel-Parvel", "DummyMode"},
      {"Parvel-Parvel", "RegistryName"},
      {"Parvel-Parvel", "EnableMultiMeas"},
      {"Parvel-Parvel", "AdjustIntegCount0_0"},
      {"Parvel-Setup", "NumberOfGate"},
      {"Parvel-Setup", "TimeRange"},
      {"Parvel-Setup", "StopConditionIndex"},
      {"Parvel-Setup", "StopConditionValue"},
      {"ScanSetting", "EndWavelength0"},
      {"ScanSetting", "StartWavelength0"},
      {"ScanSetting", "Filter0"},
      {"ScanSetting", "Frequency"},
      {"ScanSetting", "Timerange"},
      {"ScanSetting", "TriggerNo"},
      {"ScanSetting", "WavelengthOffset"},
      {"ParvelAdjustData", "IntegrationTimes"},
      {"ParvelAdjustData", "MaxCountingRate"},
      {"ParvelAdjustData", "MaxCountToleranceUpper"},
      {"ParvelAdjustData", "MaxCountToleranceLower"},
  };
  ForEachHostile(keys, [&](const Key& k, const std::string& text) -> std::string {
    testsupport::TempDir dir;
    const std::string ini = dir / "Lumivex.ini";
    Put(ini, k.section, k.key, text);
    boardtest::FakeHost parvelHost;
    parvelHost.settings = ini;
    CParvel board(&parvelHost, &clock);
    // Stricter than for the card: no value may stop this board from starting, whatever its log
    // says, so each bad entry has to be replaced by a usable one.
    if (board.Initialize() != 1) return "did not start";
    return ParvelUnsafe(board);
  });
  // Takes the simulated board away again, so that tests running later in this process do not find
  // it.
  sim::parvel::RemoveBoard(sim::parvel::PathOf(simBoard.get()));
}

}  // namespace
