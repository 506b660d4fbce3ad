#include "app/instrument/ui/BoardInstrumentAccess.h"

#include <cmath>
#include <limits>

#include "app/boardfacts/BoardDescription.h"

int CZantorBoardInstrument::SetExcitation(bool on) {
  int r = 0;
  // A failed cover query fails the call without a result of its own.
  if (!m_Zantor.SetExcitation(on ? 1 : 0, &r) && r == 0) r = 4;
  return r;
}

int CZantorBoardInstrument::MoveGrating(double position) {
  // The grating position is an index into the monochromator table.
  if (!std::isfinite(position) || position < 0.0 || position > std::numeric_limits<int>::max()) return 4;
  return m_Zantor.MoveGrating(static_cast<int>(std::lround(position)));
}

std::string CZantorBoardInstrument::GetErrorText(int result) const {
  std::string text;
  CZantor::GetErrorText(result, &text);
  return text;
}

int CZantorBoardInstrument::BoardKind() const { return m_pBoard ? m_pBoard->m_BoardKind : BOARD_KIND_TCC900; }

uint32_t CZantorBoardInstrument::GetCountingRateLimit(int mode) const {
  return m_Zantor.GetCountingRateLimit(BoardKind(), mode);
}

uint32_t CZantorBoardInstrument::GetPMTProtectLimit(int mode) const {
  return m_Zantor.GetPMTProtectLimit(BoardKind(),
                                     boards::DescriptionOf(BoardKind()).hasMeasureModes ? mode : TDC_MODE_M_SINGLE);
}
