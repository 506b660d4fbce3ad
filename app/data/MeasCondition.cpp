/*
 * Copies, compares and converts the record of how one decay profile was measured. Assignment and
 * the two block conversions list their fields by hand, so a new field has to be added in all
 * three, and in IsEqual if it separates one condition from another. The conversions also turn the
 * character arrays of the block into strings and back. IsEqual follows rules that depend on the
 * version, board type and light source of the record it is called on.
 */
#include "app/data/MeasCondition.h"

#include "app/data/DataServices.h"
#include "platform/core/numconv.h"
#include "platform/core/text.h"

// The copy constructor runs through here too, so a copy starts with BoardConfig 0. A copy of a
// record with another BoardConfig is therefore not identical to it under operator==.
CMeasCondition& CMeasCondition::operator=(const CMeasCondition& other) {
  if (this == &other) return *this;
  const int32_t keptConfig = BoardConfig;
  Version = other.Version;
  BoardType = other.BoardType;
  ChannelMode = other.ChannelMode;
  TimeRangeIndex = other.TimeRangeIndex;
  TimingValue1 = other.TimingValue1;
  TimingValue2 = other.TimingValue2;
  TimingValue3 = other.TimingValue3;
  TimingValue4 = other.TimingValue4;
  ExcitationMode = other.ExcitationMode;
  ExternalExcitationWavelength = other.ExternalExcitationWavelength;
  LEDSelect = other.LEDSelect;
  ExternalFrequency = other.ExternalFrequency;
  FrequencySelect = other.FrequencySelect;
  CountingRate = other.CountingRate;
  IrisPosition = other.IrisPosition;
  EmissionWavelength = other.EmissionWavelength;
  StopConditionIndex = other.StopConditionIndex;
  StopConditionValue = other.StopConditionValue;
  StagePositionX = other.StagePositionX;
  StagePositionY = other.StagePositionY;
  StagePositionValid = other.StagePositionValid;
  TriggerNumber = other.TriggerNumber;
  CycleCount = other.CycleCount;
  TimingFile = other.TimingFile;
  SignalRate1 = other.SignalRate1;
  SignalRate2 = other.SignalRate2;
  MeasTime = other.MeasTime;
  MNFactor = other.MNFactor;
  TimeRangeName = other.TimeRangeName;
  TDCMode = other.TDCMode;
  TimeRangeValue = other.TimeRangeValue;
  ChannelCount = other.ChannelCount;
  MultiEMWL = other.MultiEMWL;
  SeriesEndMark = other.SeriesEndMark;
  MeasDate = other.MeasDate;
  BoardConfig = keptConfig;
  return *this;
}

// Emission wavelength, counting and signal rates, stop condition and stage position play no part,
// so profiles that differ only in these count as equal.
int CMeasCondition::IsEqual(const CMeasCondition& other) const {
  // Below version 1 no other field is looked at: the same version alone makes two records equal.
  if (Version < 1) return Version == other.Version ? 1 : 0;
  if (BoardType != other.BoardType || ExcitationMode != other.ExcitationMode) return 0;
  // Only the field that the mode uses is compared, so a leftover value in the other one does no
  // harm.
  if (ExcitationMode == 0) {
    if (LEDSelect != other.LEDSelect) return 0;
  } else if (ExternalExcitationWavelength != other.ExternalExcitationWavelength) {
    return 0;
  }
  // The split differs from the one above: only mode 2 uses the external frequency, while another
  // nonzero mode pairs an external wavelength with a selected frequency.
  if (ExcitationMode == 2) {
    if (ExternalFrequency != other.ExternalFrequency) return 0;
  } else if (FrequencySelect != other.FrequencySelect) {
    return 0;
  }
  if (ChannelMode != other.ChannelMode) return 0;
  // From version 9 on a TDC range is identified by its value and channel count instead of its
  // index. Only this record's version is asked, even when the other is older.
  const bool tdcByValue = Version >= 9 && BoardType == BOARD_KIND_TDC;
  if (tdcByValue) {
    // %g keeps six significant digits, so values apart only by rounding match: 50.0000001 and 50
    // both give "50".
    if (plat::Format("%g", TimeRangeValue) != plat::Format("%g", other.TimeRangeValue)) return 0;
    if (ChannelCount != other.ChannelCount) return 0;
  } else if (TimeRangeIndex != other.TimeRangeIndex) {
    return 0;
  }
  // For other boards a difference in the timing values is ignored. The board types are already
  // known to be equal here.
  if (BoardType == BOARD_KIND_TCC900 || BoardType == BOARD_KIND_TDC) {
    if (TimingValue1 != other.TimingValue1 || TimingValue2 != other.TimingValue2 ||
        TimingValue3 != other.TimingValue3 || TimingValue4 != other.TimingValue4)
      return 0;
  }
  // Below version 5 the timing file is not compared, nor for a TDC record that is compared by
  // value.
  if (Version >= 5 && !tdcByValue && !plat::EqualsNoCase(TimingFile, other.TimingFile)) return 0;
  return 1;
}

