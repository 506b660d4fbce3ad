/*
 * Runs a TCC900 counting card through m_Ctrl, or imitates one when m_DummyMode is set. Opening
 * must come first: it reads the settings file, loads the calibration file or creates it, and then
 * pushes the merged record to the card step by step. Setters send a value to the card and record
 * it only on status 0, in m_Setting and normally also in the table cell picked by timing slot,
 * direction and time range. A measurement fills the card's memory; reading copies it into m_Page
 * and adds m_Previous, the counts kept from an earlier run. Board interface methods answer 1 for
 * success, while CTCC900_STATUS uses 0 for it.
 */
#include "app/boards/TCC900.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/data/RefusedSetting.h"
#include "app/data/TesselIO.h"
#include "app/data/TimingSetting.h"
#include "app/data/Utility.h"
#include "app/resources/StringTable.h"
#include "platform/core/guard.h"
#include "platform/core/log.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"

namespace {

// Indexed by m_Setting.TimeRange and sorted ascending. KeepRangeServed relies on that order when
// it takes a lower index for a shorter range.
constexpr double kRangeNs[kTCC900TimeRanges] = {2.5, 5,    10,   20,   50,    100,   200,
                                                500, 1000, 2000, 5000, 10000, 20000, 50000};
// The numbers and the names below share one index, so a change to one table needs the same change
// in the other.
constexpr int kChannels[kTCC900ChannelIndexes] = {512, 1024, 2048, 4096};
constexpr const char* kChannelNames[kTCC900ChannelIndexes] = {"512", "1024", "2048", "4096"};

// CreateCalibrationFile writes these values in dummy mode, so a simulated card goes through the
// same calibration file as a real one.
constexpr uint16_t kDummyTACDAC[kTCC900TimeRanges] = {3500, 3700, 3000, 3020, 3170, 3170, 3170,
                                                      3170, 625,  630,  680,  695,  695,  695};
// Slept after each accepted setting, in dummy mode too. A full ApplySteps that succeeds pauses 17
// times, four of them inside ApplyTimeRangeIndex, which comes to about 1.7 s.
constexpr uint32_t kSetterPauseMs = 100;
constexpr unsigned kNameId = 33000;
constexpr const char kError[] = "Error";

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Reads an index and keeps it only inside [lo, hi]: settings never index past a table.
void ReadIndex(const CTesselIO& io, const char* section, const char* key, int lo, int hi, int32_t* target) {
  int v = 0;
  if (io.ReadInt(section, key, &v) && In(v, lo, hi)) *target = v;
}
// The value is unsigned, so only the upper bound needs a test. A value above hi leaves the target
// at its default, as a failed read does.
void ReadSmall(const CTesselIO& io, const char* section, const char* key, int hi, uint8_t* target) {
  uint8_t v = 0;
  if (io.ReadByte(section, key, &v) && v <= hi) *target = v;
}

// The format must hold exactly one integer conversion: Key("DL%d", 3) gives DL3. Text longer than
// the buffer is cut off, not overrun.
std::string Key(const char* format, int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, i);
  return buf;
}

}  // namespace

// A null clock selects the system clock. A null host is accepted here, but OpenCard then has no
// settings path and returns 0. The name loaded here stands until ReadSettings replaces it.
CTCC900::CTCC900(IBoardHost* host, IBoardClock* clock)
    : CCountingBoard(BOARD_KIND_TCC900), m_Host(host), m_Clock(clock ? clock : &SystemBoardClock()) {
  m_BoardName = res::LoadString(kNameId, res::Language::kJapanese);
}

CTCC900::~CTCC900() {
  plat::Guarded([&] {
    if (!m_DebugTiming && m_CardOpen == 1) WriteSettings(m_SettingsPath, &m_Setting);
    if (!m_DummyMode) m_Ctrl.Unload();
  });
}

void CTCC900::Pause() { m_Clock->Sleep(kSetterPauseMs); }
void CTCC900::SeedFromClock() { plat::SRand(m_Clock->Now()); }

// Scales one random number to 0..500 for start and the next to 0..300 for stop, dropping the
// fraction. A draw at half of kRandMax gives 250 or 150.
void CTCC900::DummyRates(int* start, int* stop) {
  SeedFromClock();
  *start = static_cast<int>(plat::Rand() / static_cast<double>(plat::kRandMax) * 500);
  *stop = static_cast<int>(plat::Rand() / static_cast<double>(plat::kRandMax) * 300);
}

// Changes only which cells the setters write and ApplyCellTiming reads. Nothing is sent to the
// card until ApplyCellTiming or a setter runs.
bool CTCC900::SetTimingSlot(int slot) {
  if (!In(slot, 0, kTCC900Slots - 1)) return false;
  m_TimingSlot = slot;
  return true;
}

// Returns null for an index outside the table, so callers must test the result unless their loop
// bounds already keep all three indexes inside it, as in OpenCard.
tagTCC900SETTING* CTCC900::Cell(int slot, int direction, int range) {
  if (!In(slot, 0, kTCC900Slots - 1) || !In(direction, 0, kTCC900Directions - 1) ||
      !In(range, 0, kTCC900TimeRanges - 1))
    return nullptr;
  return &m_Table[TCC900CellIndex(slot, direction, range)];
}

// The cell follows m_Setting: once NormalReverse or TimeRange changes there, the same call yields
// a different cell. Code that stores values therefore has to update those two fields first.
tagTCC900SETTING* CTCC900::CurrentCell() { return Cell(m_TimingSlot, m_Setting.NormalReverse, m_Setting.TimeRange); }

// ---- Board interface

int CTCC900::Initialize() {
  const int r = OpenCard(nullptr);
  if (r == 1) m_Opened = 1;
  return r;
}

