#pragma once
// What the stand-in TCC900 kit and the simulated card agree on: the
// interface the card is registered under, the status bytes of the kit, the
// records passed by value and the card's side of every kit call. The kit
// finds the first present card under kInterfaceGuid and reaches its CardPort
// through one control code; the card serialises the calls itself.
#include <cstdint>

#include "platform/core/device.h"

namespace tcc900 {

// Interface class under which a simulated card is registered.
inline constexpr plat::Guid kInterfaceGuid{
    0x6A1C3E90, 0x2B7D, 0x4F15, {0x9C, 0x42, 0x17, 0xE8, 0x0D, 0x5B, 0xA3, 0x61}};
// The out buffer receives a CardPort* of the device object.
inline constexpr uint32_t kIoctlPort = 0x00220004;

// Status bytes of the kit. 5 is never used by the kit: the program reserves
// it for an entry it could not bind.
inline constexpr uint8_t kOk = 0;
inline constexpr uint8_t kBadParameter = 1;
inline constexpr uint8_t kNotInitialised = 2;
inline constexpr uint8_t kNoCard = 3;
inline constexpr uint8_t kCardFault = 4;

// Largest page the card holds.
inline constexpr int kMaxChannels = 4096;

// Stop mode as the kit takes it by value.
struct StopMode {
  float value;
  int32_t condition;  // 0 peak count, 1 time (s), 2 manual, 3 external
  int32_t extra[3];
};
static_assert(sizeof(StopMode) == 20);

// CFD parameters of one input (mV).
struct Cfd {
  float threshold;
  float thresholdOffset;
  float zeroCrossLevel;
};
static_assert(sizeof(Cfd) == 12);

// The card's side of the kit calls, one method per exported function.
class CardPort {
 public:
  virtual uint8_t Initialise() = 0;
  virtual uint8_t StartAcquisition() = 0;
  virtual uint8_t StopAcquisition() = 0;
  virtual uint8_t EraseData(int page) = 0;
  virtual uint8_t SetTimeRangeIndex(int index) = 0;
  virtual uint8_t SetDelayIndex(int index) = 0;
  virtual uint8_t SetNumChansIndex(int index) = 0;
  virtual uint8_t SetStopMode(const StopMode& mode) = 0;
  virtual uint8_t SetTACDAC(int dac, int offset1, int offset2) = 0;
  virtual uint8_t SetTACTiming(int qStopDelay, int resetLength) = 0;
  virtual uint8_t SetCFDParams(const Cfd& start, const Cfd& stop) = 0;
  virtual uint8_t SetInputFreqDividers(uint8_t start, uint8_t stop) = 0;
  virtual uint8_t SetCounterFreqDividers(uint8_t first, uint8_t second) = 0;
  virtual uint8_t SetDither(uint8_t on) = 0;
  virtual uint8_t SetADCs(uint8_t adc1, uint8_t adc2) = 0;
  virtual uint8_t SetReverseData(uint8_t reverse) = 0;
  virtual uint8_t SetTestMode(uint8_t on) = 0;
  virtual uint8_t SetTimeAveraging(uint8_t on) = 0;
  virtual uint8_t CheckAcquiring() = 0;  // non-zero while acquiring
  virtual uint8_t GetDataPage(int page, int count, uint32_t* buffer) = 0;
  virtual uint8_t GetSignalRates(int* start, int* stop) = 0;
  virtual uint8_t ReadFRAMTACOffsetAdjustValue(int channel, int16_t* value) = 0;
  virtual uint8_t ReadFRAMDelayValue(int index, float* value) = 0;
  virtual uint8_t ReadFRAMTACDACValue(int range, uint16_t* value) = 0;
  virtual uint8_t ReadFRAMCFDThresOffsetValue(int channel, float* value) = 0;
  virtual uint8_t WriteFRAMTACOffsetAdjustValue(int channel, int16_t value) = 0;
  virtual uint8_t WriteFRAMDelayValue(int index, float value) = 0;
  virtual uint8_t WriteFRAMTACDACValue(int range, uint16_t value) = 0;
  virtual uint8_t WriteFRAMCFDThresOffsetValue(int channel, float value) = 0;

 protected:
  ~CardPort() = default;
};

}  // namespace tcc900
