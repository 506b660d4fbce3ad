/*
 * Tests of the scan condition dialog and of the rate and dwell helpers it shares a namespace with.
 * The fixture replaces everything the dialog would reach outside itself: a fake instrument, two
 * timing records, a message box responder that logs each text, a scripted margin warning and a
 * scripted focus. A test changes the instrument record, builds a setup from it, puts starting
 * values into m_Cond, calls Init and then plays the user by setting edit texts and sending control
 * commands. Results are read back from m_Cond, the controls and the logs. The order matters,
 * because MakeSetup picks the timing record from the light source mode of the moment and Init
 * fills the controls from m_Cond.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/data/DataServices.h"
#include "app/resources/StringTable.h"
#include "app/views/spectrum/SpectCondition.h"
#include "app/views/spectrum/SpectMeasConditionDlg.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialogs.h"
#include "tests/support/temp_dir.h"

namespace {

// The instrument as the dialog sees it: a record, tables and the rate
// command with a scripted result.
class FakeInstrument : public InstrumentAccess {
 public:
  // Tests write this record directly, and Current() hands out a copy, so a later change reaches
  // the dialog only through a new call.
  InstrumentRecord record;
  // 0 means success; any other value is returned by SetClockFrequency as the error, and 4 is the
  // one that has a readable text.
  int rateResult = 0;
  std::vector<int> rateCalls;
  bool DummyMode() const override { return true; }
  int DetectorType() const override { return 0; }
  int DorvikTargetVoltage() const override { return 0; }
  InstrumentRecord Current() const override { return record; }
  bool CachedCoolerOn() const override { return false; }
  bool CachedHighVoltageOn() const override { return false; }
  int CurrentVoltage() const override { return 0; }
  void SetCurrentVoltage(int) override {}
  void SetCoolerState(bool) override {}
  void SetHighVoltageState(bool) override {}
  void SetShutterAutomatic(int) override {}
  void ClearTriggerOutFlag() override {}
  void SetIrisAutomatic(int) override {}
  void SetCoverFlag(bool) override {}
  std::vector<std::string> LEDNames() const override { return {"L0", "L1", "L2", "L3", "L4", "L5", "L6"}; }
  // The position is the LED number used in m_Cond.LEDSelect, so LED 2 is 340 nm. The list has as
  // many entries as the names above.
  std::vector<double> LEDWavelengths() const override { return {280, 300, 340, 370, 405, 450, 470}; }
  std::vector<std::string> FilterNames() const override { return {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7"}; }
  std::vector<double> MonochromatorWavelengths() const override { return {}; }
  // These two limits are where typed wavelengths end up: 100 becomes 200 and 990 becomes 900 in
  // the clamping test.
  double MinEmissionWavelength() const override { return 200; }
  double MaxEmissionWavelength() const override { return 900; }
  int GetCoverSwitch(int*) override { return 0; }
  int GetCoolerStatus(int*) override { return 0; }
  int GetDetectorVoltage(int*) override { return 0; }
  int CoolerOn() override { return 0; }
  int SetHighVoltage(bool) override { return 0; }
  int SetDetectorVoltage(int) override { return 0; }
  int RampDownDetectorVoltage() override { return 0; }
  int SetTriggerOut(int) override { return 0; }
  int MoveIris(int) override { return 0; }
  int SetShutter(int) override { return 0; }
  int SetExcitation(int) override { return 0; }
  int SelectLED(int) override { return 0; }
  int MoveGrating(int) override { return 0; }
  int MoveFilter(int) override { return 0; }
  // The call is logged before its result is known, so a refused rate shows in rateCalls too. The
  // record follows only on success; after an error it still holds the old index.
  int SetClockFrequency(int index) override {
    rateCalls.push_back(index);
    if (rateResult == 0) record.FrequencyIndex = index;
    return rateResult;
  }
  std::string ErrorText(int result) const override { return result == 4 ? "Communication error had occurred." : "?"; }
};

// Opens the dialog as DoModal does, without the event loop.
class TestDlg : public CSpectMeasConditionDlg {
 public:
  using CSpectMeasConditionDlg::CSpectMeasConditionDlg;
  // Set m_Cond before calling this: the controls are filled from it here, and a stored rate
  // outside the offered range is replaced here as well.
  void Init() { OnInitDialog(); }
};

class SpectrumConditionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv for its whole life, so they are static. The
    // application is created once per process and is not deleted, since widgets in later tests
    // need it.
    static int argc = 1;
    static char name[] = "views_spectrum_condition_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }
  void SetUp() override {
    // The expected texts are English, and the language is a process-wide setting that the picture
    // test switches.
    res::SetLanguage(res::Language::kEnglish);
    // Every message box is answered with OK at once and its text kept, so no test waits for a user
    // and the order of the messages can be checked.
    plat::SetMessageBoxResponder([this](const plat::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return plat::IDOK;
    });
    // The rate table runs from fast to slow, so the "Max" rate has the smaller index. 9 to 21
    // inclusive gives 13 rates.
    ledTiming.ExtLightMax = 9;   // 10 kHz
    ledTiming.ExtLightMin = 21;  // 1 Hz
    ledTiming.Name = "LED-timing";
    ledTiming.EXWL = 0;
    extTiming.Name = "ExtLamp";
    extTiming.EXWL = 337;
    // This range is narrower than the table on purpose of the external clock case: a list of 27
    // there shows that the clock source overrides it.
    extTiming.ExtLightMax = 12;
    extTiming.ExtLightMin = 18;
    extTiming.FilterSpect = 4;
    // Index 18 is 10 Hz and lies inside 9 to 21, so a dialog on the LED timing starts with a rate
    // it can offer.
    instrument.record.FrequencyIndex = 18;
  }
  void TearDown() override {
    // The responder captures the fixture and a file dialog script may capture locals of a test, so
    // both are removed before those go out of scope.
    plat::SetMessageBoxResponder(nullptr);
    plat::ui::SetFileDialogScript(nullptr);
  }
  // The setup holds pointers and callbacks into the fixture, so a dialog made from it must not
  // outlive the test. Set instrument.record.LightSourceMode first: 0 takes the LED timing, any
  // other value the external lamp.
  SpectCondSetup MakeSetup(int boardKind) {
    SpectCondSetup s;
    s.instrument = &instrument;
    s.boardKind = boardKind;
    s.timing = instrument.record.LightSourceMode == 0 ? &ledTiming : &extTiming;
    s.ledTiming = &ledTiming;
    // Added to the LED wavelength this gives the lowest start without a warning: 340 + 20 = 360
    // nm.
    s.wavelengthOffset = 20;
    // The table index the photon-counting board opens at. It differs from the instrument's 18 so
    // that the two cannot be mistaken for each other.
    s.boardRateIndex = 15;
    // Counts the warning instead of showing it. In the cases below an answer of 3 continues and 12
    // resets.
    s.runTooCloseWarning = [this](QWidget*) {
      ++warnings;
      return warningAnswer;
    };
    // Names the control that receives the focus, which lets a test choose where the user went when
    // it sends EN_KILLFOCUS.
    s.focusedControl = [this] { return focused; };
    return s;
  }
  static QLineEdit* Edit(CSpectMeasConditionDlg& d, int id) { return d.Control<QLineEdit>(id); }
  static std::string Text(CSpectMeasConditionDlg& d, int id) { return Edit(d, id)->text().toStdString(); }

  FakeInstrument instrument;
  CTimingSettingData ledTiming, extTiming;
  std::vector<std::string> boxes;
  int warnings = 0, warningAnswer = 3, focused = 0;
};

TEST_F(SpectrumConditionTest, RateTableAndTexts) {
  ASSERT_EQ(spectrum::kRepetitionRateTable.size(), 27u);
  EXPECT_EQ(spectrum::RepetitionRateName(0), "10 MHz");
  EXPECT_EQ(spectrum::RepetitionRateName(4), "500 kHz");
  EXPECT_EQ(spectrum::RepetitionRateName(13), "500 Hz");
  EXPECT_EQ(spectrum::RepetitionRateName(22), "500 mHz");
  EXPECT_EQ(spectrum::RepetitionRateName(26), "20 mHz");
  // One past the last row gives an empty name, not a read outside the table.
  EXPECT_EQ(spectrum::RepetitionRateName(27), "");
  EXPECT_DOUBLE_EQ(spectrum::kRepetitionRateTable[26].hz, 0.02);
  // A value exactly on a unit boundary keeps the smaller unit: 1000 is still written in Hz and
  // 1000000 in kHz.
  EXPECT_EQ(spectrum::ExternalFrequencyText(12500), "12.500 kHz");
  EXPECT_EQ(spectrum::ExternalFrequencyText(1000000), "1000.000 kHz");
  EXPECT_EQ(spectrum::ExternalFrequencyText(2500000), "2.500 MHz");
  EXPECT_EQ(spectrum::ExternalFrequencyText(1000), "1000.000 Hz");
}

// Dwell times are cut down to tenths, not rounded, and held between 0.1 and 10: 0.99 gives 0.9, 25
// gives 10 and -1 gives 0.1.
TEST_F(SpectrumConditionTest, DwellRules) {
  struct Case {
    double in, out;
  };
  // 2.3 and the other exact tenths stay: cut in binary they lost 0.1.
  for (const Case& c : std::vector<Case>{{25, 10.0},
                                         {0.05, 0.1},
                                         {0.99, 0.9},
                                         {0.25, 0.2},
                                         {0.19, 0.1},
                                         {2.3, 2.3},
                                         {4.1, 4.1},
                                         {9.7, 9.7},
                                         {8.2, 8.2},
                                         {-1, 0.1}}) {
    SCOPED_TRACE(c.in);
    EXPECT_NEAR(spectrum::CutDwellTime(c.in), c.out, 1e-12);
  }
  // The dwell time is ten periods of the rate: 10 / 10 Hz = 1 s and 10 / 0.02 Hz = 500 s. At 10
  // MHz that would be a microsecond, so the floor of 0.1 applies. The upper limit of 10 does not
  // apply to this helper.
  EXPECT_NEAR(spectrum::DwellForRate(18), 1.0, 1e-12);  // 10 Hz
  EXPECT_NEAR(spectrum::DwellForRate(0), 0.1, 1e-12);   // 10 MHz
  EXPECT_NEAR(spectrum::DwellForRate(26), 500.0, 1e-9);
  // The sign follows the spin control, where a negative delta means up: 2.2 with -1 becomes 2.3.
  // Stepping down from 0.1 stays at 0.1.
  EXPECT_NEAR(spectrum::StepDwellTime(2.2, -1), 2.3, 1e-12);
  EXPECT_NEAR(spectrum::StepDwellTime(0.1, 1), 0.1, 1e-12);
  // Filters of LEDs without their own value: 3 for LED 3, 6 for LED 5.
  CTimingSettingData t;
  EXPECT_EQ(spectrum::FilterForLED(t, 3), 3);
  EXPECT_EQ(spectrum::FilterForLED(t, 5), 6);
  t.FilterLED[5] = 2;
  EXPECT_EQ(spectrum::FilterForLED(t, 5), 2);
  // A crafted range stays inside the table.
  t.ExtLightMax = -4;
  t.ExtLightMin = 99;
  EXPECT_EQ(spectrum::OfferedRates(&t, 0, 0), (spectrum::RateRange{0, 26}));
  EXPECT_EQ(spectrum::OfferedRates(&t, 1, 1), (spectrum::RateRange{0, 26}));
}

// Losing the focus of one field reads all of them, so each row fills five edits and sends a single
// EN_KILLFOCUS. A step or count of 0, or an empty text, becomes 1.
TEST_F(SpectrumConditionTest, ReadingClampsEveryValue) {
  TestDlg d(MakeSetup(BOARD_KIND_TCC900));
  d.m_Cond.StepWidth = 0.1;  // the record's default shows as 0
  d.Init();
  EXPECT_EQ(Text(d, CSpectMeasConditionDlg::IDC_STEP), "0");
  struct Case {
    const char *from, *to, *step, *count, *dwell;
    double eFrom, eTo, eStep;
    uint32_t eCount;
    double eDwell;
  };
  for (const Case& c : std::vector<Case>{{"400", "500", "0", "0", "2.3", 400, 500, 1, 1, 2.3},
                                         {"100", "990", "", "", "25", 200, 900, 1, 1, 10},
                                         {"300", "350", "5", "3", "0.05", 300, 350, 5, 3, 0.1}}) {
    SCOPED_TRACE(c.dwell);
    Edit(d, CSpectMeasConditionDlg::IDC_EMISSION_FROM)->setText(c.from);
    Edit(d, CSpectMeasConditionDlg::IDC_EMISSION_TO)->setText(c.to);
    Edit(d, CSpectMeasConditionDlg::IDC_STEP)->setText(c.step);
    Edit(d, CSpectMeasConditionDlg::IDC_ACCUMULATION)->setText(c.count);
    Edit(d, CSpectMeasConditionDlg::IDC_DWELL)->setText(c.dwell);
    d.SendCommand(CSpectMeasConditionDlg::IDC_DWELL, plat::ui::EN_KILLFOCUS);
    EXPECT_DOUBLE_EQ(d.m_Cond.EmissionWavelengthFrom, c.eFrom);
    EXPECT_DOUBLE_EQ(d.m_Cond.EmissionWavelengthTo, c.eTo);
    EXPECT_DOUBLE_EQ(d.m_Cond.StepWidth, c.eStep);
    EXPECT_EQ(d.m_Cond.IntegCount, c.eCount);
    EXPECT_NEAR(d.m_Cond.DwellTime, c.eDwell, 1e-12);
    // The accepted value is also written back to the edit with one decimal, so a typed 25 turns
    // into "10.0" on screen.
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.1lf", c.eDwell);
    EXPECT_EQ(Text(d, CSpectMeasConditionDlg::IDC_DWELL), shown);
  }
  // The spin from 2.2 writes 2.3 and OK keeps it.
  Edit(d, CSpectMeasConditionDlg::IDC_EMISSION_FROM)->setText("400");
  Edit(d, CSpectMeasConditionDlg::IDC_EMISSION_TO)->setText("500");
  Edit(d, CSpectMeasConditionDlg::IDC_DWELL)->setText("2.2");
  // The spin changes the edit text and OK reads that text again, so 2.3 passes through the cut a
  // second time. A cut that loses a tenth would give 2.2 here.
  d.OnDwellTimeSpin(-1);
  d.SendCommand(plat::IDOK);
  EXPECT_NEAR(d.m_Cond.DwellTime, 2.3, 1e-12);
  EXPECT_TRUE(boxes.empty());
}

// OK first needs a range with some width, then a step that fits into it: 400 to 405 is 5 nm, so a
// step of 10 is refused. A start of 350 lies below 340 + 20 and brings up the warning on the TDC
// board, while 360 is already far enough.
TEST_F(SpectrumConditionTest, OkChecksRangeStepAndMargin) {
  struct Case {
    int board;
    const char *from, *to, *step;
    int warningAnswer;
    std::string box;
    int warnings;
    bool closes;
  };
  // LED 2 is at 340 nm, the margin 20 nm.
  const std::vector<Case> cases{
      {BOARD_KIND_TCC900, "400", "400", "1", 3, "Setting of the measurement range is wrong.", 0, false},
      {BOARD_KIND_TCC900, "400", "405", "10", 3, "Step is larger than the measurement range.", 0, false},
      {BOARD_KIND_TCC900, "340", "500", "1", 3, "", 0, true},   // the card has no margin check
      {BOARD_KIND_TDC, "350", "500", "1", 12, "", 1, false},    // reset keeps the dialog
      {BOARD_KIND_TDC, "350", "500", "1", 3, "", 1, true},      // continue anyway
      {BOARD_KIND_PARVEL, "360", "500", "1", 12, "", 0, true},  // at the margin: no warning
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "-" + c.to + " board " + std::to_string(c.board));
    // The rows share one fixture, so the log, the counter and the answer are set anew before each
    // dialog.
    boxes.clear();
    warnings = 0;
    warningAnswer = c.warningAnswer;
    TestDlg d(MakeSetup(c.board));
    d.m_Cond.LEDSelect = 2;
    d.Init();
    Edit(d, CSpectMeasConditionDlg::IDC_EMISSION_FROM)->setText(c.from);
    Edit(d, CSpectMeasConditionDlg::IDC_EMISSION_TO)->setText(c.to);
    Edit(d, CSpectMeasConditionDlg::IDC_STEP)->setText(c.step);
    // Opened without a blocking loop, so that result() tells whether OK ended the dialog or left
    // it open.
    d.open();
    d.SendCommand(plat::IDOK);
    EXPECT_EQ(boxes.empty() ? "" : boxes[0], c.box);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(d.result() == plat::IDOK, c.closes);
    d.hide();
  }
}

TEST_F(SpectrumConditionTest, RatesFollowTheClockAndTheBoard) {
  // External clock: all 27 rates and the frequency edit.
  instrument.record.ClockSource = 1;
  // Any mode but 0 makes MakeSetup take extTiming, which is where the 337 nm and filter 4 checked
  // below come from. It has to be set before the setup is built.
  instrument.record.LightSourceMode = 2;
  instrument.record.RepetitionFrequency = 12500;
  {
    TestDlg d(MakeSetup(BOARD_KIND_TCC900));
    d.Init();
    EXPECT_EQ(d.Control<QComboBox>(CSpectMeasConditionDlg::IDC_RATE)->count(), 27);
    EXPECT_EQ(Text(d, CSpectMeasConditionDlg::IDC_EXTERNAL_FREQUENCY), "12.500 kHz");
    EXPECT_EQ(Text(d, CSpectMeasConditionDlg::IDC_EXCITATION), "337");
    EXPECT_EQ(d.Control<QComboBox>(CSpectMeasConditionDlg::IDC_FILTER)->currentIndex(), 4);
  }
  // LED, internal clock: indexes 9..21; a stored rate below becomes the first
  // and the instrument is brought into the range.
  instrument.record = {};
  // Index 3 is faster than the first offered rate, 9, so opening the dialog has to send a rate
  // command to the instrument.
  instrument.record.FrequencyIndex = 3;
  {
    TestDlg d(MakeSetup(BOARD_KIND_TCC900));
    d.m_Cond.FrequencySelect = 2;
    d.Init();
    auto* rate = d.Control<QComboBox>(CSpectMeasConditionDlg::IDC_RATE);
    EXPECT_EQ(rate->count(), 13);
    EXPECT_EQ(rate->itemText(0).toStdString(), "10 kHz");
    EXPECT_EQ(d.m_Cond.FrequencySelect, 9);
    // The log covers the whole test so far: exactly one command, sent by this dialog, and none by
    // the one with the external clock.
    EXPECT_EQ(instrument.rateCalls, std::vector<int>{9});
  }
  // An instrument error is shown and the list stays empty.
  instrument.record.FrequencyIndex = 25;
  // Index 25 is slower than the last offered rate, 21, so the dialog must send a command again,
  // and this time the fake refuses it.
  instrument.rateResult = 4;
  {
    TestDlg d(MakeSetup(BOARD_KIND_TCC900));
    d.Init();
    EXPECT_EQ(d.Control<QComboBox>(CSpectMeasConditionDlg::IDC_RATE)->count(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Communication error had occurred.");
  }
  // The error would otherwise stay scripted for the boards below; index 18 puts the instrument
  // back into the offered range.
  instrument.rateResult = 0;
  instrument.record.FrequencyIndex = 18;
  // The photon-counting board opens at its own rate and disables the rate.
  {
    TestDlg d(MakeSetup(BOARD_KIND_PARVEL));
    d.m_Cond.FrequencySelect = 20;
    d.Init();
    auto* rate = d.Control<QComboBox>(CSpectMeasConditionDlg::IDC_RATE);
    // List rows count from the first offered rate, so a row is the table index minus 9: 15 becomes
    // row 6. The stored 20 is ignored.
    EXPECT_EQ(rate->currentIndex(), 15 - 9);
    EXPECT_FALSE(rate->isEnabled());
    EXPECT_FALSE(Edit(d, CSpectMeasConditionDlg::IDC_DWELL)->isEnabled());
  }
  // The TDC module: choosing 10 Hz sets one second of dwell time.
  {
    TestDlg d(MakeSetup(BOARD_KIND_TDC));
    d.Init();
    auto* rate = d.Control<QComboBox>(CSpectMeasConditionDlg::IDC_RATE);
    // Row 9 is table index 18, or 10 Hz. The change notice is sent explicitly afterwards, and its
    // handler writes ten periods, 1.0 s, into the dwell edit.
    rate->setCurrentIndex(18 - 9);
    d.SendCommand(CSpectMeasConditionDlg::IDC_RATE, plat::ui::CBN_SELCHANGE);
    EXPECT_EQ(Text(d, CSpectMeasConditionDlg::IDC_DWELL), "1.0");
  }
}

// A start of 341 nm is inside the margin of the 340 nm LED and would warn. When the focus goes to
// Cancel the user is leaving, so the dialog ends with IDCANCEL and the warning is skipped.
TEST_F(SpectrumConditionTest, LeavingTheStartForCancelEndsTheDialog) {
  TestDlg d(MakeSetup(BOARD_KIND_TDC));
  d.m_Cond.LEDSelect = 2;
  d.Init();
  d.open();
  Edit(d, CSpectMeasConditionDlg::IDC_EMISSION_FROM)->setText("341");
  focused = plat::IDCANCEL;
  d.SendCommand(CSpectMeasConditionDlg::IDC_EMISSION_FROM, plat::ui::EN_KILLFOCUS);
  EXPECT_EQ(d.result(), plat::IDCANCEL);
  EXPECT_EQ(warnings, 0);
  // Another field: the warning runs once.
  TestDlg e(MakeSetup(BOARD_KIND_TDC));
  e.m_Cond.LEDSelect = 2;
  e.Init();
  Edit(e, CSpectMeasConditionDlg::IDC_EMISSION_FROM)->setText("341");
  focused = CSpectMeasConditionDlg::IDC_STEP;
  e.SendCommand(CSpectMeasConditionDlg::IDC_EMISSION_FROM, plat::ui::EN_KILLFOCUS);
  EXPECT_EQ(warnings, 1);
  // The flag is back at 0 once the warning has returned; left set, it would claim that a warning
  // is still on screen.
  EXPECT_EQ(e.m_bWarningOpen, 0);
}

// Save and open go through the same scripted path, so the file one dialog writes is the file the
// next ones read.
TEST_F(SpectrumConditionTest, SmcFilesOpenAndSave) {
  testsupport::TempDir dir;
  const std::string path = dir / "scan.smc";
  TestDlg d(MakeSetup(BOARD_KIND_TCC900));
  // The name is set before the edits change; saving then reads 420 and 620, which no longer belong
  // to it.
  d.m_Cond.FileName = "scan.smc";
  d.Init();
  Edit(d, CSpectMeasConditionDlg::IDC_EMISSION_FROM)->setText("420");
  Edit(d, CSpectMeasConditionDlg::IDC_EMISSION_TO)->setText("620");
  plat::ui::SetFileDialogScript([&](const plat::ui::FileDialogRequest&) { return std::optional<std::string>(path); });
  d.SendCommand(CSpectMeasConditionDlg::IDC_SAVE);
  // A changed value no longer names the file.
  EXPECT_EQ(d.m_Cond.FileName, "");
  EXPECT_NE(testsupport::ReadBytes(path).find("[SpectMeasCond]"), std::string::npos);

  TestDlg e(MakeSetup(BOARD_KIND_TCC900));
  e.Init();
  e.SendCommand(CSpectMeasConditionDlg::IDC_OPEN);
  // A message here means the open failed. Its text is reported, and the log is emptied so that the
  // refusal below is counted from zero.
  for (const std::string& b : boxes) ADD_FAILURE() << b;
  boxes.clear();
  EXPECT_DOUBLE_EQ(e.m_Cond.EmissionWavelengthFrom, 420);
  EXPECT_EQ(Text(e, CSpectMeasConditionDlg::IDC_EMISSION_TO), "620");
  // Another board's file is refused and the edited condition kept.
  TestDlg f(MakeSetup(BOARD_KIND_TDC));
  f.Init();
  f.SendCommand(CSpectMeasConditionDlg::IDC_OPEN);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The board type of this file is not matched with current setting.");
  // Compared with a freshly built condition, which shows that nothing of the file, such as its
  // start of 420, was taken over before the refusal.
  EXPECT_DOUBLE_EQ(f.m_Cond.EmissionWavelengthFrom, CSpectMeasCond().EmissionWavelengthFrom);
}

// With LUMIVEX_SHOT_DIR set, pictures of the dialog in both languages.
TEST_F(SpectrumConditionTest, PicturesInBothLanguages) {
  const char* dir = std::getenv("LUMIVEX_SHOT_DIR");
  if (dir == nullptr) GTEST_SKIP() << "LUMIVEX_SHOT_DIR not set";
  for (const auto lang : {res::Language::kEnglish, res::Language::kJapanese}) {
    res::SetLanguage(lang);
    SpectCondSetup s = MakeSetup(BOARD_KIND_TDC);
    s.stageConnected = true;
    s.measMode = 1;
    TestDlg d(s);
    d.m_Cond.FileName = "Default.smc";
    d.Init();
    d.show();
    // Runs the waiting layout and paint events, without which the picture could show an unfinished
    // dialog.
    QCoreApplication::processEvents();
    const std::string name =
        std::string(dir) + "/i23-scan-condition-" + (lang == res::Language::kEnglish ? "en" : "ja") + ".png";
    EXPECT_TRUE(d.grab().save(QString::fromStdString(name)));
    d.hide();
  }
  res::SetLanguage(res::Language::kEnglish);
}

}  // namespace
