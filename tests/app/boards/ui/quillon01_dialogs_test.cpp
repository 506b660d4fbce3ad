// The TDC module's set-up dialog (accepted and refused data-update values)
// and its timing dialog: texts from a timing-file fixture, field limits,
// Apply in both offset modes, the save question, and Save writing a new
// timing file over a copy of the old one (compared with a golden file).
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/boards/ui/Quillon01Dialogs.h"
#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "platform/core/paths.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/dialogs.h"
#include "tests/app/boards/ui/boards_ui_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/ui/dialog_test_support.h"

namespace {

using namespace boardtest;
using SetupDlg = CQuillon01SetupDlg;
using QuillonValues = CQuillon01SetupDlg::Values;
using Timing = CQuillon01TimingDlg;
using testsupport::ControlInput;
using testsupport::DialogCase;
using testsupport::kStayedOpen;
using testsupport::Press;

}  // namespace

// Stands outside the unnamed namespace because googletest finds PrintTo by argument-dependent
// lookup, which searches the namespace of the value's type. Without it a failed comparison would
// show the record as raw bytes.
void PrintTo(const QuillonValues& v, std::ostream* os) {
  *os << "{" << v.WavelengthOffset << ", {" << v.StartTimes[0] << ", " << v.StartTimes[1] << ", " << v.StartTimes[2]
      << "}, " << v.StartTimesMode << ", " << v.DataUpdateMode << "}";
}

namespace {

// Each row ends either with the record on its right or, marked kStayedOpen, with OK refused. A
// refused row expects the start record, so a rejected entry must not reach m_Setup even in part.
TEST(Quillon01Setup, EditsAreAcceptedLimitedOrRefused) {
  AnswerBoxes(nullptr);
  const QuillonValues start{0, {100, 100, 100}, 1, 0};
  // The three numbers in the inner braces belong to the default, time and count rows, in that
  // order. The last number is the chosen row: 1 after IDC_TIME, 2 after IDC_COUNT. Entering 250
  // and 50 therefore gives {100, 250, 50}, and control 1554 sets the first number. Of "+3.5" only
  // the digits are kept, which makes 35.
  const std::vector<DialogCase<QuillonValues>> cases = {
      {"rows, mode and margin taken on OK",
       start,
       {{SetupDlg::IDC_TIME, true}, {SetupDlg::IDC_TIME_VALUE, "250"}, {SetupDlg::IDC_COUNT_VALUE, "50"}, {1554, "5"}},
       {5, {100, 250, 50}, 1, 1}},
      {"time and count rows are limited to 1000000 on leaving",
       start,
       {{SetupDlg::IDC_TIME_VALUE, "2000000"}, {SetupDlg::IDC_COUNT_VALUE, "2000000"}, {SetupDlg::IDC_COUNT, true}},
       {0, {100, 1000000, 1000000}, 1, 2}},
      {"a plus sign and a point are not taken",
       start,
       {{SetupDlg::IDC_COUNT_VALUE, "+3.5"}},
       {0, {100, 100, 35}, 1, 0}},
      {"a default of 0 is refused", start, {{SetupDlg::IDC_DEFAULT_VALUE, "0"}}, start, kStayedOpen},
      {"a negative default is refused", start, {{SetupDlg::IDC_DEFAULT_VALUE, "-5"}}, start, kStayedOpen},
      {"an empty row is refused", start, {{SetupDlg::IDC_TIME_VALUE, ""}}, start, kStayedOpen},
      {"a zero count is refused", start, {{SetupDlg::IDC_COUNT_VALUE, "0"}}, start, kStayedOpen},
  };
  testsupport::DialogDriver<SetupDlg, QuillonValues> driver{[](const QuillonValues& v) {
                                                              auto d = std::make_unique<SetupDlg>();
                                                              d->m_Setup = v;
                                                              return d;
                                                            },
                                                            [](const SetupDlg& d) { return d.m_Setup; }};
  testsupport::RunDialogCases(driver, cases);
}

TEST(Quillon01Setup, OpensWithTheRecordsValuesAndUnit) {
  for (const int mode : {0, 1}) {
    SetupDlg dlg;
    dlg.m_Setup = {7, {1, 20, 300}, mode, 2};
    RunScripted(dlg, [&] {
      EXPECT_EQ(TextOf(dlg, SetupDlg::IDC_DEFAULT_UNIT), mode ? "ms" : "Times");
      EXPECT_EQ(TextOf(dlg, SetupDlg::IDC_DEFAULT_VALUE), "1");
      EXPECT_EQ(TextOf(dlg, SetupDlg::IDC_TIME_VALUE), "20");
      EXPECT_EQ(TextOf(dlg, SetupDlg::IDC_COUNT_VALUE), "300");
      EXPECT_EQ(TextOf(dlg, 1554), "7");
      EXPECT_TRUE(dlg.Control<QRadioButton>(SetupDlg::IDC_COUNT)->isChecked());
    });
  }
}

class FakeTimingBoard : public ITDCTimingBoard {
 public:
  Adjustment GetAdjustment() const override { return adjustment; }
  void SetAdjustment(const Adjustment& a) override { adjustment = a; }
  bool ApplyThreshold(int pmt, int ref) override {
    sent.push_back({pmt, ref});
    return true;
  }
  std::vector<std::string> GetTimeRangeList() const override {
    return {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9"};
  }
  int GetTimeRangeIndex() const override { return range; }
  int GetModeOfRange(int) const override { return mode; }
  int64_t GetChannelCount() const override { return 1024; }
  int64_t GetMaxAcquisitionTimeNs() const override { return 1234567890; }
  bool GatePortNonzero() const override { return gatePort; }

  Adjustment adjustment;
  std::vector<std::pair<int, int>> sent;
  // Range 3 lies inside the part of the list that the fixture's record allows, and it is the
  // second index of the TDCOffset and TDCZantorDelay entries the tests read.
  int range = 3;
  int mode = 1;
  bool gatePort = false;
};

class FakeTimingContext : public ITDCTimingContext {
 public:
  // Gives the address of the fake's own record, so a test changes what the dialog will read by
  // writing to record. The adjustment record goes by value instead: the dialog's changes show up
  // in work only after SetAdjustmentRecord.
  CTimingSettingData* CurrentTimingRecord() override { return &record; }
  CTimingSettingData AdjustmentRecord() const override { return work; }
  void SetAdjustmentRecord(const CTimingSettingData& r) override { work = r; }
  int& AdjustmentChanged() override { return changed; }
  int LightSourceMode() const override { return lightMode; }
  int StartStopMode() const override { return 0; }
  int ClockFrequencyIndex() const override { return 5; }
  int LifetimeFrequencySelect() const override { return 5; }
  std::string TimingFolder() const override { return folder; }

