#pragma once
// The base of the two light-regulation dialogs with a live decay (the TDC
// module's and the photon-counting board's): a worker runs short
// acquisitions one after another and, in "Auto", steps the iris until the
// peak count lies in a band around the target. The worker reports only by
// posted messages; the dialog shows the last histogram on a log graph.
//
// The light never stays on: every way out (Get Data, Cancel, Back, an end
// from outside, destruction) stops the worker, handling events until it has
// ended, and then switches the excitation off and closes the shutter itself.
#include <QPoint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/boards/ui/BoardDialogPorts.h"
#include "app/boards/ui/IrisRegulator.h"
#include "app/messages/Messages.h"
#include "app/widgets/stcgraph.h"
#include "platform/core/sync.h"
#include "platform/ui/dialog_base.h"

class CPreviewRegulationDlg : public plat::ui::Dialog {
 public:
  static constexpr int kResultBack = 3;

  // Control ids of a template.
  struct Ids {
    int graph, target, targetUnit, peak, cursorCount, cursorEdit, cursorSpin, cursorUnit;
    int autoRadio, manualRadio, integration, integrationLabel, iris, irisSpin;
    int start, getData, back;
  };

  ~CPreviewRegulationDlg() override;

  // Set by the main frame before each opening.
  IBoardDialogInstrument* m_pZantor = nullptr;
  IPreMeasureServices* m_pServices = nullptr;
  RegulationSettings m_Settings;
  int m_bAuto = 0;
  int m_bPlace = 0;
  QPoint m_ptPlace;
  // Read by the main frame after IDOK: the channel nearest to the cursor.
  int m_nCursorChannel = 0;
  double m_dCursorTime = 0.0;  // ns
  // The worker's pause after an iris move (tests replace it).
  std::function<void(uint32_t ms)> m_Sleep = [](uint32_t ms) { plat::Sleep(ms); };

  bool IsThreadRunning();
  // Stops the worker and waits for it while events are handled; the
  // controls are refreshed. Also called by the main frame on an instrument
  // interrupt.
  int StopPreview();
  // The main frame's stop for an instrument interrupt: as after the
  // operator's stop, the acquisition it cut short is not taken.
  int StopPreviewForInterrupt();
  int GetTargetCount() const { return m_nTarget; }
  int GetLower() const { return m_nLower; }
  int GetUpper() const { return m_nUpper; }
  const CStcGraph* Graph() const { return m_pGraph; }

 protected:
  CPreviewRegulationDlg(const Ids& ids, const char* caption, int cx, int cy, const char* integrationFormat);

  bool OnInitDialog() override;
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

  // What the two boards do differently.
  virtual bool InitBoard() = 0;  // copy adjust data, save the stop condition, set the integration
  virtual int ComputeTarget() const = 0;
  virtual int IntegrationMultiplier() const = 0;  // the "x %d" value
  virtual int IntegrationShown() const = 0;
  virtual void SetIntegrationFromEdit(int value) = 0;
  virtual void OnAutoChosen() = 0;
  virtual void OnManualChosen() = 0;
  virtual void StoreAdjustData() = 0;
  virtual void ComputeBand() = 0;
  // The worker's run; returns (over-light, error) as the done message's
  // parameters.
  virtual void RunWorker(int* overLight, int* error) = 0;
  virtual bool Acceptable() const = 0;
  virtual void RestoreBoard() = 0;  // at the end of a run
  // Over-light recovery failed: what the dialog does (end or stay).
  virtual void OnRecoveryFailed() = 0;
  virtual double TimeRangeNs() const = 0;
  virtual int ChannelCount() const = 0;
  virtual const char* CursorFormat() const = 0;

  // Stops and joins the worker, then switches the light off. Each derived
  // dialog calls it first in its destructor: the worker's first act is the
  // derived RunWorker, which must not be reached once that part is gone.
  void EndWorker();

  // Worker helpers.
  bool StopAsked() const { return m_bStopRequest.load(); }
  // Takes one regulation step from the display maximum; false ends the run
  // (with *error when the light cannot be reduced or the iris failed).
  bool RegulateStep(int direction, int* error);
  void PostNotify();
  void PublishData();  // read buffer -> display copy, data flag

  void StartWorker();
  void UpdateControls();
  void UpdateTarget() { m_nTarget = ComputeTarget(); }
  void ShowCounts();
  double DisplayMax() const;
  void SwitchLightOff();
  // One way out: stop, light off, end with code.
  void Leave(int code);
  virtual void OnLeaving(int) {}

  const Ids m_Ids;
  std::vector<double> m_Time, m_Read, m_Display, m_Log;
  CStcGraph* m_pGraph = nullptr;
  double m_dUnitFactor = 1.0;
  int m_nTarget = 0;
  int m_nLower = 0, m_nUpper = 0;
  int m_nLastDirection = 0;
  CIrisRegulator m_Regulator;
  std::atomic<bool> m_bStopRequest{false};
  std::atomic<bool> m_bDataAvailable{false};
  bool m_bUserStopped = false;
  bool m_bClosing = false;
  bool m_bDragging = false;
  std::mutex m_DisplayLock;  // the display copy, written by the worker

 private:
  void OnStart();
  void OnGetData();
  void OnBack();
  void OnCancel() override;
  void OnOK() override {}
  void OnAuto();
  void OnManual();
  void OnKillFocusIntegration();
  void OnKillFocusIris();
  void OnKillFocusCursor();
  void OnIrisSpin(int delta);
  void OnCursorSpin(int delta);
  plat::LRESULT OnWorkerNotify(plat::WPARAM, plat::LPARAM);
  plat::LRESULT OnWorkerDone(plat::WPARAM overLight, plat::LPARAM error);
  plat::LRESULT OnGraphMouse(plat::WPARAM, plat::LPARAM);
  void SetupGraph();
  void MoveCursorTo(double x);
  int NearestChannel(double x) const;
  void EndRun();

  const char* integrationFormat_;
  std::unique_ptr<plat::Thread> thread_;
  CDoubleArray m_GraphX, m_GraphY;
  int m_nSeries = -1;
  bool m_bRunEnded = true;
  bool m_bWaiting = false;
  bool m_bDonePending = false;
  std::pair<plat::WPARAM, plat::LPARAM> m_PendingDone{0, 0};
};
