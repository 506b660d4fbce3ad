/*
 * Checks the order and the values of the commands that TimingApply sends for the card, the TDC
 * module and the Parvel board. A RecordingTarget takes the place of the instrument and logs
 * commands as strings, while FillRecords gives the data manager numbers that reveal their record,
 * direction and time range. The table-driven test arranges both, runs one apply call and compares
 * its result and the whole log, so a missing, extra or moved command fails. Two smaller tests
 * cover the step from Parvel channel settings to table rows and the repetition frequency of a
 * clock index.
 */
#include "app/program/TimingApply.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/boards/Parvel.h"
#include "app/boards/TCC900.h"
#include "app/boards/TDC.h"
#include "app/instrument/Zantor.h"
#include "platform/core/numconv.h"

namespace {

using program::TimingApply;

// Writes down every command in order and keeps the state the commands set.
struct RecordingTarget : program::ITimingTarget {
  // The void setters, apart from StoreLightMode, write straight into this list: they keep their
  // place in the order but can't be made to fail.
  std::vector<std::string> sent;
  int lightMode = 0, extIndex = 0, startStop = 0, frequency = 18, cachedSource = 0, cachedLight = 0;
  int ledBefore = 3, cardRange = 2, tdcRange = 1, tdcMode = 0, parvelChannel = 1, parvelRange = 2;
  bool autoDelay = true, adjusting = false;
  double extFrequency = 0;
  // Entries match as prefixes, so "CKF" fails "CKF 1" and "CKF 12" alike.
  std::vector<std::string> failing;

