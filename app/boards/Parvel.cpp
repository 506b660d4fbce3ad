/*
 * Runs the photon counter through its controller, m_Ctrl, whose worker does the acquisition.
 * Initialize reads the settings, binds the library and probes the device; StartMeasurement then
 * hands channels and sweeps to Configure, and each ReadData starts one cycle, polls until the
 * state leaves RUNNING and copies the sum. IsMeasuring compares the accumulated figures with the
 * stop condition. Stopping and clearing raise flags instead of touching a running cycle. The rate
 * read and the connection check share the controller with the measurement: both request a clear
 * and configure one sweep, so StartMeasurement must follow them.
 */
#include "app/boards/Parvel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "app/data/TesselIO.h"
#include "app/resources/StringTable.h"

namespace {

// Multiples of 50 ns. The last entry is 255, the largest value that survives the one-byte cast in
// SetGateTimeFromRange: 255 x 50 ns = 12.75 us.
constexpr int kGateFactor[kParvelTimeRanges] = {1, 2, 5, 10, 20, 50, 100, 200, 255};
constexpr int kTriggerNumber[kParvelTriggerNumbers] = {1, 2, 5, 10, 20, 50, 100};
constexpr const char* kChannelNames[4] = {"512", "1024", "2048", "4096"};

constexpr unsigned kNameId = 32000;
constexpr uint32_t kPollMs = 100;
constexpr uint32_t kCheckDeadlineMs = 1000;
constexpr uint32_t kProbeTimeOutMs = 5000;
constexpr uint32_t kIdleTimeOutMs = 1000;
constexpr int kMinChannelIndex = 4;  // 512 channels
constexpr int kMaxChannelIndex = 7;

// A stop value as the count it is compared with: truncated, never below 0
// (a negative float converted to unsigned would be undefined).
uint32_t Truncated(float v) {
  // Written as !(v > 0) so that NaN also gives 0.
  if (!(v > 0)) return 0;
  // As a float the constant rounds to 2^32, so whatever passes this test fits the cast below; 2.9
  // becomes 2.
  if (v >= 4294967295.0f) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

std::string Key(const char* format, int a, int b = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

// Reads an index and keeps it only inside [lo, hi].
void ReadIndex(const CTesselIO& io, const char* section, const char* key, int lo, int hi, int* target) {
  // A missing or out-of-range value leaves the target alone, so the default it held stays in
  // force.
  int v = 0;
  if (io.ReadInt(section, key, &v) && v >= lo && v <= hi) *target = v;
}

}  // namespace

int ParvelGateFactor(int timeRange) {
  return (timeRange >= 0 && timeRange < kParvelTimeRanges) ? kGateFactor[timeRange] : 0;
}

// The 0 for a bad index is passed on as a sweep count, which Configure refuses.
int ParvelTriggerNumber(int triggerNo) {
  return (triggerNo >= 0 && triggerNo < kParvelTriggerNumbers) ? kTriggerNumber[triggerNo] : 0;
}

void GetParvelTimeRangeNames(int channelIndex, std::vector<std::string>* names) {
  if (!names) return;
  names->clear();
  const std::span<const char* const> listed = boards::DescriptionOf(BOARD_KIND_PARVEL).RangeNamesAt(channelIndex);
  names->assign(listed.begin(), listed.end());
}

// m_Clock is declared before m_Ctrl and so is already set when the controller receives it; both
// then measure time by the same clock.
CParvel::CParvel(IBoardHost* host, IBoardClock* clock)
    : CCountingBoard(BOARD_KIND_PARVEL), m_Host(host), m_Clock(clock ? clock : &SystemBoardClock()), m_Ctrl(m_Clock) {
  // The array has no initialiser of its own; this gives it values for keys the settings file
  // lacks.
  for (auto& row : m_AdjustIntegCount) row.fill(100);
}

// Blocks the caller with no time limit of its own: it ends when the worker publishes its final
// state.
void CParvel::WaitWhileRunning() {
  while (m_Ctrl.State() == PARVEL_STATE_RUNNING) m_Clock->Sleep(kPollMs);
}

void CParvel::SetGateTimeFromRange() {
  // The worker passes m_GateTime to the library during setup, so it may not change under a running
  // cycle. An invalid time range keeps the previous gate time.
  if (m_Ctrl.State() == PARVEL_STATE_RUNNING) return;
  const int factor = ParvelGateFactor(m_Data.TimeRange);
  if (factor != 0) m_Ctrl.m_GateTime = static_cast<uint8_t>(factor);
}

int CParvel::Initialize() {
  if (m_BoardOpen) return 1;
  m_SettingsPath = m_Host ? m_Host->SettingsPath() : std::string();
  // Read before the mode is tested, because DummyMode itself comes from the settings.
  ReadSettings(m_SettingsPath, &m_Data);
  if (m_DummyMode) {
    m_Ctrl.m_DummyMode = 1;
    m_Opened = 1;
    return 1;
  }
  m_Ctrl.m_DummyMode = 0;
  if (!m_Ctrl.IsBound() && m_Ctrl.State() != PARVEL_STATE_RUNNING && m_Ctrl.BindLibrary() != 1) return 0;
  if (m_Ctrl.State() == PARVEL_STATE_RUNNING) return 0;
  m_Ctrl.m_TimeOutInterval = kProbeTimeOutMs;
  int result = 0;
  // A probe: open and reset must work; the device is closed again until the
  // first cycle.
  if (!m_Ctrl.HasDevice() && m_Ctrl.OpenDevice(1) == 1) {
    // The handle must be given back here: the first cycle asks for a fresh open, which OpenDevice
    // refuses while a handle is held.
    m_Ctrl.StopAndClose(0);
    if (m_Ctrl.State() != PARVEL_STATE_RUNNING) {
      m_Ctrl.m_TimeOutInterval = kIdleTimeOutMs;
      result = 1;
    }
  }
  m_BoardOpen = result;
  if (result == 1) m_Opened = 1;
  return result;
}

int CParvel::Terminate() {
  if (m_Opened == 1) WriteSettings(m_SettingsPath, &m_Data);
  // Release refuses while a cycle runs, leaving device and library as they are, so the acquisition
  // should have ended before this call.
  m_Ctrl.Release();
  return 1;
}

// Returns Configure's result; no cycle starts here. Continuing keeps the counts, but the time stop
// begins again from this call.
int CParvel::StartMeasurement(int bContinue, int bResetCycles) {
  m_StopRequest.store(0);
  if (!bContinue) ClearData();
  SetGateTimeFromRange();
  const int condition = m_Data.StopCondition.Condition;
  const int sweeps = condition == PARVEL_STOP_SINGLE_SHOT ? 1 : m_Data.TriggerCount;
  // A read count of 0 also makes the next cycle a first one for PrepareCycle, with a fresh open,
  // so the device has to be closed by then.
  if (condition == PARVEL_STOP_CYCLES && bResetCycles) m_Ctrl.m_Acquire.m_ReadCount = 0;
  const int r = m_Ctrl.Configure(static_cast<int>(GetChannelCount()), sweeps);
  m_StartTime = m_Clock->Now();
  return r;
}

// Raises a flag that IsMeasuring reads; a cycle under way runs to its end.
int CParvel::StopMeasurement() {
  m_StopRequest.store(1);
  return 1;
}

int CParvel::IsMeasuring() {
  if (m_StopRequest.load()) return 0;
  const float v = m_Data.StopCondition.Value;
  const CAcquireInfo& a = m_Ctrl.m_Acquire;
  switch (m_Data.StopCondition.Condition) {
    case PARVEL_STOP_PEAK:
      // A limit that truncates to 0 is met at once, here as in the time, cycle and cursor cases.
      return a.m_Max < Truncated(v) ? 1 : 0;
    case PARVEL_STOP_TIME:
      // Seconds become milliseconds: 2.5 gives 2500. The unsigned difference stays right when the
      // clock wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
      return static_cast<uint32_t>(m_Clock->Now() - m_StartTime) < Truncated(v * 1000) ? 1 : 0;
    case PARVEL_STOP_CYCLES:
      // Compared as doubles, which hold each 32-bit count exactly where a float would round above
      // 2^24.
      return static_cast<double>(a.m_ReadCount) < std::trunc(static_cast<double>(v)) ? 1 : 0;
    case PARVEL_STOP_MANUAL:
      return 1;
    case PARVEL_STOP_SINGLE_SHOT:
      // Reads as finished from the start, so the caller must do its one ReadData without waiting
      // for a nonzero answer here.
      return 0;
    case PARVEL_STOP_CURSOR:
      return a.m_CursorCount < Truncated(v) ? 1 : 0;
    default:
      // SetStopCondition does not check the index; an unknown one runs like the manual stop.
      return 1;
  }
}

int CParvel::ClearData() {
  // The sums may be in use by the worker, so they are not zeroed here; the next StartCycle takes
  // the request.
  m_Ctrl.m_ResetRequest.store(1);
  return 1;
}

// Measures one fresh single-sweep cycle and returns the sum of its channels, not scaled by time.
// The accumulated histogram is lost.
int CParvel::GetCountingRate(int* rate) {
  m_Ctrl.m_ResetRequest.store(1);
  SetGateTimeFromRange();
  m_Ctrl.Configure(static_cast<int>(GetChannelCount()), 1);
  // A cycle still running (a cable check that gave up waiting) owns the
  // device and its buffers: this read fails and leaves them to it.
  if (m_Ctrl.StartCycle() != 1) return 0;
  WaitWhileRunning();
  int result = 0;
  int n = 0;
  if (m_Ctrl.State() == PARVEL_STATE_DATA && m_Ctrl.CopyHistogram(&n) == 1) {
    // 64 bits, since thousands of 32-bit counts can exceed 32 bits; the result is then capped at
    // INT_MAX.
    int64_t total = 0;
    const uint32_t* t = m_Ctrl.Transfer();
    for (int i = 0; i < std::min(n, kParvelTransferSize); ++i) total += t[i];
    if (rate) *rate = static_cast<int>(std::min<int64_t>(total, INT_MAX));
    result = 1;
  }
  // Closed again so that the next fresh accumulation can open the device.
  if (m_Ctrl.HasDevice()) m_Ctrl.StopAndClose(0);
  return result;
}

int CParvel::ReadData(double* data, int count) {
  if (m_Ctrl.StartCycle() != 1) return 0;
  WaitWhileRunning();
  // IDLE after the wait means the cycle failed or nothing has been accumulated; data is left
  // unwritten.
  if (m_Ctrl.State() == PARVEL_STATE_IDLE) return 0;
  const int r = CopyAccumulated(data, count > 0 ? static_cast<unsigned>(count) : 0u);
  m_LastReadCount = count;
  return r;
}

double CParvel::LastFrameSum() const { return m_Ctrl.m_Acquire.LastFrameSum(); }

// Copies the smallest of count, the configured channels and the transfer size. Elements of data
// beyond that keep their old contents, and the result is 1 even for a null data.
int CParvel::CopyAccumulated(double* data, unsigned count) {
  int n = 0;
  m_Ctrl.CopyHistogram(&n);
  if (!data) return 1;
  const unsigned limit = std::min<unsigned>(count, static_cast<unsigned>(std::min(n, kParvelTransferSize)));
  const uint32_t* t = m_Ctrl.Transfer();
  for (unsigned i = 0; i < limit; ++i) data[i] = static_cast<double>(t[i]);
  return 1;
}

int64_t CParvel::GetChannelCount() { return ParvelChannelsOfCode(m_Data.NumberOfGate); }

double CParvel::GetTimeRange() {
  // The span from the first channel to the last, hence one less than the count: 512 channels at
  // factor 1 give 511 x 50 = 25550 ns.
  return static_cast<double>(GetChannelCount() - 1) * ParvelGateFactor(m_Data.TimeRange) * 50.0;
}

void CParvel::GetTimeRangeList(std::vector<std::string>* names) { GetParvelTimeRangeNames(m_Data.NumberOfGate, names); }

void CParvel::GetChannelCountList(std::vector<std::string>* names) {
  if (names) names->assign(std::begin(kChannelNames), std::end(kChannelNames));
}

int CParvel::GetStopConditionList(std::vector<std::string>* names, std::vector<std::string>* units,
                                  std::vector<int>* valueFlags) {
  boards::ListStops(*Description().StopsOf(0), names, units, valueFlags);
  return 1;
}

void CParvel::GetStopCondition(STOP_CONDITION* out) {
  if (out) *out = m_Data.StopCondition;
}

// The setters keep the low byte, clamped into the board's tables.
int CParvel::SetTimeRangeIndex(int index) {
  // The mask comes first, so -1 turns into 255 and then 8, the last range, rather than the first.
  m_Data.TimeRange = std::min(index & 0xFF, kParvelTimeRanges - 1);
  return 1;
}

int CParvel::SetChannelIndex(int index) {
  m_Data.NumberOfGate = std::clamp(index & 0xFF, 1, kMaxChannelIndex);
  return 1;
}

int CParvel::SetStopCondition(const STOP_CONDITION* condition) {
  if (condition) m_Data.StopCondition = *condition;
  return 1;
}

// With a null setup the acquisition values go to a local and are dropped, but the member records
// and the board name are still replaced.
int CParvel::ReadSettings(const std::string& iniPath, CParvelData* setup) {
  CParvelData local;
  CParvelData& d = setup ? *setup : local;
  const CTesselIO io(iniPath);
  m_BoardName = res::LoadString(kNameId);
  io.ReadInt("Parvel-Parvel", "DummyMode", &m_DummyMode);
  io.ReadString("Parvel-Parvel", "RegistryName", m_BoardName);
  io.ReadInt("Parvel-Parvel", "EnableMultiMeas", &m_EnableMultiMeas);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < kParvelTimeRanges; ++j)
      io.ReadInt("Parvel-Parvel", Key("AdjustIntegCount%d_%d", i, j).c_str(), &m_AdjustIntegCount[i][j]);

  // Takes any integer, as the clamp at the end pulls it into range: 9 becomes 7. A time range of 9
  // is ignored instead.
  ReadIndex(io, "Parvel-Setup", "NumberOfGate", INT_MIN, INT_MAX, &d.NumberOfGate);
  ReadIndex(io, "Parvel-Setup", "TimeRange", 0, kParvelTimeRanges - 1, &d.TimeRange);
  io.ReadInt("Parvel-Setup", "StopConditionIndex", &d.StopCondition.Condition);
  io.ReadFiniteFloat("Parvel-Setup", "StopConditionValue", &d.StopCondition.Value);

  io.ReadInt("ScanSetting", "EndWavelength0", &m_SetupData.EndWavelength);
  io.ReadInt("ScanSetting", "StartWavelength0", &m_SetupData.StartWavelength);
  io.ReadInt("ScanSetting", "Filter0", &m_SetupData.Filter);
  ReadIndex(io, "ScanSetting", "Frequency", 0, kParvelFrequencies - 1, &m_SetupData.Frequency);
  ReadIndex(io, "ScanSetting", "Timerange", 0, kParvelTimeRanges - 1, &m_SetupData.Timerange);
  ReadIndex(io, "ScanSetting", "TriggerNo", 0, kParvelTriggerNumbers - 1, &m_SetupData.TriggerNo);
  io.ReadInt("ScanSetting", "WavelengthOffset", &m_SetupData.WavelengthOffset);
  // Must follow the read of TriggerNo: index 2 gives 5 sweeps per cycle.
  d.TriggerCount = ParvelTriggerNumber(m_SetupData.TriggerNo);

  io.ReadInt("ParvelAdjustData", "IntegrationTimes", &m_AdjustData.IntegrationTimes);
  io.ReadFiniteDouble("ParvelAdjustData", "MaxCountingRate", &m_AdjustData.MaxCountingRate);
  io.ReadFiniteDouble("ParvelAdjustData", "MaxCountToleranceUpper", &m_AdjustData.MaxCountToleranceUpper);
  io.ReadFiniteDouble("ParvelAdjustData", "MaxCountToleranceLower", &m_AdjustData.MaxCountToleranceLower);
  // Also covers a missing key: the default 0 becomes 4, that is 512 channels.
  d.NumberOfGate = std::clamp(d.NumberOfGate, kMinChannelIndex, kMaxChannelIndex);
  return 1;
}

// Mirrors ReadSettings key for key, so a new setting needs a line in both. TriggerCount is not
// written because it is derived from TriggerNo.
int CParvel::WriteSettings(const std::string& iniPath, const CParvelData* setup) {
  // A board never initialised has no settings file: nothing goes to a shared profile.
  if (iniPath.empty() || !setup) return 0;
  CTesselIO io(iniPath, CTesselIO::Mode::Batch);
  io.WriteInt("Parvel-Parvel", "DummyMode", m_DummyMode);
  io.WriteString("Parvel-Parvel", "RegistryName", m_BoardName);
  io.WriteInt("Parvel-Parvel", "EnableMultiMeas", m_EnableMultiMeas);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < kParvelTimeRanges; ++j)
      io.WriteInt("Parvel-Parvel", Key("AdjustIntegCount%d_%d", i, j).c_str(), m_AdjustIntegCount[i][j]);