// A failed settings write is only logged. The result is 1 regardless, and the card library is
// still unloaded.
int CTCC900::Terminate() {
  // A card that did not open holds the defaults, not the operator's settings.
  if (!m_DebugTiming && m_CardOpen == 1 && WriteSettings(m_SettingsPath, &m_Setting) != 1)
    plat::AppendLogLine(plat::kProgramLog, "Card settings not written to " + m_SettingsPath);
  if (!m_DummyMode) m_Ctrl.Unload();
  return 1;
}

int CTCC900::StartMeasurement(int bContinue, int /*bResetCycles*/) {
  if (m_DummyMode) return 1;
  // Counts kept by StartAcquisition are dropped even when continuing. A continued measurement
  // builds only on what the card itself still holds.
  m_Previous.clear();
  if (!bContinue) {
    m_Page.fill(0);
    m_Ctrl.EraseData(0);
  }
  // Turns the card's status, where 0 means success, into the interface's 1 for success and 0 for
  // failure.
  return m_Ctrl.StartAcquisition() == 0 ? 1 : 0;
}

int CTCC900::StopMeasurement() {
  if (m_DummyMode) return 1;
  return m_Ctrl.StopAcquisition() == 0 ? 1 : 0;
}

int CTCC900::IsMeasuring() {
  if (m_DummyMode) {
    // Imitates a measurement that ends by itself: counting from 0, polls 1 to 999 answer 1, and
    // the 1000th wraps the counter to 0 and answers 0.
    m_DummyPolls = (m_DummyPolls + 1) % 1000;
    return m_DummyPolls != 0 ? 1 : 0;
  }
  return m_Ctrl.CheckAcquiring() != 0 ? 1 : 0;
}

int CTCC900::ClearData() { return m_Ctrl.EraseData(0) == 0 ? 1 : 0; }

CTCC900_STATUS CTCC900::ReadSignalRates(int* start, int* stop) {
  if (!m_DummyMode) return m_Ctrl.GetSignalRates(start, stop);
  DummyRates(start, stop);
  return 0;
}

int CTCC900::GetCountingRate(int* rate) {
  int start = 0, stop = 0;
  if (m_DummyMode) {
    DummyRates(&start, &stop);
  } else if (m_Ctrl.GetSignalRates(&start, &stop) != 0) {
    return 0;
  }
  // The counted signal is the start input in reverse mode and the stop input otherwise, the same
  // choice as in the ratio overload of GetSignalRates. When the card gives no rates the method has
  // already returned 0 and left *rate untouched.
  if (rate) *rate = m_Setting.NormalReverse ? start : stop;
  return 1;
}

int CTCC900::ReadData(double* data, int count) { return ReadHistogram(count, data) == 0 ? 1 : 0; }

// No bounds check is needed here or in GetTimeRange, because ApplyNumChansIndex and
// ApplyTimeRangeIndex refuse an index outside the tables before they store it.
int64_t CTCC900::GetChannelCount() { return kChannels[m_Setting.NumChansIndex]; }
double CTCC900::GetTimeRange() { return kRangeNs[m_Setting.TimeRange]; }
int CTCC900::GetReadInterval() { return m_Setting.ReadInterval; }

void CTCC900::GetTimeRangeList(std::vector<std::string>* names) {
  if (!names) return;
  const std::span<const char* const> listed = Description().RangeNamesAt(0);
  names->assign(listed.begin(), listed.end());
}

void CTCC900::GetChannelCountList(std::vector<std::string>* names) {
  if (!names) return;
  names->assign(std::begin(kChannelNames), std::end(kChannelNames));
}

int CTCC900::GetStopConditionList(std::vector<std::string>* names, std::vector<std::string>* units,
                                  std::vector<int>* valueFlags) {
  boards::ListStops(*Description().StopsOf(0), names, units, valueFlags);
  return 1;
}

int CTCC900::GetTimeRangeIndex() { return m_Setting.TimeRange; }
int CTCC900::GetChannelIndex() { return m_Setting.NumChansIndex; }

void CTCC900::GetStopCondition(STOP_CONDITION* out) {
  if (!out) return;
  out->Condition = m_Setting.StopMode.Condition;
  out->Value = m_Setting.StopMode.Value;
}

int CTCC900::SetTimeRangeIndex(int index) { return ApplyTimeRangeIndex(index) == 0 ? 1 : 0; }

// Both directions must pass, not just the current one, so that a later switch of NormalReverse
// does not land on values the setters would refuse. The limits are the same ones
// SetInputFreqDividers and SetDelayIndex apply.
bool CTCC900::TimingServes(const CTimingSettingData& t, int range) const {
  if (!In(range, 0, kTCC900TimeRanges - 1)) return false;
  const auto r = static_cast<std::size_t>(range);
  for (std::size_t p = 0; p < 2; ++p)
    if (t.CardStartDivider[p][r] > kTCC900MaxDivider || t.CardStopDivider[p][r] > kTCC900MaxDivider ||
        !In(t.CardDelay[p][r], 0, kTCC900Delays - 1))
      return false;
  return true;
}

bool CTCC900::KeepRangeServed(const CTimingSettingData& timing) {
  const int now = m_Setting.TimeRange;
  if (TimingServes(timing, now)) return true;
  // The nearest range the record serves, the shorter one first.
  const int first = std::clamp(timing.TimeRangeCutNoMin, 0, kTCC900TimeRanges - 1);
  // Searches outwards one step at a time. From range 5 the order is 4, 6, 3, 7 and so on, and the
  // last distance still reaches one end of the table from the other.
  for (int d = 1; d < kTCC900TimeRanges; ++d) {
    for (const int r : {now - d, now + d}) {
      // Ranges below the record's minimum are skipped. With a minimum of 5 and a current range of
      // 5, the candidates are 6, 7 and upwards only.
      if (r < first || r >= kTCC900TimeRanges || !TimingServes(timing, r)) continue;
      LogRefusedSetting(
          m_SettingsPath, "TCC900-TimeRange", "TimeRange",
          plat::Format("the timing file %s holds no values the card takes for this time range; %s is used instead",
                       timing.Name.c_str(), Description().RangeNameAt(0, r)));
      // The first range served decides the result. If the card refuses it, no further range is
      // tried and the method returns false.
      return ApplyTimeRangeIndex(r) == 0;
    }
  }
  return false;
}

