#include "app/data/SpectMeasCond.h"

#include "app/data/DataServices.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/data/TesselIO.h"
#include "platform/core/text.h"

namespace {

// At most 260 characters of each text, cut on a character boundary; the
// terminating NUL always lies inside the array.
void CopySpectText(char* field, std::string_view text) { plat::CopyToField(field, kSpectConditionTextMax + 1, text); }

std::string ReadSpectText(const char* field, std::size_t size) { return plat::ToUtf8(plat::FromField(field, size)); }

}  // namespace

CSpectMeasCond& CSpectMeasCond::operator=(const CSpectMeasCond& o) {
  if (this == &o) return *this;
  const int32_t keptConfig = BoardConfig;
  Version = o.Version;
  BoardType = o.BoardType;
  TimingFile = o.TimingFile;
  ExistPorem = o.ExistPorem;
  ExistPorex = o.ExistPorex;
  PoremAngle = o.PoremAngle;
  PorexAngle = o.PorexAngle;
  FileName = o.FileName;
  LEDSelect = o.LEDSelect;
  ExternalExcitationWavelength = o.ExternalExcitationWavelength;
  EmissionWavelengthFrom = o.EmissionWavelengthFrom;
  EmissionWavelengthTo = o.EmissionWavelengthTo;
  StepWidth = o.StepWidth;
  IntegCount = o.IntegCount;
  FrequencySelect = o.FrequencySelect;
  ExternalFrequency = o.ExternalFrequency;
  DwellTime = o.DwellTime;
  ExcitationMode = o.ExcitationMode;
  ScanValue = o.ScanValue;
  SourceName = o.SourceName;
  Multi = o.Multi;
  TeachingFile = o.TeachingFile;
  StagePositionValid = o.StagePositionValid;
  StagePositionX = o.StagePositionX;
  StagePositionY = o.StagePositionY;
  FilterSelect = o.FilterSelect;
  SpectrumType = o.SpectrumType;
  MeasDate = o.MeasDate;
  WindowIndex = o.WindowIndex;
  WindowCount = o.WindowCount;
  BoardConfig = keptConfig;
  return *this;
}

int CSpectMeasCond::ReadIni(const std::string& filePath, const char* section) {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::ReadString(section, "FileName", FileName);
  CTesselIO::ReadInt(section, "LEDSelect", &LEDSelect);
  CTesselIO::ReadDouble(section, "ExternalExcitationWavelength", &ExternalExcitationWavelength);
  CTesselIO::ReadDouble(section, "EmissionWavelengthFrom", &EmissionWavelengthFrom);
  CTesselIO::ReadDouble(section, "EmissionWavelengthTo", &EmissionWavelengthTo);
  CTesselIO::ReadDouble(section, "StepWidth", &StepWidth);
  CTesselIO::ReadULong(section, "IntegCount", &IntegCount);
  CTesselIO::ReadInt(section, "FrequencySelect", &FrequencySelect);
  CTesselIO::ReadDouble(section, "ExternalFrequency", &ExternalFrequency);
  CTesselIO::ReadDouble(section, "DwellTime", &DwellTime);
  CTesselIO::ReadInt(section, "Multi", &Multi);
  CTesselIO::ReadString(section, "TeachingFile", TeachingFile);
  CTesselIO::ReadInt(section, "FilterSelect", &FilterSelect);
  CTesselIO::ReadString(section, "TimingFile", TimingFile);
  CTesselIO::ReadInt(section, "BoardType", &BoardType);
  CTesselIO::ReadInt(section, "ExistPorex", &ExistPorex);
  CTesselIO::ReadInt(section, "ExistPorem", &ExistPorem);
  CTesselIO::ReadInt(section, "PorexAngle", &PorexAngle);
  CTesselIO::ReadInt(section, "PoremAngle", &PoremAngle);
  CTesselIO::ReadInt(section, "SpectrumType", &SpectrumType);
  return 1;
}

int CSpectMeasCond::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::WriteString(section, "FileName", FileName);
  CTesselIO::WriteInt(section, "LEDSelect", LEDSelect);
  CTesselIO::WriteDouble(section, "ExternalExcitationWavelength", ExternalExcitationWavelength);
  CTesselIO::WriteDouble(section, "EmissionWavelengthFrom", EmissionWavelengthFrom);
  CTesselIO::WriteDouble(section, "EmissionWavelengthTo", EmissionWavelengthTo);
  CTesselIO::WriteDouble(section, "StepWidth", StepWidth);
  CTesselIO::WriteULong(section, "IntegCount", IntegCount);
  CTesselIO::WriteInt(section, "FrequencySelect", FrequencySelect);
  CTesselIO::WriteDouble(section, "ExternalFrequency", ExternalFrequency);
  CTesselIO::WriteDouble(section, "DwellTime", DwellTime);
  CTesselIO::WriteInt(section, "Multi", Multi);
  CTesselIO::WriteString(section, "TeachingFile", TeachingFile);
  CTesselIO::WriteInt(section, "FilterSelect", FilterSelect);
  CTesselIO::WriteString(section, "TimingFile", TimingFile);
  CTesselIO::WriteInt(section, "BoardType", BoardType);
  CTesselIO::WriteInt(section, "ExistPorex", ExistPorex);
  CTesselIO::WriteInt(section, "ExistPorem", ExistPorem);
  CTesselIO::WriteInt(section, "PorexAngle", PorexAngle);
  CTesselIO::WriteInt(section, "PoremAngle", PoremAngle);
  CTesselIO::WriteInt(section, "SpectrumType", SpectrumType);
  return 1;
}

