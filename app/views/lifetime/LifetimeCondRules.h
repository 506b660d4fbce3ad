// The rules of the lifetime measurement condition that need no controls:
// which stop conditions a series may use, where the stop value of an index
// lives, the rate and filter that belong to a time range or LED, the
// direction text, the time-resolved counting rate and the ".lmc"/".amc"
// files. Every index that comes from a file or a table is checked here
// before an array is touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/data/AniMeasCond.h"
#include "app/data/DataManagerSettings.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/data/RepetitionRates.h"
#include "app/data/TimingSetting.h"
#include "app/views/common/ConditionRules.h"

namespace lifetimecond {

inline constexpr int kRateCount = reprate::kCount;
// Name ("?" outside) and frequency (Hz, 0 outside) of a repetition rate.
const char* RateName(int index);
double RateHz(int index);

// The stop-value rules of the condition record.
using stopvalue::ClampStopValue;
using stopvalue::StopValueAt;
using stopvalue::StopValueBase;

// The stop-condition indexes offered for an emission mode (Single: all).
std::vector<int> OfferedStopConditions(int multiEMWL, int boardKind, int boardConfig, bool tdcConfig, int measureMode,
                                       int count);
// The index of "Manual" for the board, or -1.
int ManualStopIndex(int boardKind, int boardConfig, int measureMode);
// The data manager's default stop condition of a mode; c is 0 card, 1 Parvel,
// 2 + measure mode for the TDC module.
int DefaultStopCondition(const CDataManagerSettings& s, int multiEMWL, int manualFlag, int boardKind, int measureMode);

using reprate::RateOfTimeRange;
// Filter of the light: the external light's "Filter_life", else the LED's
// own filter or, when it has none (negative or outside the table), i for
// i < 5 and i + 1 above.
int FilterOfLight(const CTimingSettingData& timing, bool externalLight, int led);

using condrules::DirectionInput;
using condrules::DirectionThreshold;
using condrules::FrequencyText;
using condrules::IsReverse;

// Counting rate of a time-resolved spectrum when the maximum count applies:
// TRESMaxCount / f. None for a frequency that is not above 0 (the old rate
// then stays).
std::optional<double> MaxCountRate(int maxCount, double frequencyHz);

// What the board and instrument offer now (for clamping a loaded file).
using Limits = condrules::Limits;
// Brings every index inside limits; true when one changed.
bool ClampIndexes(CLifetimeMeasCond& cond, const Limits& limits);

using condrules::ShownFileName;

// Opens a condition file by its path into edited (lifetime: ".lmc" section
// "LifetimeMeasCond", checked for compatibility; anisotropy: ".amc"). On
// false, message holds the text to show and edited is unchanged.
bool OpenConditionFile(const std::string& path, bool anisotropy, CLifetimeMeasCond& edited, const Limits& limits,
                       std::string* message);
bool SaveConditionFile(const std::string& path, bool anisotropy, const CLifetimeMeasCond& cond, int boardKind);
// The anisotropy record of a condition (the counting rate of the mode).
CAniMeasCondData ToAnisotropy(const CLifetimeMeasCond& cond);
void FromAnisotropy(const CAniMeasCondData& ani, CLifetimeMeasCond& cond);

}  // namespace lifetimecond
