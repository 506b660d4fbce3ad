/*
 * Puts a TDC module, driven through m_Ctrl, behind the counting board interface. Initialize reads
 * the settings, loads the module's parameters and connects over USB; Terminate writes the settings
 * back if an Initialize has succeeded. In between, the range, binning and stop condition live in
 * m_Ctrl.m_Setup, which the setters change and the time calculations read. Driver callbacks are
 * plain functions that find the board through a global pointer set by the constructor. In dummy
 * mode the signal counters are random numbers instead of module readings.
 */
#include "app/boards/TDC.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstring>

#include "app/data/TesselIO.h"
#include "app/data/TimingSetting.h"
#include "app/resources/StringTable.h"
#include "platform/core/numconv.h"

namespace {
constexpr unsigned kRegistryNameDefault = 32001;  // "Quillon-01"
constexpr int kTextCap = 4096;                    // longest transaction line taken from the library

// The board that driver callbacks are passed to: the one constructed last, or null when that one
// is gone. It is atomic so that a callback on another thread reads either a valid value or null.
std::atomic<CTDC*> g_TDC{nullptr};

void DetachCallback(void* context, void*) {
  if (CTDC* tdc = g_TDC.load()) tdc->OnDeviceDetached(context);
}

void InterruptCallback(int code, const char* text, int length) {
  if (CTDC* tdc = g_TDC.load()) tdc->OnDriverMessage(code, text, length);
}

// Leaves value untouched and returns 0 when the key cannot be read, so callers set the default
// beforehand.
int ReadIntAsText(const CTesselIO& io, const char* section, const char* key, int32_t* value) {
  std::string text;
  if (!io.ReadRaw(section, key, text)) return 0;
  *value = plat::AtoL(text.c_str());
  return 1;
}
}  // namespace

CTDC* TheTDC() { return g_TDC.load(); }

// ----------------------------------------------------------- adjust data

int CTDCAdjustData::ReadIni(const std::string& path, const char* section) {
  const CTesselIO io(path);
  io.ReadInt(section, "IntegrationTimes", &m_IntegrationTimes);
  io.ReadFiniteDouble(section, "MaxCountingRate", &m_MaxCountingRate);
  // Read into a local first, so that a stored zero or negative base leaves the present one in
  // place.
  double base = m_BaseTimeCh;
  if (io.ReadFiniteDouble(section, "BaseTimeCh", &base)) {
    // The target count divides by it.
    if (base > 0.0) m_BaseTimeCh = base;
  }
  io.ReadFiniteDouble(section, "MaxCountToleranceUpper", &m_MaxCountToleranceUpper);
  io.ReadFiniteDouble(section, "MaxCountToleranceLower", &m_MaxCountToleranceLower);
  return 1;
}

int CTDCAdjustData::WriteIni(const std::string& path, const char* section) const {
  CTesselIO io(path, CTesselIO::Mode::Batch);
  io.WriteInt(section, "IntegrationTimes", m_IntegrationTimes);
  io.WriteDouble(section, "MaxCountingRate", m_MaxCountingRate);
  io.WriteDouble(section, "BaseTimeCh", m_BaseTimeCh);
  io.WriteDouble(section, "MaxCountToleranceUpper", m_MaxCountToleranceUpper);
  io.WriteDouble(section, "MaxCountToleranceLower", m_MaxCountToleranceLower);
  return io.Commit();
}

// ------------------------------------------------------------------ board

CTDC::CTDC(IBoardHost* host, IBoardClock* clock)
    : CCountingBoard(BOARD_KIND_TDC), m_Host(host), m_Clock(clock ? clock : &SystemBoardClock()) {
  // Defaults for every range, in place before ReadSettings goes through the numbered keys.
  std::fill(std::begin(m_AdjustIntegCount), std::end(m_AdjustIntegCount), 100);
  std::fill(std::begin(m_CountingRateWarning), std::end(m_CountingRateWarning), 0.05);
  std::fill(std::begin(m_CountingRateWarningIntegCount), std::end(m_CountingRateWarningIntegCount), 1);
  m_Ctrl.SetHost(host);
  m_Ctrl.SetClock(m_Clock);
  // Published last, so a callback arriving from now on finds the host and clock already set.
  g_TDC.store(this);
}

