/*
 * Binds the board's library and runs acquisition cycles on a worker thread. Configure fixes
 * channels and sweeps; StartCycle marks the state RUNNING and starts the worker, which opens and
 * sets up the device, reads gate blocks, folds them into a frame and adds it to m_Acquire;
 * CopyHistogram hands the sum out through the transfer buffer. The state is the hand-over:
 * Configure, StartCycle and Release refuse while it is RUNNING. m_LibLock guards binding, opening
 * and closing, and must be re-entrant, since PrepareCycle holds it while calling methods that lock
 * again.
 */
#include "app/boards/ParvelCtrl.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/core/guard.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"

namespace {

// Handle values that stand for no device: 0 is stored after a close, -1 comes from an open that
// failed.
constexpr int64_t kNoDevice = 0;
constexpr int64_t kFailedOpen = -1;

}  // namespace

// Each code doubles the count: 1 gives 64, 4 gives 512, 7 gives 4096. The 0 for other codes marks
// an invalid setting.
int ParvelChannelsOfCode(int code) { return (code >= 1 && code <= 7) ? 64 << (code - 1) : 0; }

CParvelCtrl::CParvelCtrl(IBoardClock* clock) : m_Clock(clock ? clock : &SystemBoardClock()) {}

CParvelCtrl::~CParvelCtrl() {
  // Joined first, because Release gives up while the state is RUNNING and would leave the device
  // open and the library loaded.
  m_Worker.Join();
  Release();
  m_Acquire.FreeBuffers();
}

bool CParvelCtrl::AllBound() const {
  return m_Open && m_Close && m_Reset && m_CountStop && m_Setup && m_ReadData && m_GetInfo && m_ReadPort &&
         m_WritePort && m_Read10ms && m_SetTimeOut && m_AllocData && m_DeleteData && m_AllocInteg && m_DeleteInteg &&
         m_DoInteg;
}

// Binds all sixteen functions or none. A library already loaded gives 0, not 1, so callers test
// IsBound first, as Initialize does.
int CParvelCtrl::BindLibrary() {
  std::lock_guard lock(m_LibLock);
  if (m_Library.IsLoaded()) return 0;
  // Only the copy beside the executable (or the path given) is ever loaded.
  const std::string folder = plat::ExecutableFolder();
  const std::string path = !m_LibraryPath.empty() ? m_LibraryPath
                           : folder.empty()       ? std::string()
                                            : plat::JoinPath(folder, plat::ResolveNoCase(folder, kParvelLibraryName));
  if (path.empty() || !m_Library.Load(path)) return 0;
  // The names carry the 32-bit stdcall decoration, where the number after @ is the bytes of
  // arguments: _ParvelSetup@28 takes seven of 4 bytes, as SetupBoard passes.
  m_Open = m_Library.Function<ParvelOpen_t>("_ParvelOpen@0");
  m_Close = m_Library.Function<ParvelClose_t>("_ParvelClose@4");
  m_Reset = m_Library.Function<ParvelReset_t>("_ParvelReset@4");
  m_CountStop = m_Library.Function<ParvelCountStop_t>("_ParvelCountStop@4");
  m_Setup = m_Library.Function<ParvelSetup_t>("_ParvelSetup@28");
  m_ReadData = m_Library.Function<ParvelReadData_t>("_ParvelReadData@12");
  m_GetInfo = m_Library.Function<ParvelGetInfo_t>("_ParvelGetInfo@8");
  m_ReadPort = m_Library.Function<ParvelReadPort_t>("_ParvelReadPort@8");
  m_WritePort = m_Library.Function<ParvelWritePort_t>("_ParvelWritePort@8");
  m_Read10ms = m_Library.Function<ParvelRead10msGateData_t>("_ParvelRead10msGateData@16");
  m_SetTimeOut = m_Library.Function<ParvelSetTimeOutInterval_t>("_ParvelSetTimeOutInterval@8");
  m_AllocData = m_Library.Function<ParvelAllocateDataBuffer_t>("_ParvelAllocateDataBuffer@4");
  m_DeleteData = m_Library.Function<ParvelDeleteDataBuffer_t>("_ParvelDeleteDataBuffer@0");
  m_AllocInteg = m_Library.Function<ParvelAllocateIntegrationBuffer_t>("_ParvelAllocateIntegrationBuffer@0");
  m_DeleteInteg = m_Library.Function<ParvelDeleteIntegrationBuffer_t>("_ParvelDeleteIntegrationBuffer@0");
  m_DoInteg = m_Library.Function<ParvelDoIntegration_t>("_ParvelDoIntegration@4");
  if (!AllBound()) {
    UnbindLibrary();
    return 0;
  }
  return 1;
}

