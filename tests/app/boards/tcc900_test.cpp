// The TCC900 card through the board interface, over the stand-in kit and a
// simulated card (or in dummy mode without either).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <numeric>
#include <sstream>

#include "app/boards/TCC900.h"
#include "app/data/TesselIO.h"
#include "app/data/TimingSetting.h"
#include "platform/core/paths.h"
#include "sim/tcc900/TCC900Card.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// The board's host reduced to what it needs here: the settings path is the one answer with
// content. There is no current TDC timing and no start/stop override, so the results come from the
// settings file, the board and the card.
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

// Time passes only by the board's own pauses.
class Clock final : public IBoardClock {
 public:
  uint32_t Now() override { return now; }
  void Sleep(uint32_t ms) override {
    now += ms;
    ++sleeps;
  }
  // Starts away from zero, so a test must subtract 5000 to get the time the board has slept.
  uint32_t now = 5000;
  int sleeps = 0;
};

// Gives each test its own temporary folder, settings file, simulated card and two separate clocks.
// Tests build their boards as locals, so a board is destroyed before the host and clock it points
// to.
class TCC900Test : public ::testing::Test {
 protected:
  void SetUp() override {
    card = sim::tcc900::AddCard();
    cardPath = sim::tcc900::PathOf(card.get());
    // The card keeps its own time, apart from the board's Clock: a board pause moves clock.now but
    // not cardNow. Settling pauses therefore never eat into the acquisition times the tests
    // compute.
    card->SetClock([this] { return cardNow.load(); });
  }
  // Removes by path rather than through the pointer, and may run for a card that a test has
  // already removed.
  void TearDown() override { sim::tcc900::RemoveCard(cardPath); }
  // Writes to the file that Host names to the board, so it has to run before the board reads its
  // settings.
  void WriteSettings(const char* section, const char* key, const char* value) {
    CTesselIO(ini).WriteString(section, key, value);
  }
  // Polls the board as the decay loop does, the card's time moving 50 ms a poll.
  int PollUntilStopped(CTCC900& b, int maxPolls = 100000) {
    int polls = 0;
    // The board is asked before the card's time moves, so the result is the number of 50 ms steps
    // needed to reach the stop: 0.3 s gives 6. The limit on polls ends the loop for a measurement
    // that never stops by itself.
    while (b.IsMeasuring() && polls < maxPolls) {
      cardNow += 50;
      ++polls;
    }
    return polls;
  }

  // The order of these three members matters: ini is built from dir, and host from ini.
  testsupport::TempDir dir;
  std::string ini = dir / "Lumivex.ini";
  Host host{ini};
  Clock clock;
  std::shared_ptr<sim::tcc900::Card> card;
  std::string cardPath;
  // In milliseconds. PollUntilStopped advances it and the callback set in SetUp reads it.
  std::atomic<uint64_t> cardNow{100000};
};

TEST_F(TCC900Test, InitializeCreatesTheCalibrationFromTheCardAndAppliesEverySetting) {
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  EXPECT_EQ(board.m_Opened, 1);
  ASSERT_TRUE(plat::FileExists(dir / "DVTCC900.TXT"));
  // The delays are the running sum of the card's eleven steps.
  float sum = 0;
  // Twelve delays come from eleven steps, because the first delay is 0 before any step is added.
  EXPECT_FLOAT_EQ(board.m_DelayValues[0], 0.0f);
  for (int i = 0; i < 11; ++i) {
    float step = 0;
    ASSERT_EQ(card->ReadFRAMDelayValue(i, &step), 0);
    sum += step;
    EXPECT_NEAR(board.m_DelayValues[i + 1], sum, 1e-5) << i;
  }
  uint16_t dac0 = 0;
  card->ReadFRAMTACDACValue(0, &dac0);
  EXPECT_EQ(board.m_CalTACDAC[0], dac0);
  // Fourteen setters, the time range with two more, each pausing 100 ms.
  EXPECT_GE(clock.sleeps, 16);
  // 5000 is the clock's starting value, and 16 pauses of 100 ms make the 1600.
  EXPECT_GE(clock.now - 5000u, 1600u);
  auto s = card->Current();
  EXPECT_EQ(s.timeAveraging, 1);
  EXPECT_EQ(s.qStopDelay, 2);
  EXPECT_EQ(s.resetLength, 10);
  EXPECT_EQ(board.GetName(), "Fluorescence");
}

