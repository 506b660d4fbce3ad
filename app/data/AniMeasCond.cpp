#include "app/data/AniMeasCond.h"

#include "app/data/TesselIO.h"
#include "platform/core/numconv.h"

int CAniMeasCondData::ReadIni(const std::string& filePath, const char* section) {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::ReadString(section, "FileName", FileName);
  CTesselIO::ReadInt(section, "LEDSelect", &LEDSelect);
  CTesselIO::ReadDouble(section, "ExcitationWL", &ExcitationWL);
  CTesselIO::ReadDouble(section, "MonochromatorWL", &MonochromatorWL);
  CTesselIO::ReadInt(section, "TimerangeIdx", &TimerangeIdx);
  CTesselIO::ReadInt(section, "StopConditionIdx", &StopConditionIdx);
  for (int i = 0; i < kStopValueCount; ++i)
    CTesselIO::ReadFloat(section, plat::Format("StopConditionVal%d", i).c_str(), &StopConditionVal[i]);
  CTesselIO::ReadDouble(section, "CountingRate", &CountingRate);
  CTesselIO::ReadInt(section, "InternalClockFrequency", &InternalClockFrequency);
  CTesselIO::ReadDouble(section, "ExternalClockFrequency", &ExternalClockFrequency);
  CTesselIO::ReadInt(section, "FilterSelect", &FilterSelect);
  CTesselIO::ReadInt(section, "SelectedAniProfType", &SelectedAniProfType);
  return 1;
}

int CAniMeasCondData::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::WriteString(section, "FileName", FileName);
  CTesselIO::WriteInt(section, "LEDSelect", LEDSelect);
  CTesselIO::WriteDouble(section, "ExcitationWL", ExcitationWL);
  CTesselIO::WriteDouble(section, "MonochromatorWL", MonochromatorWL);
  CTesselIO::WriteInt(section, "TimerangeIdx", TimerangeIdx);
  CTesselIO::WriteInt(section, "StopConditionIdx", StopConditionIdx);
  for (int i = 0; i < kStopValueCount; ++i)
    CTesselIO::WriteFloat(section, plat::Format("StopConditionVal%d", i).c_str(), StopConditionVal[i]);
  CTesselIO::WriteDouble(section, "CountingRate", CountingRate);
  CTesselIO::WriteInt(section, "InternalClockFrequency", InternalClockFrequency);
  CTesselIO::WriteDouble(section, "ExternalClockFrequency", ExternalClockFrequency);
  CTesselIO::WriteInt(section, "FilterSelect", FilterSelect);
  CTesselIO::WriteInt(section, "SelectedAniProfType", SelectedAniProfType);
  return 1;
}

void CAniMeasCondData::CopyTo(CLifetimeMeasCond& c) const {
  c.ExternalExcitationWavelength = ExcitationWL;
  c.MonochromatorWavelength = MonochromatorWL;
  c.TimeRangeIndex = TimerangeIdx;
  c.StopConditionIndex = StopConditionIdx;
  c.StopConditionValue = StopConditionVal;
  c.CountingRate = CountingRate;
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
  CountingRate = c.GetCountingRate();
  InternalClockFrequency = c.FrequencySelect;
  ExternalClockFrequency = c.ExternalFrequency;
  FilterSelect = c.FilterSelect;
  LEDSelect = c.LEDSelect;
  FileName = c.FileName;
  SelectedAniProfType = c.SelectedAniProfType;
}

std::string CSMCondition::SectionOf(int boardKind) { return plat::Format("%s%02d", kSectionStem, boardKind); }

int CSMCondition::ReadIni(const std::string& filePath, const char* section, int withEmission) {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::ReadInt(section, "TimeRangeIndex", &TimeRangeIndex);
  CTesselIO::ReadDouble(section, "ExternalExcitationWavelength", &ExternalExcitationWavelength);
  CTesselIO::ReadInt(section, "LEDSelect", &LEDSelect);
  CTesselIO::ReadDouble(section, "MonochromatorWavelength", &MonochromatorWavelength);
  CTesselIO::ReadInt(section, "StopConditionIndex", &StopConditionIndex);
  for (int i = 0; i < kStopValueCount; ++i)
    CTesselIO::ReadFloat(section, plat::Format("StopConditionValue%d", i).c_str(), &StopConditionValue[i]);
  CTesselIO::ReadString(section, "TeachingFile", TeachingFile);
  if (withEmission == 1) {
    CTesselIO::ReadInt(section, "MultiEMWL", &MultiEMWL);
    ReadEmissionSets(filePath, section, EMWLManual, EMWLStart, EMWLEnd, EMWLStep, EMWLManualList);
  }
  return 1;
}

int CSMCondition::WriteIni(const std::string& filePath, const char* section, int withEmission, int boardKind) const {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::WriteInt(section, "TimeRangeIndex", TimeRangeIndex);
  CTesselIO::WriteDouble(section, "ExternalExcitationWavelength", ExternalExcitationWavelength);
  CTesselIO::WriteInt(section, "LEDSelect", LEDSelect);
  CTesselIO::WriteDouble(section, "MonochromatorWavelength", MonochromatorWavelength);
  CTesselIO::WriteInt(section, "StopConditionIndex", StopConditionIndex);
  const int stopCount = StopValueCountOf(boardKind);
  for (int i = 0; i < stopCount; ++i)
    CTesselIO::WriteFloat(section, plat::Format("StopConditionValue%d", i).c_str(), StopConditionValue[i]);
  CTesselIO::WriteString(section, "TeachingFile", TeachingFile);
  if (withEmission == 1) {
    CTesselIO::WriteInt(section, "MultiEMWL", MultiEMWL);
    WriteEmissionSets(filePath, section, EMWLManual, EMWLStart, EMWLEnd, EMWLStep, EMWLManualList);
  }
  return 1;
}
