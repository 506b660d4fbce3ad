// The TCC900 card's driver kit, bound at run time from the executable's
// folder. Holds the 29 entry points; the first 18 are required. Every call
// returns the kit's status byte (0 success); an entry that is not bound
// yields 5 without touching the kit. One lock covers the binding and every
// call, so the rate monitor never calls into a library being unloaded.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "libs/tcc900/TCC900Wire.h"
#include "platform/core/dynlib.h"

using CTCC900_STATUS = uint8_t;

// Status of a setter given a value outside its range (nothing is sent).
inline constexpr CTCC900_STATUS kTCC900OutOfRange = 1;
// Status of a call whose entry is not bound.
inline constexpr CTCC900_STATUS kTCC900Unbound = 5;

// Stop mode of the card: fields 3 to 7 of the setting record.
struct tagTCC900STOPMODE {
  float Value;        // counts or seconds
  int32_t Condition;  // 0 peak count, 1 time, 2 manual, 3 external
  int32_t Extra[3];   // passed on unchanged
};
static_assert(sizeof(tagTCC900STOPMODE) == 20);

// CFD parameters of one input, in mV.
struct tagTCC900CFD {
  float Threshold;
  float ThresholdOffset;
  float ZeroCLevel;
};
static_assert(sizeof(tagTCC900CFD) == 12);

// File name of the kit in the executable's folder.
inline constexpr const char kTCC900LibraryName[] = "TCC900.so";
inline constexpr int kTCC900EntryCount = tcc900::kExportCount;
inline constexpr int kTCC900RequiredEntries = 18;

class CTCC900Ctrl {
 public:
  CTCC900Ctrl() = default;
  virtual ~CTCC900Ctrl();
  CTCC900Ctrl(const CTCC900Ctrl&) = delete;
  CTCC900Ctrl& operator=(const CTCC900Ctrl&) = delete;

  // 1 when the 18 required entries are bound. A library lacking one stays
  // loaded until Unload.
  int Load();
  // Load, then InitialiseDLL, EraseData(0) and a ten-channel page read must
  // succeed; otherwise the library is unloaded. 1 = the card is ready.
  int Open();
  int Unload();  // always 1
  bool IsLoaded() const;
  bool IsBound(int entry) const;

  // The folder the kit is loaded from; the executable's folder unless set
  // (tests bind builds of the kit from elsewhere).
  void SetLibraryFolder(const std::string& folder);

  CTCC900_STATUS InitialiseDLL();
  CTCC900_STATUS StartAcquisition();
  CTCC900_STATUS StopAcquisition();
  CTCC900_STATUS EraseData(int page);
  CTCC900_STATUS SetTimeRangeIndex(int index);
  CTCC900_STATUS SetDelayIndex(int index);
  CTCC900_STATUS SetNumChansIndex(int index);
  CTCC900_STATUS SetStopMode(tagTCC900STOPMODE mode);
  CTCC900_STATUS SetTACDAC(int dac, int offset1, int offset2);
  CTCC900_STATUS SetTACTiming(int qStopDelay, int resetLength);
  CTCC900_STATUS SetCFDParams(tagTCC900CFD start, tagTCC900CFD stop);
  CTCC900_STATUS SetInputFreqDividers(uint8_t start, uint8_t stop);
  CTCC900_STATUS SetCounterFreqDividers(uint8_t first, uint8_t second);
  CTCC900_STATUS SetDither(uint8_t on);
  CTCC900_STATUS SetADCs(uint8_t adc1, uint8_t adc2);
  CTCC900_STATUS SetReverseData(uint8_t reverse);
  CTCC900_STATUS SetTestMode(uint8_t on);
  CTCC900_STATUS SetTimeAveraging(uint8_t on);
  // Non-zero while the card acquires; 0 when unbound.
  uint8_t CheckAcquiring();
  CTCC900_STATUS GetDataPage(int page, int count, uint32_t* buffer);
  CTCC900_STATUS GetSignalRates(int* start, int* stop);
  CTCC900_STATUS ReadFRAMTACOffsetAdjustValue(int channel, int16_t* value);
  CTCC900_STATUS ReadFRAMDelayValue(int index, float* value);
  CTCC900_STATUS ReadFRAMTACDACValue(int range, uint16_t* value);
  CTCC900_STATUS ReadFRAMCFDThresOffsetValue(int channel, float* value);

 private:
  template <typename F, typename... A>
  CTCC900_STATUS Call(int entry, A... args);
  void UnloadLocked();

  mutable std::recursive_mutex m_Lock;
  std::string m_Folder;
  plat::Library m_Library;
  void* m_Entries[kTCC900EntryCount] = {};
};
