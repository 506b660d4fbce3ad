#pragma once
// Regulating the light by hand: the iris (automatic or manual, moved in
// manual mode) and the shutter (automatic or manual, opened and closed in
// manual mode) act on the instrument at once. Setup chooses LED, emission
// wavelength, time range, rate and filter and then switches the excitation
// on and opens the shutter; however the dialog is closed, the excitation is
// switched off and the shutter closed again.
#include <functional>
#include <vector>

#include "app/data/TimingSetting.h"
#include "app/instrument/ui/InstrumentAccess.h"
#include "platform/ui/dialog_base.h"

class CDataManager;
class CSpinButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class CIrisLightAdjustDlg : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 203;
  static constexpr int kFilterId = 1526;
  static constexpr int kEmissionSpinId = 1527;
  static constexpr int kLEDId = 1528;
  static constexpr int kRateId = 1529;
  static constexpr int kTimeRangeId = 1531;
  static constexpr int kEmissionId = 1532;
  static constexpr int kExternalRateId = 1615;
  static const char* const kRateTexts[27];

  explicit CIrisLightAdjustDlg(QWidget* parent = nullptr);

  InstrumentAccess* m_pZantor = nullptr;
  BoardAccess* m_pBoard = nullptr;
  CDataManager* m_pDataManager = nullptr;

  // Results: frequency, LED, grating and filter; the time range.
  InstrumentRecord m_Result;
  int m_nTimeRangeIndex = 0;
  int m_nFirstRate = 0, m_nLastRate = 0;
  int m_nTimeRangeOffset = 0;

  // The grating position whose wavelength is nearest (-1 for an empty table).
  static int NearestPosition(const std::vector<double>& table, double wavelength);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  const CTimingSettingData* TimingRecord() const;
  void FillLists();
  void FillRepetitionRates();
  void ShowValues();
  void SelectDefaultRate();
  void OnDeltaPosEmission(int delta);

  CTimingSettingData m_NoRecord;
  QComboBox *m_LED, *m_TimeRange, *m_Rate, *m_Filter;
  QLineEdit *m_Emission, *m_ExternalRate;
  CSpinButton* m_EmissionSpin;
};

class CIrisSetting : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 6016;
  static constexpr int kIrisEditId = 6011;
  static constexpr int kIrisSpinId = 6012;
  static constexpr int kIrisAutoId = 6053;
  static constexpr int kIrisManualId = 6054;
  static constexpr int kShutterAutoId = 6055;
  static constexpr int kShutterManualId = 6056;
  static constexpr int kShutterOpenId = 6057;
  static constexpr int kShutterCloseId = 6058;
  static constexpr int kSetupId = 1530;

  explicit CIrisSetting(QWidget* parent = nullptr);
  ~CIrisSetting() override;

  InstrumentAccess* m_pZantor = nullptr;
  BoardAccess* m_pBoard = nullptr;
  CDataManager* m_pDataManager = nullptr;
  TimingAccess* m_pTiming = nullptr;
  // The main frame's shutter buttons (open, automatic).
  std::function<void(int open, int automatic)> m_SetShutterButtons;
  // Runs the set-up dialog; the default shows it modally. Tests may replace it.
  std::function<int(CIrisLightAdjustDlg&)> m_RunSetup;

 protected:
  bool OnInitDialog() override;
  void hideEvent(QHideEvent* e) override;

 private:
  void UpdateControls();
  void Report(int result);
  void OnKillFocusIris();
  void OnDeltaPosIris(int delta);
  void OnIrisAuto();
  void OnIrisManual();
  void OnShutterAuto();
  void OnShutterManual();
  void OnShutterOpen();
  void OnShutterClose();
  void OnSetup();
  // The light goes off whatever closed the dialog.
  void OnDestroy();

  bool m_bLightOn = false;  // from OnInitDialog until the light is off again
  QLineEdit* m_Iris;
  CSpinButton* m_IrisSpin;
  QRadioButton *m_IrisAuto, *m_IrisManual, *m_ShutterAuto, *m_ShutterManual, *m_Open, *m_Close;
};