TEST_F(TCC900Test, DummyModeWritesTheDummyCalibrationFile) {
  WriteSettings("TCC900-TCC900", "DummyMode", "1");
  // A board that tried to open this card would get 0 from Initialize, so the 1 below shows that
  // dummy mode went round it.
  card->FailInitialise(true);  // never touched
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  EXPECT_FALSE(board.Ctrl().IsLoaded());
  // Comparing bytes fixes the order of the keys and the number format as well as the values.
  EXPECT_EQ(testsupport::ReadBytes(dir / "DVTCC900.TXT"),
            testsupport::ReadBytes(testsupport::TestDataDir() + "/boards/DVTCC900_dummy.TXT"));
  // The running sum of steps 1 to 11: 1, then 1+2=3, then 3+3=6, up to 66.
  const float expected[12] = {0, 1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 66};
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(board.m_DelayValues[i], expected[i]);
}

TEST_F(TCC900Test, CalibrationLackingOneDelayIsMadeAgainFromTheCard) {
  // DL0 to DL10 are written but the twelfth delay, DL11, is left out, while the three other tables
  // are complete. The 9s and 1s mark the old entries, so any that survived would show.
  CTesselIO io(dir / "DVTCC900.TXT");
  for (int i = 0; i < 11; ++i) io.WriteInt("Delay Values", ("DL" + std::to_string(i)).c_str(), 9);
  for (int r = 0; r < 14; ++r) {
    io.WriteInt("TACDAC", ("TACDAC" + std::to_string(r)).c_str(), 1);
    io.WriteInt("QStopDelay", ("QStopDelay" + std::to_string(r)).c_str(), 1);
    io.WriteInt("ResetLength", ("ResetLength" + std::to_string(r)).c_str(), 1);
  }
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  // Not the 9 written above: one missing delay makes the board replace the entries that were
  // present too, not just fill the gap.
  EXPECT_EQ(plat::GetProfileString("Delay Values", "DL1", "", dir / "DVTCC900.TXT"), "1.500000");
  EXPECT_EQ(board.m_CalQStopDelay[5], 2);  // the record's defaults at creation
  EXPECT_EQ(board.m_CalResetLength[5], 10);
  CTCC900 second(&host, &clock);  // now complete: read, not made again
  tagTCC900SETTING r;
  // Reads the file directly, without opening a card. The return of 1 shows that the file made by
  // the first board is complete.
  EXPECT_EQ(second.ReadCalibration(dir / "DVTCC900.TXT", &r), 1);
  EXPECT_FLOAT_EQ(r.StartCFD.ThresholdOffset, 0.5f);  // the optional offsets replace the record's
  EXPECT_FLOAT_EQ(r.StopCFD.ThresholdOffset, -0.25f);
}

TEST_F(TCC900Test, OpenFailuresReportTheCardAbsent) {
  struct Case {
    const char* what;
    // Runs after the board is built and before Initialize, so a case can change either the card or
    // the board's own library folder.
    std::function<void(CTCC900&)> arrange;
    // A card that is absent or fails leaves the library unloaded, while a kit lacking an entry
    // leaves it loaded. Without ReadFRAMDelayValue the library still binds, yet opening fails
    // because the calibration cannot be made.
    bool loadedAfter;
  } cases[] = {
      {"no card", [&](CTCC900&) { sim::tcc900::RemoveCard(cardPath); }, false},
      {"failing ten-channel read", [&](CTCC900&) { card->FailTenChannelRead(true); }, false},
      {"failing initialisation", [&](CTCC900&) { card->FailInitialise(true); }, false},
      {"kit without SetTimeAveraging",
       [&](CTCC900& b) { b.Ctrl().SetLibraryFolder(plat::ExecutableFolder() + "/tcc900-without/SetTimeAveraging"); },
       true},
      {"kit without ReadFRAMDelayValue",
       [&](CTCC900& b) { b.Ctrl().SetLibraryFolder(plat::ExecutableFolder() + "/tcc900-without/ReadFRAMDelayValue"); },
       true},
  };
  for (auto& c : cases) {
    // Replacing the card also drops the failure set by the case before. The lambdas reach card and
    // cardPath through the fixture, so they act on the new card.
    TearDown();  // a fresh card for each case
    SetUp();
    CTCC900 board(&host, &clock);
    c.arrange(board);
    EXPECT_EQ(board.Initialize(), 0) << c.what;
    EXPECT_EQ(board.m_Opened, 0) << c.what;
    EXPECT_EQ(board.Ctrl().IsLoaded(), c.loadedAfter) << c.what;
    // The folder is not renewed between cases, so a calibration file left by one failed opening
    // would fail the later cases too.
    EXPECT_FALSE(plat::FileExists(dir / "DVTCC900.TXT")) << c.what;
  }
}

