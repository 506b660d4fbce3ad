#include "app/data/RepetitionRates.h"

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataManagerSettings.h"
#include "app/data/TimingSetting.h"

namespace reprate {

std::optional<int> RateOfTimeRange(const CDataManagerSettings& s, const CTimingSettingData& timing, int boardKind,
                                   int boardConfig, int parvelChannelIndex, int timeRangeIndex) {
  const boards::BoardDescription& d = boards::DescriptionOf(boardKind);
  if (timeRangeIndex < 0 || !d.Known()) return std::nullopt;
  const auto r = static_cast<std::size_t>(timeRangeIndex);
  // The module's timing record serves in every configuration; the settings'
  // tables only where their board measures.
  if (d.rateDefaults == boards::RateDefaults::kTimingRecord) {
    if (r >= timing.ZantorFreq.size()) return std::nullopt;
    return timing.ZantorFreq[r];
  }
  if (!d.MeasuresIn(boardConfig)) return std::nullopt;
  if (d.rateDefaults == boards::RateDefaults::kByRange) {
    if (r >= s.TimerangeFreq.size()) return std::nullopt;
    return s.TimerangeFreq[r];
  }
  const int m = parvelChannelIndex - d.firstChannelMode;
  if (m < 0 || m >= CDataManagerSettings::kParvelChannelModes || r >= CDataManagerSettings::kParvelTimeRanges)
    return std::nullopt;
  return s.ParvelTimerangeFreq[static_cast<std::size_t>(m)][r];
}

}  // namespace reprate
