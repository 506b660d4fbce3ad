/*
 * Checks the functions that turn a lifetime or anisotropy condition, a timing record and the
 * program state into one measurement record. The helpers build a timing record and conditions
 * whose values encode their own table position, so a wrong row, column or source shows up as a
 * wrong number. Each test sets the state's board, light and index bases, runs a fill and compares
 * the resulting fields. Others cover the choice of the timing record, the refusals that leave the
 * target untouched, and the step that derives an anisotropy condition from the easy measurement
 * condition.
 */
#include "app/shell/ProfileFill.h"

#include <gtest/gtest.h>

#include "app/data/DataManager.h"

namespace {

using shell::FillProfileInfoFromLifetimeCond;
using shell::ProfileFillState;

CTimingSettingData Record() {
  CTimingSettingData r;
  r.Name = "LED-timing";
  // The first index is the polarity (0 normal, 1 reverse), the second the time range. Each table
  // has its own thousand: reverse at range 3 gives 203 for CardDelay, 1203 for ZantorDelay, 2203
  // and 3203 for the offsets.
  for (size_t p = 0; p < 2; ++p)
    for (size_t t = 0; t < CTimingSettingData::kBoardTimeRanges; ++t) {
      const int v = static_cast<int>(100 * (p + 1) + t);
      r.CardDelay[p][t] = v;
      r.ZantorDelay[p][t] = v + 1000;
      r.CardOffset1[p][t] = v + 2000;
      r.CardOffset2[p][t] = v + 3000;
    }
  // The module's values are set apart only at range 5, so tests that read them must select that
  // range. The fractional offsets show truncation: 3.9 is expected as 3 and 7.9 as 7, where
  // rounding would give 4 and 8.
  r.TDCZantorDelay[0][5] = 11;
  r.TDCZantorDelay[1][5] = 22;
  r.TDCOffset[0][5] = 3.9;
  r.TDCOffset[1][5] = 7.9;
  // Differs from the 405 that the tests give LED 2 in ledWavelengths, so the result tells which
  // source was used.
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
  // Slot 5 is the state's base 4 plus StopConditionIndex 1. A change to either number needs the
  // value moved to the matching slot.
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
  // Normal polarity is row 0 and the range is 3, so the four values are 103 plus 0, 1000, 2000 and
  // 3000.
  EXPECT_EQ(m.TimingValue2, 1103);
  EXPECT_EQ(m.TimingValue3, 2103);
  EXPECT_EQ(m.TimingValue4, 3103);

  CLifetimeMeasCond c = Cond();
  c.FrequencySelect = 1;  // reverse
  c.MultiEMWL = 2;
  // The same target is filled again, so the values expected below must overwrite those of the
  // first call.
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
  // With LED light the emission comes from ledWavelengths[2], or from the record's own LED table
  // when its default flag is set. Light 1 takes the condition's external excitation, 600, and
  // light 2 the record's IRFEMWL, 610.
  for (const Case& k : {Case{0, 0, 405}, Case{0, 1, 415}, Case{1, 0, 600}, Case{2, 1, 610}}) {
    s.lightMode = k.lightMode;
    r.IRFDefaultEMWLUse = k.defaultUse;
    CMeasCondition m;
    // The true argument asks for the IRF emission; with false the first test gets the condition's
    // own 520.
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
  // These lists run in parallel and are indexed by the time range, so only their last entry, index
  // 5, matters here.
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
  // A range past the lists is not a refusal: the fill succeeds with 4096 channels. The target
  // still holds "50 ns" from the call before, so the empty name shows that it is overwritten.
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
  // The addresses are compared because the function returns a pointer into the data manager, not a
  // copy; the pointer is good only as long as the manager lives.
  EXPECT_EQ(shell::TimingRecordOf(data, s), &data.TDCLEDTiming);
  const CTimingSettingData r = Record();
  s.lightMode = 3;
  // The second record stays as constructed, so the final comparison shows that a refused fill
  // wrote nothing at all.
  CMeasCondition m, before;
  EXPECT_FALSE(FillProfileInfoFromLifetimeCond(m, Cond(), false, s, &r));
  EXPECT_FALSE(FillProfileInfoFromLifetimeCond(m, Cond(), false, s, nullptr));
  EXPECT_TRUE(m == before);
}

}  // namespace

namespace {

CAniMeasCondData AniCond() {
  CAniMeasCondData c;
  c.TimerangeIdx = 3;
  c.LEDSelect = 1;
  c.ExcitationWL = 450;
  c.MonochromatorWL = 530;
  c.ExternalClockFrequency = 2.5;
  c.InternalClockFrequency = 1;  // reverse on the card
  c.CountingRate = 0.03;
  c.StopConditionIdx = 2;
  // Slot 6 is the state's base 4 plus StopConditionIdx 2.
  c.StopConditionVal[6] = 12.5f;
  return c;
}

TEST(ProfileFill, AnisotropyConditionFieldsAndTheCardOnlyBoardValues) {
  const CTimingSettingData r = Record();
  struct Row {
    const char* name;
    int board;
    int value1, value3;  // card delay and first offset; 0 when not filled
  };
  // Both rows use reverse polarity at range 3, giving 203 and 2203 on the card. The other board
  // must leave these values at 0 although the same record is passed.
  for (const Row& k : {Row{"card", BOARD_KIND_TCC900, 203, 2203}, Row{"Parvel board", BOARD_KIND_PARVEL, 0, 0}}) {
    SCOPED_TRACE(k.name);
    ProfileFillState s;
    s.useBoard = k.board;
    s.boardConfig = 1;
    s.lightMode = 1;
    s.iris = 3;
    s.channelIndex = 1;
    s.stopValueIndexBase = 4;
    CMeasCondition m;
    // Both fields are preset to tell writing from leaving alone: the fill must replace this factor
    // with 1.0, while MultiEMWL keeps its 2 and so remains the caller's to set.
    m.MNFactor = 7.0;
    m.MultiEMWL = 2;  // not the anisotropy fill's
    ASSERT_TRUE(shell::FillProfileInfoFromAniCond(m, AniCond(), s, &r));
    EXPECT_EQ(m.Version, 9);
    EXPECT_EQ(m.BoardType, k.board);
    EXPECT_EQ(m.BoardConfig, 1);
    EXPECT_EQ(m.ChannelMode, 1);
    EXPECT_EQ(m.TimeRangeIndex, 3);
    EXPECT_EQ(m.ExcitationMode, 1);
    EXPECT_EQ(m.ExternalExcitationWavelength, 450);
    EXPECT_EQ(m.LEDSelect, 1);
    EXPECT_EQ(m.ExternalFrequency, 2.5);
    EXPECT_EQ(m.FrequencySelect, 1);
    EXPECT_EQ(m.CountingRate, 0.03);
    EXPECT_EQ(m.IrisPosition, 3);
    EXPECT_EQ(m.EmissionWavelength, 530);
    EXPECT_EQ(m.StopConditionIndex, 2);
    EXPECT_EQ(m.StopConditionValue, 12.5f);
    EXPECT_EQ(m.TimingFile, "LED-timing");
    EXPECT_EQ(m.MNFactor, 1.0);
    EXPECT_EQ(m.MultiEMWL, 2);
    EXPECT_EQ(m.TimingValue1, k.value1);
    EXPECT_EQ(m.TimingValue3, k.value3);
  }
}

TEST(ProfileFill, AnisotropyOnTheTdcModuleTakesTheModuleValues) {
  CTimingSettingData r = Record();
  r.ChangingFrequencyMmodeSingle = 0;  // below index 1: forward
  ProfileFillState s;
  s.useBoard = BOARD_KIND_TDC;
  s.tdcRangeNames = {"a", "b", "c", "d", "e", "50 ns"};
  s.tdcMeasureModes = {0, 0, 0, 0, 0, 0};
  CAniMeasCondData c = AniCond();
  c.TimerangeIdx = 5;
  CMeasCondition m;
  ASSERT_TRUE(shell::FillProfileInfoFromAniCond(m, c, s, &r));
  EXPECT_EQ(m.TimingValue2, 11);
  EXPECT_EQ(m.TimingValue3, 3);
  EXPECT_EQ(m.TimeRangeName, "50 ns");
}

TEST(ProfileFill, AnisotropyWithoutARecordOrAKnownLightLeavesTheRecord) {
  const CTimingSettingData r = Record();
  ProfileFillState s;
  CMeasCondition m, before;
  EXPECT_FALSE(shell::FillProfileInfoFromAniCond(m, AniCond(), s, nullptr));
  s.lightMode = 4;
  EXPECT_FALSE(shell::FillProfileInfoFromAniCond(m, AniCond(), s, &r));
  EXPECT_TRUE(m == before);
}

TEST(ProfileFill, AnisotropyConditionFromTheEasyMeasurementCondition) {
  CDataManagerSettings settings;
  settings.SMCountingRate = 0.015;
  // Entry i holds i + 10, so range 2 must give frequency 12 and range 13 must give 23.
  for (size_t i = 0; i < settings.TimerangeFreq.size(); ++i) settings.TimerangeFreq[i] = static_cast<int32_t>(i + 10);
  struct Row {
    int led, filter, range, frequency;
  };
  // The filter equals the LED for 2 and 4 but is one higher for 5 and 7. Range 99 lies beyond the
  // table, so the frequency stays at the preset 18.
  for (const Row& k : {Row{4, 4, 2, 12}, Row{5, 6, 0, 10}, Row{7, 8, 13, 23}, Row{2, 2, 99, 18}}) {
    SCOPED_TRACE(k.led);
    CSMCondition sm;
    sm.LEDSelect = k.led;
    sm.TimeRangeIndex = k.range;
    sm.ExternalExcitationWavelength = 375;
    sm.MonochromatorWavelength = 480;
    sm.StopConditionIndex = 1;
    sm.StopConditionValue[3] = 40.0f;
    sm.StopConditionValue[4] = 99.0f;
    CAniMeasCondData ani;
    // This and the external clock are preset because the fill must carry them through unchanged.
    ani.SelectedAniProfType = 2;
    ani.ExternalClockFrequency = 4.0;
    ani.InternalClockFrequency = 18;
    // The last argument is the base of the stop values: 2 plus StopConditionIndex 1 selects slot
    // 3, so the 99 in slot 4 must not be copied.
    shell::FillAniCondFromSMCond(sm, ani, settings, 2);
    EXPECT_EQ(ani.CountingRate, 0.015);
    EXPECT_EQ(ani.ExcitationWL, 375);
    EXPECT_EQ(ani.MonochromatorWL, 480);
    EXPECT_EQ(ani.FilterSelect, k.filter);
    EXPECT_EQ(ani.InternalClockFrequency, k.frequency);  // kept for a range beyond the table
    EXPECT_EQ(ani.LEDSelect, k.led);
    EXPECT_EQ(ani.StopConditionIdx, 1);
    EXPECT_EQ(ani.TimerangeIdx, k.range);
    EXPECT_EQ(ani.StopConditionVal[3], 40.0f);
    EXPECT_EQ(ani.StopConditionVal[4], 0.0f);  // only the value of the stop condition
    EXPECT_EQ(ani.SelectedAniProfType, 2);
    EXPECT_EQ(ani.ExternalClockFrequency, 4.0);
  }
}

}  // namespace
