// The numbers by which settings, condition records and data sets name the
// counting boards, the TDC module's measure modes and the board
// configurations. Every layer reads them from here; what each board is and
// does is its entry in BoardDescription.h.
#pragma once

#include <cstdint>

// Index of the board table and value of every BoardType field.
enum BOARD_KIND : int32_t {
  BOARD_KIND_TCC900 = 0,
  BOARD_KIND_PARVEL = 1,
  BOARD_KIND_TDC = 2,
};
inline constexpr int kBoardKindCount = 3;

// Measurement mode of a TDC time range; -1 for an index outside the table.
enum TDC_MEASURE_MODE : int32_t {
  TDC_MODE_INVALID = -1,
  TDC_MODE_M_SINGLE = 0,  // "M mode", single stop
  TDC_MODE_I_MULTI = 1,   // "I mode", multi stop
  TDC_MODE_I_SINGLE = 2,  // "I mode", single stop
};
inline constexpr int kMeasureModeCount = 3;

// Settings.BoardConfig: the boards the instrument carries.
enum BOARD_CONFIG : int32_t {
  BOARD_CONFIG_CARD_ONLY = 0,
  BOARD_CONFIG_CARD_OR_PARVEL = 1,
  BOARD_CONFIG_TDC_ONLY = 2,
  BOARD_CONFIG_CARD_OR_TDC = 3,
};

// Stop values of a condition: one block per board and TDC mode.
inline constexpr int kStopValueCount = 14;
