// The intensity-regulation dialogs against the simulated instrument: what
// each action sends, and the light off at every way out.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/instrument/ui/IrisSetting.h"
#include "app/instrument/ui/SpinButton.h"
#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "tests/app/instrument/ui/instrument_ui_test_support.h"
#include "tests/support/test_data.h"
#include "tests/support/ui/dialog_test_support.h"

namespace {

using instrument_ui_test::AnswerBoxes;
using instrument_ui_test::AskedTexts;
using instrument_ui_test::kStillOpen;
using instrument_ui_test::OnNextModal;
using instrument_ui_test::ReadRecord;
using instrument_ui_test::RunModal;
using instrument_ui_test::SimBoard;
using instrument_ui_test::SimInstrument;
using instrument_ui_test::SimTiming;
using testsupport::Click;
using testsupport::Type;
using Strings = std::vector<std::string>;

std::string StateFile() { return testsupport::TestDataDir() + "/instrument_ui/instrument_state.ini"; }

// The commands after the first n.
Strings From(const Strings& all, size_t n) { return n >= all.size() ? Strings{} : Strings(all.begin() + n, all.end()); }

// Shared set-up of the dialog tests: instrument, board and timing write into one command record,
// so the order between the three can be checked.
class Regulation : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    AnswerBoxes(plat::IDOK);
  }
  // The whole record is replaced by the scenario's section, so a test that wants a different value
  // must set it after this call. Writing the record directly sends no command, which leaves the
  // command list for the dialog alone.
  std::unique_ptr<CIrisSetting> Open(const std::string& scenario) {
    sim.record = ReadRecord(StateFile(), scenario);
    auto dlg = std::make_unique<CIrisSetting>();
    dlg->m_pZantor = &sim;
    dlg->m_pBoard = &board;
    dlg->m_pDataManager = &dm;
    dlg->m_pTiming = &timing;
    // The dialog reports the shutter state through this callback as the pair open, automatic. It
    // captures the fixture, so the dialog must not outlive the test.
    dlg->m_SetShutterButtons = [this](int open, int automatic) { buttons = {open, automatic}; };
    return dlg;
  }
  // board and timing hold pointers to sim, so sim is declared first and destroyed last.
  SimInstrument sim;
  SimBoard board{&sim};
  SimTiming timing{&sim};
  CDataManager dm;
  // -1 is neither of the reported values 0 and 1, so it shows that the callback has not run yet.
  std::pair<int, int> buttons{-1, -1};
};