// The pointers are cleared with the library because they would point into unloaded code; the null
// tests elsewhere depend on it. Returns 1 if a library was loaded.
int CParvelCtrl::UnbindLibrary() {
  std::lock_guard lock(m_LibLock);
  const bool loaded = m_Library.IsLoaded();
  m_Library.Free();
  m_Open = nullptr;
  m_Close = nullptr;
  m_Reset = nullptr;
  m_CountStop = nullptr;
  m_Setup = nullptr;
  m_ReadData = nullptr;
  m_GetInfo = nullptr;
  m_ReadPort = nullptr;
  m_WritePort = nullptr;
  m_Read10ms = nullptr;
  m_SetTimeOut = nullptr;
  m_AllocData = nullptr;
  m_DeleteData = nullptr;
  m_AllocInteg = nullptr;
  m_DeleteInteg = nullptr;
  m_DoInteg = nullptr;
  return loaded ? 1 : 0;
}

// Only 1 is success; other values, including a reset's own code, make PrepareCycle give up. With
// reopen set, a handle already held is refused; without it, the handle is reused, or opened if
// there is none, and reset again.
int CParvelCtrl::OpenDevice(int reopen) {
  std::lock_guard lock(m_LibLock);
  if (reopen && m_hDevice != kNoDevice) return 0;
  if (!m_Open) return 0;
  if (reopen || m_hDevice == kNoDevice) m_hDevice = m_Open();  // a 32-bit -1 stays -1
  if (m_hDevice == kFailedOpen || !m_Reset) return 0;
  const int r = m_Reset(static_cast<int32_t>(m_hDevice));
  if (r != 0) return r;
  // A reset that reports 0 closes the device, so the next attempt starts from a new open.
  StopAndClose(0);
  return 0;
}

void CParvelCtrl::FreeGateBuffers() {
  m_Gate = {};
  m_Frame = {};
}

// The caller holds m_LibLock. Counting stops before the buffers go and the handle is closed, and
// clearing the handle last makes a second call do nothing.
void CParvelCtrl::CloseDeviceLocked() {
  if (m_hDevice == kNoDevice) return;
  const auto h = static_cast<int32_t>(m_hDevice);
  if (m_CountStop) m_CountStop(h);
  FreeGateBuffers();
  if (m_Close) m_Close(h);
  m_hDevice = kNoDevice;
}

// With keepOpen only the counting stops; handle and gate buffers stay for the next cycle. Returns
// 0 when there is no device.
int CParvelCtrl::StopAndClose(int keepOpen) {
  std::lock_guard lock(m_LibLock);
  if (m_hDevice == kNoDevice) return 0;
  if (keepOpen) {
    if (m_CountStop) m_CountStop(static_cast<int32_t>(m_hDevice));
    return 1;
  }
  CloseDeviceLocked();
  return 1;
}

int CParvelCtrl::Configure(int channels, int sweeps) {
  if (State() == PARVEL_STATE_RUNNING) return 0;
  int code = 0;
  // Finds the code by trying all seven: 512 matches code 4. A count of 0 matches none and is
  // refused below, leaving the earlier configuration in place.
  for (int c = 1; c <= 7; ++c)
    if (ParvelChannelsOfCode(c) == channels) code = c;
  if (code == 0 || sweeps <= 0) return 0;
  // One read may not ask the library for more than it allows.
  if (GateWords(channels, sweeps) > parvel::kMaxDataLength) return 0;
  m_ChannelCode = static_cast<uint8_t>(code);
  m_TotalGateCount = static_cast<uint32_t>(channels) * static_cast<uint32_t>(sweeps);
  return 1;
}

