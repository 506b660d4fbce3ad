// The additional measurement dialog: after a decay measurement the main
// frame offers the board's stop conditions with a value; "Add" continues
// with the choice, "Finish" ends. In question mode the buttons read "Yes"
// and "No". Created once, hidden between uses; the frame pumps messages
// until m_bClosed is 1.
#pragma once

#include <string>
#include <vector>

#include "app/boards/CountingBoard.h"
#include "platform/ui/dialog_base.h"

class CLifetimeAddMeasureDlg : public plat::ui::Dialog {
 public:
  enum : int { IDC_VALUE_SPIN = 1094, IDC_VALUE = 1249, IDC_STOP = 1321, IDC_UNIT = 1322, IDC_QUESTION = 1636 };

  explicit CLifetimeAddMeasureDlg(QWidget* parent = nullptr);

  // Fills and shows the controls from the members; clears result and closed.
  void ShowChoices();
  void OnValueSpin(int delta);

  std::vector<std::string> m_StopNames, m_StopUnits;
  std::vector<int> m_StopFlags;
  STOP_CONDITION m_Stop{0, 0.0f};  // index and value, written before and read after
  int m_bQuestion = 0;
  int m_nResult = 0;
  int m_bClosed = 0;

 protected:
  void OnOK() override;
  void OnCancel() override;

 private:
  void OnSelChangeStopCondition();
  void OnKillFocusValue();
  void EnableValue(int index);
};
