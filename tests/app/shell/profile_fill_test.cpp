#include "app/shell/ProfileFill.h"

#include <gtest/gtest.h>

#include "app/data/DataManager.h"

namespace {

using shell::FillProfileInfoFromLifetimeCond;
using shell::ProfileFillState;

CTimingSettingData Record() {
  CTimingSettingData r;
  r.Name = "LED-timing";
  for (size_t p = 0; p < 2; ++p)
    for (size_t t = 0; t < CTimingSettingData::kBoardTimeRanges; ++t) {
      const int v = static_cast<int>(100 * (p + 1) + t);
      r.CardDelay[p][t] = v;
      r.ZantorDelay[p][t] = v + 1000;
      r.CardOffset1[p][t] = v + 2000;
      r.CardOffset2[p][t] = v + 3000;
    }
  r.TDCZantorDelay[0][5] = 11;
  r.TDCZantorDelay[1][5] = 22;
  r.TDCOffset[0][5] = 3.9;
  r.TDCOffset[1][5] = 7.9;
  r.IRFDefaultEMWLLED[2] = 415;
  r.IRFEMWL = 610;
  return r;
}

CLifetimeMeasCond Cond() {
  CLifetimeMeasCond c;
  c.TimeRangeIndex = 3;
  c.LEDSelect = 2;
  c.ExternalExcitationWavelength = 600;
  c.FrequencySelect = 5;
  c.CountingRate = 0.4;
  c.CountingRate_TR = 0.2;
  c.StopConditionIndex = 1;
  c.StopConditionValue[5] = 77.0f;
  c.CurrentEmissionWavelength = 520;
  return c;
}

TEST(ProfileFill, FieldsFromTheConditionAndTheState) {
  const CTimingSettingData r = Record();
  ProfileFillState s;
  s.useBoard = BOARD_KIND_TCC900;
  s.boardConfig = 1;
  s.lightMode = 0;
  s.iris = 4;
  s.channelIndex = 2;
  s.stopValueIndexBase = 4;
  s.ledWavelengths = {300, 350, 405};
  CMeasCondition m;
  m.BoardConfig = 1;
  ASSERT_TRUE(FillProfileInfoFromLifetimeCond(m, Cond(), false, s, &r));
  EXPECT_EQ(m.Version, 9);
  EXPECT_EQ(m.BoardType, BOARD_KIND_TCC900);
  EXPECT_EQ(m.ChannelMode, 2);
  EXPECT_EQ(m.TimeRangeIndex, 3);
  EXPECT_EQ(m.ExcitationMode, 0);
  EXPECT_EQ(m.LEDSelect, 2);
  EXPECT_EQ(m.FrequencySelect, 5);
  EXPECT_EQ(m.CountingRate, 0.4);
  EXPECT_EQ(m.IrisPosition, 4);
  EXPECT_EQ(m.EmissionWavelength, 520);
  EXPECT_EQ(m.StopConditionValue, 77.0f);
  EXPECT_EQ(m.TimingFile, "LED-timing");
  // Index 5 is normal polarity.
  EXPECT_EQ(m.TimingValue1, 103);
  EXPECT_EQ(m.TimingValue2, 1103);
  EXPECT_EQ(m.TimingValue3, 2103);
  EXPECT_EQ(m.TimingValue4, 3103);

  CLifetimeMeasCond c = Cond();
  c.FrequencySelect = 1;  // reverse
  c.MultiEMWL = 2;
  ASSERT_TRUE(FillProfileInfoFromLifetimeCond(m, c, false, s, &r));
  EXPECT_EQ(m.TimingValue1, 203);
  EXPECT_EQ(m.CountingRate, 0.2);
  EXPECT_EQ(m.MultiEMWL, 2);
}

TEST(ProfileFill, IrfEmissionByTimingRecordAndLight) {
  CTimingSettingData r = Record();
  ProfileFillState s;
  s.ledWavelengths = {300, 350, 405};
  struct Case {
    int lightMode, defaultUse;
    double expected;
  };
  for (const Case& k : {Case{0, 0, 405}, Case{0, 1, 415}, Case{1, 0, 600}, Case{2, 1, 610}}) {
    s.lightMode = k.lightMode;
    r.IRFDefaultEMWLUse = k.defaultUse;
    CMeasCondition m;
    ASSERT_TRUE(FillProfileInfoFromLifetimeCond(m, Cond(), true, s, &r));
    EXPECT_EQ(m.EmissionWavelength, k.expected) << k.lightMode << " " << k.defaultUse;
    EXPECT_EQ(m.ExcitationMode, k.lightMode);
  }
}

TEST(ProfileFill, TdcDirectionAtTheThresholdAndRangeValues) {
  CTimingSettingData r = Record();
  r.ChangingFrequencyMmodeSingle = 5;
  ProfileFillState s;
  s.useBoard = BOARD_KIND_TDC;
  s.tdcRangeNames = {"a", "b", "c", "d", "e", "50 ns"};
  s.tdcMeasureModes = {0, 0, 0, 0, 0, 0};
  s.tdcTimePerChannel = {0, 0, 0, 0, 0, 0.0125};
  s.tdcChannelCounts = {0, 0, 0, 0, 0, 2048};
  CLifetimeMeasCond c = Cond();
  c.TimeRangeIndex = 5;
  CMeasCondition m;
  c.FrequencySelect = 5;  // equal to the threshold: reverse
  ASSERT_TRUE(FillProfileInfoFromLifetimeCond(m, c, false, s, &r));
  EXPECT_EQ(m.TimingValue2, 22);
  EXPECT_EQ(m.TimingValue3, 7);
  EXPECT_EQ(m.TimeRangeName, "50 ns");
  EXPECT_EQ(m.TimeRangeValue, 0.0125);
  EXPECT_EQ(m.ChannelCount, 2048);
  c.FrequencySelect = 6;
  ASSERT_TRUE(FillProfileInfoFromLifetimeCond(m, c, false, s, &r));
  EXPECT_EQ(m.TimingValue2, 11);
  EXPECT_EQ(m.TimingValue3, 3);
  c.TimeRangeIndex = 40;  // beyond the module's list
  ASSERT_TRUE(FillProfileInfoFromLifetimeCond(m, c, false, s, &r));
  EXPECT_EQ(m.ChannelCount, 4096);
  EXPECT_EQ(m.TimeRangeName, "");
}

TEST(ProfileFill, NoRecordOrUnknownLightLeavesTheRecordUnfilled) {
  CDataManager data;
  ProfileFillState s;
  s.lightMode = 1;
  s.externalIndex = 3;  // no external record
  EXPECT_EQ(shell::TimingRecordOf(data, s), nullptr);
  s.lightMode = 5;
  EXPECT_EQ(shell::TimingRecordOf(data, s), nullptr);
  s.lightMode = 0;
  s.useBoard = BOARD_KIND_TDC;
  EXPECT_EQ(shell::TimingRecordOf(data, s), &data.TDCLEDTiming);
  const CTimingSettingData r = Record();
  s.lightMode = 3;
  CMeasCondition m, before;
  EXPECT_FALSE(FillProfileInfoFromLifetimeCond(m, Cond(), false, s, &r));
  EXPECT_FALSE(FillProfileInfoFromLifetimeCond(m, Cond(), false, s, nullptr));
  EXPECT_TRUE(m == before);
}

}  // namespace
