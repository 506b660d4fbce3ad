#pragma once
// Light regulation before a decay measurement with the USB TDC module: the
// multi-stop dialog with its live decay (6019) and the dialog of the other
// modes, where the operator sets the iris while the counting rates are shown
// (6022; the TCC900 card's check dialog is the same code).
#include <atomic>

#include "app/boards/ui/BoardDialogPorts.h"
#include "app/boards/ui/PreviewRegulationDlg.h"

class CTDCPreMeasureSetting : public CPreviewRegulationDlg {
 public:
  static constexpr int kDialogId = 6019;
  enum Result { kAccepted = 1, kDetectorFailed = 2, kBack = 3 };
  static const Ids kIds;

  CTDCPreMeasureSetting();
  ~CTDCPreMeasureSetting() override;

  ITDCDialogBoard* m_pTDC = nullptr;
  double m_dRateRatioRef = 0.1;
  int m_nDarkOffset = 0;
  int m_nResultCode = 0;
  int m_bResultValid = 0;

  int GetIntegrationTimes() const { return m_nIntegrationTimes; }
  int GetDataUpdateCount() const { return m_nUpdateCount; }

 protected:
  bool InitBoard() override;
  int ComputeTarget() const override;
  int IntegrationMultiplier() const override { return m_nUpdateCount; }
  int IntegrationShown() const override;
  void SetIntegrationFromEdit(int value) override { m_nIntegrationTimes = m_nUpdateCount * value; }
  void OnAutoChosen() override { m_nKeptIntegration = m_nIntegrationTimes; }
  void OnManualChosen() override { m_nIntegrationTimes = m_nKeptIntegration; }
  void StoreAdjustData() override;
  void ComputeBand() override;
  void RunWorker(int* overLight, int* error) override;
  bool Acceptable() const override;
  void RestoreBoard() override;
  void OnRecoveryFailed() override;
  void OnLeaving(int code) override;
  double TimeRangeNs() const override;
  int ChannelCount() const override;
  const char* CursorFormat() const override { return "%g"; }

 private:
  uint32_t SignalRate(uint32_t start, uint32_t stop) const;

  ITDCDialogBoard::AdjustData m_Adjust;
  BoardStopCondition m_SavedStop;
  int m_nUpdateCount = 1;
  int m_nIntegrationTimes = 1;
  int m_nKeptIntegration = 1;
  double m_dLowRatio = 0.0, m_dHighRatio = 0.0, m_dRatioLimit = 0.0;
  std::atomic<double> m_dLastRatio{0.0};
};

// What the iris-setting check dialogs need of the board in use.
class IRateCheckBoard {
 public:
  virtual ~IRateCheckBoard() = default;
  virtual bool IsReverse() const = 0;
  // Mode whose detector-protection limit applies (the TDC module's mode when
  // it is the board in use, else 0).
  virtual int ProtectMode() const = 0;
  // The counting ratio is a percentage (not with the TDC module's set-up
  // factor below 10).
  virtual bool RatioIsPercentage() const { return true; }
};

// The operator sets the iris while the main frame shows each counting-rate
// reading; a rate above the detector protection ends the dialog.
class CRateCheckDlg : public plat::ui::Dialog {
 public:
  static constexpr int IDC_IRIS = 1547, IDC_IRIS_SPIN = 1602, IDC_START = 1548, IDC_STOP = 1549, IDC_RATE = 1550;
  static constexpr int kBack = 3;

  IBoardDialogInstrument* m_pZantor = nullptr;
  IRateCheckBoard* m_pBoard = nullptr;
  int m_bPlace = 0;
  QPoint m_ptPlace;
  int m_bLightOffAtClose = 0;
  int m_bOverRate = 0;  // read by the main frame after the dialog ended
  int m_nIris = 1;

  void ShowRate(unsigned startRate, unsigned stopRate, double ratio);

 protected:
  CRateCheckDlg(const char* caption);
  bool OnInitDialog() override;
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void CommitIris();
  void MoveIrisTo(int position);
  void OnIrisSpin(int delta);
  void ShowIris();
  bool m_bEnded = true;
};

class CTDCPreMeasureSettingSingle : public CRateCheckDlg {
 public:
  static constexpr int kDialogId = 6022;
  CTDCPreMeasureSettingSingle();
};

class CTCC900PreMeasureSetting : public CRateCheckDlg {
 public:
  static constexpr int kDialogId = 207;
  CTCC900PreMeasureSetting();
  void ShowCountRate(int start, int stop, double ratio) {
    ShowRate(static_cast<unsigned>(start), static_cast<unsigned>(stop), ratio);
  }
};
