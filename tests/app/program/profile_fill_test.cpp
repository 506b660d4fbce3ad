/*
 * Tests the functions that copy a measurement condition, the instrument state and a timing record
 * into the CMeasCondition kept with a profile. There is one such fill for lifetime, one for
 * anisotropy and one for easy measurement conditions, and two more convert an easy condition into
 * the other kinds. Record, Cond, AniCond, EasyCond and EasyState supply inputs whose numbers
 * differ by source, so an expected value shows which field and index it came from. The profile
 * fills return false and leave the target unchanged when there is no record or the light mode is
 * unknown.
 */
#include "app/program/ProfileFill.h"

#include <gtest/gtest.h>

#include "app/data/DataManager.h"

namespace {

using program::FillProfileInfoFromLifetimeCond;
using program::ProfileFillState;

// The card tables encode their own position: 100 times (p + 1) plus the time range, with 1000,
// 2000 or 3000 added per table. 203 is therefore CardDelay[1][3], and 2203 is CardOffset1 at the
// same place. Row 0 is normal polarity and row 1 reverse.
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
  // The TDC values are set for range 5 only, so the module tests must select that range. The
  // offsets have fractions to show that they are cut off, not rounded: 3.9 gives 3 and 7.9 gives
  // 7.
  r.TDCZantorDelay[0][5] = 11;
  r.TDCZantorDelay[1][5] = 22;
  r.TDCOffset[0][5] = 3.9;
  r.TDCOffset[1][5] = 7.9;
  // The default IRF emission is stored per LED for LED light and as a single value for the other
  // light modes; 415 belongs to LED 2.
  r.IRFDefaultEMWLLED[2] = 415;
  r.IRFEMWL = 610;
  return r;
}

// The emission, excitation and counting rate fields hold different numbers, so a fill that reads
// the wrong one is caught.
CLifetimeMeasCond Cond() {
  CLifetimeMeasCond c;
  c.TimeRangeIndex = 3;
  c.LEDSelect = 2;
  c.ExternalExcitationWavelength = 600;
  c.FrequencySelect = 5;
  c.CountingRate = 0.4;
  c.CountingRate_TR = 0.2;
  c.StopConditionIndex = 1;
  // The values are stored at the board's base plus the condition index. With the base 4 used below
  // and index 1 that is element 5.
  c.StopConditionValue[5] = 77.0f;
  c.CurrentEmissionWavelength = 520;
  return c;
}

// Fills the same target twice, first with normal and then with reverse polarity, using range 3 on
// the card.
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
  // The flag passed as false says this is not an IRF, so the condition's current emission
  // wavelength is taken.
  EXPECT_EQ(m.EmissionWavelength, 520);
  EXPECT_EQ(m.StopConditionValue, 77.0f);
  EXPECT_EQ(m.TimingFile, "LED-timing");
  // Index 5 is normal polarity.
  EXPECT_EQ(m.TimingValue1, 103);
  // The four timing values come from the four card tables at [0][3], in the order delay,
  // instrument delay, first and second offset.
  EXPECT_EQ(m.TimingValue2, 1103);
  EXPECT_EQ(m.TimingValue3, 2103);
  EXPECT_EQ(m.TimingValue4, 3103);

  CLifetimeMeasCond c = Cond();
  // Frequency index 1 switches to row 1 of the tables, so the delay changes from 103 to 203.
  c.FrequencySelect = 1;  // reverse
  // Mode 2 takes its counting rate from CountingRate_TR, which is why 0.4 becomes 0.2.
  c.MultiEMWL = 2;
  ASSERT_TRUE(FillProfileInfoFromLifetimeCond(m, c, false, s, &r));
  EXPECT_EQ(m.TimingValue1, 203);
  EXPECT_EQ(m.CountingRate, 0.2);
  EXPECT_EQ(m.MultiEMWL, 2);
}

