// The instrument's interrupts and the removal of a device: the running
// measurement is paused (cover opened) or stopped, and the recovery runs.
#include <cstdio>

#include "app/measurement/MeasManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "platform/core/msgbox.h"

namespace shell {

namespace {
constexpr uint32_t kTopMost = plat::MB_OK | plat::MB_ICONWARNING;
using PreMeasure = FrameActivity::PreMeasure;
}

// Used where the instrument is still attached but cannot be trusted; OnDeviceDetached sets the
// same flag without SetFailure.
void MeasFrame::MarkDevicesLost() {
  m_Dev.SetFailure();
  m_DevicesLost = true;
  EndEasyMeasurement();
}

// Ends what runs: the worker sees the stop request; the excitation goes off.
void MeasFrame::StopActivity() {
  // The manager can be null, so excitation and shutter are set to 0 outside this test, whether or
  // not a measurement exists.
  if (CMeasManager* mgr = m_Dev.Manager()) {
    mgr->StopWithLightOff();
  }
  m_Dev.SetExcitation(0);
  m_Dev.SetShutter(0);
}

// A running adjustment takes precedence: it is cancelled and the pre-measure state is not looked
// at. The error flag matters only for kRegulationEndedOnError without a preview, which is closed
// on a fault but left open after over-light.
void MeasFrame::EndWorkerDialogs(bool error) {
  FrameActivity* a = m_Dialogs.activity;
  if (a == nullptr) return;
  if (a->Adjusting()) {
    a->CancelAdjustment();
    return;
  }
  const PreMeasure pre = a->PreMeasureOpen();
  switch (pre) {
    case PreMeasure::kRegulation:
    case PreMeasure::kRegulationEndedOnError: {
      // Read before StopPreview so that the condition below still knows a preview was running. A
      // plain kRegulation without a preview stays open.
      const bool preview = a->PreviewRunning();
      if (preview) a->StopPreview();
      if (preview || (error && pre == PreMeasure::kRegulationEndedOnError)) a->EndPreMeasure();
      break;
    }
    case PreMeasure::kRateCheck:
    case PreMeasure::kRateCheckKeepingTheRun:
      a->EndPreMeasure();
      break;
    case PreMeasure::kNone:
      break;
  }
}

// False means only that initialising a detector of kind 0 or 1 failed, or that no detectorInit is
// set; the devices are then already marked lost. True also covers a recovery that returned false
// and the other detector kinds, so it does not prove that the detector was initialised.
bool MeasFrame::RunDetectorRecovery(const std::string& text, bool pmt) {
  const bool ok = m_Dialogs.recovery ? m_Dialogs.recovery(text, pmt) : true;
  const int kind = m_Dev.DetectorKind();
  if (!ok || (kind != 0 && kind != 1)) return true;
  if (m_Dialogs.detectorInit && m_Dialogs.detectorInit(kind)) return true;
  plat::MessageBox(res::LoadString(kind == 1 ? 30015 : 30021), "", kTopMost);
  MarkDevicesLost();
  return false;
}

// Code 1 is the cover, 3 is over-light, and 0, 2, 4 and 5 are treated as faults that end with the
// devices marked lost, except for the early returns of code 0 after an iris command.
plat::LRESULT MeasFrame::OnInstrumentInterrupt(plat::WPARAM codeParam, plat::LPARAM) {
  const int code = static_cast<int>(codeParam);
  m_Dev.WriteLog("Zantor インタラプト処理開始");
  if (code < 0 || code > 5) return 0;
  CMeasManager* mgr = m_Dev.Manager();
  const int kind = m_Dev.DetectorKind();
  const bool pmt = kind == 0 || kind == 1;
  FrameActivity* activity = m_Dialogs.activity;
  if (code == 1) {
    m_Dev.WriteLog("Zantor インタラプト発生(IRQ 1)");
    bool paused = false;
    const bool adjusting = activity != nullptr && activity->Adjusting();
    const PreMeasure pre = activity != nullptr ? activity->PreMeasureOpen() : PreMeasure::kNone;
    // A light regulation with its own preview stops it and restores nothing.
    const bool regulating = pre == PreMeasure::kRegulation || pre == PreMeasure::kRegulationEndedOnError;
    if (adjusting) {
      activity->HoldAdjustment(true);  // the search waits for the cover
    } else if (regulating || pre == PreMeasure::kRateCheckKeepingTheRun) {
      // The measurement is not paused here. For the rate check, paused and regulating both stay
      // false, so shutter and excitation are still restored below.
      if (regulating && activity->PreviewRunning()) activity->StopPreview();
    } else if (mgr != nullptr && mgr->IsMeasureThreadRunning() && !mgr->Preparing()) {
      mgr->PauseSaved();
      paused = true;
      // Paused as by the Pause button: its next press resumes.
      const int running = m_App.m_bSupportMode != 0 ? MEAS_TYPE_SM_LIFETIME : mgr->MeasType();
      m_Frame.ShowMeasuringState(1, running, 1);
    }
    // A dummy instrument is not queried and counts as open, so the warning still appears. A
    // negative answer is a failed query: the cached state is cleared and nothing is restored.
    const int open = m_Dev.Dummy() ? 1 : m_Dev.QueryCoverSwitch();
    if (open < 0) {
      m_Dev.SetCoverOpenCached(false);
      plat::MessageBox(m_Dev.ErrorText(4), "", kTopMost);
    } else {
      if (open == 1) {
        m_Dev.SetCoverOpenCached(true);
        // Only around the warning: no worker is joined while it is held.
        std::lock_guard<std::recursive_mutex> lock(m_Dev.InterruptLock());
        if (m_Dialogs.coverWarning) m_Dialogs.coverWarning();
      }
      // After a pause the light stays as it is until the run is resumed. The tests come first
      // because the restore call itself acts on the instrument.
      if (!paused && !regulating && m_Dev.RestoreShutterAndExcitation() != 0)
        plat::MessageBox(res::LoadString(30001), "", kTopMost);
    }
    // Matches the hold above and is reached on the failed query too; otherwise the search would go
    // on waiting.
    if (adjusting) activity->HoldAdjustment(false);
  } else if (code == 3) {
    m_Dev.WriteLog("Zantor インタラプト発生(IRQ 5)");
    StopActivity();
    EndWorkerDialogs(false);
    // One recovery at a time: an over-light handling that shows it already
    // brings the detector back.
    if (!m_OverLight) {
      // HandleOverLight tests the same flag, so it returns at once while this recovery is showing.
      m_OverLight = true;
      RunDetectorRecovery(res::LoadString(pmt ? 30014 : 30024), pmt);
      m_OverLight = false;
    }
  } else {
    const std::string last = m_Dev.LastCommand();
    // After these commands code 0 may be just the iris reaching its origin. With atOrigin 1 it is
    // ignored; with atOrigin 0 it goes on to the full stop below. Codes 2, 4 and 5 go on whatever
    // the query says.
    if (last == "IRO" || last == "IRM") {
      int atOrigin = 0;
      if (m_Dev.QueryIrisOrigin(&atOrigin) != 0) {
        plat::MessageBox(m_Dev.ErrorText(4), "", kTopMost);
        m_Dev.SetFailure();
        if (code == 0) return 0;
      } else if (code == 0 && atOrigin == 1) {
        return 0;  // the iris move's own limit: expected
      }
    }
    char line[64];
    std::snprintf(line, sizeof line, "Zantor インタラプト発生(IRQ %d)", code);
    m_Dev.WriteLog(line);
    m_App.Devices().StopRateMonitor();
    StopActivity();
    EndWorkerDialogs(true);
    if (code == 4) {
      plat::MessageBox(res::LoadString(30012), "", kTopMost);
    } else {
      const unsigned text = code == 2 ? 30013 : code == 0 ? 30016 : 30017;
      if (m_Dialogs.recovery) m_Dialogs.recovery(res::LoadString(text), false);
    }
    // Unlike over-light, the recovery's result is not used: the devices count as lost either way.
    MarkDevicesLost();
  }
  m_Dev.WriteLog("Zantor インタラプト処理終了");
  m_Frame.UpdateCommandUI();
  return 0;
}

plat::LRESULT MeasFrame::OnDeviceDetached(plat::WPARAM code) {
  if (code != DEVICE_DETACH) return 0;
  plat::MessageBox(res::LoadString(30012), "", kTopMost);
  // Plain Stop instead of StopActivity, so this handler makes no shutter or excitation calls for a
  // device that is gone.
  if (CMeasManager* mgr = m_Dev.Manager()) mgr->Stop();
  m_DevicesLost = true;
  EndEasyMeasurement();
  m_Frame.UpdateCommandUI();
  return 0;
}

plat::LRESULT MeasFrame::OnRaiseInstrumentIrq0() {
  m_App.Devices().RaiseInstrumentInterrupt("IRQ 0");
  return 0;
}

void MeasFrame::HandleOverLight() {
  // Nothing comes back once the window closes: its devices are shut down.
  if (m_OverLight || m_Frame.Closing()) return;
  m_OverLight = true;
  if (CMeasManager* mgr = m_Dev.Manager()) mgr->ClearOverRate();
  m_Dev.SetShutter(0);
  m_Dev.SetExcitation(0);
  const int kind = m_Dev.DetectorKind();
  const bool pmt = kind == 0 || kind == 1;
  // The rate is measured only after RunDetectorRecovery returns true, and a result of 0 brings up
  // the message. m_OverLight stays set until then, so an over-light reported meanwhile does not
  // start a second recovery.
  if (RunDetectorRecovery(res::LoadString(pmt ? 30014 : 30024), pmt) && m_App.Devices().MeasureCountingRate() == 0)
    plat::MessageBox(res::LoadString(13027), "", plat::MB_OK | plat::MB_ICONWARNING);
  m_OverLight = false;
}

}  // namespace shell
