#pragma once
// The detector's start-up dialogs: a worker cools the detector and brings
// its high voltage up (the Dorvik module also ramps its control voltage)
// while the dialog shows the step. Only the worker ends the dialog: OK when
// it finished, Cancel when it was cancelled or an instrument call failed.
#include <atomic>
#include <cstdint>

#include "app/instrument/ui/InstrumentAccess.h"
#include "platform/core/sync.h"
#include "platform/ui/dialog_base.h"

class QLabel;
class QPushButton;

class CDetectorInitializeDlg : public plat::ui::Dialog {
 public:
  static constexpr int kTextId = 1280;
  // Worker end codes.
  static constexpr int kDone = 0;
  static constexpr int kCancelled = 1;
  static constexpr int kFailed = 2;
  // Step texts.
  static constexpr unsigned kStepCooling = 102;
  static constexpr unsigned kStepHighVoltage = 103;
  // Rounds of the cooling wait.
  static constexpr uint32_t kCoolingPollMs = 60000;
  static constexpr uint32_t kRampStepMs = 500;
  // The last wait for the voltage to reach its target gives up after this.
  static constexpr uint32_t kSettleLimitMs = 10000;

  ~CDetectorInitializeDlg() override;

  InstrumentAccess* m_pZantor = nullptr;
  int m_nMode = 0;  // 2: recovery after over-light, Cancel hidden once the high voltage is applied
  // The worker's end code, once it has ended (-1 before).
  int EndCode() const { return m_nEndCode; }

 protected:
  CDetectorInitializeDlg(int cancelId, QWidget* parent, WaitClock* clock);
  bool OnInitDialog() override;
  virtual int InitializeThreadProc() = 0;
  // Cancels the worker and waits for it. Each derived dialog calls it first
  // in its destructor: the worker's first act is the derived
  // InitializeThreadProc, which must not be reached once that part is gone.
  void EndWorker();

  // Helpers of the workers.
  bool Cancelled() const { return m_nCancel.load() != 0; }
  // 1 ms steps until ms have passed; false when cancelled meanwhile.
  bool Wait(uint32_t ms);
  void SendStep(unsigned id);
  int QueryVoltage(int* volts);
  // The cooling wait; kDone once cooled, else the end code.
  int WaitForCooling();

 private:
  plat::LRESULT OnWorkerNotify(plat::WPARAM, plat::LPARAM lParam);
  plat::LRESULT OnStep(plat::WPARAM, plat::LPARAM lParam);
  void OnCancelButton();

  std::atomic<int> m_nCancel{0};
  plat::Thread m_Thread;
  bool m_bWorkerEnded = false;
  QLabel* m_Text;
  QPushButton* m_Cancel;
  WaitClock* m_pClock;
  int m_nEndCode = -1;
};

class CDorvikInitializeDlg : public CDetectorInitializeDlg {
 public:
  static constexpr int kTemplateId = 134;
  static constexpr int kCancelId = 1000;
  static constexpr int kRampTop = 77;  // the ramp table is 0..77
  explicit CDorvikInitializeDlg(QWidget* parent = nullptr, WaitClock* clock = nullptr)
      : CDetectorInitializeDlg(kCancelId, parent, clock) {}
  ~CDorvikInitializeDlg() override { EndWorker(); }

 protected:
  int InitializeThreadProc() override;

 private:
  int SendVoltage(int value);
};

class CHPDInitializeDlg : public CDetectorInitializeDlg {
 public:
  static constexpr int kTemplateId = 135;
  static constexpr int kCancelId = 1002;
  explicit CHPDInitializeDlg(QWidget* parent = nullptr, WaitClock* clock = nullptr)
      : CDetectorInitializeDlg(kCancelId, parent, clock) {}
  ~CHPDInitializeDlg() override { EndWorker(); }

 protected:
  int InitializeThreadProc() override;
};
