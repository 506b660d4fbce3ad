// The TCC900 card's set-up dialogs against a fake card: what is shown, which
// card commands each change sends (with and without the debug-timing flag),
// and the error boxes of failed commands.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/boards/ui/TCC900SetupDialogs.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "tests/app/boards/ui/boards_ui_test_support.h"

namespace {

using namespace boardtest;
using Basic = CTCC900BasicSetupDlg;
using Detail = CTCC900DetailSetupDlg;

// Writes each command as text into calls, in order, and keeps accepted values in v. Shown()
// returns that same record, so a dialog that reads the card again sees its own changes.
class FakeSetupCard : public ITCC900SetupCard {
 public:
  bool DebugTiming() const override { return debug; }
  Values Shown() const override { return v; }
  // The entries are 1.5 apart, so index i stands for i x 1.5: delay index 3 must be shown as
  // "4.5".
  std::array<double, 12> CalibrationDelays() const override {
    return {0, 1.5, 3, 4.5, 6, 7.5, 9, 10.5, 12, 13.5, 15, 16.5};
  }
  int SetDelayIndex(int i) override {
    return Call("delay " + std::to_string(i), [&] { v.delayIndex = i; });
  }
  // The one command a test can make fail. With reverseFails set it is still recorded, but
  // direction keeps its old value.
  int SetReverseData(int d) override {
    return Call(
        "reverse " + std::to_string(d), [&] { v.direction = d; }, reverseFails);
  }
  int ApplyCellTiming() override {
    return Call("cell timing", [] {});
  }
  // Returns 1 where the commands that go through Call return 0. The debug case of the direction
  // test expects no box after it, so the dialog must not take this 1 for an error.
  int ApplyAll() override {
    calls.push_back("all");
    return 1;
  }
  int ApplyTimeRangeIndex(int i) override {
    return Call("range " + std::to_string(i), [&] { v.timeRange = i; });
  }
  int ApplyNumChansIndex(int i) override {
    return Call("channels " + std::to_string(i), [&] { v.channelIndex = i; });
  }
  // The three-element array is ignored, so a wrong one would go unnoticed here. The text holds the
  // condition first and then the value with two decimals, as in "stop 0 2500.00".
  int SetStopMode(float value, int cond, const std::array<int, 3>&) override {
    return Call(plat::Format("stop %d %.2f", cond, static_cast<double>(value)), [&] {
      v.stopCondition = cond;
      v.stopValue = value;
    });
  }
  // The text lists threshold, zero cross and offset of the start side, then the same three of the
  // stop side. A start offset of 2.5 therefore appears in third place.
  int SetCFDParams(const CFD& c) override {
    return Call(plat::Format("cfd %.1f %.1f %.1f %.1f %.1f %.1f", c.startThreshold, c.startZeroCross, c.startOffset,
                             c.stopThreshold, c.stopZeroCross, c.stopOffset),
                [&] { v.cfd = c; });
  }
  int SetInputFreqDividers(int a, int b) override {
    return Call(plat::Format("dividers %d %d", a, b), [&] {
      v.startDivider = a;
      v.stopDivider = b;
    });
  }
  // Has no result to report and so bypasses Call. The conditional expression selects the field to
  // assign: the start flag or the stop flag.
  void SetUseOffset(bool start, int on) override {
    calls.push_back(plat::Format("use offset %d %d", start ? 1 : 0, on));
    (start ? v.useStartOffset : v.useStopOffset) = on;
  }
  // All three values go into the text, but only the first is kept in v, as tacDac.
  int SetTACDAC(int a, int b, int c) override {
    return Call(plat::Format("dac %d %d %d", a, b, c), [&] { v.tacDac = a; });
  }
  int SetTACTiming(int a, int b) override {
    return Call(plat::Format("tac timing %d %d", a, b), [] {});
  }
  int SetDither(int on) override {
    return Call("dither " + std::to_string(on), [&] { v.dither = on; });
  }
  int SetTimeAveraging(int on) override {
    return Call("averaging " + std::to_string(on), [] {});
  }
  int SetTestMode(int on) override {
    return Call("test " + std::to_string(on), [] {});
  }
  int SetADCs(int a, int b) override {
    return Call(plat::Format("adcs %d %d", a, b), [] {});
  }

  Values v;
  bool debug = false;
  bool reverseFails = false;
  std::vector<std::string> calls;