  CTimingSettingData record, work;
  int changed = 0;
  int lightMode = 0;
  std::string folder;
};

class Quillon01Timing : public ::testing::Test {
 protected:
  // The lists of asked message boxes and file dialogs outlive a test, so they are cleared first;
  // otherwise a test could find the questions of an earlier one.
  void SetUp() override {
    AnswerBoxes(nullptr);
    plat::ClearAskedMessageBoxes();
    plat::ui::ClearAskedFileDialogs();
    // The timing file is copied into a folder of its own: Save writes there.
    ctx.folder = tmp.path();
    const std::string src = testsupport::TestDataDir() + "/boards_ui/Quillon-01-LED-timing.txt";
    current = plat::JoinPath(tmp.path(), "Quillon-01-LED-timing.txt");
    std::filesystem::copy_file(src, current);
    ASSERT_EQ(ctx.record.ReadTDCIni(current), 1);
    // The source is static state of CTimingSettingData, not of this record, so TearDown has to
    // take it out again.
    CTimingSettingData::SetTDCTimeRangeCountSource([] { return 4; });
    dlg.m_pTDC = &board;
    dlg.m_pContext = &ctx;
    // Replaces the real wait: the test runs on at once, and the requested times are kept for
    // checking.
    dlg.m_Sleep = [this](uint32_t ms) { sleeps.push_back(ms); };
  }
  // The file dialog scripts capture local variables of a test by reference, so a script left in
  // place would refer to dead objects in the next test.
  void TearDown() override {
    CTimingSettingData::SetTDCTimeRangeCountSource(nullptr);
    plat::ui::SetFileDialogScript(nullptr);
  }

