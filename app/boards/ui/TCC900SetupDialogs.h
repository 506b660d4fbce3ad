#pragma once
// The TCC900 card's set-up dialogs: the basic one (145: time range, delay,
// direction, stop condition, channels) and the detail one (146: CFD,
// dividers, TAC and test options). Every change is a card command at once;
// without the card's debug-timing flag only the delay, the direction, the
// CFD thresholds and zero-cross levels and the dividers can be changed.
#include <array>
#include <string>

#include "platform/ui/dialog_base.h"

// The card as its set-up dialogs use it. Setters return the card's status:
// 0 success, except ApplyAll, which returns 1 for success.
class ITCC900SetupCard {
 public:
  virtual ~ITCC900SetupCard() = default;
  struct CFD {
    float startThreshold = 0, startZeroCross = 0, startOffset = 0;
    float stopThreshold = 0, stopZeroCross = 0, stopOffset = 0;
    bool operator==(const CFD&) const = default;
  };
  // The values shown: the current record, or with the debug-timing flag the
  // current cell of the setting table.
  struct Values {
    int timeRange = 0, delayIndex = 0, direction = 0, stopCondition = 0, channelIndex = 0;
    float stopValue = 0;
    std::array<int, 3> stopWords{};
    CFD cfd;
    int useStartOffset = 0, useStopOffset = 0;
    int startDivider = 0, stopDivider = 0;
    int tacDac = 0, tacOffset1 = 0, tacOffset2 = 0, qStopDelay = 0, resetLength = 0;
    int dither = 0, timeAveraging = 0, testMode = 0, adc1 = 0, adc2 = 0;
    bool operator==(const Values&) const = default;
  };
  virtual bool DebugTiming() const = 0;
  virtual Values Shown() const = 0;
  virtual std::array<double, 12> CalibrationDelays() const = 0;  // ns
  virtual int SetDelayIndex(int index) = 0;
  virtual int SetReverseData(int direction) = 0;
  virtual int ApplyCellTiming() = 0;
  virtual int ApplyAll() = 0;
  virtual int ApplyTimeRangeIndex(int index) = 0;
  virtual int ApplyNumChansIndex(int index) = 0;
  virtual int SetStopMode(float value, int condition, const std::array<int, 3>& words) = 0;
  virtual int SetCFDParams(const CFD& cfd) = 0;
  virtual int SetInputFreqDividers(int start, int stop) = 0;
  // Stores a use-offset flag in the current record and cell.
  virtual void SetUseOffset(bool start, int on) = 0;
  virtual int SetTACDAC(int dac, int offset1, int offset2) = 0;
  virtual int SetTACTiming(int qStopDelay, int resetLength) = 0;
  virtual int SetDither(int on) = 0;
  virtual int SetTimeAveraging(int on) = 0;
  virtual int SetTestMode(int on) = 0;
  virtual int SetADCs(int adc1, int adc2) = 0;
};

// The instrument's start/stop mode follows the card's direction; true on
// success (the instrument's record, cache and automatic delay follow too).
class ITCC900Instrument {
 public:
  virtual ~ITCC900Instrument() = default;
  virtual bool SetStartStopMode(int mode) = 0;
};

class CTCC900BasicSetupDlg : public plat::ui::Dialog {
 public:
  static constexpr int kDialogId = 145;
  static constexpr int IDC_RANGE = 1127, IDC_CHANNEL = 1128, IDC_NORMAL = 1129, IDC_REVERSE = 1130;
  static constexpr int IDC_STOP = 1131, IDC_STOP_VALUE = 1132, IDC_STOP_UNIT = 1133, IDC_SETTING = 1134;
  static constexpr int IDC_STOP_SPIN = 1135, IDC_DELAY = 1136;

  CTCC900BasicSetupDlg();
  ITCC900SetupCard* m_pCard = nullptr;
  ITCC900Instrument* m_pZantor = nullptr;

 protected:
  bool OnInitDialog() override;

 private:
  void ShowValues();
  void OnDelay();
  void OnDirection(int direction);
  void OnRange();
  void OnChannel();
  void OnStopCondition();
  void OnKillFocusStopValue();
  void OnSetting();
};

class CTCC900DetailSetupDlg : public plat::ui::Dialog {
 public:
  static constexpr int kDialogId = 146;
  static constexpr int IDC_START_THR = 1140, IDC_STOP_THR = 1137, IDC_START_ZERO = 1141, IDC_STOP_ZERO = 1138;
  static constexpr int IDC_START_OFFSET = 1143, IDC_STOP_OFFSET = 1146, IDC_START_USE = 1145, IDC_STOP_USE = 1148;
  static constexpr int IDC_START_DIV = 1166, IDC_STOP_DIV = 1167, IDC_DAC = 1149, IDC_OFFSET1 = 1151,
                       IDC_OFFSET2 = 1153;
  static constexpr int IDC_QSTOP = 1162, IDC_RESET = 1164, IDC_DITHER = 1155, IDC_AVERAGE = 1157, IDC_TEST = 1158;
  static constexpr int IDC_ADC1 = 1156, IDC_ADC2 = 1159, IDC_SAVE = 1349;

  CTCC900DetailSetupDlg();
  ITCC900SetupCard* m_pCard = nullptr;
  // The values as loaded last.
  ITCC900SetupCard::Values m_Values;

 protected:
  bool OnInitDialog() override;

 private:
  void LoadValues();
  // Shows "Error" for a failed call, then reloads.
  void After(int status);
  void OnCFD(int id);
  void OnDivider(bool start);
  void OnUseOffset(bool start);
  void OnTAC(int id);
  void OnCheck(int id);
};