// For an IRF the emission depends on the record's default flag and the light. Without the flag it
// is the wavelength of the LED, 405 for index 2, or the external excitation, 600. With the flag it
// is the record's default, 415 for that LED or 610 for external light.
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
  // Frequency indexes up to and including this one run in reverse on the module, higher ones
  // forward. The test tries 5 and 6 to fix the side on which equality falls.
  r.ChangingFrequencyMmodeSingle = 5;
  ProfileFillState s;
  s.useBoard = BOARD_KIND_TDC;
  // The four lists run in parallel and are indexed by time range; only element 5 carries values
  // worth checking.
  s.tdcRangeNames = {"a", "b", "c", "d", "e", "50 ns"};
  s.tdcMeasureModes = {0, 0, 0, 0, 0, 0};
  s.tdcTimePerChannel = {0, 0, 0, 0, 0, 0.0125};
  s.tdcChannelCounts = {0, 0, 0, 0, 0, 2048};
  CLifetimeMeasCond c = Cond();
  c.TimeRangeIndex = 5;
  CMeasCondition m;
  c.FrequencySelect = 5;  // equal to the threshold: reverse
  ASSERT_TRUE(FillProfileInfoFromLifetimeCond(m, c, false, s, &r));
  // Row 1 at range 5 gives 22, and the offset 7.9 is stored as 7.
  EXPECT_EQ(m.TimingValue2, 22);
  EXPECT_EQ(m.TimingValue3, 7);
  EXPECT_EQ(m.TimeRangeName, "50 ns");
  EXPECT_EQ(m.TimeRangeValue, 0.0125);
  EXPECT_EQ(m.ChannelCount, 2048);
  c.FrequencySelect = 6;
  ASSERT_TRUE(FillProfileInfoFromLifetimeCond(m, c, false, s, &r));
  EXPECT_EQ(m.TimingValue2, 11);
  EXPECT_EQ(m.TimingValue3, 3);
  // The lists have six entries, so index 40 must not be used to read them. The channel count
  // becomes 4096 and the name is emptied, although the target still held "50 ns" from the fill
  // before.
  c.TimeRangeIndex = 40;  // beyond the module's list
  ASSERT_TRUE(FillProfileInfoFromLifetimeCond(m, c, false, s, &r));
  EXPECT_EQ(m.ChannelCount, 4096);
  EXPECT_EQ(m.TimeRangeName, "");
}

TEST(ProfileFill, NoRecordOrUnknownLightLeavesTheRecordUnfilled) {
  // A default manager has no external-light record at index 3, so the lookup gives a null pointer.
  CDataManager data;
  ProfileFillState s;
  s.lightMode = 1;
  s.externalIndex = 3;  // no external record
  EXPECT_EQ(program::TimingRecordOf(data, s), nullptr);
  s.lightMode = 5;
  EXPECT_EQ(program::TimingRecordOf(data, s), nullptr);
  s.lightMode = 0;
  s.useBoard = BOARD_KIND_TDC;
  // Compares addresses: the lookup must return the manager's own TDC record, not an equal one.
  EXPECT_EQ(program::TimingRecordOf(data, s), &data.GetTDCLEDTiming());
  const CTimingSettingData r = Record();
  s.lightMode = 3;
  // The second object stays untouched as a reference, so the last comparison catches a change in
  // the compared fields.
  CMeasCondition m, before;
  EXPECT_FALSE(FillProfileInfoFromLifetimeCond(m, Cond(), false, s, &r));
  EXPECT_FALSE(FillProfileInfoFromLifetimeCond(m, Cond(), false, s, nullptr));
  EXPECT_TRUE(m == before);
}

}  // namespace

namespace {

// Excitation, emission and rate differ from those in Cond. The stop value sits in element 6, which
// is base 4 plus condition index 2.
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
  c.StopConditionVal[6] = 12.5f;
  return c;
}

// Runs the same fill for the card and the Parvel board. The common fields must agree, while the
// timing values are filled for the card only.
TEST(ProfileFill, AnisotropyConditionFieldsAndTheCardOnlyBoardValues) {
  const CTimingSettingData r = Record();
  struct Row {
    const char* name;
    int board;
    int value1, value3;  // card delay and first offset; 0 when not filled
  };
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
    // Must be overwritten: the anisotropy fill sets this factor to 1, whatever the target held.
    m.MNFactor = 7.0;
    m.MultiEMWL = 2;  // not the anisotropy fill's
    ASSERT_TRUE(program::FillProfileInfoFromAniCond(m, AniCond(), s, &r));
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
    // On the card, range 3 with the reverse row gives 203 and 2203. On the Parvel board both stay
    // 0, as in a new CMeasCondition.
    EXPECT_EQ(m.TimingValue1, k.value1);
    EXPECT_EQ(m.TimingValue3, k.value3);
  }
}

