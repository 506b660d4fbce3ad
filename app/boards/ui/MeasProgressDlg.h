// The small modeless "Status" window of a decay on the card: peak count or
// time against its target, the remaining time, a progress bar, the emission
// wavelength of a series and its Skip button, the polarizer placement of an
// anisotropy measurement. The main frame feeds it the decay progress block.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <string>

#include "app/boards/BoardProgress.h"
#include "app/boards/ui/ProgressDialogs.h"
#include "app/widgets/edits.h"
#include "platform/ui/dialog_base.h"

class CMeasProgressDlg : public plat::ui::Dialog {
 public:
  enum ControlId {
    IDC_LABEL = 1411,
    IDC_VALUE = 1412,
    IDC_REMAIN_LABEL = 1413,
    IDC_REMAIN = 1414,
    IDC_PROGRESS = 1376,
    IDC_SKIP = 1347,
    IDC_PLACEMENT = 1727,
    IDC_LAMP = 1730,
    IDC_WAVELENGTH = 1756,
  };

  explicit CMeasProgressDlg(QWidget* parent = nullptr);

  // Shows the modeless window for a measurement that starts.
  void Open() {
    OnInitDialog();
    show();
  }
  void UpdateProgress(boards::DecayProgress& block);
  void OnSkip();

  int32_t m_bRangeSet = 0;
  double m_dLastEmission = 0.0;
  int32_t m_nSeriesMode = 0;  // 1 or 2: a series, with its step and Skip
  int32_t m_nMeasType = 0;
  int32_t m_bAnisotropy = 0;  // the placement lamp instead of the wavelength
  // Skip's services (none: Skip asks nothing) and the instrument whose
  // shutter opens again after it.
  IProgressServices* m_pServices = nullptr;
  IBoardDialogInstrument* m_pZantor = nullptr;

  QProgressBar* m_pProgress;
  QLabel* m_pLabel;
  QLabel* m_pValue;
  QLabel* m_pRemainLabel;
  QLabel* m_pRemain;
  QPushButton* m_pSkip;
  QLabel* m_pPlacement;
  CLedDisp* m_pLamp;
  QLabel* m_pWavelength;

 protected:
  bool OnInitDialog() override;
  void hideEvent(QHideEvent* e) override;
  void SetPosition(double value);
};
