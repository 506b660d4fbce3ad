/*
 * Copies, stores and compares the conditions of a spectrum scan, and converts them to and from the
 * fixed-size block of profile files. The two stored forms hold different fields: the settings keys
 * include TimingFile and the polarizer fields, which the block conversion leaves alone, while the
 * block includes the date, stage position and window numbers, which have no keys. Whatever a form
 * lacks keeps its present value on reading, except FileName, which loading a block empties. The
 * correction fields and BoardConfig are in neither form and stay as they are.
 */
#include "app/data/SpectMeasCond.h"

#include "app/data/DataServices.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/data/TesselIO.h"
#include "platform/core/text.h"

namespace {

// At most 260 characters of each text, cut on a character boundary; the
// terminating NUL always lies inside the array.
void CopySpectText(char* field, std::string_view text) { plat::CopyToField(field, kSpectConditionTextMax + 1, text); }

// The size is that of the whole array, taken by callers with sizeof. That works only on the array
// member itself; on a pointer it would give the pointer's size.
std::string ReadSpectText(const char* field, std::size_t size) { return plat::ToUtf8(plat::FromField(field, size)); }

}  // namespace

// The list is kept by hand, so a new field must be added here or copies will miss it. A target
// with BoardConfig 1 assigned from a source with 0 keeps 1, and the two then differ under
// operator==, which does compare BoardConfig. The copy constructor also comes through here, so a
// new copy has the default BoardConfig of 0.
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
  CorrectionFlag = o.CorrectionFlag;
  CorrectionFile = o.CorrectionFile;
  BoardConfig = keptConfig;
  return *this;
}

// Version, ExcitationMode, ScanValue, SourceName, MeasDate and the stage and window fields have no
// key and keep their values. To load a condition free of earlier ones, start from a new object.
int CSpectMeasCond::ReadIni(const std::string& filePath, const char* section) {
  const CTesselIO io(filePath);
  io.ReadString(section, "FileName", FileName);
  io.ReadInt(section, "LEDSelect", &LEDSelect);
  io.ReadDouble(section, "ExternalExcitationWavelength", &ExternalExcitationWavelength);
  io.ReadDouble(section, "EmissionWavelengthFrom", &EmissionWavelengthFrom);
  io.ReadDouble(section, "EmissionWavelengthTo", &EmissionWavelengthTo);
  io.ReadDouble(section, "StepWidth", &StepWidth);
  // IntegCount is unsigned, so it needs the unsigned read, matched by WriteULong when saving.
  io.ReadULong(section, "IntegCount", &IntegCount);
  io.ReadInt(section, "FrequencySelect", &FrequencySelect);
  io.ReadDouble(section, "ExternalFrequency", &ExternalFrequency);
  io.ReadDouble(section, "DwellTime", &DwellTime);
  io.ReadInt(section, "Multi", &Multi);
  io.ReadString(section, "TeachingFile", TeachingFile);
  io.ReadInt(section, "FilterSelect", &FilterSelect);
  io.ReadString(section, "TimingFile", TimingFile);
  io.ReadInt(section, "BoardType", &BoardType);
  io.ReadInt(section, "ExistPorex", &ExistPorex);
  io.ReadInt(section, "ExistPorem", &ExistPorem);
  io.ReadInt(section, "PorexAngle", &PorexAngle);
  io.ReadInt(section, "PoremAngle", &PoremAngle);
  io.ReadInt(section, "SpectrumType", &SpectrumType);
  return 1;
}

