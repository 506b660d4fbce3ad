// What the values of a measurement condition may be. The condition dialogs
// take numbers without a sign, keep a counting rate of at least 0.1 % and
// offer each index from a list. A value that a condition file, "Default.smc"
// or the settings file brings and that no dialog would take (not a number,
// infinite, negative) is refused by every reader and by the dialogs reading
// their edits alike: the field keeps what it held (a new record: its
// default), so such a value is never measured with nor written back.
#pragma once

#include <cstdint>
#include <optional>

class CTesselIO;

namespace condvalue {

inline constexpr double kMinCountingRate = 0.001;

// Wavelengths (nm), frequencies (Hz) and counting rates (a fraction):
// finite and not negative.
bool IsWavelength(double nm);
bool IsFrequency(double hz);
bool IsCountingRate(double v);
// A stop value: finite as a float and not negative.
bool IsStopValue(double v);
// The counting rate a dialog keeps for v: at least kMinCountingRate; none
// for one that is no counting rate.
std::optional<double> CountingRate(double v);

// v when its rule takes it, else keep.
double Wavelength(double v, double keep);
double Frequency(double v, double keep);
double CountingRateOr(double v, double keep);
// An emission wavelength inside the monochromator's [lo, hi]: v when it is
// a wavelength, else keep, else lo.
double EmissionIn(double v, double keep, double lo, double hi);

// An index of a list that starts at first and holds count entries: one
// outside it takes the first entry (first itself for an empty list).
int32_t IndexInList(int32_t index, int first, int count);

// Readers of a key under the field's rule: a value the rule refuses reads
// as missing (0, the field keeps its value) and is noted in the program's
// log.
int ReadWavelength(const CTesselIO& io, const char* section, const char* key, double* value);
int ReadFrequency(const CTesselIO& io, const char* section, const char* key, double* value);
int ReadCountingRate(const CTesselIO& io, const char* section, const char* key, double* value);
int ReadStopValue(const CTesselIO& io, const char* section, const char* key, float* value);

}  // namespace condvalue
