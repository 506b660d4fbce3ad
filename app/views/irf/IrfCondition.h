// The rules of the IRF measurement condition that do not need the dialog's
// controls: where the selected stop value lives, reading and writing ".imc"
// files, and the default emission wavelength. Indexes that come from a file
// or a list are checked here before any array is touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/data/DataManagerSettings.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/data/RepetitionRates.h"
#include "app/data/TimingSetting.h"
#include "app/views/common/ConditionRules.h"

namespace irf {

// What the board and the instrument offer right now.
using ConditionLimits = condrules::Limits;

// The stop-value rules of the condition record.
using stopvalue::ClampStopValue;
using stopvalue::StopValueAt;
using stopvalue::StopValueBase;

// Brings every index of cond inside what limits offers; returns true when
// one had to change.
bool ClampConditionIndexes(CLifetimeMeasCond& cond, const ConditionLimits& limits);

// Opens an ".imc" file into edited: false with message when the file does
// not fit the current set-up (edited unchanged). Indexes of the file are
// clamped to limits; the shown file name is the path after its first
// backslash (or the whole path without one); MultiEMWL becomes 0.
bool OpenImcFile(const std::string& path, CLifetimeMeasCond& edited, const ConditionLimits& limits,
                 std::string* message);
// The file name a condition shows: the path after its first backslash, or
// the whole path without one.
using condrules::ShownFileName;
bool SaveImcFile(const std::string& path, const CLifetimeMeasCond& cond, int boardKind);

// Default emission wavelength for an IRF: the timing record's IRF default
// when it is in use, else the LED's nominal wavelength (LED light) or the
// external excitation wavelength. An LED outside the 8-entry tables or the
// instrument's LED table falls back to the nominal wavelength, and without
// one keeps current.
double DefaultEmissionWavelength(const CTimingSettingData& timing, int lightSource, int ledIndex,
                                 const std::vector<int>& ledWavelengths, double externalExcitation, double current);

using reprate::RateOfTimeRange;

// The stop conditions the dialog offers: the board's list, without the
// photon-counting board's "Cursor1" (entry 5).
struct StopConditionList {
  std::vector<std::string> names, units;
  std::vector<int> enabled;
};
void DropCursorStop(int boardKind, StopConditionList& list);

// What the time-range information line says about the direction and mode.
struct RangeInfoInput {
  int boardKind = 0;
  long long channels = 0;
  int measureMode = 0;    // TDC module
  int lightSource = 0;    // 0 LED, 1 and 2 external light
  int clockSource = 0;    // 0 internal, 1 external
  int startStopMode = 0;  // the instrument's start/stop mode: 1 reverse
  int rateIndex = 0;      // selected repetition rate
  int threshold = 0;      // the timing record's threshold of the TDC mode
};
bool IsReverse(const RangeInfoInput& in);
using condrules::DirectionThreshold;
// "(4096 ch, Forward)", "(1024 ch, Reverse, Multi Stop)" or empty.
std::string RangeInfoText(const RangeInfoInput& in);

// "12.500 kHz" and the like.
using condrules::FrequencyText;

}  // namespace irf
