#include "app/boards/BoardProgress.h"

#include <algorithm>
#include <array>

namespace boards {

namespace {

using PartFill = void (*)(ProgressPhase, const ProgressHead&, IProgressCounters&, ProgressRun&, BoardProgressRecord&);

void FillParvel(ProgressPhase phase, const ProgressHead& head, IProgressCounters& c, ProgressRun&,
                BoardProgressRecord& record) {
  ParvelProgress& p = record.parvel;
  static_cast<ProgressHead&>(p) = head;
  if (phase == ProgressPhase::kStart) {
    p.triggerNumber = c.TriggerIndex();
    return;
  }
  p.readCount = c.ReadCount();
}

// The cycles go on across a restart after a pause; the counts at the last
// change of cycle are what the multi-stop window's increase is taken from.
void FillTdc(ProgressPhase phase, const ProgressHead& head, IProgressCounters& c, ProgressRun& run,
             BoardProgressRecord& record) {
  TdcProgress& t = record.tdc;
  static_cast<ProgressHead&>(t) = head;
  if (phase == ProgressPhase::kStart) {
    t.dataUpdateCount = c.DataUpdateCount();
    return;
  }
  t.startCycles = c.StartCycles();
  t.cycles = run.cyclesDone + std::max(0, c.CyclesCounted() - t.startCycles);
  if (t.cycles != run.lastCycles) {
    t.peakAtCycleChange = head.peakCount;
    t.cursorAtCycleChange = head.cursorCount;
    run.lastCycles = t.cycles;
  }
}

// By window, in the order of ProgressWindow; the card's window reads the
// decay record alone.
constexpr std::array<PartFill, 5> kFills = {nullptr, nullptr, &FillParvel, &FillTdc, &FillTdc};
static_assert(static_cast<size_t>(ProgressWindow::kTdc) + 1 == kFills.size());

// By window, in the order of ProgressWindow: {judgesCursorChannel, takesCursorCount}.
constexpr std::array<LoopHandling, 5> kLoops = {LoopHandling{false, false}, LoopHandling{false, false},
                                                LoopHandling{false, true}, LoopHandling{true, false},
                                                LoopHandling{true, false}};
static_assert(kLoops.size() == kFills.size());

}  // namespace

LoopHandling LoopHandlingOf(ProgressWindow window) {
  const auto i = static_cast<size_t>(window);
  return i < kLoops.size() ? kLoops[i] : LoopHandling{};
}

void FillProgress(ProgressWindow window, ProgressPhase phase, const ProgressHead& head, IProgressCounters& counters,
                  ProgressRun& run, BoardProgressRecord& record) {
  const auto i = static_cast<size_t>(window);
  if (i < kFills.size() && kFills[i] != nullptr) kFills[i](phase, head, counters, run, record);
}

}  // namespace boards
