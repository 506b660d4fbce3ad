/*
 * Moves a measurement condition between its in-memory record and one section of a settings file,
 * and answers whether two conditions match, whether one may be loaded over another and how many
 * emission wavelengths it covers. ReadIni and WriteIni spell the same keys separately, so a key
 * changed in one must change in the other; the emission sets take theirs from one shared table.
 * MultiEMWL selects both the emission set and which of the two counting rates applies. The helpers
 * at the end find and limit single stop values.
 */
#include "app/data/LifetimeMeasCond.h"

#include <algorithm>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/ConditionValues.h"
#include "app/data/RefusedSetting.h"
#include "app/data/TesselIO.h"
#include "platform/core/numconv.h"
#include "platform/core/text.h"

namespace {

// Indexed by set number, so the rows must stay in the order of the EMWL_ constants. The last key
// of a row is a printf pattern: element number 3 gives "MultiEMWLManual03".
constexpr EmissionSetKeys kSetKeys[kEmissionSetCount] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"MultiEMWLAuto", "MultiEMWLStart", "MultiEMWLEnd", "MultiEMWLStep", "MultiEMWLManualCount", "MultiEMWLManual%02d"},
    {"TimeSpectrumEMWLAuto", "TimeSpectrumEMWLStart", "TimeSpectrumEMWLEnd", "TimeSpectrumEMWLStep",
     "TimeSpectrumEMWLManualCount", "TimeSpectrumEMWLManual%02d"},
};

// A mode can come straight from a settings file and hold any integer, negative ones included, so
// it is tested here before it is used as an index.
bool IsSet(int32_t m) { return m >= 0 && m < kEmissionSetCount; }

}  // namespace

// Callers with an unchecked set must test for null. The two loops below run over stored sets only
// and dereference the result directly.
const EmissionSetKeys* EmissionSetKeysOf(int set) {
  return (set == EMWL_MULTI || set == EMWL_TIME_SPECTRUM) ? &kSetKeys[set] : nullptr;
}

void ReadEmissionSets(const CTesselIO& io, const char* section, EmissionIntSets& manual, EmissionIntSets& start,
                      EmissionIntSets& end, EmissionIntSets& step, EmissionLists& lists) {
  // Set 0 is skipped, so its elements keep what the caller passed in.
  for (int set = EMWL_MULTI; set <= EMWL_TIME_SPECTRUM; ++set) {
    const EmissionSetKeys& k = *EmissionSetKeysOf(set);
    io.ReadInt(section, k.manual, &manual[set]);
    io.ReadInt(section, k.start, &start[set]);
    io.ReadInt(section, k.end, &end[set]);
    io.ReadInt(section, k.step, &step[set]);
    ReadIntArrayFromIni(lists[set], io, section, k.count, k.element);
    // A list entry that is no wavelength is left out, as a missing one is.
    if (std::erase_if(lists[set], [](int32_t nm) { return !condvalue::IsWavelength(nm); }) > 0)
      LogRefusedSetting(io.FileName(), section, k.count, "a wavelength below 0 in the list is left out");
  }
}

void WriteEmissionSets(CTesselIO& io, const char* section, const EmissionIntSets& manual, const EmissionIntSets& start,
                       const EmissionIntSets& end, const EmissionIntSets& step, const EmissionLists& lists) {
  // Both sets are written whichever mode is selected, so the settings of the unselected mode are
  // saved too.
  for (int set = EMWL_MULTI; set <= EMWL_TIME_SPECTRUM; ++set) {
    const EmissionSetKeys& k = *EmissionSetKeysOf(set);
    io.WriteInt(section, k.manual, manual[set]);
    io.WriteInt(section, k.start, start[set]);
    io.WriteInt(section, k.end, end[set]);
    io.WriteInt(section, k.step, step[set]);
    WriteIntArrayToIni(lists[set], io, section, k.count, k.element);
  }
}

// The order of the tests matters: the mode test protects the indexing, and the step test protects
// the division. An empty manual list gives 0; the other paths give at least 1.
int EmissionCountOf(int32_t m, const EmissionIntSets& manual, const EmissionIntSets& start, const EmissionIntSets& end,
                    const EmissionIntSets& step, const EmissionLists& lists) {
  // Single mode measures at the monochromator wavelength alone; set 0
  // holds only defaults.
  if (m == EMWL_SINGLE || !IsSet(m)) return 1;
  if (manual[m] != 0) return static_cast<int>(lists[m].size());
  if (step[m] == 0) return 1;
  // Both ends count, hence the + 1: 300 to 500 by 10 gives 200 / 10 + 1 = 21. The division
  // truncates, so 300 to 505 gives 21 as well. Subtracting in 64 bits keeps ends far apart from
  // overflowing.
  const int64_t count = (static_cast<int64_t>(end[m]) - start[m]) / step[m] + 1;
  // For example 300 to 250 by 10 gives -5 + 1 = -4, which becomes 1.
  if (count < 1) return 1;
  // Only a span near the whole int32 range gets here; such a span at step 1 gives more wavelengths
  // than an int can hold.
  return count > INT32_MAX ? INT32_MAX : static_cast<int>(count);
}

