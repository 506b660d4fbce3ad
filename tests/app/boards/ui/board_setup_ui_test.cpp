// The light-source setting edits a board's own set-up through the board's UI
// object: a copy taken as the setting opens, written to the board only when
// the setting applies it.
#include <gtest/gtest.h>

#include <vector>

#include "app/boards/Parvel.h"
#include "app/boards/TCC900.h"
#include "app/boards/TDC.h"
#include "app/boards/ui/BoardProgressUi.h"
#include "tests/app/boards/board_test_fakes.h"

namespace {

class BoardSetupUi : public ::testing::Test {
 protected:
  boardtest::FakeHost host;
  boardtest::FakeClock clock;
  CTCC900 card{&host};
  CParvel parvel{&host, &clock};
  CTDC tdc{&host, &clock};
};

TEST_F(BoardSetupUi, OnlyTheBoardsWhoseSetupTheSettingOffersGiveAnEditAndOnlyOfTheirOwnClass) {
  EXPECT_EQ(boardui::UiOf(-1), nullptr);
  EXPECT_EQ(boardui::UiOf(kBoardKindCount), nullptr);
  ASSERT_NE(boardui::UiOf(BOARD_KIND_TCC900), nullptr);
  EXPECT_EQ(boardui::UiOf(BOARD_KIND_TCC900)->EditSetup(card, true), nullptr);
  EXPECT_NE(boardui::UiOf(BOARD_KIND_PARVEL)->EditSetup(parvel, true), nullptr);
  EXPECT_NE(boardui::UiOf(BOARD_KIND_TDC)->EditSetup(tdc, true), nullptr);
  // A board handed to another kind's object is not cast to that kind.
  EXPECT_EQ(boardui::UiOf(BOARD_KIND_PARVEL)->EditSetup(tdc, true), nullptr);
  EXPECT_EQ(boardui::UiOf(BOARD_KIND_TDC)->EditSetup(card, true), nullptr);
}

TEST_F(BoardSetupUi, TheParvelCopyReachesTheBoardOnlyWhenAppliedWithTheTimeRangeKeptInItsList) {
  struct Case {
    int timerange;
    int want;
  };
  const std::vector<Case> cases = {{-1, 3}, {0, 0}, {5, 5}, {kParvelTimeRanges - 1, kParvelTimeRanges - 1}, {20, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timerange);
    parvel.m_SetupData.TriggerNo = 4;
    parvel.m_SetupData.Timerange = 3;
    parvel.m_SetupData.Frequency = 7;
    auto edit = boardui::UiOf(BOARD_KIND_PARVEL)->EditSetup(parvel, true);
    ASSERT_NE(edit, nullptr);
    // What the board was given meanwhile is not the setting's.
    parvel.m_SetupData.TriggerNo = 1;
    parvel.m_SetupData.Frequency = 2;
    edit->Apply(c.timerange);
    EXPECT_EQ(parvel.m_SetupData.TriggerNo, 4);
    EXPECT_EQ(parvel.m_SetupData.Frequency, 7);
    EXPECT_EQ(parvel.m_SetupData.Timerange, c.want);
    EXPECT_EQ(parvel.Data().TriggerCount, ParvelTriggerNumber(4));
  }
}

TEST_F(BoardSetupUi, TheModulesEditIsAllowedByItsSetupAndReloadTakesTheBoardsAgain) {
  CTDCSetupData s;
  tdc.GetSetupData(s);
  s.m_Quillon01Setup = 0;
  s.m_DataUpdate[1] = 300;
  tdc.SetSetupData(s);
  auto edit = boardui::UiOf(BOARD_KIND_TDC)->EditSetup(tdc, true);
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(edit->Allowed());
  s.m_Quillon01Setup = 1;
  s.m_DataUpdate[1] = 400;
  tdc.SetSetupData(s);
  EXPECT_FALSE(edit->Allowed()) << "the copy is the one taken at the opening";
  edit->Reload();
  EXPECT_TRUE(edit->Allowed());
  // The board changes again; applying writes the copy back.
  s.m_DataUpdate[1] = 500;
  tdc.SetSetupData(s);
  edit->Apply(-1);
  CTDCSetupData after;
  tdc.GetSetupData(after);
  EXPECT_EQ(after.m_DataUpdate[1], 400);

  // Where the module does not measure, its set-up is not taken at the opening.
  auto idle = boardui::UiOf(BOARD_KIND_TDC)->EditSetup(tdc, false);
  EXPECT_FALSE(idle->Allowed());
  idle->Reload();
  EXPECT_TRUE(idle->Allowed());
}

}  // namespace
