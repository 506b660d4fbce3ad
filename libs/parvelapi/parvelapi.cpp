// Parvelapi: board commands, peripheral-interface transfers, gate-data reads
// and their integration. The program calls it one call at a time; the state
// of the last set-up and the buffers are plain globals.
#include "libs/parvelapi/parvelapi.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "libs/parvelapi/ParvelWire.h"
#include "platform/core/api.h"
#include "platform/core/device.h"
#include "platform/core/guard.h"
#include "platform/core/msgbox.h"
#include "platform/core/sync.h"

namespace {

using namespace parvel;

// Message boxes: caption, text, icon.
struct Box {
  const char* caption;
  const char* text;
  uint32_t flags;
};
constexpr Box kGateTimeTooShort{"Error",
                                "CountMode must be Parvel_GATE_BYTE_DATA when GateTime is less than 1 micro sec.     ",
                                plat::MB_ICONWARNING};
constexpr Box kWrongNumberOfGate{"Error", "Wrong parameter was selected at ParvelSetup/NumberOfGate.     ",
                                 plat::MB_ICONWARNING};
constexpr Box kDataTooLong{"Error", "DataLength must be equal to or less than 16000000.     ", plat::MB_ICONWARNING};
constexpr Box kBusyE{"Error Message", "Peripheral Interface E is busy", plat::MB_OK};
constexpr Box kBusyF{"Error Message", "Peripheral Interface F is busy", plat::MB_OK};
constexpr Box kWriteFailed{"Error Message", "2", plat::MB_OK};
constexpr Box kNoBuffer{"Error", "Could not Allocate buffer.     ", plat::MB_ICONWARNING};
constexpr Box kGatesNotSet{"Error",
                           "NumberOfGate must be equal to or less than the value you set by using ParvelSetup().     ",
                           plat::MB_ICONWARNING};
constexpr Box kWrongCountMode{"Error", "CountMode must be Parvel_GATE_BYTE_DATA or Parvel_GATE_WORD_DATA.     ",
                              plat::MB_ICONWARNING};
constexpr Box kNoDelimiter{"Error", "There is no delimiter in data buffer.     ", plat::MB_ICONWARNING};

// Open returns this value on failure, and the calls that test their handle refuse it before
// anything is sent to the board.
constexpr int32_t kNoHandle = -1;
constexpr size_t kMaxPathLength = 256;
constexpr uint32_t kBusyWaitLimitMs = 1000;     // a free interface E or F
constexpr uint32_t kReadWaitMarginMs = 2000;    // beyond the driver's own time-out
constexpr uint32_t kReadWaitDefaultMs = 30000;  // when no driver time-out was set
constexpr uint32_t kBeepMs = 1000;

// State of the last set-up and the buffers.
uint8_t g_countMode = 0;
// Setup stores this before it sends its first command, so it can change even when Setup fails.
// Until then it is 0, which AllocateIntegrationBuffer and DoIntegration refuse.
uint8_t g_gateCode = 0;
// The library keeps ownership: the program only gets the raw pointer, which is dead after
// DeleteDataBuffer or the next successful AllocateDataBuffer.
std::unique_ptr<uint32_t[]> g_dataBuffer;
uint32_t g_dataLength = 0;    // words, as allocated
uint32_t g_dataCapacity = 0;  // words the allocation holds
uint32_t g_dataValid = 0;     // words of the last read into the data buffer
// Sized from the gate code at allocation and zeroed only then; DoIntegration adds to what is
// already there.
std::unique_ptr<uint32_t[]> g_integration;
// Zero means that none was set, and ReadWaitLimit then falls back to its default.
uint32_t g_timeOutMs = 0;  // last driver time-out set

void Show(const Box& box) { plat::MessageBox(box.text, box.caption, box.flags); }

// A failed read is signalled like the board's own beep: 1000 Hz for 1000 ms.
void Beep() {
  plat::MessageBeep(plat::MB_OK);
  // The sleep holds up the caller, so a read that fails this way returns about a second late.
  plat::Sleep(kBeepMs);
}

plat::HANDLE H(int32_t handle) { return static_cast<plat::HANDLE>(handle); }

bool Put(int32_t handle, uint32_t code, uint32_t value) {
  uint32_t ret = 0;
  return plat::DeviceIoControl(H(handle), code, &value, sizeof value, nullptr, 0, &ret, nullptr);
}

// The value is cleared first, so a failed transfer does not leave an old status or data word
// behind.
bool Get(int32_t handle, uint32_t code, uint32_t& value) {
  uint32_t ret = 0;
  value = 0;
  return plat::DeviceIoControl(H(handle), code, nullptr, 0, &value, sizeof value, &ret, nullptr);
}

bool Command(int32_t handle, uint8_t byte) { return Put(handle, kIoctlCommand, byte); }

// The second reset code is sent only when the first one was accepted; both must succeed.
bool ResetBoard(int32_t handle) { return Put(handle, kIoctlReset1, 0) && Put(handle, kIoctlReset2, 0); }

// Polls an interface's status until its busy bit clears; false when it stays
// busy past the limit or the status cannot be read.
bool WaitNotBusy(int32_t handle, uint32_t statusCode) {
  // A steady clock keeps the limit right when the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyWaitLimitMs);
  for (;;) {
    uint32_t status = 0;
    if (!Get(handle, statusCode, status)) return false;
    if (!(status & kBusyBit)) return true;
    // The deadline is tested after the status, so the interface is polled at least once and a bit
    // that clears late still counts as success.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
}

// The wait has to outlast the driver's own time-out, so that the driver can end the read first:
// 5000 ms set gives 7000 ms here, and none set gives 30000 ms.
uint32_t ReadWaitLimit() { return g_timeOutMs ? g_timeOutMs + kReadWaitMarginMs : kReadWaitDefaultMs; }

// One overlapped read of count words; the words transferred go back in count.
bool ReadGateData(int32_t handle, uint32_t* buffer, uint32_t* count, bool endCommand) {
  plat::Event done(true, false);
  plat::Overlapped ov;
  ov.hEvent = &done;
  const uint32_t size = *count * 4;
  uint32_t bytes = 0;
  auto failed = [&] {
    ResetBoard(handle);
    Beep();
    return false;
  };
  // A read that completes at once has its byte count in bytes already and skips the whole block;
  // only a pending one goes through the wait and the completion query.
  if (!plat::ReadFile(H(handle), buffer, size, &bytes, &ov)) {
    if (plat::GetLastError() != plat::ERROR_IO_PENDING) return failed();
    if (done.Wait(ReadWaitLimit()) != plat::kWaitObject0) {
      // The buffer must not be written once we return.
      plat::CancelIo(H(handle));
      uint32_t ignored = 0;
      // Waits until the cancelled read has really ended, because ov and done live on this stack
      // frame and must outlive it. This path returns without the reset and the beep, and count
      // keeps the requested value.
      plat::GetOverlappedResult(H(handle), &ov, &ignored, true);
      return false;
    }
    // The device layer completes every read through the queue: a read the
    // driver refused is one that failed at once.
    uint32_t ignored = 0;
    // No waiting is asked for here, since the event has already been signalled; the call only
    // tells whether the read succeeded.
    if (!plat::GetOverlappedResult(H(handle), &ov, &ignored, false)) return failed();
    // For a pending read the transferred bytes are taken from the driver's completion code, not
    // from the overlapped result.
    if (!Get(handle, kIoctlReadCompletion, bytes)) return false;
  }
  // Count is updated only after this command went through, so on every failure the caller still
  // finds the requested number in it. On success bytes become whole words, at most the number
  // asked for: 4096 bytes give 1024.
  if (endCommand && !Command(handle, kCmdEndRead)) return false;
  *count = std::min(bytes, size) / 4;
  // Only a read to the very start of the library's buffer sets the number of words DoIntegration
  // may sum; reads into a caller's own buffer leave it alone.
  if (buffer == g_dataBuffer.get()) g_dataValid = *count;
  return true;
}

// A read into the library's own data buffer must fit it.
bool FitsDataBuffer(const uint32_t* buffer, uint32_t count) {
  // The limit is the allocated capacity, not the length asked for: after an allocation of 1000
  // words a read of 4000 passes, though DoIntegration sums at most the first 1000. Other buffers
  // cannot be checked, so their size is up to the caller.
  return buffer != g_dataBuffer.get() || count <= g_dataCapacity;
}

int32_t Open() {
  std::vector<std::string> paths = plat::EnumerateDeviceInterfaces(kInterfaceGuid);
  // Only the first board found is used; further ones are ignored.
  if (paths.empty() || paths[0].size() > kMaxPathLength) return kNoHandle;
  plat::HANDLE h = plat::CreateFile(paths[0]);
  if (h == plat::kInvalidHandle) return kNoHandle;
  // The exports pass handles as 32-bit integers, so one that would not survive the narrowing is
  // closed and reported as a failure. Refusing negative ones also keeps a real handle apart from
  // kNoHandle.
  if (h < 0 || h > INT32_MAX) {
    plat::CloseHandle(h);
    return kNoHandle;
  }
  return static_cast<int32_t>(h);
}

// Only the device is closed; both buffers and the stored set-up stay as they are.
int32_t Close(int32_t handle) { return plat::CloseHandle(H(handle)) ? 1 : 0; }

int32_t Reset(int32_t handle) {
  if (handle == kNoHandle) return 0;
  return ResetBoard(handle) ? 1 : 0;
}

// Sends the set-up as a fixed sequence: begin, mode, inputs, option and flag, then the gate time,
// the word-data command and the gate steps. The first failing step ends it with 0, and the
// commands sent before it are not undone. Of each argument only the low byte counts.
int32_t Setup(int32_t handle, uint32_t countMode, uint32_t inputSelect, uint32_t option, uint32_t gateTime,
              uint32_t numberOfGate, uint32_t flag) {
  if (handle == kNoHandle) return 0;
  const uint8_t mode = countMode & 0xFF;
  const uint8_t input = inputSelect & 0xFF;
  const uint8_t gate = gateTime & 0xFF;
  g_countMode = mode;
  g_gateCode = numberOfGate & 0xFF;

  if (!Command(handle, kCmdBegin)) return 0;
  if (mode == Parvel_COUNT_MODE_12 && !Command(handle, kCmdMode12)) return 0;
  if ((input & 1) && !Command(handle, kCmdInput0)) return 0;
  if ((input & 2) && !Command(handle, kCmdInput1)) return 0;
  if ((option & 0xFF) == 15 && !Command(handle, kCmdOption15)) return 0;
  if ((flag & 0xFF) == 1 && !Command(handle, kCmdFlag)) return 0;
  // Mode 12 uses no gates, so the gate time and the number of gates are neither checked nor sent.
  if (mode == Parvel_COUNT_MODE_12) return 1;
  // For word data 21 is the smallest gate time accepted; byte data has no such limit.
  if (mode == Parvel_GATE_WORD_DATA && gate <= 20) {
    Show(kGateTimeTooShort);
    return 0;
  }
  if (!Command(handle, kCmdGateTime) || !WaitNotBusy(handle, kIoctlStatusE)) return 0;
  // The board gets the gate time less one, as a byte: 21 is sent as 20. The interface must be free
  // before the write and again before the closing commands.
  if (!Put(handle, kIoctlWriteE, static_cast<uint8_t>(gate - 1)) || !WaitNotBusy(handle, kIoctlStatusE)) return 0;
  if (!Command(handle, kCmdGateTime) || !Command(handle, kCmdGateTimeEnd)) return 0;
  if (mode == Parvel_GATE_WORD_DATA && !Command(handle, kCmdWordData)) return 0;
  // Tested only now, so a code above 7 fails after the gate time has already been sent.
  if (g_gateCode > 7) {
    Show(kWrongNumberOfGate);
    return 0;
  }
  // The code is sent as a number of repeats: code 3 gives three step commands and stands for 256
  // gates per block. Code 0 sends none and still succeeds.
  for (int i = 0; i < g_gateCode; ++i)
    if (!Command(handle, kCmdGateStep)) return 0;
  return 1;
}

int32_t CountStop(int32_t handle) {
  if (handle == kNoHandle) return 0;
  return (Command(handle, kCmdBegin) && Command(handle, kCmdEndRead)) ? 1 : 0;
}

// On entry count holds the words wanted, on success the words received. The read is followed by
// the end command.
int32_t ReadData(int32_t handle, uint32_t* buffer, uint32_t* count) {
  if (handle == kNoHandle || !buffer || !count) return 0;
  if (*count > kMaxDataLength) {
    Show(kDataTooLong);
    return 0;
  }
  if (!FitsDataBuffer(buffer, *count)) return 0;
  return ReadGateData(handle, buffer, count, true) ? 1 : 0;
}

// Selects the inputs itself before each read and sends no end command afterwards. The count mode
// and gate code stored by Setup are not touched.
int32_t Read10msGateData(int32_t handle, uint32_t inputSelect, uint32_t* buffer, uint32_t* count) {
  if (handle == kNoHandle || !buffer || !count) return 0;
  if (*count > kMaxDataLength) {
    Show(kDataTooLong);
    return 0;
  }
  if (!FitsDataBuffer(buffer, *count)) return 0;
  if (!Command(handle, kCmdBegin)) return 0;
  if ((inputSelect & 1) && !Command(handle, kCmdInput0)) return 0;
  if ((inputSelect & 2) && !Command(handle, kCmdInput1)) return 0;
  if (!Command(handle, kCmd10msGate)) return 0;
  return ReadGateData(handle, buffer, count, false) ? 1 : 0;
}

int32_t GetInfo(int32_t handle, uint16_t* info) {
  if (handle == kNoHandle || !info) return 0;
  uint32_t status = 0;
  if (!Get(handle, kIoctlStatusE, status)) return 0;
  // An interface that is busy at the start is reported at once with a box; the later waits poll
  // for up to a second and fail silently.
  if (status & kBusyBit) {
    Show(kBusyE);
    return 0;
  }
  if (!Put(handle, kIoctlWriteE, 0)) {
    Show(kWriteFailed);
    return 0;
  }
  // The value comes as two bytes, high one first, and each must be requested by writing a 0 to
  // interface E.
  uint32_t high = 0, low = 0;
  if (!WaitNotBusy(handle, kIoctlStatusE) || !Get(handle, kIoctlReadE, high)) return 0;
  if (!Put(handle, kIoctlWriteE, 0)) return 0;
  if (!WaitNotBusy(handle, kIoctlStatusE) || !Get(handle, kIoctlReadE, low)) return 0;
  // The result is one less than what was read: bytes 1 and 2 make 258, stored as 257. Zero stays 0
  // instead of wrapping round to 65535.
  uint32_t value = (high & 0xFF) * 256 + (low & 0xFF);
  if (value != 0) --value;
  *info = static_cast<uint16_t>(value);
  return 1;
}

int32_t ReadPort(int32_t handle, uint8_t* value) {
  if (handle == kNoHandle || !value) return 0;
  if (!Command(handle, kCmdPortBegin)) return 0;
  uint32_t status = 0;
  if (!Get(handle, kIoctlStatusF, status)) return 0;
  if (status & kBusyBit) {
    Show(kBusyF);
    return 0;
  }
  if (!Put(handle, kIoctlWriteF, 0)) {
    Show(kWriteFailed);
    return 0;
  }
  uint32_t data = 0;
  if (!WaitNotBusy(handle, kIoctlStatusF) || !Get(handle, kIoctlReadF, data)) return 0;
  *value = static_cast<uint8_t>(data & 0xFF);
  // The value is stored before the end command goes out, so it may have been written even when the
  // result is 0.
  return Command(handle, kCmdPortEnd) ? 1 : 0;
}

int32_t WritePort(int32_t handle, uint32_t value) {
  if (handle == kNoHandle) return 0;
  // Two begin and end pairs precede the write; unlike in ReadPort, no end command follows the
  // data.
  if (!Command(handle, kCmdPortBegin) || !Command(handle, kCmdPortEnd) || !Command(handle, kCmdPortBegin) ||
      !Command(handle, kCmdPortEnd))
    return 0;
  uint32_t status = 0;
  if (!Get(handle, kIoctlStatusF, status)) return 0;
  if (status & kBusyBit) {
    Show(kBusyF);
    return 0;
  }
  if (!Put(handle, kIoctlWriteF, value & 0xFF)) {
    Show(kWriteFailed);
    return 0;
  }
  return WaitNotBusy(handle, kIoctlStatusF) ? 1 : 0;
}

int32_t SetTimeOutInterval(int32_t handle, uint32_t ms) {
  if (handle == kNoHandle || !Put(handle, kIoctlTimeOut, ms)) return 0;
  // Remembered only once the driver has accepted it, so that ReadWaitLimit matches the time-out in
  // force. Setting 0 brings back the default wait.
  g_timeOutMs = ms;
  return 1;
}

uint32_t* AllocateDataBuffer(uint32_t words) {
  if (words > kMaxDataLength) {
    Show(kDataTooLong);
    return nullptr;
  }
  // Four times what the words need, as the board's callers expect; zeroed,
  // so nothing uninitialised is ever integrated.
  const uint32_t capacity = words * 4;
  // The allocation holds at least one word, so a request for 0 words still gives a non-null
  // pointer, but its recorded capacity and length are 0. The old buffer is replaced only after
  // this has succeeded.
  std::unique_ptr<uint32_t[]> buffer(new (std::nothrow) uint32_t[std::max<uint32_t>(capacity, 1)]());
  if (!buffer) {
    Show(kNoBuffer);
    return nullptr;
  }
  g_dataBuffer = std::move(buffer);
  g_dataLength = words;
  g_dataCapacity = capacity;
  // Until a read sets it, the whole requested length counts as valid, so data the program puts
  // into the buffer itself can be integrated too.
  g_dataValid = words;
  return g_dataBuffer.get();
}

int32_t DeleteDataBuffer() {
  g_dataBuffer.reset();
  g_dataLength = g_dataCapacity = g_dataValid = 0;
  return 1;
}

// Needs a set-up with a gate code of 1 to 7 first, since that fixes the size: code 3 means 256
// gates and 1024 zeroed counters. A new buffer replaces the old one, whose pointer is then dead.
uint32_t* AllocateIntegrationBuffer() {
  if (g_gateCode < 1 || g_gateCode > 7) {
    Show(kGatesNotSet);
    return nullptr;
  }
  const uint32_t gates = GatesOfCode(g_gateCode);
  std::unique_ptr<uint32_t[]> buffer(new (std::nothrow) uint32_t[gates * 4]());
  if (!buffer) {
    Show(kNoBuffer);
    return nullptr;
  }
  g_integration = std::move(buffer);
  return g_integration.get();
}

int32_t DeleteIntegrationBuffer() {
  g_integration.reset();
  return 1;
}

// Adds up all blocks of the data buffer gate by gate and returns the number of delimiters in
// blocks. The sums build up over repeated calls; a fresh integration buffer starts from zero.
int32_t DoIntegration(int32_t* blocks) {
  if (g_countMode != Parvel_GATE_BYTE_DATA && g_countMode != Parvel_GATE_WORD_DATA) {
    Show(kWrongCountMode);
    return 0;
  }
  // The first word must be a delimiter, otherwise the gate position of the words after it would be
  // unknown.
  if (!g_dataBuffer || g_dataLength == 0 || g_dataBuffer[0] != kDelimiter) {
    Show(kNoDelimiter);
    return 0;
  }
  if (g_gateCode < 1 || g_gateCode > 7 || !g_integration || !blocks) return 0;
  const uint32_t gates = GatesOfCode(g_gateCode);
  const uint32_t* data = g_dataBuffer.get();
  uint32_t* sum = g_integration.get();
  // Only the words of the last read (stale words of earlier reads are not summed).
  const uint32_t words = std::min(g_dataValid, g_dataLength);
  uint32_t channel = 0;
  int32_t count = 0;
  for (uint32_t j = 0; j < words; ++j) {
    const uint32_t w = data[j];
    // The block is counted at its start, so a last block cut short by the end of the data counts
    // as well and adds the gates it has.
    if (w == kDelimiter) {
      channel = 0;
      ++count;
      continue;
    }
    if (g_countMode == Parvel_GATE_BYTE_DATA) {
      // Four gates per word, the lowest byte first: 0x04030201 adds 1, 2, 3 and 4 to four
      // successive gates.
      for (int b = 0; b < 4; ++b) sum[channel + b] += (w >> (8 * b)) & 0xFF;
      channel += 4;
    } else {
      // Two gates per word, the low half first: 0x00020001 adds 1 and then 2.
      sum[channel] += w & 0xFFFF;
      sum[channel + 1] += w >> 16;
      channel += 2;
    }
    // The number of gates is a multiple of 4, so channel lands exactly on it. With 64 gates a
    // block is full after 16 words of byte data or 32 of word data.
    if (channel >= gates) {
      // Surplus words of a block are skipped up to its next delimiter.
      uint32_t k = j + 1;
      while (k < words && data[k] != kDelimiter) ++k;
      // Stops one short because the loop's own increment then lands on the delimiter, or on the
      // end of the data.
      j = k - 1;
    }
  }
  *blocks = count;
  return 1;
}

}  // namespace

// Every export is a boundary: nothing is thrown to the program, an exception
// (a message box that cannot be shown, running out of memory) is the
// export's failure result.
using plat::Guarded;

LUMIVEX_EXPORT int32_t ParvelOpen() {
  return Guarded([&] { return Open(); }, kNoHandle);
}
LUMIVEX_EXPORT int32_t ParvelClose(int32_t handle) {
  return Guarded([&] { return Close(handle); }, 0);
}
LUMIVEX_EXPORT int32_t ParvelReset(int32_t handle) {
  return Guarded([&] { return Reset(handle); }, 0);
}
LUMIVEX_EXPORT int32_t ParvelSetup(int32_t handle, uint32_t countMode, uint32_t inputSelect, uint32_t option,
                                   uint32_t gateTime, uint32_t numberOfGate, uint32_t flag) {
  return Guarded([&] { return Setup(handle, countMode, inputSelect, option, gateTime, numberOfGate, flag); }, 0);
}
LUMIVEX_EXPORT int32_t ParvelCountStop(int32_t handle) {
  return Guarded([&] { return CountStop(handle); }, 0);
}
LUMIVEX_EXPORT int32_t ParvelReadData(int32_t handle, uint32_t* buffer, uint32_t* count) {
  return Guarded([&] { return ReadData(handle, buffer, count); }, 0);
}
LUMIVEX_EXPORT int32_t ParvelRead10msGateData(int32_t handle, uint32_t inputSelect, uint32_t* buffer, uint32_t* count) {
  return Guarded([&] { return Read10msGateData(handle, inputSelect, buffer, count); }, 0);
}
LUMIVEX_EXPORT int32_t ParvelGetInfo(int32_t handle, uint16_t* info) {
  return Guarded([&] { return GetInfo(handle, info); }, 0);
}
LUMIVEX_EXPORT int32_t ParvelReadPort(int32_t handle, uint8_t* value) {
  return Guarded([&] { return ReadPort(handle, value); }, 0);
}
LUMIVEX_EXPORT int32_t ParvelWritePort(int32_t handle, uint32_t value) {
  return Guarded([&] { return WritePort(handle, value); }, 0);
}
LUMIVEX_EXPORT int32_t ParvelSetTimeOutInterval(int32_t handle, uint32_t ms) {
  return Guarded([&] { return SetTimeOutInterval(handle, ms); }, 0);
}
// The returned memory belongs to the library and must be released with ParvelDeleteDataBuffer, not
// by the caller.
LUMIVEX_EXPORT uint32_t* ParvelAllocateDataBuffer(uint32_t words) {
  return Guarded([&] { return AllocateDataBuffer(words); }, nullptr);
}
// The fallback is 1, the same value the deletion itself returns, so the result does not depend on
// whether a buffer existed.
LUMIVEX_EXPORT int32_t ParvelDeleteDataBuffer() {
  return Guarded([&] { return DeleteDataBuffer(); }, 1);
}
LUMIVEX_EXPORT uint32_t* ParvelAllocateIntegrationBuffer() {
  return Guarded([&] { return AllocateIntegrationBuffer(); }, nullptr);
}
LUMIVEX_EXPORT int32_t ParvelDeleteIntegrationBuffer() {
  return Guarded([&] { return DeleteIntegrationBuffer(); }, 1);
}
LUMIVEX_EXPORT int32_t ParvelDoIntegration(int32_t* blocks) {
  return Guarded([&] { return DoIntegration(blocks); }, 0);
}
