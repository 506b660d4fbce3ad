/*
 * Works out which emission wavelengths a condition will measure and tests them against a minimum
 * distance from the excitation wavelength. The functions share no state: a caller takes a margin,
 * an excitation wavelength and a wavelength list from the first ones and hands them to one of the
 * two checks. Both checks stop at the first wavelength that fails, and an empty list passes.
 */
#include "app/program/EmissionMargin.h"

#include <cmath>
#include <cstdint>

#include "app/boardfacts/BoardDescription.h"

namespace program {

namespace {

// Bounds the series the way the measurement counts it, so a runaway step
// gives the first wavelength only.
std::vector<double> WavelengthsOf(int32_t m, double single, const EmissionIntSets& manual, const EmissionIntSets& start,
                                  const EmissionIntSets& end, const EmissionIntSets& step, const EmissionLists& lists) {
  std::vector<double> out;
  // A set number outside the stored sets must not index the arrays, so it counts as the single
  // wavelength.
  if (m <= EMWL_SINGLE || m >= kEmissionSetCount) {
    out.push_back(single);
    return out;
  }
  const auto set = static_cast<size_t>(m);
  // The manual list keeps its order and its duplicates; an empty one gives no wavelengths at all.
  if (manual[set] != 0) {
    for (int32_t w : lists[set]) out.push_back(w);
    return out;
  }
  const int count = EmissionCountOf(m, manual, start, end, step, lists);
  // A count of 3 with start 500 and step 10 gives 500, 510 and 520.
  for (int k = 0; k < count; ++k) out.push_back(static_cast<double>(start[set]) + static_cast<double>(k) * step[set]);
  return out;
}

}  // namespace

double EmissionMarginOf(int boardKind, int boardConfig, double smThreshold, double parvelOffset, double tdcOffset) {
  const boards::BoardDescription& d = boards::DescriptionOf(boardKind);
  // Outside the configurations this board measures in, the threshold is skipped and the rules
  // below decide.
  if (d.marginSetting == boards::EmissionMarginSetting::kSmThreshold && d.MeasuresIn(boardConfig)) return smThreshold;
  // The Parvel board's configuration takes its offset whichever board is in use.
  if (boardConfig == BOARD_CONFIG_CARD_OR_PARVEL) return parvelOffset;
  return d.EmissionMargin(0.0, 0.0, tdcOffset);
}

double EmissionMarginOfKind(int boardKind, double smThreshold, double parvelOffset, double tdcOffset) {
  return boards::DescriptionOf(boardKind).EmissionMargin(smThreshold, parvelOffset, tdcOffset);
}

double ExcitationOf(int lightMode, double externalExcitation, double ledWavelength) {
  return lightMode == 1 || lightMode == 2 ? externalExcitation : ledWavelength;
}

std::vector<double> EmissionWavelengthsOf(const CLifetimeMeasCond& c) {
  return WavelengthsOf(c.MultiEMWL, c.MonochromatorWavelength, c.EMWLManual, c.EMWLStart, c.EMWLEnd, c.EMWLStep,
                       c.EMWLManualList);
}

std::vector<double> EmissionWavelengthsOf(const CSMCondition& c) {
  return WavelengthsOf(c.MultiEMWL, c.MonochromatorWavelength, c.EMWLManual, c.EMWLStart, c.EMWLEnd, c.EMWLStep,
                       c.EMWLManualList);
}

// The limit itself passes: with margin 20 and excitation 400, 380 and 420 are accepted, 381 and
// 419 are not.
bool CheckEmissionMargin(double margin, double excitation, const std::vector<double>& wavelengths) {
  for (double w : wavelengths)
    if (margin > std::fabs(excitation - w)) return false;
  return true;
}

bool CheckEmissionMarginOnBoard(int boardKind, double margin, double excitation,
                                const std::vector<double>& wavelengths) {
  if (boards::DescriptionOf(boardKind).marginBothSides) return CheckEmissionMargin(margin, excitation, wavelengths);
  // One-sided: with excitation 400 and margin 20, 419 fails, while 420 passes.
  for (double w : wavelengths)
    if (excitation + margin > w) return false;
  return true;
}

}  // namespace program