CTDC::~CTDC() {
  // The exchange clears the pointer only if it still names this board, so destroying an older
  // board does not unhook a newer one. It needs a variable of its own because a failed exchange
  // overwrites the expected value.
  CTDC* self = this;
  g_TDC.compare_exchange_strong(self, nullptr);
}

// The window also serves as the callback context, and Initialize connects to a real module only
// when that context is set. Call this before Initialize, or the connection is not attempted.
void CTDC::SetNotifyWindow(plat::HWND window, uint32_t message) {
  m_NotifyWnd = window;
  m_NotifyMessage = message;
  m_NotifyContext = window;
}

int CTDC::ReadSettings(const std::string& settingsPath) {
  const CTesselIO io(settingsPath);
  io.ReadInt(kSectionTDC, "DummyMode", &m_DummyMode);
  m_BoardName = res::LoadString(kRegistryNameDefault);
  io.ReadString(kSectionTDC, "RegistryName", m_BoardName);
  io.ReadInt(kSectionTDC, "EnableMultiMeas", &m_EnableMultiMeas);
  for (int i = 0; i < kRanges; ++i) {
    io.ReadInt(kSectionTDC, plat::Format("AdjustIntegCount_%02d", i).c_str(), &m_AdjustIntegCount[i]);
    io.ReadFiniteDouble(kSectionTDC, plat::Format("CountingRateWarning_%02d", i).c_str(), &m_CountingRateWarning[i]);
    io.ReadInt(kSectionTDC, plat::Format("CountingRateWarningIntegCount_%02d", i).c_str(),
               &m_CountingRateWarningIntegCount[i]);
  }
  std::string text;
  double seconds = 0.0;
  if (io.ReadRaw(kSectionTDC, "RateInterval", text)) seconds = plat::AtoF(text.c_str());
  // Written as a negation so that NaN also falls back to 0.1. A missing key leaves 0.0 and thus
  // gives 100 ms; "0.25" gives 250 ms. The cap of 2e6 seconds becomes 2,000,000,000 ms, which
  // still fits in 32 bits.
  if (!(seconds >= 0.1)) seconds = 0.1;
  m_RateIntervalMs = static_cast<int32_t>(std::min(seconds, 2e6) * 1000 + 0.5);
  io.ReadInt(kSectionTDC, "CountingRateDebug", &m_CountingRateDebug);
  io.ReadInt(kSectionTDC, "MultistopLightAdjustMethod", &m_MultistopLightAdjustMethod);

  CTDCSetupData& s = m_Ctrl.m_Setup;
  int32_t channelSelect = s.m_Info.channelSelect;
  io.ReadInt(kSectionSetup, "ChannelSelect", &channelSelect);
  // The binning index picks one of four divisors, here and in the library.
  s.m_Info.channelSelect = (channelSelect >= 0 && channelSelect <= 3) ? channelSelect : 0;
  io.ReadInt(kSectionSetup, "TimeRange", &s.m_Info.timeRangeIndex);
  m_RawTimeRange = s.m_Info.timeRangeIndex;
  io.ReadInt(kSectionSetup, "StopConditionIndex", &s.m_Info.stopConditionIndex);
  io.ReadFiniteFloat(kSectionSetup, "StopConditionValue", &s.m_Info.stopConditionValue);
  // One stored value fills every m_DataUpdate slot; WriteSettings saves slot 0 back under the same
  // key, so differences between slots do not survive a restart.
  int32_t startTimes = 100;
  ReadIntAsText(io, kSectionSetup, "StartTimes", &startTimes);
  std::fill(std::begin(s.m_DataUpdate), std::end(s.m_DataUpdate), startTimes);
  s.m_StartTimesMode = 1;
  ReadIntAsText(io, kSectionSetup, "StartTimesMode", &s.m_StartTimesMode);
  s.m_StartTimesMin = 10;
  ReadIntAsText(io, kSectionSetup, "StartTimesMin", &s.m_StartTimesMin);
  int32_t wavelengthOffset = 0;
  ReadIntAsText(io, kSectionSetup, "WavelengthOffset", &wavelengthOffset);
  s.m_Quillon01Setup = 0;
  ReadIntAsText(io, kSectionSetup, "Quillon01Setup", &s.m_Quillon01Setup);
  // The whole array is cleared before the offset goes into its slot; the other way round the
  // offset would be lost.
  std::fill(std::begin(s.m_Leading), std::end(s.m_Leading), 0);
  s.m_Leading[CTDCSetupData::kWavelengthOffset] = wavelengthOffset;
  s.m_Factor = 1.0;
  s.m_DataUpdateMode = 0;
  m_AdjustData.ReadIni(settingsPath, kSectionAdjust);
  return 1;
}

