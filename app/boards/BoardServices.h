// What the boards need of their neighbours: the application's settings file,
// the instrument (its log and its "BYE"), the data manager's current timing
// record and the instrument's state, and a clock. The application fills
// these from its members; tests fill them with fakes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/sync.h"

class CTimingSettingData;

class IBoardHost {
 public:
  virtual ~IBoardHost() = default;
  // The application's settings file (its base path with ".ini").
  virtual std::string SettingsPath() const = 0;
  // One line of the instrument log; callable from any thread.
  virtual void WriteLog(const std::string& line) = 0;
  // Tells the instrument the session is over ("BYE").
  virtual void Bye() = 0;
  // The timing record the TDC module runs with now (external light, the
  // module's LED record or the standard one); null when none is loaded.
  // Valid until the next call into the host.
  virtual const CTimingSettingData* CurrentTDCTiming() = 0;
  // The instrument state's start-stop override: true with its mode (0
  // normal) when it is set.
  virtual bool StartStopOverride(int* startStopMode) = 0;
};

// Milliseconds and sleeps of the boards' waits; tests inject a clock that
// advances on every sleep.
using IBoardClock = plat::Clock;
inline IBoardClock& SystemBoardClock() { return plat::SystemClock(); }
