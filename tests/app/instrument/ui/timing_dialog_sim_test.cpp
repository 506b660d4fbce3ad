// The TDC module's timing dialog on the real board and instrument: time
// ranges and thresholds from the module and the timing record, thresholds
// reaching the simulated module, the gate port turning the difference
// entry over, the adjustment outliving the dialog, and Save writing a new
// timing file over a copy of the old one.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <cinttypes>
#include <fstream>
#include <sstream>

#include "app/boards/ui/TDCDialogBoard.h"
#include "app/boards/TCC900.h"
#include "app/instrument/ui/DeviceDialogAdapters.h"
#include "app/program/TimingApply.h"
#include "app/resources/StringTable.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/ui/dialogs.h"
#include "tests/app/instrument/ui/device_dialogs_sim_support.h"
#include "tests/app/instrument/ui/instrument_ui_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using TimingDlg = CQuillon01TimingDlg;
using instrument_ui_test::OnNextModal;
using instrument_ui_test::RunModal;
using namespace devsim;

// Each test drives the dialog from inside its modal loop and afterwards reads the results in three
// places: the adjustment members of tdc, the adjustment record in dm, and the command log of the
// simulated module.
class TimingDialogSim : public devsim::DeviceDialogsSim {
 protected:
  void SetUp() override {
    DeviceDialogsSim::SetUp();
    // An ASSERT that fails in the base SetUp only leaves that function, so without this check the
    // next line could use an instrument that was never set up.
    if (HasFatalFailure()) return;
    z->Current().m_lightSource = 0;  // the LED: its timing record is the module's
  }
  // The last threshold value the module was given for word ("THA", "THB").
  std::string LastSent(const std::string& word) {
    // The log is scanned to its end, so a later command replaces an earlier one. The blanks
    // between word and value are dropped, and a word that was never sent gives an empty string,
    // which matches no expected number.
    std::string last;
    for (const auto& c : module->Commands())
      if (c.rfind(word, 0) == 0) last = c.substr(word.size());
    const size_t start = last.find_first_not_of(' ');
    return start == std::string::npos ? "" : last.substr(start);
  }
  // Handed to CZantorTimingContext, which keeps a reference to it, so the tests can read after the
  // dialog closes whether a change was reported.
  int changed = 0;
};