TEST_F(TCC900Test, MissingOptionalEntryYieldsFiveAndRequiredOneFailsTheBinding) {
  CTCC900Ctrl ctrl;
  ctrl.SetLibraryFolder(plat::ExecutableFolder() + "/tcc900-without/ReadFRAMDelayValue");
  // Loading succeeds although an entry is missing; the gap shows up when that entry is called.
  EXPECT_EQ(ctrl.Load(), 1);
  float v = 0;
  EXPECT_EQ(ctrl.ReadFRAMDelayValue(0, &v), kTCC900Unbound);
  ctrl.SetLibraryFolder(plat::ExecutableFolder() + "/tcc900-without/SetTimeAveraging");
  // The new folder is set while the old library is still loaded, so it must be unloaded before
  // Load can bind from the new one.
  ctrl.Unload();
  EXPECT_EQ(ctrl.Load(), 0);
  EXPECT_TRUE(ctrl.IsLoaded());  // stays loaded until unloaded
  EXPECT_EQ(ctrl.Unload(), 1);
  // Unloading twice is allowed and reports success both times.
  EXPECT_EQ(ctrl.Unload(), 1);
  EXPECT_EQ(ctrl.StartAcquisition(), kTCC900Unbound);
  // Gives 0 here rather than the unbound code, so a loop that waits while this is nonzero ends
  // when the library is gone.
  EXPECT_EQ(ctrl.CheckAcquiring(), 0);
}

TEST_F(TCC900Test, SettingsSectionsAreWrittenInOrderAndFormat) {
  CTCC900 board(&host, &clock);
  // A name outside ASCII makes the byte comparison below cover the text encoding as well.
  board.m_BoardName = "蛍光";
  tagTCC900SETTING r;
  r.TimeRange = 3;
  r.Delay = 2;
  r.NumChansIndex = 1;
  r.StopMode = {1000.0f, 0, {0, 0, 0}};
  r.StartCFD = {-50.5f, 0.75f, 1.25f};
  r.StopCFD = {-30.0f, -0.5f, 0.5f};
  r.StartInputDivider = 1;
  r.StopInputDivider = 2;
  r.DAC = 3100;
  r.OffsetCh1 = 10;
  r.OffsetCh2 = 20;
  r.ADC2 = 0;
  r.NormalReverse = 1;
  // Neither writing nor reading the settings needs an opened card; this board is never
  // initialised.
  ASSERT_EQ(board.WriteSettings(ini, &r), 1);
  EXPECT_EQ(testsupport::ReadBytes(ini),
            testsupport::ReadBytes(testsupport::TestDataDir() + "/boards/tcc900_settings.ini"));

  // A second board and a fresh record, so the values checked below must have come through the
  // file.
  CTCC900 again(&host, &clock);
  tagTCC900SETTING back;
  again.ReadSettings(ini, &back);
  EXPECT_EQ(back.TimeRange, 3);
  EXPECT_EQ(back.NormalReverse, 1);
  EXPECT_FLOAT_EQ(back.StartCFD.Threshold, -50.5f);
  EXPECT_FLOAT_EQ(back.StopCFD.ThresholdOffset, -0.5f);
  EXPECT_EQ(back.ADC2, 0);
  EXPECT_EQ(again.GetName(), "蛍光");
}

