#include "app/data/RepetitionRates.h"

#include "app/data/DataManagerSettings.h"
#include "app/data/DataServices.h"
#include "app/data/TimingSetting.h"

namespace reprate {

std::optional<int> RateOfTimeRange(const CDataManagerSettings& s, const CTimingSettingData& timing, int boardKind,
                                   int boardConfig, int parvelChannelIndex, int timeRangeIndex) {
  if (timeRangeIndex < 0) return std::nullopt;
  const auto r = static_cast<std::size_t>(timeRangeIndex);
  if (boardKind == BOARD_KIND_TCC900 && boardConfig != 2) {
    if (r >= s.TimerangeFreq.size()) return std::nullopt;
    return s.TimerangeFreq[r];
  }
  if (boardKind == BOARD_KIND_PARVEL && boardConfig == 1) {
    const int m = parvelChannelIndex - 4;
    if (m < 0 || m >= CDataManagerSettings::kParvelChannelModes || r >= CDataManagerSettings::kParvelTimeRanges)
      return std::nullopt;
    return s.ParvelTimerangeFreq[static_cast<std::size_t>(m)][r];
  }
  if (boardKind == BOARD_KIND_TDC) {
    if (r >= timing.ZantorFreq.size()) return std::nullopt;
    return timing.ZantorFreq[r];
  }
  return std::nullopt;
}

}  // namespace reprate
