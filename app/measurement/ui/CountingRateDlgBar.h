// The one-line bar of the main frame with the start and stop rates and the
// counting ratio, and the small window "Target Counting Rate Over." that the
// frame shows when a measurement's rate passed its target.
#pragma once

#include <QLabel>

#include "app/measurement/MeasDevices.h"
#include "platform/ui/dialog_base.h"

class CCountingRateDlgBar : public plat::ui::Dialog {
 public:
  enum ControlId { IDC_START_LABEL = 1882, IDC_START = 1325, IDC_STOP_LABEL = 1883, IDC_STOP = 1326, IDC_RATIO = 1327 };

  explicit CCountingRateDlgBar(QWidget* parent = nullptr);
  // The board in use decides whether the ratio is a percentage.
  void SetBoard(const meas::IBoard* board) { m_pBoard = board; }
  void SetLabels();
  void SetCountingRate(unsigned start, unsigned stop, double ratio);
  void SetRawCounts(unsigned startCount, unsigned stopCount);

  QLabel* m_pStartLabel;
  QLabel* m_pStart;
  QLabel* m_pStopLabel;
  QLabel* m_pStop;
  QLabel* m_pRatio;

 private:
  const meas::IBoard* m_pBoard = nullptr;
};

class CCountingRateWarning : public plat::ui::Dialog {
 public:
  explicit CCountingRateWarning(QWidget* parent = nullptr);
};
