/*
 * Maps times to their nearest channel, reads or averages the counts there, and turns the result
 * into a whole subtraction level.
 */
#include "app/views/common/BGSubtraction.h"

#include <algorithm>
#include <cmath>

namespace bgsub {

// Stops as soon as the distance no longer shrinks, so time must ascend. A tie keeps the earlier
// channel: times 0, 1, 2 with t = 1.5 give 1.
int NearestChannel(const std::vector<double>& time, double t) {
  if (time.empty()) return -1;
  std::size_t i = 0;
  double d = std::fabs(t - time[0]);
  while (i + 1 < time.size() && std::fabs(t - time[i + 1]) < d) d = std::fabs(t - time[++i]);
  return static_cast<int>(i);
}

RangeMean MeanOverRange(const std::vector<double>& time, const std::vector<double>& counts, double t1, double t2) {
  RangeMean r;
  const int i1 = NearestChannel(time, t1), i2 = NearestChannel(time, t2);
  if (i1 < 0 || counts.empty()) return r;
  r.channel1 = i1;
  r.channel2 = i2;
  double sum = 0.0;
  int n = 0;
  // Both ends count, and t1 may lie after t2. Channels beyond counts enter neither sum nor n.
  for (int i = std::min(i1, i2); i <= std::max(i1, i2) && i < static_cast<int>(counts.size()); ++i, ++n)
    sum += counts[static_cast<std::size_t>(i)];
  r.mean = n > 0 ? std::floor(sum / n + 0.5) : 0.0;
  return r;
}

double ValueAt(const std::vector<double>& time, const std::vector<double>& counts, double t) {
  const int i = NearestChannel(time, t);
  return i >= 0 && i < static_cast<int>(counts.size()) ? counts[static_cast<std::size_t>(i)] : 0.0;
}

double SubtractionValue(bool manual, double level, double mean, double offset) {
  return std::floor((manual ? level : mean + offset) + 0.5);
}

// Levels below 1 sit at 0, as the logarithm of 0 is not finite.
double LevelCursorY(double level) { return std::log10(std::max(level, 1.0)); }

}  // namespace bgsub