int CTDC::WriteSettings(const std::string& settingsPath) {
  if (settingsPath.empty()) {
    // Never initialised: there is no settings file of ours to write.
    if (m_Host) m_Host->WriteLog("TDC: settings not written (no settings file)");
    return 0;
  }
  CTesselIO io(settingsPath, CTesselIO::Mode::Batch);
  io.WriteInt(kSectionTDC, "DummyMode", m_DummyMode);
  io.WriteString(kSectionTDC, "RegistryName", m_BoardName);
  io.WriteInt(kSectionTDC, "EnableMultiMeas", m_EnableMultiMeas);
  // Per-range values are written only for the ranges the module's parameters define. Until those
  // are loaded the count is 0 and none of these keys is written.
  const int loaded = m_ParamLoaded ? m_Ctrl.TimeRangeCount() : 0;
  for (int i = 0; i < loaded; ++i)
    io.WriteInt(kSectionTDC, plat::Format("AdjustIntegCount_%02d", i).c_str(), m_AdjustIntegCount[i]);
  for (int i = 0; i < loaded; ++i)
    io.WriteDouble(kSectionTDC, plat::Format("CountingRateWarning_%02d", i).c_str(), m_CountingRateWarning[i]);
  for (int i = 0; i < loaded; ++i)
    io.WriteInt(kSectionTDC, plat::Format("CountingRateWarningIntegCount_%02d", i).c_str(),
                m_CountingRateWarningIntegCount[i]);
  io.WriteDouble(kSectionTDC, "RateInterval", m_RateIntervalMs / 1000.0);
  io.WriteInt(kSectionTDC, "CountingRateDebug", m_CountingRateDebug);
  io.WriteInt(kSectionTDC, "MultistopLightAdjustMethod", m_MultistopLightAdjustMethod);
  const CTDCSetupData& s = m_Ctrl.m_Setup;
  io.WriteInt(kSectionSetup, "ChannelSelect", s.m_Info.channelSelect);
  io.WriteInt(kSectionSetup, "TimeRange", s.m_Info.timeRangeIndex);
  io.WriteInt(kSectionSetup, "StopConditionIndex", s.m_Info.stopConditionIndex);
  io.WriteFloat(kSectionSetup, "StopConditionValue", s.m_Info.stopConditionValue);
  io.WriteInt(kSectionSetup, "StartTimes", s.m_DataUpdate[0]);
  io.WriteInt(kSectionSetup, "StartTimesMode", s.m_StartTimesMode);
  io.WriteInt(kSectionSetup, "StartTimesMin", s.m_StartTimesMin);
  io.WriteInt(kSectionSetup, "WavelengthOffset", s.WavelengthOffset());
  io.WriteInt(kSectionSetup, "Quillon01Setup", s.m_Quillon01Setup);
  const int status = io.Commit();
  // WriteIni stands first in the condition so that the adjust section is written even when the
  // commit above failed; the result is 1 only if both succeeded.
  return (m_AdjustData.WriteIni(settingsPath, kSectionAdjust) && status) ? 1 : 0;
}

