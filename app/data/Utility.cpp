/*
 * Helpers without stored state: searches, sums and interpolation on number series, then path,
 * folder and unit-text functions. Bad input mostly comes back as false, -1 or an empty string, but
 * FindEdgeIndex throws std::out_of_range for a start outside its series. The path functions build
 * on each other: a title is cut from the file name, and CreateFolder climbs the path through
 * GetFolderFromPath. MakeAbsolutePath has a side effect on the whole process, as it changes the
 * current folder.
 */
#include "app/data/Utility.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "platform/core/numconv.h"
#include "platform/core/paths.h"

namespace {

inline bool InRange(int i, int count) { return i >= 0 && i < count; }

std::size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

bool FindPeak(const double* values, int count, int from, int to, double* peakValue, int* peakIndex, bool absolute) {
  if (values == nullptr || count <= 0 || !InRange(from, count) || !InRange(to, count)) return false;
  if (from > to) std::swap(from, to);
  double best = values[from];
  int bestIndex = from;
  for (int i = from; i <= to; ++i) {
    // The strict comparison keeps the first of equal peaks. In absolute mode the value keeps its
    // sign: 1, -5, 3 gives -5 at index 1, otherwise 3 at index 2.
    const bool greater = absolute ? std::fabs(values[i]) > std::fabs(best) : values[i] > best;
    if (greater) {
      best = values[i];
      bestIndex = i;
    }
  }
  if (peakValue) *peakValue = best;
  if (peakIndex) *peakIndex = bestIndex;
  return true;
}

// Walks down both flanks to the first point at or below the level and interpolates each crossing.
// With abscissa 0 to 4, values 0, 4, 10, 4, 0 and fraction 0.5 the level is 5; the crossings lie
// at 1.167 and 2.833, so the width is 1.667.
double GetPeakWidth(const double* abscissa, const double* values, int count, int peakIndex, int from, int to,
                    double fraction) {
  if (abscissa == nullptr || values == nullptr || count < 0 || from < 0 || to >= count || peakIndex < from ||
      peakIndex > to)
    return -1.0;
  const double level = fraction * values[peakIndex];
  // A peak that does not rise above the level has no width; the flank walks
  // below would otherwise stop at the peak and interpolate with a neighbour
  // outside the series.
  if (!(values[peakIndex] > level)) return -1.0;

  int i = peakIndex;
  while (i >= from && values[i] > level) --i;
  // The flank never came down to the level inside the range, so there is no crossing to measure.
  if (i < from) return -1.0;
  double left = abscissa[i];
  if (values[i + 1] != values[i])
    left += (level - values[i]) / (values[i + 1] - values[i]) * (abscissa[i + 1] - abscissa[i]);

  int j = peakIndex;
  while (j <= to && j + 1 < count && values[j] > level) ++j;
  if (j > to || j + 1 >= count) return -1.0;
  double right = abscissa[j];
  if (values[j - 1] != values[j])
    right += (level - values[j]) / (values[j - 1] - values[j]) * (abscissa[j - 1] - abscissa[j]);

  // The absolute value keeps the width positive on a descending abscissa.
  return std::fabs(right - left);
}

double SumRange(const double* values, int count, int from, int to) {
  if (values == nullptr || !InRange(from, count) || !InRange(to, count)) return -1.0;
  if (from > to) std::swap(from, to);
  double sum = 0.0;
  for (int i = from; i <= to; ++i) sum += values[i];
  return sum;
}

bool FindValueIndex(const double* abscissa, int count, double* index, double value) {
  if (abscissa == nullptr || count < 2) return false;
  int nearest = 0;
  double best = std::fabs(abscissa[0] - value);
  for (int i = 1; i < count; ++i) {
    const double d = std::fabs(abscissa[i] - value);
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  const int k = nearest == 0 ? count - 2 : nearest - 1;
  // Two equal neighbours define no slope, and the division below would be by zero.
  if (abscissa[k + 1] == abscissa[k]) return false;
  // The result is a fractional index and may lie outside the series. For abscissa 10, 20, 30 and
  // value 24 the nearest point is 1, so k = 0 and the index is 1.4. On an evenly spaced axis the
  // choice of segment makes no difference.
  if (index) *index = k + (value - abscissa[k]) / (abscissa[k + 1] - abscissa[k]);
  return true;
}

bool GetValueAtIndex(const double* values, int count, double index, double* result) {
  if (values == nullptr || count <= 0) return false;
  if (index >= 0.0 && index <= count - 1) {
    const int n = static_cast<int>(std::floor(index));
    // At the last index there is no right neighbour to read, so the last value is taken directly.
    // For values 2, 4, 8 the index 1.5 gives 6.
    const double v = n >= count - 1 ? values[count - 1] : values[n] + (index - n) * (values[n + 1] - values[n]);
    if (result) *result = v;
    return true;
  }
  if (count < 2) return false;  // no line through the origin and one point at 0
  // Outside the series the first value plays no part: with 2, 4, 8 the slope is 8 / 2 = 4, so
  // index 3 gives 12 and index -1 gives -4.
  if (result) *result = values[count - 1] / (count - 1) * index;
  return true;
}

double CalcWeightedMean(const double* x, const double* w, int count) {
  if (x == nullptr || w == nullptr || count <= 0) return -1.0;
  double num = 0.0, den = 0.0;
  for (int i = 0; i < count; ++i) {
    // Each x is weighted by w * x, not by w alone: x = 1, 3 with equal weights gives (1 + 9) / (1
    // + 3) = 2.5, not 2.
    num += w[i] * x[i] * x[i];
    den += w[i] * x[i];
  }
  return den == 0.0 ? 0.0 : num / den;
}

int FindEdgeIndex(bool byOffset, double x, const std::vector<double>& abscissa, const std::vector<double>& values,
                  int start, double level) {
  // The sign of x sets the walking direction in both modes; zero walks upwards.
  const int step = x < 0 ? -1 : 1;
  if (byOffset) {
    const int n = static_cast<int>(abscissa.size());
    if (!InRange(start, n)) throw std::out_of_range("FindEdgeIndex: start index outside the abscissa");
    const double target = abscissa[start] + x;
    double dist = std::fabs(target - abscissa[start]);
    int i = start + step;
    for (; InRange(i, n); i += step) {
      const double d = std::fabs(target - abscissa[i]);
      // The distance has begun to grow, so the previous point was the nearest. For abscissa 0, 10,
      // 20, 30, start 1 and x = 12 the target is 22, and the walk turns back at 30 and returns 2.
      // If the distance never grows, the walk leaves the series, so callers must check the result
      // before indexing.
      if (d > dist) return i - step;
      dist = d;
    }
    return i;  // -1 or n
  }
  const int n = static_cast<int>(values.size());
  if (!InRange(start, n)) throw std::out_of_range("FindEdgeIndex: start index outside the values");
  if (x > 1) return start;
  const double threshold = std::fabs(x) * level;
  int i = start;
  for (; InRange(i, n); i += step) {
    // For x = -0.5 and level 200 this finds the first value below 100 to the left of start, start
    // included. A negative level mirrors the test: level -200 looks for the first value above
    // -100.
    if (level < 0 ? values[i] > threshold : values[i] < threshold) return i;
  }
  return i;  // -1 or n
}

int FindNearestIndex(const double* values, double x, int count) {
  if (values == nullptr || count <= 0) return -1;
  int best = 0;
  double dist = std::fabs(values[0] - x);
  for (int i = 1; i < count; ++i) {
    const double d = std::fabs(values[i] - x);
    // The scan stops at the first value that is no nearer, which suits a sorted series without
    // repeats. In 5, 9, 6 a search for 6 ends at index 0.
    if (!(d < dist)) break;
    dist = d;
    best = i;
  }
  return best;
}

int FindNearestIndex(const std::vector<double>& values, double x) {
  return FindNearestIndex(values.data(), x, static_cast<int>(values.size()));
}

int SumInt(const int* values, int count) {
  if (values == nullptr || count <= 0) return 0;
  // Wraps like the 32-bit sum it replaces, without signed-overflow UB.
  unsigned sum = 0;
  for (int i = 0; i < count; ++i) sum += static_cast<unsigned>(values[i]);
  return static_cast<int>(sum);
}

namespace {
template <typename T>
int FirstMaxIndex(const std::vector<T>& v) {
  if (v.empty()) return -1;
  int best = 0;
  // The strict comparison returns the first of several equal maxima.
  for (int i = 1; i < static_cast<int>(v.size()); ++i)
    if (v[i] > v[best]) best = i;
  return best;
}
}  // namespace

int GetMaxIndexInt(const std::vector<int>& values) { return FirstMaxIndex(values); }
int GetMaxIndexDouble(const std::vector<double>& values) { return FirstMaxIndex(values); }

double GetMaxValue(const std::vector<double>& values, int* index) {
  // An empty list reports index 0 here, while GetMaxIndexDouble returns -1, so callers must check
  // the size before using the index.
  const int best = values.empty() ? 0 : FirstMaxIndex(values);
  if (index) *index = best;
  return values.empty() ? -DBL_MAX : values[best];
}

int FindNearestIndexInArray(const std::vector<double>& values, double x, bool stopEarly) {
  if (values.empty()) return -1;
  int best = 0;
  double dist = std::fabs(values[0] - x);
  for (int i = 1; i < static_cast<int>(values.size()); ++i) {
    const double d = std::fabs(values[i] - x);
    if (d < dist) {
      dist = d;
      best = i;
    } else if (stopEarly) {
      // Without stopEarly the whole list is scanned, so it need not be sorted; with it, the search
      // ends as in FindNearestIndex.
      break;
    }
  }
  return best;
}

int FindNearestInRange(const std::vector<double>& values, double x, double* nearest, int from, int to) {
  const int n = static_cast<int>(values.size());
  if (!InRange(from, n) || !InRange(to, n)) return -1;
  // The walk runs from "from" to "to" in either direction, both ends included, and on a tie the
  // point met first wins.
  const int step = from > to ? -1 : 1;
  int best = from;
  double dist = std::fabs(values[from] - x);
  for (int i = from + step; i != to + step; i += step) {
    const double d = std::fabs(values[i] - x);
    if (d < dist) {
      dist = d;
      best = i;
      if (nearest) *nearest = values[i];
    }
  }
  return best;
}

void MovingAverage(const std::vector<double>* source, std::vector<double>* target, int halfWidth) {
  // The target must already have the size of the source; otherwise the call does nothing.
  if (source == nullptr || target == nullptr || halfWidth <= 0 || source->size() != target->size()) return;
  // Averaging in place would feed already smoothed values into later windows.
  std::vector<double> copy;
  const std::vector<double>* src = source;
  if (source == target) {
    copy = *source;
    src = &copy;
  }
  const int n = static_cast<int>(src->size());
  for (int i = 0; i < n; ++i) {
    // Near the ends the window shrinks and the sum is divided by the points really used: 3, 6, 9
    // with halfWidth 1 gives 4.5, 6, 7.5.
    const int lo = std::max(0, i - halfWidth);
    const int hi = std::min(n - 1, i + halfWidth);
    double sum = 0.0;
    for (int j = lo; j <= hi; ++j) sum += (*src)[j];
    (*target)[i] = sum / (hi - lo + 1);
  }
}

std::string GetFolderFromPath(const std::string& path) {
  // The separator itself is dropped, so "/a" gives an empty folder just as a bare name does;
  // CreateFolder has to tell the two apart.
  const std::size_t i = LastSeparator(path);
  return i == std::string::npos ? std::string() : path.substr(0, i);
}

std::string GetFileNameFromPath(const std::string& path) {
  const std::size_t i = LastSeparator(path);
  return i == std::string::npos ? std::string() : path.substr(i + 1);
}

std::string GetFileTitleFromPath(const std::string& path) {
  const std::string name = GetFileNameFromPath(path);
  const std::size_t dot = name.rfind('.');
  // A name without a dot, or with its only dot in front, has no title; "data/run.v2.txt" gives
  // "run.v2".
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(0, dot);
}

std::string GetFileExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string GetModuleFolder() { return plat::ExecutableFolder(); }

bool IsFileExisting(const std::string& name) { return plat::FileExists(plat::NormalizeSeparators(name)); }

bool MakeAbsolutePath(const std::string& path, std::string& result) {
  if (path.empty()) return true;
  // An absolute path is passed on as it is, while a relative one is normalized and ends with a
  // slash.
  if (path.front() == '/') {
    result = path;
    return true;
  }
  const std::string folder = GetModuleFolder();
  if (folder.empty()) {
    result.clear();
    return true;
  }
  // Relative names in the settings are relative to the program folder; the
  // current folder follows so that later relative opens agree.
  // The lexical result below does not depend on whether this succeeds.
  [[maybe_unused]] const int changed = ::chdir(folder.c_str());
  std::string rel = plat::NormalizeSeparators(path);
  if (rel.back() != '/') rel += '/';
  // ".." is resolved in the text alone, without looking at the disk: "../x" under /opt/app becomes
  // "/opt/x/".
  std::string out = (std::filesystem::path(folder) / rel).lexically_normal().string();
  if (out.empty() || out.back() != '/') out += '/';
  result = std::move(out);
  return true;
}

bool IsFolderExisting(const std::string& path) {
  if (path.empty()) return false;
  return plat::FolderExists(plat::NormalizeSeparators(path));
}

bool CreateFolder(const std::string& path) {
  if (path.empty()) return false;
  std::string p = plat::NormalizeSeparators(path);
  if (p == "/") return true;
  if (p.back() == '/') p.pop_back();
  if (IsFolderExisting(p)) return true;
  // Parents are made first. For "/a/b/c" with only "/a" present, the inner call makes "/a/b"
  // before this one makes "/a/b/c".
  std::string parent = GetFolderFromPath(p);
  if (parent.empty()) {
    // A relative path can therefore only be extended below a first folder that already exists.
    if (p.front() != '/') return false;  // a relative single component
    parent.assign(1, '/');               // (assigning "/" trips a false -Wrestrict in GCC 12)
  }
  if (!CreateFolder(parent)) return false;
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  return errno == EEXIST && IsFolderExisting(p);  // another process made it meanwhile
}

std::string FormatValueWithUnit(double hz) {
  // The limits are exclusive: 1000 prints as "1000.000 Hz" and 1500 as "1.500 kHz".
  if (hz > 1000000.0) return plat::Format("%.3lf %s", hz / 1000000.0, "MHz");
  if (hz > 1000.0) return plat::Format("%.3lf %s", hz / 1000.0, "kHz");
  return plat::Format("%.3lf %s", hz, "Hz");
}