int CTCC900::SetStopCondition(const STOP_CONDITION* condition) {
  if (!condition) return 0;
  // Starts from the current stop mode so that a field STOP_CONDITION does not supply keeps its
  // value. SetStopMode then checks the range of the condition and that the value is finite.
  tagTCC900STOPMODE mode = m_Setting.StopMode;
  mode.Value = condition->Value;
  mode.Condition = condition->Condition;
  return SetStopMode(&mode) == 0 ? 1 : 0;
}

int CTCC900::SetChannelIndex(int index) { return ApplyNumChansIndex(index) == 0 ? 1 : 0; }

// ---- Opening, settings and calibration

int CTCC900::OpenCard(const std::vector<CTimingSettingData>* timings) {
  // An open card returns at once, and timings passed on such a call are not copied into the table.
  // After a failed open, the next call tries everything again.
  if (m_CardOpen == 1) return 1;
  m_SettingsPath = m_Host ? m_Host->SettingsPath() : std::string();
  // Without a settings file there is no folder for the calibration file.
  if (GetFolderFromPath(m_SettingsPath).empty()) return 0;
  m_CalibrationPath = GetFolderFromPath(m_SettingsPath) + "/" + kTCC900CalibrationFile;
  // Files are read into a separate record rather than into m_Setting, which takes a value only
  // after the card has accepted it.
  tagTCC900SETTING work;
  ReadSettings(m_SettingsPath, &work);
  int result = 1;
  // ReadSettings has to run before this test because it loads m_DummyMode, which decides whether
  // the card is opened at all.
  if (!m_DummyMode && m_Ctrl.Open() != 1) result = 0;
  if (result == 1) {
    // An existing calibration file is used when complete. A missing or incomplete one is rebuilt
    // from the card, or from the dummy values, and read again. Reading must precede ApplySteps,
    // which sends the calibration values of the chosen range.
    const bool calibrated = (plat::FileExists(m_CalibrationPath) && ReadCalibration(m_CalibrationPath, &work)) ||
                            (CreateCalibrationFile(m_CalibrationPath) && ReadCalibration(m_CalibrationPath, &work));
    if (calibrated) {
      // The card stays missing when it refuses a value; the logs say which.
      const auto status = ApplySteps(work);
      result = std::all_of(status.begin(), status.end(), [](CTCC900_STATUS v) { return v == 0; }) ? 1 : 0;
      if (result == 0) ReportRefused(status, work);
    } else {
      result = 0;
    }
  }
  // The table is filled even when opening failed. Only as many slots are filled as there are both
  // timings and table slots; the other slots stay as they were.
  if (timings) {
    const int slots = std::min<int>(kTCC900Slots, static_cast<int>(timings->size()));
    for (int c = 0; c < slots; ++c) {
      const CTimingSettingData& t = (*timings)[c];
      for (int e = 0; e < kTCC900Directions; ++e) {
        for (int r = 0; r < kTCC900TimeRanges; ++r) {
          tagTCC900SETTING& cell = *Cell(c, e, r);
          // Every cell starts as a copy of the whole record and then takes the values of its own
          // slot, direction and range. The TimeRange and NormalReverse inside the copy stay those
          // of the record, so a cell's position, not these fields, tells what it is for.
          cell = work;
          cell.StartCFD.Threshold = t.StartThreshold[e];
          cell.StartCFD.ZeroCLevel = t.StartZeroC[e];
          cell.StopCFD.Threshold = t.StopThreshold[e];
          cell.StopCFD.ZeroCLevel = t.StopZeroC[e];
          cell.Delay = t.CardDelay[e][r];
          cell.OffsetCh1 = t.CardOffset1[e][r];
          cell.OffsetCh2 = t.CardOffset2[e][r];
          cell.StartInputDivider = t.CardStartDivider[e][r];
          cell.StopInputDivider = t.CardStopDivider[e][r];
          cell.UseStartCFDOffset = 1;
          cell.UseStopCFDOffset = 1;
          cell.ReadInterval = 50;
        }
      }
    }
  }
  m_CardOpen = result;
  return result;
}

