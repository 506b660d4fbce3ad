/*
 * Tests the measurement condition records: what each writes to its INI section, what it reads
 * back, and which fields count when two records are compared. Most tests fill a record with
 * telling values, write it to a temporary folder, compare the text with a fixture and load it into
 * a fresh record. Others feed hand-written files with missing keys, modes outside the sets or
 * values that are no numbers, and expect defaults to survive. Stop values, the emission sets and
 * the two counting rates recur throughout, because their handling depends on board kind or mode.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "records_test_support.h"
#include "app/data/AniMeasCond.h"
#include "app/data/ConditionValues.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/data/MeasCondition.h"
#include "app/data/SpectMeasCond.h"
#include "platform/core/numconv.h"

using namespace records_test;

namespace {

// Slot i gets (i + 1) * 10 + 0.5, so slot 0 holds 10.5 and slot 13 holds 140.5. Each slot differs
// and a float holds the values exactly, so they compare equal after the file.
void FillStops(std::array<float, kStopValueCount>& v) {
  for (int i = 0; i < kStopValueCount; ++i) v[i] = (i + 1) * 10 + 0.5f;
}

// The selected emission set is 1, with a manual list; set 2 is filled as well but not selected.
// The two counting rates differ on purpose, since several tests depend on which one is in effect.
CLifetimeMeasCond DistinctLifetime() {
  CLifetimeMeasCond c;
  c.FileName = "cond.lmc";
  c.LEDSelect = 3;
  c.ExternalExcitationWavelength = 405.25;
  c.MonochromatorWavelength = 520.5;
  c.TimeRangeIndex = 5;
  c.StopConditionIndex = 1;
  FillStops(c.StopConditionValue);
  c.CountingRate = 0.02;
  c.CountingRate_TR = 0.03;
  c.FrequencySelect = 7;
  c.ExternalFrequency = 1000.0;
  c.FilterSelect = 2;
  c.Multi = 1;
  c.TeachingFile = "/data/points.tdf";
  c.IRFMeasPoint = 4;
  c.TimingFile = "Ext-1";
  c.BoardType = 0;
  c.ExistPorex = 1;
  c.ExistPorem = 1;
  c.PorexAngle = 3;
  c.PoremAngle = 1;
  c.MultiEMWL = EMWL_MULTI;
  c.EMWLManual[1] = 1;
  c.EMWLStart[1] = 400;
  c.EMWLEnd[1] = 600;
  c.EMWLStep[1] = 20;
  c.EMWLManualList[1] = {450, 470, 490};
  c.EMWLStart[2] = 350;
  c.EMWLEnd[2] = 550;
  c.EMWLStep[2] = 25;
  return c;
}

TEST(LifetimeMeasCond, WritesItsSectionPerBoardKindAndReadsItBack) {
  TempDir dir;
  const std::string file = dir.File("cond.ini");
  const CLifetimeMeasCond c = DistinctLifetime();
  EXPECT_EQ(c.WriteIni(file, "LifetimeMeasCond0", BOARD_KIND_TCC900), 1);
  // The second section goes into the same file, so the fixture comparison also shows that writing
  // one section leaves the other in place.
  EXPECT_EQ(c.WriteIni(file, "LifetimeMeasCond2", BOARD_KIND_TDC), 1);
  EXPECT_EQ(ReadFile(file), Fixture("lifetime_cond.ini"));

  CLifetimeMeasCond all;
  // The TDC section holds all stop values, so this record can come back complete, which the card's
  // section below cannot give.
  all.ReadIni(file, "LifetimeMeasCond2");
  CLifetimeMeasCond expected = c;
  EXPECT_EQ(all, expected);

  // The card's section holds stop values 0 to 3 only: 4 to 13 stay.
  CLifetimeMeasCond card;
  // The preset of -1 marks slots the read did not touch; neither the written values nor a zero
  // could be mistaken for it.
  card.StopConditionValue.fill(-1.0f);
  card.ReadIni(file, "LifetimeMeasCond0");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(card.StopConditionValue[i], c.StopConditionValue[i]);
  for (int i = 4; i < kStopValueCount; ++i) EXPECT_EQ(card.StopConditionValue[i], -1.0f);
}

// How many stop values a condition file holds for each board kind: the
// card's and the Parvel board's blocks, else all of them.
TEST(LifetimeMeasCond, StopValuesWrittenPerBoardKind) {
  TempDir dir;
  const CLifetimeMeasCond life = DistinctLifetime();
  CSMCondition easy;
  FillStops(easy.StopConditionValue);
  struct Case {
    int kind, values;
  };
  // The kinds 3 and -1 have no rule of their own and must take the full set, so an unknown board
  // loses no values.
  const Case cases[] = {{BOARD_KIND_TCC900, 4},
                        {BOARD_KIND_PARVEL, 6},
                        {BOARD_KIND_TDC, kStopValueCount},
                        {3, kStopValueCount},
                        {-1, kStopValueCount}};
  for (const Case& k : cases) {
    // Counts the keys in the text and also requires the highest index. For the card that means 4
    // keys with StopConditionValue3 among them, so a block starting at the wrong slot fails.
    auto written = [&](const std::string& file) {
      const std::string text = ReadFile(file);
      int n = 0;
      for (std::size_t at = text.find("StopConditionValue"); at != std::string::npos;
           at = text.find("StopConditionValue", at + 1))
        ++n;
      EXPECT_NE(text.find(plat::Format("StopConditionValue%d=", k.values - 1)), std::string::npos) << text;
      return n;
    };
    // Each kind gets its own file, otherwise the keys of earlier kinds could be counted again.
    const std::string lifeFile = dir.File(plat::Format("life%d.lmc", k.kind));
    ASSERT_EQ(life.WriteIni(lifeFile, "S", k.kind), 1);
    EXPECT_EQ(written(lifeFile), k.values) << k.kind;
    const std::string easyFile = dir.File(plat::Format("easy%d.smc", k.kind));
    ASSERT_EQ(easy.WriteIni(easyFile, "S", 0, k.kind), 1);
    EXPECT_EQ(written(easyFile), k.values) << k.kind;
  }
}

TEST(LifetimeMeasCond, ReadingKeepsDefaultsAndTakesTheRateForTheMissingTimeResolvedRate) {
  TempDir dir;
  const std::string file = dir.File("cond.ini");
  // The count is 0 although an entry follows it. The count decides, so the stray 400 must not
  // reach the list.
  WriteFile(file, CrLf({"[C]", "CountingRate=0.3", "MultiEMWLManualCount=0", "MultiEMWLManual00=400"}));
  CLifetimeMeasCond c;
  // The lists are filled beforehand because a fresh record's lists would be empty anyway and prove
  // nothing.
  c.EMWLManualList[1] = {1, 2};
  c.EMWLManualList[2] = {3};
  c.ReadIni(file, "C");
  EXPECT_EQ(c.CountingRate, 0.3);
  EXPECT_EQ(c.CountingRate_TR, 0.3);
  EXPECT_TRUE(c.EMWLManualList[1].empty());
  EXPECT_TRUE(c.EMWLManualList[2].empty()) << "a missing count empties the list";
  // Apart from the two rates and the emptied lists, nothing may differ from a new record.
  CLifetimeMeasCond defaults;
  defaults.CountingRate = defaults.CountingRate_TR = 0.3;
  EXPECT_EQ(c, defaults);
  EXPECT_EQ(c.TimingFile, "LED-timing");
  EXPECT_EQ(c.FrequencySelect, 18);
}

TEST(LifetimeMeasCond, EmissionCount) {
  struct Case {
    int32_t mode, manual, start, end, step;
    std::size_t listSize;
    int expected;
  };
  // Without a manual list the count is (end - start) / step + 1 in whole numbers: 300 to 500 by 10
  // gives 21, and 300 to 305 by 10 gives 0 + 1. A zero step counts as one wavelength instead of
  // dividing. With the manual flag the length of the list is the answer, even 0.
  const Case cases[] = {
      {EMWL_MULTI, 0, 300, 500, 10, 0, 21},
      {EMWL_MULTI, 0, 500, 300, -10, 0, 21},
      {EMWL_MULTI, 0, 300, 500, 0, 0, 1},
      {EMWL_MULTI, 0, 300, 305, 10, 0, 1},
      {EMWL_TIME_SPECTRUM, 1, 300, 500, 10, 4, 4},
      {EMWL_TIME_SPECTRUM, 1, 300, 500, 10, 0, 0},
      // Single mode measures the monochromator wavelength alone.
      {EMWL_SINGLE, 0, 300, 500, 10, 0, 1},
      // A step running away from the end still measures the start.
      {EMWL_MULTI, 0, 300, 500, -10, 0, 1},
      // A mode from a damaged file selects no set.
      {7, 0, 300, 500, 10, 0, 1},
      {-1, 0, 300, 500, 10, 0, 1},
  };
  for (const Case& k : cases) {
    CLifetimeMeasCond c;
    c.MultiEMWL = k.mode;
    // There are three sets, so a mode outside 0 to 2 must not be used as an index here; its row
    // tests the fallback with the sets at their defaults.
    if (k.mode >= 0 && k.mode < 3) {
      c.EMWLManual[k.mode] = k.manual;
      c.EMWLStart[k.mode] = k.start;
      c.EMWLEnd[k.mode] = k.end;
      c.EMWLStep[k.mode] = k.step;
      c.EMWLManualList[k.mode].assign(k.listSize, 400);
    }
    EXPECT_EQ(c.GetEmissionCount(), k.expected)
        << k.mode << " " << k.manual << " " << k.start << ".." << k.end << "/" << k.step;
  }
}

TEST(LifetimeMeasCond, EqualityIgnoresFilesPolarizersAndPointsButNotTheRateInEffect) {
  const CLifetimeMeasCond base = DistinctLifetime();
  // Gives a copy of the base record with one edit applied, so a result below can only come from
  // that edit.
  auto changed = [&](auto edit) {
    CLifetimeMeasCond c = base;
    edit(c);
    return c;
  };
  EXPECT_EQ(base.IsEqual(changed([](auto& c) { c.FileName = "x"; })), 1);
  EXPECT_EQ(base.IsEqual(changed([](auto& c) { c.TeachingFile = "x"; })), 1);
  EXPECT_EQ(base.IsEqual(changed([](auto& c) { c.Multi = 0; })), 1);
  EXPECT_EQ(base.IsEqual(changed([](auto& c) {
    c.PorexAngle = 0;
    c.ExistPorem = 0;
  })),
            1);
  EXPECT_EQ(base.IsEqual(changed([](auto& c) { c.CountingRate_TR = 0.9; })), 1) << "mode 1 uses CountingRate";
  EXPECT_EQ(base.IsEqual(changed([](auto& c) { c.CountingRate = 0.9; })), 0);
  // Slot 13 matters although StopConditionIndex is 1: all stop values are compared, not just the
  // selected one.
  EXPECT_EQ(base.IsEqual(changed([](auto& c) { c.StopConditionValue[13] = 1; })), 0);
  EXPECT_EQ(base.IsEqual(changed([](auto& c) { c.EMWLManualList[1].push_back(510); })), 1)
      << "only this record's list length is compared";
  // The comparison walks the base record's three entries. A fourth entry in the other record goes
  // unnoticed, but a missing third one is a difference, so the result depends on which record is
  // asked.
  EXPECT_EQ(base.IsEqual(changed([](auto& c) { c.EMWLManualList[1].pop_back(); })), 0);
  EXPECT_EQ(base.IsEqual(changed([](auto& c) { c.EMWLStep[2] = 1; })), 1) << "set 2 is not selected";
  // In time-spectrum mode the time-resolved rate is the one in effect, so the change that was
  // ignored in mode 1 now makes the records differ.
  CLifetimeMeasCond tr = changed([](auto& c) { c.MultiEMWL = EMWL_TIME_SPECTRUM; });
  CLifetimeMeasCond tr2 = tr;
  tr2.CountingRate_TR = 0.9;
  EXPECT_EQ(tr.IsEqual(tr2), 0);
}

TEST(LifetimeMeasCond, CompatibilityNamesTheFirstMismatch) {
  FakeTexts texts;
  // Short words stand in for the message texts, so each case shows which of the three checks
  // answered.
  texts.texts = {{13030, "board"}, {13031, "timing"}, {13032, "polarizer"}};
  const CLifetimeMeasCond base;
  auto check = [&](auto edit, int expected, const std::string& message) {
    CLifetimeMeasCond other = base;
    edit(other);
    // The preset shows whether the message was written: a compatible pair must leave it as it was.
    std::string msg = "none";
    EXPECT_EQ(base.IsCompatible(other, &msg), expected);
    EXPECT_EQ(msg, message);
  };
  // Board and timing file both differ here, and the board message must win, because the board is
  // checked first and the first mismatch ends the check.
  check(
      [](auto& c) {
        c.BoardType = 2;
        c.TimingFile = "other";
      },
      0, "board");
  check([](auto& c) { c.TimingFile = "Other"; }, 0, "timing");
  // Timing file names are compared without regard to case; the default is LED-timing.
  check([](auto& c) { c.TimingFile = "led-TIMING"; }, 1, "none");
  // A polarizer that is present with angle 4 matches a record without one, while angle 2 below
  // does not.
  check(
      [](auto& c) {
        c.ExistPorex = 1;
        c.PorexAngle = 4;
      },
      1, "none");
  check(
      [](auto& c) {
        c.ExistPorex = 1;
        c.PorexAngle = 2;
      },
      0, "polarizer");
  // Angles alone do not matter: as long as neither record has the polarizers, their positions are
  // ignored.
  check(
      [](auto& c) {
        c.PorexAngle = 1;
        c.PoremAngle = 0;
      },
      1, "none");
  check([](auto& c) { c.ExistPorem = 1; }, 0, "polarizer");
}

CSpectMeasCond IniSpect() {
  CSpectMeasCond c;
  c.FileName = "scan.smc";
  c.LEDSelect = 2;
  c.ExternalExcitationWavelength = 450.5;
  c.EmissionWavelengthFrom = 360;
  c.EmissionWavelengthTo = 610;
  c.StepWidth = 0.5;
  // Larger than 2147483647, the highest signed 32-bit number, so the count must be written and
  // read as unsigned or the round trip fails.
  c.IntegCount = 4000000000u;
  c.FrequencySelect = 9;
  c.ExternalFrequency = 20;
  c.DwellTime = 0.25;
  c.Multi = 1;
  c.TeachingFile = "/data/points.tdf";
  c.FilterSelect = 3;
  c.TimingFile = "Ext-2";
  c.BoardType = 1;
  c.ExistPorex = 1;
  c.ExistPorem = 0;
  c.PorexAngle = 0;
  c.PoremAngle = 3;
  c.SpectrumType = 0;
  return c;
}

TEST(SpectMeasCond, WritesItsSectionAndReadsItBackLeavingTheMeasurementFields) {
  TempDir dir;
  const std::string file = dir.File("scan.smc");
  CSpectMeasCond c = IniSpect();
  // These fields describe a measurement and are not part of the section. They get values here so
  // the fixture and the record read back can show that they were not stored.
  c.ExcitationMode = 0;
  c.MeasDate = "2026/01/02 03:04:05";
  c.StagePositionValid = 1;
  c.StagePositionX = 1.5;
  EXPECT_EQ(c.WriteIni(file, "SpectMeasCond"), 1);
  EXPECT_EQ(ReadFile(file), Fixture("spect_cond.ini"));

  CSpectMeasCond back;
  back.ReadIni(file, "SpectMeasCond");
  CSpectMeasCond expected = c;
  // A fresh record holds 2 here and the file cannot change that, so the 0 set above is lost on
  // purpose.
  expected.ExcitationMode = 2;
  expected.MeasDate.clear();
  expected.StagePositionValid = 0;
  expected.StagePositionX = 0;
  EXPECT_EQ(back, expected);

  CSpectMeasCond empty;
  WriteFile(file, CrLf({"[SpectMeasCond]"}));
  empty.ReadIni(file, "SpectMeasCond");
  EXPECT_EQ(empty, CSpectMeasCond());
}

TEST(SpectMeasCond, EqualityAndAssignment) {
  const CSpectMeasCond base = IniSpect();
  CSpectMeasCond c = base;
  // The five fields changed here do not affect the comparison. After each check the copy is reset
  // from the base, so the changes do not add up.
  c.FileName = "x";
  c.TimingFile = "y";
  c.FilterSelect = 9;
  c.Multi = 0;
  c.MeasDate = "z";
  EXPECT_EQ(base.IsEqual(c), 1);
  c = base;
  c.ExternalFrequency = 21;
  EXPECT_EQ(base.IsEqual(c), 0);
  c = base;
  c.IntegCount = 1;
  EXPECT_EQ(base.IsEqual(c), 0);

  CSpectMeasCond target;
  target.BoardConfig = 3;
  CSpectMeasCond source = base;
  source.BoardConfig = 1;
  target = source;
  // Assignment leaves the target's BoardConfig at 3 instead of taking the source's 1. Code that
  // wants it copied has to set it separately.
  EXPECT_EQ(target.BoardConfig, 3);
  EXPECT_EQ(target.SpectrumType, 0);

  FakeTexts texts;
  texts.texts = {{13031, "timing"}};
  CSpectMeasCond other = base;
  // Differs from the base in case only and is therefore compatible, unlike Ext-3 below.
  other.TimingFile = "EXT-2";
  std::string msg;
  EXPECT_EQ(base.IsCompatible(other, &msg), 1);
  other.TimingFile = "Ext-3";
  EXPECT_EQ(base.IsCompatible(other, &msg), 0);
  EXPECT_EQ(msg, "timing");
}

TEST(AniMeasCondData, WritesAllStopValuesAndMapsToTheLifetimeCondition) {
  TempDir dir;
  const std::string file = dir.File("ani.amc");
  CAniMeasCondData a;
  a.FileName = "ani.amc";
  a.LEDSelect = 1;
  a.ExcitationWL = 370;
  a.MonochromatorWL = 480;
  a.TimerangeIdx = 6;
  a.StopConditionIdx = 2;
  FillStops(a.StopConditionVal);
  a.CountingRate = 0.015;
  a.InternalClockFrequency = 5;
  a.ExternalClockFrequency = 50;
  a.FilterSelect = 1;
  a.SelectedAniProfType = 3;
  EXPECT_EQ(a.WriteIni(file, CAniMeasCondData::kSection), 1);
  EXPECT_EQ(ReadFile(file), Fixture("ani_cond.ini"));
  CAniMeasCondData back;
  back.ReadIni(file, CAniMeasCondData::kSection);
  EXPECT_EQ(back, a);

  CLifetimeMeasCond life;
  // The mode is set before the copy and must survive it, since CopyFrom further down picks the
  // rate by this mode.
  life.MultiEMWL = EMWL_TIME_SPECTRUM;
  a.CopyTo(life);
  EXPECT_EQ(life.ExternalExcitationWavelength, 370);
  EXPECT_EQ(life.MonochromatorWavelength, 480);
  EXPECT_EQ(life.TimeRangeIndex, 6);
  EXPECT_EQ(life.StopConditionIndex, 2);
  EXPECT_EQ(life.StopConditionValue, a.StopConditionVal);
  EXPECT_EQ(life.CountingRate, 0.015);
  // The anisotropy condition has one rate, so CopyTo puts it in both fields and the lifetime
  // condition uses it whatever its mode.
  EXPECT_EQ(life.CountingRate_TR, 0.015);
  EXPECT_EQ(life.FrequencySelect, 5);
  EXPECT_EQ(life.ExternalFrequency, 50);
  EXPECT_EQ(life.SelectedAniProfType, 3);
  life.CountingRate_TR = 0.04;  // the rate in effect in mode 2
  CAniMeasCondData round;
  // The way back takes only the rate in effect. In mode 2 that is 0.04 and not the 0.015 still
  // held in CountingRate.
  round.CopyFrom(life);
  CAniMeasCondData expected = a;
  expected.CountingRate = 0.04;
  EXPECT_EQ(round, expected);
}

TEST(SMCondition, EmissionSetsOnlyWithTheFlagAndStopValuesPerBoard) {
  TempDir dir;
  const std::string file = dir.File(CSMCondition::kFileName);
  CSMCondition c;
  c.TimeRangeIndex = 3;
  c.ExternalExcitationWavelength = 395;
  c.LEDSelect = 4;
  c.MonochromatorWavelength = 505;
  c.StopConditionIndex = 1;
  FillStops(c.StopConditionValue);
  c.TeachingFile = "/data/sm.tdf";
  c.MultiEMWL = EMWL_TIME_SPECTRUM;
  c.EMWLManual[2] = 1;
  c.EMWLStart[2] = 410;
  c.EMWLEnd[2] = 430;
  c.EMWLStep[2] = 5;
  c.EMWLManualList[2] = {415, 425};
  EXPECT_EQ(CSMCondition::SectionOf(BOARD_KIND_PARVEL), "SMCondition01");
  // The third argument decides whether the emission sets are written. The board section gets them,
  // the anisotropy section in the same file does not, and both hold the six stop values of the
  // Parvel board.
  EXPECT_EQ(c.WriteIni(file, CSMCondition::SectionOf(BOARD_KIND_PARVEL).c_str(), 1, BOARD_KIND_PARVEL), 1);
  EXPECT_EQ(c.WriteIni(file, CSMCondition::kAniSection, 0, BOARD_KIND_PARVEL), 1);
  EXPECT_EQ(ReadFile(file), Fixture("default_smc.ini"));

  CSMCondition board;
  board.StopConditionValue.fill(-1);
  board.ReadIni(file, "SMCondition01", 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(board.StopConditionValue[i], c.StopConditionValue[i]);
  for (int i = 6; i < kStopValueCount; ++i) EXPECT_EQ(board.StopConditionValue[i], -1);
  EXPECT_EQ(board.EMWLManualList[2], c.EMWLManualList[2]);
  EXPECT_EQ(board.MultiEMWL, EMWL_TIME_SPECTRUM);

  CSMCondition ani;
  // With the flag at 0 the reader must not touch the emission sets, so the values given here have
  // to survive the read.
  ani.EMWLManualList[1] = {1};
  ani.MultiEMWL = EMWL_MULTI;
  ani.ReadIni(file, CSMCondition::kAniSection, 0);
  EXPECT_EQ(ani.EMWLManualList[1], std::vector<int32_t>{1}) << "the sets are not part of the section";
  EXPECT_EQ(ani.MultiEMWL, EMWL_MULTI);
  EXPECT_EQ(ani.TeachingFile, "/data/sm.tdf");

  // A section missing from the file keeps everything but the emission
  // lists, which are read as empty.
  CSMCondition missing = c;
  missing.ReadIni(file, "SMCondition02", 1);
  CSMCondition expected = c;
  // Reading with the flag on finds no counts in the missing section, and a missing count empties a
  // list. Callers that want to keep their lists must not read such a section with the flag set.
  expected.EMWLManualList = {};
  EXPECT_EQ(missing, expected);
}

TEST(MeasCondition, AssignmentKeepsTheTargetBoardConfig) {
  CMeasCondition source;
  source.BoardConfig = 3;
  source.TimingFile = "Ext";
  source.Version = 7;
  CMeasCondition target;
  target.BoardConfig = 1;
  target = source;
  EXPECT_EQ(target.BoardConfig, 1);
  EXPECT_EQ(target.TimingFile, "Ext");
  EXPECT_EQ(target.Version, 7);
}

TEST(MeasCondition, IsEqualFollowsThisRecordsVersionBoardAndLightSource) {
  auto tdc = [](double range) {
    CMeasCondition c;
    c.BoardType = BOARD_KIND_TDC;
    c.TimeRangeValue = range;
    return c;
  };
  auto card = [](const char* timing, int version) {
    CMeasCondition c;
    c.BoardType = BOARD_KIND_TCC900;
    c.TimingFile = timing;
    c.Version = version;
    return c;
  };
  CMeasCondition v0a, v0b;
  // Two records of version 0 are equal whatever their fields, shown by a different board and LED
  // in the second one.
  v0a.Version = v0b.Version = 0;
  v0b.BoardType = 2;
  v0b.LEDSelect = 5;
  // The same fields as the second version 0 record but under version 9. Asked from this side, the
  // fields are compared and the version numbers themselves are not, so the two count as equal.
  CMeasCondition v9 = v0b;
  v9.Version = 9;
  CMeasCondition measured = card("LED", 9);
  // The fields set here are results or positions of one measurement, and a comparison of
  // conditions must ignore them.
  measured.BoardConfig = 2;
  measured.IrisPosition = 4;
  measured.StagePositionX = 3;
  measured.SignalRate1 = 0.5;
  measured.MeasTime = 100;
  measured.MeasDate = "2026/01/01 00:00:00";
  CMeasCondition led0 = card("LED", 9), led1 = card("LED", 9);
  // In mode 0 the LED index identifies the light source, so the wavelength changed in the second
  // record has no effect.
  led0.ExcitationMode = led1.ExcitationMode = 0;
  led1.ExternalExcitationWavelength = 300;
  CMeasCondition ledOther = led0;
  ledOther.LEDSelect = 2;
  CMeasCondition ext = card("LED", 9), extFreq = card("LED", 9);
  // In mode 1 the frequency index counts and the external frequency value does not, so 99 makes no
  // difference but index 3 does.
  ext.ExcitationMode = extFreq.ExcitationMode = 1;
  extFreq.ExternalFrequency = 99;
  CMeasCondition extSel = ext;
  extSel.FrequencySelect = 3;
  CMeasCondition parvelTiming;
  parvelTiming.BoardType = 1;
  CMeasCondition parvelTiming2 = parvelTiming;
  parvelTiming2.TimingValue1 = 5;
  CMeasCondition cardTiming2 = card("", 9);
  cardTiming2.TimingValue4 = 5;

  struct Case {
    const char* what;
    CMeasCondition self, other;
    int expected;
  };
  // The TDC range is compared as %g prints it, with six significant digits: 50.0000001 becomes 50
  // and matches, while 50.001 stays 50.001 and does not. The name of the timing file counts from
  // version 5 on, which the rows with versions 4 and 5 mark from both sides.
  const Case cases[] = {
      {"version 0 equals any version 0", v0a, v0b, 1},
      {"version 0 against 9", v0a, v9, 0},
      {"version 9 against 0 compares fields", v9, v0b, 1},
      {"%g of the TDC range", tdc(50), tdc(50.0000001), 1},
      {"TDC range differs", tdc(50), tdc(50.001), 0},
      {"timing file case", card("LED-timing", 9), card("led-TIMING", 9), 1},
      {"timing file before version 5", card("A", 4), card("B", 4), 1},
      {"timing file from version 5", card("A", 5), card("B", 5), 0},
      {"measurement-only fields", card("LED", 9), measured, 1},
      {"LED light compares LEDSelect", led0, led1, 1},
      {"LED index differs", led0, ledOther, 0},
      {"external light compares its wavelength", ext, led1, 0},
      {"mode 1 compares the frequency index", ext, extFreq, 1},
      {"mode 1 frequency index differs", ext, extSel, 0},
      {"Parvel ignores timing values", parvelTiming, parvelTiming2, 1},
      {"card compares timing values", card("", 9), cardTiming2, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.self.IsEqual(c.other), c.expected) << c.what;
  // The TDC's range index does not count from version 9, the channel count does.
  CMeasCondition a = tdc(50), b = tdc(50);
  b.TimeRangeIndex = 3;
  EXPECT_EQ(a.IsEqual(b), 1);
  b.ChannelCount = 1024;
  EXPECT_EQ(a.IsEqual(b), 0);
}

}  // namespace

namespace {

TEST(Conditions, SectionsWithoutKeysKeepTheConstructorDefaults) {
  TempDir dir;
  const std::string file = dir.File("empty.ini");
  // The section exists and holds a key, but none the records know, so this tests missing keys and
  // not a missing section.
  WriteFile(file, CrLf({"[Empty]", "Unrelated=1"}));
  CAniMeasCondData ani;
  ani.ReadIni(file, "Empty");
  EXPECT_EQ(ani, CAniMeasCondData());
  // Two defaults are pinned as numbers, since comparing with a new record alone would still pass
  // if the constructor changed.
  EXPECT_EQ(ani.ExcitationWL, 500.0);
  EXPECT_EQ(ani.InternalClockFrequency, 18);
  CSMCondition sm;
  sm.ReadIni(file, "Empty", 1);
  EXPECT_EQ(sm, CSMCondition());
  CLifetimeMeasCond life;
  life.ReadIni(file, "Empty");
  EXPECT_EQ(life, CLifetimeMeasCond());
  CSpectMeasCond spect;
  spect.ReadIni(file, "Empty");
  EXPECT_EQ(spect, CSpectMeasCond());
}

TEST(LifetimeMeasCond, AModeOutsideTheSetsFromAFileIsHandledAsSingle) {
  TempDir dir;
  const std::string file = dir.File("bad.lmc");
  WriteFile(file, CrLf({"[LifetimeMeasCond]", "MultiEMWL=9"}));
  CLifetimeMeasCond a, b;
  // Both records read the same file, so the comparison below runs with a mode that has no set and
  // must treat it as single mode.
  a.ReadIni(file, CLifetimeMeasCond::kFileSection);
  b.ReadIni(file, CLifetimeMeasCond::kFileSection);
  EXPECT_EQ(a.MultiEMWL, 9) << "kept as stored";
  EXPECT_EQ(a.EmissionSet(), EMWL_SINGLE);
  EXPECT_EQ(a.GetEmissionCount(), 1);
  EXPECT_EQ(a.IsEqual(b), 1);
  // Comparing addresses shows which member the reference points to; comparing values would pass by
  // chance if both rates were the same.
  EXPECT_EQ(&a.GetCountingRate(), &a.CountingRate);
}

}  // namespace

namespace {

// Values no condition dialog would take: not numbers, infinite, negative,
// and a line of digits too long for a double.
const std::vector<std::string>& HostileValues() {
  // Built once on the first call and returned by reference. 1e999 and the 1023 nines both exceed
  // the largest double, about 1.8e308, so a plain conversion would overflow.
  static const std::vector<std::string> values = {"nan", "inf", "-inf", "-500", "1e999", std::string(1023, '9')};
  return values;
}

// Lets a table row name the record type, because the three types share no common call for reading
// and comparing.
enum class Record { kLifetime, kAnisotropy, kEasy };

// Reads section "S" of text into a new record of the kind; true when it
// kept every default.
bool KeepsDefaults(Record r, const std::string& file, const std::string& text) {
  // Overwrites the file on each call, so one case cannot leave keys behind for the next.
  WriteFile(file, text);
  switch (r) {
    case Record::kLifetime: {
      CLifetimeMeasCond c;
      c.ReadIni(file, "S");
      return c == CLifetimeMeasCond();
    }
    case Record::kAnisotropy: {
      CAniMeasCondData c;
      c.ReadIni(file, "S");
      return c == CAniMeasCondData();
    }
    case Record::kEasy: {
      CSMCondition c;
      // The easy condition also reads its emission lists here; with no counts in the text they
      // stay empty, as in a new record.
      c.ReadIni(file, "S", 1);
      return c == CSMCondition();
    }
  }
  // Reached only with a value outside the enum, and then counts as a failure.
  return false;
}

// Each hostile value of each number field reads as a missing key: the
// record keeps its default, and what it writes back holds no such value.
TEST(Conditions, ValuesNoDialogTakesReadAsMissing) {
  TempDir dir;
  const std::string file = dir.File("hostile.ini");
  struct Field {
    Record record;
    const char* key;
  };
  // Slots 0 and 13 are the first and last stop values, which covers both ends of the array.
  const Field fields[] = {
      {Record::kLifetime, "ExternalExcitationWavelength"},
      {Record::kLifetime, "MonochromatorWavelength"},
      {Record::kLifetime, "StopConditionValue0"},
      {Record::kLifetime, "StopConditionValue13"},
      {Record::kLifetime, "CountingRate"},
      {Record::kLifetime, "CountingRate_TR"},
      {Record::kLifetime, "ExternalFrequency"},
      {Record::kAnisotropy, "ExcitationWL"},
      {Record::kAnisotropy, "MonochromatorWL"},
      {Record::kAnisotropy, "StopConditionVal1"},
      {Record::kAnisotropy, "CountingRate"},
      {Record::kAnisotropy, "ExternalClockFrequency"},
      {Record::kEasy, "ExternalExcitationWavelength"},
      {Record::kEasy, "MonochromatorWavelength"},
      {Record::kEasy, "StopConditionValue2"},
  };
  // Each pair of key and value is read alone, 15 keys times 6 values, so a failure names the one
  // that got through.
  for (const Field& f : fields)
    for (const std::string& v : HostileValues())
      EXPECT_TRUE(KeepsDefaults(f.record, file, CrLf({"[S]", std::string(f.key) + "=" + v})))
          << f.key << "=" << v.substr(0, 12);

  auto life = [&](const std::string& text) {
    WriteFile(file, text);
    CLifetimeMeasCond c;
    c.ReadIni(file, "S");
    return c;
  };
  // A value the dialogs take is read, also 0 for a stop value slot.
  const CLifetimeMeasCond taken =
      life(CrLf({"[S]", "MonochromatorWavelength=450", "StopConditionValue1=0", "CountingRate=0.0004"}));
  EXPECT_EQ(taken.MonochromatorWavelength, 450);
  // Zero is a legal stop value, so the check must refuse negative numbers without refusing 0.
  EXPECT_EQ(taken.StopConditionValue[1], 0.0f);
  EXPECT_EQ(taken.CountingRate, 0.0004) << "a small rate is the dialog's to raise";
  // A missing time-resolved rate follows the rate read, not a refused one.
  EXPECT_EQ(life(CrLf({"[S]", "CountingRate=nan"})).CountingRate_TR, 0.5);

  // Written back after reading all of them at once: no value that is none.
  std::vector<std::string> lines = {"[S]"};
  // Puts all the lifetime keys of the table into a single file, so a refused value next to other
  // refused ones is covered as well.
  for (const Field& f : fields)
    if (f.record == Record::kLifetime) lines.push_back(std::string(f.key) + "=nan");
  const CLifetimeMeasCond all = life(CrLf(lines));
  const std::string out = dir.File("out.lmc");
  // The TDC kind writes all stop values, so a bad number in any slot, 13 included, would reach the
  // text.
  ASSERT_EQ(all.WriteIni(out, "S", BOARD_KIND_TDC), 1);
  const std::string text = ReadFile(out);
  // The search covers the whole text, key names included, so a new key containing these letters
  // would make the test fail.
  EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  EXPECT_EQ(text.find("inf"), std::string::npos) << text;
}

TEST(Conditions, ListWavelengthsBelowZeroAreLeftOut) {
  TempDir dir;
  const std::string file = dir.File("list.lmc");
  WriteFile(file, CrLf({"[S]", "MultiEMWLManualCount=4", "MultiEMWLManual00=450", "MultiEMWLManual01=-20",
                        "MultiEMWLManual02=500", "MultiEMWLManual03=-2147483648", "TimeSpectrumEMWLManualCount=1",
                        "TimeSpectrumEMWLManual00=-1"}));
  CLifetimeMeasCond c;
  c.ReadIni(file, "S");
  // The count of 4 includes the two negative entries. They are left out and the others close up in
  // order, so the list ends with two wavelengths and not with gaps or zeros.
  EXPECT_EQ(c.EMWLManualList[1], (std::vector<int32_t>{450, 500}));
  EXPECT_TRUE(c.EMWLManualList[2].empty());
  // The easy condition uses the same list keys and must drop the same entries.
  CSMCondition sm;
  sm.ReadIni(file, "S", 1);
  EXPECT_EQ(sm.EMWLManualList[1], (std::vector<int32_t>{450, 500}));
}

}  // namespace

namespace {

TEST(ConditionValues, AnIndexOutsideItsListTakesTheFirstEntry) {
  struct Case {
    int32_t index;
    // Valid indexes run from first to first + count - 1. With first 1 and count 13, index 13 is
    // kept while 14 and 0 become 1. An empty list has no valid index and gives first, as with 5 in
    // a list starting at 3.
    int first, count;
    int32_t want;
  } cases[] = {{3, 0, 4, 3},  {4, 0, 4, 0},         {-1, 0, 4, 0},        {13, 1, 13, 13}, {14, 1, 13, 1},
               {0, 1, 13, 1}, {INT32_MIN, 2, 5, 2}, {INT32_MAX, 2, 5, 2}, {5, 3, 0, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(condvalue::IndexInList(c.index, c.first, c.count), c.want) << c.index << " " << c.first << " " << c.count;
}

TEST(ConditionValues, AnEmissionIsAWavelengthInsideTheMonochromator) {
  // The arguments below are the value, the fallback and the two ends of the range.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(condvalue::EmissionIn(450, 500, 200, 900), 450);
  // A usable wavelength outside the range moves to the nearer end, 1200 to 900, and does not fall
  // back to 500.
  EXPECT_EQ(condvalue::EmissionIn(1200, 500, 200, 900), 900);
  EXPECT_EQ(condvalue::EmissionIn(nan, 500, 200, 900), 500);
  // When the fallback is no number either, the lower end is the last resort.
  EXPECT_EQ(condvalue::EmissionIn(inf, nan, 200, 900), 200);
  // A negative value is no wavelength, so the fallback 100 takes its place and is then raised to
  // 200: the fallback is held to the range too.
  EXPECT_EQ(condvalue::EmissionIn(-5, 100, 200, 900), 200);
  // A rate of 0 is a number and is raised to the minimum, whereas the infinite one below is
  // refused and takes the fallback.
  EXPECT_EQ(condvalue::CountingRateOr(0, 0.5), condvalue::kMinCountingRate);
  EXPECT_EQ(condvalue::CountingRateOr(-inf, 0.5), 0.5);
  EXPECT_EQ(condvalue::Wavelength(-0.5, 7), 7);
}

}  // namespace