// Returns 1 at once when already initialized. The order matters: the settings supply the stored
// range and the dummy flag, and m_Ctrl.Initialize must succeed before the range limits can be read
// from m_Param.
int CTDC::Initialize() {
  if (m_Initialized) return 1;
  m_Ctrl.m_DeviceLost = 0;
  m_SettingsPath = m_Host ? m_Host->SettingsPath() : std::string();
  ReadSettings(m_SettingsPath);
  if (m_DummyMode) m_Ctrl.m_Dummy = 1;
  if (!m_Ctrl.Initialize(this)) return 0;
  m_ParamLoaded = true;

  const int range = StartTimeRange(m_Ctrl.m_Setup.m_Info.timeRangeIndex, m_Ctrl.m_Param->LowerTimeRange,
                                   m_Ctrl.m_Param->UpperTimeRange);
  // The index is held at 0 while the module is opened and connected; the chosen range goes in
  // afterwards, whether or not that succeeded.
  m_Ctrl.m_Setup.m_Info.timeRangeIndex = 0;

  int opened = 0;
  if (m_Ctrl.OpenUsb() && !m_DummyMode && m_NotifyContext) {
    m_Ctrl.CallOr(0, &CTDCData::m_TDC_SetCallbackDAttatch, m_NotifyContext, &DetachCallback);
    const int cb = m_Ctrl.Call(&CTDCData::m_TDC_SetCallbackInterrupt, &InterruptCallback);
    // Each step depends on the one before: the message callback was accepted with status 0, no
    // acquisition is running, the slot opens, and only then is the connection made.
    if (cb == 0 && !m_Ctrl.IsAcquiring() && m_Ctrl.OpenSlot()) opened = m_Ctrl.Connect(0);
  }
  m_Ctrl.m_Setup.m_Info.timeRangeIndex = range;
  m_RawTimeRange = range;
  // Dummy mode passes through here too, since opened stays 0, yet it counts as initialized below.
  // m_ParamLoaded stays true, so the range lists keep working.
  if (!opened) {
    m_Ctrl.CloseUsb(false);
    m_Ctrl.Uninitialize();
  }
  m_Initialized = m_DummyMode ? 1 : opened;
  // Lets Terminate write the settings; a board that never started leaves the file alone.
  if (m_Initialized) m_Opened = 1;
  return m_Initialized;
}

// With limits 2 and 10, a stored 5 stays 5, while 12 first becomes 0 and is then raised to 2.
int CTDC::StartTimeRange(int range, int lower, int upper) {
  // Inside the selectable ranges [lower, upper - 1]: a stored range at or
  // above the upper limit starts at the lowest selectable one.
  lower = std::max(lower, 0);
  if (range >= upper) range = 0;
  if (range < lower) range = lower;
  // Reached with a range too high only when the lower limit is not below the upper one. Limits 5
  // and 3 give 2, and an upper limit of 0 gives 0.
  if (range >= upper) range = std::max(upper - 1, 0);
  return range;
}

int CTDC::Terminate() {
  if (m_Opened == 1) WriteSettings(m_SettingsPath);
  m_Ctrl.Uninitialize();
  return 1;
}

int CTDC::StartMeasurement(int bContinue, int bResetCycles) {
  return m_Ctrl.MeasureStart(bContinue != 0, bResetCycles != 0);
}
int CTDC::StopMeasurement() { return m_Ctrl.MeasureStop(); }
int CTDC::IsMeasuring() { return m_Ctrl.IsMeasuring(); }
int CTDC::ClearData() {
  m_Ctrl.ClearData();
  return 1;
}
int CTDC::GetCountingRate(int* rate) { return m_Ctrl.GetCountingRate(rate); }
int CTDC::ReadData(double* data, int count) { return m_Ctrl.ReadData(data, count); }
int64_t CTDC::GetChannelCount() { return m_Ctrl.GetChannelCount(); }
double CTDC::GetTimeRange() { return GetTimeRangeOf(m_Ctrl.m_Setup.m_Info.timeRangeIndex); }