int CTCC900::ReadSettings(const std::string& path, tagTCC900SETTING* record) {
  if (!record) return 0;
  const CTesselIO io(path);
  // DummyMode, the board name and WavelengthOffset go into the object itself; the other keys go
  // into the record.
  io.ReadInt("TCC900-TCC900", "DummyMode", &m_DummyMode);
  m_BoardName = res::LoadString(kNameId);
  io.ReadString("TCC900-TCC900", "RegistryName", m_BoardName);
  ReadIndex(io, "TCC900-TCC900", "NumChansIndex", 0, kTCC900ChannelIndexes - 1, &record->NumChansIndex);

  ReadIndex(io, "TCC900-TimeRange", "TimeRange", 0, kTCC900TimeRanges - 1, &record->TimeRange);
  ReadIndex(io, "TCC900-TimeRange", "Delay", 0, kTCC900Delays - 1, &record->Delay);
  ReadSmall(io, "TCC900-TimeRange", "NormalReverse", 1, &record->NormalReverse);

  ReadIndex(io, "TCC900-StopMode", "Condition", 0, 3, &record->StopMode.Condition);
  io.ReadFiniteFloat("TCC900-StopMode", "Value", &record->StopMode.Value);

  io.ReadFiniteFloat("TCC900-SetupMain", "StartCFD-Threshold", &record->StartCFD.Threshold);
  io.ReadFiniteFloat("TCC900-SetupMain", "StartCFD-ZeroCLevel", &record->StartCFD.ZeroCLevel);
  ReadSmall(io, "TCC900-SetupMain", "StartCFD-FrequencyDivider", 3, &record->StartInputDivider);
  io.ReadFiniteFloat("TCC900-SetupMain", "StopCFD-Threshold", &record->StopCFD.Threshold);
  io.ReadFiniteFloat("TCC900-SetupMain", "StopCFD-ZeroCLevel", &record->StopCFD.ZeroCLevel);
  ReadSmall(io, "TCC900-SetupMain", "StopCFD-FrequencyDivider", 3, &record->StopInputDivider);

  // These threshold offsets are provisional: OpenCard reads the calibration file afterwards, and
  // an offset found there replaces the one read here.
  io.ReadFiniteFloat("TCC900-SetupOffset", "StartCFDOffset", &record->StartCFD.ThresholdOffset);
  io.ReadInt("TCC900-SetupOffset", "UseStartCFDOffset", &record->UseStartCFDOffset);
  io.ReadFiniteFloat("TCC900-SetupOffset", "StopCFDOffset", &record->StopCFD.ThresholdOffset);
  io.ReadInt("TCC900-SetupOffset", "UseStopCFDOffset", &record->UseStopCFDOffset);

  io.ReadInt("TCC900-TACDAC", "DAC", &record->DAC);
  io.ReadInt("TCC900-TACDAC", "OffsetCh1", &record->OffsetCh1);
  io.ReadInt("TCC900-TACDAC", "OffsetCh2", &record->OffsetCh2);

  io.ReadULong("TCC900-ETC", "QStopDelay", &record->QStopDelay);
  io.ReadULong("TCC900-ETC", "ResetLength", &record->ResetLength);
  io.ReadInt("TCC900-ETC", "WavelengthOffset", &m_WavelengthOffset);

  ReadSmall(io, "TCC900-TestOptions", "Dither", 1, &record->Dither);
  ReadSmall(io, "TCC900-TestOptions", "TimeAveraging", 1, &record->TimeAveraging);
  ReadSmall(io, "TCC900-TestOptions", "ADC1", 1, &record->ADC1);
  ReadSmall(io, "TCC900-TestOptions", "ADC2", 1, &record->ADC2);
  ReadSmall(io, "TCC900-TestOptions", "TestMode", 1, &record->TestMode);
  return 1;
}

int CTCC900::WriteSettings(const std::string& path, const tagTCC900SETTING* record) {
  // A card never opened has no settings file: nothing goes to a shared profile.
  if (!record || path.empty()) return 0;
  // Sections and keys must match ReadSettings exactly, or a saved value is not found at the next
  // start. The counter dividers and ReadInterval are neither written here nor read there. The
  // result is that of the final Commit.
  CTesselIO io(path, CTesselIO::Mode::Batch);
  io.WriteInt("TCC900-TCC900", "DummyMode", m_DummyMode);
  io.WriteString("TCC900-TCC900", "RegistryName", m_BoardName);
  io.WriteInt("TCC900-TCC900", "NumChansIndex", record->NumChansIndex);

  io.WriteInt("TCC900-TimeRange", "TimeRange", record->TimeRange);
  io.WriteInt("TCC900-TimeRange", "Delay", record->Delay);
  io.WriteByte("TCC900-TimeRange", "NormalReverse", record->NormalReverse);

  io.WriteInt("TCC900-StopMode", "Condition", record->StopMode.Condition);
  io.WriteFloat("TCC900-StopMode", "Value", record->StopMode.Value);

  io.WriteFloat("TCC900-SetupMain", "StartCFD-Threshold", record->StartCFD.Threshold);
  io.WriteFloat("TCC900-SetupMain", "StartCFD-ZeroCLevel", record->StartCFD.ZeroCLevel);
  io.WriteByte("TCC900-SetupMain", "StartCFD-FrequencyDivider", record->StartInputDivider);
  io.WriteFloat("TCC900-SetupMain", "StopCFD-Threshold", record->StopCFD.Threshold);
  io.WriteFloat("TCC900-SetupMain", "StopCFD-ZeroCLevel", record->StopCFD.ZeroCLevel);
  io.WriteByte("TCC900-SetupMain", "StopCFD-FrequencyDivider", record->StopInputDivider);

  io.WriteFloat("TCC900-SetupOffset", "StartCFDOffset", record->StartCFD.ThresholdOffset);
  io.WriteInt("TCC900-SetupOffset", "UseStartCFDOffset", record->UseStartCFDOffset);
  io.WriteFloat("TCC900-SetupOffset", "StopCFDOffset", record->StopCFD.ThresholdOffset);
  io.WriteInt("TCC900-SetupOffset", "UseStopCFDOffset", record->UseStopCFDOffset);

  io.WriteInt("TCC900-TACDAC", "DAC", record->DAC);
  io.WriteInt("TCC900-TACDAC", "OffsetCh1", record->OffsetCh1);
  io.WriteInt("TCC900-TACDAC", "OffsetCh2", record->OffsetCh2);

  io.WriteULong("TCC900-ETC", "QStopDelay", record->QStopDelay);
  io.WriteULong("TCC900-ETC", "ResetLength", record->ResetLength);
  io.WriteInt("TCC900-ETC", "WavelengthOffset", m_WavelengthOffset);

  io.WriteByte("TCC900-TestOptions", "Dither", record->Dither);
  io.WriteByte("TCC900-TestOptions", "TimeAveraging", record->TimeAveraging);
  io.WriteByte("TCC900-TestOptions", "ADC1", record->ADC1);
  io.WriteByte("TCC900-TestOptions", "ADC2", record->ADC2);
  io.WriteByte("TCC900-TestOptions", "TestMode", record->TestMode);
  return io.Commit();
}

