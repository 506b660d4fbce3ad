// The stand-in kit: each export hands the call to the card it was
// initialised on. A card that was removed answers kNoCard from then on (and
// "not acquiring"), so a caller polling it always comes to an end.
#include <mutex>
#include <utility>

#include "platform/core/api.h"
#include "platform/core/device.h"
#include "platform/core/guard.h"
#include "sim/tcc900/TCC900.h"

namespace {

using namespace tcc900;

// Guards the three variables below. Port() holds it just long enough to copy two of them, while
// InitialiseDLL holds it for its whole run, so an export called during initialisation waits for
// the outcome.
std::mutex g_lock;
// Stays open between calls; it is closed when InitialiseDLL runs again.
plat::HANDLE g_handle = plat::kInvalidHandle;
std::shared_ptr<plat::DeviceObject> g_card;  // keeps the port alive
// Set only after the card's own Initialise() returned kOk. Port() tests this pointer to tell
// whether the kit is initialised, so it must go back to null whenever g_card is dropped.
CardPort* g_port = nullptr;

// The card the kit was initialised on, kept alive for the call; null with
// the status to return when there is none. No allocation: the histogram
// read runs every 50 ms.
std::pair<std::shared_ptr<plat::DeviceObject>, CardPort*> Port(uint8_t* why) {
  // The lock covers the copy and not the card call that follows, so a slow call on one thread does
  // not hold up calls on others.
  std::lock_guard lock(g_lock);
  if (!g_port) {
    *why = kNotInitialised;
    return {nullptr, nullptr};
  }
  return {g_card, g_port};
}

// The common path of the exports that return a status: f runs on the current port and its result
// is passed on. Without a port f is not run and the status from Port() is returned instead.
template <typename F>
uint8_t Call(F f) {
  return plat::Guarded(
      [&]() -> uint8_t {
        uint8_t why = kOk;
        // keep looks unused but must live until f has returned: InitialiseDLL may reset g_card on
        // another thread meanwhile, and port is a plain pointer that owns nothing.
        auto [keep, port] = Port(&why);
        return port ? f(*port) : why;
      },
      kCardFault);
}

}  // namespace

// Drops the previous card before looking for a new one, so a failed attempt leaves the kit
// uninitialised and later calls get kNotInitialised. The globals are filled in only at the end,
// once each step has succeeded.
LUMIVEX_EXPORT uint8_t InitialiseDLL() {
  return plat::Guarded(
      []() -> uint8_t {
        std::lock_guard lock(g_lock);
        if (g_handle != plat::kInvalidHandle) plat::CloseHandle(g_handle);
        g_handle = plat::kInvalidHandle;
        g_card.reset();
        g_port = nullptr;
        const auto paths = plat::EnumerateDeviceInterfaces(kInterfaceGuid);
        if (paths.empty()) return kNoCard;
        // Only the first interface found is opened; further cards are ignored.
        plat::HANDLE h = plat::CreateFile(paths.front());
        if (h == plat::kInvalidHandle) return kNoCard;
        CardPort* port = nullptr;
        uint32_t got = 0;
        // The driver writes the address of its CardPort into port, so kit and driver must share
        // one address space. A null address counts as no card.
        if (!plat::DeviceIoControl(h, kIoctlPort, nullptr, 0, &port, sizeof(port), &got, nullptr) || !port) {
          plat::CloseHandle(h);
          return kNoCard;
        }
        // Runs with g_lock held, so no other export can reach the card until it has been set up.
        const uint8_t status = port->Initialise();
        // The card's own status is passed on unchanged. The handle must be closed here because
        // g_handle does not own it yet.
        if (status != kOk) {
          plat::CloseHandle(h);
          return status;
        }
        g_handle = h;
        g_card = plat::DeviceOfHandle(h);
        g_port = port;
        return kOk;
      },
      kCardFault);
}