int CParvelCtrl::SetupBoard() {
  std::lock_guard lock(m_LibLock);
  const int channels = ConfiguredChannels();
  // Rounds up to whole sweeps: 2560 gates at 512 channels give (2560 + 511) / 512 = 5.
  m_SweepCount = channels > 0 ? static_cast<int>((m_TotalGateCount + channels - 1) / channels) : 0;
  if (m_hDevice != kNoDevice && m_Setup && m_SweepCount > 0 &&
      m_Setup(static_cast<int32_t>(m_hDevice), m_CountMode, m_Flags, m_Option, m_GateTime, m_ChannelCode,
              m_TriggerFlag) == 1)
    return 1;
  // No sweeps are left recorded after a failed setup, so the count cannot describe a board that
  // was not set up.
  m_SweepCount = 0;
  return 0;
}

// Fresh drops the old buffers and makes new ones; otherwise buffers of the right size are just
// zeroed. On failure both are empty, never one without the other.
int CParvelCtrl::AllocateBuffers(int fresh) {
  const bool present = !m_Gate.empty() || !m_Frame.empty();
  if (fresh && present) {
    if (m_DummyMode) return 1;
    FreeGateBuffers();
  }
  if (m_DummyMode) return 1;
  if (!m_AllocData || !m_DeleteData || !m_AllocInteg || !m_DeleteInteg || !m_DoInteg) return 0;
  const int channels = ConfiguredChannels();
  const size_t words = GateWords(channels, m_SweepCount);
  // The size is kept with the buffer: a later cycle with another sweep count
  // gets a buffer of its own size, never a zeroing past the old one.
  if (!fresh && m_Gate.size() == words && m_Frame.size() == static_cast<size_t>(channels)) {
    std::fill(m_Gate.begin(), m_Gate.end(), 0u);
    std::fill(m_Frame.begin(), m_Frame.end(), uint16_t{0});
    return 1;
  }
  try {
    m_Gate.assign(words, 0u);
    m_Frame.assign(static_cast<size_t>(channels), 0);
  } catch (const std::bad_alloc&) {
    FreeGateBuffers();
    return 0;
  }
  // A size of 0, from no channels or no sweeps, allocates without an error but is useless for a
  // read.
  if (m_Gate.empty() || m_Frame.empty()) {
    FreeGateBuffers();
    return 0;
  }
  return 1;
}

int CParvelCtrl::DeleteBuffers() {
  if (!m_DummyMode) FreeGateBuffers();
  return 1;
}

int CParvelCtrl::StartCycle() {
  if (State() == PARVEL_STATE_RUNNING) return 0;
  // The last cycle has published its state: its worker is ending.
  m_Worker.Join();
  // Set before the worker starts; stored afterwards, it could overwrite the final state of a quick
  // cycle and leave pollers waiting.
  m_State.store(PARVEL_STATE_RUNNING, std::memory_order_release);
  m_CloseWhenDone.store(0);
  const int channels = ConfiguredChannels();
  bool ok = true;
  // The request is taken when it is acted on, so one set meanwhile is kept
  // for the next cycle.
  if (m_ResetRequest.exchange(0) != 0 || m_Acquire.m_Count != channels) {
    m_Acquire.Reset();
    ok = m_Acquire.Allocate(channels) == 1;
  }
  if (ok) ok = m_Worker.Start([this](plat::WorkerContext&) { return AcquireThreadProc(); });
  if (ok) return 1;
  // No worker runs at this point, so everything it would have used can be released here; IDLE is
  // published after that.
  if (!m_DummyMode) FreeGateBuffers();
  m_Acquire.FreeBuffers();
  {
    std::lock_guard lock(m_LibLock);
    CloseDeviceLocked();
  }
  m_State.store(PARVEL_STATE_IDLE, std::memory_order_release);
  return 0;
}