 private:
  // Records the name before looking at fail, so a refused command still appears in calls. It then
  // returns 5 without running apply, which leaves v as it was; otherwise apply runs and the result
  // is 0.
  template <class F>
  int Call(std::string name, F apply, bool fail = false) {
    calls.push_back(std::move(name));
    if (fail) return 5;
    apply();
    return 0;
  }
};

// The mode is recorded even when ok is false, so a test can tell an instrument that failed from
// one that was never asked.
class FakeModeInstrument : public ITCC900Instrument {
 public:
  bool SetStartStopMode(int mode) override {
    modes.push_back(mode);
    return ok;
  }
  std::vector<int> modes;
  bool ok = true;
};

TEST(TCC900Basic, ShowsTheCardsRecordAndLocksTheTuningControls) {
  FakeSetupCard card;
  card.v.timeRange = 8;
  card.v.delayIndex = 3;
  card.v.stopCondition = 1;
  card.v.stopValue = 12.5f;
  card.v.channelIndex = 2;
  card.v.direction = 1;
  Basic dlg;
  dlg.m_pCard = &card;
  RunScripted(dlg, [&] {
    EXPECT_EQ(dlg.Control<QComboBox>(Basic::IDC_DELAY)->itemText(1).toStdString(), "1.5");
    EXPECT_EQ(TextOf(dlg, Basic::IDC_RANGE), "1us");
    EXPECT_EQ(TextOf(dlg, Basic::IDC_DELAY), "4.5");
    EXPECT_EQ(TextOf(dlg, Basic::IDC_STOP), "Time");
    EXPECT_EQ(TextOf(dlg, Basic::IDC_STOP_VALUE), "12.50");
    EXPECT_EQ(TextOf(dlg, Basic::IDC_STOP_UNIT), "s");
    EXPECT_EQ(TextOf(dlg, Basic::IDC_CHANNEL), "2048");
    EXPECT_TRUE(dlg.Control<QRadioButton>(Basic::IDC_REVERSE)->isChecked());
    // debug is false by default, and without it these five controls are locked while the delay
    // stays open to the operator.
    for (int id : {Basic::IDC_RANGE, Basic::IDC_STOP, Basic::IDC_CHANNEL, Basic::IDC_STOP_VALUE, Basic::IDC_STOP_SPIN})
      EXPECT_FALSE(Enabled(dlg, id)) << id;
    EXPECT_TRUE(Enabled(dlg, Basic::IDC_DELAY));
  });
  // Filling the controls from the record must not send anything back to the card.
  EXPECT_TRUE(card.calls.empty());
}

TEST(TCC900Basic, DirectionChangesDriveCardAndInstrument) {
  struct Case {
    const char* name;
    bool debug, reverseFails, instrumentOk;
    std::vector<std::string> calls;
    std::vector<int> modes;
    std::vector<std::string> boxes;
  };
  // After the name come debug, reverseFails and instrumentOk, then the expected card commands,
  // instrument modes and box texts. A refused direction skips the cell timing and the instrument,
  // yet with the debug flag "all" is still sent.
  const std::vector<Case> cases = {
      {"plain", false, false, true, {"reverse 1", "cell timing"}, {1}, {}},
      {"instrument fails", false, false, false, {"reverse 1", "cell timing"}, {1}, {"Zantor Error"}},
      {"card refuses: instrument untouched", false, true, true, {"reverse 1"}, {}, {"Error"}},
      {"card refuses with the debug flag: the cell is applied still",
       true,
       true,
       true,
       {"reverse 1", "all"},
       {},
       {"Error"}},
      {"debug flag applies the whole cell", true, false, true, {"reverse 1", "cell timing", "all"}, {1}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list of asked boxes outlives a dialog, so without this the "Zantor Error" of one case
    // would be counted in the next.
    plat::ClearAskedMessageBoxes();
    AnswerBoxes(nullptr);
    FakeSetupCard card;
    card.debug = c.debug;
    card.reverseFails = c.reverseFails;
    FakeModeInstrument z;
    z.ok = c.instrumentOk;
    Basic dlg;
    dlg.m_pCard = &card;
    dlg.m_pZantor = &z;
    RunScripted(dlg, [&] { Click(dlg, Basic::IDC_REVERSE); });
    EXPECT_EQ(card.calls, c.calls);
    EXPECT_EQ(z.modes, c.modes);
    EXPECT_EQ(AskedTexts(), c.boxes);
  }
}

TEST(TCC900Basic, TuningChangesWithTheDebugFlag) {
  FakeSetupCard card;
  card.debug = true;
  Basic dlg;
  dlg.m_pCard = &card;
  RunScripted(dlg, [&] {
    // Acts as an operator's choice: the index is set first, then activated is emitted, since
    // setting it from code does not emit that signal.
    auto choose = [&](int id, int index) {
      auto* c = dlg.Control<QComboBox>(id);
      c->setCurrentIndex(index);
      emit c->activated(index);
    };
    choose(Basic::IDC_RANGE, 5);
    choose(Basic::IDC_CHANNEL, 3);
    // Choosing the condition already sends it with the value shown, giving "stop 0 0.00". Leaving
    // the edit after typing 2500 sends the pair again as "stop 0 2500.00".
    choose(Basic::IDC_STOP, 0);
    EXPECT_EQ(TextOf(dlg, Basic::IDC_STOP_UNIT), "Counts");
    TypeAndLeave(dlg, Basic::IDC_STOP_VALUE, "2500");
    choose(Basic::IDC_DELAY, 7);
  });
  // A new range brings the cell timing and the whole cell with it, while channels, stop and delay
  // send one command for each change.
  EXPECT_EQ(card.calls, (std::vector<std::string>{"range 5", "cell timing", "all", "channels 3", "stop 0 0.00",
                                                  "stop 0 2500.00", "delay 7"}));
}

TEST(TCC900Detail, WithoutTheDebugFlagOnlyCFDAndDividersAreSent) {
  FakeSetupCard card;
  card.v.cfd.startThreshold = -50;
  card.v.tacDac = 7;
  Detail dlg;
  dlg.m_pCard = &card;
  RunScripted(dlg, [&] {
    EXPECT_FALSE(dlg.GetDlgItem(Detail::IDC_SAVE)->isVisible());
    EXPECT_FALSE(Enabled(dlg, Detail::IDC_START_OFFSET));
    // Leaving the field sends all six CFD values, not just the edited one, and rewrites the text
    // with one decimal: "-80" becomes "-80.0".
    TypeAndLeave(dlg, Detail::IDC_START_THR, "-80");
    EXPECT_EQ(TextOf(dlg, Detail::IDC_START_THR), "-80.0");
    TypeAndLeave(dlg, Detail::IDC_DAC, "99");
    EXPECT_EQ(TextOf(dlg, Detail::IDC_DAC), "99");  // stays typed, not sent
    Click(dlg, Detail::IDC_DITHER);
    // The click toggles the box, and the dialog must set it back because the card was not told.
    EXPECT_FALSE(dlg.Control<QCheckBox>(Detail::IDC_DITHER)->isChecked());
    auto* div = dlg.Control<QComboBox>(Detail::IDC_STOP_DIV);
    div->setCurrentIndex(2);
    emit div->activated(2);
  });
  // Both dividers travel together, so changing the stop side to 2 repeats the start side's 0.
  EXPECT_EQ(card.calls, (std::vector<std::string>{"cfd -80.0 0.0 0.0 0.0 0.0 0.0", "dividers 0 2"}));
  EXPECT_EQ(card.v.tacDac, 7);
}

TEST(TCC900Detail, WithTheDebugFlagEveryControlActsOnTheCard) {
  FakeSetupCard card;
  card.debug = true;
  Detail dlg;
  dlg.m_pCard = &card;
  RunScripted(dlg, [&] {
    // Ticking the box sends two commands: the use flag, then the CFD values still unchanged. Only
    // the offset typed afterwards brings 2.5 into a second CFD command.
    Click(dlg, Detail::IDC_START_USE);
    EXPECT_TRUE(Enabled(dlg, Detail::IDC_START_OFFSET));
    TypeAndLeave(dlg, Detail::IDC_START_OFFSET, "2.5");
    TypeAndLeave(dlg, Detail::IDC_DAC, "12");
    Click(dlg, Detail::IDC_DITHER);
    Click(dlg, Detail::IDC_ADC2);
  });
  EXPECT_EQ(card.calls,
            (std::vector<std::string>{"use offset 1 1", "cfd 0.0 0.0 0.0 0.0 0.0 0.0", "cfd 0.0 0.0 2.5 0.0 0.0 0.0",
                                      "dac 12 0 0", "dither 1", "adcs 0 1"}));
}

}  // namespace
