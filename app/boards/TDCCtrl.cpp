/*
 * Drives the counting module through its library, from loading to paged reads and stop, and keeps
 * the histogram they build. Initialize binds the entries and has the parameter block filled,
 * Connect or ApplySetup configures the module, then MeasureStart, repeated IsMeasuring calls and
 * MeasureStop run a measurement. Counts pass from m_PageBuffer through FoldRead into
 * m_AcquireInfo, and GetHistogram gives them out as doubles with an earlier histogram added. A
 * failed read or stop latches the module fault, which the polling methods test before asking more;
 * the next set-up or start clears it. In the dummy mode a thread makes an artificial frame instead
 * of a module read.
 */
#include "app/boards/TDCCtrl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>

#include "app/boards/TDC.h"
#include "app/data/RefusedSetting.h"
#include "app/data/TimingSetting.h"
#include "app/resources/StringTable.h"
#include "platform/core/log.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

namespace {
constexpr unsigned kDutyRatioError = 18000;
constexpr int kDutyReads = 10;
constexpr double kMeasTimeDivisor = 13.88888888888889;
constexpr uint32_t kDummyWaitMs = 100;
// What CallOr gives for an entry that is not bound, where 5 is a result.
constexpr int kUnboundEntry = -0x7fffffff;
// What CallUnlessFault gives once the module has failed.
constexpr int kFaulted = -0x7ffffffe;
// The library's settings file, beside the executable as the library is.
constexpr const char kModuleSettingsFile[] = "Quillon-01.ini";

// A stop value as the int it is compared with or sent as: truncated toward
// zero, held inside the int's range (0 for a value that is no number).
int TruncatedInt(double v) {
  // Only NaN differs from itself. Converting NaN or a value outside the int's range is undefined
  // in C++, so both are dealt with before the cast: 2.9 gives 2, -2.9 gives -2 and 3e9 gives
  // 2147483647.
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// A register line: a name of three characters, one separator and "0x" with
// seven hexadecimal digits.
bool IsRegisterLine(const std::string& line) {
  // "R07 0x00000D8" passes with its 13 characters; an eighth digit or a trailing blank fails on
  // the length alone. The first four characters are not examined.
  if (line.size() != 13 || line.compare(4, 2, "0x") != 0) return false;
  for (size_t i = 6; i < 13; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return false;
  return true;
}

// Stop conditions of the lists (the program's own index 5 follows mode 1's).
enum { kPeak = 0, kTime = 1 };

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// GCC compiles the function once per listed target and the choice is made at run time, so one
// binary also runs on processors without AVX2.
#define LVX_COPY_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LVX_COPY_CLONES
#endif

// uint32 to double through int32 and 2^31: exact, and vectorisable (AVX2
// where the processor has it).
LVX_COPY_CLONES void SumsToDoubles(const uint32_t* sum, double* data, size_t n) {
  // Flipping the top bit subtracts 2^31 in signed terms, and the addition puts it back: a sum of 5
  // becomes -2147483643 and then 5.0, and 0xFFFFFFFF becomes 2147483647 and then 4294967295.0.
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<int32_t>(sum[i] ^ 0x80000000u) + 2147483648.0;
}
}  // namespace

// ---------------------------------------------------------------- binding

bool CTDCData::Bind() {
  // A library that is already loaded is kept, so a second call only looks the entries up again.
  // True means that the library is loaded, not that each entry was found; BoundCount tells how
  // many pointers are set.
  if (!m_Library.IsLoaded()) {
    if (!m_Library.LoadBesideExecutable(kLibraryName)) return false;
  }
// The name serves three times: as the member's suffix, as the source of the pointer type through
// the global declaration, and as the text looked up in the library. A new entry in
// LVX_TDC_FUNCTIONS is thereby bound, cleared and counted without further code.
#define LVX_TDC_BIND(name) m_##name = m_Library.Function<decltype(&::name)>(#name);
  LVX_TDC_FUNCTIONS(LVX_TDC_BIND)
#undef LVX_TDC_BIND
  return true;
}

int CTDCData::Unbind() {
  // The pointers are cleared together with the library, because each would otherwise point into
  // unloaded code. Without a loaded library nothing happens and the result is still 1.
  if (m_Library.IsLoaded()) {
    m_Library.Free();
#define LVX_TDC_CLEAR(name) m_##name = nullptr;
    LVX_TDC_FUNCTIONS(LVX_TDC_CLEAR)
#undef LVX_TDC_CLEAR
  }
  return 1;
}

int CTDCData::BoundCount() const {
  int n = 0;
#define LVX_TDC_COUNT(name) n += m_##name != nullptr;
  LVX_TDC_FUNCTIONS(LVX_TDC_COUNT)
#undef LVX_TDC_COUNT
  return n;
}

// ------------------------------------------------------------ set-up data

int CTDCSetupData::GetDataUpdateCount() const {
  // The clamp keeps the mode a valid index of m_DataUpdate. Mode 1, and mode 0 with a non-zero
  // m_StartTimesMode, scale their entry: 2000 with a factor of 3 gives 6, which a m_StartTimesMin
  // of 10 raises to 10. The other cases use the entry as it stands.
  const int m = std::clamp(m_DataUpdateMode, 0, 2);
  int n;
  if (m == 1 || (m == 0 && m_StartTimesMode != 0)) {
    const double v = m_DataUpdate[m] / 1000.0 * m_Factor;
    // The value is limited before the cast, as an int cannot hold every double. An infinite or NaN
    // factor gives 0, so the minimum below decides.
    const int converted = std::isfinite(v) ? static_cast<int>(std::clamp(v, -2e9, 2e9)) : 0;
    n = std::max(converted, static_cast<int>(m_StartTimesMin));
  } else {
    n = m_DataUpdate[m];
  }
  // A count of 0 or below would divide by zero downstream and stop nothing.
  return std::max(n, 1);
}

// ------------------------------------------------------------- controller

CTDCCtrl::CTDCCtrl() : m_Param(std::make_unique<TDC_PARAMETER>()), m_Clock(&SystemBoardClock()) {
  // The zeroed block has a TimeRangeCount of 0, so the table of time ranges is empty until the
  // library has filled it. The two range limits set here stay in force when Initialize finds no
  // timing data at the host.
  std::memset(m_Param.get(), 0, sizeof(TDC_PARAMETER));
  m_Param->CommandRetryCount = 5;
  m_Param->UpperTimeRange = 100;
  m_Param->LowerTimeRange = 0;
  m_Param->MmodeOperationTime = 3000.0;
}

CTDCCtrl::~CTDCCtrl() {
  // The thread's function works on this object's members, so the object must not go away before
  // the thread has ended.
  if (m_Thread.Started()) m_Thread.Join();
}

bool CTDCCtrl::Bind() {
  std::lock_guard lock(m_LibraryLock);
  return m_Data.Bind();
}

void CTDCCtrl::Unbind() {
  // ReadPage holds the same lock during its library call, so the entries are not cleared in the
  // middle of a page read.
  std::lock_guard lock(m_LibraryLock);
  m_Data.Unbind();
}

void CTDCCtrl::Log(const std::string& line) {
  if (m_Host) m_Host->WriteLog(line);
}

// The count comes from the parameter block and bounds loops and indexes over arrays of
// TDC_MAX_RANGES entries, so it is not used unclamped.
int CTDCCtrl::TimeRangeCount() const { return std::clamp(m_Param->TimeRangeCount, 0, TDC_MAX_RANGES); }

int64_t CTDCCtrl::RangeChannels(int index) const {
  if (!IsRangeInTable(index)) return 0;
  const int64_t channels = m_Param->TimeRangeChannels[index];
  // 0 stands for "not usable" whether the index or the channel number is out of range, so callers
  // need a single test before they size a buffer.
  return channels >= 1 && channels <= static_cast<int64_t>(TDC_MAX_CHANNELS) ? channels : 0;
}

int CTDCCtrl::ModeOf(int index) const {
  return IsRangeInTable(index) ? m_Param->TimeRangeMode[index] : TDC_MODE_INVALID;
}

double CTDCCtrl::BinWidthOfMode(int mode) const {
  if (mode == TDC_MODE_M_SINGLE) return m_BinWidthMode0;
  if (mode == TDC_MODE_I_MULTI || mode == TDC_MODE_I_SINGLE) return m_BinWidthMode12;
  return 0.0;
}

std::string CTDCCtrl::TimeRangeName(int index) const {
  if (!IsRangeInTable(index)) return {};
  const char* name = m_Param->TimeRangeName[index];
  // A name that fills its array has no terminating zero; strnlen keeps the copy within
  // TDC_LINE_SIZE.
  return std::string(name, strnlen(name, TDC_LINE_SIZE));
}

int64_t CTDCCtrl::GetChannelCount() const {
  const int range = m_Setup.m_Info.timeRangeIndex;
  const int bin = m_Setup.m_Info.channelSelect;
  if (RangeChannels(range) == 0 || bin < 0 || bin > 3) return -1;
  // Binning divides the channels of the range: 4096 channels with a divisor of 4 give 1024. An
  // unusable range or binning gives -1, so callers test for a value above 0 or raise it to 0
  // before converting to an unsigned size.
  const int64_t channels = RangeChannels(range) / kBinDivisors[bin];
  return channels > 0 ? channels : -1;
}

// An entry that is not bound counts as idle through the default of 0, and so does a result other
// than 1.
bool CTDCCtrl::IsAcquiring() { return CallOr(0, &CTDCData::m_TDC_IsAcquire) == 1; }

uint32_t CTDCCtrl::Register07(const char (*lines)[TDC_LINE_SIZE], int count, uint32_t def, bool* refused) {
  uint32_t word = def;
  count = std::clamp(count, 0, TDC_MAX_LINES);
  for (int i = 0; i < count; ++i) {
    const std::string line(lines[i], strnlen(lines[i], TDC_LINE_SIZE));
    // Later lines override earlier ones, so the last usable R07 line counts. "R07 0x00000D8" gives
    // 0xD8, while "R07 0x0000100" has a zero low byte and leaves the word as it was.
    if (line.size() > 7 && line.compare(0, 6, "R07 0x") == 0) {
      const uint32_t v = plat::StrToUL(line.c_str() + 6, nullptr, 16);
      // A zero low byte would make the bin width infinite: the line is ignored.
      if ((v & 0xFF) != 0) {
        word = v;
      } else if (refused) {
        *refused = true;
      }
    }
  }
  return word;
}

void CTDCCtrl::NoteModuleFault(const char* what) {
  // The exchange lets only the first failure through, so repeated polling of a failed module
  // writes one line until a set-up or start resets the flag.
  if (m_ModuleFault.exchange(1) != 0) return;
  const std::string line = std::string("TDC: ") + what + " failed; the acquisition ends";
  plat::AppendLogLine(plat::kProgramLog, line);
  Log(line);
}

// Names what the module was refused at its set-up: the mode of the range
// whose register lines go out, or the first line that is no register line.
void CTDCCtrl::ReportRefusedRegisterLines(int registerValue) {
  const std::string file = plat::JoinPath(plat::ExecutableFolder(), kModuleSettingsFile);
  const int range = m_Setup.m_Info.timeRangeIndex;
  // Register value 1 sends the lines of the multi mode whatever range is selected; with another
  // value the range's own mode tells which lines went out.
  const int mode = registerValue == 1 ? TDC_MODE_I_MULTI : ModeOf(range);
  std::string line;
  if (mode < 0 || mode >= kMeasureModeCount) {
    if (!IsRangeInTable(range)) return;
    line = LogRefusedSetting(file, "TimeRange", plat::Format("TimeRange_%02d_12", range),
                             "the module has no such measurement mode");
  } else {
    const bool imode = mode != TDC_MODE_M_SINGLE;
    const char(*lines)[TDC_LINE_SIZE] = imode ? m_Param->ImodeRegister : m_Param->MmodeRegister;
    const int count = std::clamp(imode ? m_Param->ImodeRegisterCount : m_Param->MmodeRegisterCount, 0, TDC_MAX_LINES);
    const char* section = imode ? "[Register_Imode]" : "[Register_Mmode]";
    // The loop ends at the first malformed line, because that fills the message. When all lines
    // are well formed, the message below names the whole section instead.
    for (int i = 0; i < count && line.empty(); ++i) {
      const std::string text(lines[i], strnlen(lines[i], TDC_LINE_SIZE));
      if (!IsRegisterLine(text))
        line = plat::Format("TDC: %s line %d \"%s\" of %s is no register line", section, i + 1,
                            std::string(plat::CutUtf8(text, 64)).c_str(), file.c_str());
    }
    if (line.empty()) line = plat::Format("TDC: the module refused the %s lines of %s", section, file.c_str());
    plat::AppendLogLine(plat::kProgramLog, line);
  }
  Log(line);
}

void CTDCCtrl::StopLeftRun() {
  // MeasureStop sets this flag when it leaves the module without a confirmed stop. The exchange
  // sends the late stop once, even if set-up and start both come here.
  if (m_LeftRunning.exchange(0) != 0) Call(&CTDCData::m_TDC_SetDataMeasureStart, 0);
}

void CTDCCtrl::ComputeBinWidths() {
  // Only the low byte of each register word enters the widths, and Register07 passes over lines
  // where it is zero. With a low byte of 8 in both words the results are 3200 / (8 * 20088), about
  // 0.0199, and 3200 / (8 * 216), about 1.85.
  const double bI = m_ImodeRegister & 0xFF;
  const double bM = m_MmodeRegister & 0xFF;
  m_BinWidthMode0 = 3.2e-6 / (bI * 216 * 3 * 31) * 1e9;
  m_BinWidthMode12 = 128 * 2.5e-8 / (bM * 216) * 1e9;
}

bool CTDCCtrl::Initialize(CTDC* owner) {
  if (!m_LogOpen) {
    m_LogOpen = true;
    Log("TDC Initialize");
  }
  const CTimingSettingData* timing = m_Host ? m_Host->CurrentTDCTiming() : nullptr;
  m_ImodeRegister = kImodeRegisterDefault;
  m_MmodeRegister = kMmodeRegisterDefault;
  if (!Bind()) return false;
  // The limits must be in the block before m_TDC_InitializeDLL receives it. The register lines are
  // read only after that call, from the same block.
  if (timing) {
    m_Param->UpperTimeRange = timing->TimeRangeCutNo;
    m_Param->LowerTimeRange = timing->TimeRangeCutNoMin;
  }
  if (Call(&CTDCData::m_TDC_InitializeDLL, m_Param.get(), &m_Setup.m_Info) != 0) return false;
  // The index may not fit the table just loaded; the later steps of the set-up look it up there,
  // so it falls back to the first range.
  if (!IsRangeInTable(m_Setup.m_Info.timeRangeIndex)) m_Setup.m_Info.timeRangeIndex = 0;
  bool refused = false;
  m_ImodeRegister = Register07(m_Param->ImodeRegister, m_Param->ImodeRegisterCount, kImodeRegisterDefault, &refused);
  m_MmodeRegister = Register07(m_Param->MmodeRegister, m_Param->MmodeRegisterCount, kMmodeRegisterDefault, &refused);
  if (refused) Log("TDC: register 07 line with a zero bin divisor ignored");
  ComputeBinWidths();
  // The owner is set only on success. Until then ApplyThreshold and SendMeasureInfo work from the
  // host's timing data and the set-up alone.
  m_pOwner = owner;
  return true;
}

int CTDCCtrl::Uninitialize() {
  // Refused while a read runs: nothing is freed then.
  if (IsAcquiring()) return 0;
  // The dummy thread may still be adding its frame to the histogram, so those buffers are left in
  // place while it runs.
  const bool reading = m_ThreadRunning.load() != 0;
  if (!reading) m_AcquireInfo.FreeBuffers();
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<int32_t>().swap(m_PageBuffer);
  std::vector<uint32_t>().swap(m_FrameBuffer);
  // The module is disconnected, closed and released before the library is shut down, and Unbind
  // comes last because each of these calls needs its entry. Resetting m_Slot keeps a second call
  // from closing the slot again.
  if (m_Slot >= 0) {
    if (!m_Dummy) Call(&CTDCData::m_TDC_ConnectOFF);
    Call(&CTDCData::m_TDC_Close);
    Call(&CTDCData::m_TDC_UninitializeUSB, m_Slot);
    m_Slot = -1;
  }
  Call(&CTDCData::m_TDC_UninitializeDLL);
  if (m_LogOpen) Log("TDC Uninitialize");
  m_LogOpen = false;
  Unbind();
  return 1;
}

bool CTDCCtrl::OpenUsb() {
  // An unbound entry gives -1, the same as a failed opening, so m_Slot is valid exactly when it is
  // 0 or above.
  m_Slot = CallOr<int64_t>(-1, &CTDCData::m_TDC_InitializeUSB);
  return m_Slot >= 0;
}

bool CTDCCtrl::OpenSlot() {
  if (m_Slot < 0) return false;
  Call(&CTDCData::m_TDC_Open, m_Slot);
  return true;
}

int CTDCCtrl::CloseUsb(bool keep) {
  if (m_Slot < 0) return 0;
  // With keep set, an open module stays connected and its buffers stay allocated; the 1 says only
  // that a slot is open.
  if (keep) return 1;
  if (!m_Dummy) Call(&CTDCData::m_TDC_ConnectOFF);
  std::vector<int32_t>().swap(m_PageBuffer);
  std::vector<uint32_t>().swap(m_FrameBuffer);
  Call(&CTDCData::m_TDC_Close);
  Call(&CTDCData::m_TDC_UninitializeUSB, m_Slot);
  m_Slot = -1;
  return 1;
}

int CTDCCtrl::Connect(int registerValue) {
  const bool dummy = m_Dummy != 0;
  // Clearing the fault comes first, since it makes a new connection usable after an earlier
  // failure. Most steps below still run when one has failed; the failure is only remembered in
  // result.
  m_ModuleFault = 0;
  int result = 1;
  const bool connected = dummy || Call(&CTDCData::m_TDC_ConnectON) == 0;
  if (!connected) result = 0;
  if (!dummy) Call(&CTDCData::m_TDC_SetDeviceControlMode, 0);
  if (connected && !dummy && Call(&CTDCData::m_TDC_SetTDCRegister, registerValue) != 0) {
    ReportRefusedRegisterLines(registerValue);
    result = 0;
  }
  if (registerValue == 1 && !dummy && Call(&CTDCData::m_TDC_SetGatePort, 1) != 0) result = 0;
  if (!ApplyThreshold()) result = 0;
  if (!dummy && Call(&CTDCData::m_TDC_SetStopConditionMode, 2) != 0) result = 0;
  if (result) {
    int maxDuty = 0, minDuty = 0;
    // The first read sets both extremes, later ones widen them. With a DutyDiff of 5, reads of 40,
    // 43 and 46 refuse the module at the third, where the spread reaches 6. In the dummy mode each
    // duty is 0.
    for (int i = 0; i < kDutyReads; ++i) {
      int duty = 0;
      if (!dummy && Call(&CTDCData::m_TDC_GetTDCDutyRate, &duty) != 0) {
        result = 0;
        break;
      }
      if (i == 0 || duty > maxDuty) maxDuty = duty;
      if (i == 0 || duty < minDuty) minDuty = duty;
      if (maxDuty - minDuty > m_Param->DutyDiff) {
        // No spread keeps within a negative limit: the setting is what refuses.
        if (m_Param->DutyDiff < 0)
          Log(LogRefusedSetting(plat::JoinPath(plat::ExecutableFolder(), kModuleSettingsFile), "Other", "DutyDiff",
                                "no duty spread is within a negative limit"));
        plat::MessageBox(res::LoadString(kDutyRatioError), "Lumivex", plat::MB_OK);
        result = 0;
        break;
      }
    }
  }
  ComputeBinWidths();
  return result;
}

int CTDCCtrl::ApplyThreshold() {
  int a = 0, b = 0;
  // During a timing adjustment the values being tried in the owner replace the stored ones. With
  // neither an adjustment nor timing data both thresholds are 0.
  if (m_pOwner && m_pOwner->m_AdjustActive) {
    a = m_pOwner->m_AdjustThresholdA;
    b = m_pOwner->m_AdjustThresholdB;
  } else if (const CTimingSettingData* t = m_Host ? m_Host->CurrentTDCTiming() : nullptr) {
    a = t->PMTThreshold;
    b = t->RefThreshold;
  }
  if (m_Dummy) return 1;
  // The sign is turned and the cast cuts the fraction off, so the 0.5 rounds settings of zero or
  // below to the nearest step: -10 gives 0.5 + 8.718 = 9.218 and is sent as 9.
  const int ta = static_cast<int>(0.5 - a / 1.147);
  const int tb = static_cast<int>(0.5 - b / 1.147);
  return Call(&CTDCData::m_TDC_SetTDCThreshold, ta, tb) == 0 ? 1 : 0;
}

int CTDCCtrl::SendMeasureInfo() {
  if (m_Dummy) return 1;
  // The second table starts 100 entries after the first, so table 1, range 3 lands in
  // startOffset[103]. Without timing data the block keeps the offsets of the previous call.
  if (const CTimingSettingData* t = m_Host ? m_Host->CurrentTDCTiming() : nullptr) {
    for (int d = 0; d < 2; ++d)
      for (int i = 0; i < CTimingSettingData::kTDCTimeRanges; ++i)
        m_Block.startOffset[d * 100 + i] = t->TDCOffset[d][i];
  }
  // The library reads startOffset[slot] and [slot + 100]: only a slot of the
  // table goes out.
  int slot = m_pOwner ? m_pOwner->m_RawTimeRange : m_Setup.m_Info.timeRangeIndex;
  // The owner's raw range is tried first, then the selected range, then slot 0.
  if (!IsRangeInTable(slot)) slot = IsRangeInTable(m_Setup.m_Info.timeRangeIndex) ? m_Setup.m_Info.timeRangeIndex : 0;
  m_Block.timingSlot = slot;
  if (m_pOwner) {
    m_Block.adjusting = m_pOwner->m_AdjustActive;
    m_Block.adjustOffset = m_pOwner->m_AdjustOffset;
    m_Block.direction = m_pOwner->m_AdjustDirection;
    m_Block.timingIndex = m_pOwner->m_AdjustTimingIndex;
  }
  m_Block.iModeTick = m_BinWidthMode0;
  m_Block.mModeTick = m_BinWidthMode12;
  Call(&CTDCData::m_TDC_SetMeasureInfo, &m_Block);
  return 1;
}

int CTDCCtrl::ApplyDeviceMode() {
  SendMeasureInfo();
  if (m_Dummy) return 1;
  m_ModuleFault = 0;
  int result = 1;
  if (Call(&CTDCData::m_TDC_SetDeviceControlMode, 0) != 0) result = 0;
  if (Call(&CTDCData::m_TDC_SetTDCRegister, 1) != 0) result = 0;
  // The gate port is set only once the thresholds were accepted. The closing switch to control
  // mode 1 is sent even after a failure, and result still reports that failure.
  if (ApplyThreshold()) {
    if (Call(&CTDCData::m_TDC_SetGatePort, 1) != 0) result = 0;
  } else {
    result = 0;
  }
  if (Call(&CTDCData::m_TDC_SetDeviceControlMode, 1) != 0) result = 0;
  return result;
}

int CTDCCtrl::GatePort() {
  int mode = 0;
  // An override from the host wins over m_Reverse: an override mode of 0 gives port 1, any other
  // gives port 0.
  if (m_Host && m_Host->StartStopOverride(&mode)) return mode == 0 ? 1 : 0;
  return m_Reverse == 0 ? 1 : 0;
}

int CTDCCtrl::CountModeValue() const {
  // Condition 5 takes the user's stop value as the count of one run. The other conditions use the
  // update count, which is at least 1.
  if (m_Setup.m_Info.stopConditionIndex == 5) return TruncatedInt(m_Setup.m_Info.stopConditionValue);
  return m_Setup.GetDataUpdateCount();
}

int CTDCCtrl::ApplySetup() {
  SendMeasureInfo();
  const int range = m_Setup.m_Info.timeRangeIndex;
  if (!IsRangeInTable(range)) return 0;
  if (m_Dummy) return 1;
  m_ModuleFault = 0;
  // A run left over from a failed stop has to end before the registers are rewritten.
  StopLeftRun();
  if (Call(&CTDCData::m_TDC_SetDeviceControlMode, 0) != 0) return 0;
  if (Call(&CTDCData::m_TDC_SetTDCRegister, 0) != 0) {
    ReportRefusedRegisterLines(0);
    return 0;
  }
  if (!ApplyThreshold()) return 0;

  const int mode = ModeOf(range);
  const int stop = m_Setup.m_Info.stopConditionIndex;
  const float value = m_Setup.m_Info.stopConditionValue;
  // Integer units are sent, the fraction dropped: a base count of 100 gives 100 / 13.889 = 7.2 and
  // is sent as 7.
  const auto measTime =
      static_cast<uint64_t>(static_cast<int64_t>(m_Param->TimeRangeBaseCount[range] / kMeasTimeDivisor));
  const int smoothing = m_Param->TimeRangeSmoothing[range];
  bool ok = true;
  // A failure can only clear ok, so a later success does not hide it. Some steps below are skipped
  // once it is cleared, others are still sent.
  auto check = [&ok](int r) {
    if (r != 0) ok = false;
  };
  switch (mode) {
    case TDC_MODE_M_SINGLE:
    case TDC_MODE_I_SINGLE:
      if (stop == kTime) {
        check(Call(&CTDCData::m_TDC_SetStopConditionMode, 1));
        // The stop value goes out times ten, so 2.5 becomes 25. A refusal of this call counts only
        // in TDC_MODE_M_SINGLE.
        const int r = Call(&CTDCData::m_TDC_SetTimeModeStopCondition, TruncatedInt(value * 10.0));
        if (mode == TDC_MODE_M_SINGLE) check(r);
      } else if (stop == 0 || stop == 2 || stop == 3) {
        check(Call(&CTDCData::m_TDC_SetStopConditionMode, 0));
      } else if (mode == TDC_MODE_M_SINGLE) {
        ok = false;
      }
      if (ok)
        check(mode == TDC_MODE_M_SINGLE ? Call(&CTDCData::m_TDC_SetMModeMeasTimeRange, measTime)
                                        : Call(&CTDCData::m_TDC_SetIModeMeasTimeRange, measTime));
      if (ok) {
        check(Call(&CTDCData::m_TDC_SetSmoothing, smoothing));
        check(Call(&CTDCData::m_TDC_SetGatePort, GatePort()));
        check(Call(&CTDCData::m_TDC_SetGateMode, 2));
      }
      if (mode == TDC_MODE_M_SINGLE) {
        check(Call(&CTDCData::m_TDC_SetDeviceControlMode, 2));
      } else {
        check(Call(&CTDCData::m_TDC_GetIModeRegister));
        check(Call(&CTDCData::m_TDC_SetDeviceControlMode, 1));
      }
      break;
    case TDC_MODE_I_MULTI:
      // In this mode the module is given a count whatever stop condition was chosen. The chosen
      // condition is judged in IsMeasuring, between one module run and the next.
      check(Call(&CTDCData::m_TDC_SetStopConditionMode, 2));
      check(Call(&CTDCData::m_TDC_SetCountModeStopCondition, CountModeValue()));
      check(Call(&CTDCData::m_TDC_SetIModeMeasTimeRange, measTime));
      if (ok) {
        check(Call(&CTDCData::m_TDC_SetSmoothing, smoothing));
        check(Call(&CTDCData::m_TDC_SetGatePort, 1));
        check(Call(&CTDCData::m_TDC_SetGateMode, 1));
      }
      check(Call(&CTDCData::m_TDC_GetIModeRegister));
      check(Call(&CTDCData::m_TDC_SetDeviceControlMode, 1));
      break;
    default:
      return 0;
  }
  // Old counts in the module are cleared only when the whole set-up was accepted.
  if (ok) check(Call(&CTDCData::m_TDC_DataClear));
  return ok ? 1 : 0;
}

// ------------------------------------------------------------ acquisition

int CTDCCtrl::MeasureStart(bool bContinue, bool bResetCycles) {
  if (!m_Dummy) StopLeftRun();  // before its data is cleared
  m_Stop = 0;
  m_StopRequest = 0;
  if (!bContinue) {
    ClearData();
    if (!m_Dummy) Call(&CTDCData::m_TDC_DataClear);
    m_StartCycles = 0;
    m_Previous.clear();
  } else {
    // A continued measurement counts its cycles from here, so the cycles of the earlier part do
    // not use up the new limit.
    m_StartCycles = GetNumberOfCycle();
  }
  if (m_Dummy) return 1;
  m_ModuleFault = 0;
  m_Running = 1;
  const int mode = ModeOf(m_Setup.m_Info.timeRangeIndex);
  // A range without a known mode leaves the factor at 0. The page size is then 0 as well and
  // PrepareBuffers refuses to read.
  int e = 0;
  if (mode == TDC_MODE_M_SINGLE || mode == TDC_MODE_I_SINGLE) {
    e = m_PageMultiplier;
  } else if (mode == TDC_MODE_I_MULTI) {
    e = m_Setup.m_Info.stopConditionIndex == 2 ? 1 : m_PageMultiplier;
    if (m_Setup.m_Info.stopConditionIndex == 5 && bResetCycles) m_AcquireInfo.m_ReadCount = 0;
  }
  // The page size stays as it is while the library is still acquiring.
  if (!IsAcquiring()) m_PageSize = static_cast<int32_t>(std::max<int64_t>(GetChannelCount(), 0) * e);
  int result = 1;
  if (Call(&CTDCData::m_TDC_SetDataMeasureStart, 1) != 0) result = 0;
  if (CallOr(0, &CTDCData::m_TDC_IsAcquire) == 0) Call(&CTDCData::m_TDC_SetAcquire, 2);
  m_StartTime = m_Clock->Now();
  // A start the module refused is not a started measurement.
  return result;
}

int CTDCCtrl::StartAcquisition(bool add, const std::vector<double>* previous) {
  if (m_Dummy) return 0;
  // The earlier histogram is kept apart in m_Previous and added only when data is handed out, so
  // stop conditions judge the new counts alone. It survives because MeasureStart clears it only
  // when not continuing.
  if (add && previous) {
    m_Previous = *previous;
    const int64_t channels = GetChannelCount();
    if (channels > 0) m_AcquireInfo.Allocate(channels);
  } else {
    m_Previous.clear();
  }
  // The codes are turned round here: MeasureStart reports success as 1, this method as 0 and a
  // refusal as 5.
  return MeasureStart(add, true) == 1 ? 0 : 5;
}

bool CTDCCtrl::PrepareBuffers() {
  const int64_t channels = GetChannelCount();
  // GetChannelCount gives -1 for an unusable range, which as an unsigned size would be enormous.
  if (channels <= 0 || m_PageSize <= 0) return false;
  try {
    // Sizes stay with their buffers: a range change reallocates.
    m_PageBuffer.assign(static_cast<size_t>(m_PageSize) * static_cast<size_t>(std::max(m_PagesPerRead, 1)), 0);
    if (m_FrameBuffer.size() != static_cast<size_t>(channels)) m_FrameBuffer.assign(static_cast<size_t>(channels), 0u);
  } catch (const std::exception&) {
    // When memory runs out, the histogram goes along with the two work buffers. ReadPage then
    // reports the false result as a module fault.
    std::vector<int32_t>().swap(m_PageBuffer);
    std::vector<uint32_t>().swap(m_FrameBuffer);
    m_AcquireInfo.FreeBuffers();
    return false;
  }
  return true;
}

void CTDCCtrl::FoldRead(const int32_t* pages, int pagesPerRead, int pageSize) {
  const size_t channels = static_cast<size_t>(std::max<int64_t>(GetChannelCount(), 0));
  // Only channels that both the page and the histogram have are added. A longer page is cut off
  // and a shorter one leaves the remaining channels at 0.
  const size_t n = std::min(channels, static_cast<size_t>(std::max(pageSize, 0)));
  ++m_AcquireInfo.m_ReadCount;
  if (pagesPerRead == 1 && n == channels) {
    // One page covering every channel is the frame itself.
    m_AcquireInfo.m_FrameCount += 1;
    m_AcquireInfo.AddFrame(reinterpret_cast<const uint32_t*>(pages), static_cast<int64_t>(channels));
    return;
  }
  // Pages lie one after another and are summed channel by channel: pages of 1, 2 and 3, 4 become
  // the frame 4, 6. The zero fill matters, because the buffer still holds the previous read.
  m_FrameBuffer.assign(channels, 0u);
  uint32_t* frame = m_FrameBuffer.data();
  for (int p = 0; p < pagesPerRead; ++p) {
    const int32_t* page = pages + static_cast<size_t>(p) * static_cast<size_t>(pageSize);
    // Whole 32-bit counts: a channel past 65535 in one read keeps them all.
    for (size_t j = 0; j < n; ++j) frame[j] += static_cast<uint32_t>(page[j]);
  }
  m_AcquireInfo.m_FrameCount += pagesPerRead;
  m_AcquireInfo.AddFrame(frame, static_cast<int64_t>(channels));
}

bool CTDCCtrl::ReadPage(int page, bool updateMax, const char* what) {
  std::lock_guard lock(m_LibraryLock);
  const uint32_t t0 = m_Clock->Now();
  // A result of 0 is a failure, and it is also the default for an unbound entry. The buffers are
  // prepared first because the library writes straight into m_PageBuffer.
  if (!PrepareBuffers() ||
      CallOr(0, &CTDCData::m_TDC_GetDataPage, page, static_cast<unsigned>(m_PageSize), m_PageBuffer.data()) == 0) {
    NoteModuleFault(what);
    return false;
  }
  FoldRead(m_PageBuffer.data(), std::max(m_PagesPerRead, 1), m_PageSize);
  if (updateMax) {
    m_AcquireInfo.UpdateMax();
    m_AcquireInfo.m_ElapsedMs = static_cast<int32_t>(m_Clock->Now() - t0);
  }
  return true;
}

int CTDCCtrl::IsMeasuring() {
  if (m_Dummy) {
    // The dummy measurement ends when the counter wraps: going from 98 to 99 reports running, and
    // the next call gives 0 and reports the end.
    m_DummyCounter = (m_DummyCounter + 1) % 100;
    return m_DummyCounter == 0 ? 0 : 1;
  }
  if (ModuleFault()) return 0;
  int state = 0;
  if (CallOr(0, &CTDCData::m_TDC_GetDataMeasureStart, &state) != 0) {
    NoteModuleFault("the module's state query");
    return 0;
  }
  const bool running = state == 1;
  // A poll also fetches data: while the module runs, the new counts are folded in before the stop
  // conditions below look at them. Polling less often therefore also makes the stop react later.
  if (running) {
    m_PagesPerRead = 1;
    if (!ReadPage(0, true, "a data read")) return 0;
  } else if (state == 0) {
    // Once the module has stopped, page -1 is read instead of page 0, so that the histogram is up
    // to date before the decision.
    if (m_AcquireInfo.HasBuffers() && !ReadPage(-1, false, "a data read")) return 0;
    if (m_StopRequest) m_Stop = 1;
  }
  if (m_Stop) return 0;

  const int mode = ModeOf(m_Setup.m_Info.timeRangeIndex);
  const int stop = m_Setup.m_Info.stopConditionIndex;
  const auto limit = static_cast<uint32_t>(TruncatedInt(m_Setup.m_Info.stopConditionValue));
  const auto limitMs = static_cast<uint32_t>(TruncatedInt(m_Setup.m_Info.stopConditionValue * 1000.0));
  // Unsigned subtraction stays right when the tick counter wraps: a start at 0xFFFFFFF0 and a
  // reading of 0x10 give 32.
  const uint32_t elapsed = m_Clock->Now() - m_StartTime;
  // The measurement goes on while the cursor's channel is below the limit. With no histogram or a
  // cursor outside it, the module's own state decides.
  auto cursor = [&]() -> int {
    const int64_t c = m_CursorIndex;
    if (m_AcquireInfo.HasBuffers() && c >= 0 && c < m_AcquireInfo.m_Count)
      return m_AcquireInfo.Sum()[c] < limit ? 1 : 0;
    return running ? 1 : 0;
  };
  if (mode == TDC_MODE_M_SINGLE || mode == TDC_MODE_I_SINGLE) {
    switch (stop) {
      case 0:
        return m_AcquireInfo.m_Max < limit ? 1 : 0;
      case 1:
        // The time stop is left to the module while it runs; the clock is consulted only when the
        // module reports that it is not running.
        return running ? 1 : (elapsed < limitMs ? 1 : 0);
      case 2:
        return 1;
      case 3:
        return cursor();
      default:
        return running ? 1 : 0;
    }
  }
  if (mode == TDC_MODE_I_MULTI) {
    int result = 0;
    switch (stop) {
      case 0:
        result = m_AcquireInfo.m_Max < limit ? 1 : 0;
        break;
      case 1:
        result = elapsed < limitMs ? 1 : 0;
        break;
      case 2:
        // With 40 cycles at the start and a stop value of 100, the measurement ends once 140 are
        // counted.
        result = (GetNumberOfCycle() - m_StartCycles < TruncatedInt(m_Setup.m_Info.stopConditionValue)) ? 1 : 0;
        break;
      case 3:
        result = 1;
        break;
      case 4:
        result = cursor();
        break;
      case 5:
        result = 0;
        break;
      default:
        result = 0;
        break;
    }
    // A run in progress is not cut short by a condition that has been met; the end is decided when
    // the run is over. Condition 5 therefore ends after a single run.
    if (stop != 3 && running) result = 1;
    // A multi-stop measurement is a sequence of module runs.
    if (result == 1 && !running && Call(&CTDCData::m_TDC_SetDataMeasureStart, 1) != 0) {
      NoteModuleFault("a restart of the module");
      return 0;
    }
    return result;
  }
  return 0;
}

int CTDCCtrl::ReadData(double* data, int count) {
  if (m_Dummy) {
    // A false result means that a frame is still being made or that the thread could not start;
    // either way there is no data for this call.
    if (!StartThread()) return 0;
    while (m_DummyState == 1) m_Clock->Sleep(kDummyWaitMs);
    // State 2 marks a finished frame. State 0 means that none could be made or that MeasureStop
    // was called during the wait.
    if (m_DummyState == 0) return 0;
    return GetHistogram(data, count);
  }
  if (ModuleFault()) return 0;
  const int acquire = CallOr(0, &CTDCData::m_TDC_IsAcquire);
  // During an acquisition the polls of IsMeasuring keep the histogram filled, so it is handed out
  // without another read.
  if (acquire == 1) return GetHistogram(data, count);
  if (!m_AcquireInfo.HasBuffers()) return 0;
  m_PagesPerRead = 1;
  // A read that failed is not reported as data.
  if (!ReadPage(acquire != 0 ? 0 : -1, true, "a data read")) return 0;
  return GetHistogram(data, count);
}

int CTDCCtrl::GetHistogram(double* data, int count) {
  if (!data) return 0;
  const uint32_t* sum = m_AcquireInfo.Sum();
  if (!sum) return 0;  // no histogram (never cleared, or released)
  // The smaller of the two sizes is filled; entries of data beyond it stay untouched, so a caller
  // with a larger array has to clear it first.
  const int64_t n = std::min<int64_t>(m_AcquireInfo.m_Count, std::max(count, 0));
  const int64_t withPrevious = std::min<int64_t>(n, static_cast<int64_t>(m_Previous.size()));
  SumsToDoubles(sum, data, static_cast<size_t>(std::max<int64_t>(n, 0)));
  // The earlier histogram may be shorter or longer than the new one; only the common channels are
  // added, so 7 new and 3 earlier counts give 10.
  for (int64_t i = 0; i < withPrevious; ++i) data[i] += m_Previous[static_cast<size_t>(i)];
  return 1;
}

int CTDCCtrl::MeasureStop() {
  if (m_Dummy) {
    m_DummyState = 0;
    return 1;
  }
  m_Running = 0;
  // With m_Stop already set, a second stop asks nothing of the module and only sets the flags
  // again.
  if (!m_Stop && ModuleFault()) {
    // Nothing more is asked of a module that failed: the library's flag
    // alone is put back, and the next set-up or start stops the module.
    Call(&CTDCData::m_TDC_SetAcquire, 0);
    m_LeftRunning = 1;
  } else if (!m_Stop) {
    int last = 0;
    Call(&CTDCData::m_TDC_StopAcquisition, &last);
    m_LastStop = last;
    // -1: the stop did not reach the module.
    if (last == -1) {
      NoteModuleFault("the stop");
      m_LeftRunning = 1;
    } else {
      // The counts gathered since the last poll are fetched here. A failure of this read latches
      // the fault, which also skips the step below.
      if (m_AcquireInfo.HasBuffers()) ReadPage(-1, false, "the final data read");
      if (!ModuleFault() && ModeOf(m_Setup.m_Info.timeRangeIndex) != 1 && m_Setup.m_Info.stopConditionIndex == kTime) {
        // The time already used is taken off the module's limit: a stop value of 10 is 100 tenths,
        // and with a last of 40 the module is sent 60.
        const int tenths = TruncatedInt(m_Setup.m_Info.stopConditionValue * 10.0);
        Call(&CTDCData::m_TDC_SetTimeModeStopCondition, TruncatedInt(static_cast<double>(tenths) - last));
      }
    }
  }
  m_Stop = 1;
  m_StopRequest = 1;
  return 1;
}

int CTDCCtrl::ClearData() {
  // The flag tells StartThread that the histogram was just allocated for the current channel count
  // and needs no further check.
  m_Fresh = 1;
  Call(&CTDCData::m_TDC_ClearNumberOfCycle);
  m_AcquireInfo.Reset();
  const int64_t channels = GetChannelCount();
  if (channels > 0) m_AcquireInfo.Allocate(channels);
  SendMeasureInfo();
  return 1;
}

int CTDCCtrl::GetCountingRate(int* rate) {
  if (!rate) return 0;
  if (m_Dummy) {
    // Seeding from the clock makes two calls within the same tick return the same rate. A draw of
    // 16384 gives 16384 / 32767 * 500, cut to 250.
    plat::SRand(m_Clock->Now());
    *rate = static_cast<int>(plat::Rand() / 32767.0 * 500);
    return 1;
  }
  const int r = CallUnlessFault(kFaulted, &CTDCData::m_TDC_GetPhotonCount, rate);
  if (r == 0) return 1;
  // A missing entry, a fault already noted or a reading outside a measurement raises no new fault;
  // the caller just gets 0.
  if (r != kUnboundEntry && r != kFaulted && m_Running) NoteModuleFault("the counting-rate reading");
  return 0;
}

int CTDCCtrl::SaveDebugData(const std::string& folder) {
  return CallOr(0, &CTDCData::m_TDC_SaveDebugData, folder.c_str());
}

int CTDCCtrl::GetNumberOfCycle() {
  // The variable starts at 0 because a failed or unbound call may leave it unwritten.
  int cycles = 0;
  CallOr(0, &CTDCData::m_TDC_GetNumberOfCycle, &cycles);
  return cycles;
}

int CTDCCtrl::RestartModule() { return Call(&CTDCData::m_TDC_SetDataMeasureStart, 1); }

// ------------------------------------------------------------ dummy thread

bool CTDCCtrl::StartThread() {
  if (m_ThreadRunning) {  // a read is in progress: its arrays stay
    std::vector<int32_t>().swap(m_PageBuffer);
    return false;
  }
  // The previous thread has finished its work by now but must be joined before the object can
  // start another.
  if (m_Thread.Started()) m_Thread.Join();
  // The state is set before the thread exists. Set later, it could overwrite the thread's own
  // result and leave ReadData waiting for good.
  m_DummyState = 1;
  const int64_t channels = GetChannelCount();
  // A changed range or binning shows as a different channel count; without the new allocation
  // ThreadProc would drop its frame.
  if (!m_Fresh && channels > 0 && m_AcquireInfo.m_Count != channels) {
    m_AcquireInfo.Reset();
    m_AcquireInfo.Allocate(channels);
  }
  // This too precedes the start, because ThreadProc resets the flag itself at its end. The failure
  // branch below undoes both settings.
  m_ThreadRunning = 1;
  if (!m_Thread.Start(
          [this] {
            ThreadProc();
            return 0u;
          },
          true)) {
    m_ThreadRunning = 0;
    m_DummyState = 0;
    std::vector<int32_t>().swap(m_PageBuffer);
    m_AcquireInfo.FreeBuffers();
    CloseUsb(false);
    return false;
  }
  m_Thread.Resume();
  return true;
}

void CTDCCtrl::ThreadProc() {
  const uint32_t t0 = m_Clock->Now();
  const int64_t n = GetChannelCount();
  bool ok = n > 0;
  if (ok) {
    plat::SRand(static_cast<uint32_t>(std::time(nullptr)));
    const int r1 = plat::Rand(), r2 = plat::Rand(), r3 = plat::Rand();
    std::vector<uint32_t> frame;
    MakeDummyFrame(n, r1, r2, r3, frame);
    ++m_AcquireInfo.m_ReadCount;
    ++m_AcquireInfo.m_FrameCount;
    // A frame of another length than the histogram is dropped rather than added beyond its end.
    if (n == m_AcquireInfo.m_Count) m_AcquireInfo.AddFrame(frame.data(), n);
    m_AcquireInfo.UpdateMax();
    m_AcquireInfo.m_ElapsedMs = static_cast<int32_t>(m_Clock->Now() - t0);
  }
  m_Fresh = 0;
  m_ThreadRunning = 0;
  // The state changes last: ReadData takes the histogram as soon as it sees a value other than 1,
  // so the frame and its maximum must be complete by then.
  m_DummyState = ok ? 2 : 0;
}

void CTDCCtrl::MakeDummyFrame(int64_t n, int r1, int r2, int r3, std::vector<uint32_t>& frame) {
  frame.assign(static_cast<size_t>(std::max<int64_t>(n, 0)), 0u);
  if (n <= 0) return;
  // With all three draws 0, d is 968.75, g 174.375, E 716.875 and F 77.5. E, g and F add up to d
  // for every draw, so d is the height of the first channel, between 968.75 and 1027.75.
  const double d = r1 % 60 + 968.75;
  const int e = r2 % 10;
  const double f = 0.5 * e;
  const double g = (f + 18) * d / 100;
  const int64_t k = n / 4;
  const int h = r3 % 8;
  // Small channel counts would make the slopes' divisors zero or negative.
  const double l = static_cast<double>(std::max<int64_t>(k - 8 + h, 1));
  const double F = (f + 8) * d / 100;
  const double E = (74 - e) * d / 100;
  const int64_t half = n / 2;
  const double m = static_cast<double>(std::max<int64_t>(half - 8 + h, 1));
  // Steep slopes of very small frames go below zero: a count never does.
  auto to16 = [](double v) {
    return static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int64_t>(std::max(v, 0.0))));
  };
  int64_t i = 0;
  // The first quarter falls from d by about g, the second by about E down to about F, and the rest
  // runs out to 0. With 1024 channels and draws of 0 the parts start at 968, 794 and 77.
  for (; i < k && i < n; ++i) frame[static_cast<size_t>(i)] = to16(E + g + F - static_cast<double>(i) * g / l);
  for (int64_t j = 0; j < k && i < n; ++j, ++i)
    frame[static_cast<size_t>(i)] = to16(F + E - static_cast<double>(j) * E / l);
  for (int64_t j = 0; i < n; ++j, ++i)
    frame[static_cast<size_t>(i)] = to16(std::max(0.0, F - static_cast<double>(j) * F / m));
}