int CTCC900::ReadCalibration(const std::string& path, tagTCC900SETTING* record) {
  auto read = [&](const char* section, const std::string& key, const char* def) {
    return plat::GetProfileString(section, key, def, path);
  };
  bool complete = true;
  // The text in kError serves as the default, so getting it back means the key is missing. Reading
  // stops at the first gap, but values already read stay in the members until a complete file
  // overwrites them.
  for (int i = 0; i < kTCC900Delays && complete; ++i) {
    const std::string v = read("Delay Values", Key("DL%d", i), kError);
    if (v == kError)
      complete = false;
    else
      m_DelayValues[i] = static_cast<float>(plat::AtoF(v.c_str()));
  }
  for (int r = 0; r < kTCC900TimeRanges && complete; ++r) {
    const std::string dac = read("TACDAC", Key("TACDAC%d", r), kError);
    if (dac == kError) {
      complete = false;
      break;
    }
    m_CalTACDAC[r] = plat::AtoL(dac.c_str());
    const std::string q = read("QStopDelay", Key("QStopDelay%d", r), kError);
    if (q == kError) {
      complete = false;
      break;
    }
    m_CalQStopDelay[r] = plat::AtoL(q.c_str());
    const std::string reset = read("ResetLength", Key("ResetLength%d", r), kError);
    if (reset == kError) {
      complete = false;
      break;
    }
    m_CalResetLength[r] = plat::AtoL(reset.c_str());
  }
  // The threshold offsets are optional. A missing one leaves the record's value in place and does
  // not make the file incomplete.
  for (int ch = 0; ch < 2; ++ch) {
    const std::string v = read("CFDThresholdOffset", Key("CFDThresholdOffset%d", ch), "");
    if (v.empty() || !record) continue;
    (ch == 0 ? record->StartCFD : record->StopCFD).ThresholdOffset = static_cast<float>(plat::AtoF(v.c_str()));
  }
  return complete ? 1 : 0;
}

int CTCC900::CreateCalibrationFile(const std::string& path) {
  double delays[kTCC900Delays] = {0};
  for (int i = 0; i < kTCC900Delays - 1; ++i) {
    float step = static_cast<float>(i + 1);
    if (!m_DummyMode && m_Ctrl.ReadFRAMDelayValue(i, &step) != 0) return 0;
    // The card stores the increment between neighbouring delays, while the file holds running
    // totals starting at 0. The dummy steps 1, 2, 3, 4 therefore become delays of 0, 1, 3, 6 and
    // 10.
    delays[i + 1] = delays[i] + step;
  }
  int tacdac[kTCC900TimeRanges];
  for (int j = 0; j < kTCC900TimeRanges; ++j) {
    uint16_t v = kDummyTACDAC[j];
    if (!m_DummyMode && m_Ctrl.ReadFRAMTACDACValue(j, &v) != 0) return 0;
    tacdac[j] = v;
  }
  // These initial offsets are written only in dummy mode; on a real card the loop below replaces
  // all four or returns 0.
  int offsets[2] = {1, 2};
  double cfd[2] = {1.0, 2.0};
  for (int ch = 0; ch < 2 && !m_DummyMode; ++ch) {
    int16_t o = 0;
    float f = 0;
    if (m_Ctrl.ReadFRAMTACOffsetAdjustValue(ch, &o) != 0) return 0;
    if (m_Ctrl.ReadFRAMCFDThresOffsetValue(ch, &f) != 0) return 0;
    offsets[ch] = o;
    cfd[ch] = f;
  }
  // The file is opened for writing only after all card reads have succeeded, so a failed read
  // leaves an existing calibration file as it was.
  CTesselIO io(path, CTesselIO::Mode::Batch);
  for (int i = 0; i < kTCC900Delays; ++i) io.WriteDouble("Delay Values", Key("DL%d", i).c_str(), delays[i]);
  for (int j = 0; j < kTCC900TimeRanges; ++j) io.WriteInt("TACDAC", Key("TACDAC%d", j).c_str(), tacdac[j]);
  // QStopDelay and ResetLength are not read from the card here. All ranges get the one value now
  // in m_Setting, which during OpenCard is still the value from before the settings are applied.
  for (int j = 0; j < kTCC900TimeRanges; ++j)
    io.WriteInt("QStopDelay", Key("QStopDelay%d", j).c_str(), static_cast<int>(m_Setting.QStopDelay));
  for (int j = 0; j < kTCC900TimeRanges; ++j)
    io.WriteInt("ResetLength", Key("ResetLength%d", j).c_str(), static_cast<int>(m_Setting.ResetLength));
  for (int ch = 0; ch < 2; ++ch) io.WriteInt("TACOffsetAdjust", Key("TACOffsetAdjust%d", ch).c_str(), offsets[ch]);
  for (int ch = 0; ch < 2; ++ch) io.WriteDouble("CFDThresholdOffset", Key("CFDThresholdOffset%d", ch).c_str(), cfd[ch]);
  return io.Commit();
}

// ---- Setters

template <typename Store>
CTCC900_STATUS CTCC900::Apply(CTCC900_STATUS status, Store store) {
  // The caller has already sent the value to the card, so a refusal leaves the record and the cell
  // unchanged. The store function runs twice, once on m_Setting and once on the current cell, and
  // should therefore only assign fields.
  if (status != 0) return status;
  store(m_Setting);
  if (tagTCC900SETTING* cell = CurrentCell()) store(*cell);
  Pause();
  return 0;
}

