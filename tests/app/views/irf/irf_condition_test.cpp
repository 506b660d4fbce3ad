// ".imc" condition files: what is written per board, and crafted files
// whose indexes would reach outside the stop values or the LED tables.
#include "app/views/irf/IrfCondition.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// Binary mode keeps the line endings as they are in the text, and the temporary stream closes the
// file before the function returns.
void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Each index lies inside the lists that Limits() describes, so opening a saved sample corrects
// nothing and a round trip can be compared field by field.
CLifetimeMeasCond Sample(int board) {
  CLifetimeMeasCond c;
  c.BoardType = board;
  c.TimingFile = "LED-timing";
  c.LEDSelect = 2;
  c.MonochromatorWavelength = 450;
  c.TimeRangeIndex = 3;
  c.StopConditionIndex = 1;
  for (int i = 0; i < kStopValueCount; ++i) c.StopConditionValue[i] = static_cast<float>(100 + i);
  c.CountingRate = 0.02;
  c.FrequencySelect = 4;
  c.FilterSelect = 1;
  c.IRFMeasPoint = 1;
  return c;
}

// Describes the lists that indexes from a file are checked against. The Parvel count is 5 and the
// others 4, and ranges start at 1, so a range index of 0 is already outside.
irf::ConditionLimits Limits(int board, int mode = 0) {
  irf::ConditionLimits l;
  l.boardKind = board;
  l.measureMode = mode;
  l.stopConditionCount = board == BOARD_KIND_PARVEL ? 5 : 4;
  l.firstTimeRange = 1;
  l.timeRangeCount = 6;
  l.ledCount = 8;
  l.filterCount = 3;
  return l;
}

TEST(ImcFiles, GoldenPerBoard) {
  testsupport::TempDir dir;
  for (const auto& [board, name] : {std::pair{BOARD_KIND_TCC900, "tcc900.imc"},
                                    std::pair{BOARD_KIND_PARVEL, "parvel.imc"}, std::pair{BOARD_KIND_TDC, "tdc.imc"}}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    ASSERT_TRUE(irf::SaveImcFile(path, Sample(board), board));
    const std::string golden = testsupport::TestDataDir() + "/views/irf/" + name;
    // With the variable set, the reference file is replaced by this run's output before the
    // comparison reads it.
    if (std::getenv("LUMIVEX_WRITE_GOLDEN")) WriteAll(golden, testsupport::ReadBytes(path));
    EXPECT_EQ(testsupport::ReadBytes(path), testsupport::ReadBytes(golden));

    // What was written opens again as it was (file name and mode aside).
    CLifetimeMeasCond edited = Sample(board);
    std::string message;
    ASSERT_TRUE(irf::OpenImcFile(path, edited, Limits(board), &message)) << message;
    CLifetimeMeasCond want = Sample(board);
    want.FileName = path;
    want.MultiEMWL = 0;
    const int stored = StopValueCountOf(board);
    // A file holds only the first StopValueCountOf(board) stop values. The slots after them are
    // copied from the result, which leaves them out of the comparison.
    for (int i = stored; i < kStopValueCount; ++i) want.StopConditionValue[i] = edited.StopConditionValue[i];
    EXPECT_TRUE(edited == want);
  }
}

TEST(ImcFiles, CraftedIndexesTakeTheFirstEntryBeforeUse) {
  testsupport::TempDir dir;
  const std::string path = dir / "crafted.imc";
  ASSERT_TRUE(irf::SaveImcFile(path, Sample(BOARD_KIND_TDC), BOARD_KIND_TDC));
  std::string text = testsupport::ReadBytes(path);
  // Replaces the whole line of a key, so the cases can overwrite each other's values in the same
  // text. The lines end in "\r\n", so stopping at '\r' keeps the line break.
  auto set = [&](const std::string& key, const std::string& value) {
    const std::size_t at = text.find("\n" + key + "=");
    ASSERT_NE(at, std::string::npos) << key;
    const std::size_t end = text.find('\r', at + 1);
    text.replace(at + 1, end - at - 1, key + "=" + value);
  };
  struct Case {
    const char* stop;
    const char* led;
    int mode;
    int wantStop, wantLed;
  };
  // Stop index 40 or -1 and LED 9 or -3 would index outside the 14 stop
  // values and the 8-entry LED tables: outside its list an index takes the
  // first entry.
  const Case cases[] = {{"40", "9", 0, 0, 0}, {"-1", "-3", 0, 0, 0}, {"3", "7", 2, 3, 7}, {"2147483647", "0", 2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stop) + "/" + c.led);
    set("StopConditionIndex", c.stop);
    set("LEDSelect", c.led);
    WriteAll(path, text);
    CLifetimeMeasCond edited = Sample(BOARD_KIND_TDC);
    std::string message;
    ASSERT_TRUE(irf::OpenImcFile(path, edited, Limits(BOARD_KIND_TDC, c.mode), &message));
    EXPECT_EQ(edited.StopConditionIndex, c.wantStop);
    EXPECT_EQ(edited.LEDSelect, c.wantLed);
    // In mode 2 the block starts at 10, so condition 3 reads slot 13, the last of the 14.
    const int base = irf::StopValueBase(BOARD_KIND_TDC, c.mode);
    ASSERT_NE(irf::StopValueAt(edited, base, edited.StopConditionIndex), nullptr);
  }
}