TEST_F(TCC900Test, IndexesFromTheSettingsOutsideTheirTablesKeepTheDefaults) {
  // Values outside their tables, several of them the first index past the end: 4 for the four
  // channel counts, 14 for the fourteen time ranges.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {{"TCC900-TCC900", "NumChansIndex", "4"}, {"TCC900-TimeRange", "TimeRange", "14"},
               {"TCC900-TimeRange", "Delay", "-1"},     {"TCC900-TimeRange", "NormalReverse", "2"},
               {"TCC900-StopMode", "Condition", "7"},   {"TCC900-SetupMain", "StartCFD-FrequencyDivider", "4"},
               {"TCC900-TestOptions", "Dither", "9"}};
  for (auto& c : cases) WriteSettings(c.section, c.key, c.value);
  CTCC900 board(&host, &clock);
  tagTCC900SETTING r;
  board.ReadSettings(ini, &r);
  // The expected values come from a default-constructed record, so the test still holds if a
  // default changes.
  const tagTCC900SETTING d;
  EXPECT_EQ(r.NumChansIndex, d.NumChansIndex);
  EXPECT_EQ(r.TimeRange, d.TimeRange);
  EXPECT_EQ(r.Delay, d.Delay);
  EXPECT_EQ(r.NormalReverse, d.NormalReverse);
  EXPECT_EQ(r.StopMode.Condition, d.StopMode.Condition);
  EXPECT_EQ(r.StartInputDivider, d.StartInputDivider);
  EXPECT_EQ(r.Dither, d.Dither);
  // Every cell lookup outside the table is refused, the slot too.
  EXPECT_FALSE(board.SetTimingSlot(50));
  // A refused slot leaves the current one as it was.
  EXPECT_EQ(board.GetTimingSlot(), 0);
  EXPECT_EQ(board.Cell(50, 0, 0), nullptr);
  EXPECT_EQ(board.Cell(0, 2, 0), nullptr);
  EXPECT_EQ(board.Cell(0, 0, 14), nullptr);
  // The cells lie in one block with the slot outermost, then the direction, then the range: 49*28
  // + 1*14 + 13 = 1399, the last of 50*2*14 = 1400 cells.
  EXPECT_EQ(board.Cell(49, 1, 13) - board.Cell(0, 0, 0), 1399);
  // The board is not opened here, yet the answer is out of range rather than unbound: the index is
  // checked first.
  EXPECT_EQ(board.ApplyNumChansIndex(4), kTCC900OutOfRange);
  EXPECT_EQ(board.ApplyTimeRangeIndex(-1), kTCC900OutOfRange);
}

TEST_F(TCC900Test, EachStopConditionEndsTheDecayTheCardRecords) {
  // At 1000 counts a second in the peak channel, a peak of 300 is reached after 0.3 s.
  card->SetDecay({.peakRate = 1000.0});
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  const int n = static_cast<int>(board.GetChannelCount());
  ASSERT_EQ(n, 512);
  std::vector<double> data(n);
  auto total = [](const std::vector<uint32_t>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };

  STOP_CONDITION peak{0, 300.0f};
  ASSERT_EQ(board.SetStopCondition(&peak), 1);
  ASSERT_EQ(board.StartMeasurement(0, 0), 1);
  EXPECT_EQ(PollUntilStopped(board), 6);  // 0.3 s at 50 ms a poll
  ASSERT_EQ(board.ReadData(data.data(), n), 1);
  EXPECT_EQ(*std::max_element(data.begin(), data.end()), 300.0);
  // The whole page must match the model at 0.3 s, so the card stopped counting at that moment.
  EXPECT_EQ(std::accumulate(data.begin(), data.end(), 0.0), total(card->ModelPage(0.3)));

  STOP_CONDITION time{1, 2.0f};
  ASSERT_EQ(board.SetStopCondition(&time), 1);
  // With 0 as first argument the count starts afresh: the total below matches 2.0 s, not 2.3 s
  // with the first run included.
  ASSERT_EQ(board.StartMeasurement(0, 0), 1);
  EXPECT_EQ(PollUntilStopped(board), 40);
  ASSERT_EQ(board.ReadData(data.data(), n), 1);
  EXPECT_EQ(std::accumulate(data.begin(), data.end(), 0.0), total(card->ModelPage(2.0)));

  STOP_CONDITION manual{2, 0.0f};
  ASSERT_EQ(board.SetStopCondition(&manual), 1);
  ASSERT_EQ(board.StartMeasurement(0, 0), 1);
  // The manual condition never ends the run, so the poll limit does: 200 polls of 50 ms are the 10
  // s passed to the model below.
  EXPECT_EQ(PollUntilStopped(board, 200), 200);
  ASSERT_EQ(board.StopMeasurement(), 1);
  EXPECT_EQ(board.IsMeasuring(), 0);
  ASSERT_EQ(board.ReadData(data.data(), n), 1);
  EXPECT_EQ(std::accumulate(data.begin(), data.end(), 0.0), total(card->ModelPage(10.0)));
}