void CTDC::GetTimeRangeList(std::vector<std::string>* names) {
  if (!names || !m_ParamLoaded) return;
  names->clear();
  for (int i = 0; i < m_Ctrl.TimeRangeCount(); ++i) names->push_back(m_Ctrl.TimeRangeName(i));
}

void CTDC::GetChannelCountList(std::vector<std::string>* names) {
  if (!names) return;
  // The list depends on the current time range: its channel count is divided by each bin divisor,
  // dropping remainders. A range without channels adds nothing.
  const int64_t channels = m_Ctrl.RangeChannels(m_Ctrl.m_Setup.m_Info.timeRangeIndex);
  if (channels == 0) return;
  for (int d : CTDCCtrl::kBinDivisors) names->push_back(plat::Format("%" PRId64, channels / d));
}

// Lists the stop conditions for the measure mode of the current range. The result is 0 when a list
// was made but also when an argument is null; a mode without a stop table gives mode - 2 and
// leaves the lists empty.
int CTDC::GetStopConditionList(std::vector<std::string>* names, std::vector<std::string>* units,
                               std::vector<int>* valueFlags) {
  if (!names || !units || !valueFlags) return 0;
  names->clear();
  units->clear();
  valueFlags->clear();
  // This query can change the setup: a range index outside the table is reset to 0 so that a mode
  // can be found for it.
  if (!m_Ctrl.IsRangeInTable(m_Ctrl.m_Setup.m_Info.timeRangeIndex)) m_Ctrl.m_Setup.m_Info.timeRangeIndex = 0;
  const int mode = m_Ctrl.ModeOf(m_Ctrl.m_Setup.m_Info.timeRangeIndex);
  const boards::StopTable* table = Description().StopsOf(mode);
  if (table == nullptr) return mode - 2;
  boards::ListStops(*table, names, units, valueFlags);
  return 0;
}

int CTDC::GetTimeRangeIndex() { return m_Ctrl.m_Setup.m_Info.timeRangeIndex; }
int CTDC::GetChannelIndex() { return m_Ctrl.m_Setup.m_Info.channelSelect; }

void CTDC::GetStopCondition(STOP_CONDITION* out) {
  if (!out) return;
  out->Condition = m_Ctrl.m_Setup.m_Info.stopConditionIndex;
  out->Value = m_Ctrl.m_Setup.m_Info.stopConditionValue;
}

// The setup keeps only the low byte, while m_RawTimeRange keeps the index as given: 258 is stored
// as 2 and -1 as 255. The index is not checked against the range table here; the time calculations
// do that and return 0.0 for one outside it.
int CTDC::SetTimeRangeIndex(int index) {
  m_Ctrl.m_Setup.m_Info.timeRangeIndex = index & 0xFF;
  m_RawTimeRange = index;
  return 1;
}

int CTDC::SetStopCondition(const STOP_CONDITION* condition) {
  if (!condition) return 0;
  m_Ctrl.m_Setup.m_Info.stopConditionIndex = condition->Condition;
  m_Ctrl.m_Setup.m_Info.stopConditionValue = condition->Value;
  return 1;
}

// Masked to a byte but not limited to the four binnings; GetMeasureTimeRange returns 0.0 for an
// index above 3.
int CTDC::SetChannelIndex(int index) {
  m_Ctrl.m_Setup.m_Info.channelSelect = index & 0xFF;
  return 1;
}

int CTDC::GetMeasureMode() { return m_Ctrl.ModeOf(m_Ctrl.m_Setup.m_Info.timeRangeIndex); }
int CTDC::GetMeasureModeOf(int timeRangeIndex) { return m_Ctrl.ModeOf(timeRangeIndex); }

// -------------------------------------------------------------- TDC only

int CTDC::ReadModuleParameters() {
  m_Ctrl.m_DeviceLost = 0;
  if (m_Ctrl.Initialize(this)) m_ParamLoaded = true;
  m_Ctrl.Uninitialize();
  return 1;
}

