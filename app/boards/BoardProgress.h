// The progress of a decay: the card's record, and for the other boards one
// record of a common head that the worker fills and a part each board fills
// itself. The board's progress window shows it as it stands.
#pragma once

#include <cstdint>

#include "app/boardfacts/BoardDescription.h"

namespace boards {

// Progress of a decay, as the card's progress dialog shows it.
struct DecayProgress {
  int32_t kind = 0;  // 0 peak count, 1 time, 2 manual
  uint32_t targetTime = 0;
  uint32_t elapsed = 0;
  double targetCount = 0.0;
  double peakCount = 0.0;
  int32_t placement = 4;  // 0 VV .. 3 HH, 4 none
  int32_t rangeReset = 0;
  double emissionWavelength = 0.0;
  int32_t seriesIndex = 0;
  int32_t seriesCount = 1;
};

// What every board's progress shows: the stop and its targets, the time,
// the counts and their increase, the step of the emission series.
struct ProgressHead {
  int32_t condition = 0;    // stop index
  uint32_t targetTime = 0;  // ms
  uint32_t elapsed = 0;     // ms
  double stopValue = 0.0;   // target peak count
  double peakCount = 0.0;
  double stopValue2 = 0.0;  // target cursor count
  double cursorCount = 0.0;
  int32_t stopValueInt = 0;  // target cycles
  double peakIncrease = 0.0;
  double cursorIncrease = 0.0;
  double emissionWavelength = 0.0;
  int32_t seriesIndex = 0;
  int32_t seriesCount = 1;
  int32_t placement = 4;  // 0 VV .. 3 HH, 4 none
};

// Progress of a decay on the Parvel board, as its progress dialog shows it.
struct ParvelProgress : ProgressHead {
  int32_t readCount = 0;      // cycles done
  int32_t triggerNumber = 0;  // index into the trigger numbers
};

// Progress of a decay on the TDC module, as its progress windows show it.
struct TdcProgress : ProgressHead {
  double peakAtCycleChange = 0.0;
  double cursorAtCycleChange = 0.0;
  int32_t cycles = 0;
  int32_t startCycles = 0;  // cycles before the data were last cleared
  int32_t dataUpdateCount = 1;
  int32_t rangeReset = 0;
};

// The progress the worker keeps and publishes; the board's window reads its
// own part.
struct BoardProgressRecord {
  ParvelProgress parvel;
  TdcProgress tdc;
};

// What a board's part reads from the board while the decay runs.
class IProgressCounters {
 public:
  virtual ~IProgressCounters() = default;
  virtual int TriggerIndex() const = 0;     // the set-up's index into the trigger numbers
  virtual int ReadCount() const = 0;        // reads of the running acquisition
  virtual int StartCycles() const = 0;      // cycles counted when the acquisition started
  virtual int CyclesCounted() = 0;          // cycles counted now
  virtual int DataUpdateCount() const = 0;  // the set-up's data-update count
};

// What a board's part carries from one step of the run to the next.
struct ProgressRun {
  // Cycles of the acquisitions before the last restart.
  int cyclesDone = 0;
  int lastCycles = -1;
};

enum class ProgressPhase { kStart, kStep };

// What the worker's loop does with the acquisition of the board whose
// window this is.
struct LoopHandling {
  // The board judges the cursor stop at the cursor channel itself; its
  // histogram is pulled while it runs.
  bool judgesCursorChannel = false;
  // The board is handed the cursor channel's count; its acquisition is
  // released when the decay ends.
  bool takesCursorCount = false;
};
LoopHandling LoopHandlingOf(ProgressWindow window);

// Copies the head into the part the window shows and lets the board fill
// the rest: its targets at the start, its counters at each step.
void FillProgress(ProgressWindow window, ProgressPhase phase, const ProgressHead& head, IProgressCounters& counters,
                  ProgressRun& run, BoardProgressRecord& record);

}  // namespace boards
