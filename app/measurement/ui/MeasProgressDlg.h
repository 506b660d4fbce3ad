// The small modeless "Status" window of a decay on the card: peak count or
// time against its target, the remaining time, a progress bar, the emission
// wavelength of a series and its Skip button, the polarizer placement of an
// anisotropy measurement. The main frame feeds it the decay progress block.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <string>

#include "app/boards/ui/ProgressDialogs.h"
#include "app/data/DataManager.h"
#include "app/measurement/MeasManager.h"
#include "app/widgets/edits.h"
#include "platform/ui/dialog_base.h"

// What the progress windows' Skip does to the measurement manager: its
// pause, skip and saved-instrument flags; restore brings back the shutter
// and excitation an interrupt saved (nothing when empty).
class CMeasSkipServices final : public IProgressServices {
 public:
  explicit CMeasSkipServices(CMeasManager& manager, std::function<void()> restore = {})
      : m_Manager(manager), m_Restore(std::move(restore)) {}
  void SetSkip() override { m_Manager.m_bSkip = 1; }
  void SetPause(bool on) override { m_Manager.m_bPause = on ? 1 : 0; }
  void ClearInstrumentSaved() override { m_Manager.m_bInstrumentSaved = 0; }
  bool TakeInstrumentSaved() override { return m_Manager.m_bInstrumentSaved.exchange(0) != 0; }
  void RestoreShutterAndExcitation() override {
    if (m_Restore) m_Restore();
  }

 private:
  CMeasManager& m_Manager;
  std::function<void()> m_Restore;
};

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

  CMeasProgressDlg(CMeasManager& manager, CDataManager& dataManager, QWidget* parent = nullptr);

  // Shows the modeless window for a measurement that starts.
  void Open() {
    OnInitDialog();
    show();
  }
  void UpdateProgress(meas::DecayProgress& block);
  void OnSkip();

  int32_t m_bRangeSet = 0;
  double m_dLastEmission = 0.0;
  int32_t m_nSeriesMode = 0;  // 1 or 2: a series, with its step and Skip
  // Skip's services (the manager's own flags when not given) and the
  // instrument whose shutter opens again after it.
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

 private:
  CMeasManager& m_Manager;
  CDataManager& m_DataManager;
  CMeasSkipServices m_OwnServices{m_Manager};
};