int StopValueCountOf(int boardKind) { return boards::DescriptionOf(boardKind).StopValueCount(); }

// Mapping an absent polarizer to one fixed value makes two conditions without it agree, whatever
// angle each still stores.
int32_t EffectivePolarizerAngle(int32_t exists, int32_t angle) { return exists != 0 ? angle : 4; }

// Returns 1 whatever the file held, so the result does not tell a caller whether the section or
// its values were there.
int CLifetimeMeasCond::ReadIni(const std::string& filePath, const char* section) {
  const CTesselIO io(filePath);
  io.ReadString(section, "FileName", FileName);
  io.ReadInt(section, "LEDSelect", &LEDSelect);
  condvalue::ReadWavelength(io, section, "ExternalExcitationWavelength", &ExternalExcitationWavelength);
  condvalue::ReadWavelength(io, section, "MonochromatorWavelength", &MonochromatorWavelength);
  io.ReadInt(section, "TimeRangeIndex", &TimeRangeIndex);
  io.ReadInt(section, "StopConditionIndex", &StopConditionIndex);
  // Tries every slot, while WriteIni stops at the count of its board kind. No board kind is passed
  // in here, and BoardType is read only further down.
  for (int i = 0; i < kStopValueCount; ++i)
    condvalue::ReadStopValue(io, section, plat::Format("StopConditionValue%d", i).c_str(), &StopConditionValue[i]);
  condvalue::ReadCountingRate(io, section, "CountingRate", &CountingRate);
  // CountingRate_TR starts from the rate just read before its own key is tried. The copy must stay
  // between the two reads: earlier it would take the old CountingRate, later it would overwrite
  // the value of the key.
  CountingRate_TR = CountingRate;
  condvalue::ReadCountingRate(io, section, "CountingRate_TR", &CountingRate_TR);
  io.ReadInt(section, "FrequencySelect", &FrequencySelect);
  condvalue::ReadFrequency(io, section, "ExternalFrequency", &ExternalFrequency);
  io.ReadInt(section, "FilterSelect", &FilterSelect);
  io.ReadInt(section, "Multi", &Multi);
  io.ReadString(section, "TeachingFile", TeachingFile);
  io.ReadInt(section, "IRFMeasPoint", &IRFMeasPoint);
  io.ReadString(section, "TimingFile", TimingFile);
  io.ReadInt(section, "BoardType", &BoardType);
  io.ReadInt(section, "ExistPorex", &ExistPorex);
  io.ReadInt(section, "ExistPorem", &ExistPorem);
  io.ReadInt(section, "PorexAngle", &PorexAngle);
  io.ReadInt(section, "PoremAngle", &PoremAngle);
  // Kept as read even when it names no set; EmissionSet and EmissionCountOf treat such a value as
  // single mode.
  io.ReadInt(section, "MultiEMWL", &MultiEMWL);
  ReadEmissionSets(io, section, EMWLManual, EMWLStart, EMWLEnd, EMWLStep, EMWLManualList);
  return 1;
}

int CLifetimeMeasCond::WriteIni(const std::string& filePath, const char* section, int boardKind) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  io.WriteString(section, "FileName", FileName);
  io.WriteInt(section, "LEDSelect", LEDSelect);
  io.WriteDouble(section, "ExternalExcitationWavelength", ExternalExcitationWavelength);
  io.WriteDouble(section, "MonochromatorWavelength", MonochromatorWavelength);
  io.WriteInt(section, "TimeRangeIndex", TimeRangeIndex);
  io.WriteInt(section, "StopConditionIndex", StopConditionIndex);
  // The count follows the boardKind argument, not the BoardType field written further down.
  const int stopCount = StopValueCountOf(boardKind);
  for (int i = 0; i < stopCount; ++i)
    io.WriteFloat(section, plat::Format("StopConditionValue%d", i).c_str(), StopConditionValue[i]);
  io.WriteDouble(section, "CountingRate", CountingRate);
  io.WriteDouble(section, "CountingRate_TR", CountingRate_TR);
  io.WriteInt(section, "FrequencySelect", FrequencySelect);
  io.WriteDouble(section, "ExternalFrequency", ExternalFrequency);
  io.WriteInt(section, "FilterSelect", FilterSelect);
  io.WriteInt(section, "Multi", Multi);
  io.WriteString(section, "TeachingFile", TeachingFile);
  io.WriteInt(section, "IRFMeasPoint", IRFMeasPoint);
  io.WriteString(section, "TimingFile", TimingFile);
  io.WriteInt(section, "BoardType", BoardType);
  io.WriteInt(section, "ExistPorex", ExistPorex);
  io.WriteInt(section, "ExistPorem", ExistPorem);
  io.WriteInt(section, "PorexAngle", PorexAngle);
  io.WriteInt(section, "PoremAngle", PoremAngle);
  io.WriteInt(section, "MultiEMWL", MultiEMWL);
  WriteEmissionSets(io, section, EMWLManual, EMWLStart, EMWLEnd, EMWLStep, EMWLManualList);
  // The writes above are not checked one by one; the outcome is what Commit reports, so a new
  // write has to come before it.
  return io.Commit();
}