TEST(ImcFiles, IncompatibleFileLeavesTheConditionAlone) {
  testsupport::TempDir dir;
  const std::string path = dir / "other.imc";
  ASSERT_TRUE(irf::SaveImcFile(path, Sample(BOARD_KIND_PARVEL), BOARD_KIND_PARVEL));
  CLifetimeMeasCond edited = Sample(BOARD_KIND_TDC);
  // Differs from the sample's 2, so a file copied in part before being refused would be noticed.
  edited.LEDSelect = 5;
  const CLifetimeMeasCond before = edited;
  std::string message;
  EXPECT_FALSE(irf::OpenImcFile(path, edited, Limits(BOARD_KIND_TDC), &message));
  EXPECT_TRUE(edited == before);
}

TEST(ImcFiles, ShownNameIsThePathAfterItsFirstBackslash) {
  // Only the part up to the first backslash goes, here the drive; folders after it stay. A path
  // without a backslash is shown whole.
  EXPECT_EQ(irf::ShownFileName("C:\\data\\a.imc"), "data\\a.imc");
  EXPECT_EQ(irf::ShownFileName("/home/u/a.imc"), "/home/u/a.imc");
  testsupport::TempDir dir;
  const std::string path = dir / "a.imc";
  ASSERT_TRUE(irf::SaveImcFile(path, Sample(BOARD_KIND_TCC900), BOARD_KIND_TCC900));
  CLifetimeMeasCond edited = Sample(BOARD_KIND_TCC900);
  edited.MultiEMWL = 2;
  // The message pointer may be null when the caller does not need the reason.
  ASSERT_TRUE(irf::OpenImcFile(path, edited, Limits(BOARD_KIND_TCC900), nullptr));
  EXPECT_EQ(edited.FileName, path);
  EXPECT_EQ(edited.MultiEMWL, 0);
}

TEST(IrfStopValues, AccessorAndClamps) {
  CLifetimeMeasCond c;
  EXPECT_EQ(irf::StopValueBase(BOARD_KIND_TDC, 1), 4);
  EXPECT_EQ(irf::StopValueBase(BOARD_KIND_TDC, 2), 10);
  EXPECT_EQ(irf::StopValueBase(BOARD_KIND_PARVEL, 2), 0);
  // The accessor returns the address inside the condition itself, not a copy. With base 10, index
  // 3 is slot 13, the last one, and index 4 would be slot 14, so the next line expects null.
  EXPECT_EQ(irf::StopValueAt(c, 10, 3), &c.StopConditionValue[13]);
  EXPECT_EQ(irf::StopValueAt(c, 10, 4), nullptr);
  EXPECT_EQ(irf::StopValueAt(c, 0, -1), nullptr);  // no selection in the list
  // Only condition 1, the time, has the upper limit of 100000. Condition 0 keeps its 200000, and a
  // value of 0 is raised to 1.
  EXPECT_EQ(irf::ClampStopValue(1, 200000), 100000.0f);
  EXPECT_EQ(irf::ClampStopValue(0, 200000), 200000.0f);
  EXPECT_EQ(irf::ClampStopValue(2, 0), 1.0f);
}

TEST(IrfEmission, DefaultWavelengthAndLedBounds) {
  CTimingSettingData t;
  t.IRFDefaultEMWLLED = {401, 402, 403, 404, 405, 406, 407, 408};
  t.IRFEMWL = 620;
  // Ten LEDs against eight table entries, so LED 9 has a nominal wavelength of 390 but no IRF
  // default.
  const std::vector<int> nominal = {300, 310, 320, 330, 340, 350, 360, 370, 380, 390};
  struct Case {
    int use, light, led;
    double want;
  };
  const Case cases[] = {
      {0, 0, 2, 320},  // no IRF default: the LED's nominal wavelength
      {1, 0, 2, 403},  {1, 1, 2, 620},
      {0, 1, 2, 555},  {1, 0, 9, 390},   // a ninth LED has no entry in the 8-entry table
      {1, 0, -1, 500}, {0, 0, 12, 500},  // no LED at all: the value stays
  };
  for (const Case& c : cases) {
    t.IRFDefaultEMWLUse = c.use;
    // The 555 is the result for the external light without an IRF default, and 500 is the present
    // value, which stays when the LED index is in neither list, as with -1 and 12.
    EXPECT_DOUBLE_EQ(irf::DefaultEmissionWavelength(t, c.light, c.led, nominal, 555, 500), c.want)
        << c.use << " " << c.light << " " << c.led;
  }
}

}  // namespace