// Tries a full connect and disconnect and reports whether the connect step returned 0. DummyMode
// is read straight from the settings file, so the answer does not depend on an earlier
// ReadSettings; a dummy board counts as connected.
bool CTDC::CheckConnection() {
  const std::string path = m_Host ? m_Host->SettingsPath() : std::string();
  int32_t dummy = 0;
  CTesselIO(path).ReadInt(kSectionTDC, "DummyMode", &dummy);
  if (dummy) return true;
  if (!m_Ctrl.Bind()) return false;
  bool ok = false;
  // The fallback of -1 makes a call that could not be made look like a negative slot, so the
  // connection steps are skipped.
  const int64_t slot = m_Ctrl.CallOr<int64_t>(-1, &CTDCData::m_TDC_InitializeUSB);
  if (slot >= 0) {
    m_Ctrl.Call(&CTDCData::m_TDC_Open, slot);
    ok = m_Ctrl.Call(&CTDCData::m_TDC_ConnectON) == 0;
    // These run even when connecting failed, undoing the steps in reverse order.
    m_Ctrl.Call(&CTDCData::m_TDC_ConnectOFF);
    m_Ctrl.Call(&CTDCData::m_TDC_Close);
    m_Ctrl.Call(&CTDCData::m_TDC_UninitializeUSB, slot);
  }
  m_Ctrl.Uninitialize();
  return ok;
}

// Full width of a range: units per channel times the mode's bin width times the unbinned channel
// count. With 4 units, a width of 0.5 and 1000 channels the result is 2000. Without parameters or
// channels it is 0.0.
double CTDC::GetTimeRangeOf(int index) {
  if (!m_ParamLoaded || m_Ctrl.RangeChannels(index) == 0) return 0.0;
  const TDC_PARAMETER& p = *m_Ctrl.m_Param;
  return static_cast<double>(p.TimeRangeUnitsPerChannel[index]) * m_Ctrl.BinWidthOfMode(p.TimeRangeMode[index]) *
         static_cast<double>(m_Ctrl.RangeChannels(index));
}

// Divides the full range by the binned channel count. A range of 2000 over 1000 channels with a
// divisor of 2 leaves 500 channels of 4 each.
double CTDC::GetTimePerChannel(int binIndex, int timeRangeIndex) {
  if (binIndex < 0 || binIndex > 3 || !m_ParamLoaded || !m_Ctrl.IsRangeInTable(timeRangeIndex)) return 0.0;
  const int64_t channels = m_Ctrl.RangeChannels(timeRangeIndex) / CTDCCtrl::kBinDivisors[binIndex];
  if (channels <= 0) return 0.0;
  return GetTimeRangeOf(timeRangeIndex) / static_cast<double>(channels);
}

// Gives the width of one binned channel at the current settings, not of the whole range: a divisor
// of 2, 4 units and a bin width of 0.5 give 4. Dummy mode uses a fixed bin width of 10.
double CTDC::GetMeasureTimeRange() {
  const int range = m_Ctrl.m_Setup.m_Info.timeRangeIndex;
  const int bin = m_Ctrl.m_Setup.m_Info.channelSelect;
  if (!m_Ctrl.IsRangeInTable(range) || bin < 0 || bin > 3) return 0.0;
  const int mode = m_Ctrl.ModeOf(range);
  if (mode < 0 || mode >= kMeasureModeCount) return 0.0;
  const double width = m_DummyMode ? 10.0 : m_Ctrl.BinWidthOfMode(mode);
  return CTDCCtrl::kBinDivisors[bin] * static_cast<double>(m_Ctrl.m_Param->TimeRangeUnitsPerChannel[range]) * width;
}

// Copies field by field and leaves m_Info alone, so the current range, binning and stop condition
// stay as they are. A field added to CTDCSetupData must be added here too, whereas GetSetupData
// picks it up through its whole-object copy.
void CTDC::SetSetupData(const CTDCSetupData& data) {
  CTDCSetupData& s = m_Ctrl.m_Setup;
  std::copy(std::begin(data.m_Leading), std::end(data.m_Leading), std::begin(s.m_Leading));
  std::copy(std::begin(data.m_DataUpdate), std::end(data.m_DataUpdate), std::begin(s.m_DataUpdate));
  s.m_Factor = data.m_Factor;
  s.m_DataUpdateMode = data.m_DataUpdateMode;
  s.m_StartTimesMode = data.m_StartTimesMode;
  s.m_StartTimesMin = data.m_StartTimesMin;
  s.m_Quillon01Setup = data.m_Quillon01Setup;
}

