#include "app/data/LifetimeMeasCond.h"

#include "app/data/TesselIO.h"
#include "platform/core/numconv.h"
#include "platform/core/text.h"

namespace {

constexpr EmissionSetKeys kSetKeys[kEmissionSetCount] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"MultiEMWLAuto", "MultiEMWLStart", "MultiEMWLEnd", "MultiEMWLStep", "MultiEMWLManualCount", "MultiEMWLManual%02d"},
    {"TimeSpectrumEMWLAuto", "TimeSpectrumEMWLStart", "TimeSpectrumEMWLEnd", "TimeSpectrumEMWLStep",
     "TimeSpectrumEMWLManualCount", "TimeSpectrumEMWLManual%02d"},
};

bool IsSet(int32_t m) { return m >= 0 && m < kEmissionSetCount; }

}  // namespace

const EmissionSetKeys* EmissionSetKeysOf(int set) {
  return (set == EMWL_MULTI || set == EMWL_TIME_SPECTRUM) ? &kSetKeys[set] : nullptr;
}

void ReadEmissionSets(const std::string& filePath, const char* section, EmissionIntSets& manual, EmissionIntSets& start,
                      EmissionIntSets& end, EmissionIntSets& step, EmissionLists& lists) {
  for (int set = EMWL_MULTI; set <= EMWL_TIME_SPECTRUM; ++set) {
    const EmissionSetKeys& k = *EmissionSetKeysOf(set);
    CTesselIO::m_strFileName = filePath;
    CTesselIO::ReadInt(section, k.manual, &manual[set]);
    CTesselIO::ReadInt(section, k.start, &start[set]);
    CTesselIO::ReadInt(section, k.end, &end[set]);
    CTesselIO::ReadInt(section, k.step, &step[set]);
    ReadIntArrayFromIni(lists[set], filePath, section, k.count, k.element);
  }
}

void WriteEmissionSets(const std::string& filePath, const char* section, const EmissionIntSets& manual,
                       const EmissionIntSets& start, const EmissionIntSets& end, const EmissionIntSets& step,
                       const EmissionLists& lists) {
  for (int set = EMWL_MULTI; set <= EMWL_TIME_SPECTRUM; ++set) {
    const EmissionSetKeys& k = *EmissionSetKeysOf(set);
    CTesselIO::m_strFileName = filePath;
    CTesselIO::WriteInt(section, k.manual, manual[set]);
    CTesselIO::WriteInt(section, k.start, start[set]);
    CTesselIO::WriteInt(section, k.end, end[set]);
    CTesselIO::WriteInt(section, k.step, step[set]);
    WriteIntArrayToIni(lists[set], filePath, section, k.count, k.element);
  }
}

int EmissionCountOf(int32_t m, const EmissionIntSets& manual, const EmissionIntSets& start, const EmissionIntSets& end,
                    const EmissionIntSets& step, const EmissionLists& lists) {
  // Single mode measures at the monochromator wavelength alone; set 0
  // holds only defaults.
  if (m == EMWL_SINGLE || !IsSet(m)) return 1;
  if (manual[m] != 0) return static_cast<int>(lists[m].size());
  if (step[m] == 0) return 1;
  const int64_t count = (static_cast<int64_t>(end[m]) - start[m]) / step[m] + 1;
  if (count < 1) return 1;
  return count > INT32_MAX ? INT32_MAX : static_cast<int>(count);
}

int StopValueCountOf(int boardKind) {
  switch (boardKind) {
    case BOARD_KIND_TCC900:
      return 4;
    case BOARD_KIND_PARVEL:
      return 6;
    default:
      return kStopValueCount;
  }
}

int32_t EffectivePolarizerAngle(int32_t exists, int32_t angle) { return exists != 0 ? angle : 4; }

int CLifetimeMeasCond::ReadIni(const std::string& filePath, const char* section) {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::ReadString(section, "FileName", FileName);
  CTesselIO::ReadInt(section, "LEDSelect", &LEDSelect);
  CTesselIO::ReadDouble(section, "ExternalExcitationWavelength", &ExternalExcitationWavelength);
  CTesselIO::ReadDouble(section, "MonochromatorWavelength", &MonochromatorWavelength);
  CTesselIO::ReadInt(section, "TimeRangeIndex", &TimeRangeIndex);
  CTesselIO::ReadInt(section, "StopConditionIndex", &StopConditionIndex);
  for (int i = 0; i < kStopValueCount; ++i)
    CTesselIO::ReadFloat(section, plat::Format("StopConditionValue%d", i).c_str(), &StopConditionValue[i]);
  CTesselIO::ReadDouble(section, "CountingRate", &CountingRate);
  CountingRate_TR = CountingRate;
  CTesselIO::ReadDouble(section, "CountingRate_TR", &CountingRate_TR);
  CTesselIO::ReadInt(section, "FrequencySelect", &FrequencySelect);
  CTesselIO::ReadDouble(section, "ExternalFrequency", &ExternalFrequency);
  CTesselIO::ReadInt(section, "FilterSelect", &FilterSelect);
  CTesselIO::ReadInt(section, "Multi", &Multi);
  CTesselIO::ReadString(section, "TeachingFile", TeachingFile);
  CTesselIO::ReadInt(section, "IRFMeasPoint", &IRFMeasPoint);
  CTesselIO::ReadString(section, "TimingFile", TimingFile);
  CTesselIO::ReadInt(section, "BoardType", &BoardType);
  CTesselIO::ReadInt(section, "ExistPorex", &ExistPorex);
  CTesselIO::ReadInt(section, "ExistPorem", &ExistPorem);
  CTesselIO::ReadInt(section, "PorexAngle", &PorexAngle);
  CTesselIO::ReadInt(section, "PoremAngle", &PoremAngle);
  CTesselIO::ReadInt(section, "MultiEMWL", &MultiEMWL);
  ReadEmissionSets(filePath, section, EMWLManual, EMWLStart, EMWLEnd, EMWLStep, EMWLManualList);
  return 1;
}