// Version comes from the block as well, so a later IsEqual on this record follows the rules of the
// version that was stored.
CMeasCondition& CMeasCondition::FromAnalyzeCondition(const tagANALYZECONDITION& b) {
  Version = b.Version;
  BoardType = b.BoardType;
  ChannelMode = b.ChannelMode;
  TimeRangeIndex = b.TimeRangeIndex;
  TimingValue1 = b.TimingValue1;
  TimingValue2 = b.TimingValue2;
  TimingValue3 = b.TimingValue3;
  TimingValue4 = b.TimingValue4;
  ExcitationMode = b.ExcitationMode;
  ExternalExcitationWavelength = b.ExternalExcitationWavelength;
  LEDSelect = b.LEDSelect;
  ExternalFrequency = b.ExternalFrequency;
  FrequencySelect = b.FrequencySelect;
  CountingRate = b.CountingRate;
  IrisPosition = b.IrisPosition;
  EmissionWavelength = b.EmissionWavelength;
  StopConditionIndex = b.StopConditionIndex;
  StopConditionValue = b.StopConditionValue;
  StagePositionX = b.StagePositionX;
  StagePositionY = b.StagePositionY;
  StagePositionValid = b.StagePositionValid;
  TriggerNumber = b.TriggerNumber;
  CycleCount = b.CycleCount;
  // A block from a file need not hold its NUL: never read past the array.
  TimingFile = plat::ToUtf8(plat::FromField(b.TimingFile, sizeof b.TimingFile));
  SignalRate1 = b.SignalRate1;
  SignalRate2 = b.SignalRate2;
  MeasTime = b.MeasTime;
  MNFactor = b.MNFactor;
  TimeRangeName = plat::ToUtf8(plat::FromField(b.TimeRangeName, sizeof b.TimeRangeName));
  TDCMode = b.TDCMode;
  TimeRangeValue = b.TimeRangeValue;
  ChannelCount = b.ChannelCount;
  MultiEMWL = b.MultiEMWL;
  SeriesEndMark = b.SeriesEndMark;
  MeasDate = plat::ToUtf8(plat::FromField(b.MeasDate, sizeof b.MeasDate));
  return *this;
}

// BoardConfig goes out here but is not taken back by FromAnalyzeCondition, so a round trip keeps
// the reader's own value. Bytes that no assignment covers, such as the rest of a text array, are
// why the caller zeroes the block.
int CMeasCondition::ToAnalyzeCondition(tagANALYZECONDITION* b) const {
  if (b == nullptr) return 0;
  b->Version = Version;
  b->BoardType = BoardType;
  b->BoardConfig = BoardConfig;
  b->ChannelMode = ChannelMode;
  b->TimeRangeIndex = TimeRangeIndex;
  b->TimingValue1 = TimingValue1;
  b->TimingValue2 = TimingValue2;
  b->TimingValue3 = TimingValue3;
  b->TimingValue4 = TimingValue4;
  b->ExcitationMode = ExcitationMode;
  b->ExternalExcitationWavelength = ExternalExcitationWavelength;
  b->LEDSelect = LEDSelect;
  b->ExternalFrequency = ExternalFrequency;
  b->FrequencySelect = FrequencySelect;
  b->CountingRate = CountingRate;
  b->IrisPosition = IrisPosition;
  b->EmissionWavelength = EmissionWavelength;
  b->StopConditionIndex = StopConditionIndex;
  b->StopConditionValue = StopConditionValue;
  b->StagePositionX = StagePositionX;
  b->StagePositionY = StagePositionY;
  b->StagePositionValid = StagePositionValid;
  b->TriggerNumber = TriggerNumber;
  b->CycleCount = CycleCount;
  // Cut so that the array keeps its NUL, on a character boundary.
  plat::CopyToField(b->TimingFile, sizeof b->TimingFile, TimingFile);
  b->SignalRate1 = SignalRate1;
  b->SignalRate2 = SignalRate2;
  b->MeasTime = MeasTime;
  b->MultiEMWL = MultiEMWL;
  b->SeriesEndMark = SeriesEndMark;
  plat::CopyToField(b->MeasDate, sizeof b->MeasDate, MeasDate);
  b->MNFactor = MNFactor;
  // A name longer than the array comes back shortened after a round trip.
  plat::CopyToField(b->TimeRangeName, sizeof b->TimeRangeName, TimeRangeName);
  b->TDCMode = TDCMode;
  b->TimeRangeValue = TimeRangeValue;
  b->ChannelCount = ChannelCount;
  return 1;
}