LUMIVEX_EXPORT uint8_t StartAcquisition() {
  return Call([](CardPort& c) { return c.StartAcquisition(); });
}
LUMIVEX_EXPORT uint8_t StopAcquisition() {
  return Call([](CardPort& c) { return c.StopAcquisition(); });
}
// Capturing by reference is enough in these wrappers, since Call runs the lambda before it
// returns.
LUMIVEX_EXPORT uint8_t EraseData(int page) {
  return Call([&](CardPort& c) { return c.EraseData(page); });
}
LUMIVEX_EXPORT uint8_t SetTimeRangeIndex(int index) {
  return Call([&](CardPort& c) { return c.SetTimeRangeIndex(index); });
}
LUMIVEX_EXPORT uint8_t SetDelayIndex(int index) {
  return Call([&](CardPort& c) { return c.SetDelayIndex(index); });
}
LUMIVEX_EXPORT uint8_t SetNumChansIndex(int index) {
  return Call([&](CardPort& c) { return c.SetNumChansIndex(index); });
}
LUMIVEX_EXPORT uint8_t SetStopMode(tagTCC900STOPMODE mode) {
  return Call([&](CardPort& c) { return c.SetStopMode(mode); });
}
LUMIVEX_EXPORT uint8_t SetTACDAC(int dac, int offset1, int offset2) {
  return Call([&](CardPort& c) { return c.SetTACDAC(dac, offset1, offset2); });
}
LUMIVEX_EXPORT uint8_t SetTACTiming(int qStopDelay, int resetLength) {
  return Call([&](CardPort& c) { return c.SetTACTiming(qStopDelay, resetLength); });
}
LUMIVEX_EXPORT uint8_t SetCFDParams(tagTCC900CFD start, tagTCC900CFD stop) {
  return Call([&](CardPort& c) { return c.SetCFDParams(start, stop); });
}
LUMIVEX_EXPORT uint8_t SetInputFreqDividers(uint8_t start, uint8_t stop) {
  return Call([&](CardPort& c) { return c.SetInputFreqDividers(start, stop); });
}
LUMIVEX_EXPORT uint8_t SetCounterFreqDividers(uint8_t first, uint8_t second) {
  return Call([&](CardPort& c) { return c.SetCounterFreqDividers(first, second); });
}
LUMIVEX_EXPORT uint8_t SetDither(uint8_t on) {
  return Call([&](CardPort& c) { return c.SetDither(on); });
}
LUMIVEX_EXPORT uint8_t SetADCs(uint8_t adc1, uint8_t adc2) {
  return Call([&](CardPort& c) { return c.SetADCs(adc1, adc2); });
}
LUMIVEX_EXPORT uint8_t SetReverseData(uint8_t reverse) {
  return Call([&](CardPort& c) { return c.SetReverseData(reverse); });
}
LUMIVEX_EXPORT uint8_t SetTestMode(uint8_t on) {
  return Call([&](CardPort& c) { return c.SetTestMode(on); });
}
LUMIVEX_EXPORT uint8_t SetTimeAveraging(uint8_t on) {
  return Call([&](CardPort& c) { return c.SetTimeAveraging(on); });
}
// Does not go through Call because the result is a flag and not a status: an error code returned
// here could be read as "still acquiring". The reason in why is therefore dropped and 0 returned.
LUMIVEX_EXPORT uint8_t CheckAcquiring() {
  // A card that is gone does not acquire.
  return plat::Guarded(
      []() -> uint8_t {
        uint8_t why = kOk;
        auto [keep, port] = Port(&why);
        return port ? port->CheckAcquiring() : 0;
      },
      0);
}
// The arguments reach the card unchanged; the kit keeps no copy of the buffer pointer after the
// call.
LUMIVEX_EXPORT uint8_t GetDataPage(int page, int count, uint32_t* buffer) {
  return Call([&](CardPort& c) { return c.GetDataPage(page, count, buffer); });
}
LUMIVEX_EXPORT uint8_t GetSignalRates(int* start, int* stop) {
  return Call([&](CardPort& c) { return c.GetSignalRates(start, stop); });
}
LUMIVEX_EXPORT uint8_t ReadFRAMTACOffsetAdjustValue(int channel, int16_t* value) {
  return Call([&](CardPort& c) { return c.ReadFRAMTACOffsetAdjustValue(channel, value); });
}
LUMIVEX_EXPORT uint8_t ReadFRAMDelayValue(int index, float* value) {
  return Call([&](CardPort& c) { return c.ReadFRAMDelayValue(index, value); });
}
LUMIVEX_EXPORT uint8_t ReadFRAMTACDACValue(int range, uint16_t* value) {
  return Call([&](CardPort& c) { return c.ReadFRAMTACDACValue(range, value); });
}
LUMIVEX_EXPORT uint8_t ReadFRAMCFDThresOffsetValue(int channel, float* value) {
  return Call([&](CardPort& c) { return c.ReadFRAMCFDThresOffsetValue(channel, value); });
}
LUMIVEX_EXPORT uint8_t WriteFRAMTACOffsetAdjustValue(int channel, int16_t value) {
  return Call([&](CardPort& c) { return c.WriteFRAMTACOffsetAdjustValue(channel, value); });
}
LUMIVEX_EXPORT uint8_t WriteFRAMDelayValue(int index, float value) {
  return Call([&](CardPort& c) { return c.WriteFRAMDelayValue(index, value); });
}
LUMIVEX_EXPORT uint8_t WriteFRAMTACDACValue(int range, uint16_t value) {
  return Call([&](CardPort& c) { return c.WriteFRAMTACDACValue(range, value); });
}
LUMIVEX_EXPORT uint8_t WriteFRAMCFDThresOffsetValue(int channel, float value) {
  return Call([&](CardPort& c) { return c.WriteFRAMCFDThresOffsetValue(channel, value); });
}
