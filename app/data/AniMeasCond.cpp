/*
 * Stores two sets of measurement conditions in ini sections and maps the anisotropy set to and
 * from the general lifetime condition. Reading and writing go field by field through CTesselIO,
 * with the condvalue helpers reading wavelengths, rates, frequencies and stop values. The key
 * strings are the file format: each must be spelt the same in a class's ReadIni and WriteIni, or
 * the value is lost between saving and loading. Writers gather their values in batch mode and
 * finish with Commit.
 */
#include "app/data/AniMeasCond.h"

#include "app/data/ConditionValues.h"
#include "app/data/TesselIO.h"
#include "platform/core/numconv.h"

// Returns 1 whatever the section holds, so the result does not tell whether the file or a key was
// there.
int CAniMeasCondData::ReadIni(const std::string& filePath, const char* section) {
  const CTesselIO io(filePath);
  io.ReadString(section, "FileName", FileName);
  io.ReadInt(section, "LEDSelect", &LEDSelect);
  condvalue::ReadWavelength(io, section, "ExcitationWL", &ExcitationWL);
  condvalue::ReadWavelength(io, section, "MonochromatorWL", &MonochromatorWL);
  io.ReadInt(section, "TimerangeIdx", &TimerangeIdx);
  io.ReadInt(section, "StopConditionIdx", &StopConditionIdx);
  // One key per value, numbered from 0: StopConditionVal0, StopConditionVal1 and so on.
  // CSMCondition uses the longer stem StopConditionValue, so the two kinds of section cannot be
  // read for each other.
  for (int i = 0; i < kStopValueCount; ++i)
    condvalue::ReadStopValue(io, section, plat::Format("StopConditionVal%d", i).c_str(), &StopConditionVal[i]);
  condvalue::ReadCountingRate(io, section, "CountingRate", &CountingRate);
  io.ReadInt(section, "InternalClockFrequency", &InternalClockFrequency);
  condvalue::ReadFrequency(io, section, "ExternalClockFrequency", &ExternalClockFrequency);
  io.ReadInt(section, "FilterSelect", &FilterSelect);
  io.ReadInt(section, "SelectedAniProfType", &SelectedAniProfType);
  return 1;
}

// The result is that of Commit, so callers learn of a failed save only from the return value.
int CAniMeasCondData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  io.WriteString(section, "FileName", FileName);
  io.WriteInt(section, "LEDSelect", LEDSelect);
  io.WriteDouble(section, "ExcitationWL", ExcitationWL);
  io.WriteDouble(section, "MonochromatorWL", MonochromatorWL);
  io.WriteInt(section, "TimerangeIdx", TimerangeIdx);
  io.WriteInt(section, "StopConditionIdx", StopConditionIdx);
  for (int i = 0; i < kStopValueCount; ++i)
    io.WriteFloat(section, plat::Format("StopConditionVal%d", i).c_str(), StopConditionVal[i]);
  io.WriteDouble(section, "CountingRate", CountingRate);
  io.WriteInt(section, "InternalClockFrequency", InternalClockFrequency);
  io.WriteDouble(section, "ExternalClockFrequency", ExternalClockFrequency);
  io.WriteInt(section, "FilterSelect", FilterSelect);
  io.WriteInt(section, "SelectedAniProfType", SelectedAniProfType);
  return io.Commit();
}

// Overwrites only the fields named here; whatever else the lifetime condition holds stays as it
// was. A new member needs a line both here and in CopyFrom to survive the round trip through the
// dialog.
void CAniMeasCondData::CopyTo(CLifetimeMeasCond& c) const {
  c.ExternalExcitationWavelength = ExcitationWL;
  c.MonochromatorWavelength = MonochromatorWL;
  c.TimeRangeIndex = TimerangeIdx;
  c.StopConditionIndex = StopConditionIdx;
  c.StopConditionValue = StopConditionVal;
  c.CountingRate = CountingRate;
  // The one rate goes into both rate fields of the lifetime condition, so both hold the anisotropy
  // value whichever is read.
  c.CountingRate_TR = CountingRate;
  c.FrequencySelect = InternalClockFrequency;
  c.ExternalFrequency = ExternalClockFrequency;
  c.FilterSelect = FilterSelect;
  c.LEDSelect = LEDSelect;
  c.FileName = FileName;
  c.SelectedAniProfType = SelectedAniProfType;
}

