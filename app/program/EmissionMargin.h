#pragma once
// Whether the emission wavelengths of a condition keep their margin from the
// excitation wavelength. Plain functions over values the caller reads from
// the settings, the boards and the instrument's LED table.
#include <vector>

#include "app/data/AniMeasCond.h"
#include "app/data/LifetimeMeasCond.h"

namespace program {

// The margin of a board: the card (kind 0 outside configuration 2) uses
// the settings' threshold, configuration 1 the Parvel board's offset, the
// TDC module its setup's offset; otherwise none.
double EmissionMarginOf(int boardKind, int boardConfig, double smThreshold, double parvelOffset, double tdcOffset);
// The same chosen by the board kind alone (lifetime conditions).
double EmissionMarginOfKind(int boardKind, double smThreshold, double parvelOffset, double tdcOffset);

// The excitation wavelength: the condition's external one with external
// light (light mode 1 or 2), else the LED's.
double ExcitationOf(int lightMode, double externalExcitation, double ledWavelength);

// The emission wavelengths a condition measures: the single one, the
// manual list of its set, or start, start + step, ... up to end.
std::vector<double> EmissionWavelengthsOf(const CLifetimeMeasCond& cond);
std::vector<double> EmissionWavelengthsOf(const CSMCondition& cond);

// False when some wavelength lies closer than the margin on either side.
bool CheckEmissionMargin(double margin, double excitation, const std::vector<double>& wavelengths);
// The card's rule is symmetric; on the Parvel board and the TDC module
// only wavelengths below excitation + margin fail.
bool CheckEmissionMarginOnBoard(int boardKind, double margin, double excitation,
                                const std::vector<double>& wavelengths);

}  // namespace program
