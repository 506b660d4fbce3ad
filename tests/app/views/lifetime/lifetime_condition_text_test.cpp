// The measurement condition shown for a decay of each board.
#include "tests/app/views/lifetime/lifetime_view_test_support.h"

namespace {

using namespace lifetime_view_test;

// Board facts a TDC decay without its own range name is shown with.
class TdcInfo : public ICountingBoardInfo {
 public:
  // The three overrides are fixed answers, so the expected texts of the TDC cases depend on
  // nothing but the case's own edit and the setup record.
  int GetStopValueIndexBase() const override { return 0; }
  int GetMeasureModeOf(int i) const override { return i == 1 ? 0 : 1; }
  // Index 1 picks "b", the TimeRange that "TDC range from the board" expects. The multi-stop case
  // sets TimeRangeName, and its text shows that name instead of one of these.
  void GetTimeRangeList(std::vector<std::string>& names) const override { names = {"a", "b"}; }
};

TEST(LifetimeConditionText, EachBoardsCompositionAndUnknownIndexes) {
  const std::vector<std::string> leds = {"LED 280", "LED 340"};
  CLifetimeProfData base;
  // A reference into base, so the assignments below fill the record that each case copies before
  // editing it.
  CMeasCondition& c = base.MeasCondition;
  c.MeasDate = "2026/12/15 10:00:00";
  c.StagePositionValid = 1;
  c.StagePositionX = 1.5;
  c.StagePositionY = -2;
  c.ExcitationMode = 0;
  // An index into leds: 1 gives "LED 340", and the text adds " nm" after the name.
  c.LEDSelect = 1;
  c.EmissionWavelength = 450;
  c.TimeRangeIndex = 2;
  c.StopConditionIndex = 0;
  c.StopConditionValue = 1000;
  c.FrequencySelect = 3;
  // Printed divided by 1000, so 2500 reads "2.5".
  c.MeasTime = 2500;
  c.IrisPosition = 5;
  // The rates are stored as fractions and printed as percentages with three decimals: 0.125 reads
  // 12.500 and 0.5 reads 50.000.
  c.SignalRate1 = 0.125;
  c.SignalRate2 = 0.5;
  c.TriggerNumber = 3;
  c.CycleCount = 7;
  // The two lines shared by the cases that leave date, stage and wavelengths alone. Cases that
  // change one of those spell the lines out, and the last case cuts this string at "StagePos" to
  // put its own date in front.
  const std::string head =
      "Acquisition Date = 2026/12/15 10:00:00\r\nStagePos = (1.500,-2.000), Excitation WL = LED 340 nm, "
      "Emission WL = 450 nm\r\n";
  CTDCSetupData setup;
  // The mode selects the entry of m_DataUpdate: mode 2 reads the 250 set below, which the
  // multi-stop case expects as its Trigger Number in place of the record's 3.
  setup.m_DataUpdateMode = 2;
  setup.m_DataUpdate[2] = 250;
  TdcInfo tdc;
  struct Case {
    const char* name;
    std::function<void(CMeasCondition&)> edit;
    ConditionTextContext context;
    std::string want;
  };
  const Case cases[] = {
      {"card",
       [](CMeasCondition&) {},
       {},
       head + "TimeRange = 10 ns, StopCondition = Peak Count(1000), Frequency = 1 MHz\r\nMeas. Time = 2.5\r\n"
              "Iris = 005, Counting Rate = 12.500/50.000\r\n"},
      {"card, manual stop, external light",
       [](CMeasCondition& m) {
         // Stop index 2 drops the "(1000)" part. Excitation mode 2 takes wavelength and frequency
         // from the external fields, so FrequencySelect is ignored and 2e6 Hz reads "2.000 MHz".
         // An invalid stage position removes the StagePos part altogether.
         m.StopConditionIndex = 2;
         m.ExcitationMode = 2;
         m.ExternalExcitationWavelength = 405;
         m.ExternalFrequency = 2e6;
         m.StagePositionValid = 0;
       },
       {},
       "Acquisition Date = 2026/12/15 10:00:00\r\nExcitation WL = 405 nm, Emission WL = 450 nm\r\nTimeRange = 10 "
       "ns, StopCondition = Manual, Frequency = 2.000 MHz\r\nMeas. Time = 2.5\r\nIris = 005, Counting Rate = "
       "12.500/50.000\r\n"},
      {"photon counting",
       [](CMeasCondition& m) {
         // This board looks up its time range and stop condition in its own way, and its last line
         // ends in trigger and cycle counts instead of the counting rates.
         m.BoardType = BOARD_KIND_PARVEL;
         m.ChannelMode = 4;
         m.TimeRangeIndex = 1;
       },
       {},
       head + "TimeRange = 51.10us, StopCondition = Peak Count(1000), Frequency = 1 MHz\r\nMeas. Time = 2.5\r\n"
              "Iris = 005, Trigger Number = 3, Number of Cycle = 7\r\n"},
      {"photon counting, single shot",
       [](CMeasCondition& m) {
         m.BoardType = BOARD_KIND_PARVEL;
         m.ChannelMode = 4;
         m.TimeRangeIndex = 1;
         // Single Shot shows no stop value, and it also leaves the Trigger Number out of the last
         // line while the cycle count stays.
         m.StopConditionIndex = 4;
       },
       {},
       head + "TimeRange = 51.10us, StopCondition = Single Shot, Frequency = 1 MHz\r\nMeas. Time = 2.5\r\n"
              "Iris = 005, Number of Cycle = 7\r\n"},
      {"TDC multi-stop range of its own",
       [](CMeasCondition& m) {
         // With TDCMode 1 the manual stop is index 3, whereas the TDC case below reaches "Manual"
         // with index 2. The multi-stop mode also swaps the counting rates for trigger and cycle
         // counts.
         m.BoardType = BOARD_KIND_TDC;
         m.TimeRangeName = "50 ns";
         m.TDCMode = 1;
         m.StopConditionIndex = 3;
       },
       {&tdc, &setup, false},
       head + "TimeRange = 50 ns, StopCondition = Manual, Frequency = 1 MHz\r\nMeas. Time = 2.5\r\n"
              "Iris = 005, Trigger Number = 250, Number of Cycle = 7\r\n"},
      {"TDC range from the board",
       [](CMeasCondition& m) {
         m.BoardType = BOARD_KIND_TDC;
         m.TimeRangeIndex = 1;
         m.StopConditionIndex = 2;
       },
       {&tdc, &setup, false},
       head + "TimeRange = b, StopCondition = Manual, Frequency = 1 MHz\r\nMeas. Time = 2.5\r\n"
              "Iris = 005, Counting Rate = 12.500/50.000\r\n"},
      {"indexes outside their tables",
       [](CMeasCondition& m) {
         // Each index misses its table, on the high side or, for the frequency, below zero. The
         // text then says "Unknown" rather than reading out of range, the stop value is still
         // appended, and an empty date prints as a single blank.
         m.LEDSelect = 5;
         m.TimeRangeIndex = 40;
         m.StopConditionIndex = 7;
         m.FrequencySelect = -1;
         m.StagePositionValid = 0;
         m.MeasDate.clear();
       },
       {},
       "Acquisition Date =  \r\nExcitation WL = Unknown nm, Emission WL = 450 nm\r\nTimeRange = Unknown, "
       "StopCondition = Unknown(1000), Frequency = Unknown\r\nMeas. Time = 2.5\r\nIris = 005, Counting Rate = "
       "12.500/50.000\r\n"},
      {"old data", [](CMeasCondition& m) { m.Version = 0; }, {}, "Vesmar Old Type Data"},
      {"old data over the rate",
       [](CMeasCondition& m) { m.Version = 0; },
       {nullptr, nullptr, true},
       "Counting Rate Over\r\nVesmar Old Type Data"},
      // A name from the file is an argument, never a format.
      {"format text in a name",
       [](CMeasCondition& m) { m.MeasDate = "%s%n%d"; },
       {},
       "Acquisition Date = %s%n%d\r\n" + head.substr(head.find("StagePos")) +
           "TimeRange = 10 ns, StopCondition = Peak Count(1000), Frequency = 1 MHz\r\nMeas. Time = 2.5\r\n"
           "Iris = 005, Counting Rate = 12.500/50.000\r\n"},
  };
  for (const Case& k : cases) {
    // A fresh copy per case keeps one case's edits from leaking into the next.
    CLifetimeProfData p = base;
    k.edit(p.MeasCondition);
    std::string text;
    // The return value is 1 for every case, also when old data or unknown indexes replace the
    // normal text.
    EXPECT_EQ(GetLifetimeConditionText(p, text, leds, k.context), 1);
    EXPECT_EQ(text, k.want) << k.name;
  }
}

}  // namespace
