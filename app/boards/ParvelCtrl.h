// The Parvel photon-counting board through its access library, bound at run
// time from the executable's folder. One acquisition cycle runs per request
// on a worker: it reads the board's gate blocks (each led by a 0xFFFFFFFF
// delimiter), folds them into a 16-bit frame and adds the frame to the
// accumulation. In dummy mode a cycle synthesises a decay frame instead and
// the library is never touched.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/boards/AcquireInfo.h"
#include "app/boards/BoardServices.h"
#include "libs/parvelapi/parvelapi.h"
#include "platform/core/dynlib.h"
#include "platform/core/worker.h"

enum PARVEL_STATE : int {
  PARVEL_STATE_IDLE = 0,
  PARVEL_STATE_RUNNING = 1,
  PARVEL_STATE_DATA = 2,  // the last cycle succeeded and the accumulation holds data
};

// File name of the access library in the executable's folder.
inline constexpr const char kParvelLibraryName[] = "Parvelapi.so";
// Size of the histogram transfer buffer (channels).
inline constexpr int kParvelTransferSize = 8192;
// Each gate block the board sends starts with this word.
inline constexpr uint32_t kParvelDelimiter = 0xFFFFFFFFu;

// Channels of a channel code 1..7 (64 x 2^(code-1)); 0 for any other code.
int ParvelChannelsOfCode(int code);

class CParvelCtrl {
 public:
  explicit CParvelCtrl(IBoardClock* clock = nullptr);
  virtual ~CParvelCtrl();
  CParvelCtrl(const CParvelCtrl&) = delete;
  CParvelCtrl& operator=(const CParvelCtrl&) = delete;

  int BindLibrary();
  int UnbindLibrary();
  int OpenDevice(int reopen);
  int StopAndClose(int keepOpen);
  int Configure(int channels, int sweeps);
  int SetupBoard();
  int AllocateBuffers(int fresh);
  int DeleteBuffers();
  int StartCycle();
  int CopyHistogram(int* count);
  int Release();

  // Sums the 8-bit gate counters of `blocks` delimited gate blocks into
  // frame (channels 16-bit counters, wrapping); 0 when a block does not
  // begin with the delimiter or the data hold fewer words.
  static int IntegrateGates(const uint32_t* gate, size_t words, int channels, int blocks, uint16_t* frame);
  // Words one read of sweeps blocks of channels gates takes.
  static size_t GateWords(int channels, int sweeps) {
    return static_cast<size_t>(sweeps) * (static_cast<size_t>(channels) / 4 + 1);
  }

  // A cycle still running when the caller gives up on it closes the device
  // when it ends; when it has ended already, the device is closed now.
  void CloseWhenCycleEnds();
  int State() const { return m_State.load(std::memory_order_acquire); }
  // Waits until no cycle worker is left (after the state has left running).
  void JoinWorker() { m_Worker.Join(); }
  int ConfiguredChannels() const { return ParvelChannelsOfCode(m_ChannelCode); }
  bool HasDevice() const { return m_hDevice != 0; }
  bool IsBound() const { return m_Library.IsLoaded(); }
  const uint32_t* Transfer() const { return m_Transfer.data(); }
  size_t GateBufferWords() const { return m_Gate.size(); }

  std::string m_LibraryPath;  // empty: the library beside the executable
  int m_SweepCount = 0;
  CAcquireInfo m_Acquire;
  int m_DummyMode = 0;
  uint8_t m_CountMode = Parvel_GATE_BYTE_DATA;
  uint8_t m_Option = 15;
  uint8_t m_Flags = 1;
  uint8_t m_TriggerFlag = 0;
  uint8_t m_ChannelCode = 7;
  uint8_t m_GateTime = 1;  // units of 50 ns
  uint32_t m_TotalGateCount = 4096;
  uint32_t m_TimeOutInterval = 100000;  // ms
  std::atomic<int> m_ResetRequest{0};

 private:
  bool AcquireThreadProc();
  int PrepareCycle();
  int ReadCycle(CAcquireInfo* acquire);
  int MakeDummyCycle(CAcquireInfo* acquire);
  void CloseDeviceLocked();
  void FreeGateBuffers();
  bool AllBound() const;

  IBoardClock* m_Clock;
  std::atomic<int> m_State{PARVEL_STATE_IDLE};
  std::atomic<int> m_CloseWhenDone{0};
  std::recursive_mutex m_LibLock;  // binding and every call into the library
  plat::Library m_Library;
  int64_t m_hDevice = 0;  // 0 none; -1 (a failed open) stays until the next close
  std::vector<uint32_t> m_Gate;
  std::vector<uint16_t> m_Frame;
  std::vector<uint16_t> m_DummyFrame;
  std::array<uint32_t, kParvelTransferSize> m_Transfer{};

  ParvelOpen_t m_Open = nullptr;
  ParvelClose_t m_Close = nullptr;
  ParvelReset_t m_Reset = nullptr;
  ParvelCountStop_t m_CountStop = nullptr;
  ParvelSetup_t m_Setup = nullptr;
  ParvelReadData_t m_ReadData = nullptr;
  ParvelGetInfo_t m_GetInfo = nullptr;
  ParvelReadPort_t m_ReadPort = nullptr;
  ParvelWritePort_t m_WritePort = nullptr;
  ParvelRead10msGateData_t m_Read10ms = nullptr;
  ParvelSetTimeOutInterval_t m_SetTimeOut = nullptr;
  ParvelAllocateDataBuffer_t m_AllocData = nullptr;
  ParvelDeleteDataBuffer_t m_DeleteData = nullptr;
  ParvelAllocateIntegrationBuffer_t m_AllocInteg = nullptr;
  ParvelDeleteIntegrationBuffer_t m_DeleteInteg = nullptr;
  ParvelDoIntegration_t m_DoInteg = nullptr;

  plat::Worker m_Worker;  // last: joined before the rest goes
};