void CAniMeasCondData::CopyFrom(const CLifetimeMeasCond& c) {
  ExcitationWL = c.ExternalExcitationWavelength;
  MonochromatorWL = c.MonochromatorWavelength;
  TimerangeIdx = c.TimeRangeIndex;
  StopConditionIdx = c.StopConditionIndex;
  StopConditionVal = c.StopConditionValue;
  // Taken through the accessor, not from a single field, because the lifetime condition keeps two
  // rates.
  CountingRate = c.GetCountingRate();
  InternalClockFrequency = c.FrequencySelect;
  ExternalClockFrequency = c.ExternalFrequency;
  FilterSelect = c.FilterSelect;
  LEDSelect = c.LEDSelect;
  FileName = c.FileName;
  SelectedAniProfType = c.SelectedAniProfType;
}

// The board kind is padded to two digits: kind 2 gives "SMCondition02".
std::string CSMCondition::SectionOf(int boardKind) { return plat::Format("%s%02d", kSectionStem, boardKind); }

int CSMCondition::ReadIni(const std::string& filePath, const char* section, int withEmission) {
  const CTesselIO io(filePath);
  io.ReadInt(section, "TimeRangeIndex", &TimeRangeIndex);
  condvalue::ReadWavelength(io, section, "ExternalExcitationWavelength", &ExternalExcitationWavelength);
  io.ReadInt(section, "LEDSelect", &LEDSelect);
  condvalue::ReadWavelength(io, section, "MonochromatorWavelength", &MonochromatorWavelength);
  io.ReadInt(section, "StopConditionIndex", &StopConditionIndex);
  for (int i = 0; i < kStopValueCount; ++i)
    condvalue::ReadStopValue(io, section, plat::Format("StopConditionValue%d", i).c_str(), &StopConditionValue[i]);
  io.ReadString(section, "TeachingFile", TeachingFile);
  // Only the exact value 1 reads the emission settings; with any other value those members keep
  // what they held before the call. Pass the same choice to WriteIni, which leaves the keys out
  // under the same test.
  if (withEmission == 1) {
    io.ReadInt(section, "MultiEMWL", &MultiEMWL);
    ReadEmissionSets(io, section, EMWLManual, EMWLStart, EMWLEnd, EMWLStep, EMWLManualList);
  }
  return 1;
}

int CSMCondition::WriteIni(const std::string& filePath, const char* section, int withEmission, int boardKind) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  io.WriteInt(section, "TimeRangeIndex", TimeRangeIndex);
  io.WriteDouble(section, "ExternalExcitationWavelength", ExternalExcitationWavelength);
  io.WriteInt(section, "LEDSelect", LEDSelect);
  io.WriteDouble(section, "MonochromatorWavelength", MonochromatorWavelength);
  io.WriteInt(section, "StopConditionIndex", StopConditionIndex);
  // Only as many stop values as the board kind uses are written, whereas ReadIni asks for all
  // kStopValueCount. Values beyond the board's count are therefore not saved, and a condition read
  // back may differ from the one written under operator==.
  const int stopCount = StopValueCountOf(boardKind);
  for (int i = 0; i < stopCount; ++i)
    io.WriteFloat(section, plat::Format("StopConditionValue%d", i).c_str(), StopConditionValue[i]);
  io.WriteString(section, "TeachingFile", TeachingFile);
  if (withEmission == 1) {
    io.WriteInt(section, "MultiEMWL", MultiEMWL);
    WriteEmissionSets(io, section, EMWLManual, EMWLStart, EMWLEnd, EMWLStep, EMWLManualList);
  }
  return io.Commit();
}
