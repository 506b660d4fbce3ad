// The TCC900 set-up dialogs on the card class through its adapter, over the
// stand-in kit and the simulated card: what the dialog changes is what the
// card is programmed with, and the instrument follows the direction.
#include <QComboBox>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/boards/TCC900.h"
#include "app/boards/ui/BoardAdapters.h"
#include "app/boards/ui/TCC900SetupDialogs.h"
#include "app/data/TimingSetting.h"
#include "sim/tcc900/TCC900Card.h"
#include "tests/app/boards/ui/boards_ui_test_support.h"
#include "tests/app/measurement/device_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace boardtest;
using Basic = CTCC900BasicSetupDlg;
using Detail = CTCC900DetailSetupDlg;

// Board time without real waiting: Sleep adds the requested milliseconds to now and returns at
// once, so a loop that waits on Now() moves forward by exactly what it sleeps.
class Clock final : public IBoardClock {
 public:
  uint32_t Now() override { return now; }
  void Sleep(uint32_t ms) override { now += ms; }
  uint32_t now = 5000;
};

// Accepts each mode and keeps it in order, so a test can check both the value sent and how often
// it was sent.
struct ModeInstrument : ITCC900Instrument {
  bool SetStartStopMode(int mode) override {
    modes.push_back(mode);
    return true;
  }
  std::vector<int> modes;
};

class TCC900SetupSim : public ::testing::Test {
 protected:
  void SetUp() override {
    simCard = sim::tcc900::AddCard();
    cardPath = sim::tcc900::PathOf(simCard.get());
    ASSERT_EQ(board.Initialize(), 1);
    // Drops whatever was recorded during start-up, so a later look at Calls() sees only what the
    // test itself caused.
    simCard->ClearCalls();
    AnswerBoxes(nullptr);
  }
  void TearDown() override { sim::tcc900::RemoveCard(cardPath); }

  testsupport::TempDir dir{"tcc900-setup-sim"};
  meastest::SettingsHost host{dir / "Lumivex.ini"};
  Clock clock;
  std::shared_ptr<sim::tcc900::Card> simCard;
  std::string cardPath;
  // The board holds pointers to host and clock, and the adapter a reference to the board. Members
  // are built in declaration order and destroyed in reverse, so keep this order.
  CTCC900 board{&host, &clock};
  CTCC900SetupCardAdapter card{board};
};

TEST_F(TCC900SetupSim, DirectionAndDelayReachTheCardAndTheInstrument) {
  ModeInstrument z;
  Basic dlg;
  dlg.m_pCard = &card;
  dlg.m_pZantor = &z;
  RunScripted(dlg, [&] {
    Click(dlg, Basic::IDC_REVERSE);
    auto* delay = dlg.Control<QComboBox>(Basic::IDC_DELAY);
    delay->setCurrentIndex(3);
    // setCurrentIndex alone does not emit activated, which Qt keeps for a choice made by the user,
    // so the test emits it by hand.
    emit delay->activated(3);
  });
  EXPECT_EQ(simCard->Current().reverse, 1);
  EXPECT_EQ(board.Setting().NormalReverse, 1);
  EXPECT_EQ(simCard->Current().delay, 3);
  EXPECT_EQ(board.Setting().Delay, 3);
  EXPECT_EQ(z.modes, std::vector<int>{1});
  EXPECT_EQ(AskedTexts(), std::vector<std::string>{});
}

TEST_F(TCC900SetupSim, ThresholdsAndDividersReachTheCard) {
  Detail dlg;
  dlg.m_pCard = &card;
  RunScripted(dlg, [&] {
    TypeAndLeave(dlg, Detail::IDC_START_THR, "-80");
    auto* div = dlg.Control<QComboBox>(Detail::IDC_STOP_DIV);
    div->setCurrentIndex(2);
    emit div->activated(2);
  });
  EXPECT_FLOAT_EQ(simCard->Current().startCfd.threshold, -80.0f);
  EXPECT_FLOAT_EQ(board.Setting().StartCFD.Threshold, -80.0f);
  // Index 1 of the simulated card's input dividers is the stop side.
  EXPECT_EQ(simCard->Current().inputDiv[1], 2);
  EXPECT_EQ(board.Setting().StopInputDivider, 2);
}

// Each call carries one value outside its range, such as divider 4 or direction 2, and must return
// non-zero. The empty call list then shows that the refusal comes before the card is touched.
TEST_F(TCC900SetupSim, AdapterRefusesDividersAndDirectionsOutsideTheirRange) {
  simCard->ClearCalls();
  EXPECT_NE(card.SetInputFreqDividers(4, 0), 0);
  EXPECT_NE(card.SetInputFreqDividers(0, -1), 0);
  EXPECT_NE(card.SetReverseData(2), 0);
  EXPECT_NE(card.SetTACTiming(-1, 10), 0);
  EXPECT_EQ(simCard->Calls(), std::vector<std::string>{});
}

}  // namespace