TEST_F(TCC900Test, ContinuedMeasurementAddsToTheHistogram) {
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  STOP_CONDITION time{1, 1.0f};
  ASSERT_EQ(board.SetStopCondition(&time), 1);
  ASSERT_EQ(board.StartMeasurement(0, 0), 1);
  PollUntilStopped(board);
  // Passing 1 keeps the counts, so two runs of 1 s add up to the model's page for 2 s.
  ASSERT_EQ(board.StartMeasurement(1, 0), 1);  // pause over: continue
  PollUntilStopped(board);
  std::vector<double> data(512);
  ASSERT_EQ(board.ReadData(data.data(), 512), 1);
  const auto model = card->ModelPage(2.0);
  EXPECT_TRUE(std::equal(model.begin(), model.end(), data.begin()));
  // Previous data are added to every read of a continued acquisition.
  std::vector<double> previous(512, 1.0);
  // StartAcquisition reports success as 0, whereas StartMeasurement and ReadData report it as 1.
  ASSERT_EQ(board.StartAcquisition(1, &previous), 0);
  ASSERT_EQ(board.ReadData(data.data(), 512), 1);
  // The card has no counts in the last channel, so the value read there is exactly the previous
  // data's 1.0.
  EXPECT_EQ(data[511], 1.0);
  // Erasing drops the previous data along with the histogram; otherwise the last channel would
  // still read 1.
  ASSERT_EQ(board.EraseData(1), 0);
  ASSERT_EQ(board.ReadData(data.data(), 512), 1);
  EXPECT_EQ(data[511], 0.0);
}

TEST_F(TCC900Test, RemovalMidAcquisitionEndsThePollAndFailsTheRead) {
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  STOP_CONDITION manual{2, 0.0f};
  ASSERT_EQ(board.SetStopCondition(&manual), 1);
  ASSERT_EQ(board.StartMeasurement(0, 0), 1);
  EXPECT_EQ(board.IsMeasuring(), 1);
  // The manual condition would keep this run going, so the 0 that follows is caused by the missing
  // card. A polling loop ends instead of waiting for ever.
  sim::tcc900::RemoveCard(cardPath);
  EXPECT_EQ(board.IsMeasuring(), 0);
  std::vector<double> data(512, -1);
  EXPECT_EQ(board.ReadData(data.data(), 512), 0);
  EXPECT_EQ(board.StopMeasurement(), 0);
  int rate = 0;
  EXPECT_EQ(board.GetCountingRate(&rate), 0);
}

TEST_F(TCC900Test, TimeRangeChangeReportsAFailedTacDac) {
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  // Makes the named setter answer with code 4 until it is set back to 0.
  card->FailSetter("SetTACDAC", 4);
  EXPECT_EQ(board.ApplyTimeRangeIndex(2), 4);
  // The same failure seen through two methods: ApplyTimeRangeIndex passes the card's code on,
  // while SetTimeRangeIndex turns it into 0 for failure.
  EXPECT_EQ(board.SetTimeRangeIndex(2), 0);
  card->FailSetter("SetTACDAC", 0);
  card->FailSetter("SetDelayIndex", 4);
  EXPECT_EQ(board.SetDelayIndex(3), 4);
  EXPECT_EQ(board.Setting().Delay, 0);  // a failed setter stores nothing
  EXPECT_EQ(board.CurrentCell()->Delay, 0);
}

