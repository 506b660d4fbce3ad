// Stateless helpers used everywhere in the program: searches and integrals
// on double series, the mean lifetime, a moving average, path and folder
// helpers and one value formatter. Their tie-breaks and failure values decide
// what the result lists show, so they are kept exactly: a helper returning a
// double fails with -1.0, an index search with -1, ties go to the first
// (lowest index) element.
// The clipboard helpers are in ui/ClipboardUtility.h.
#pragma once

#include <string>
#include <vector>

// ---- Double series (pointer + count) ---------------------------------------
// Out-parameters are pointers; a null one is simply not written.

// Largest value between from and to (either order, both inclusive). With
// absolute, the largest magnitude wins and peakValue keeps its sign. False
// when values is null, count <= 0 or an index lies outside [0, count-1].
bool FindPeak(const double* values, int count, int from, int to, double* peakValue, int* peakIndex, bool absolute);

// Width at fraction x peak height (0.5: the FWHM) in abscissa units,
// interpolated on both flanks inside [from, to]; the right flank never uses
// the series' last element. -1.0 on bad arguments, when a flank never falls
// to the level, or when the peak itself does not lie above the level.
double GetPeakWidth(const double* abscissa, const double* values, int count, int peakIndex, int from, int to,
                    double fraction);

// values[from] + ... + values[to] (either order); -1.0 when values is null or
// an end lies outside [0, count-1].
double SumRange(const double* values, int count, int from, int to);

// Abscissa value to fractional index, interpolated on the segment left of
// the nearest element (the last segment when that is the first element).
// False, index unchanged, for a flat segment or fewer than two elements.
bool FindValueIndex(const double* abscissa, int count, double* index, double value);

// Fractional index to value: linear between neighbours inside [0, count-1];
// outside, the straight line from the origin through the last element.
// True, except for a missing series or one too short for the rule used
// (then result is unchanged).
bool GetValueAtIndex(const double* values, int count, double index, double* result);

// sum(w*x*x) / sum(w*x): the intensity-weighted mean lifetime. 0 when the
// divisor is 0; -1.0 for a missing series or count <= 0.
double CalcWeightedMean(const double* x, const double* w, int count);

// Automatic fit-range cursors, walking away from start (x < 0: to lower
// indexes). byOffset: the element nearest to abscissa[start] + x, or one past
// the end (-1 or the length) when the distance never grows. By level: start
// when x > 1, else the first element below |x| * level (above it for a
// negative level), or one past the end. start must lie inside the walked
// array: otherwise std::out_of_range is thrown (a caller error).
int FindEdgeIndex(bool byOffset, double x, const std::vector<double>& abscissa, const std::vector<double>& values,
                  int start, double level);

// Walks from index 1 while the distance to x strictly shrinks (the nearest
// element of a monotonic series). -1 for a missing series or count <= 0.
int FindNearestIndex(const double* values, double x, int count);
int FindNearestIndex(const std::vector<double>& values, double x);

// Sum of count ints; 0 when values is null or count <= 0.
int SumInt(const int* values, int count);

// ---- Arrays -----------------------------------------------------------------

// Index of the first largest element; -1 when empty.
int GetMaxIndexInt(const std::vector<int>& values);
int GetMaxIndexDouble(const std::vector<double>& values);
// First largest value and its index; for an empty array the most negative
// finite double and index 0.
double GetMaxValue(const std::vector<double>& values, int* index);
// Index of the element nearest to x (earlier one on ties); with stopEarly the
// first element not strictly nearer ends the scan. -1 when empty.
int FindNearestIndexInArray(const std::vector<double>& values, double x, bool stopEarly);
// Index of the element nearest to x walking from `from` to `to` (downwards
// when from > to); nearest receives its value only when an element is nearer
// than the start one. -1 for a range outside the array.
int FindNearestInRange(const std::vector<double>& values, double x, double* nearest, int from, int to);
// target[i] = mean of source[max(0, i-h) .. min(n-1, i+h)]. Does nothing when
// an array is missing, h <= 0 or the lengths differ. source and target may
// be the same array.
void MovingAverage(const std::vector<double>* source, std::vector<double>* target, int halfWidth);

// ---- Paths and folders -------------------------------------------------------
// These split at the last '\' or '/', because paths stored by the Windows-era
// program use backslashes; the file and folder checks read '\' as '/'.

// The part before the last separator; empty when there is none.
std::string GetFolderFromPath(const std::string& path);
// The part after the last separator; empty when there is none or the path
// ends with one.
std::string GetFileNameFromPath(const std::string& path);
// The file name up to its last dot; empty when the name holds no dot or
// begins with its only dot.
std::string GetFileTitleFromPath(const std::string& path);
// The part after the last dot of the whole path; empty when there is none.
std::string GetFileExtension(const std::string& path);
// Folder of the running executable, without a trailing separator.
std::string GetModuleFolder();
// True when the name is an existing file (a folder does not count). The name
// is taken literally: '*' and '?' are ordinary characters.
bool IsFileExisting(const std::string& name);
// Absolute paths are copied as they are. A relative one is resolved against
// the executable's folder (lexically: it need not exist) and gets a trailing
// '/'; the process's current folder is set to the executable's folder. An
// empty path leaves result unchanged. Returns true.
bool MakeAbsolutePath(const std::string& path, std::string& result);
// True when the path names an existing folder.
bool IsFolderExisting(const std::string& path);
// Creates every missing folder of the path; true when it exists at the end.
// A relative single component gives false.
bool CreateFolder(const std::string& path);

// "%.3lf %s" with "MHz" above 1e6, "kHz" above 1e3, else "Hz".
std::string FormatValueWithUnit(double hz);