// Catches whatever the cycle throws, so that a final state is still published; WaitWhileRunning
// would otherwise never return.
bool CParvelCtrl::AcquireThreadProc() {
  int r = 0;
  try {
    const uint32_t t0 = m_Clock->Now();
    r = PrepareCycle();
    if (r == 1) {
      const int c = m_DummyMode ? MakeDummyCycle(&m_Acquire) : ReadCycle(&m_Acquire);
      if (c == 1) {
        m_Acquire.UpdateMax();
        m_Acquire.m_ElapsedMs = static_cast<int32_t>(m_Clock->Now() - t0);
      } else {
        r = 0;
      }
    }
  } catch (...) {
    r = 0;
  }
  // Held from the close request to the published state. CloseWhenCycleEnds takes the same lock, so
  // it either leaves its request in time or sees the cycle over and closes the device itself.
  std::lock_guard lock(m_LibLock);
  plat::Guarded([&] {
    if (m_hDevice != kNoDevice && m_CountStop) m_CountStop(static_cast<int32_t>(m_hDevice));
    if (m_CloseWhenDone.exchange(0)) CloseDeviceLocked();
  });
  // Published last: the poller reads the accumulation once it sees this.
  const int state = (r == 1 && m_Acquire.m_ReadCount > 0) ? PARVEL_STATE_DATA : PARVEL_STATE_IDLE;
  m_State.store(state, std::memory_order_release);
  return r == 1;
}

// A read count of 0 marks the first cycle of an accumulation: it opens the device anew, which
// requires that none is held, and makes new buffers. Later cycles reuse both.
int CParvelCtrl::PrepareCycle() {
  const bool first = m_Acquire.m_ReadCount <= 0;
  if (m_DummyMode) return 1;
  std::lock_guard lock(m_LibLock);
  int r = OpenDevice(first ? 1 : 0);
  if (r != 1) return r;
  r = SetupBoard();
  if (r != 1) return r;
  // The time-out is handed over on the first cycle alone, so a changed m_TimeOutInterval waits for
  // the next fresh accumulation.
  if (first && (!m_SetTimeOut || m_SetTimeOut(static_cast<int32_t>(m_hDevice), m_TimeOutInterval) != 1)) return 0;
  return AllocateBuffers(first ? 1 : 0);
}

// Adds the blocks onto frame, which the caller must have zeroed. A block is a delimiter word and
// channels / 4 words of four 8-bit counts, lowest byte first: 0x04030201 adds 1, 2, 3 and 4 to
// neighbouring channels.
int CParvelCtrl::IntegrateGates(const uint32_t* gate, size_t words, int channels, int blocks, uint16_t* frame) {
  const size_t perBlock = static_cast<size_t>(channels) / 4;
  if (!gate || !frame || channels <= 0 || blocks <= 0 || GateWords(channels, blocks) > words) return 0;
  for (int b = 0; b < blocks; ++b) {
    const uint32_t* block = gate + static_cast<size_t>(b) * (perBlock + 1);
    // A wrong delimiter means the blocks are out of step. Earlier blocks are already in frame by
    // then, so the caller must discard it.
    if (block[0] != kParvelDelimiter) return 0;
    const uint32_t* w = block + 1;
    uint16_t* f = frame;
    for (size_t k = 0; k < perBlock; ++k, f += 4) {
      const uint32_t v = w[k];
      // A block adds at most 255 to a channel, so 257 blocks fit in 16 bits.
      f[0] = static_cast<uint16_t>(f[0] + (v & 0xFFu));
      f[1] = static_cast<uint16_t>(f[1] + ((v >> 8) & 0xFFu));
      f[2] = static_cast<uint16_t>(f[2] + ((v >> 16) & 0xFFu));
      f[3] = static_cast<uint16_t>(f[3] + (v >> 24));
    }
  }
  return 1;
}