void CTDC::GetSetupData(CTDCSetupData& data) {
  // The caller's own m_Info is set aside and put back, because the assignment below overwrites the
  // whole object.
  const TDC_MEASURE_INFO keep = data.m_Info;
  const CTDCSetupData& s = m_Ctrl.m_Setup;
  data = s;
  data.m_Info = keep;
}

int CTDC::SetReverseData(int reverse) {
  m_Ctrl.m_Reverse = reverse;
  m_Clock->Sleep(100);
  return 0;
}

// Reads the four counters and turns the second and fourth into a ratio; the first and third are
// not used. The result is 0 on success and 5 when the counters could not be read.
int CTDC::GetSignalRates(double* ratio, unsigned offset, unsigned limit, int* overLimit) {
  if (overLimit) *overLimit = 0;
  // A module that failed its acquisition: no reading waits for it again.
  int gate = 0;
  if (!m_DummyMode) m_Ctrl.CallUnlessFault(0, &CTDCData::m_TDC_GetGatePort, &gate);
  int c1 = 0, c2 = 0, c3 = 0, c4 = 0;  // unread counters count as 0
  int result = 0;
  if (m_DummyMode) {
    DummyCounters(&c1, &c2, &c3, &c4);
  } else if (m_Ctrl.CallUnlessFault(5, &CTDCData::m_TDC_GetSignalRates, &c1, &c2, &c3, &c4) != 0) {
    result = 5;
  }
  if (result != 0) {
    // A failed reading gives no ratio rather than one from stale counters.
    if (ratio) *ratio = 0.0;
    return result;
  }
  // The gate port decides which input is the signal: with gate 1 the fourth counter is the signal
  // and the second the reference, otherwise the reverse. A gate that could not be read stays 0.
  const auto s = static_cast<unsigned>(gate == 1 ? c4 : c2);
  const auto r = static_cast<unsigned>(gate == 1 ? c2 : c4);
  // The limit applies to the raw count, before the offset is taken off.
  if (s > limit && overLimit) *overLimit = 1;
  if (ratio) {
    // A factor below 10 is itself the divisor; from 10 up the reference count is used instead.
    // With a signal of 1200 and an offset of 200, a factor of 2 gives 500, while a factor of 10
    // and a reference of 400 give 2.5. Testing against the offset first keeps the unsigned
    // subtraction from wrapping round.
    const double f = m_Ctrl.m_Setup.m_Factor;
    if (s <= offset)
      *ratio = 0.0;
    else if (f < 10.0)
      *ratio = (s - offset) / f;
    else
      *ratio = r == 0 ? 0.0 : static_cast<double>(s - offset) / r;
  }
  return 0;
}

// Turns the control's 1 for success into status 0, and anything else into 5. In dummy mode the
// control is not asked.
int CTDC::StopAcquisition() { return (m_DummyMode || m_Ctrl.MeasureStop() == 1) ? 0 : 5; }

int CTDC::SetStopConditionValue(STOP_CONDITION condition) {
  SetStopCondition(&condition);
  return 0;
}

int CTDC::SaveDebugData(const std::string& folder) { return m_Ctrl.SaveDebugData(folder); }
int CTDC::GetNumberOfCycle() { return m_Ctrl.GetNumberOfCycle(); }

int CTDC::SetStopConditionMode(int mode) {
  if (m_DummyMode) return 0;
  return m_Ctrl.Call(&CTDCData::m_TDC_SetStopConditionMode, mode);
}

