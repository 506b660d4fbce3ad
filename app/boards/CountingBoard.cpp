#include "app/boards/CountingBoard.h"

int CCountingBoard::GetStopValueIndexBase() {
  if (!Description().hasMeasureModes) return kStopValueBaseMode0;
  switch (GetMeasureMode()) {
    case TDC_MODE_I_MULTI:
      return kStopValueBaseMode1;
    case TDC_MODE_I_SINGLE:
      return kStopValueBaseMode2;
    default:
      return kStopValueBaseMode0;
  }
}

int CCountingBoard::ServedRangeEnd(const CTimingSettingData& timing, int first, int end) const {
  for (int r = first; r < end; ++r)
    if (!TimingServes(timing, r)) return r;
  return end;
}
