#pragma once
// The USB TDC module's own dialogs: its data-update set-up (6024) and its
// timing adjustment (6020), which applies thresholds, the start offset and
// the instrument's trigger timing live and saves them as a new timing file.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/data/TimingSetting.h"
#include "platform/ui/dialog_base.h"

class CQuillon01SetupDlg : public plat::ui::Dialog {
 public:
  static constexpr int kDialogId = 6024;
  static constexpr int IDC_DEFAULT = 1944, IDC_TIME = 1945, IDC_COUNT = 1946;
  static constexpr int IDC_DEFAULT_VALUE = 1941, IDC_TIME_VALUE = 1942, IDC_COUNT_VALUE = 1943;
  static constexpr int IDC_DEFAULT_UNIT = 1947, IDC_WL_OFFSET = 1554;
  static constexpr int kMaxUpdateValue = 1000000;

  // The set-up values the dialog edits; the caller copies them in and, on
  // IDOK, back.
  struct Values {
    int WavelengthOffset = 0;
    std::array<int, 3> StartTimes{100, 100, 100};
    int StartTimesMode = 1;
    int DataUpdateMode = 0;  // 0 Default, 1 Time, 2 Count
    bool operator==(const Values&) const = default;
  };

  CQuillon01SetupDlg();
  Values m_Setup;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void OnKillFocusLimited(int id);
};

// The TDC module's timing-adjustment state, as the dialog reads and sets it.
class ITDCTimingBoard {
 public:
  virtual ~ITDCTimingBoard() = default;
  struct Adjustment {
    bool active = false;
    int pmt = 0, ref = 0;  // mV
    double offset = 0.0;   // ns
    int direction = -1, range = -1;
    bool operator==(const Adjustment&) const = default;
  };
  virtual Adjustment GetAdjustment() const = 0;
  virtual void SetAdjustment(const Adjustment& a) = 0;
  // Sends the thresholds to the module.
  virtual bool ApplyThreshold(int pmt, int ref) = 0;
  virtual std::vector<std::string> GetTimeRangeList() const = 0;
  virtual int GetTimeRangeIndex() const = 0;
  virtual int GetModeOfRange(int range) const = 0;
  virtual int64_t GetChannelCount() const = 0;
  virtual int64_t GetMaxAcquisitionTimeNs() const = 0;
  // The module reports a nonzero gate port (dummy or unbound: false).
  virtual bool GatePortNonzero() const = 0;
};

// What the timing dialog takes from the data manager and the instrument.
class ITDCTimingContext {
 public:
  virtual ~ITDCTimingContext() = default;
  // The timing record of the current light source (never null while the
  // dialog runs) and the adjustment working record with its changed flag:
  // the dialog changes a copy of the working record and stores it back.
  virtual const CTimingSettingData* CurrentTimingRecord() = 0;
  virtual CTimingSettingData AdjustmentRecord() const = 0;
  virtual void SetAdjustmentRecord(const CTimingSettingData& record) = 0;
  virtual int& AdjustmentChanged() = 0;
  virtual int LightSourceMode() const = 0;  // 2: external light with its own trigger
  virtual int StartStopMode() const = 0;
  virtual int ClockFrequencyIndex() const = 0;
  virtual int LifetimeFrequencySelect() const = 0;
  // Folder the save dialog starts in.
  virtual std::string TimingFolder() const = 0;
};

class CQuillon01TimingDlg : public plat::ui::Dialog {
 public:
  static constexpr int kDialogId = 6020;
  static constexpr int IDC_ADJUST = 1909, IDC_PMT = 1900, IDC_REF = 1901, IDC_PMT_SPIN = 1906, IDC_REF_SPIN = 1907;
  static constexpr int IDC_ABSOLUTE = 1932, IDC_S = 1933, IDC_MS = 1902, IDC_US = 1903, IDC_NS = 1904, IDC_PS = 1905;
  static constexpr int IDC_DIFFERENCE = 1934, IDC_SIGN = 1937, IDC_DIFF = 1939, IDC_DIFF_UNIT = 1938;
  static constexpr int IDC_APPLY = 1910, IDC_SAVE = 1911, IDC_FILE = 1912, IDC_RANGE = 1908;
  static constexpr int IDC_RANGE_MODE = 1913, IDC_CHANNELS = 1914, IDC_MAX_TIME = 1915, IDC_TRIGGER = 1916;
  static constexpr int IDC_TIMING = 1935, IDC_DELAY = 1936;
  static constexpr int kMinThreshold = -1100, kMaxThreshold = 0;

  // Delay of each trigger-delay code, ns.
  static const std::array<double, 38> kDelayNs;
  // "%.0f %s" in the largest unit that gives at least 1.
  static std::string DelayText(double ns);

  CQuillon01TimingDlg();

  ITDCTimingBoard* m_pTDC = nullptr;
  ITDCTimingContext* m_pContext = nullptr;
  int m_nDirection = 0;
  int m_nRange = 0;
  int m_nOffsetMode = 0;  // 0 absolute, 1 difference
  int m_nFirstRange = 0;
  // The pause before the save dialog shows again (tests replace it).
  std::function<void(uint32_t)> m_Sleep;

  // Saves the adjustment as a new timing file; false when nothing was
  // written (cancelled or failed).
  bool Save();

 protected:
  bool OnInitDialog() override;

 private:
  void ShowValues();
  void ShowOffset(double ns);
  double AbsoluteOffset() const;
  void ShowRangeTexts();
  void UpdateEnable();
  void SelectTiming(int timing, int delayCode);
  void OnAdjust();
  void OnApply();
  void OnSave() { Save(); }
  void OnSpin(int id, int delta);
  void ClampEdit(int id, int lo, int hi, const char* format);
  bool InRange(int direction, int range) const { return direction >= 0 && direction < 2 && range >= 0 && range < 100; }
};
