/*
 * Checks the kind against kBoardKindCount before it touches the board array, and forwards a data
 * record's questions to one board; without a board the answers are 0, TDC_MODE_INVALID or an
 * untouched name list.
 */
#include "app/boards/BoardTable.h"

bool CBoardTable::Set(int kind, CCountingBoard* board) {
  if (kind < 0 || kind >= kBoardKindCount) return false;
  m_Boards[static_cast<size_t>(kind)] = board;
  return true;
}

CCountingBoard* CBoardTable::Get(int kind) const {
  if (kind < 0 || kind >= kBoardKindCount) return nullptr;
  return m_Boards[static_cast<size_t>(kind)];
}

int CBoardInfo::GetStopValueIndexBase() const { return m_Board ? m_Board->GetStopValueIndexBase() : 0; }

int CBoardInfo::GetMeasureModeOf(int timeRangeIndex) const {
  return m_Board ? m_Board->GetMeasureModeOf(timeRangeIndex) : TDC_MODE_INVALID;
}

void CBoardInfo::GetTimeRangeList(std::vector<std::string>& names) const {
  if (m_Board) m_Board->GetTimeRangeList(&names);
}
