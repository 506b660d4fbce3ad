// The answers of the background dialog's queries and its subtraction
// values: nearest channel, range mean, and the value of each side by time
// range (Auto: range mean + offset) or by level (Manual), as whole counts.
#pragma once

#include <vector>

namespace bgsub {

// First local minimum of |t - time[i]| from channel 0 (the lower on a tie);
// -1 for an empty axis.
int NearestChannel(const std::vector<double>& time, double t);

struct RangeMean {
  double channel1 = 0.0;  // channel of the first time (as asked, unsorted)
  double channel2 = 0.0;
  double mean = 0.0;  // floor(sum / n + 0.5) over min..max, 0 when empty
};
// All 0 for a profile without points.
RangeMean MeanOverRange(const std::vector<double>& time, const std::vector<double>& counts, double t1, double t2);
// The count at the channel nearest t; 0 without points.
double ValueAt(const std::vector<double>& time, const std::vector<double>& counts, double t);

// The subtraction value a side shows and stores: Manual keeps level, Auto
// takes mean + offset; both rounded to a whole count.
double SubtractionValue(bool manual, double level, double mean, double offset);

// A level cursor sits at log10(max(level, 1)); a dragged one gives 10^y.
double LevelCursorY(double level);

}  // namespace bgsub
