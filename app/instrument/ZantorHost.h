#pragma once
// What the instrument controller asks of the program around it: the main
// frame's shutter buttons, the detector start-up dialogs, the notice shown
// while the detector voltage comes down, the measurement's pause state and
// the counting board's detach handler. The shell implements it; tests give a
// recording one. Every call comes on the thread named beside it.
class CZantor;

class IZantorHost {
 public:
  virtual ~IZantorHost() = default;
  // Sub-menu bar (UI thread; from the interrupt refresh: the notification
  // thread, so an implementation posts to the UI).
  virtual void ShowMeasuringState() {}
  virtual void SetShutterButtons(bool /*open*/, bool /*automatic*/) {}
  // Runs the detector start-up dialog of the type (0 HPD, 1 Dorvik) modally
  // (UI thread); true when it ended with OK.
  virtual bool RunDetectorDialog(CZantor& /*instrument*/, int /*detectorType*/) { return true; }
  // Shows the "Do not power off" notice and handles events for ms; Hide
  // takes it down (UI thread, shut-down of a Dorvik detector).
  virtual void ShowVoltDownNotice(unsigned /*ms*/) {}
  virtual void HideVoltDownNotice() {}
  // The measurement manager holds the state saved by a pause (any thread).
  virtual bool PauseStateHeld() { return false; }
  // The counting board in use is the TDC module and not yet marked lost:
  // run its detach handler (UI thread).
  virtual void BoardDetached() {}
};