TEST(ProfileFill, AnisotropyOnTheTdcModuleTakesTheModuleValues) {
  CTimingSettingData r = Record();
  // Frequency index 1 lies above this threshold of 0, so row 0 is read: delay 11, and offset 3.9
  // stored as 3.
  r.ChangingFrequencyMmodeSingle = 0;  // below index 1: forward
  ProfileFillState s;
  s.useBoard = BOARD_KIND_TDC;
  s.tdcRangeNames = {"a", "b", "c", "d", "e", "50 ns"};
  s.tdcMeasureModes = {0, 0, 0, 0, 0, 0};
  CAniMeasCondData c = AniCond();
  c.TimerangeIdx = 5;
  CMeasCondition m;
  ASSERT_TRUE(program::FillProfileInfoFromAniCond(m, c, s, &r));
  EXPECT_EQ(m.TimingValue2, 11);
  EXPECT_EQ(m.TimingValue3, 3);
  EXPECT_EQ(m.TimeRangeName, "50 ns");
}

// The first call fails for want of a record, the second for its unknown light mode 4 although a
// record is given.
TEST(ProfileFill, AnisotropyWithoutARecordOrAKnownLightLeavesTheRecord) {
  const CTimingSettingData r = Record();
  ProfileFillState s;
  CMeasCondition m, before;
  EXPECT_FALSE(program::FillProfileInfoFromAniCond(m, AniCond(), s, nullptr));
  s.lightMode = 4;
  EXPECT_FALSE(program::FillProfileInfoFromAniCond(m, AniCond(), s, &r));
  EXPECT_TRUE(m == before);
}