// Doubles are stored with six decimals: a StepWidth of 0.1 becomes 0.100000, and anything finer is
// rounded. IsEqual compares exactly, so a finer value can make a reloaded condition unequal.
int CSpectMeasCond::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  io.WriteString(section, "FileName", FileName);
  io.WriteInt(section, "LEDSelect", LEDSelect);
  io.WriteDouble(section, "ExternalExcitationWavelength", ExternalExcitationWavelength);
  io.WriteDouble(section, "EmissionWavelengthFrom", EmissionWavelengthFrom);
  io.WriteDouble(section, "EmissionWavelengthTo", EmissionWavelengthTo);
  io.WriteDouble(section, "StepWidth", StepWidth);
  io.WriteULong(section, "IntegCount", IntegCount);
  io.WriteInt(section, "FrequencySelect", FrequencySelect);
  io.WriteDouble(section, "ExternalFrequency", ExternalFrequency);
  io.WriteDouble(section, "DwellTime", DwellTime);
  io.WriteInt(section, "Multi", Multi);
  io.WriteString(section, "TeachingFile", TeachingFile);
  io.WriteInt(section, "FilterSelect", FilterSelect);
  io.WriteString(section, "TimingFile", TimingFile);
  io.WriteInt(section, "BoardType", BoardType);
  io.WriteInt(section, "ExistPorex", ExistPorex);
  io.WriteInt(section, "ExistPorem", ExistPorem);
  io.WriteInt(section, "PorexAngle", PorexAngle);
  io.WriteInt(section, "PoremAngle", PoremAngle);
  io.WriteInt(section, "SpectrumType", SpectrumType);
  return io.Commit();
}

// Compares only the fields listed, unlike operator==, which takes them all. Conditions that differ
// just in FileName, TimingFile, FilterSelect, Multi or the polarizers still count as equal. The
// doubles must match exactly, with no tolerance.
int CSpectMeasCond::IsEqual(const CSpectMeasCond& o) const {
  return (Version == o.Version && DwellTime == o.DwellTime && EmissionWavelengthFrom == o.EmissionWavelengthFrom &&
          EmissionWavelengthTo == o.EmissionWavelengthTo &&
          ExternalExcitationWavelength == o.ExternalExcitationWavelength && ExternalFrequency == o.ExternalFrequency &&
          StepWidth == o.StepWidth && SpectrumType == o.SpectrumType && FrequencySelect == o.FrequencySelect &&
          IntegCount == o.IntegCount && LEDSelect == o.LEDSelect && BoardType == o.BoardType)
             ? 1
             : 0;
}

// Tests run in a fixed order and stop at the first mismatch, so message names one reason even when
// several apply. It may be null, and it is left untouched when the result is 1.
int CSpectMeasCond::IsCompatible(const CSpectMeasCond& o, std::string* message) const {
  uint32_t reason = 0;
  // Timing files match regardless of letter case. Polarizers are compared by the effective angle
  // worked out from each presence flag together with its angle, not by the raw angle fields.
  if (BoardType != o.BoardType)
    reason = DataText::kBoardTypeMismatch;
  else if (!plat::EqualsNoCase(TimingFile, o.TimingFile))
    reason = DataText::kTimingFileMismatch;
  else if (EffectivePolarizerAngle(ExistPorex, PorexAngle) != EffectivePolarizerAngle(o.ExistPorex, o.PorexAngle) ||
           EffectivePolarizerAngle(ExistPorem, PoremAngle) != EffectivePolarizerAngle(o.ExistPorem, o.PoremAngle))
    reason = DataText::kPolarizerMismatch;
  // 0 stands for no mismatch, so this relies on no text id being 0.
  if (reason == 0) return 1;
  if (message != nullptr) *message = LoadDataText(reason);
  return 0;
}

CSpectMeasCond& CSpectMeasCond::FromSpectMeasCondition(const tagSPECTMEASCONDITION& b) {
  // The block supplies no file name, so the old one would otherwise stay attached to values it
  // does not belong to.
  FileName.clear();
  Version = b.Version;
  BoardType = b.BoardType;
  LEDSelect = b.LEDSelect;
  EmissionWavelengthFrom = b.EmissionWavelengthFrom;
  EmissionWavelengthTo = b.EmissionWavelengthTo;
  StepWidth = b.StepWidth;
  ExternalExcitationWavelength = b.ExternalExcitationWavelength;
  // The block holds this count signed. The cast keeps the bits: -1 in the block becomes 4294967295
  // here, and ToSpectMeasCondition turns it back into -1.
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

// Returns 0 without writing when b is null. Nothing here clears the block, so bytes that no line
// sets keep what the caller left in them.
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
  // CopySpectText assumes an array of kSpectConditionTextMax + 1, so pass it only fields of that
  // size. A longer text is cut, and reading the block back gives the shortened one.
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