  io.WriteInt("Parvel-Setup", "NumberOfGate", setup->NumberOfGate);
  io.WriteInt("Parvel-Setup", "TimeRange", setup->TimeRange);
  io.WriteInt("Parvel-Setup", "StopConditionIndex", setup->StopCondition.Condition);
  io.WriteFloat("Parvel-Setup", "StopConditionValue", setup->StopCondition.Value);

  io.WriteInt("ScanSetting", "EndWavelength0", m_SetupData.EndWavelength);
  io.WriteInt("ScanSetting", "StartWavelength0", m_SetupData.StartWavelength);
  io.WriteInt("ScanSetting", "Filter0", m_SetupData.Filter);
  io.WriteInt("ScanSetting", "Frequency", m_SetupData.Frequency);
  io.WriteInt("ScanSetting", "Timerange", m_SetupData.Timerange);
  io.WriteInt("ScanSetting", "TriggerNo", m_SetupData.TriggerNo);
  io.WriteInt("ScanSetting", "WavelengthOffset", m_SetupData.WavelengthOffset);

  io.WriteInt("ParvelAdjustData", "IntegrationTimes", m_AdjustData.IntegrationTimes);
  io.WriteDouble("ParvelAdjustData", "MaxCountingRate", m_AdjustData.MaxCountingRate);
  io.WriteDouble("ParvelAdjustData", "MaxCountToleranceUpper", m_AdjustData.MaxCountToleranceUpper);
  io.WriteDouble("ParvelAdjustData", "MaxCountToleranceLower", m_AdjustData.MaxCountToleranceLower);
  return io.Commit();
}