TEST_F(TCC900Test, SettersMirrorIntoTheCurrentCell) {
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  ASSERT_TRUE(board.SetTimingSlot(3));
  ASSERT_EQ(board.ApplyTimeRangeIndex(5), 0);
  ASSERT_EQ(board.SetDelayIndex(7), 0);
  // A delay belongs to one range: slot 3, direction 0, range 5 takes the 7 and its neighbour,
  // range 4, keeps 0.
  EXPECT_EQ(board.Cell(3, 0, 5)->Delay, 7);
  EXPECT_EQ(board.Cell(3, 0, 4)->Delay, 0);
  const tagTCC900CFD start{-40, 1, 2}, stop{-20, 3, 4};
  ASSERT_EQ(board.SetCFDParams(&start, &stop), 0);
  // Unlike the delay, the CFD values go to all fourteen ranges of the current slot and direction.
  for (int r = 0; r < 14; ++r) EXPECT_FLOAT_EQ(board.Cell(3, 0, r)->StartCFD.Threshold, -40.0f) << r;
  ASSERT_EQ(board.SetReverseData(1), 0);
  // Switching direction moves to another set of cells, so the forward cell keeps its own 0.
  EXPECT_EQ(board.Cell(3, 1, 5)->NormalReverse, 1);
  EXPECT_EQ(board.Cell(3, 0, 5)->NormalReverse, 0);
}

TEST_F(TCC900Test, CellTimingSendsThreeCommandsOrFiveWithDebugTiming) {
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  for (int debug : {0, 1}) {
    board.m_DebugTiming = debug;
    // Drops the commands recorded by Initialize and by the previous pass, so that the exact list
    // and its order can be compared.
    card->ClearCalls();
    ASSERT_EQ(board.ApplyCellTiming(), 0);
    const std::vector<std::string> expected =
        debug
            ? std::vector<std::string>{"SetCFDParams", "SetInputFreqDividers", "SetTACDAC", "SetTACDAC", "SetTACTiming"}
            : std::vector<std::string>{"SetCFDParams", "SetInputFreqDividers", "SetTACDAC"};
    EXPECT_EQ(card->Calls(), expected) << debug;
  }
}

TEST_F(TCC900Test, TimingRecordsFillTheTable) {
  std::vector<CTimingSettingData> timings(2);
  // The position in the vector is the timing slot and the pair is indexed by direction, so -12
  // lands in the reverse cells of slot 1. The card tables below are indexed by direction, then
  // range.
  timings[1].StartThreshold = {-11, -12};
  timings[1].CardDelay[1][4] = 6;
  timings[1].CardStopDivider[0][13] = 3;
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.OpenCard(&timings), 1);
  EXPECT_FLOAT_EQ(board.Cell(1, 1, 0)->StartCFD.Threshold, -12.0f);
  EXPECT_EQ(board.Cell(1, 1, 4)->Delay, 6);
  EXPECT_EQ(board.Cell(1, 0, 13)->StopInputDivider, 3);
  // The flag marks a cell that was filled from a timing record.
  EXPECT_EQ(board.Cell(1, 0, 13)->UseStartCFDOffset, 1);
  EXPECT_EQ(board.Cell(2, 0, 0)->UseStartCFDOffset, 0);  // no record for slot 2
}

