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