std::array<CTCC900_STATUS, 14> CTCC900::ApplySteps(const tagTCC900SETTING& r) {
  // One statement each: the steps run in this order, every one of them.
  std::array<CTCC900_STATUS, 14> s{};
  s[0] = ApplyNumChansIndex(r.NumChansIndex);
  s[1] = ApplyTimeRangeIndex(r.TimeRange);
  s[2] = SetDelayIndex(r.Delay);
  s[3] = SetCounterFreqDividers(r.CounterDivider1, r.CounterDivider2);
  s[4] = SetInputFreqDividers(r.StartInputDivider, r.StopInputDivider);
  s[5] = SetCFDParams(&r.StartCFD, &r.StopCFD);
  s[6] = SetReverseData(r.NormalReverse);
  s[7] = SetStopMode(&r.StopMode);
  s[8] = SetADCs(r.ADC1, r.ADC2);
  s[9] = SetDither(r.Dither);
  s[10] = SetTestMode(r.TestMode);
  s[11] = SetTimeAveraging(r.TimeAveraging);
  // Must come after the time range step, which sends the calibrated DAC, QStopDelay and
  // ResetLength of that range. This step and the next then replace them with the record's own
  // values, so at opening the settings have the last word over the calibration.
  s[12] = SetTACDAC(r.DAC, r.OffsetCh1, r.OffsetCh2);
  s[13] = SetTACTiming(r.QStopDelay, r.ResetLength);
  return s;
}

// A refused step does not stop the later ones. A result of 0 therefore means that at least one
// value was refused, while the others may already be active on the card.
int CTCC900::ApplyAll(const tagTCC900SETTING* record) {
  if (!record) return 0;
  const auto s = ApplySteps(*record);
  return std::all_of(s.begin(), s.end(), [](CTCC900_STATUS v) { return v == 0; }) ? 1 : 0;
}

// Translates each refused step into the file keys that fed it. Entry i of the table describes
// status i of ApplySteps, so adding or moving a step there requires the same change here.
void CTCC900::ReportRefused(const std::array<CTCC900_STATUS, 14>& status, const tagTCC900SETTING& r) {
  struct Source {
    bool calibration;  // the calibration file, else the settings file
    const char* section;
    std::string key;
  };
  const std::string range = std::to_string(r.TimeRange);
  // The keys whose values went into each step, in the steps' order.
  const std::vector<Source> sources[14] = {
      {{false, "TCC900-TCC900", "NumChansIndex"}},
      {{false, "TCC900-TimeRange", "TimeRange"},
       {false, "TCC900-TACDAC", "OffsetCh1"},
       {false, "TCC900-TACDAC", "OffsetCh2"},
       {true, "TACDAC", "TACDAC" + range},
       {true, "QStopDelay", "QStopDelay" + range},
       {true, "ResetLength", "ResetLength" + range}},
      {{false, "TCC900-TimeRange", "Delay"}},
      {},  // the counter dividers have no key
      {{false, "TCC900-SetupMain", "StartCFD-FrequencyDivider"},
       {false, "TCC900-SetupMain", "StopCFD-FrequencyDivider"}},
      {{false, "TCC900-SetupMain", "StartCFD-Threshold"},
       {false, "TCC900-SetupMain", "StartCFD-ZeroCLevel"},
       {false, "TCC900-SetupOffset", "StartCFDOffset"},
       {false, "TCC900-SetupMain", "StopCFD-Threshold"},
       {false, "TCC900-SetupMain", "StopCFD-ZeroCLevel"},
       {false, "TCC900-SetupOffset", "StopCFDOffset"},
       {true, "CFDThresholdOffset", "CFDThresholdOffset0"},
       {true, "CFDThresholdOffset", "CFDThresholdOffset1"}},
      {{false, "TCC900-TimeRange", "NormalReverse"}},
      {{false, "TCC900-StopMode", "Condition"}, {false, "TCC900-StopMode", "Value"}},
      {{false, "TCC900-TestOptions", "ADC1"}, {false, "TCC900-TestOptions", "ADC2"}},
      {{false, "TCC900-TestOptions", "Dither"}},
      {{false, "TCC900-TestOptions", "TestMode"}},
      {{false, "TCC900-TestOptions", "TimeAveraging"}},
      {{false, "TCC900-TACDAC", "DAC"}, {false, "TCC900-TACDAC", "OffsetCh1"}, {false, "TCC900-TACDAC", "OffsetCh2"}},
      {{false, "TCC900-ETC", "QStopDelay"}, {false, "TCC900-ETC", "ResetLength"}},
  };
  for (size_t i = 0; i < status.size(); ++i) {
    if (status[i] == 0) continue;
    const std::string why = plat::Format("the card refused it, TCC900 status %d", status[i]);
    // The values the files hold went with the defaults of the others: those
    // are named, or every key of the step when the files hold none.
    auto fileOf = [&](const Source& src) { return src.calibration ? m_CalibrationPath : m_SettingsPath; };
    std::vector<Source> named;
    for (const Source& src : sources[i])
      if (plat::ProfileKeyExists(src.section, src.key, fileOf(src))) named.push_back(src);
    if (named.empty()) named = sources[i];
    // Logs one line per key: if step 13 is refused and the settings file holds only QStopDelay,
    // just that key is named. The host receives the same line when there is one.
    for (const Source& src : named) {
      const std::string line = LogRefusedSetting(fileOf(src), src.section, src.key, why);
      if (m_Host) m_Host->WriteLog(line);
    }
  }
}

CTCC900_STATUS CTCC900::ApplyTimeRangeIndex(int index) {
  if (!In(index, 0, kTCC900TimeRanges - 1)) return kTCC900OutOfRange;
  if (!m_DummyMode) {
    const CTCC900_STATUS s = m_Ctrl.SetTimeRangeIndex(index);
    if (s != 0) return s;
  }
  // The new range is recorded before the DAC and timing are set, so that those two setters write
  // into the cell of the new range and not of the old one.
  m_Setting.TimeRange = index;
  Pause();
  // The timing is sent even if the DAC was refused, and in both cases the new range stays
  // recorded. The channel offsets are passed on unchanged because the card takes them in the same
  // call as the DAC.
  const CTCC900_STATUS dac = SetTACDAC(m_CalTACDAC[index], m_Setting.OffsetCh1, m_Setting.OffsetCh2);
  const CTCC900_STATUS timing =
      SetTACTiming(static_cast<uint32_t>(m_CalQStopDelay[index]), static_cast<uint32_t>(m_CalResetLength[index]));
  Pause();
  // A failed TAC DAC is not hidden behind a good TAC timing.
  return dac != 0 ? dac : timing;
}

