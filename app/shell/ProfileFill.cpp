/*
 * Fills the condition record stored with a profile from a lifetime or anisotropy condition, the
 * device state and a timing record. TimingRecordOf picks the record by light source and board; its
 * result, which may be null, goes into one of the two fill functions. Those copy the condition
 * fields and then call FillBoardValues, which reads the time range and frequency already written
 * to the output, so it has to come last. A separate function turns a CSMCondition into an
 * anisotropy condition.
 */
#include "app/shell/ProfileFill.h"

#include "app/data/DataManager.h"

namespace shell {

namespace {

// Returns the fallback for an index outside the vector. The sign is tested before the cast, since
// a negative number would become a huge size_t.
template <typename T>
T At(const std::vector<T>& v, int i, T fallback) {
  return i >= 0 && static_cast<size_t>(i) < v.size() ? v[static_cast<size_t>(i)] : fallback;
}

bool External(int lightMode) { return lightMode == 1 || lightMode == 2; }

// With the record's default switched on, the wavelength comes from the record, by LED or for the
// external light. Otherwise the IRF is taken at the excitation wavelength itself. An LED index out
// of range gives 0.0.
double IrfEmission(const CLifetimeMeasCond& cond, const ProfileFillState& s, const CTimingSettingData& r) {
  const bool ledInRange = cond.LEDSelect >= 0 && cond.LEDSelect < CTimingSettingData::kLEDCount;
  if (r.IRFDefaultEMWLUse != 0) {
    if (External(s.lightMode)) return r.IRFEMWL;
    return ledInRange ? r.IRFDefaultEMWLLED[static_cast<size_t>(cond.LEDSelect)] : 0.0;
  }
  if (External(s.lightMode)) return cond.ExternalExcitationWavelength;
  return At(s.ledWavelengths, cond.LEDSelect, 0.0);
}

// TimeRangeIndex and FrequencySelect of the output must be set before the call. Fields that a
// branch does not reach keep the value the caller had in them.
void FillBoardValues(CMeasCondition& out, const ProfileFillState& s, const CTimingSettingData& r,
                     bool cardOnly = false) {
  if (s.useBoard == BOARD_KIND_TDC) {
    const int g = out.TimeRangeIndex;
    const int mode = At(s.tdcMeasureModes, g, 0);
    const int threshold = mode == 1   ? r.ChangingFrequencyImodeMulti
                          : mode == 2 ? r.ChangingFrequencyImodeSingle
                                      : r.ChangingFrequencyMmodeSingle;
    // Row 0 is for frequencies above the threshold, row 1 for the rest, equality included. With a
    // threshold of 3, FrequencySelect 4 reads row 0 and 3 reads row 1.
    const size_t dir = threshold < out.FrequencySelect ? 0 : 1;
    if (g >= 0 && g < CTimingSettingData::kTDCTimeRanges) {
      const auto gi = static_cast<size_t>(g);
      out.TimingValue2 = r.TDCZantorDelay[dir][gi];
      out.TimingValue3 = static_cast<int32_t>(r.TDCOffset[dir][gi]);
    }
    // These use their own fallbacks, so a range index without an entry still gives an empty name,
    // 0.0 and the default channel count.
    out.TimeRangeName = At(s.tdcRangeNames, g, std::string());
    out.TDCMode = mode;
    out.TimeRangeValue = At(s.tdcTimePerChannel, g, 0.0);
    out.ChannelCount = At(s.tdcChannelCounts, g, CMeasCondition::kDefaultChannelCount);
    return;
  }
  // Set for anisotropy, where the card values are filled for one board kind alone. The TDC branch
  // above has already returned and is not affected.
  if (cardOnly && s.useBoard != BOARD_KIND_TCC900) return;
  const int t = out.TimeRangeIndex;
  if (t < 0 || t >= CTimingSettingData::kBoardTimeRanges) return;
  // Frequency selections 0 and 1 share row 1; 2 and above use row 0.
  const size_t p = out.FrequencySelect == 0 || out.FrequencySelect == 1 ? 1 : 0;
  const auto ti = static_cast<size_t>(t);
  out.TimingValue1 = r.CardDelay[p][ti];
  out.TimingValue2 = r.ZantorDelay[p][ti];
  out.TimingValue3 = r.CardOffset1[p][ti];
  out.TimingValue4 = r.CardOffset2[p][ti];
}

}  // namespace

// With the LED, the TDC has its own record and the other boards share one. The LED pointers refer
// to members of data, so they must not outlive it. An unknown light mode gives null, which the
// fill functions turn into false.
const CTimingSettingData* TimingRecordOf(CDataManager& data, const ProfileFillState& s) {
  if (s.lightMode == 0) return s.useBoard == BOARD_KIND_TDC ? &data.TDCLEDTiming : &data.BoardLEDTiming;
  if (External(s.lightMode)) return data.GetTimingSetting(s.useBoard, s.externalIndex);
  return nullptr;
}

// A missing record or unknown light mode is refused before the first write, so the output is
// unchanged when the result is false.
bool FillProfileInfoFromLifetimeCond(CMeasCondition& out, const CLifetimeMeasCond& cond, bool isIrf,
                                     const ProfileFillState& s, const CTimingSettingData* record) {
  if (record == nullptr || (s.lightMode != 0 && !External(s.lightMode))) return false;
  out.Version = CMeasCondition::kCurrentVersion;
  out.BoardType = s.useBoard;
  out.BoardConfig = s.boardConfig;
  out.ChannelMode = s.channelIndex;
  out.TimeRangeIndex = cond.TimeRangeIndex;
  out.ExcitationMode = s.lightMode;
  out.ExternalExcitationWavelength = cond.ExternalExcitationWavelength;
  out.LEDSelect = cond.LEDSelect;
  out.ExternalFrequency = cond.ExternalFrequency;
  out.FrequencySelect = cond.FrequencySelect;
  out.CountingRate = cond.MultiEMWL == 2 ? cond.CountingRate_TR : cond.CountingRate;
  out.IrisPosition = s.iris;
  out.EmissionWavelength = isIrf ? IrfEmission(cond, s, *record) : cond.CurrentEmissionWavelength;
  out.StopConditionIndex = cond.StopConditionIndex;
  // The base shifts the subscript but not the stored index. With a base of 2 and index 1, value 3
  // is read while StopConditionIndex stays 1; a subscript past the end gives 0.0.
  const int stop = s.stopValueIndexBase + cond.StopConditionIndex;
  out.StopConditionValue = stop >= 0 && static_cast<size_t>(stop) < cond.StopConditionValue.size()
                               ? cond.StopConditionValue[static_cast<size_t>(stop)]
                               : 0.0f;
  out.TimingFile = record->Name;
  out.MNFactor = cond.MNFactor;
  out.MultiEMWL = cond.MultiEMWL;
  FillBoardValues(out, s, *record);
  return true;
}

// Works like the lifetime version, but the emission wavelength is taken straight from the
// condition and MultiEMWL is not written.
bool FillProfileInfoFromAniCond(CMeasCondition& out, const CAniMeasCondData& cond, const ProfileFillState& s,
                                const CTimingSettingData* record) {
  if (record == nullptr || (s.lightMode != 0 && !External(s.lightMode))) return false;
  out.Version = CMeasCondition::kCurrentVersion;
  out.BoardType = s.useBoard;
  out.BoardConfig = s.boardConfig;
  out.ChannelMode = s.channelIndex;
  out.TimeRangeIndex = cond.TimerangeIdx;
  out.ExcitationMode = s.lightMode;
  out.ExternalExcitationWavelength = cond.ExcitationWL;
  out.LEDSelect = cond.LEDSelect;
  out.ExternalFrequency = cond.ExternalClockFrequency;
  out.FrequencySelect = cond.InternalClockFrequency;
  out.CountingRate = cond.CountingRate;
  out.IrisPosition = s.iris;
  out.EmissionWavelength = cond.MonochromatorWL;
  out.StopConditionIndex = cond.StopConditionIdx;
  const int stop = s.stopValueIndexBase + cond.StopConditionIdx;
  out.StopConditionValue = stop >= 0 && static_cast<size_t>(stop) < cond.StopConditionVal.size()
                               ? cond.StopConditionVal[static_cast<size_t>(stop)]
                               : 0.0f;
  out.TimingFile = record->Name;
  out.MNFactor = 1.0;
  FillBoardValues(out, s, *record, true);
  return true;
}

// Updates the output in place: fields not assigned here keep their values. The counting rate comes
// from the settings, not from the incoming condition.
void FillAniCondFromSMCond(const CSMCondition& in, CAniMeasCondData& out, const CDataManagerSettings& settings,
                           int stopValueIndexBase) {
  out.CountingRate = settings.SMCountingRate;
  out.ExcitationWL = in.ExternalExcitationWavelength;
  out.MonochromatorWL = in.MonochromatorWavelength;
  // From LED 5 on, the filter of an LED sits one position further.
  out.FilterSelect = in.LEDSelect >= 5 ? in.LEDSelect + 1 : in.LEDSelect;
  // A time range without an entry in the table leaves the previous clock frequency in place.
  if (in.TimeRangeIndex >= 0 && static_cast<size_t>(in.TimeRangeIndex) < settings.TimerangeFreq.size())
    out.InternalClockFrequency = settings.TimerangeFreq[static_cast<size_t>(in.TimeRangeIndex)];
  out.LEDSelect = in.LEDSelect;
  out.StopConditionIdx = in.StopConditionIndex;
  out.TimerangeIdx = in.TimeRangeIndex;
  const int stop = stopValueIndexBase + in.StopConditionIndex;
  // Just the value of the selected stop condition is copied, and the subscript is checked against
  // both arrays because their sizes may differ.
  if (stop >= 0 && static_cast<size_t>(stop) < out.StopConditionVal.size() &&
      static_cast<size_t>(stop) < in.StopConditionValue.size())
    out.StopConditionVal[static_cast<size_t>(stop)] = in.StopConditionValue[static_cast<size_t>(stop)];
}

}  // namespace shell