// Only raises a request flag in the control, and only in the multi-stop mode on a real module. The
// result is 1 even when nothing was requested.
int CTDC::SetMultiStopEndFlag() {
  if (!m_DummyMode && GetMeasureMode() == TDC_MODE_I_MULTI) m_Ctrl.m_StopRequest = 1;
  return 1;
}

int CTDC::GatePort() {
  int gate = 0;
  if (!m_DummyMode) m_Ctrl.CallUnlessFault(0, &CTDCData::m_TDC_GetGatePort, &gate);
  return gate;
}

void CTDC::SetMeasuringTime(int tenths) {
  if (!m_DummyMode) m_Ctrl.CallOr(0, &CTDCData::m_TDC_SetTimeModeStopCondition, tenths);
}

// Reseeds from the clock on every call, so two calls at the same clock value give the same
// counters. A draw of 16384 makes x 250 and y 150; each rate is one above its count.
void CTDC::DummyCounters(int* startCount, int* startRate, int* stopCount, int* stopRate) {
  plat::SRand(m_Clock->Now());
  const int x = static_cast<int>(plat::Rand() / 32767.0 * 500);
  const int y = static_cast<int>(plat::Rand() / 32767.0 * 300);
  *startCount = x;
  *startRate = x + 1;
  *stopCount = y;
  *stopRate = y + 1;
}

bool CTDC::ReadSignalCounters(int* startCount, int* startRate, int* stopCount, int* stopRate) {
  if (m_DummyMode) {
    DummyCounters(startCount, startRate, stopCount, stopRate);
    return true;
  }
  // A module that failed its acquisition is not waited for again.
  return m_Ctrl.CallUnlessFault(5, &CTDCData::m_TDC_GetSignalRates, startCount, startRate, stopCount, stopRate) == 0;
}

// The result is the status the module wrote, or 0 when the call wrote none.
int CTDC::LastError() {
  int status = 0;
  m_Ctrl.CallOr(0, &CTDCData::m_TDC_GetTDCLastError, &status);
  return status;
}

// Runs the control's start-up and shutdown without setting m_ParamLoaded, unlike
// ReadModuleParameters. The lost mark is cleared first, as in Initialize.
void CTDC::ProbeTimeRanges() {
  m_Ctrl.m_DeviceLost = 0;
  if (m_Ctrl.Initialize(this)) m_Ctrl.Uninitialize();
}

// The first caller gets true; later ones get false until m_PreMeasurement is set back to 0.
bool CTDC::ClaimPreMeasurementDialog() {
  if (m_PreMeasurement != 0) return false;
  m_PreMeasurement = 1;
  return true;
}

void CTDC::OnDeviceDetached(void* /*context*/) {
  // Taken at entry: a second notice while the first is handled (the main
  // frame's handler runs dialogs) does nothing.
  if (m_Lost.exchange(1) != 0) return;
  // The module is disconnected and both marks are set before the window is told, so its handler
  // already finds the device marked as lost. The host's Bye comes last, after the window message.
  if (!m_DummyMode) m_Ctrl.Call(&CTDCData::m_TDC_ConnectOFF);
  m_Detached = 1;
  m_Ctrl.m_DeviceLost = 1;
  if (m_NotifyWnd && plat::IsWindow(m_NotifyWnd)) plat::SendMessage(m_NotifyWnd, m_NotifyMessage, 0, 0);
  if (m_Host) m_Host->Bye();
}

void CTDC::OnDriverMessage(int code, const char* text, int length) {
  if (m_Lost || code != 0 || !text || !m_Host) return;
  // A negative length becomes 0 and a longer one is cut to 4096. strnlen then stops at an earlier
  // terminator, so the text need not be terminated within its length.
  const size_t cap = static_cast<size_t>(std::clamp(length, 0, kTextCap));
  m_Host->WriteLog(std::string(text, strnlen(text, cap)));
}

// Changes the text in place and returns how many spaces were replaced: "12 4 " becomes "12040" and
// gives 2.
int CTDC::ReplaceSpacesWithZeros(std::string& text) {
  int n = 0;
  for (char& c : text) {
    if (c == ' ') {
      c = '0';
      ++n;
    }
  }
  return n;
}