int CSpectMeasCond::IsEqual(const CSpectMeasCond& o) const {
  return (Version == o.Version && DwellTime == o.DwellTime && EmissionWavelengthFrom == o.EmissionWavelengthFrom &&
          EmissionWavelengthTo == o.EmissionWavelengthTo &&
          ExternalExcitationWavelength == o.ExternalExcitationWavelength && ExternalFrequency == o.ExternalFrequency &&
          StepWidth == o.StepWidth && SpectrumType == o.SpectrumType && FrequencySelect == o.FrequencySelect &&
          IntegCount == o.IntegCount && LEDSelect == o.LEDSelect && BoardType == o.BoardType)
             ? 1
             : 0;
}

int CSpectMeasCond::IsCompatible(const CSpectMeasCond& o, std::string* message) const {
  uint32_t reason = 0;
  if (BoardType != o.BoardType)
    reason = DataText::kBoardTypeMismatch;
  else if (!plat::EqualsNoCase(TimingFile, o.TimingFile))
    reason = DataText::kTimingFileMismatch;
  else if (EffectivePolarizerAngle(ExistPorex, PorexAngle) != EffectivePolarizerAngle(o.ExistPorex, o.PorexAngle) ||
           EffectivePolarizerAngle(ExistPorem, PoremAngle) != EffectivePolarizerAngle(o.ExistPorem, o.PoremAngle))
    reason = DataText::kPolarizerMismatch;
  if (reason == 0) return 1;
  if (message != nullptr) *message = LoadDataText(reason);
  return 0;
}

CSpectMeasCond& CSpectMeasCond::FromSpectMeasCondition(const tagSPECTMEASCONDITION& b) {
  FileName.clear();
  Version = b.Version;
  BoardType = b.BoardType;
  LEDSelect = b.LEDSelect;
  EmissionWavelengthFrom = b.EmissionWavelengthFrom;
  EmissionWavelengthTo = b.EmissionWavelengthTo;
  StepWidth = b.StepWidth;
  ExternalExcitationWavelength = b.ExternalExcitationWavelength;
  IntegCount = static_cast<uint32_t>(b.IntegCount);
  FrequencySelect = b.FrequencySelect;
  ExternalFrequency = b.ExternalFrequency;
  DwellTime = b.DwellTime;
  ExcitationMode = b.ExcitationMode;
  ScanValue = b.ScanValue;
  SourceName = ReadSpectText(b.SourceName, sizeof b.SourceName);
  Multi = b.Multi;
  TeachingFile = ReadSpectText(b.TeachingFile, sizeof b.TeachingFile);
  StagePositionValid = b.StagePositionValid;
  StagePositionX = b.StagePositionX;
  StagePositionY = b.StagePositionY;
  FilterSelect = b.FilterSelect;
  SpectrumType = b.SpectrumType;
  MeasDate = ReadSpectText(b.MeasDate, sizeof b.MeasDate);
  WindowIndex = b.WindowIndex;
  WindowCount = b.WindowCount;
  return *this;
}

int CSpectMeasCond::ToSpectMeasCondition(tagSPECTMEASCONDITION* b) const {
  if (b == nullptr) return 0;
  b->Version = Version;
  b->BoardType = BoardType;
  b->LEDSelect = LEDSelect;
  b->EmissionWavelengthFrom = EmissionWavelengthFrom;
  b->EmissionWavelengthTo = EmissionWavelengthTo;
  b->StepWidth = StepWidth;
  b->ExternalExcitationWavelength = ExternalExcitationWavelength;
  b->IntegCount = static_cast<int32_t>(IntegCount);
  b->FrequencySelect = FrequencySelect;
  b->ExternalFrequency = ExternalFrequency;
  b->DwellTime = DwellTime;
  b->ExcitationMode = ExcitationMode;
  b->ScanValue = ScanValue;
  CopySpectText(b->SourceName, SourceName);
  b->Multi = Multi;
  CopySpectText(b->TeachingFile, TeachingFile);
  b->StagePositionValid = StagePositionValid;
  b->StagePositionX = StagePositionX;
  b->StagePositionY = StagePositionY;
  b->FilterSelect = FilterSelect;
  b->SpectrumType = SpectrumType;
  CopySpectText(b->MeasDate, MeasDate);
  b->WindowIndex = WindowIndex;
  b->WindowCount = WindowCount;
  return 1;
}