// Runs on the worker without the library lock: the read may wait for the
// driver's time-out, and nothing unbinds or closes while a cycle runs.
int CParvelCtrl::ReadCycle(CAcquireInfo* acquire) {
  const int channels = ConfiguredChannels();
  const size_t asked = GateWords(channels, m_SweepCount);
  if (!m_ReadData || asked == 0 || m_Gate.size() < asked || m_Frame.size() != static_cast<size_t>(channels)) return -2;
  const auto h = static_cast<int32_t>(m_hDevice);
  // Passed by address: the capacity goes in, and the words read are taken from it afterwards.
  uint32_t n = static_cast<uint32_t>(asked);
  const int read = m_ReadData(h, m_Gate.data(), &n);
  m_CountStop(h);
  if (read == 0) return -2;
  // Whole blocks only; a read without one is an empty read.
  const int blocks = static_cast<int>(std::min<size_t>(n, asked) / (static_cast<size_t>(channels) / 4 + 1));
  if (blocks == 0) return -1;
  std::fill(m_Frame.begin(), m_Frame.end(), uint16_t{0});
  if (IntegrateGates(m_Gate.data(), asked, channels, blocks, m_Frame.data()) != 1) return -3;
  // Nothing in the accumulation changes before this point, so a failed read leaves the earlier
  // sums intact.
  ++acquire->m_ReadCount;
  uint16_t info = 0;
  m_GetInfo(h, &info);
  acquire->m_InfoTotal = static_cast<uint16_t>(acquire->m_InfoTotal + info);
  acquire->m_FrameCount += blocks;
  acquire->AddFrame(m_Frame.data(), channels);
  return 1;
}

// Makes a falling curve of three straight pieces over a quarter, a quarter and a half of the
// channels, without a device.
int CParvelCtrl::MakeDummyCycle(CAcquireInfo* acquire) {
  const int n = ConfiguredChannels();
  if (n <= 0) return -2;
  try {
    m_DummyFrame.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return -2;
  }
  plat::SRand(m_Clock->Now());
  const int r1 = plat::Rand(), r2 = plat::Rand(), r3 = plat::Rand();
  const double d = (r1 % 60) + 968.75;
  const int e = r2 % 10, h = r3 % 8;
  // The shares add up to 100 % of d, whatever e is, so channel 0 holds between 968 and 1027
  // counts.
  const double a = (e * 0.5 + 18) * d / 100, b = (74 - e) * d / 100, c = (e * 0.5 + 8) * d / 100;
  const double s1 = a / (n / 4 - 8 + h), s2 = b / (n / 4 - 8 + h), s3 = c / (n / 2 - 8 + h);
  uint16_t* f = m_DummyFrame.data();
  for (int i = 0; i < n / 4; ++i) f[i] = static_cast<uint16_t>(a + b + c - i * s1);
  for (int j = 0; j < n / 4; ++j) f[n / 4 + j] = static_cast<uint16_t>(b + c - j * s2);
  for (int j = 0; j < n / 2; ++j) {
    const double v = c - j * s3;
    // The slope can reach zero before the last channel: with 512 channels and h = 0 it does at j =
    // 248 of 255. A negative double must not be cast to unsigned.
    f[n / 2 + j] = v < 0 ? 0 : static_cast<uint16_t>(v);
  }
  ++acquire->m_ReadCount;
  ++acquire->m_FrameCount;
  if (acquire->m_Count == n && acquire->HasBuffers()) acquire->AddFrame(f, n);
  return 1;
}

void CParvelCtrl::CloseWhenCycleEnds() {
  std::lock_guard lock(m_LibLock);
  if (State() == PARVEL_STATE_RUNNING)
    m_CloseWhenDone.store(1);
  else
    CloseDeviceLocked();
}

// Reports the configured channels even when fewer, or none, are accumulated; the rest of the
// transfer buffer is zeroed so no counts of an earlier copy remain.
int CParvelCtrl::CopyHistogram(int* count) {
  const int n = ConfiguredChannels();
  if (count) *count = n;
  const uint32_t* sum = m_Acquire.Sum();
  const int have = sum ? static_cast<int>(std::min<int64_t>(m_Acquire.m_Count, n)) : 0;
  const int copied = std::min(have, kParvelTransferSize);
  if (copied > 0) std::memcpy(m_Transfer.data(), sum, sizeof(uint32_t) * static_cast<size_t>(copied));
  std::fill(m_Transfer.begin() + copied, m_Transfer.end(), 0u);
  return 1;
}

int CParvelCtrl::Release() {
  if (State() == PARVEL_STATE_RUNNING) return 0;
  // The state is published just before the worker returns, so it may still be ending; it must be
  // gone before its buffers and library are.
  m_Worker.Join();
  m_Acquire.FreeBuffers();
  std::lock_guard lock(m_LibLock);
  // Closed before the library is unloaded, because closing calls into it.
  CloseDeviceLocked();
  if (m_Library.IsLoaded()) UnbindLibrary();
  return 1;
}