TEST(ProfileFill, AnisotropyConditionFromTheEasyMeasurementCondition) {
  CDataManagerSettings settings;
  settings.SMCountingRate = 0.015;
  // The range frequency is the index plus 10, so range 2 gives 12 and range 13 gives 23.
  for (size_t i = 0; i < settings.TimerangeFreq.size(); ++i) settings.TimerangeFreq[i] = static_cast<int32_t>(i + 10);
  struct Row {
    // In these rows the filter equals the LED number up to 4 and is one higher for 5 and 7.
    int led, filter, range, frequency;
  };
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
    // This value, the external clock and the frequency 18 are set beforehand to show what the
    // conversion leaves alone. Only the frequency may change, and only for a range inside the
    // table.
    ani.SelectedAniProfType = 2;
    ani.ExternalClockFrequency = 4.0;
    ani.InternalClockFrequency = 18;
    // The last argument is the base of the stop values: 2 plus condition index 1 selects element
    // 3, so 40 is copied and the 99 beside it is not.
    program::FillAniCondFromSMCond(sm, ani, settings, 2);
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

// Range and LED deliberately contradict EasyState, because the profile must record what the
// instrument really used and not what the condition asked for.
CSMCondition EasyCond() {
  CSMCondition sm;
  sm.TimeRangeIndex = 9;  // the board's range is recorded
  sm.LEDSelect = 6;       // the instrument's LED is recorded
  sm.ExternalExcitationWavelength = 640;
  sm.MonochromatorWavelength = 700;
  sm.StopConditionIndex = 1;
  sm.StopConditionValue[5] = 33.0f;
  sm.MNFactor = 2.5;
  sm.MultiEMWL = 1;
  sm.CurrentEmissionWavelength = 505;
  sm.TeachingFile = "t.tch";
  return sm;
}

// Range 3, LED 2 and frequency index 1 point at known cells of Record: the card delay is then
// CardDelay[1][3], that is 203.
ProfileFillState EasyState(int board, int lightMode) {
  ProfileFillState s;
  s.useBoard = board;
  // Only the Parvel board gets configuration 1; the card and the TDC module both get 0 here.
  s.boardConfig = board == BOARD_KIND_PARVEL ? 1 : 0;
  s.lightMode = lightMode;
  s.iris = 6;
  s.channelIndex = 1;
  s.stopValueIndexBase = 4;
  s.timeRangeIndex = 3;
  s.ledSelect = 2;
  s.frequencyIndex = 1;  // reverse on the card
  s.repetitionFrequency = 8000.0;
  s.ledWavelengths = {300, 350, 405};
  return s;
}

// Crosses the board with decay and IRF. The emission is the condition's current 505 for a decay,
// the LED table's 405 for an LED IRF and the excitation 640 for an IRF with external light.
TEST(ProfileFill, EasyMeasurementConditionWithTheInstrumentsState) {
  const CTimingSettingData r = Record();
  struct Row {
    const char* name;
    int board, lightMode;
    bool isIrf;
    double emission;
    int value1;  // card delay; 0 when not filled
  };
  for (const Row& k : {Row{"card decay", BOARD_KIND_TCC900, 0, false, 505, 203},
                       Row{"card IRF by the LED table", BOARD_KIND_TCC900, 0, true, 405, 203},
                       Row{"Parvel decay", BOARD_KIND_PARVEL, 0, false, 505, 0},
                       Row{"Parvel IRF of external light", BOARD_KIND_PARVEL, 2, true, 640, 0}}) {
    SCOPED_TRACE(k.name);
    CMeasCondition m;
    // The counting rate is handed in as the last argument, since it comes from neither the
    // condition nor the state.
    ASSERT_TRUE(program::FillProfileInfoFromSMCond(m, EasyCond(), k.isIrf, EasyState(k.board, k.lightMode), &r, 0.02));
    EXPECT_EQ(m.Version, 9);
    EXPECT_EQ(m.BoardType, k.board);
    EXPECT_EQ(m.BoardConfig, k.board == BOARD_KIND_PARVEL ? 1 : 0);
    EXPECT_EQ(m.ChannelMode, 1);
    EXPECT_EQ(m.TimeRangeIndex, 3);
    EXPECT_EQ(m.ExcitationMode, k.lightMode);
    EXPECT_EQ(m.ExternalExcitationWavelength, 640);
    EXPECT_EQ(m.LEDSelect, 2);
    // The repetition frequency in the state is recorded as the external frequency, even in the LED
    // rows.
    EXPECT_EQ(m.ExternalFrequency, 8000.0);
    EXPECT_EQ(m.FrequencySelect, 1);
    EXPECT_EQ(m.CountingRate, 0.02);
    EXPECT_EQ(m.IrisPosition, 6);
    EXPECT_EQ(m.EmissionWavelength, k.emission);
    EXPECT_EQ(m.StopConditionIndex, 1);
    EXPECT_EQ(m.StopConditionValue, 33.0f);
    EXPECT_EQ(m.TimingFile, "LED-timing");
    EXPECT_EQ(m.MNFactor, 2.5);
    EXPECT_EQ(m.MultiEMWL, 1);
    EXPECT_EQ(m.TimingValue1, k.value1);
  }
}

TEST(ProfileFill, EasyMeasurementIrfTakesTheRecordsDefaultEmission) {
  CTimingSettingData r = Record();
  // With the flag set, the record's defaults replace both the LED table and the excitation
  // wavelength used in the test before.
  r.IRFDefaultEMWLUse = 1;
  CMeasCondition m;
  ASSERT_TRUE(program::FillProfileInfoFromSMCond(m, EasyCond(), true, EasyState(BOARD_KIND_TCC900, 0), &r, 0.02));
  EXPECT_EQ(m.EmissionWavelength, 415);  // of the instrument's LED 2, not the condition's 6
  ASSERT_TRUE(program::FillProfileInfoFromSMCond(m, EasyCond(), true, EasyState(BOARD_KIND_TCC900, 1), &r, 0.02));
  EXPECT_EQ(m.EmissionWavelength, 610);
}

TEST(ProfileFill, EasyMeasurementWithoutARecordOrAKnownLightLeavesTheRecord) {
  const CTimingSettingData r = Record();
  CMeasCondition m, before;
  EXPECT_FALSE(program::FillProfileInfoFromSMCond(m, EasyCond(), false, EasyState(0, 0), nullptr, 0.02));
  EXPECT_FALSE(program::FillProfileInfoFromSMCond(m, EasyCond(), false, EasyState(0, 3), &r, 0.02));
  EXPECT_TRUE(m == before);
}

TEST(ProfileFill, LifetimeConditionFromTheEasyMeasurementCondition) {
  CDataManagerSettings settings;
  settings.SMCountingRate = 0.025;
  // Range 2 maps to frequency 5 and range 13 to 16. Range 40 lies outside the table and must end
  // up at 18.
  for (size_t i = 0; i < settings.TimerangeFreq.size(); ++i) settings.TimerangeFreq[i] = static_cast<int32_t>(i + 3);
  CTimingSettingData r = Record();
  r.Name = "Ext-laser";
  struct Row {
    const char* name;
    int mode, led, range, filter, frequency;
    // Only one rate takes the setting's 0.025: CountingRate in the single and multi modes,
    // CountingRate_TR for a time spectrum. The other one keeps its 0.5.
    double rate, rateTR;  // the counting rates after the fill
  };
  for (const Row& k :
       {Row{"single", EMWL_SINGLE, 4, 2, 4, 5, 0.025, 0.5}, Row{"multi", EMWL_MULTI, 5, 13, 6, 16, 0.025, 0.5},
        Row{"time spectrum, range beyond the table", EMWL_TIME_SPECTRUM, 7, 40, 8, 18, 0.5, 0.025}}) {
    SCOPED_TRACE(k.name);
    CSMCondition sm = EasyCond();
    sm.MultiEMWL = k.mode;
    sm.LEDSelect = k.led;
    sm.TimeRangeIndex = k.range;
    sm.StopConditionValue[4] = 99.0f;  // not the stop condition's value
    // The numbers carry the set index, 401 for the start of set 1 for example, so a value copied
    // from the wrong set would show.
    for (size_t set = 1; set < kEmissionSetCount; ++set) {
      sm.EMWLManual[set] = 1;
      sm.EMWLStart[set] = static_cast<int32_t>(400 + set);
      sm.EMWLEnd[set] = static_cast<int32_t>(600 + set);
      sm.EMWLStep[set] = static_cast<int32_t>(20 + set);
      sm.EMWLManualList[set] = {static_cast<int32_t>(450 + set)};
    }
    ProfileFillState s = EasyState(BOARD_KIND_TDC, 0);
    s.excitationPolarizer = true;
    s.emissionPolarizer = false;
    s.excitationAngle = 1;
    s.emissionAngle = 3;
    CLifetimeMeasCond out;
    // Set before the call, together with Multi, to prove that the conversion leaves both alone.
    out.ExternalFrequency = 12.0;  // not the guided measurement's
    out.Multi = 1;
    program::FillLifetimeCondFromSMCond(sm, out, settings, s, &r);
    EXPECT_EQ(out.ExternalExcitationWavelength, 640);
    EXPECT_EQ(out.MonochromatorWavelength, 700);
    EXPECT_EQ(out.LEDSelect, k.led);
    // Unlike the profile fill, this conversion keeps the range and LED of the condition; the 3 and
    // 2 in the state are not used for them.
    EXPECT_EQ(out.TimeRangeIndex, k.range);
    EXPECT_EQ(out.StopConditionIndex, 1);
    EXPECT_EQ(out.StopConditionValue[5], 33.0f);
    EXPECT_EQ(out.StopConditionValue[4], 0.0f);
    EXPECT_EQ(out.TeachingFile, "t.tch");
    EXPECT_EQ(out.MultiEMWL, k.mode);
    EXPECT_EQ(out.FilterSelect, k.filter);
    EXPECT_EQ(out.FrequencySelect, k.frequency);
    EXPECT_EQ(out.BoardType, BOARD_KIND_TDC);
    EXPECT_EQ(out.TimingFile, "Ext-laser");
    // The two polarizer flags differ in the state, so mixing them up would be noticed here.
    EXPECT_EQ(out.ExistPorex, 1);
    EXPECT_EQ(out.ExistPorem, 0);
    EXPECT_EQ(out.PorexAngle, 3);
    EXPECT_EQ(out.PoremAngle, 1);
    EXPECT_EQ(out.CountingRate, k.rate);
    EXPECT_EQ(out.CountingRate_TR, k.rateTR);
    EXPECT_EQ(out.ExternalFrequency, 12.0);
    EXPECT_EQ(out.Multi, 1);
    for (size_t set = 1; set < kEmissionSetCount; ++set) {
      // Only the set whose index equals the emission mode is copied. The others keep 300, 500 and
      // 10 with the manual flag off and an empty list.
      const bool copied = static_cast<int>(set) == k.mode;
      EXPECT_EQ(out.EMWLStart[set], copied ? static_cast<int32_t>(400 + set) : 300) << set;
      EXPECT_EQ(out.EMWLEnd[set], copied ? static_cast<int32_t>(600 + set) : 500) << set;
      EXPECT_EQ(out.EMWLStep[set], copied ? static_cast<int32_t>(20 + set) : 10) << set;
      EXPECT_EQ(out.EMWLManual[set], copied ? 1 : 0) << set;
      EXPECT_EQ(out.EMWLManualList[set].size(), copied ? 1u : 0u) << set;
    }
  }
}

// A null record is accepted here, unlike in the profile fills: just the timing name stays as it
// was, and the rest, such as the wavelength 700, is still copied.
TEST(ProfileFill, LifetimeConditionFromEasyMeasurementKeepsTheTimingNameWithoutARecord) {
  CLifetimeMeasCond out;
  out.TimingFile = "kept";
  program::FillLifetimeCondFromSMCond(EasyCond(), out, CDataManagerSettings{}, EasyState(0, 0), nullptr);
  EXPECT_EQ(out.TimingFile, "kept");
  EXPECT_EQ(out.MonochromatorWavelength, 700);
}

}  // namespace
