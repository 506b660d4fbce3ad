#pragma once
// Filling the condition record of a new profile from a lifetime condition
// and the device state at measurement time. Plain C++: the program reads
// the state from its devices, tests give it directly.
#include <string>
#include <vector>

#include "app/data/AniMeasCond.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/data/MeasCondition.h"
#include "app/data/TimingSetting.h"

class CDataManager;
class CDataManagerSettings;

namespace program {

// What the fill reads from the instrument and the board in use.
struct ProfileFillState {
  int useBoard = 0;
  int boardConfig = 0;
  int lightMode = 0;  // 0 LED, 1 or 2 external
  int externalIndex = 0;
  int iris = 0;
  int channelIndex = 0;
  int stopValueIndexBase = 0;
  int timeRangeIndex = 0;  // the board's own
  std::vector<double> ledWavelengths;
  // The instrument's state record.
  int ledSelect = 0;
  int frequencyIndex = 18;
  double repetitionFrequency = 0.0;  // of external light
  int excitationAngle = 0;
  int emissionAngle = 0;
  bool excitationPolarizer = false;
  bool emissionPolarizer = false;
  // The TDC module's time ranges: name, measure mode, time per channel and
  // channel count of each.
  std::vector<std::string> tdcRangeNames;
  std::vector<int> tdcMeasureModes;
  std::vector<double> tdcTimePerChannel;
  std::vector<int> tdcChannelCounts;
};

// The timing record of the current light source; null for an unknown
// light mode or an external light without a record.
const CTimingSettingData* TimingRecordOf(CDataManager& data, const ProfileFillState& state);

// Fills out from cond; false (out untouched) without a timing record.
bool FillProfileInfoFromLifetimeCond(CMeasCondition& out, const CLifetimeMeasCond& cond, bool isIrf,
                                     const ProfileFillState& state, const CTimingSettingData* record);

// Fills out from an anisotropy condition; false (out untouched) without a
// timing record. The card's delays and offsets are filled for the card only.
bool FillProfileInfoFromAniCond(CMeasCondition& out, const CAniMeasCondData& cond, const ProfileFillState& state,
                                const CTimingSettingData* record);

// Fills out from an Easy Measurement condition: the time range is the
// board's, the LED and the frequencies the instrument's; false (out
// untouched) without a timing record.
bool FillProfileInfoFromSMCond(CMeasCondition& out, const CSMCondition& in, bool isIrf, const ProfileFillState& state,
                               const CTimingSettingData* record, double smCountingRate);

// The lifetime condition of an Easy Measurement condition: the fields the
// guided measurement decides and the instrument's part; the others of out
// are kept (the timing name too, without a record).
void FillLifetimeCondFromSMCond(const CSMCondition& in, CLifetimeMeasCond& out, const CDataManagerSettings& settings,
                                const ProfileFillState& state, const CTimingSettingData* record);

// The anisotropy condition of an Easy Measurement condition: the fields the
// guided measurement decides; the others of out are kept.
void FillAniCondFromSMCond(const CSMCondition& in, CAniMeasCondData& out, const CDataManagerSettings& settings,
                           int stopValueIndexBase);

}  // namespace program
