/*
 * Derives the stop-value base from the current measure mode, and scans time ranges for the first
 * unserved one.
 */
#include "app/boards/CountingBoard.h"

int CCountingBoard::GetStopValueIndexBase() { return Description().StopValueBase(GetMeasureMode()); }

int CCountingBoard::ServedRangeEnd(const CTimingSettingData& timing, int first, int end) const {
  for (int r = first; r < end; ++r)
    if (!TimingServes(timing, r)) return r;
  return end;
}