int CLifetimeMeasCond::EmissionSet() const { return IsSet(MultiEMWL) ? MultiEMWL : EMWL_SINGLE; }

// Leaves out FileName, IRFMeasPoint and other fields that the defaulted operator== does compare.
// Board, timing file and polarizers are judged by IsCompatible instead.
int CLifetimeMeasCond::IsEqual(const CLifetimeMeasCond& o) const {
  if (LEDSelect != o.LEDSelect || ExternalExcitationWavelength != o.ExternalExcitationWavelength ||
      MonochromatorWavelength != o.MonochromatorWavelength || StopConditionIndex != o.StopConditionIndex ||
      TimeRangeIndex != o.TimeRangeIndex || StopConditionValue != o.StopConditionValue ||
      FrequencySelect != o.FrequencySelect || ExternalFrequency != o.ExternalFrequency ||
      FilterSelect != o.FilterSelect || MultiEMWL != o.MultiEMWL)
    return 0;
  const int m = EmissionSet();
  const int om = o.EmissionSet();
  // Start, end and step are compared even when a manual list is in use, so equal lists alone do
  // not make two conditions equal.
  if (EMWLStep[m] != o.EMWLStep[om] || EMWLEnd[m] != o.EMWLEnd[om] || EMWLStart[m] != o.EMWLStart[om] ||
      EMWLManual[m] != o.EMWLManual[om])
    return 0;
  const std::vector<int32_t>& list = EMWLManualList[m];
  const std::vector<int32_t>& other = o.EMWLManualList[om];
  if (other.size() < list.size()) return 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] != other[i]) return 0;
  // MultiEMWL is known to be equal by now, so both sides pick the same one of the two rates.
  return GetCountingRate() == o.GetCountingRate() ? 1 : 0;
}

int CLifetimeMeasCond::IsCompatible(const CLifetimeMeasCond& o, std::string* message) const {
  uint32_t reason = 0;
  // The first mismatch decides the reason, in the order board, timing file, polarizers. Timing
  // file names match without regard to case.
  if (BoardType != o.BoardType)
    reason = DataText::kBoardTypeMismatch;
  else if (!plat::EqualsNoCase(TimingFile, o.TimingFile))
    reason = DataText::kTimingFileMismatch;
  else if (EffectivePolarizerAngle(ExistPorex, PorexAngle) != EffectivePolarizerAngle(o.ExistPorex, o.PorexAngle) ||
           EffectivePolarizerAngle(ExistPorem, PoremAngle) != EffectivePolarizerAngle(o.ExistPorem, o.PoremAngle))
    reason = DataText::kPolarizerMismatch;
  if (reason == 0) return 1;
  // The message may be null when only the answer is wanted, and it is left untouched when the
  // conditions are compatible.
  if (message != nullptr) *message = LoadDataText(reason);
  return 0;
}

// A write through the result lands in the field of the current mode. A reference taken before
// MultiEMWL changes still points at the earlier field.
double& CLifetimeMeasCond::GetCountingRate() {
  return MultiEMWL == EMWL_TIME_SPECTRUM ? CountingRate_TR : CountingRate;
}

const double& CLifetimeMeasCond::GetCountingRate() const {
  return MultiEMWL == EMWL_TIME_SPECTRUM ? CountingRate_TR : CountingRate;
}

int CLifetimeMeasCond::GetEmissionCount() const {
  return EmissionCountOf(MultiEMWL, EMWLManual, EMWLStart, EMWLEnd, EMWLStep, EMWLManualList);
}

namespace stopvalue {

int StopValueBase(int boardKind, int measureMode) {
  return boards::DescriptionOf(boardKind).StopValueBase(measureMode);
}

// The upper check is against the whole array, not the block at base, so the caller keeps index
// within its block. Base 13 with index 1 gives 14 and so null.
float* StopValueAt(CLifetimeMeasCond& cond, int base, int index) {
  const long at = static_cast<long>(base) + index;
  if (base < 0 || index < 0 || at >= static_cast<long>(cond.StopConditionValue.size())) return nullptr;
  return &cond.StopConditionValue[static_cast<std::size_t>(at)];
}

float ClampStopValue(int stopIndex, double value, float keep) {
  // This has to come first: comparisons with a NaN are false, so it would pass through both limits
  // below. The kept value is limited too: 250000 at index 1 becomes 100000.
  if (!condvalue::IsStopValue(value)) value = condvalue::IsStopValue(keep) ? keep : 1.0;
  if (stopIndex == 1) value = std::min(value, 100000.0);
  return static_cast<float>(std::max(value, 1.0));
}

}  // namespace stopvalue