  // Members are destroyed in reverse order, so dlg goes before the board and the context it points
  // to, and tmp goes last.
  testsupport::TempDir tmp;
  std::string current;
  FakeTimingBoard board;
  FakeTimingContext ctx;
  Timing dlg;
  std::vector<uint32_t> sleeps;
};

TEST_F(Quillon01Timing, OpensWithTheTimingRecordsValues) {
  RunScripted(dlg, [&] {
    // The upper cut is exclusive: indices 2, 3 and 4 make the three entries. The current range R3
    // is therefore at position 1, and m_nFirstRange holds the 2 that separates a list position
    // from the board's index.
    auto* range = dlg.Control<QComboBox>(Timing::IDC_RANGE);
    ASSERT_EQ(range->count(), 3);  // TimeRangeCutNoMin 2 to TimeRangeCutNo 5
    EXPECT_EQ(range->itemText(0).toStdString(), "R2");
    EXPECT_EQ(range->currentText().toStdString(), "R3");
    EXPECT_FALSE(range->isEnabled());
    EXPECT_EQ(dlg.m_nFirstRange, 2);
    EXPECT_EQ(TextOf(dlg, Timing::IDC_PMT), "-200");
    EXPECT_EQ(TextOf(dlg, Timing::IDC_REF), "-300");
    // 1 s 2 ms 3 us 4 ns 500 ps
    const std::vector<std::string> groups = {"001", "002", "003", "004", "500"};
    const int ids[5] = {Timing::IDC_S, Timing::IDC_MS, Timing::IDC_US, Timing::IDC_NS, Timing::IDC_PS};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(TextOf(dlg, ids[i]), groups[i]) << i;
    EXPECT_EQ(TextOf(dlg, Timing::IDC_FILE), "Quillon-01-LED-timing.txt");
    EXPECT_EQ(TextOf(dlg, Timing::IDC_RANGE_MODE), "( I mode, Forward, Multi Stop )");
    EXPECT_EQ(TextOf(dlg, Timing::IDC_CHANNELS), "(1024 ch)");
    EXPECT_EQ(TextOf(dlg, Timing::IDC_MAX_TIME), "001,234,567,890 ns");
    EXPECT_EQ(TextOf(dlg, Timing::IDC_TRIGGER), "Internal");
    EXPECT_EQ(TextOf(dlg, Timing::IDC_TIMING), "post");
    EXPECT_EQ(TextOf(dlg, Timing::IDC_DELAY), "300 ns");  // code 13
    EXPECT_EQ(TextOf(dlg, Timing::IDC_DIFF), "0");
    // The values are shown but locked until IDC_ADJUST is clicked, which is why the editing tests
    // below begin with that click.
    for (int id : {Timing::IDC_PMT, Timing::IDC_APPLY, Timing::IDC_SAVE, Timing::IDC_S, Timing::IDC_DIFF})
      EXPECT_FALSE(Enabled(dlg, id)) << id;
  });
  // Without an active adjustment the record's thresholds are sent and kept.
  EXPECT_EQ(board.sent, (std::vector<std::pair<int, int>>{{-200, -300}}));
  // The first field is the active flag, still false; then come both thresholds and the offset in
  // nanoseconds. Just opening the dialog therefore already writes to the board.
  EXPECT_EQ(board.adjustment, (ITDCTimingBoard::Adjustment{false, -200, -300, 1002003004.5, 0, 3}));
  EXPECT_EQ(ctx.work.PMTThreshold, -200);
}

// 900 is below 1000 and stays in ns, 1000 moves on to us, and 2000000 goes up to ms. The argument
// 10000000000.0 is above the 32-bit integer range and still has to come out as 10 s.
TEST_F(Quillon01Timing, DelayTextsTakeTheLargestWholeUnit) {
  EXPECT_EQ(Timing::DelayText(0), "0 ns");
  EXPECT_EQ(Timing::DelayText(900), "900 ns");
  EXPECT_EQ(Timing::DelayText(1000), "1 us");
  EXPECT_EQ(Timing::DelayText(2000000), "2 ms");
  EXPECT_EQ(Timing::DelayText(10000000000.0), "10 s");
}

// All rows run in one open dialog, so each starts from what the previous ones left. IDC_PMT stops
// at -1100 and 0, seconds stop at 14 and milliseconds at 999. The text "x" counts as 0: IDC_NS
// held 004 and must show 000 instead of returning to the old value.
TEST_F(Quillon01Timing, FieldsAreClampedOnLeaving) {
  struct Case {
    int id;
    std::string typed, shown;
  };
  const std::vector<Case> cases = {
      {Timing::IDC_PMT, "200", "0"}, {Timing::IDC_PMT, "-1500", "-1100"}, {Timing::IDC_REF, "-50", "-50"},
      {Timing::IDC_S, "20", "014"},  {Timing::IDC_S, "3", "003"},         {Timing::IDC_MS, "1000", "999"},
      {Timing::IDC_PS, "-4", "000"}, {Timing::IDC_NS, "x", "000"},
  };
  RunScripted(dlg, [&] {
    Click(dlg, Timing::IDC_ADJUST);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.id) + " typed " + c.typed);
      TypeAndLeave(dlg, c.id, c.typed);
      EXPECT_EQ(TextOf(dlg, c.id), c.shown);
    }
    // The spin refuses a step beyond the range.
    TypeAndLeave(dlg, Timing::IDC_PMT, "0");
    // At 0 the step up must be lost, not stored out of sight: the step down that follows gives -1,
    // not 0.
    dlg.Control<plat::ui::UpDown>(Timing::IDC_PMT_SPIN)->Press(1);
    EXPECT_EQ(TextOf(dlg, Timing::IDC_PMT), "0");
    dlg.Control<plat::ui::UpDown>(Timing::IDC_PMT_SPIN)->Press(-1);
    EXPECT_EQ(TextOf(dlg, Timing::IDC_PMT), "-1");
  });
}