CTCC900_STATUS CTCC900::SetDelayIndex(int index) {
  if (!In(index, 0, kTCC900Delays - 1)) return kTCC900OutOfRange;
  return Apply(m_DummyMode ? 0 : m_Ctrl.SetDelayIndex(index), [&](tagTCC900SETTING& s) { s.Delay = index; });
}

CTCC900_STATUS CTCC900::ApplyNumChansIndex(int index) {
  if (!In(index, 0, kTCC900ChannelIndexes - 1)) return kTCC900OutOfRange;
  return Apply(m_DummyMode ? 0 : m_Ctrl.SetNumChansIndex(index), [&](tagTCC900SETTING& s) { s.NumChansIndex = index; });
}

CTCC900_STATUS CTCC900::SetStopMode(const tagTCC900STOPMODE* mode) {
  // A condition outside 0 to 3, an infinity or a NaN is refused before the card or the record is
  // touched.
  if (!mode || !In(mode->Condition, 0, 3) || !std::isfinite(mode->Value)) return kTCC900OutOfRange;
  const tagTCC900STOPMODE m = *mode;
  return Apply(m_DummyMode ? 0 : m_Ctrl.SetStopMode(m), [&](tagTCC900SETTING& s) { s.StopMode = m; });
}

CTCC900_STATUS CTCC900::SetTACDAC(int dac, int offset1, int offset2) {
  return Apply(m_DummyMode ? 0 : m_Ctrl.SetTACDAC(dac, offset1, offset2), [&](tagTCC900SETTING& s) {
    s.DAC = dac;
    s.OffsetCh1 = offset1;
    s.OffsetCh2 = offset2;
  });
}

CTCC900_STATUS CTCC900::SetTACTiming(uint32_t qStopDelay, uint32_t resetLength) {
  return Apply(m_DummyMode ? 0 : m_Ctrl.SetTACTiming(static_cast<int>(qStopDelay), static_cast<int>(resetLength)),
               [&](tagTCC900SETTING& s) {
                 s.QStopDelay = qStopDelay;
                 s.ResetLength = resetLength;
               });
}

CTCC900_STATUS CTCC900::SetCFDParams(const tagTCC900CFD* start, const tagTCC900CFD* stop) {
  if (!start || !stop) return kTCC900OutOfRange;
  const tagTCC900CFD a = *start, b = *stop;
  if (!m_DummyMode) {
    const CTCC900_STATUS s = m_Ctrl.SetCFDParams(a, b);
    if (s != 0) return s;
  }
  m_Setting.StartCFD = a;
  m_Setting.StopCFD = b;
  // Threshold and zero-crossing values do not depend on the time range, so all ranges of the
  // current slot and direction take them. The other direction and the other slots keep their own.
  for (int r = 0; r < kTCC900TimeRanges; ++r) {
    if (tagTCC900SETTING* cell = Cell(m_TimingSlot, m_Setting.NormalReverse, r)) {
      cell->StartCFD = a;
      cell->StopCFD = b;
    }
  }
  Pause();
  return 0;
}

CTCC900_STATUS CTCC900::SetInputFreqDividers(uint8_t start, uint8_t stop) {
  if (start > kTCC900MaxDivider || stop > kTCC900MaxDivider) return kTCC900OutOfRange;
  return Apply(m_DummyMode ? 0 : m_Ctrl.SetInputFreqDividers(start, stop), [&](tagTCC900SETTING& s) {
    s.StartInputDivider = start;
    s.StopInputDivider = stop;
  });
}

CTCC900_STATUS CTCC900::SetCounterFreqDividers(uint8_t first, uint8_t second) {
  if (first > 3 || second > 3) return kTCC900OutOfRange;
  return Apply(m_DummyMode ? 0 : m_Ctrl.SetCounterFreqDividers(first, second), [&](tagTCC900SETTING& s) {
    s.CounterDivider1 = first;
    s.CounterDivider2 = second;
  });
}

CTCC900_STATUS CTCC900::SetDither(uint8_t on) {
  if (on > 1) return kTCC900OutOfRange;
  return Apply(m_DummyMode ? 0 : m_Ctrl.SetDither(on), [&](tagTCC900SETTING& s) { s.Dither = on; });
}

CTCC900_STATUS CTCC900::SetADCs(uint8_t adc1, uint8_t adc2) {
  if (adc1 > 1 || adc2 > 1) return kTCC900OutOfRange;
  return Apply(m_DummyMode ? 0 : m_Ctrl.SetADCs(adc1, adc2), [&](tagTCC900SETTING& s) {
    s.ADC1 = adc1;
    s.ADC2 = adc2;
  });
}

CTCC900_STATUS CTCC900::SetReverseData(uint8_t reverse) {
  if (reverse > 1) return kTCC900OutOfRange;
  // The record takes the new direction first, so the cell written is the
  // one of the new direction.
  return Apply(m_DummyMode ? 0 : m_Ctrl.SetReverseData(reverse),
               [&](tagTCC900SETTING& s) { s.NormalReverse = reverse; });
}

CTCC900_STATUS CTCC900::SetTestMode(uint8_t on) {
  if (on > 1) return kTCC900OutOfRange;
  return Apply(m_DummyMode ? 0 : m_Ctrl.SetTestMode(on), [&](tagTCC900SETTING& s) { s.TestMode = on; });
}

