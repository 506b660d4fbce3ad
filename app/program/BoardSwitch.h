#pragma once
// The board choice of the board-selection bar: which boards the list holds
// for a configuration, and the switch between the Parvel board, the TCC900
// card and the TDC module with its instrument record, timing and trigger
// check, switching back when the operator gives up on the trigger.
#include <functional>
#include <vector>

#include "app/data/DataManager.h"
#include "app/program/ShellDevices.h"

namespace program {

// The boards of the list, in order, for a board configuration (those not
// open are left out by the caller).
std::vector<BOARD_KIND> BoardListOf(int boardConfig);

// The list entry to select for the board in use; -1 when it is not listed.
int BoardEntryOf(const std::vector<BOARD_KIND>& listed, int boardConfig, int useBoard);

struct BoardSwitchUi {
  // The combo shows the entry of this board again: after a switch back, and
  // after a switch that failed, so the list never shows a board not in use.
  std::function<void(int boardKind)> showBoard;
  // WM_LIGHT_SOURCE_CHANGED to the main window.
  std::function<void()> lightSourceChanged;
  // The trigger check under the wait cursor; default: the devices' own.
  std::function<int()> measureCountingRate;
};

class BoardSwitch {
 public:
  BoardSwitch(CDataManager& data, ShellDevices& devices, BoardSwitchUi ui)
      : m_Data(data), m_Devices(devices), m_Ui(std::move(ui)) {}

  // The operator chose the board of this kind in the list.
  void OnSelchangeBoard(int chosenKind);

 private:
  // Makes the board's record current, applies it and the board's timing;
  // false (after its message) when the instrument or the timing refused.
  bool SwitchTo(int kind, int previous);
  bool ApplyTimingOf(int kind);
  bool TriggerSeen();
  int MeasureRate();

  CDataManager& m_Data;
  ShellDevices& m_Devices;
  BoardSwitchUi m_Ui;
};

}  // namespace program
