// The application's three boards by BOARD_KIND, and the view of one board
// that the data records need. The table does not own the boards.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/boards/CountingBoard.h"
#include "app/data/DataServices.h"

class CBoardTable {
 public:
  // Replaces the entry of kind; false for a kind outside 0..2.
  bool Set(int kind, CCountingBoard* board);
  // The board of kind; null for a kind outside 0..2 or an empty entry.
  CCountingBoard* Get(int kind) const;
  // The board in use: the entry at the data manager's UseBoard.
  CCountingBoard* InUse(int useBoard) const { return Get(useBoard); }

 private:
  std::array<CCountingBoard*, kBoardKindCount> m_Boards{};
};

// A board as the data records see it (stop-value block, modes, names).
class CBoardInfo final : public ICountingBoardInfo {
 public:
  explicit CBoardInfo(CCountingBoard* board) : m_Board(board) {}
  int GetStopValueIndexBase() const override;
  int GetMeasureModeOf(int timeRangeIndex) const override;
  void GetTimeRangeList(std::vector<std::string>& names) const override;

 private:
  CCountingBoard* m_Board;
};