  // Logs the command before deciding its result, so a failed one still shows in sent. 0 is success
  // and 4 an arbitrary error; the bool setters turn this into true or false.
  int Result(const std::string& cmd) {
    sent.push_back(cmd);
    for (const auto& f : failing)
      if (cmd.rfind(f, 0) == 0) return 4;
    return 0;
  }
  int LightMode() const override { return lightMode; }
  int ExternalIndex() const override { return extIndex; }
  int StartStopMode() const override { return startStop; }
  int ClockFrequency() const override { return frequency; }
  int CachedClockSource() const override { return cachedSource; }
  int CachedLightMode() const override { return cachedLight; }
  int LEDBeforeExternal() const override { return ledBefore; }
  bool AutoDelay() const override { return autoDelay; }
  // The two modes answer differently on purpose: CDS 11 and CDY 21 in a log show that reverse mode
  // was in force, 10 and 20 normal mode.
  int CachedTriggerTiming(int mode) const override { return mode == 1 ? 11 : 10; }
  int CachedTriggerDelay(int mode) const override { return mode == 1 ? 21 : 20; }
  void UseBoardRecord(int kind) override { sent.push_back("record " + std::to_string(kind)); }
  // Changes the state without a log entry, so the expected lists don't show this call.
  void StoreLightMode(int mode) override {
    lightMode = mode;
    cachedLight = mode;
  }
  int SetClockSource(int s) override {
    const int r = Result("CKS " + std::to_string(s));
    // State moves only on success, here and in the frequency and start/stop setters, so a read
    // after a failed command still gives the old value.
    if (r == 0) cachedSource = s;
    return r;
  }
  int SelectLED(int p) override { return Result("LED " + std::to_string(p)); }
  int MoveFilter(int p) override { return Result("FIL " + std::to_string(p)); }
  int SetClockFrequency(int i) override {
    const int r = Result("CKF " + std::to_string(i));
    if (r == 0) frequency = i;
    return r;
  }
  int SetStartStopMode(int m) override {
    const int r = Result("SSS " + std::to_string(m));
    if (r == 0) startStop = m;
    return r;
  }
  int SetTriggerTiming(int v) override { return Result("CDS " + std::to_string(v)); }
  int SetTriggerDelay(int v) override { return Result("CDY " + std::to_string(v)); }
  int CardTimeRange() const override { return cardRange; }
  void CardSetReverse(int r) override { sent.push_back("card reverse " + std::to_string(r)); }
  bool CardSetCFD(float a, float b, float c, float d) override {
    return Result(plat::Format("card CFD %.1f %.1f %.1f %.1f", a, b, c, d)) == 0;
  }
  bool CardSetTACDAC(int o1, int o2) override { return Result(plat::Format("card DAC %d %d", o1, o2)) == 0; }
  bool CardSetTACTiming(int r) override { return Result("card TAC " + std::to_string(r)) == 0; }
  bool CardSetDelayIndex(int i) override { return Result("card delay " + std::to_string(i)) == 0; }
  bool CardSetDividers(int a, int b) override { return Result(plat::Format("card dividers %d %d", a, b)) == 0; }
  void CardSetTimingSlot(int s) override { sent.push_back("card slot " + std::to_string(s)); }
  void Pause(int ms) override { sent.push_back("pause " + std::to_string(ms)); }
  int TdcTimeRange() const override { return tdcRange; }
  int TdcMeasureMode() const override { return tdcMode; }
  void TdcSetDirection(int d, int r) override { sent.push_back(plat::Format("tdc direction %d range %d", d, r)); }
  void TdcSetRepetitionFrequency(double hz) override { sent.push_back(plat::Format("tdc repetition %g", hz)); }
  double RepetitionFrequencyOfExternalLight() const override { return extFrequency; }
  bool TdcApplyThreshold() override { return Result("tdc thresholds") == 0; }
  bool TdcAdjustActive() const override { return adjusting; }
  void TdcStoreAdjust(double offset, int d, int r) override {
    sent.push_back(plat::Format("tdc adjust %g direction %d range %d", offset, d, r));
  }
  int ParvelChannel() const override { return parvelChannel; }
  int ParvelTimeRange() const override { return parvelRange; }
};

// A data manager with timing records whose values tell where they came from.
void FillRecords(CDataManager& dm) {
  // base marks the record a value came from: 1000 card LED, 2000 TDC LED, 3000 card external
  // light, 4000 TDC external light. p is the direction, 0 normal and 1 reverse, and r is the time
  // range.
  auto fill = [](CTimingSettingData& t, int base) {
    for (int p = 0; p < 2; ++p) {
      // With base 1000 and p 1 the four values are 1001.5, 1002.5, 1003.5 and 1004.5. The card CFD
      // command puts both start values first, which is why the reverse case expects 1001.5 1003.5
      // 1002.5 1004.5.
      t.StartThreshold[p] = static_cast<float>(base + p + 0.5);
      t.StopThreshold[p] = static_cast<float>(base + p + 1.5);
      t.StartZeroC[p] = static_cast<float>(base + p + 2.5);
      t.StopZeroC[p] = static_cast<float>(base + p + 3.5);
      for (int r = 0; r < 14; ++r) {
        // Base 1000, reverse, range 2 gives 1000 + 100 + 2 = 1102, and 1152 for the second offset.
        t.CardOffset1[p][r] = base + 100 * p + r;
        t.CardOffset2[p][r] = base + 100 * p + r + 50;
        t.CardDelay[p][r] = p * 10 + r % 10;
        t.CardStartDivider[p][r] = static_cast<uint8_t>(p + 1);
        t.CardStopDivider[p][r] = static_cast<uint8_t>(p + 2);
        t.ZantorDelayTiming[p][r] = p;
        // The base is scaled down to keep delays small: base 1000, reverse, range 2 gives 10 + 10
        // + 2 = 22, the CDY that ends the first case.
        t.ZantorDelay[p][r] = base / 100 + 10 * p + r;
      }
      for (int r = 0; r < 100; ++r) {
        // Runs opposite to the card's timing above, so a card column read for the TDC would show
        // up as the wrong CDS.
        t.TDCZantorDelayTiming[p][r] = 1 - p;
        t.TDCZantorDelay[p][r] = 30 + 10 * p + r;
      }
    }
    // Ranges 0, 1 and 2 get 16, 17 and 18, which lie just below, on and just above the threshold
    // of 17 set further down.
    for (int r = 0; r < 100; ++r) t.ZantorFreq[r] = 16 + r % 3;
    // -1 means no filter of its own for that LED; the wheel then goes to the LED number plus one.
    // Only LED 2 has an entry, position 6.
    for (int i = 0; i < 8; ++i) t.FilterLED[i] = -1;
    t.FilterLED[2] = 6;
    t.Filter = 1;
    t.FilterLife = 2;
    t.FilterSpect = 3;
    t.ChangingFrequencyMmodeSingle = 17;
    // These are clock indexes, where a larger index is a lower frequency, so Max holds the smaller
    // number.
    t.ExtLightMax = 5;
    t.ExtLightMin = 20;
  };
  fill(*dm.EditBoardLEDTiming(), 1000);
  fill(*dm.EditTDCLEDTiming(), 2000);
  // The table must be sized before entry 1 is filled. With two entries, index 5 in a later case
  // has no record.
  dm.EditBoardExtLightTable()->resize(2);
  fill((*dm.EditBoardExtLightTable())[1], 3000);
  (*dm.EditBoardExtLightTable())[1].TrigType = 1;
  dm.EditTDCExtLightTable()->resize(1);
  fill((*dm.EditTDCExtLightTable())[0], 4000);
  auto s = dm.EditSettings();
  // Range 2 alone gets index 1, which calls for reverse mode; index 12 in the others stays in
  // normal mode.
  for (int r = 0; r < 14; ++r) s->TimerangeFreq[r] = r == 2 ? 1 : 12;
  // 24 lies beyond ExtLightMin, 20, so the Parvel case shows the limit at work: it expects CKF 20.
  for (auto& row : s->ParvelTimerangeFreq) row.fill(24);
  for (auto& row : s->ParvelTimerangeDelayVal) row.fill(7);
  for (auto& row : s->ParvelTimerangeDelayTiming) row.fill(1);
}

// One scenario: arrange adjusts the target and the records, apply makes the call under test, and
// result and sent are what must come out.
struct Golden {
  const char* name;
  std::function<void(RecordingTarget&, CDataManager&)> arrange;
  std::function<bool(TimingApply&)> apply;
  bool result;
  std::vector<std::string> sent;
};

TEST(TimingApply, CommandsSentForEachBoardAndLight) {
  const std::vector<Golden> cases = {
      {"card, LED, frequency index 1 of its range: reverse mode",
       [](RecordingTarget&, CDataManager& dm) { dm.EditSettings()->UseBoard = 0; },
       [](TimingApply& a) { return a.ApplyTimingCard(true, true); },
       true,
       {"record 0", "CKF 1", "SSS 1", "CDS 11", "CDY 21", "card reverse 1", "card CFD 1001.5 1003.5 1002.5 1004.5",
        "card DAC 1102 1152", "card TAC 2", "pause 100", "card delay 12", "card dividers 2 3", "CDS 1", "CDY 22"}},
      {"card, back from external light to the LED used before, spectrum filter of its LED",
       [](RecordingTarget& t, CDataManager& dm) {
         // The last light was external while lightMode is already 0 for the LED, so LED 3, taken
         // from ledBefore, has to be selected again before the filter moves.
         t.cachedLight = 1;
         t.cardRange = 3;
         dm.EditSpectMeasCond(0)->LEDSelect = 2;
       },
       [](TimingApply& a) {
         // Makes the spectrum condition the source of the LED number. The first case leaves this
         // call out and expects no FIL.
         a.SetMeasType(0);
         return a.ApplyTimingCard(true, true);
       },
       true,
       {"record 0", "LED 3", "FIL 6", "CKF 12", "SSS 0", "CDS 10", "CDY 20", "card reverse 0",
        "card CFD 1000.5 1002.5 1001.5 1003.5", "card DAC 1003 1053", "card TAC 3", "pause 100", "card delay 3",
        "card dividers 1 2", "CDS 0", "CDY 13"}},
      {"card, LED whose filter is -1: LED 6 moves the wheel to 7",
       [](RecordingTarget& t, CDataManager& dm) {
         t.cardRange = 3;
         dm.EditSpectMeasCond(0)->LEDSelect = 6;
       },
       [](TimingApply& a) {
         a.SetMeasType(0);
         // The first argument lets the filter move; the second, false here, leaves out the CKF
         // command.
         return a.ApplyTimingCard(true, false);
       },
       true,
       {"record 0", "FIL 7", "SSS 0", "CDS 10", "CDY 20", "card reverse 0", "card CFD 1000.5 1002.5 1001.5 1003.5",
        "card DAC 1003 1053", "card TAC 3", "pause 100", "card delay 3", "card dividers 1 2", "CDS 0", "CDY 13"}},
      {"card, external light with its trigger type: clock source, LED 8, no start/stop command",
       [](RecordingTarget& t, CDataManager&) {
         t.lightMode = 2;
         t.extIndex = 1;
         // No SSS is sent for this light, and the values come from the reverse column: CDY is 3000
         // / 100 + 10 + 3 = 43.
         t.startStop = 1;
         t.cardRange = 3;
       },
       [](TimingApply& a) { return a.ApplyTimingCard(false, false); },
       true,
       {"record 0", "CKS 1", "LED 8", "card reverse 1", "card CFD 3001.5 3003.5 3002.5 3004.5", "card DAC 3103 3153",
        "card TAC 3", "pause 100", "card delay 13", "card dividers 2 3", "CDS 1", "CDY 43"}},
      {"external light index without a record: nothing is sent",
       [](RecordingTarget& t, CDataManager&) {
         t.lightMode = 1;
         t.extIndex = 5;
       },
       [](TimingApply& a) { return a.ApplyTimingCard(true, true); },
       false,
       {"record 0"}},
      {"a failing command clears the result, the rest is still sent",
       [](RecordingTarget& t, CDataManager&) {
         // The CKF failure makes the call return false, yet the sequence runs on to its last CDY.
         t.failing = {"CKF"};
         t.cardRange = 3;
       },
       [](TimingApply& a) { return a.ApplyTimingCard(false, true); },
       false,
       {"record 0", "CKF 12", "SSS 0", "CDS 10", "CDY 20", "card reverse 0", "card CFD 1000.5 1002.5 1001.5 1003.5",
        "card DAC 1003 1053", "card TAC 3", "pause 100", "card delay 3", "card dividers 1 2", "CDS 0", "CDY 13"}},
      {"TDC module, LED: always normal mode, direction from the threshold (equal counts as reverse)",
       [](RecordingTarget& t, CDataManager& dm) {
         // The direction picks the column of the TDC table while SSS stays 0: direction 1 at range
         // 1 gives CDY 30 + 10 + 1 = 41.
         dm.EditSettings()->UseBoard = 2;
         t.tdcRange = 1;  // ZantorFreq 17 = the threshold
       },
       [](TimingApply& a) { return a.ApplyTimingTdc(false, true, true); },
       true,
       {"record 2", "CKF 17", "SSS 0", "CDS 10", "CDY 20", "tdc direction 1 range 1", "pause 100", "tdc repetition 20",
        "CDS 0", "CDY 41", "tdc thresholds"}},
      {"TDC module, a lower frequency than the threshold: forward",
       [](RecordingTarget& t, CDataManager& dm) {
         dm.EditSettings()->UseBoard = 2;
         // Index 18 is 10 Hz against 20 Hz at the threshold, so the direction is 0. With the last
         // argument false, CDS 0 and CDY 0 go out in place of the table's 1 and 32.
         t.tdcRange = 2;  // ZantorFreq 18
       },
       [](TimingApply& a) { return a.ApplyTimingTdc(false, true, false); },
       true,
       {"record 2", "CKF 18", "SSS 0", "CDS 10", "CDY 20", "tdc direction 0 range 2", "pause 100", "tdc repetition 10",
        "CDS 0", "CDY 0", "tdc thresholds"}},
      {"TDC module adjusting: the adjustment copy's offset and trigger, whatever the trigger flag",
       [](RecordingTarget& t, CDataManager& dm) {
         dm.EditSettings()->UseBoard = 2;
         t.tdcRange = 1;
         t.adjusting = true;
         // The adjustment copy is indexed by direction, then range. Its 1 and 33 replace the
         // table's 0 and 41.
         dm.EditTDCAdjustTiming()->TDCOffset[1][1] = 2.5;
         dm.EditTDCAdjustTiming()->TDCZantorDelayTiming[1][1] = 1;
         dm.EditTDCAdjustTiming()->TDCZantorDelay[1][1] = 33;
       },
       [](TimingApply& a) { return a.ApplyTimingTdc(false, true, false); },
       true,
       {"record 2", "CKF 17", "SSS 0", "CDS 10", "CDY 20", "tdc direction 1 range 1", "pause 100", "tdc repetition 20",
        "tdc adjust 2.5 direction 1 range 1", "CDS 1", "CDY 33", "tdc thresholds"}},
      {"TDC module, Easy Measurement of anisotropy: the filter of the anisotropy condition's LED",
       [](RecordingTarget& t, CDataManager& dm) {
         dm.EditSettings()->UseBoard = 2;
         dm.EditSettings()->MeasType = 1;
         dm.EditAniSMCondition()->LEDSelect = 2;
         // A different LED in the other condition exposes a mix-up: LED 3 has no filter entry and
         // would send FIL 4, not 6.
         dm.EditSMCondition(2)->LEDSelect = 3;
         t.tdcRange = 2;
       },
       [](TimingApply& a) {
         a.SetMeasType(9);
         return a.ApplyTimingTdc(true, false, true);
       },
       true,
       {"record 2", "FIL 6", "SSS 0", "CDS 10", "CDY 20", "tdc direction 0 range 2", "pause 100", "tdc repetition 10",
        "CDS 1", "CDY 32", "tdc thresholds"}},
      {"Parvel board: timing from the timing table, delay from the delay table, frequency within the LED's bounds",
       [](RecordingTarget&, CDataManager& dm) {
         dm.EditSettings()->UseBoard = 1;
         dm.EditSettings()->BoardConfig = 1;
       },
       [](TimingApply& a) { return a.ApplyTimingParvel(true); },
       true,
       {"record 1", "CDS 1", "CDY 7", "card reverse 0", "card CFD 1000.5 1002.5 1001.5 1003.5", "CKF 20"}},
  };
  for (const Golden& g : cases) {
    SCOPED_TRACE(g.name);
    // Fresh records and a fresh target per case keep one arrangement from leaking into the next.
    CDataManager dm;
    FillRecords(dm);
    RecordingTarget target;
    g.arrange(target, dm);
    TimingApply apply(dm, target);
    EXPECT_EQ(g.apply(apply), g.result);
    EXPECT_EQ(target.sent, g.sent);
  }
}

// The Parvel board counts its channel settings from 4 (512 channels); the
// timing tables have one row per setting from 0.
TEST(TimingApply, ParvelChannelSettingIsTheRowOfTheTables) {
  CDataManager dm;
  CZantor zantor;
  CTCC900 card(nullptr);
  CTDC tdc(nullptr);
  CParvel parvel(nullptr);
  program::ZantorTimingTarget target(zantor, dm, card, tdc, &parvel);
  for (int index : {4, 5, 6, 7}) {
    // Settings 4 to 7 must come out as rows 0 to 3.
    parvel.SetChannelIndex(index);
    EXPECT_EQ(target.ParvelChannel(), index - 4) << index;
  }
  parvel.SetTimeRangeIndex(3);
  EXPECT_EQ(target.ParvelTimeRange(), 3);
  // Without a Parvel board the channel falls back to row 0.
  program::ZantorTimingTarget withoutBoard(zantor, dm, card, tdc);
  EXPECT_EQ(withoutBoard.ParvelChannel(), 0);
}

// Indexes run from 0, the fastest, to 26; one step outside at either end gives 0 instead of a
// frequency.
TEST(TimingApply, RepetitionFrequencies) {
  EXPECT_EQ(program::RepetitionFrequencyOf(0), 10000000.0);
  EXPECT_EQ(program::RepetitionFrequencyOf(18), 10.0);
  EXPECT_EQ(program::RepetitionFrequencyOf(26), 0.02);
  EXPECT_EQ(program::RepetitionFrequencyOf(27), 0.0);
  EXPECT_EQ(program::RepetitionFrequencyOf(-1), 0.0);
}

}  // namespace