int CLifetimeMeasCond::WriteIni(const std::string& filePath, const char* section, int boardKind) const {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::WriteString(section, "FileName", FileName);
  CTesselIO::WriteInt(section, "LEDSelect", LEDSelect);
  CTesselIO::WriteDouble(section, "ExternalExcitationWavelength", ExternalExcitationWavelength);
  CTesselIO::WriteDouble(section, "MonochromatorWavelength", MonochromatorWavelength);
  CTesselIO::WriteInt(section, "TimeRangeIndex", TimeRangeIndex);
  CTesselIO::WriteInt(section, "StopConditionIndex", StopConditionIndex);
  const int stopCount = StopValueCountOf(boardKind);
  for (int i = 0; i < stopCount; ++i)
    CTesselIO::WriteFloat(section, plat::Format("StopConditionValue%d", i).c_str(), StopConditionValue[i]);
  CTesselIO::WriteDouble(section, "CountingRate", CountingRate);
  CTesselIO::WriteDouble(section, "CountingRate_TR", CountingRate_TR);
  CTesselIO::WriteInt(section, "FrequencySelect", FrequencySelect);
  CTesselIO::WriteDouble(section, "ExternalFrequency", ExternalFrequency);
  CTesselIO::WriteInt(section, "FilterSelect", FilterSelect);
  CTesselIO::WriteInt(section, "Multi", Multi);
  CTesselIO::WriteString(section, "TeachingFile", TeachingFile);
  CTesselIO::WriteInt(section, "IRFMeasPoint", IRFMeasPoint);
  CTesselIO::WriteString(section, "TimingFile", TimingFile);
  CTesselIO::WriteInt(section, "BoardType", BoardType);
  CTesselIO::WriteInt(section, "ExistPorex", ExistPorex);
  CTesselIO::WriteInt(section, "ExistPorem", ExistPorem);
  CTesselIO::WriteInt(section, "PorexAngle", PorexAngle);
  CTesselIO::WriteInt(section, "PoremAngle", PoremAngle);
  CTesselIO::WriteInt(section, "MultiEMWL", MultiEMWL);
  WriteEmissionSets(filePath, section, EMWLManual, EMWLStart, EMWLEnd, EMWLStep, EMWLManualList);
  return 1;
}

int CLifetimeMeasCond::EmissionSet() const { return IsSet(MultiEMWL) ? MultiEMWL : EMWL_SINGLE; }

int CLifetimeMeasCond::IsEqual(const CLifetimeMeasCond& o) const {
  if (LEDSelect != o.LEDSelect || ExternalExcitationWavelength != o.ExternalExcitationWavelength ||
      MonochromatorWavelength != o.MonochromatorWavelength || StopConditionIndex != o.StopConditionIndex ||
      TimeRangeIndex != o.TimeRangeIndex || StopConditionValue != o.StopConditionValue ||
      FrequencySelect != o.FrequencySelect || ExternalFrequency != o.ExternalFrequency ||
      FilterSelect != o.FilterSelect || MultiEMWL != o.MultiEMWL)
    return 0;
  const int m = EmissionSet();
  const int om = o.EmissionSet();
  if (EMWLStep[m] != o.EMWLStep[om] || EMWLEnd[m] != o.EMWLEnd[om] || EMWLStart[m] != o.EMWLStart[om] ||
      EMWLManual[m] != o.EMWLManual[om])
    return 0;
  const std::vector<int32_t>& list = EMWLManualList[m];
  const std::vector<int32_t>& other = o.EMWLManualList[om];
  if (other.size() < list.size()) return 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] != other[i]) return 0;
  return GetCountingRate() == o.GetCountingRate() ? 1 : 0;
}

int CLifetimeMeasCond::IsCompatible(const CLifetimeMeasCond& o, std::string* message) const {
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

double& CLifetimeMeasCond::GetCountingRate() {
  return MultiEMWL == EMWL_TIME_SPECTRUM ? CountingRate_TR : CountingRate;
}

const double& CLifetimeMeasCond::GetCountingRate() const {
  return MultiEMWL == EMWL_TIME_SPECTRUM ? CountingRate_TR : CountingRate;
}

int CLifetimeMeasCond::GetEmissionCount() const {
  return EmissionCountOf(MultiEMWL, EMWLManual, EMWLStart, EMWLEnd, EMWLStep, EMWLManualList);
}