TEST_F(TimingDialogSim, OpensFromTheModuleAndTheRecordAndEscapeKeepsTheAdjustment) {
  std::vector<std::string> items;
  std::map<int, std::string> texts;
  std::map<int, bool> enabled;
  // The callback has to be registered first, because RunQuillon01TimingDialog does not return
  // until its dialog is closed. The widgets are read in here into the outer maps, since the dialog
  // is no longer available to the checks below.
  OnNextModal(nullptr, [&](QWidget* top) {
    auto& d = *dynamic_cast<plat::ui::Dialog*>(top);
    auto* range = d.Control<QComboBox>(TimingDlg::IDC_RANGE);
    for (int i = 0; i < range->count(); ++i) items.push_back(range->itemText(i).toStdString());
    items.push_back("selected " + range->currentText().toStdString());
    for (int id : {TimingDlg::IDC_PMT, TimingDlg::IDC_REF, TimingDlg::IDC_S, TimingDlg::IDC_NS, TimingDlg::IDC_PS,
                   TimingDlg::IDC_FILE, TimingDlg::IDC_RANGE_MODE, TimingDlg::IDC_CHANNELS, TimingDlg::IDC_MAX_TIME,
                   TimingDlg::IDC_TRIGGER, TimingDlg::IDC_TIMING, TimingDlg::IDC_DELAY})
      texts[id] = Text(d, id);
    // This state is taken before the adjustment is checked, when all of these controls are
    // expected to be disabled. After the click the same ids are split: entries and buttons open
    // up, while the difference entry and the range stay locked.
    for (int id : {TimingDlg::IDC_PMT, TimingDlg::IDC_APPLY, TimingDlg::IDC_SAVE, TimingDlg::IDC_S, TimingDlg::IDC_DIFF,
                   TimingDlg::IDC_RANGE})
      enabled[id] = Enabled(d, id);
    // Checking it starts the adjustment; Escape leaves it running.
    Click(d, TimingDlg::IDC_ADJUST);
    for (int id : {TimingDlg::IDC_PMT, TimingDlg::IDC_APPLY, TimingDlg::IDC_SAVE, TimingDlg::IDC_S})
      EXPECT_TRUE(Enabled(d, id)) << id;
    EXPECT_FALSE(Enabled(d, TimingDlg::IDC_DIFF));
    EXPECT_FALSE(Enabled(d, TimingDlg::IDC_RANGE));
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  EXPECT_EQ(RunQuillon01TimingDialog(*z, *tdc, dm, nullptr), plat::IDCANCEL);

  // The record keeps ranges 2 to 4 of the module's six.
  EXPECT_EQ(items, (std::vector<std::string>{"300 ns single", "600 ns multi", "400 ns", "selected 600 ns multi"}));
  EXPECT_EQ(texts[TimingDlg::IDC_PMT], "-200");
  EXPECT_EQ(texts[TimingDlg::IDC_REF], "-300");
  // The record's offset is 1002003004.5 ns, and the entries hold its groups of three digits: 001
  // s, 002 ms, 003 us, 004 ns and 500 ps. Three of the five are checked here.
  EXPECT_EQ(texts[TimingDlg::IDC_S], "001");
  EXPECT_EQ(texts[TimingDlg::IDC_NS], "004");
  EXPECT_EQ(texts[TimingDlg::IDC_PS], "500");
  EXPECT_EQ(texts[TimingDlg::IDC_FILE], "Quillon-01-LED-timing.txt");
  EXPECT_EQ(texts[TimingDlg::IDC_RANGE_MODE], "( I mode, Forward, Multi Stop )");
  EXPECT_EQ(texts[TimingDlg::IDC_CHANNELS], "(4096 ch)");
  // The expected text is built from the module's own range rounded to whole ns, split into groups
  // of three digits with leading zeros; 600 ns would read "000,000,000,600 ns".
  const int64_t t = std::llround(tdc->GetTimeRange());
  ASSERT_GT(t, 0);
  EXPECT_EQ(texts[TimingDlg::IDC_MAX_TIME],
            plat::Format("%03d,%03d,%03d,%03d ns", static_cast<int>(t / 1000000000 % 1000),
                         static_cast<int>(t / 1000000 % 1000), static_cast<int>(t / 1000 % 1000),
                         static_cast<int>(t % 1000)));
  EXPECT_EQ(texts[TimingDlg::IDC_TRIGGER], "Internal");
  EXPECT_EQ(texts[TimingDlg::IDC_TIMING], "post");
  EXPECT_EQ(texts[TimingDlg::IDC_DELAY], "300 ns");
  for (const auto& [id, on] : enabled) EXPECT_FALSE(on) << id;
  // The record's thresholds went to the module (mV to its steps of 1.147 mV).
  EXPECT_EQ(LastSent("THA"), "174");
  // 300 / 1.147 is 261.6, sent as 262, and 200 / 1.147 is 174.4, sent as 174: the step count is
  // rounded to the nearest and carries no sign.
  EXPECT_EQ(LastSent("THB"), "262");
  EXPECT_EQ(tdc->m_AdjustActive, 1);
  EXPECT_EQ(tdc->m_AdjustThresholdA, -200);
  // The index counts the module's ranges, not the rows of the list: the selected row is 1 and the
  // list begins at range 2, which gives 3.
  EXPECT_EQ(tdc->m_AdjustTimingIndex, 3);
  EXPECT_EQ(dm.GetTDCAdjustTiming().PMTThreshold, -200);
}

TEST_F(TimingDialogSim, TheModulesGatePortTurnsTheDifferenceOverAndEnterCloses) {
  struct Case {
    int gatePort;
    int sign;  // 0 "+", 1 "-"
    double expected;
  };
  // The record's offset in ns, from which every case starts. With gate port 0 the sign is taken as
  // chosen; with gate port 1 it is reversed, so "+" and 2 ns give 1002003002.5.
  const double from = 1002003004.5;
  const std::vector<Case> cases = {{0, 0, from + 2.0}, {0, 1, from - 2.0}, {1, 0, from - 2.0}, {1, 1, from + 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Format("gate port %d sign %d", c.gatePort, c.sign));
    // The previous case leaves its adjustment active, so it is switched off here to make each
    // dialog start from the record instead of from the last result.
    tdc->m_AdjustActive = 0;
    ASSERT_EQ(tdc->Ctrl().m_Data.m_TDC_SetGatePort(c.gatePort), 0);
    CTDCTimingBoard board(*tdc);
    CZantorTimingContext context(*z, dm, changed);
    TimingDlg dlg;
    dlg.m_pTDC = &board;
    dlg.m_pContext = &context;
    const int r = RunModal(dlg, [&] {
      Click(dlg, TimingDlg::IDC_ADJUST);
      // Switching to the difference swaps the entries: the absolute fields are locked and the
      // difference field opens.
      Click(dlg, TimingDlg::IDC_DIFFERENCE);
      EXPECT_FALSE(Enabled(dlg, TimingDlg::IDC_S));
      EXPECT_TRUE(Enabled(dlg, TimingDlg::IDC_DIFF));
      dlg.Control<QComboBox>(TimingDlg::IDC_SIGN)->setCurrentIndex(c.sign);
      dlg.Control<QComboBox>(TimingDlg::IDC_DIFF_UNIT)->setCurrentIndex(1);  // ns
      TypeAndLeave(dlg, TimingDlg::IDC_DIFF, "2");
      TypeAndLeave(dlg, TimingDlg::IDC_PMT, "-250");
      Click(dlg, TimingDlg::IDC_APPLY);
      // Enter in a field is OK (on a button it is that button).
      dlg.GetDlgItem(TimingDlg::IDC_PMT)->setFocus();
      QTest::keyClick(&dlg, Qt::Key_Return);
    });
    EXPECT_EQ(r, plat::IDOK);
    // The tolerance leaves room for rounding: near 1e9 neighbouring doubles are about 1.2e-7
    // apart.
    EXPECT_NEAR(tdc->m_AdjustOffset, c.expected, 1e-6);
    EXPECT_NEAR(dm.GetTDCAdjustTiming().TDCOffset[0][3], c.expected, 1e-6);
    EXPECT_EQ(tdc->m_AdjustActive, 1);
    EXPECT_EQ(LastSent("THA"), "218");  // -250 mV
    EXPECT_EQ(changed, 1);
    // The counter belongs to the fixture and outlasts the dialog, so it is cleared for the next
    // case to count from 0 again.
    changed = 0;
  }
}

// The trigger timing and delay the dialog applies while adjusting are what
// the next timing application sends to the instrument.
TEST_F(TimingDialogSim, TheNextTimingApplicationSendsTheAppliedAdjustment) {
  CTDCTimingBoard board(*tdc);
  CZantorTimingContext context(*z, dm, changed);
  TimingDlg dlg;
  dlg.m_pTDC = &board;
  dlg.m_pContext = &context;
  int delayCode = -1;
  RunModal(dlg, [&] {
    Click(dlg, TimingDlg::IDC_ADJUST);
    dlg.Control<QComboBox>(TimingDlg::IDC_TIMING)->setCurrentIndex(1);
    auto* delay = dlg.Control<QComboBox>(TimingDlg::IDC_DELAY);
    delay->setCurrentIndex(delay->count() - 1);
    // The item's data is the code that reaches the instrument, so it is kept for the comparison at
    // the end rather than the row number.
    delayCode = delay->currentData().toInt();
    Click(dlg, TimingDlg::IDC_APPLY);
    QTest::keyClick(&dlg, Qt::Key_Escape);
  });
  ASSERT_EQ(tdc->m_AdjustActive, 1);
  ASSERT_GT(delayCode, 0);
  // The chosen code must differ from the record's own, or the last check would also pass if the
  // adjustment were ignored.
  ASSERT_NE(delayCode, dm.GetTDCLEDTiming().TDCZantorDelay[0][3]);
  CTCC900 card(host.get());
  program::ZantorTimingTarget target(*z, dm, card, *tdc);
  ASSERT_TRUE(program::TimingApply(dm, target).ApplyTimingTdc(false, true, false));
  // Trigger timing and delay are held per start-stop mode, so the values are looked up in the slot
  // of the current mode.
  const int m = z->Current().m_startStopMode ? 1 : 0;
  EXPECT_EQ(z->Current().m_triggerTiming[m], 1);
  EXPECT_EQ(z->Current().m_triggerDelay[m], delayCode);
  changed = 0;
}

TEST_F(TimingDialogSim, SaveWritesTheAdjustmentOverACopyOfTheCurrentFile) {
  const std::string folder = plat::JoinPath(dir.path(), "TimingFiles");
  const std::string current = plat::JoinPath(folder, "Quillon-01-LED-timing.txt");
  const std::string before = testsupport::ReadBytes(current);
  const std::string target = plat::JoinPath(folder, "Quillon-01-bench.txt");
  // Answers to successive file requests: the current file, which is refused, then the new name.
  // The third request finds the list empty and gets nullopt, which cancels it.
  std::vector<std::string> answers = {current, target};
  std::vector<std::string> startFolders;
  plat::ui::SetFileDialogScript([&](const plat::ui::FileDialogRequest& r) -> std::optional<std::string> {
    startFolders.push_back(r.folder);
    if (answers.empty()) return std::nullopt;
    std::string a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  CTDCTimingBoard board(*tdc);
  CZantorTimingContext context(*z, dm, changed);
  TimingDlg dlg;
  dlg.m_pTDC = &board;
  dlg.m_pContext = &context;
  std::vector<uint32_t> pauses;
  // Replaces the dialog's wait, so the pause after the refusal is recorded instead of slowing the
  // test.
  dlg.m_Sleep = [&](uint32_t ms) { pauses.push_back(ms); };
  RunModal(dlg, [&] {
    Click(dlg, TimingDlg::IDC_ADJUST);
    TypeAndLeave(dlg, TimingDlg::IDC_PMT, "-210");
    TypeAndLeave(dlg, TimingDlg::IDC_PS, "0");
    dlg.Control<QComboBox>(TimingDlg::IDC_TIMING)->setCurrentIndex(0);
    dlg.Control<QComboBox>(TimingDlg::IDC_DELAY)->setCurrentIndex(20);
    Click(dlg, TimingDlg::IDC_APPLY);
    Click(dlg, TimingDlg::IDC_SAVE);
    // Unchecking asks to save once more (the flag stays set after a save);
    // that save is cancelled.
    Click(dlg, TimingDlg::IDC_ADJUST);
    QTest::keyClick(&dlg, Qt::Key_Return);
  });
  // The script refers to local variables of this test, so it is removed before they go out of
  // scope.
  plat::ui::SetFileDialogScript(nullptr);
  // The existing name is refused once, with its pause.
  EXPECT_EQ(Boxes(), (std::vector<std::string>{res::LoadString(19000), res::LoadString(13000)}));
  EXPECT_EQ(pauses, std::vector<uint32_t>{500});
  ASSERT_EQ(startFolders.size(), 3u);
  EXPECT_EQ(startFolders[0], folder);
  EXPECT_EQ(testsupport::ReadBytes(target),
            testsupport::ReadBytes(testsupport::TestDataDir() + "/device_dialogs/saved_timing.txt"));
  // The bytes read before the dialog ran show that saving under a new name left the source file
  // untouched.
  EXPECT_EQ(testsupport::ReadBytes(current), before);
  // Unchecked: the module takes the record's thresholds again.
  EXPECT_EQ(tdc->m_AdjustActive, 0);
  // 174 is the record's -200 mV; the adjusted -210 mV would have been sent as 183.
  EXPECT_EQ(LastSent("THA"), "174");
  // Closing with the adjustment unchecked reports no change, unlike the gate port test, where
  // Enter closes the dialog with it still active and the count is 1.
  EXPECT_EQ(changed, 0);
}

}  // namespace
