/*
 * Checks how the measurement conditions are copied into fixed binary blocks and back. Each block
 * type gets a record with known values, which is written to the block, read at raw byte offsets
 * and then loaded into a second record; the expected record spells out which fields the block does
 * not carry. Further tests drive the text arrays to their limits: cuts between UTF-8 characters,
 * missing terminators and code-page 932 bytes. The offsets are literal numbers, so moving,
 * resizing or inserting a block member makes these tests fail.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/data/MeasCondition.h"
#include "app/data/SpectMeasCond.h"
#include "libs/tessellib/ConditionBlocks.h"
#include "platform/core/text.h"

namespace {

// Reads a T from raw bytes. The copy through memcpy avoids alignment and aliasing trouble that a
// cast pointer would have. T must be trivially copyable and the offset must leave room for it, as
// nothing here checks the range.
template <typename T>
T At(const void* block, std::size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const char*>(block) + offset, sizeof v);
  return v;
}

// Neighbouring fields get different values, so a swap shows up at the offsets. TimingValue1 to 4
// hold 13 to 16, for example, and the test finds 13 at byte 20 and 16 at byte 32.
CMeasCondition DistinctMeas() {
  CMeasCondition c;
  c.Version = 9;
  c.BoardType = 2;
  c.BoardConfig = 3;
  c.ChannelMode = 11;
  c.TimeRangeIndex = 12;
  c.TimingValue1 = 13;
  c.TimingValue2 = 14;
  c.TimingValue3 = 15;
  c.TimingValue4 = 16;
  c.ExcitationMode = 1;
  c.ExternalExcitationWavelength = 405.5;
  c.LEDSelect = 17;
  c.ExternalFrequency = 1e6;
  c.FrequencySelect = 18;
  c.CountingRate = 0.02;
  c.IrisPosition = 19;
  c.EmissionWavelength = 520.25;
  c.StopConditionIndex = 20;
  c.StopConditionValue = 1234.5f;
  c.StagePositionX = 1.25;
  c.StagePositionY = -2.5;
  c.StagePositionValid = 1;
  c.TriggerNumber = 21;
  c.CycleCount = 22;
  c.TimingFile = "Quillon-01-LED-timing";
  c.SignalRate1 = 0.125;
  c.SignalRate2 = 0.25;
  c.MeasTime = 23;
  c.MNFactor = 1.05;
  c.TimeRangeName = "50 ns";
  c.TDCMode = 1;
  c.TimeRangeValue = 50.0;
  c.ChannelCount = 8192;
  c.MultiEMWL = 2;
  c.SeriesEndMark = 1;
  c.MeasDate = "2026/12/15 03:04:05";
  return c;
}

TEST(AnalyzeConditionBlock, FieldsLandAtTheirOffsetsAndComeBack) {
  const CMeasCondition c = DistinctMeas();
  tagANALYZECONDITION b{};
  ASSERT_EQ(c.ToAnalyzeCondition(&b), 1);
  EXPECT_EQ(At<int32_t>(&b, 0), 9);
  EXPECT_EQ(At<int32_t>(&b, 4), 2);
  EXPECT_EQ(At<int32_t>(&b, 8), 3) << "BoardConfig is written";
  EXPECT_EQ(At<int32_t>(&b, 12), 11);
  EXPECT_EQ(At<int32_t>(&b, 16), 12);
  EXPECT_EQ(At<int32_t>(&b, 20), 13);
  EXPECT_EQ(At<int32_t>(&b, 32), 16);
  EXPECT_EQ(At<int32_t>(&b, 36), 1);
  EXPECT_EQ(At<double>(&b, 40), 405.5);
  EXPECT_EQ(At<int32_t>(&b, 48), 17);
  // The integer at 48 ends at 52, but a double starts on a multiple of 8, so it sits at 56 and
  // leaves bytes 52 to 55 as padding.
  EXPECT_EQ(At<double>(&b, 56), 1e6);
  EXPECT_EQ(At<int32_t>(&b, 64), 18);
  EXPECT_EQ(At<double>(&b, 72), 0.02);
  EXPECT_EQ(At<int32_t>(&b, 80), 19);
  EXPECT_EQ(At<double>(&b, 88), 520.25);
  EXPECT_EQ(At<int32_t>(&b, 96), 20);
  EXPECT_EQ(At<float>(&b, 100), 1234.5f);
  EXPECT_EQ(At<double>(&b, 104), 1.25);
  EXPECT_EQ(At<double>(&b, 112), -2.5);
  EXPECT_EQ(At<int32_t>(&b, 120), 1);
  EXPECT_EQ(At<int32_t>(&b, 124), 21);
  EXPECT_EQ(At<int32_t>(&b, 128), 22);
  // The array of 268 bytes runs from 132 up to the double at 400. The date at 436 likewise ends at
  // 704, and the 256 bytes from 712 end at 968.
  EXPECT_STREQ(reinterpret_cast<const char*>(&b) + 132, "Quillon-01-LED-timing");
  EXPECT_EQ(At<double>(&b, 400), 0.125);
  EXPECT_EQ(At<double>(&b, 408), 0.25);
  EXPECT_EQ(At<int32_t>(&b, 416), 23);
  EXPECT_EQ(At<int32_t>(&b, 428), 2);
  EXPECT_EQ(At<int32_t>(&b, 432), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b) + 436, "2026/12/15 03:04:05");
  EXPECT_EQ(At<double>(&b, 704), 1.05);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b) + 712, "50 ns");
  EXPECT_EQ(At<int32_t>(&b, 968), 1);
  EXPECT_EQ(At<double>(&b, 976), 50.0);
  EXPECT_EQ(At<int32_t>(&b, 984), 8192);
  // Padding and reserved bytes stay zero.
  for (std::size_t off : {52u, 68u, 84u, 420u, 424u, 972u, 988u}) EXPECT_EQ(At<int32_t>(&b, off), 0) << off;

  CMeasCondition back;
  // Set to something other than the 3 in the block, so the comparison shows whether the load
  // touched it.
  back.BoardConfig = 1;
  back.FromAnalyzeCondition(b);
  CMeasCondition expected = c;
  expected.BoardConfig = 1;  // the load leaves it
  EXPECT_EQ(back, expected);
}

TEST(AnalyzeConditionBlock, TextsAreCutToTheirArraysOnCharacterBoundaries) {
  CMeasCondition c;
  c.TimingFile = std::string(300, 'a');
  c.TimeRangeName = std::string(254, 'b') + "\xC3\xA9";             // 256 bytes: the é does not fit
  c.MeasDate = std::string(265, 'c') + "\xE6\x97\xA5\xE6\x9C\xAC";  // 3-byte characters
  tagANALYZECONDITION b{};
  c.ToAnalyzeCondition(&b);
  // The array has 268 bytes and the last one is kept for the terminator, so 267 of the 300
  // characters remain.
  EXPECT_EQ(std::strlen(b.TimingFile), 267u);
  EXPECT_EQ(b.TimingFile[267], '\0');
  EXPECT_EQ(std::string(b.TimeRangeName), std::string(254, 'b'));
  // One 3-byte character after 265 letters would need 268 bytes, one more than the 267 available,
  // so both characters are dropped whole.
  EXPECT_EQ(std::string(b.MeasDate), std::string(265, 'c'));
  CMeasCondition back;
  back.FromAnalyzeCondition(b);
  EXPECT_EQ(back.TimingFile, std::string(267, 'a'));
  EXPECT_TRUE(plat::IsValidUtf8(back.MeasDate));

  // A whole character that fits is kept.
  c.TimeRangeName = std::string(253, 'b') + "\xC3\xA9";
  tagANALYZECONDITION b2{};
  c.ToAnalyzeCondition(&b2);
  // 253 letters and the 2-byte character make 255 bytes, which with the terminator fill the 256
  // exactly.
  EXPECT_EQ(std::string(b2.TimeRangeName), c.TimeRangeName);
}

TEST(AnalyzeConditionBlock, ABlockWithoutTerminatorsIsReadWithinItsArrays) {
  tagANALYZECONDITION b{};
  std::memset(b.TimingFile, 'T', sizeof b.TimingFile);
  std::memset(b.MeasDate, 'D', sizeof b.MeasDate);
  std::memset(b.TimeRangeName, 'R', sizeof b.TimeRangeName);
  CMeasCondition c;
  c.FromAnalyzeCondition(b);
  // The reader takes the whole array when it finds no terminator, one byte more than the writer
  // ever fills, and must not run on into the next member.
  EXPECT_EQ(c.TimingFile, std::string(268, 'T'));
  EXPECT_EQ(c.MeasDate, std::string(268, 'D'));
  EXPECT_EQ(c.TimeRangeName, std::string(256, 'R'));
  // Code-page 932 bytes from old files arrive as UTF-8.
  tagANALYZECONDITION j{};
  std::memcpy(j.TimingFile, "\x93\xfa\x96\x7b", 4);  // 日本
  c.FromAnalyzeCondition(j);
  EXPECT_EQ(c.TimingFile, "\xE6\x97\xA5\xE6\x9C\xAC");
}

// Also sets fields this block has no place for, such as BoardConfig, TimingFile, FileName and the
// Porex pair. The test can then show that they do not travel through the block.
CSpectMeasCond BlockSpect() {
  CSpectMeasCond c;
  c.Version = 9;
  c.BoardType = 1;
  c.BoardConfig = 3;
  c.LEDSelect = 4;
  c.ExternalExcitationWavelength = 390.5;
  c.EmissionWavelengthFrom = 400.25;
  c.EmissionWavelengthTo = 650.75;
  c.StepWidth = 0.5;
  c.IntegCount = 7;
  c.FrequencySelect = 8;
  c.ExternalFrequency = 100.0;
  c.DwellTime = 0.2;
  c.ExcitationMode = 0;
  c.ScanValue = 9;
  c.SourceName = "source";
  c.Multi = 1;
  c.TeachingFile = "/data/points.tdf";
  c.StagePositionValid = 1;
  c.StagePositionX = 3.5;
  c.StagePositionY = 4.5;
  c.FilterSelect = 2;
  c.SpectrumType = 0;
  c.MeasDate = "2026/12/15 03:04:05";
  c.WindowIndex = 3;
  c.WindowCount = 5;
  c.FileName = "scan.smc";
  c.TimingFile = "Ext-2";
  c.ExistPorex = 1;
  c.PorexAngle = 1;
  return c;
}

TEST(SpectMeasConditionBlock, FieldsLandAtTheirOffsetsAndComeBack) {
  const CSpectMeasCond c = BlockSpect();
  tagSPECTMEASCONDITION b{};
  ASSERT_EQ(c.ToSpectMeasCondition(&b), 1);
  EXPECT_EQ(At<int32_t>(&b, 0), 9);
  EXPECT_EQ(At<int32_t>(&b, 4), 1);
  // LEDSelect follows BoardType directly: unlike the other block, this one has no slot for
  // BoardConfig. Bytes 12 to 15 are padding before the double at 16.
  EXPECT_EQ(At<int32_t>(&b, 8), 4);
  EXPECT_EQ(At<double>(&b, 16), 390.5);
  EXPECT_EQ(At<double>(&b, 24), 400.25);
  EXPECT_EQ(At<double>(&b, 32), 650.75);
  EXPECT_EQ(At<double>(&b, 40), 0.5);
  EXPECT_EQ(At<int32_t>(&b, 48), 7);
  EXPECT_EQ(At<int32_t>(&b, 52), 8);
  EXPECT_EQ(At<double>(&b, 56), 100.0);
  EXPECT_EQ(At<double>(&b, 64), 0.2);
  EXPECT_EQ(At<int32_t>(&b, 72), 0);
  EXPECT_EQ(At<int32_t>(&b, 76), 9);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b) + 80, "source");
  EXPECT_EQ(At<int32_t>(&b, 344), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b) + 348, "/data/points.tdf");
  EXPECT_EQ(At<int32_t>(&b, 612), 1);
  EXPECT_EQ(At<double>(&b, 616), 3.5);
  EXPECT_EQ(At<double>(&b, 624), 4.5);
  EXPECT_EQ(At<int32_t>(&b, 632), 2);
  EXPECT_EQ(At<int32_t>(&b, 636), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b) + 640, "2026/12/15 03:04:05");
  EXPECT_EQ(At<int32_t>(&b, 904), 3);
  EXPECT_EQ(At<int32_t>(&b, 908), 5);
  EXPECT_EQ(At<int32_t>(&b, 12), 0);

  CSpectMeasCond back;
  // These presets tell apart two kinds of fields missing from the block: the load keeps
  // TimingFile, BoardConfig and ExistPorem as they were but clears FileName.
  back.TimingFile = "kept";
  back.BoardConfig = 2;
  back.FileName = "dropped";
  back.ExistPorem = 1;
  back.FromSpectMeasCondition(b);
  CSpectMeasCond expected;
  expected = c;
  expected.FileName.clear();
  expected.TimingFile = "kept";
  expected.BoardConfig = 2;
  expected.ExistPorex = 0;
  expected.PorexAngle = 4;
  expected.ExistPorem = 1;
  EXPECT_EQ(back, expected);
}

TEST(SpectMeasConditionBlock, TextsKeepAtMost260CharactersAndTheirTerminator) {
  CSpectMeasCond c;
  c.TeachingFile = std::string(300, 't');
  c.SourceName = std::string(259, 's') + "\xC3\xA9";  // 261 bytes: the é is cut whole
  c.MeasDate = "d";
  tagSPECTMEASCONDITION b;
  // With bytes other than zero in place beforehand, a terminator found below must come from the
  // writer and not from the block's initial state.
  std::memset(&b, 0x7F, sizeof b);  // a caller that forgot to zero the block
  c.ToSpectMeasCondition(&b);
  // The length search is bounded by the array, so a missing terminator fails the comparison
  // instead of reading past the end.
  EXPECT_EQ(std::string(b.TeachingFile, strnlen(b.TeachingFile, sizeof b.TeachingFile)), std::string(260, 't'));
  EXPECT_EQ(std::string(b.SourceName, strnlen(b.SourceName, sizeof b.SourceName)), std::string(259, 's'));
  EXPECT_EQ(std::string(b.MeasDate), "d");
  // The writer clears the rest of the 260 characters, not just the byte after the text, so nothing
  // of the earlier content stays in the block.
  for (int i = 1; i <= 260; ++i) EXPECT_EQ(b.MeasDate[i], '\0') << i;

  CSpectMeasCond back;
  back.FromSpectMeasCondition(b);
  EXPECT_EQ(back.TeachingFile, std::string(260, 't'));

  tagSPECTMEASCONDITION full{};
  std::memset(full.SourceName, 'S', sizeof full.SourceName);
  std::memset(full.TeachingFile, 'T', sizeof full.TeachingFile);
  std::memset(full.MeasDate, 'M', sizeof full.MeasDate);
  back.FromSpectMeasCondition(full);
  // Written texts stop at 260 characters, but a read accepts all 264 bytes of the array when no
  // terminator ends the text sooner.
  EXPECT_EQ(back.SourceName, std::string(264, 'S'));
  EXPECT_EQ(back.TeachingFile, std::string(264, 'T'));
  EXPECT_EQ(back.MeasDate, std::string(264, 'M'));
}

}  // namespace
