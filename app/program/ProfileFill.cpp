/*
 * Fills a measurement's profile information from a condition, the instrument state and a timing
 * record, and converts Easy-Measurement conditions into lifetime or anisotropy ones. For a
 * profile, the record found for the light source is passed to one of three fills. Each takes the
 * common state first, then the condition's own fields, and last the board's timing values, which
 * are looked up by the time range and frequency already written to the output.
 */
#include "app/program/ProfileFill.h"

#include <array>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataManager.h"

namespace program {

namespace {

// A negative index or one past the end gives the fallback, so an empty or short table yields a
// default value instead of a read out of bounds.
template <typename T>
T At(const std::vector<T>& v, int i, T fallback) {
  return i >= 0 && static_cast<size_t>(i) < v.size() ? v[static_cast<size_t>(i)] : fallback;
}

bool External(int lightMode) { return lightMode == 1 || lightMode == 2; }

// With the record's default switched on, the wavelength comes from the record: one value for
// external light, one per LED otherwise. With it off, the excitation wavelength itself is used. An
// LED without an entry gives 0.
double IrfEmission(int led, double excitation, const ProfileFillState& s, const CTimingSettingData& r) {
  const bool ledInRange = led >= 0 && led < CTimingSettingData::kLEDCount;
  if (r.IRFDefaultEMWLUse != 0) {
    if (External(s.lightMode)) return r.IRFEMWL;
    return ledInRange ? r.IRFDefaultEMWLLED[static_cast<size_t>(led)] : 0.0;
  }
  if (External(s.lightMode)) return excitation;
  return At(s.ledWavelengths, led, 0.0);
}

// The slot is the board's base plus the condition's index: base 3 and index 2 read values[5]. A
// slot outside the array gives 0.
template <size_t N>
float StopValueAt(const std::array<float, N>& values, int base, int index) {
  const int at = base + index;
  return at >= 0 && static_cast<size_t>(at) < N ? values[static_cast<size_t>(at)] : 0.0f;
}

// From LED 5 on, the filter of an LED sits one position further.
int FilterOfLed(int led) { return led >= 5 ? led + 1 : led; }

// Needs TimeRangeIndex and FrequencySelect set in out beforehand, since they select the table
// entries. cardOnly limits the second half, for boards without measure modes, to those whose
// description wants timing values in every fill.
void FillBoardValues(CMeasCondition& out, const ProfileFillState& s, const CTimingSettingData& r,
                     bool cardOnly = false) {
  if (boards::DescriptionOf(s.useBoard).hasMeasureModes) {
    const int g = out.TimeRangeIndex;
    const int mode = At<int>(s.tdcMeasureModes, g, TDC_MODE_M_SINGLE);
    // The threshold depends on the measure mode, so the mode is looked up first. A frequency index
    // above the threshold takes row 0, one equal to it or below takes row 1: with threshold 3,
    // index 4 reads row 0 and index 3 reads row 1.
    const size_t dir = DirectionThreshold(r, mode) < out.FrequencySelect ? 0 : 1;
    // Outside the record's time ranges the two timing values keep what out held, while the fields
    // below still get their values or fallbacks.
    if (g >= 0 && g < CTimingSettingData::kTDCTimeRanges) {
      const auto gi = static_cast<size_t>(g);
      out.TimingValue2 = r.TDCZantorDelay[dir][gi];
      out.TimingValue3 = static_cast<int32_t>(r.TDCOffset[dir][gi]);
    }
    out.TimeRangeName = At(s.tdcRangeNames, g, std::string());
    out.TDCMode = mode;
    out.TimeRangeValue = At(s.tdcTimePerChannel, g, 0.0);
    out.ChannelCount = At(s.tdcChannelCounts, g, CMeasCondition::kDefaultChannelCount);
    return;
  }
  if (cardOnly && !boards::DescriptionOf(s.useBoard).timingValuesInEveryFill) return;
  const int t = out.TimeRangeIndex;
  // Without a matching table column the four timing values stay unchanged; the fill as a whole
  // still succeeds.
  if (t < 0 || t >= CTimingSettingData::kBoardTimeRanges) return;
  // Frequency indexes 0 and 1 share row 1 of the tables; every other index, negative ones
  // included, reads row 0.
  const size_t p = out.FrequencySelect == 0 || out.FrequencySelect == 1 ? 1 : 0;
  const auto ti = static_cast<size_t>(t);
  out.TimingValue1 = r.CardDelay[p][ti];
  out.TimingValue2 = r.ZantorDelay[p][ti];
  out.TimingValue3 = r.CardOffset1[p][ti];
  out.TimingValue4 = r.CardOffset2[p][ti];
}

// What every fill takes from the instrument and board state and the timing
// record; false when there is no record for the light source in use.
bool FillFromState(CMeasCondition& out, const ProfileFillState& s, const CTimingSettingData* record) {
  // Tested before anything is written, so a fill that returns false leaves out untouched. The
  // callers dereference the record after this call and rely on the null test here.
  if (record == nullptr || (s.lightMode != 0 && !External(s.lightMode))) return false;
  out.Version = CMeasCondition::kCurrentVersion;
  out.BoardType = s.useBoard;
  out.BoardConfig = s.boardConfig;
  out.ChannelMode = s.channelIndex;
  out.ExcitationMode = s.lightMode;
  out.IrisPosition = s.iris;
  out.TimingFile = record->Name;
  return true;
}

}  // namespace

// LED light has one record for each kind of table, chosen by the board; external light looks its
// record up by board and index. An unknown light mode gives null, which makes the profile fills
// return false.
const CTimingSettingData* TimingRecordOf(CDataManager& data, const ProfileFillState& s) {
  if (s.lightMode == 0) return &data.GetLEDTiming(boards::DescriptionOf(s.useBoard).UsesTdcTables());
  if (External(s.lightMode)) return data.GetTimingSetting(s.useBoard, s.externalIndex);
  return nullptr;
}

bool FillProfileInfoFromLifetimeCond(CMeasCondition& out, const CLifetimeMeasCond& cond, bool isIrf,
                                     const ProfileFillState& s, const CTimingSettingData* record) {
  if (!FillFromState(out, s, record)) return false;
  out.TimeRangeIndex = cond.TimeRangeIndex;
  out.ExternalExcitationWavelength = cond.ExternalExcitationWavelength;
  out.LEDSelect = cond.LEDSelect;
  out.ExternalFrequency = cond.ExternalFrequency;
  out.FrequencySelect = cond.FrequencySelect;
  // Emission mode 2 has a counting rate of its own in the condition; the other modes share one.
  out.CountingRate = cond.MultiEMWL == 2 ? cond.CountingRate_TR : cond.CountingRate;
  out.EmissionWavelength = isIrf ? IrfEmission(cond.LEDSelect, cond.ExternalExcitationWavelength, s, *record)
                                 : cond.CurrentEmissionWavelength;
  out.StopConditionIndex = cond.StopConditionIndex;
  out.StopConditionValue = StopValueAt(cond.StopConditionValue, s.stopValueIndexBase, cond.StopConditionIndex);
  out.MNFactor = cond.MNFactor;
  out.MultiEMWL = cond.MultiEMWL;
  // Comes last because it reads the time range and frequency written to out above.
  FillBoardValues(out, s, *record);
  return true;
}

bool FillProfileInfoFromAniCond(CMeasCondition& out, const CAniMeasCondData& cond, const ProfileFillState& s,
                                const CTimingSettingData* record) {
  if (!FillFromState(out, s, record)) return false;
  out.TimeRangeIndex = cond.TimerangeIdx;
  out.ExternalExcitationWavelength = cond.ExcitationWL;
  out.LEDSelect = cond.LEDSelect;
  out.ExternalFrequency = cond.ExternalClockFrequency;
  out.FrequencySelect = cond.InternalClockFrequency;
  out.CountingRate = cond.CountingRate;
  out.EmissionWavelength = cond.MonochromatorWL;
  out.StopConditionIndex = cond.StopConditionIdx;
  out.StopConditionValue = StopValueAt(cond.StopConditionVal, s.stopValueIndexBase, cond.StopConditionIdx);
  // The factor is fixed at 1 for anisotropy, and MultiEMWL is left as out had it; the other two
  // fills copy both from the condition.
  out.MNFactor = 1.0;
  FillBoardValues(out, s, *record, true);
  return true;
}

bool FillProfileInfoFromSMCond(CMeasCondition& out, const CSMCondition& in, bool isIrf, const ProfileFillState& s,
                               const CTimingSettingData* record, double smCountingRate) {
  if (!FillFromState(out, s, record)) return false;
  // Time range, LED and frequencies come from the instrument state here, not from the condition as
  // in the other fills; the external excitation, emission and stop condition are still the
  // condition's.
  out.TimeRangeIndex = s.timeRangeIndex;
  out.ExternalExcitationWavelength = in.ExternalExcitationWavelength;
  out.LEDSelect = s.ledSelect;
  out.ExternalFrequency = s.repetitionFrequency;
  out.FrequencySelect = s.frequencyIndex;
  out.CountingRate = smCountingRate;
  // The LED that lit the sample is the instrument's.
  out.EmissionWavelength =
      isIrf ? IrfEmission(s.ledSelect, in.ExternalExcitationWavelength, s, *record) : in.CurrentEmissionWavelength;
  out.StopConditionIndex = in.StopConditionIndex;
  out.StopConditionValue = StopValueAt(in.StopConditionValue, s.stopValueIndexBase, in.StopConditionIndex);
  out.MNFactor = in.MNFactor;
  out.MultiEMWL = in.MultiEMWL;
  FillBoardValues(out, s, *record, true);
  return true;
}

// Overwrites only part of out: fields not assigned here, and those whose index is out of range,
// keep their earlier values.
void FillLifetimeCondFromSMCond(const CSMCondition& in, CLifetimeMeasCond& out, const CDataManagerSettings& settings,
                                const ProfileFillState& s, const CTimingSettingData* record) {
  out.ExternalExcitationWavelength = in.ExternalExcitationWavelength;
  out.MonochromatorWavelength = in.MonochromatorWavelength;
  out.LEDSelect = in.LEDSelect;
  out.TimeRangeIndex = in.TimeRangeIndex;
  out.StopConditionIndex = in.StopConditionIndex;
  // Only the value of the selected stop condition is copied, into the same slot; the values of the
  // other conditions stay as out had them.
  const int stop = s.stopValueIndexBase + in.StopConditionIndex;
  if (stop >= 0 && static_cast<size_t>(stop) < out.StopConditionValue.size())
    out.StopConditionValue[static_cast<size_t>(stop)] = in.StopConditionValue[static_cast<size_t>(stop)];
  out.TeachingFile = in.TeachingFile;
  out.MultiEMWL = in.MultiEMWL;
  // LED 4 gives filter 4, LED 5 gives filter 6.
  out.FilterSelect = FilterOfLed(in.LEDSelect);
  if (in.TimeRangeIndex >= 0 && static_cast<size_t>(in.TimeRangeIndex) < settings.TimerangeFreq.size())
    out.FrequencySelect = settings.TimerangeFreq[static_cast<size_t>(in.TimeRangeIndex)];
  out.BoardType = s.useBoard;
  // A missing record is accepted here, unlike in the profile fills, and just leaves the timing
  // file name as it was.
  if (record != nullptr) out.TimingFile = record->Name;
  out.ExistPorex = s.excitationPolarizer ? 1 : 0;
  out.ExistPorem = s.emissionPolarizer ? 1 : 0;
  // The condition files and the IRF dialog store the two angles this way round.
  out.PorexAngle = s.emissionAngle;
  out.PoremAngle = s.excitationAngle;
  const int set = in.MultiEMWL;
  // Only the emission set in use is copied. In single mode there is none to copy, and out keeps
  // its sets.
  if (set > EMWL_SINGLE && set < kEmissionSetCount) {
    const auto i = static_cast<size_t>(set);
    out.EMWLManual[i] = in.EMWLManual[i];
    out.EMWLStart[i] = in.EMWLStart[i];
    out.EMWLEnd[i] = in.EMWLEnd[i];
    out.EMWLStep[i] = in.EMWLStep[i];
    out.EMWLManualList[i] = in.EMWLManualList[i];
  }
  (in.MultiEMWL == EMWL_TIME_SPECTRUM ? out.CountingRate_TR : out.CountingRate) = settings.SMCountingRate;
}

void FillAniCondFromSMCond(const CSMCondition& in, CAniMeasCondData& out, const CDataManagerSettings& settings,
                           int stopValueIndexBase) {
  out.CountingRate = settings.SMCountingRate;
  out.ExcitationWL = in.ExternalExcitationWavelength;
  out.MonochromatorWL = in.MonochromatorWavelength;
  out.FilterSelect = FilterOfLed(in.LEDSelect);
  // The clock frequency follows from the time range through the settings' table; a range without
  // an entry leaves the frequency in out unchanged.
  if (in.TimeRangeIndex >= 0 && static_cast<size_t>(in.TimeRangeIndex) < settings.TimerangeFreq.size())
    out.InternalClockFrequency = settings.TimerangeFreq[static_cast<size_t>(in.TimeRangeIndex)];
  out.LEDSelect = in.LEDSelect;
  out.StopConditionIdx = in.StopConditionIndex;
  out.TimerangeIdx = in.TimeRangeIndex;
  const int stop = stopValueIndexBase + in.StopConditionIndex;
  // The slot has to exist in both conditions' value lists before the value is copied.
  if (stop >= 0 && static_cast<size_t>(stop) < out.StopConditionVal.size() &&
      static_cast<size_t>(stop) < in.StopConditionValue.size())
    out.StopConditionVal[static_cast<size_t>(stop)] = in.StopConditionValue[static_cast<size_t>(stop)];
}

}  // namespace program