// Runs one single-sweep cycle and waits about a second for it. A failed cycle ends IDLE and means
// not connected; one that delivered data, or is still running at the deadline, counts as
// connected.
bool CParvel::CheckConnection() {
  const uint32_t t0 = m_Clock->Now();
  m_Ctrl.m_ResetRequest.store(1);
  m_Ctrl.Configure(static_cast<int>(GetChannelCount()), 1);
  if (m_Ctrl.StartCycle() != 1) return false;
  m_Clock->Sleep(kPollMs);
  bool ended = false;
  while (static_cast<uint32_t>(m_Clock->Now() - t0) < kCheckDeadlineMs) {
    // Sampled before the sleep, so a cycle that ends during the last sleep leaves ended false.
    // CloseWhenCycleEnds covers that case by closing at once when nothing runs.
    ended = m_Ctrl.State() != PARVEL_STATE_RUNNING;
    m_Clock->Sleep(kPollMs);
    if (ended) break;
  }
  const bool connected = m_Ctrl.State() != PARVEL_STATE_IDLE;
  if (ended) {
    m_Ctrl.StopAndClose(0);
    WaitWhileRunning();
  } else {
    // The cycle still runs: it closes the device when it ends, so the next
    // fresh accumulation can open it again.
    m_Ctrl.CloseWhenCycleEnds();
  }
  return connected;
}
