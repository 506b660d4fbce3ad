// What each board answers the measurement-condition dialogs: whether its own
// setting offers the multi-point measurement, whether the counting rate is
// taken, and the rate and margin its setup fixes for a spectrum.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

#include "app/boardfacts/BoardDescription.h"
#include "app/boards/Parvel.h"
#include "app/boards/TCC900.h"
#include "app/boards/TDC.h"
#include "tests/app/boards/board_test_fakes.h"

namespace {

// The TDC module in a chosen measure mode (the mode follows the module's
// range table, which is not loaded here).
class TdcInMode : public CTDC {
 public:
  int mode = 0;
  int GetMeasureMode() override { return mode; }
};

TEST(ConditionAnswers, TheCardHasNoSayOfItsOwnAndAlwaysTakesTheRate) {
  boardtest::FakeHost host;
  CTCC900 card(&host);
  CCountingBoard& board = card;
  EXPECT_EQ(board.OwnMultiPoint(), std::nullopt);
  EXPECT_TRUE(board.ShowsCountingRate());
  EXPECT_EQ(board.SpectrumRateIndex(), 0);
  EXPECT_EQ(board.SpectrumWavelengthOffset(), 0);
}

TEST(ConditionAnswers, ThePhotonCountingBoardDecidesMultiPointAndFixesTheSpectrumRate) {
  boardtest::FakeHost host;
  for (int enabled : {0, 1, 7}) {
    CParvel parvel(&host);
    parvel.m_EnableMultiMeas = enabled;
    parvel.m_SetupData.Frequency = 15;
    parvel.m_SetupData.WavelengthOffset = 25;
    CCountingBoard& board = parvel;
    EXPECT_EQ(board.OwnMultiPoint(), std::optional<bool>(enabled != 0)) << enabled;
    EXPECT_FALSE(board.ShowsCountingRate()) << enabled;
    EXPECT_EQ(board.SpectrumRateIndex(), 15) << enabled;
    EXPECT_EQ(board.SpectrumWavelengthOffset(), 25) << enabled;
  }
}

TEST(ConditionAnswers, TheTdcModuleTakesTheRateExceptInMultiStopWithoutRateAdjustment) {
  struct Case {
    int mode, method;
    bool rate;
  } cases[] = {{0, 0, true}, {2, 0, true}, {1, 0, false}, {1, 2, false}, {1, 1, true}};
  for (const Case& c : cases) {
    TdcInMode tdc;
    tdc.mode = c.mode;
    tdc.m_MultistopLightAdjustMethod = c.method;
    tdc.Ctrl().m_Setup.m_Leading[CTDCSetupData::kWavelengthOffset] = 12;
    CCountingBoard& board = tdc;
    EXPECT_EQ(board.ShowsCountingRate(), c.rate) << c.mode << " " << c.method;
    EXPECT_EQ(board.OwnMultiPoint(), std::nullopt);
    EXPECT_EQ(board.SpectrumRateIndex(), 0);
    EXPECT_EQ(board.SpectrumWavelengthOffset(), 12);
  }
}

TEST(ConditionAnswers, OnlyTheTdcModuleKeepsASpectrumRateInItsTimingRange) {
  for (auto [kind, kept] : {std::pair{int{BOARD_KIND_TCC900}, false}, std::pair{int{BOARD_KIND_PARVEL}, false},
                            std::pair{int{BOARD_KIND_TDC}, true}, std::pair{7, false}})
    EXPECT_EQ(boards::DescriptionOf(kind).spectrumRateInTimingRange, kept) << kind;
}

}  // namespace