TEST_F(Regulation, InitialStateFromTheSettings) {
  struct Case {
    std::string scenario, iris;
    bool irisAuto, shutterAuto, open;
  };
  // Positions are shown with three digits, so 42 reads "042" and 7 reads "007". "External" is the
  // case that is closed without being automatic, which keeps those two flags apart.
  const std::vector<Case> cases = {{"Manual", "042", false, false, true},
                                   {"Auto", "007", true, true, false},
                                   {"External", "100", false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    sim.ClearCommands();
    auto dlg = Open(c.scenario);
    RunModal(*dlg, [&] {
      EXPECT_EQ(dlg->Control<QLineEdit>(CIrisSetting::kIrisEditId)->text().toStdString(), c.iris);
      EXPECT_EQ(dlg->Control<QRadioButton>(CIrisSetting::kIrisAutoId)->isChecked(), c.irisAuto);
      EXPECT_EQ(dlg->Control<QRadioButton>(CIrisSetting::kIrisManualId)->isChecked(), !c.irisAuto);
      EXPECT_EQ(dlg->Control<QRadioButton>(CIrisSetting::kShutterAutoId)->isChecked(), c.shutterAuto);
      EXPECT_EQ(dlg->Control<QRadioButton>(CIrisSetting::kShutterOpenId)->isChecked(), c.open);
      EXPECT_EQ(dlg->Control<QRadioButton>(CIrisSetting::kShutterCloseId)->isChecked(), !c.open);
      // An automatic mode locks the manual controls of its own half only: the iris field and spin
      // button follow the iris mode, the open and close buttons the shutter mode.
      EXPECT_EQ(dlg->GetDlgItem(CIrisSetting::kIrisEditId)->isEnabled(), !c.irisAuto);
      EXPECT_EQ(dlg->GetDlgItem(CIrisSetting::kIrisSpinId)->isEnabled(), !c.irisAuto);
      EXPECT_EQ(dlg->GetDlgItem(CIrisSetting::kShutterOpenId)->isEnabled(), !c.shutterAuto);
      EXPECT_EQ(dlg->GetDlgItem(CIrisSetting::kShutterCloseId)->isEnabled(), !c.shutterAuto);
      EXPECT_EQ(buttons, std::make_pair(c.open ? 1 : 0, c.shutterAuto ? 1 : 0));
      // Opening the dialog only displays the record; it must not move anything on the instrument.
      EXPECT_TRUE(sim.Commands().empty());
      QTest::keyClick(dlg.get(), Qt::Key_Escape);
    });
  }
}

TEST_F(Regulation, IrisMovesAndItsLimits) {
  struct Case {
    std::string name;
    int start;
    std::function<void(CIrisSetting&)> act;
    Strings sent;
    std::string shown;
  };
  // Clicks one of the two arrows inside the spin button, since the control as a whole does not
  // tell up from down.
  auto spin = [](CIrisSetting& d, bool up) {
    auto* s = d.Control<CSpinButton>(CIrisSetting::kIrisSpinId);
    QTest::mouseClick(up ? s->UpArrow() : s->DownArrow(), Qt::LeftButton);
  };
  // Builds an action that types t and then moves the focus away, because the position is sent on
  // leaving the field. t is captured by value, as the returned function runs after this call has
  // ended. Setting the focus on the radio button does not click it, so the shutter mode stays.
  auto typed = [](const std::string& t) {
    return [t](CIrisSetting& d) {
      Type(d, CIrisSetting::kIrisEditId, t);
      d.GetDlgItem(CIrisSetting::kShutterManualId)->setFocus();  // leaves the field
    };
  };
  // Typing and spinning differ at an unchanged position: typing "042" over 42 sends nothing, while
  // a spin at a limit sends the limit again. Up at 100 gives "IRIS 100" and down at 1 gives "IRIS
  // 1".
  const std::vector<Case> cases = {
      {"typed 5", 42, typed("5"), {"IRIS 5"}, "005"},
      {"typed the same position: nothing", 42, typed("042"), {}, "042"},
      {"up from 42", 42, [&](CIrisSetting& d) { spin(d, true); }, {"IRIS 43"}, "043"},
      {"down from 42", 42, [&](CIrisSetting& d) { spin(d, false); }, {"IRIS 41"}, "041"},
      {"up at 100 keeps 100", 100, [&](CIrisSetting& d) { spin(d, true); }, {"IRIS 100"}, "100"},
      {"down at 1 keeps 1", 1, [&](CIrisSetting& d) { spin(d, false); }, {"IRIS 1"}, "001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim.ClearCommands();
    auto dlg = Open("Manual");
    // Has to follow Open, which overwrites the record with the scenario's values.
    sim.record.IrisPosition = c.start;
    Strings sent;
    std::string shown;
    RunModal(*dlg, [&] {
      // Puts the field in step with the record, so that the action starts from the same position
      // in both.
      dlg->Control<QLineEdit>(CIrisSetting::kIrisEditId)->setText(QString::asprintf("%03d", c.start));
      c.act(*dlg);
      // Read before Escape, so that nothing sent while closing can mix with the commands of the
      // action.
      sent = sim.Commands();
      shown = dlg->Control<QLineEdit>(CIrisSetting::kIrisEditId)->text().toStdString();
      QTest::keyClick(dlg.get(), Qt::Key_Escape);
    });
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(Regulation, ShutterAndIrisModes) {
  auto dlg = Open("Manual");
  Strings afterAuto, afterManual, afterOpenClose;
  int irisAuto = -1;
  bool openEnabled = true;
  RunModal(*dlg, [&] {
    Click(*dlg, CIrisSetting::kIrisAutoId);  // no command
    // The mode click changes the record's flag without a command to the instrument.
    irisAuto = sim.Current().IrisAutomatic;
    Click(*dlg, CIrisSetting::kIrisManualId);
    Click(*dlg, CIrisSetting::kShutterAutoId);  // closes at once
    // Taken after both iris mode clicks too, so the single "SHT C" also shows that those sent
    // nothing.
    afterAuto = sim.Commands();
    openEnabled = dlg->GetDlgItem(CIrisSetting::kShutterOpenId)->isEnabled();
    Click(*dlg, CIrisSetting::kShutterManualId);  // leaves it
    // Going back to manual leaves the shutter closed and sends nothing, so the list must be the
    // same as before.
    afterManual = sim.Commands();
    Click(*dlg, CIrisSetting::kShutterOpenId);
    Click(*dlg, CIrisSetting::kShutterCloseId);
    afterOpenClose = sim.Commands();
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
  });
  EXPECT_EQ(irisAuto, 1);
  EXPECT_EQ(afterAuto, Strings{"SHT C"});
  EXPECT_FALSE(openEnabled);
  EXPECT_EQ(afterManual, Strings{"SHT C"});
  EXPECT_EQ(afterOpenClose, (Strings{"SHT C", "SHT O", "SHT C"}));
  EXPECT_EQ(sim.Current().ShutterAutomatic, 0);
}

TEST_F(Regulation, AFailedCommandShowsItsText) {
  auto dlg = Open("Manual");
  // Failures are looked up by the first word, so this one hits "SHT C" as well as "SHT O". The
  // command returns 4, which the instrument turns into "instrument error 4".
  sim.failures["SHT"] = 4;
  RunModal(*dlg, [&] {
    Click(*dlg, CIrisSetting::kShutterCloseId);
    // The display shows the record again: still open.
    EXPECT_TRUE(dlg->Control<QRadioButton>(CIrisSetting::kShutterOpenId)->isChecked());
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
  });
  // Exactly one box is expected: the failure is reported once and the Escape that follows adds no
  // second text.
  EXPECT_EQ(AskedTexts(), Strings{"instrument error 4"});
}

TEST_F(Regulation, EveryWayOutSwitchesTheLightOff) {
  struct Case {
    std::string name;
    std::string scenario;
    std::function<void(CIrisSetting&)> out;
    int result;
    Strings last;  // the commands of the closing
  };
  // The shutter is closed before the LED is switched off.
  const Strings off{"SHT C", "LED F"};
  // With the shutter automatic the trigger output is switched off ahead of both, so a third
  // command leads the list.
  const Strings offAuto{"TRO F", "SHT C", "LED F"};
  const std::vector<Case> cases = {
      {"Enter in the iris field", "Manual",
       [](CIrisSetting& d) {
         d.GetDlgItem(CIrisSetting::kIrisEditId)->setFocus();
         QTest::keyClick(d.GetDlgItem(CIrisSetting::kIrisEditId), Qt::Key_Return);
       },
       plat::IDOK, off},
      {"Escape", "Manual", [](CIrisSetting& d) { QTest::keyClick(&d, Qt::Key_Escape); }, plat::IDCANCEL, off},
      {"close box", "Manual", [](CIrisSetting& d) { d.close(); }, plat::IDCANCEL, off},
      {"ended by its owner", "Manual", [](CIrisSetting& d) { d.EndDialog(77); }, 77, off},
      {"shutter automatic: trigger out off first", "Auto", [](CIrisSetting& d) { QTest::keyClick(&d, Qt::Key_Escape); },
       plat::IDCANCEL, offAuto},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim.ClearCommands();
    // Set before the dialog opens, so the check for false at the end can only pass if a command
    // has really switched the light off.
    sim.excitationOn = true;
    auto dlg = Open(c.scenario);
    // This hook replaces the set-up dialog, so the button applies a choice at once without a
    // nested modal loop. Applying it switches the light on, which gives the closing something to
    // switch off.
    dlg->m_RunSetup = [](CIrisLightAdjustDlg& d) {
      d.m_nTimeRangeIndex = 2;
      return plat::IDOK;
    };
    size_t before = 0;
    // The result is checked along with the commands: switching off must not replace the code the
    // dialog was ended with, such as the owner's 77.
    EXPECT_EQ(RunModal(*dlg,
                       [&] {
                         Click(*dlg, CIrisSetting::kSetupId);  // light on
                         // The number of commands sent by the set-up; skipping that many leaves
                         // just those of the closing.
                         before = sim.Commands().size();
                         c.out(*dlg);
                       }),
              c.result);
    EXPECT_EQ(From(sim.Commands(), before), c.last);
    // The command texts alone are not enough, so the state of the simulated instrument is checked
    // too: light, shutter and trigger output are all off.
    EXPECT_FALSE(sim.excitationOn);
    EXPECT_EQ(sim.Current().ShutterOpen, 0);
    EXPECT_EQ(sim.Current().TriggerOut, 0);
    // Closing again (destruction) sends nothing more.
    const size_t n = sim.Commands().size();
    // The destructor is a way out as well, but after a normal close the light is already off and
    // it must not repeat the commands.
    dlg.reset();
    EXPECT_EQ(sim.Commands().size(), n);
  }
  // Destroyed without running its loop to the end: still off.
  sim.ClearCommands();
  {
    auto dlg = Open("Manual");
    dlg->m_RunSetup = [](CIrisLightAdjustDlg&) { return plat::IDOK; };
    RunModal(*dlg, [&] {
      Click(*dlg, CIrisSetting::kSetupId);
      dlg->EndDialog(1);
    });
  }
  // Compares the last two commands. With fewer than two in the record the unsigned subtraction
  // wraps to a huge number, From returns an empty list and the check fails as it should.
  EXPECT_EQ(From(sim.Commands(), sim.Commands().size() - 2), off);
}

// Checks the full sequence a confirmed set-up sends, with the light switched on only after every
// setting is in place: "LED O" and then "SHT O" come last.
TEST_F(Regulation, SetupAppliesItsChoiceAndSwitchesTheLightOn) {
  struct Case {
    std::string name;
    std::string scenario;
    // Three separate values, since the board's own kind, the configured board and the board in use
    // need not agree.
    int boardKind, config, useBoard;
    Strings sent;
  };
  // The timing text follows config in every row: 0 gives card, 1 parvel and 2 tdc. The rows that
  // mix the values prove it: kind 0 with config 2 still gives tdc, and kind 1 with config 0 gives
  // card. On the external clock "LEDSEL" and "CKF" drop out although the choice holds an LED and a
  // frequency.
  const std::vector<Case> cases = {
      {"LED on the card",
       "Manual",
       0,
       0,
       0,
       {"LEDSEL 5", "GRATING 20", "BOARD TR 3", "FILTER 6", "CKF 9", "TIMING card 0 0", "LED O", "SHT O"}},
      {"photon-counting board",
       "Manual",
       1,
       1,
       1,
       {"LEDSEL 5", "GRATING 20", "BOARD TR 3", "FILTER 6", "CKF 9", "TIMING parvel 0", "LED O", "SHT O"}},
      {"TDC module",
       "Manual",
       2,
       2,
       2,
       {"LEDSEL 5", "GRATING 20", "BOARD TR 3", "FILTER 6", "CKF 9", "TIMING tdc 0 0 1", "LED O", "SHT O"}},
      {"card while the configuration is the TDC's",
       "Manual",
       0,
       2,
       0,
       {"LEDSEL 5", "GRATING 20", "BOARD TR 3", "FILTER 6", "CKF 9", "TIMING tdc 0 0 1", "LED O", "SHT O"}},
      {"card in use after a switch",
       "Manual",
       1,
       0,
       0,
       {"LEDSEL 5", "GRATING 20", "BOARD TR 3", "FILTER 6", "CKF 9", "TIMING card 0 0", "LED O", "SHT O"}},
      {"external light on the external clock: no LED, no clock",
       "External",
       0,
       0,
       0,
       {"GRATING 20", "BOARD TR 3", "FILTER 6", "TIMING card 0 0", "LED O", "SHT O"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim.ClearCommands();
    board.kind = c.boardKind;
    dm.EditSettings()->BoardConfig = c.config;
    dm.EditSettings()->UseBoard = c.useBoard;
    auto dlg = Open(c.scenario);
    // Answers in place of the set-up dialog with a different number in each field, so a swapped
    // value shows in the commands: LED 5, grating 20, filter 6, clock 9. The time range travels in
    // a member of its own, outside m_Result.
    dlg->m_RunSetup = [](CIrisLightAdjustDlg& d) {
      d.m_Result.LEDIndex = 5;
      d.m_Result.GratingPosition = 20;
      d.m_Result.FilterIndex = 6;
      d.m_Result.FrequencyIndex = 9;
      d.m_nTimeRangeIndex = 3;
      return plat::IDOK;
    };
    Strings sent;
    bool openChecked = false;
    RunModal(*dlg, [&] {
      Click(*dlg, CIrisSetting::kSetupId);
      // Copied while the dialog is still open, because closing it adds the commands that switch
      // the light off.
      sent = sim.Commands();
      openChecked = dlg->Control<QRadioButton>(CIrisSetting::kShutterOpenId)->isChecked();
      QTest::keyClick(dlg.get(), Qt::Key_Escape);
    });
    EXPECT_EQ(sent, c.sent);
    // Holds for "External" too, which starts with the shutter closed: the buttons follow the
    // shutter that the set-up has opened.
    EXPECT_TRUE(openChecked);
    EXPECT_TRUE(AskedTexts().empty());
  }
  // Cancelled set-up: nothing sent.
  sim.ClearCommands();
  auto dlg = Open("Manual");
  dlg->m_RunSetup = [](CIrisLightAdjustDlg&) { return plat::IDCANCEL; };
  // The dummy entry makes the final check meaningful: the list is empty only if the action ran and
  // copied an empty command list.
  Strings sent{"x"};
  RunModal(*dlg, [&] {
    Click(*dlg, CIrisSetting::kSetupId);
    sent = sim.Commands();
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
  });
  EXPECT_TRUE(sent.empty());
}

// ---------------------------------------------------------------------------

class LightAdjust : public Regulation {
 protected:
  // Like Open, this replaces the instrument's record first. The dialog gets no timing access: its
  // choice is read afterwards from m_Result and m_nTimeRangeIndex, so the object must be kept
  // after its loop has ended.
  std::unique_ptr<CIrisLightAdjustDlg> OpenAdjust(const std::string& scenario) {
    sim.record = ReadRecord(StateFile(), scenario);
    auto dlg = std::make_unique<CIrisLightAdjustDlg>();
    dlg->m_pZantor = &sim;
    dlg->m_pBoard = &board;
    dlg->m_pDataManager = &dm;
    return dlg;
  }
  static Strings Items(plat::ui::Dialog& d, int id) {
    Strings out;
    auto* c = d.Control<QComboBox>(id);
    for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
    return out;
  }
  // Qt returns -1 when no entry is selected, for example in an empty list.
  static int Sel(plat::ui::Dialog& d, int id) { return d.Control<QComboBox>(id)->currentIndex(); }
};

TEST_F(LightAdjust, RateListFollowsTheTimingRecordAndCorrectsTheInstrument) {
  // A higher index means a lower rate, so the field named Max holds the lower index. The limits 4
  // and 10 leave seven rates, from 500 kHz down to 5 kHz.
  dm.EditBoardLEDTiming()->ExtLightMax = 4;  // lowest allowed index
  dm.EditBoardLEDTiming()->ExtLightMin = 10;
  // The same default for every time range, so the expected rate does not depend on which range is
  // selected.
  dm.EditSettings()->TimerangeFreq.fill(7);
  auto dlg = OpenAdjust("Auto");  // the instrument at index 2
  Strings rates;
  int rate = -1;
  bool listShown = false;
  RunModal(*dlg, [&] {
    rates = Items(*dlg, CIrisLightAdjustDlg::kRateId);
    rate = Sel(*dlg, CIrisLightAdjustDlg::kRateId);
    listShown = dlg->GetDlgItem(CIrisLightAdjustDlg::kRateId)->isVisible();
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
  });
  // Index 2 lies below the lowest allowed 4, so the dialog moves the instrument to 4 when it
  // opens.
  EXPECT_EQ(sim.Commands(), Strings{"CKF 4"});
  EXPECT_EQ(rates, (Strings{"500 kHz", "200 kHz", "100 kHz", "50 kHz", "20 kHz", "10 kHz", "5 kHz"}));
  // Rows count from the lowest allowed index: 7 - 4 = 3, which is the "50 kHz" entry.
  EXPECT_EQ(rate, 3);  // the card's default for the time range: index 7
  EXPECT_TRUE(listShown);

  // A failed correction shows its text and leaves the list empty; OK keeps the rate.
  sim.ClearCommands();
  sim.failures["CKF"] = 4;
  AnswerBoxes(plat::IDOK);
  // A new dialog on a freshly read record, so the instrument is back at index 2 and needs the
  // correction again.
  auto failed = OpenAdjust("Auto");
  EXPECT_EQ(RunModal(*failed,
                     [&] {
                       EXPECT_TRUE(Items(*failed, CIrisLightAdjustDlg::kRateId).empty());
                       QTest::mouseClick(failed->Control<QPushButton>(plat::IDOK), Qt::LeftButton);
                     }),
            plat::IDOK);
  EXPECT_EQ(AskedTexts(), Strings{"instrument error 4"});
  // With no list there is nothing to choose from, so OK returns the instrument's own index 2 and
  // not the 4 that could not be set.
  EXPECT_EQ(failed->m_Result.FrequencyIndex, 2);
}

TEST_F(LightAdjust, ExternalClockShowsTheFrequencyAndListsEveryRate) {
  CTimingSettingData ext;
  // Limits of 5 and 9 would leave five rates; the 27 entries expected below show that they do not
  // shorten the list on the external clock.
  ext.ExtLightMax = 5;
  ext.ExtLightMin = 9;
  *dm.EditBoardExtLightTable() = {ext};
  auto dlg = OpenAdjust("External");
  std::string shown;
  size_t count = 0;
  bool listVisible = true, ledEnabled = true;
  RunModal(*dlg, [&] {
    shown = dlg->Control<QLineEdit>(CIrisLightAdjustDlg::kExternalRateId)->text().toStdString();
    count = Items(*dlg, CIrisLightAdjustDlg::kRateId).size();
    listVisible = dlg->GetDlgItem(CIrisLightAdjustDlg::kRateId)->isVisible();
    ledEnabled = dlg->GetDlgItem(CIrisLightAdjustDlg::kLEDId)->isEnabled();
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
  });
  EXPECT_EQ(shown, "10.000 MHz");
  EXPECT_EQ(count, 27u);
  // The list is filled but hidden, and the frequency field shows the external rate instead.
  EXPECT_FALSE(listVisible);
  EXPECT_FALSE(ledEnabled);
  // Unlike on the internal clock, no rate correction is sent.
  EXPECT_TRUE(sim.Commands().empty());
}

TEST_F(LightAdjust, ValuesTimeRangesAndTheFilterOfTheLED) {
  // Cuts the first two ranges, "5ns" and "10ns". The board's index 4 is then row 4 - 2 = 2, and
  // the dialog has to add the 2 again for its result.
  dm.EditBoardLEDTiming()->TimeRangeCutNoMin = 2;
  // -1 means that the record names no filter for that LED; only LED 7 has one, position 9.
  dm.EditBoardLEDTiming()->FilterLED = {-1, -1, -1, -1, -1, -1, -1, 9};
  board.timeRange = 4;
  auto dlg = OpenAdjust("Manual");  // LED 3, grating 150, filter 3
  Strings ranges;
  std::string emission;
  int range = -1, filterFor3 = -1, filterFor6 = -1, filterFor7 = -1;
  RunModal(*dlg, [&] {
    ranges = Items(*dlg, CIrisLightAdjustDlg::kTimeRangeId);
    range = Sel(*dlg, CIrisLightAdjustDlg::kTimeRangeId);
    emission = dlg->Control<QLineEdit>(CIrisLightAdjustDlg::kEmissionId)->text().toStdString();
    // Taken before an LED is chosen: the instrument's filter 3 stays, although the rule for LEDs
    // without a filter would give 3 + 1 = 4.
    filterFor3 = Sel(*dlg, CIrisLightAdjustDlg::kFilterId);
    auto* led = dlg->Control<QComboBox>(CIrisLightAdjustDlg::kLEDId);
    for (const int i : {6, 7}) {
      led->setCurrentIndex(i);
      // The explicit signal stands for the user's choice; setting the index alone would not make
      // the dialog pick the filter.
      emit led->activated(i);
      (i == 6 ? filterFor6 : filterFor7) = Sel(*dlg, CIrisLightAdjustDlg::kFilterId);
    }
    auto* spin = dlg->Control<CSpinButton>(CIrisLightAdjustDlg::kEmissionSpinId);
    QTest::mouseClick(spin->UpArrow(), Qt::LeftButton);
    QTest::mouseClick(spin->UpArrow(), Qt::LeftButton);
    QTest::mouseClick(spin->DownArrow(), Qt::LeftButton);
    // The typed value replaces whatever the arrows left in the field. The nearest grating
    // wavelength to 301.4 is 301, which is position 1.
    Type(*dlg, CIrisLightAdjustDlg::kEmissionId, "301.4");
    QTest::mouseClick(dlg->Control<QPushButton>(plat::IDOK), Qt::LeftButton);
  });
  EXPECT_EQ(ranges, (Strings{"20ns", "50ns", "100ns", "200ns", "500ns", "1us"}));
  EXPECT_EQ(range, 2);
  EXPECT_EQ(emission, "450");  // grating 150 of 300 + i nm
  EXPECT_EQ(filterFor3, 3);
  EXPECT_EQ(filterFor6, 7);  // no filter given: LED 6 -> position 7
  EXPECT_EQ(filterFor7, 9);  // the record's filter of LED 7
  EXPECT_EQ(dlg->m_Result.GratingPosition, 1);
  EXPECT_EQ(dlg->m_Result.LEDIndex, 7);
  EXPECT_EQ(dlg->m_Result.FilterIndex, 9);
  // The full index of the board is returned, not row 2 of the shortened list.
  EXPECT_EQ(dlg->m_nTimeRangeIndex, 4);
}

TEST_F(LightAdjust, NearestGratingPosition) {
  struct Case {
    std::vector<double> table;
    double typed;
    int position;
  };
  // For 301.4 the distances are 1.4, 0.4 and 0.6, so position 1 wins. Values outside the table,
  // such as 299 and 900, take the end nearest to them. An empty table gives -1, which a caller
  // must not use as an index.
  const std::vector<Case> cases = {
      {{300, 301, 302}, 301.4, 1},
      {{300, 301, 302}, 299, 0},
      {{300, 301, 302}, 900, 2},
      {{300, 301, 302}, 301.5, 1},  // a tie stays at the first
      {{}, 400, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CIrisLightAdjustDlg::NearestPosition(c.table, c.typed), c.position) << c.typed;
}

}  // namespace