// A range the record holds values for that the card refuses, in either
// direction, is not served; a card left on one moves to the nearest served
// range and says so in the log.
TEST_F(TCC900Test, TimingServesARangeOnlyWithValuesTheCardTakes) {
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  CTimingSettingData t;
  // One refused value in either direction rules out the whole range. These four lines rule out 13,
  // 5, 7 and 8, by a divider that is too large, a delay one past the end and a negative delay.
  t.CardStartDivider[1][13] = 200;
  t.CardStopDivider[0][5] = 4;
  t.CardDelay[1][7] = kTCC900Delays;
  t.CardDelay[0][8] = -1;
  // The largest divider and the last delay index are still accepted, so range 2 stays served.
  t.CardStartDivider[0][2] = kTCC900MaxDivider;
  t.CardDelay[0][2] = kTCC900Delays - 1;
  // Runs one step past both ends, so that -1 and the range count itself are refused as well.
  for (int r = -1; r <= kTCC900TimeRanges; ++r)
    EXPECT_EQ(board.TimingServes(t, r), r >= 0 && r < kTCC900TimeRanges && r != 13 && r != 5 && r != 7 && r != 8) << r;
  // Gives the first range from the start that is not served, or the given end if there is none
  // before it. From 0 that is 5; from 9 the bound 13 or 12 comes back, since the end is not itself
  // examined.
  EXPECT_EQ(board.ServedRangeEnd(t, 0, kTCC900TimeRanges), 5);
  EXPECT_EQ(board.ServedRangeEnd(t, 9, 13), 13);
  EXPECT_EQ(board.ServedRangeEnd(t, 9, 12), 12);

  // The card can still be put on a range that the record does not serve; KeepRangeServed is what
  // moves it off.
  ASSERT_EQ(board.ApplyTimeRangeIndex(13), 0);
  EXPECT_TRUE(board.KeepRangeServed(t));
  EXPECT_EQ(board.GetTimeRangeIndex(), 12);
  ASSERT_EQ(board.ApplyTimeRangeIndex(8), 0);
  EXPECT_TRUE(board.KeepRangeServed(t));
  EXPECT_EQ(board.GetTimeRangeIndex(), 9) << "the shorter neighbour 7 is not served either";
  // A range that is already served stays as it is, and the answer is still true.
  EXPECT_TRUE(board.KeepRangeServed(t));
  EXPECT_EQ(board.GetTimeRangeIndex(), 9);
  // A stop divider of 9 in every forward range leaves nothing to move to, so the answer is false
  // and the card keeps its range.
  t.CardStopDivider[0].fill(9);
  EXPECT_FALSE(board.KeepRangeServed(t));
  EXPECT_EQ(board.GetTimeRangeIndex(), 9);
}

TEST_F(TCC900Test, RatesFollowTheDirection) {
  card->SetRates(40000, 1000);
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  int rate = 0;
  ASSERT_EQ(board.GetCountingRate(&rate), 1);
  EXPECT_EQ(rate, 1000);
  double ratio = 0;
  int over = 0;
  ASSERT_EQ(board.GetSignalRates(&ratio, 200, 999, &over), 0);
  // The 200 is taken off the photon rate before dividing: 800 / 40000 = 0.02. The limit is
  // compared with the rate before that subtraction, so 1000 against 999 sets over.
  EXPECT_DOUBLE_EQ(ratio, (1000.0 - 200) / 40000);
  EXPECT_EQ(over, 1);
  // In reverse the photons come on the start counter: the board reads it.
  ASSERT_EQ(board.SetReverseData(1), 0);
  ASSERT_EQ(board.GetCountingRate(&rate), 1);
  EXPECT_EQ(rate, 1000);
  ASSERT_EQ(board.GetSignalRates(&ratio, 200, 999, &over), 0);
  EXPECT_DOUBLE_EQ(ratio, (1000.0 - 200) / 40000);
  EXPECT_EQ(over, 1);
  card->SetRates(0, 1000);
  ASSERT_EQ(board.SetReverseData(0), 0);
  ASSERT_EQ(board.GetSignalRates(&ratio, 0, 5000, &over), 0);
  // With a reference rate of 0 the ratio is given as 0 instead of dividing by zero, and the call
  // still succeeds.
  EXPECT_EQ(ratio, 0.0);
  EXPECT_EQ(over, 0);
}

TEST_F(TCC900Test, DummyModeCountsWithoutTheKit) {
  WriteSettings("TCC900-TCC900", "DummyMode", "1");
  // Index 3 selects 4096 channels, the size of the buffer used below.
  WriteSettings("TCC900-TCC900", "NumChansIndex", "3");
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  EXPECT_EQ(board.ClearData(), 0);
  EXPECT_EQ(board.StartMeasurement(0, 0), 1);
  int falses = 0;
  for (int i = 0; i < 3000; ++i) falses += board.IsMeasuring() == 0;
  // Dummy mode reports the end of a measurement in one poll out of a thousand, here 3 in 3000.
  EXPECT_EQ(falses, 3);
  std::vector<double> data(4096);
  ASSERT_EQ(board.ReadData(data.data(), 4096), 1);
  // Far from a third of the page the synthetic increment is negative: those
  // channels stay at 0 instead of wrapping.
  EXPECT_EQ(data[4095], 0.0);
  EXPECT_GT(data[4096 / 3], 985.0);
  std::vector<double> first = data;
  ASSERT_EQ(board.StartMeasurement(0, 0), 1);
  ASSERT_EQ(board.ReadData(data.data(), 4096), 1);
  // A new start does not clear the dummy page, unlike the card's histogram; ClearData was called
  // at the top for that reason.
  EXPECT_GT(data[4096 / 3], first[4096 / 3]);  // counts keep adding up
  int rate = -1;
  ASSERT_EQ(board.GetCountingRate(&rate), 1);
  EXPECT_GE(rate, 0);
  EXPECT_LE(rate, 300);
}