TEST_F(Quillon01Timing, ApplyStoresTheOffsetInBothEntryModes) {
  struct Case {
    const char* name;
    bool difference, gatePort;
    int sign;  // 0 "+", 1 "-"
    std::string value;
    int unit;  // 0 ps, 1 ns, ...
    double from, expected;
  };
  // from and expected are in ns. A difference is first converted from its unit: 1.5 us is 1500 ns,
  // and 1 + 1500 = 1501. The result cannot go below zero, so 1 - 2 ends as 0. With a gate port the
  // sign works the other way round: minus 2 ns gives 1 + 2 = 3, and plus 500 ps gives 1 - 0.5 =
  // 0.5.
  const std::vector<Case> cases = {
      {"absolute", false, false, 0, "", 0, 1002003004.5, 1002003004.5},
      {"minus 2 ns from 1 ns stops at 0", true, false, 1, "2", 1, 1.0, 0.0},
      {"with a gate port minus adds", true, true, 1, "2", 1, 1.0, 3.0},
      {"with a gate port plus subtracts", true, true, 0, "500", 0, 1.0, 0.5},
      {"plus 1.5 us", true, false, 0, "1.5", 2, 1.0, 1501.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board.gatePort = c.gatePort;
    // Set before the dialog runs, because it takes its values from the record when it opens.
    // Clearing changed as well makes the 1 expected below prove this row's own Apply.
    ctx.record.TDCOffset[0][3] = c.from;
    ctx.changed = 0;
    RunScripted(dlg, [&] {
      Click(dlg, Timing::IDC_ADJUST);
      if (c.difference) {
        Click(dlg, Timing::IDC_DIFFERENCE);
        EXPECT_FALSE(Enabled(dlg, Timing::IDC_S));
        dlg.Control<QComboBox>(Timing::IDC_SIGN)->setCurrentIndex(c.sign);
        dlg.Control<QComboBox>(Timing::IDC_DIFF_UNIT)->setCurrentIndex(c.unit);
        TypeAndLeave(dlg, Timing::IDC_DIFF, c.value);
      } else {
        Click(dlg, Timing::IDC_ABSOLUTE);
      }
      TypeAndLeave(dlg, Timing::IDC_PMT, "-250");
      dlg.Control<QComboBox>(Timing::IDC_DELAY)->setCurrentIndex(20);
      Click(dlg, Timing::IDC_APPLY);
      // Apply uses up the difference: the entry returns to 0, so the same shift is not left
      // standing for the next Apply.
      EXPECT_EQ(TextOf(dlg, Timing::IDC_DIFF), "0");
    });
    EXPECT_DOUBLE_EQ(ctx.work.TDCOffset[0][3], c.expected);
    EXPECT_DOUBLE_EQ(board.adjustment.offset, c.expected);
    EXPECT_EQ(board.adjustment.pmt, -250);
    EXPECT_EQ(ctx.work.TDCZantorDelay[0][3], 20);
    EXPECT_EQ(ctx.changed, 1);
    // The run ends with the adjustment still on, and board and dlg are used again, so both are put
    // back for the next row to start as the first one did.
    board.adjustment.active = false;
    dlg.m_nOffsetMode = 0;
  }
}

TEST_F(Quillon01Timing, UncheckingAfterApplyAsksToSaveAndDeactivates) {
  // Answering no must clear changed and switch the adjustment off without opening a file dialog.
  // The applied values stay in work: typing 9 for ns turns 1002003004.5 into 1002003009.5.
  AnswerBoxes([](const plat::MessageBoxRequest&) { return plat::IDNO; });
  RunScripted(dlg, [&] {
    Click(dlg, Timing::IDC_ADJUST);
    EXPECT_TRUE(board.adjustment.active);
    TypeAndLeave(dlg, Timing::IDC_NS, "9");
    Click(dlg, Timing::IDC_APPLY);
    Click(dlg, Timing::IDC_ADJUST);
  });
  EXPECT_EQ(AskedTexts(), std::vector<std::string>{res::LoadString(13000)});
  EXPECT_FALSE(board.adjustment.active);
  EXPECT_EQ(ctx.changed, 0);
  EXPECT_DOUBLE_EQ(ctx.work.TDCOffset[0][3], 1002003009.5);  // kept
  EXPECT_TRUE(plat::ui::AskedFileDialogs().empty());
}

TEST_F(Quillon01Timing, SaveRefusesAnExistingNameAndWritesOverACopyOfTheOldFile) {
  const std::string target = plat::JoinPath(tmp.path(), "bench-2.txt");
  // The first answer names the existing current file and has to be refused with text 19000, after
  // which a name is asked for again and the script gives target.
  std::vector<std::string> answers = {current, target};
  plat::ui::SetFileDialogScript([&](const plat::ui::FileDialogRequest&) -> std::optional<std::string> {
    if (answers.empty()) return std::nullopt;
    std::string a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  RunScripted(dlg, [&] {
    Click(dlg, Timing::IDC_ADJUST);
    TypeAndLeave(dlg, Timing::IDC_PMT, "-210");
    TypeAndLeave(dlg, Timing::IDC_PS, "0");
    dlg.Control<QComboBox>(Timing::IDC_TIMING)->setCurrentIndex(0);
    Click(dlg, Timing::IDC_APPLY);
    Click(dlg, Timing::IDC_SAVE);
  });
  EXPECT_EQ(AskedTexts(), std::vector<std::string>{res::LoadString(19000)});
  EXPECT_EQ(sleeps, std::vector<uint32_t>{500});
  const auto asked = plat::ui::AskedFileDialogs();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].folder, tmp.path());
  EXPECT_EQ(asked[0].defaultExtension, "txt");
  EXPECT_EQ(testsupport::ReadBytes(target),
            testsupport::ReadBytes(testsupport::TestDataDir() + "/boards_ui/golden_saved_timing.txt"));
  // The old file is untouched and no temporary file is left.
  EXPECT_EQ(testsupport::ReadBytes(current),
            testsupport::ReadBytes(testsupport::TestDataDir() + "/boards_ui/Quillon-01-LED-timing.txt"));
  EXPECT_EQ(plat::ListFolder(tmp.path()).size(), 2u);
}

// SetUp has already read the record into memory, so the dialog still opens and can be adjusted
// once the file is removed; it is Save that fails, with text 19001. The empty folder shows that
// neither target nor a temporary file was left behind.
TEST_F(Quillon01Timing, AFailedSaveLeavesNothingUnderTheNewName) {
  const std::string target = plat::JoinPath(tmp.path(), "new.txt");
  plat::ui::SetFileDialogScript([&](const plat::ui::FileDialogRequest&) { return std::optional<std::string>(target); });
  // The current file is gone: there is nothing to copy.
  std::filesystem::remove(current);
  RunScripted(dlg, [&] {
    Click(dlg, Timing::IDC_ADJUST);
    Click(dlg, Timing::IDC_SAVE);
  });
  EXPECT_EQ(AskedTexts(), std::vector<std::string>{res::LoadString(19001)});
  EXPECT_FALSE(plat::FileExists(target));
  EXPECT_TRUE(plat::ListFolder(tmp.path()).empty());
}

}  // namespace
