/*
 * Checks the records that hold measured curves and the texts made from their measuring conditions.
 * GetFileNameParts turns a condition into the pieces of a data-set name, and GetConditionText
 * builds the description of an anisotropy row; both map stored indexes to names through tables
 * chosen by board and mode. The tests compare exact text, spacing included, and walk indexes past
 * both ends, because an index from a file may lie outside its table. The two kinds of text follow
 * separate stop tables, so the same index can read differently. The remaining tests cover
 * resizing, time scaling and assignment.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "records_test_support.h"
#include "app/data/ProfileData.h"

using namespace records_test;

namespace {

// LEDSelect is an index into this list, so 0 to 2 are valid and 3 is the first one past the end.
const std::vector<std::string> kLeds{"375", "405", "450"};

struct Parts {
  std::string ex, em, tr, sc, rate;
};

Parts LifetimeParts(const CMeasCondition& c, const ICountingBoardInfo* board = nullptr,
                    std::vector<std::string> tdcNames = {}) {
  CLifetimeProfData p;
  p.MeasCondition = c;
  p.TDCRangeNames = std::move(tdcNames);
  // A dash in each part makes it visible when the call leaves one untouched, as it does with tr
  // for an unknown board.
  Parts out{"-", "-", "-", "-", "-"};
  EXPECT_EQ(p.GetFileNameParts(out.ex, out.em, out.tr, out.sc, out.rate, kLeds, board), 1);
  return out;
}

// The fixed fields give a known outcome for the parts a test does not vary: LED 1 reads Ex405 nm,
// frequency 18 reads R10 Hz and 520.4 is rounded to Em520.
CMeasCondition Cond(int board, int timeRange, int stop, float value) {
  CMeasCondition c;
  c.BoardType = board;
  c.TimeRangeIndex = timeRange;
  c.StopConditionIndex = stop;
  c.StopConditionValue = value;
  c.ExcitationMode = 0;
  c.LEDSelect = 1;
  c.FrequencySelect = 18;
  c.EmissionWavelength = 520.4;
  return c;
}

TEST(LifetimeProfData, FileNamePartsOfEachBoard) {
  Parts p = LifetimeParts(Cond(BOARD_KIND_TCC900, 4, 0, 10000));
  EXPECT_EQ(p.ex, "Ex405 nm");
  EXPECT_EQ(p.em, "Em520");
  EXPECT_EQ(p.tr, "TR50 ns");
  EXPECT_EQ(p.sc, "SCPeak(10000)");
  EXPECT_EQ(p.rate, "R10 Hz");

  // Mode 2 takes wavelength and frequency from the external fields instead of the LED and
  // frequency tables, and prints the wavelength without a unit. 12.25 is exact in a float, so one
  // decimal is a true tie; it goes to the even digit and gives 12.2.
  CMeasCondition ext = Cond(BOARD_KIND_TCC900, 13, 1, 12.25f);
  ext.ExcitationMode = 2;
  ext.ExternalExcitationWavelength = 633.0;
  ext.ExternalFrequency = 2000.0;
  p = LifetimeParts(ext);
  EXPECT_EQ(p.ex, "Ex633");
  EXPECT_EQ(p.rate, "R2000Hz");
  EXPECT_EQ(p.tr, "TR50 us");
  EXPECT_EQ(p.sc, "SCTime(12.2)");

  struct StopCase {
    int board, stop;
    const char* sc;
  };
  // The same index means different things per board: 2 is manual on the first board but a counted
  // stop on the second, where manual is 3. Manual and single-shot stops carry no value in
  // brackets.
  const StopCase stops[] = {
      {BOARD_KIND_TCC900, 2, "SCManual"},       {BOARD_KIND_TCC900, 3, "SCUnknown"},
      {BOARD_KIND_PARVEL, 2, "SCMeasCount(7)"}, {BOARD_KIND_PARVEL, 3, "SCManual"},
      {BOARD_KIND_PARVEL, 4, "SCSingleShot"},   {BOARD_KIND_PARVEL, 5, "SCCursor1(7)"},
      {BOARD_KIND_PARVEL, 6, "SCUnknown"},      {BOARD_KIND_PARVEL, -1, "SCUnknown"},
  };
  for (const StopCase& s : stops) {
    CMeasCondition c = Cond(s.board, 0, s.stop, 7);
    c.ChannelMode = 5;
    EXPECT_EQ(LifetimeParts(c).sc, s.sc) << s.board << "/" << s.stop;
  }

  CMeasCondition parvel = Cond(BOARD_KIND_PARVEL, 1, 0, 1);
  parvel.ChannelMode = 4;
  EXPECT_EQ(LifetimeParts(parvel).tr, "TR51.10us");
  parvel.ChannelMode = 7;
  parvel.TimeRangeIndex = 8;
  EXPECT_EQ(LifetimeParts(parvel).tr, "TR52.21 ms");
}

TEST(LifetimeProfData, TdcDecaysTakeTheirRangeAndModeFromTheRecordOrTheBoard) {
  FakeBoard board;
  board.modes = {0, 1, 2};
  // Index 9 lies outside the two names passed in, yet the range is found: a TimeRangeName in the
  // record goes before the list, and TDCMode then selects the stop table. In mode 1, stop 4 is the
  // cursor.
  CMeasCondition named = Cond(BOARD_KIND_TDC, 9, 4, 3);
  named.TimeRangeName = "100 ns";
  named.TDCMode = 1;
  Parts p = LifetimeParts(named, &board, {"a", "b"});
  EXPECT_EQ(p.tr, "TR100 ns");
  EXPECT_EQ(p.sc, "SCCursor1(3)");

  // Without a stored name, TimeRangeIndex picks both the range name from the list and the mode
  // from the board, so index 1 gives 50 ns and mode 1.
  CMeasCondition unnamed = Cond(BOARD_KIND_TDC, 1, 5, 42);
  p = LifetimeParts(unnamed, &board, {"25 ns", "50 ns"});
  EXPECT_EQ(p.tr, "TR50 ns");
  EXPECT_EQ(p.sc, "SCMeasCount(42)") << "mode 1 from the board";
  unnamed.StopConditionIndex = 2;
  EXPECT_EQ(LifetimeParts(unnamed, &board, {"25 ns", "50 ns"}).sc, "SCMeasCount(42)");
  unnamed.TimeRangeIndex = 2;
  // Stop 3 is the cursor in mode 2 but manual in mode 1, so the text shows that the mode followed
  // the changed range index.
  unnamed.StopConditionIndex = 3;
  EXPECT_EQ(LifetimeParts(unnamed, &board, {"a", "b", "c"}).sc, "SCCursor1(42)") << "mode 2";
}

TEST(LifetimeProfData, IndexesFromFilesOutsideTheirTablesGiveUnknown) {
  FakeBoard board;
  board.modes = {0};
  struct Case {
    CMeasCondition c;
    std::vector<std::string> tdcNames;
    Parts expected;
  };
  // Range 14 is one past the last range of this board and LED 3 one past the list. The emission
  // and stop parts stay normal, so one bad index does not spoil the others.
  CMeasCondition led = Cond(BOARD_KIND_TCC900, 14, 0, 1);
  led.LEDSelect = 3;
  led.FrequencySelect = 27;
  CMeasCondition negative = Cond(BOARD_KIND_TCC900, -1, 0, 1);
  negative.LEDSelect = -1;
  negative.FrequencySelect = -1;
  CMeasCondition parvel = Cond(BOARD_KIND_PARVEL, 9, 0, 1);
  parvel.ChannelMode = 4;
  CMeasCondition parvelMode = Cond(BOARD_KIND_PARVEL, 0, 0, 1);
  parvelMode.ChannelMode = 1;  // a legacy channel-count index
  // Stop 0 is the peak stop in modes 0 to 2, so SCUnknown here comes from the missing mode alone.
  CMeasCondition tdc = Cond(BOARD_KIND_TDC, 5, 0, 1);
  const Case cases[] = {
      {led, {}, {"ExUnknown nm", "Em520", "TRUnknown", "SCPeak(1)", "RUnknown"}},
      {negative, {}, {"ExUnknown nm", "Em520", "TRUnknown", "SCPeak(1)", "RUnknown"}},
      {parvel, {}, {"Ex405 nm", "Em520", "TRUnknown", "SCPeak(1)", "R10 Hz"}},
      {parvelMode, {}, {"Ex405 nm", "Em520", "TRUnknown", "SCPeak(1)", "R10 Hz"}},
      // A range the module does not know: no name and no mode.
      {tdc, {"a"}, {"Ex405 nm", "Em520", "TRUnknown", "SCUnknown", "R10 Hz"}},
  };
  for (const Case& k : cases) {
    const Parts p = LifetimeParts(k.c, &board, k.tdcNames);
    EXPECT_EQ(p.ex, k.expected.ex);
    EXPECT_EQ(p.em, k.expected.em);
    EXPECT_EQ(p.tr, k.expected.tr);
    EXPECT_EQ(p.sc, k.expected.sc);
    EXPECT_EQ(p.rate, k.expected.rate);
  }
  CMeasCondition other = Cond(5, 0, 0, 1);
  EXPECT_EQ(LifetimeParts(other).tr, "-") << "another board leaves tr";
  // The list does hold a name for range 0, but without a board there is no mode to choose a stop
  // table.
  EXPECT_EQ(LifetimeParts(Cond(BOARD_KIND_TDC, 0, 0, 1), nullptr, {"x"}).sc, "SCUnknown");
}

// The stop and time-range texts stored in data-set names, over every board,
// measure mode and index a file may carry: a set saved today must be named
// as the sets before it.
TEST(LifetimeProfData, StoredNameTextsOfEveryBoardModeAndIndex) {
  // Joins the texts for indexes -1 to 7, with bars between them, so one string covers a whole
  // table and both of its ends. The value 42.25 shows the two formats: one decimal for time, 42.2,
  // and none for the others, 42.
  auto stops = [](int board, int mode) {
    std::string all;
    for (int i = -1; i <= 7; ++i) {
      CMeasCondition c = Cond(board, 0, i, 42.25f);
      c.TimeRangeName = "x";  // the module's mode is the stored one
      c.TDCMode = mode;
      all += (i > -1 ? "|" : "") + LifetimeParts(c).sc;
    }
    return all;
  };
  struct StopCase {
    int board, mode;
    const char* texts;  // indexes -1 to 7
  };
  // On the TDC board, mode 1 puts a counted stop at index 2, which pushes manual and cursor up by
  // one, and index 5 reads as a counted stop again. TDC modes -1 and 3 and boards -1 and 3 have no
  // table, so even index 0 is unknown.
  const StopCase stopCases[] = {
      {BOARD_KIND_TCC900, 0,
       "SCUnknown|SCPeak(42)|SCTime(42.2)|SCManual|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown"},
      {BOARD_KIND_TCC900, 1,
       "SCUnknown|SCPeak(42)|SCTime(42.2)|SCManual|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown"},
      {BOARD_KIND_PARVEL, 1,
       "SCUnknown|SCPeak(42)|SCTime(42.2)|SCMeasCount(42)|SCManual|SCSingleShot|SCCursor1(42)|SCUnknown|SCUnknown"},
      {BOARD_KIND_TDC, 0,
       "SCUnknown|SCPeak(42)|SCTime(42.2)|SCManual|SCCursor1(42)|SCUnknown|SCUnknown|SCUnknown|SCUnknown"},
      {BOARD_KIND_TDC, 1,
       "SCUnknown|SCPeak(42)|SCTime(42.2)|SCMeasCount(42)|SCManual|SCCursor1(42)|SCMeasCount(42)|SCUnknown|SCUnknown"},
      {BOARD_KIND_TDC, 2,
       "SCUnknown|SCPeak(42)|SCTime(42.2)|SCManual|SCCursor1(42)|SCUnknown|SCUnknown|SCUnknown|SCUnknown"},
      {BOARD_KIND_TDC, 3, "SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown"},
      {BOARD_KIND_TDC, -1, "SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown"},
      {3, 0, "SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown"},
      {-1, 0, "SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown|SCUnknown"},
  };
  for (const StopCase& k : stopCases) EXPECT_EQ(stops(k.board, k.mode), k.texts) << k.board << " mode " << k.mode;

  auto ranges = [](int board, int channelMode, int last) {
    std::string all;
    for (int r = -1; r <= last; ++r) {
      CMeasCondition c = Cond(board, r, 0, 1);
      c.ChannelMode = channelMode;
      all += (r > -1 ? "|" : "") + LifetimeParts(c).tr;
    }
    return all;
  };
  EXPECT_EQ(ranges(BOARD_KIND_TCC900, 5, 14),
            "TRUnknown|TR2.5 ns|TR5 ns|TR10 ns|TR20 ns|TR50 ns|TR100 ns|TR200 ns|TR500 ns|TR1 us|TR2 us|TR5 us|TR10 us|"
            "TR20 us|TR50 us|TRUnknown");
  struct RangeCase {
    int channelMode;
    const char* texts;  // indexes -1 to 9
  };
  // Channel modes 3 and 8 enclose the valid ones, 4 to 7. Decimals and spacing vary between
  // entries, such as 1.023 ms and 1.02 ms; the texts are part of stored names, so tidying one
  // would fail here.
  const RangeCase parvel[] = {
      {3,
       "TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown"},
      {4,
       "TRUnknown|TR25.55 us|TR51.10us|TR127.75 us|TR255.50 us|TR511.00 us|TR1.28 ms|TR2.56 ms|TR5.11 ms|TR6.52 ms|"
       "TRUnknown"},
      {5,
       "TRUnknown|TR51.15 us|TR102.30 us|TR255.75 us|TR511.50 us|TR1.023 ms|TR2.56 ms|TR5.12 ms|TR10.23 ms|"
       "TR13.04 ms|TRUnknown"},
      {6,
       "TRUnknown|TR102.35 us|TR204.70 us|TR511.75 us|TR1.024 ms|TR2.047 ms|TR5.12 ms|TR10.24 ms|TR20.47 ms|"
       "TR26.10 ms|TRUnknown"},
      {7,
       "TRUnknown|TR204.75 us|TR409.5 us|TR1.02 ms|TR2.05 ms|TR4.10 ms|TR10.24 ms|TR20.48 ms|TR40.95 ms|TR52.21 ms|"
       "TRUnknown"},
      {8,
       "TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown|TRUnknown"},
  };
  for (const RangeCase& k : parvel) EXPECT_EQ(ranges(BOARD_KIND_PARVEL, k.channelMode, 9), k.texts) << k.channelMode;
  // The whole name of a set as the save builds it from these parts.
  CMeasCondition set = Cond(BOARD_KIND_TCC900, 0, 0, 0);
  // The LED and frequency indexes have no effect on this name, since mode 2 reads the external
  // fields; those are zero and still print, as Ex0 and R0Hz.
  set.LEDSelect = 0;
  set.FrequencySelect = 21;
  set.ExcitationMode = 2;
  set.ExternalExcitationWavelength = 0;
  set.ExternalFrequency = 0;
  set.EmissionWavelength = 0;
  const Parts p = LifetimeParts(set);
  EXPECT_EQ("Sample000_" + p.ex + "_" + p.em + "_" + p.tr + "_" + p.sc + "_" + p.rate,
            "Sample000_Ex0_Em0_TR2.5 ns_SCPeak(0)_R0Hz");
}

TEST(SpectProfData, FileNamePartsAndSizing) {
  CSpectProfData s;
  s.SpectCondition.ExcitationMode = 0;
  s.SpectCondition.LEDSelect = 2;
  s.SpectCondition.FrequencySelect = 0;
  s.SpectCondition.EmissionWavelengthFrom = 350;
  s.SpectCondition.EmissionWavelengthTo = 500;
  s.SpectCondition.StepWidth = 0.4;
  s.SpectCondition.IntegCount = 3;
  std::string ex, from, to, step, acc, rate;
  EXPECT_EQ(s.GetFileNameParts(ex, from, to, step, acc, rate, kLeds), 1);
  EXPECT_EQ(ex, "Ex450 nm");
  EXPECT_EQ(from, "Eml350");
  EXPECT_EQ(to, "EmF500");
  EXPECT_EQ(step, "SW0");
  EXPECT_EQ(acc, "A3");
  EXPECT_EQ(rate, "R10 MHz");

  // ASSERT stops the test on failure, because the next line writes the fifth element. Unlike the
  // lifetime record, this one refuses a size of 0, and a refused call leaves the count and vectors
  // as they were.
  ASSERT_EQ(s.SetSize(5), 1);
  s.Values[4] = 9;
  EXPECT_EQ(s.SetSize(0), 0);
  EXPECT_EQ(s.SetSize(-3), 0);
  EXPECT_EQ(s.PointCount, 5);
  EXPECT_EQ(s.Values.size(), 5u);
  EXPECT_EQ(s.Display.size(), 5u);
}

TEST(ProfileRecords, SizingScalingAndAssignment) {
  CLifetimeProfData p;
  ASSERT_EQ(p.SetSize(4), 1);
  EXPECT_EQ(p.TailFitIRF.size(), 4u);
  EXPECT_EQ(p.IRFApplied.size(), 4u);
  p.Time = {0, 1, 2, 3};
  // Emptied to show that ScaleTime sizes the display series itself.
  p.TimeDisplay.clear();
  EXPECT_EQ(p.ScaleTime(1000.0), 1);
  EXPECT_EQ(p.TimeDisplay, (Series{0, 1000, 2000, 3000}));
  EXPECT_EQ(p.SetSize(-1), 0);
  EXPECT_EQ(p.PointCount, 4);
  // Zero is a valid size here and empties the series, while a negative one is refused and keeps
  // the 4 points.
  EXPECT_EQ(p.SetSize(0), 1);
  EXPECT_EQ(p.PointCount, 0);
  EXPECT_TRUE(p.Counts.empty());
  p.SetMeasDate();
  const std::string pattern = "dddd/dd/dd dd:dd:dd";
  const std::string& date = p.MeasCondition.MeasDate;
  // The length must match before the loop, which indexes the date by positions of the pattern. The
  // cast in the loop is needed because isdigit is undefined for negative char values.
  ASSERT_EQ(date.size(), pattern.size()) << date;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    EXPECT_TRUE(pattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(date[i])) != 0 : date[i] == pattern[i])
        << date;

  CIRFProfData a, b;
  a.SetSize(3);
  a.Name = "irf";
  a.Checked = 0;
  a.MeasCondition.BoardConfig = 2;
  b.Checked = 1;
  b.MeasCondition.BoardConfig = 1;
  // Assignment copies the data but keeps two fields of the target: Checked and BoardConfig both
  // stay 1, although the source holds 0 and 2.
  b = a;
  EXPECT_EQ(b.Checked, 1);
  EXPECT_EQ(b.Name, "irf");
  EXPECT_EQ(b.PointCount, 3);
  EXPECT_EQ(b.Counts.size(), 3u);
  EXPECT_EQ(b.MeasCondition.BoardConfig, 1);

  CAniProfData ani;
  // The first argument is the row, the second the number of points. Rows -1 and 7 are refused, and
  // so is a negative count.
  EXPECT_EQ(ani.SetSize(2, 6), 1);
  EXPECT_EQ(ani.DisplayLinear[2], Series(6, 0.0));
  EXPECT_EQ(ani.SetSize(7, 6), 0);
  EXPECT_EQ(ani.SetSize(-1, 6), 0);
  EXPECT_EQ(ani.SetSize(0, -6), 0);
  ani.Time[2] = {1, 2};
  EXPECT_EQ(ani.ScaleTime(0.5), 1);
  EXPECT_EQ(ani.TimeDisplay[2], (Series{0.5, 1.0}));
  EXPECT_EQ(ani.GFactor, -1.0);
  ani.MeasCondition[3].LEDSelect = 2;
  CMeasCondition out;
  EXPECT_EQ(ani.GetConditionByName("HH", &out), 1);
  EXPECT_EQ(out.LEDSelect, 2);
  EXPECT_EQ(ani.GetConditionByName("hh", &out), 0);
  EXPECT_EQ(ani.GetConditionByName("", &out), 1) << "the fit row has an empty name";
}

// Gives all rows the same valid condition, so a test changes just the fields it is about. texts is
// not an argument of GetConditionText, but its formats shape the output, so the fake has to exist
// while a text is built.
class AniConditionText : public ::testing::Test {
 protected:
  AniConditionText() {
    texts.texts = {{3000, "StagePos = (%.3lf,%.3lf)"},
                   {3001, "Excitation WL = %s nm"},
                   {3002, "Excitation WL = %.0lf nm"},
                   {3003, "Emission WL = %.0lf nm"},
                   {3004, "TimeRange = %s"},
                   {3005, "StopCondition = %s(%.0lf)"},
                   {3006, "StopCondition = %s"},
                   {3007, "Frequency = %s"},
                   {3008, "Iris = %03d"},
                   {3010, "Counting Rate = %.3lf/%.3lf"},
                   {3013, "ExPol %s"},
                   {3014, "EmPol %s"},
                   {3016, "Meas. Time = %d h %d m %.0lf s"}};
    ani.RowValid.fill(1);
    for (auto& c : ani.MeasCondition) {
      c.ExcitationMode = 0;
      c.LEDSelect = 0;
      c.EmissionWavelength = 450;
      c.TimeRangeIndex = 5;
      c.StopConditionIndex = 0;
      c.StopConditionValue = 10000;
      c.FrequencySelect = 3;
      // In milliseconds: 3723.456 s is 3600 + 120 + 3 and a fraction, shown as 1 h 2 m 3 s.
      c.MeasTime = 3723456;
      c.IrisPosition = 7;
      // The rates are multiplied by 100 for display, so 0.01 and 0.02 read 1.000 and 2.000.
      c.SignalRate1 = 0.01;
      c.SignalRate2 = 0.02;
    }
  }
  std::string Text(int row) {
    std::string t = "stale";
    EXPECT_EQ(ani.GetConditionText(t, row, kLeds), 1);
    return t;
  }
  FakeTexts texts;
  CAniProfData ani;
};

TEST_F(AniConditionText, AssemblesThePiecesOfARow) {
  EXPECT_EQ(Text(1),
            "ExPol V, EmPol H, Excitation WL = 375 nm, Emission WL = 450 nm\r\n"
            "TimeRange = 100 ns, StopCondition = Peak Count(10000), Frequency = 1 MHz\r\n"
            "Meas. Time = 1 h 2 m 3 s\r\n"
            "Iris = 007, Counting Rate = 1.000/2.000");
  // Row 4 has no polarisation texts, but the separators of the empty pieces remain, hence the
  // leading commas. The stage position appears once its valid flag is set, the external frequency
  // goes from Hz to MHz, and a manual stop drops the value 10000.
  CMeasCondition& r = ani.MeasCondition[4];
  r.StagePositionValid = 1;
  r.StagePositionX = 1.5;
  r.StagePositionY = -2;
  r.ExcitationMode = 2;
  r.ExternalExcitationWavelength = 633;
  r.ExternalFrequency = 10000000;
  r.StopConditionIndex = 2;
  EXPECT_EQ(Text(4),
            ", , StagePos = (1.500,-2.000), Excitation WL = 633 nm, Emission WL = 450 nm\r\n"
            "TimeRange = 100 ns, StopCondition = Manual, Frequency = 10.000 MHz\r\n"
            "Meas. Time = 1 h 2 m 3 s\r\n"
            "Iris = 007, Counting Rate = 1.000/2.000");
  // A row marked invalid still returns 1 with an empty text, while row 7, outside the table,
  // returns 0. Both clear the caller's string.
  ani.RowValid[2] = 0;
  EXPECT_EQ(Text(2), "");
  std::string t = "stale";
  EXPECT_EQ(ani.GetConditionText(t, 7, kLeds), 0);
  EXPECT_EQ(t, "");
}

TEST_F(AniConditionText, StopNamesFollowTheBoardInUse) {
  auto stopLine = [&](int row) {
    const std::string t = Text(row);
    const auto a = t.find("\r\n") + 2;
    return t.substr(a, t.find("\r\n", a) - a);
  };
  // Board, range names and mode are set on the whole record here, not on the row's condition.
  ani.BoardType = BOARD_KIND_TDC;
  ani.TDCRangeNames = {"25 ns", "50 ns"};
  ani.TDCMode = 1;
  ani.MeasCondition[0].TimeRangeIndex = 1;
  ani.MeasCondition[0].StopConditionIndex = 2;
  EXPECT_EQ(stopLine(0), "TimeRange = 50 ns, StopCondition = Number of Cycle(10000), Frequency = 1 MHz");
  ani.MeasCondition[0].StopConditionIndex = 3;
  EXPECT_EQ(stopLine(0), "TimeRange = 50 ns, StopCondition = Manual, Frequency = 1 MHz");
  ani.TDCMode = 0;
  ani.MeasCondition[0].StopConditionIndex = 3;
  EXPECT_EQ(stopLine(0), "TimeRange = 50 ns, StopCondition = Cursor(10000), Frequency = 1 MHz");
  ani.MeasCondition[0].StopConditionIndex = 9;
  ani.MeasCondition[0].TimeRangeIndex = 4;
  EXPECT_EQ(stopLine(0), "TimeRange = Unknown, StopCondition = Unknown(10000), Frequency = 1 MHz");
  // An unknown mode leaves the stop piece empty between its separators, whereas an unknown index
  // in a known mode reads Unknown with the value.
  ani.TDCMode = 5;
  EXPECT_EQ(stopLine(0), "TimeRange = Unknown, , Frequency = 1 MHz");
}

// The stop and range pieces of every board, measure mode and stop index: a
// Parvel set (which is never measured) reads as the card's.
TEST_F(AniConditionText, StopAndRangeTextsOfEveryBoardModeAndIndex) {
  auto line = [&](int board, int mode) {
    ani.BoardType = board;
    ani.TDCMode = mode;
    ani.TDCRangeNames = {"25 ns", "50 ns"};
    std::string all;
    for (int i = -1; i <= 6; ++i) {
      ani.MeasCondition[0].StopConditionIndex = i;
      ani.MeasCondition[0].TimeRangeIndex = i;
      const std::string t = Text(0);
      const auto a = t.find("\r\n") + 2;
      const std::string l = t.substr(a, t.find("\r\n", a) - a);
      all += (i > -1 ? "|" : "") + l.substr(0, l.find(", Frequency"));
    }
    return all;
  };
  struct Case {
    int board, mode;
    const char* texts;  // indexes -1 to 6
  };
  // Board 7 reads like the card too. Index 2 is therefore Manual for Parvel, though a file name
  // calls it MeasCount. The TDC rows say Peak instead of Peak Count, and in mode 1 index 5 is
  // unknown here but a counted stop in file names.
  const Case cases[] = {
      {BOARD_KIND_TCC900, 1,
       "TimeRange = Unknown, StopCondition = Unknown(10000)|TimeRange = 2.5 ns, StopCondition = Peak Count(10000)|"
       "TimeRange = 5 ns, StopCondition = Time(10000)|TimeRange = 10 ns, StopCondition = Manual|"
       "TimeRange = 20 ns, StopCondition = Unknown(10000)|TimeRange = 50 ns, StopCondition = Unknown(10000)|"
       "TimeRange = 100 ns, StopCondition = Unknown(10000)|TimeRange = 200 ns, StopCondition = Unknown(10000)"},
      {BOARD_KIND_PARVEL, 0,
       "TimeRange = Unknown, StopCondition = Unknown(10000)|TimeRange = 2.5 ns, StopCondition = Peak Count(10000)|"
       "TimeRange = 5 ns, StopCondition = Time(10000)|TimeRange = 10 ns, StopCondition = Manual|"
       "TimeRange = 20 ns, StopCondition = Unknown(10000)|TimeRange = 50 ns, StopCondition = Unknown(10000)|"
       "TimeRange = 100 ns, StopCondition = Unknown(10000)|TimeRange = 200 ns, StopCondition = Unknown(10000)"},
      {BOARD_KIND_TDC, 0,
       "TimeRange = Unknown, StopCondition = Unknown(10000)|TimeRange = 25 ns, StopCondition = Peak(10000)|"
       "TimeRange = 50 ns, StopCondition = Time(10000)|TimeRange = Unknown, StopCondition = Manual|"
       "TimeRange = Unknown, StopCondition = Cursor(10000)|TimeRange = Unknown, StopCondition = Unknown(10000)|"
       "TimeRange = Unknown, StopCondition = Unknown(10000)|TimeRange = Unknown, StopCondition = Unknown(10000)"},
      {BOARD_KIND_TDC, 1,
       "TimeRange = Unknown, StopCondition = Unknown(10000)|TimeRange = 25 ns, StopCondition = Peak(10000)|"
       "TimeRange = 50 ns, StopCondition = Time(10000)|TimeRange = Unknown, StopCondition = Number of Cycle(10000)|"
       "TimeRange = Unknown, StopCondition = Manual|TimeRange = Unknown, StopCondition = Cursor(10000)|"
       "TimeRange = Unknown, StopCondition = Unknown(10000)|TimeRange = Unknown, StopCondition = Unknown(10000)"},
      {BOARD_KIND_TDC, 2,
       "TimeRange = Unknown, StopCondition = Unknown(10000)|TimeRange = 25 ns, StopCondition = Peak(10000)|"
       "TimeRange = 50 ns, StopCondition = Time(10000)|TimeRange = Unknown, StopCondition = Manual|"
       "TimeRange = Unknown, StopCondition = Cursor(10000)|TimeRange = Unknown, StopCondition = Unknown(10000)|"
       "TimeRange = Unknown, StopCondition = Unknown(10000)|TimeRange = Unknown, StopCondition = Unknown(10000)"},
      {BOARD_KIND_TDC, 3,
       "TimeRange = Unknown, |TimeRange = 25 ns, |TimeRange = 50 ns, |TimeRange = Unknown, |TimeRange = Unknown, |"
       "TimeRange = Unknown, |TimeRange = Unknown, |TimeRange = Unknown, "},
      {BOARD_KIND_TDC, -1,
       "TimeRange = Unknown, |TimeRange = 25 ns, |TimeRange = 50 ns, |TimeRange = Unknown, |TimeRange = Unknown, |"
       "TimeRange = Unknown, |TimeRange = Unknown, |TimeRange = Unknown, "},
      {7, 1,
       "TimeRange = Unknown, StopCondition = Unknown(10000)|TimeRange = 2.5 ns, StopCondition = Peak Count(10000)|"
       "TimeRange = 5 ns, StopCondition = Time(10000)|TimeRange = 10 ns, StopCondition = Manual|"
       "TimeRange = 20 ns, StopCondition = Unknown(10000)|TimeRange = 50 ns, StopCondition = Unknown(10000)|"
       "TimeRange = 100 ns, StopCondition = Unknown(10000)|TimeRange = 200 ns, StopCondition = Unknown(10000)"},
  };
  for (const Case& k : cases) EXPECT_EQ(line(k.board, k.mode), k.texts) << k.board << " mode " << k.mode;
}

TEST_F(AniConditionText, MeasuringTimeNeverShowsSixtySeconds) {
  struct Case {
    int32_t ms;
    const char* text;
  };
  // The total is rounded to whole seconds before it is split: 59600 ms becomes 60 s and so 0 h 1 m
  // 0 s. Splitting first would leave 59.6 s, which the %.0lf format prints as 60.
  const Case cases[] = {
      {3723456, "Meas. Time = 1 h 2 m 3 s"}, {59600, "Meas. Time = 0 h 1 m 0 s"}, {3599700, "Meas. Time = 1 h 0 m 0 s"},
      {59400, "Meas. Time = 0 h 0 m 59 s"},  {0, "Meas. Time = 0 h 0 m 0 s"},
  };
  for (const Case& c : cases) {
    ani.MeasCondition[0].MeasTime = c.ms;
    EXPECT_NE(Text(0).find(std::string("\r\n") + c.text + "\r\n"), std::string::npos) << c.ms;
  }
}

}  // namespace
