// The TDC board's three settings sections: key order and formats against a
// file written by hand, and what reading them checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/boards/TDC.h"
#include "app/data/TesselIO.h"
#include "platform/core/paths.h"
#include "tests/app/boards/board_test_fakes.h"
#include "tests/app/boards/tdc_fake_library.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// A failed read is reported under the golden file's name, but the test goes on with whatever text
// was read, so the comparison that follows usually fails too.
std::string Golden(const std::string& name) {
  std::string text;
  EXPECT_TRUE(plat::ReadWholeFile(testsupport::SourcePath("tests/app/boards/golden") + "/" + name, text)) << name;
  return text;
}

// The read result is dropped here, so an unreadable file shows up through the caller's comparison
// and not as a failure of its own.
std::string Read(const std::string& path) {
  std::string text;
  plat::ReadWholeFile(path, text);
  return text;
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves this helper only: the
// calling test records the failure and carries on.
void Write(const std::string& path, const std::string& text) { ASSERT_TRUE(plat::WriteFileAtomic(path, text)); }

TEST(TdcSettings, WrittenInTheFilesOrderAndFormats) {
  testsupport::TempDir dir;
  CTDC board;
  tdcfake::SetRanges(board.Ctrl(), {{0, 4096}, {1, 4096}});
  board.m_ParamLoaded = true;  // two ranges loaded: their per-range keys only
  board.m_BoardName = "Quillon-01";
  board.m_EnableMultiMeas = 1;
  board.m_AdjustIntegCount[1] = 250;
  board.m_CountingRateWarning[1] = 0.125;
  board.m_CountingRateWarningIntegCount[1] = 3;
  board.m_RateIntervalMs = 2500;
  board.m_MultistopLightAdjustMethod = 1;
  CTDCSetupData& s = board.Ctrl().m_Setup;
  s.m_Info = {1, 1, 2.5f, 2};
  s.m_DataUpdate[0] = 300;
  s.m_DataUpdate[1] = 77;  // only the first is stored
  s.m_DataUpdateMode = 2;  // not stored
  s.m_StartTimesMode = 0;
  s.m_Leading[CTDCSetupData::kWavelengthOffset] = 15;
  // The whole text is compared in one go, so the order of the keys and the digits of each number
  // count as much as the values.
  ASSERT_EQ(board.WriteSettings(dir / "Lumivex.ini"), 1);
  EXPECT_EQ(Read(dir / "Lumivex.ini"), Golden("tdc_settings.ini"));

  // Read back into a fresh board: the data-update edits beyond the first
  // value and the mode are not kept (as the file has no keys for them).
  CTDC again;
  ASSERT_EQ(again.ReadSettings(dir / "Lumivex.ini"), 1);
  const CTDCSetupData& r = again.Ctrl().m_Setup;
  EXPECT_EQ(r.m_Info.timeRangeIndex, 1);
  EXPECT_EQ(r.m_Info.channelSelect, 2);
  EXPECT_EQ(r.m_Info.stopConditionIndex, 1);
  EXPECT_FLOAT_EQ(r.m_Info.stopConditionValue, 2.5f);
  // The single stored value fills the other entries on reading: 77 was in entry 1 when the file
  // was written, and 300 comes back there.
  EXPECT_EQ(r.m_DataUpdate[0], 300);
  EXPECT_EQ(r.m_DataUpdate[1], 300);
  EXPECT_EQ(r.m_DataUpdate[2], 300);
  EXPECT_EQ(r.m_DataUpdateMode, 0);
  EXPECT_EQ(r.WavelengthOffset(), 15);
  EXPECT_EQ(again.m_AdjustIntegCount[1], 250);
  EXPECT_DOUBLE_EQ(again.m_CountingRateWarning[1], 0.125);
  EXPECT_EQ(again.m_RateIntervalMs, 2500);
  EXPECT_EQ(again.m_BoardName, "Quillon-01");
}

TEST(TdcSettings, RateIntervalInSecondsWithAFloor) {
  testsupport::TempDir dir;
  const std::string path = dir / "Lumivex.ini";
  struct Row {
    const char* text;  // null: no key
    int ms;
    const char* written;
  };
  // The file holds seconds and the board milliseconds, with 100 ms as the lowest value. So 2.5
  // becomes 2500 and is written as 2.500000, while 0.05 would be 50 and is raised to 100. An
  // absent key, text that is no number and a negative number end at the same floor.
  const Row rows[] = {{"0.05", 100, "0.100000"}, {nullptr, 100, "0.100000"}, {"2.5", 2500, "2.500000"},
                      {"abc", 100, "0.100000"},  {"-3", 100, "0.100000"},    {"0.1", 100, "0.100000"}};
  for (const Row& r : rows) {
    // The null row still writes a file, with another section in it, so it tests an absent key and
    // not an absent file.
    Write(path, r.text ? std::string("[TDC-TDC]\r\nRateInterval=") + r.text + "\r\n" : std::string("[Other]\r\n"));
    CTDC board;
    board.ReadSettings(path);
    EXPECT_EQ(board.m_RateIntervalMs, r.ms) << (r.text ? r.text : "(missing)");
    // Written over the file just read, so the check below sees the corrected value replace the raw
    // text.
    board.WriteSettings(path);
    std::string value;
    CTesselIO(path).ReadString("TDC-TDC", "RateInterval", value);
    EXPECT_EQ(value, r.written);
  }
}

TEST(TdcSettings, IndexesAndDivisorsFromTheFileAreChecked) {
  testsupport::TempDir dir;
  const std::string path = dir / "Lumivex.ini";
  Write(path,
        "[TDC-Setup]\r\nChannelSelect=9\r\nStartTimes=0\r\nStartTimesMode=0\r\n"
        "[TDCAdjustData]\r\nBaseTimeCh=0\r\nMaxCountingRate=4.5\r\n");
  CTDC board;
  board.ReadSettings(path);
  EXPECT_EQ(board.Ctrl().m_Setup.m_Info.channelSelect, 0);  // one of the four binnings
  // A stored count of 0 is read as 1.
  EXPECT_EQ(board.Ctrl().m_Setup.GetDataUpdateCount(), 1);
  EXPECT_DOUBLE_EQ(board.m_AdjustData.m_BaseTimeCh, 50000.0);  // the target count divides by it
  // A good value in the same section as the rejected one is kept: one bad key does not reset its
  // neighbours.
  EXPECT_DOUBLE_EQ(board.m_AdjustData.m_MaxCountingRate, 4.5);
}

TEST(TdcSettings, ANeverInitialisedBoardWritesNoFile) {
  boardtest::FakeHost host;
  CTDC board(&host);
  EXPECT_EQ(board.Terminate(), 1);
  EXPECT_EQ(board.WriteSettings(""), 0);
  // The test asks that something was logged, not what it says.
  ASSERT_FALSE(host.Log().empty());
}

}  // namespace
