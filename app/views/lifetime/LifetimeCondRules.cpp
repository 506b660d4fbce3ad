/*
 * Derives values of the lifetime condition from the board descriptions and tables, and moves whole
 * conditions to and from files. OpenConditionFile builds the new condition in a local record, runs
 * it through ClampIndexes and assigns it to the caller's record as its last step, which is why a
 * failed read or compatibility test changes nothing there. Anisotropy files take the same path
 * through a conversion between the two record types.
 */
#include "app/views/lifetime/LifetimeCondRules.h"

#include <algorithm>
#include <array>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/ConditionValues.h"

#include "platform/core/numconv.h"

namespace lifetimecond {

using condrules::ClampInto;

const char* RateName(int index) { return reprate::InTable(index) ? reprate::kTable[index].name : "?"; }

double RateHz(int index) { return reprate::InTable(index) ? reprate::kTable[index].hz : 0.0; }

std::vector<int> OfferedStopConditions(int multiEMWL, int boardKind, int boardConfig, bool tdcConfig, int measureMode,
                                       int count) {
  std::vector<int> all;
  for (int i = 0; i < count; ++i) all.push_back(i);
  if (multiEMWL != EMWL_MULTI && multiEMWL != EMWL_TIME_SPECTRUM) return all;
  const boards::BoardDescription& d = boards::DescriptionOf(boardKind);
  // Boards with measure modes are judged by the TDC configuration, the others by the board
  // configuration. When the board does not measure or lists no stops, the full range is offered.
  const bool measures = d.hasMeasureModes ? tdcConfig : d.MeasuresIn(boardConfig);
  const boards::StopTable* t = d.ListedStops(measureMode);
  if (!measures || t == nullptr) return all;
  std::vector<int> some = multiEMWL == EMWL_MULTI ? t->multiEmission : t->timeSpectrum;
  // The board's table may name more conditions than the caller has: {0, 2, 5} with a count of 4
  // leaves {0, 2}. The filter works on a copy, so the table stays whole.
  std::erase_if(some, [count](int i) { return i >= count; });
  return some;
}

int ManualStopIndex(int boardKind, int boardConfig, int measureMode) {
  const boards::BoardDescription& d = boards::DescriptionOf(boardKind);
  if (!d.hasMeasureModes && !d.MeasuresIn(boardConfig)) return -1;
  return d.ManualStopIndex(measureMode);
}

int DefaultStopCondition(const CDataManagerSettings& s, int multiEMWL, int manualFlag, int boardKind, int measureMode) {
  const int c = boards::DescriptionOf(boardKind).DefaultStopColumn(measureMode);
  const auto at = static_cast<std::size_t>(c);
  if (multiEMWL == EMWL_TIME_SPECTRUM)
    return manualFlag ? s.DefaultConditionTimeSpectrumEMWLManual[at] : s.DefaultConditionTimeSpectrumEMWLAuto[at];
  return manualFlag ? s.DefaultConditionMultiEMWLManual[at] : s.DefaultConditionMultiEMWLAuto[at];
}

int FilterOfLight(const CTimingSettingData& timing, bool externalLight, int led) {
  if (externalLight) return timing.FilterLife;
  const int own =
      led >= 0 && led < CTimingSettingData::kLEDCount ? timing.FilterLED[static_cast<std::size_t>(led)] : -1;
  if (own >= 0) return own;
  // LED 4 gives 4 but LED 5 gives 6, so this fallback never yields 5. A negative LED comes back
  // unchanged.
  return led < 5 ? led : led + 1;
}

std::optional<double> MaxCountRate(int maxCount, double frequencyHz) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // values.
  if (!(frequencyHz > 0.0)) return std::nullopt;
  return maxCount / frequencyHz;
}

bool ClampIndexes(CLifetimeMeasCond& cond, const Limits& l) {
  // The results are joined with |=, which does not short-circuit: every clamp runs even after one
  // has reported a change.
  bool changed = condrules::ClampSharedIndexes(cond, l);
  changed |= ClampInto(cond.MultiEMWL, EMWL_SINGLE, EMWL_TIME_SPECTRUM);
  for (auto& step : cond.EMWLStep) changed |= ClampInto(step, 0, 100000);
  // A rate that is none takes the record's default, a small one 0.1 %.
  for (double* rate : {&cond.CountingRate, &cond.CountingRate_TR}) {
    const double taken = condvalue::CountingRateOr(*rate, CLifetimeMeasCond{}.CountingRate);
    // A NaN rate is unequal to whatever replaces it, so it is reported as changed too.
    changed |= taken != *rate;
    *rate = taken;
  }
  return changed;
}

CAniMeasCondData ToAnisotropy(const CLifetimeMeasCond& cond) {
  CAniMeasCondData ani;
  ani.CopyFrom(cond);
  return ani;
}

void FromAnisotropy(const CAniMeasCondData& ani, CLifetimeMeasCond& cond) { ani.CopyTo(cond); }

bool OpenConditionFile(const std::string& path, bool anisotropy, CLifetimeMeasCond& edited, const Limits& limits,
                       std::string* message) {
  CLifetimeMeasCond read = edited;
  if (anisotropy) {
    CAniMeasCondData ani;
    if (ani.ReadIni(path, CAniMeasCondData::kSection) == 0) {
      if (message) *message = path;
      return false;
    }
    // Starts from defaults, so what the anisotropy record does not supply does not leak in from
    // the condition being edited.
    read = CLifetimeMeasCond{};
    // The set-up of the instrument is not in the file: keep the edited one.
    read.BoardType = edited.BoardType;
    read.TimingFile = edited.TimingFile;
    read.ExistPorem = edited.ExistPorem;
    read.ExistPorex = edited.ExistPorex;
    read.PoremAngle = edited.PoremAngle;
    read.PorexAngle = edited.PorexAngle;
    FromAnisotropy(ani, read);
  } else {
    read = CLifetimeMeasCond{};
    if (read.ReadIni(path, CLifetimeMeasCond::kFileSection) == 0) {
      if (message) *message = path;
      return false;
    }
    // Tested before clamping, so the comparison sees the values as the file gave them.
    if (edited.IsCompatible(read, message) == 0) return false;
  }
  // The result is dropped on purpose of the flow: a file with indexes out of range still opens,
  // with the corrected values.
  ClampIndexes(read, limits);
  read.FileName = ShownFileName(path);
  edited = read;
  return true;
}

bool SaveConditionFile(const std::string& path, bool anisotropy, const CLifetimeMeasCond& cond, int boardKind) {
  if (anisotropy) return ToAnisotropy(cond).WriteIni(path, CAniMeasCondData::kSection) == 1;
  return cond.WriteIni(path, CLifetimeMeasCond::kFileSection, boardKind) == 1;
}

}  // namespace lifetimecond
