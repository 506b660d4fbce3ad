#pragma once
// The modeless status dialogs of a running measurement with the TDC module
// (6021 for multi stop, 6023 for the other modes) and with the photon-
// counting board (208). The main frame feeds them the progress values of
// each progress message; they never end themselves.
#include <cstdint>
#include <string>
#include <vector>

#include "app/boards/BoardProgress.h"
#include "app/boards/ui/BoardDialogPorts.h"
#include "platform/ui/dialog_base.h"

class QProgressBar;

// What the progress dialogs' Skip needs of the measurement manager.
class IProgressServices {
 public:
  virtual ~IProgressServices() = default;
  virtual void SetSkip() = 0;
  virtual void SetPause(bool on) = 0;
  // The instrument's saved-state flag: cleared before the question, read
  // (and cleared) after it.
  virtual void ClearInstrumentSaved() = 0;
  virtual bool TakeInstrumentSaved() = 0;
  virtual void RestoreShutterAndExcitation() = 0;
};

namespace boardui {
// "%02d:%02d:%02d" of a time in ms (negative counts as 0).
std::string FormatHms(double ms);

// The Skip of every progress window: the measurement holds while the
// question for the emission wavelength is open; Yes skips it. Then the
// shutter and excitation an interrupt saved meanwhile come back, else the
// shutter opens again under shutter control.
void AskSkip(IProgressServices& services, IBoardDialogInstrument* instrument, double wavelength);

// What the progress windows' first label shows, in the language in use.
enum class ProgressLabel { kTime, kPeakCount, kPeakCountPerChannel, kCycles, kCursor, kCursorPerChannel };
std::string ProgressLabelText(ProgressLabel which);
}  // namespace boardui

// What the two TDC dialogs share: stop-condition display, range, caption and
// the polarizer lamp.
class CTDCProgressBase : public plat::ui::Dialog {
 public:
  static constexpr int IDC_LED_TEXT = 1727, IDC_LED = 1730;
  enum class Stop { kPeak, kTime, kCycles, kManual, kCursor, kCondition5, kOther };
  // Kind of a stop index in the list of a mode.
  static Stop StopKind(int mode, int index);

  // Shows the modeless dialog for a measurement that starts.
  void Open() {
    OnInitDialog();
    show();
  }

  ITDCDialogBoard* m_pTDC = nullptr;
  IProgressServices* m_pServices = nullptr;
  IBoardDialogInstrument* m_pZantor = nullptr;  // the shutter after Skip
  int m_nSeriesMode = 0;                        // 1 or 2: the caption shows the step
  int m_bAnisotropy = 0;
  int m_nMeasType = 0;

 protected:
  struct Ids {
    int label, value, remain, progress, skip, text;
  };
  CTDCProgressBase(const Ids& ids, int cx, int cy);
  void ShowStop(const boards::TdcProgress& v, Stop kind, boardui::ProgressLabel peakLabel);
  void SetRange(int max);
  void ShowCaptionAndLamp(const boards::TdcProgress& v);
  void InitVisibility();
  void hideEvent(QHideEvent* e) override;

  Ids m_Ids;
  bool m_bRangeSet = false;
  double m_dWavelength = 0.0;

 private:
  void OnSkip();
};

class CTDCMeasProgressDlg : public CTDCProgressBase {
 public:
  static constexpr int kDialogId = 6023;
  CTDCMeasProgressDlg();
  void UpdateProgress(const boards::TdcProgress& v);

 protected:
  bool OnInitDialog() override;
};

class CTDCProgressDlg : public CTDCProgressBase {
 public:
  static constexpr int kDialogId = 6021;
  CTDCProgressDlg();
  // 1 when the counting-rate warning is due.
  int UpdateProgress(const boards::TdcProgress& v);
  double m_dRateRatioRef = 0.1;
  int m_nDarkOffset = 0;
  RegulationSettings m_Settings;
  const std::vector<double>& RateHistory() const { return m_History; }

 protected:
  bool OnInitDialog() override;

 private:
  std::vector<double> m_History;
};

class CParvelProgressDlg : public plat::ui::Dialog {
 public:
  static constexpr int kDialogId = 208;
  static constexpr int IDC_LABEL = 1592, IDC_VALUE = 1591, IDC_PEAK = 1593, IDC_PEAK_LAST = 1594, IDC_PEAK_RATE = 1595;
  static constexpr int IDC_CURSOR = 1596, IDC_CURSOR_LAST = 1597, IDC_CURSOR_RATE = 1598, IDC_REMAIN = 1599;
  static constexpr int IDC_PROGRESS = 1600, IDC_SKIP = 1750, IDC_WAVELENGTH = 1757;

  CParvelProgressDlg();
  void Open() {
    OnInitDialog();
    show();
  }
  // True when the counting-rate warning is due.
  bool UpdateProgress(const boards::ParvelProgress& v);

  IProgressServices* m_pServices = nullptr;
  IBoardDialogInstrument* m_pZantor = nullptr;
  int m_nMeasureMode = 0;  // 0 single, 1 multi-wavelength, 2 time-resolved spectrum
  int m_bAnisotropy = 0;
  int m_nMeasType = 0;
  // Warning limit (%) of the board's current channel count and time range.
  double m_dWarningLimit = 0.0;

 protected:
  bool OnInitDialog() override;
  void hideEvent(QHideEvent* e) override;

 private:
  void OnSkip();
  bool m_bFirst = true;
  double m_dWavelength = 0.0;
};