CTCC900_STATUS CTCC900::SetTimeAveraging(uint8_t on) {
  if (on > 1) return kTCC900OutOfRange;
  return Apply(m_DummyMode ? 0 : m_Ctrl.SetTimeAveraging(on), [&](tagTCC900SETTING& s) { s.TimeAveraging = on; });
}

CTCC900_STATUS CTCC900::ApplyCellTiming() {
  const tagTCC900SETTING* cell = CurrentCell();
  if (!cell) return kTCC900OutOfRange;
  // The copy is needed because the setters below write into this same cell. SetTACDAC stores the
  // calibrated DAC there, so without the copy the debug branch would send that value instead of
  // the cell's own.
  const tagTCC900SETTING c = *cell;
  CTCC900_STATUS s = SetCFDParams(&c.StartCFD, &c.StopCFD);
  if (s == 0) s = SetInputFreqDividers(c.StartInputDivider, c.StopInputDivider);
  if (s == 0) s = SetTACDAC(m_CalTACDAC[m_Setting.TimeRange], c.OffsetCh1, c.OffsetCh2);
  // Normal operation uses the calibrated DAC of the current range. Debug timing then overrides it
  // with the DAC, QStopDelay and ResetLength held in the cell.
  if (s == 0 && m_DebugTiming) {
    s = SetTACDAC(c.DAC, c.OffsetCh1, c.OffsetCh2);
    if (s == 0) s = SetTACTiming(c.QStopDelay, c.ResetLength);
  }
  return s;
}

// ---- Acquisition

CTCC900_STATUS CTCC900::StartAcquisition(int add, const std::vector<double>* previous) {
  if (m_DummyMode) return 0;
  const bool withPrevious = previous && !previous->empty();
  // Earlier counts are kept on the host side and added when the histogram is read: with 100 kept
  // in a channel and 20 on the card, ReadHistogram returns 120.
  if (add && withPrevious)
    m_Previous = *previous;
  else
    m_Previous.clear();
  // The card is erased for a fresh run, and also when earlier counts were handed over, since they
  // would otherwise be counted twice if the card still held them. Adding without earlier counts
  // leaves the card's memory to build on.
  if (!add || withPrevious) {
    m_Page.fill(0);
    m_Ctrl.EraseData(0);
  }
  return m_Ctrl.StartAcquisition();
}

CTCC900_STATUS CTCC900::EraseData(int clearPrevious) {
  if (m_DummyMode) return 0;
  const CTCC900_STATUS s = m_Ctrl.EraseData(0);
  // The earlier counts become zeros but keep their length, and this happens even when the card
  // reports a failed erase.
  if (clearPrevious) std::fill(m_Previous.begin(), m_Previous.end(), 0.0);
  return s;
}

CTCC900_STATUS CTCC900::GetDataPage(int count) {
  // Never past the page buffer or the card's page.
  const int n = std::min({count, kTCC900PageSize, static_cast<int>(GetChannelCount())});
  if (n <= 0) return kTCC900OutOfRange;
  if (!m_DummyMode) return m_Ctrl.GetDataPage(0, n, m_Page.data());
  SeedFromClock();
  for (int i = 0; i < n; ++i) {
    // A triangle peaking near 1000 at one third of the page, less a random 0 to 10. With 4096
    // channels the peak lies at about 1365, and channel 0 comes out near -365 and gets nothing.
    // The values are added, so repeated reads grow like a real accumulation.
    const double v = 1000.0 - std::fabs(i - n / 3.0) - plat::Rand() * 10.0 / plat::kRandMax;
    // Far from the peak the formula goes negative: no channel is lowered
    // (an unsigned channel would wrap to about 4e9).
    if (v > 0) m_Page[i] += static_cast<uint32_t>(static_cast<int64_t>(v));
  }
  return 0;
}

CTCC900_STATUS CTCC900::ReadHistogram(int count, double* data) {
  if (!data) return kTCC900OutOfRange;
  const CTCC900_STATUS s = GetDataPage(count);
  if (s != 0) return s;
  // Repeats the limit used by GetDataPage, so only channels just read are copied. With count 5000
  // and 4096 channels at most 4096 values are written, and the rest of data is left untouched.
  // Channels beyond the end of m_Previous add 0.
  const int n = std::min({count, kTCC900PageSize, static_cast<int>(GetChannelCount())});
  for (int i = 0; i < n; ++i)
    data[i] = static_cast<double>(m_Page[i]) + (static_cast<size_t>(i) < m_Previous.size() ? m_Previous[i] : 0.0);
  return 0;
}

CTCC900_STATUS CTCC900::GetSignalRates(double* ratio, int background, int limit, int* overLimit) {
  int start = 0, stop = 0;
  if (overLimit) *overLimit = 0;
  CTCC900_STATUS s = 0;
  if (m_DummyMode)
    DummyRates(&start, &stop);
  else
    s = m_Ctrl.GetSignalRates(&start, &stop);
  if (s != 0) {
    start = 0;
    stop = 0;
  }
  const int signal = m_Setting.NormalReverse ? start : stop;
  const int other = m_Setting.NormalReverse ? stop : start;
  // The limit is compared with the raw signal, before the background is subtracted, and a rate
  // equal to the limit does not count as over it. After a failed read the flag stays 0.
  if (s == 0 && overLimit && limit < signal) *overLimit = 1;
  // With signal 1000, background 100 and other 3000 the ratio is 0.3. A signal not above the
  // background, a zero on the other input or a failed read gives 0, which also avoids a division
  // by zero.
  if (ratio) *ratio = (background < signal && other != 0) ? static_cast<double>(signal - background) / other : 0.0;
  return s;
}

CTCC900_STATUS CTCC900::ReadFRAMTACDACValue(int range, uint16_t* value) {
  return m_Ctrl.ReadFRAMTACDACValue(range, value);
}