TEST_F(TCC900Test, ReadsNeverGoPastThePageOrTheCallersCount) {
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  // The buffer is larger than the page and filled with -1, so an untouched element can be told
  // from a channel that was read as 0.
  std::vector<double> data(10000, -1.0);
  ASSERT_EQ(board.ReadData(data.data(), 10000), 1);
  EXPECT_EQ(data[511], 0.0);
  EXPECT_EQ(data[512], -1.0);  // only the card's 512 channels are written
}

TEST_F(TCC900Test, TextsAndLists) {
  // These texts and lists come from the board alone, without an opened card or settings that have
  // been read.
  CTCC900 board(&host, &clock);
  std::vector<std::string> names, units;
  std::vector<int> flags;
  board.GetTimeRangeList(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"2.5 ns", "5 ns", "10 ns", "20 ns", "50 ns", "100 ns", "200 ns", "500 ns",
                                             "1 us", "2 us", "5 us", "10 us", "20 us", "50 us"}));
  board.GetChannelCountList(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"512", "1024", "2048", "4096"}));
  ASSERT_EQ(board.GetStopConditionList(&names, &units, &flags), 1);
  EXPECT_EQ(names, (std::vector<std::string>{"Peak Count", "Time", "Manual"}));
  EXPECT_EQ(units, (std::vector<std::string>{"Counts", "s", ""}));
  // The flag is 1 for the conditions that have a unit for their value and 0 for Manual, which has
  // none.
  EXPECT_EQ(flags, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(board.GetReadInterval(), 50);
  EXPECT_EQ(board.GetTimeRange(), 2.5);
  EXPECT_EQ(board.GetStopValueIndexBase(), 0);
  // The name before any settings are read; after Initialize with an empty settings file it is
  // "Fluorescence".
  EXPECT_EQ(board.GetName(), "蛍光");
}

TEST_F(TCC900Test, DebugTimingAndNeverOpenedBoardsLeaveTheSettingsAlone) {
  {
    CTCC900 board(&host, &clock);
    // The inner block also runs the destructor before the file is looked for, so both ways of
    // closing are covered.
    EXPECT_EQ(board.Terminate(), 1);  // never initialised: no path, nothing written
  }
  EXPECT_FALSE(plat::FileExists(ini));
  CTCC900 board(&host, &clock);
  ASSERT_EQ(board.Initialize(), 1);
  board.m_DebugTiming = 1;
  // Terminate succeeds but saves nothing while debug timing is on. Calling it again with the flag
  // cleared does write the settings.
  ASSERT_EQ(board.Terminate(), 1);
  EXPECT_FALSE(plat::FileExists(ini));
  board.m_DebugTiming = 0;
  ASSERT_EQ(board.Terminate(), 1);
  EXPECT_EQ(plat::GetProfileString("TCC900-ETC", "QStopDelay", "", ini), "2");
}

TEST_F(TCC900Test, ACardThatFailedToOpenKeepsTheOperatorsSettings) {
  // Values unlike those the board would have by itself, such as the 2 for QStopDelay, so an
  // overwrite would be noticed.
  WriteSettings("TCC900-ETC", "QStopDelay", "77");
  WriteSettings("TCC900-TimeRange", "TimeRange", "7");
  card->FailInitialise(true);
  {
    CTCC900 board(&host, &clock);
    ASSERT_EQ(board.Initialize(), 0);
    // Closing a board that failed to open still reports success, but its record must not replace
    // what is in the file.
    EXPECT_EQ(board.Terminate(), 1);
  }  // the destructor writes nothing either
  EXPECT_EQ(plat::GetProfileString("TCC900-ETC", "QStopDelay", "", ini), "77");
  EXPECT_EQ(plat::GetProfileString("TCC900-TimeRange", "TimeRange", "", ini), "7");
}

}  // namespace
