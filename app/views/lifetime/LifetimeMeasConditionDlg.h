// The lifetime (and anisotropy) measurement condition dialog: time range,
// stop condition, repetition rate, filter, counting rate, emission series
// and XY-stage points; ".lmc"/".amc" files by explicit path; "Start
// measurement" runs the checks and ends with IDOK.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/data/AniMeasCond.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/views/lifetime/LifetimeCondRules.h"
#include "platform/ui/dialog_base.h"

class QLabel;

class CCountingBoard;
class CDataManager;
class CXYStage;
class CZantor;

// What the opener gives beyond the devices; the shell fills these.
struct LifetimeCondHooks {
  // WM_SAVE_DATA to the main frame: 0 saved, non-zero not saved.
  std::function<int()> saveData;
  // The program's emission-margin check of the condition; false runs the
  // too-close warning.
  std::function<bool(const CLifetimeMeasCond&)> checkEmissionMargin;
  // The same for a manual wavelength list ("Manual Setting...") against the
  // excitation of the condition given.
  std::function<bool(const CSMCondition&, const std::vector<int32_t>&)> checkListMargin;
  // The too-close warning; 12 = reset the emission wavelength (defaults to
  // the instrument dialogs' warning).
  std::function<int(QWidget*)> runTooCloseWarning;
  // Instrument rate change (defaults to the controller's); 0 done.
  std::function<int(int)> setClockFrequency;
};

constexpr auto HooksOf(plat::hooks::Of<LifetimeCondHooks>) {
  using namespace plat::hooks;
  using S = LifetimeCondHooks;
  return List(Wired("saveData", &S::saveData), Wired("checkEmissionMargin", &S::checkEmissionMargin),
              Wired("checkListMargin", &S::checkListMargin), Defaulted("runTooCloseWarning", &S::runTooCloseWarning),
              Defaulted("setClockFrequency", &S::setClockFrequency));
}
static_assert(plat::hooks::Listed<LifetimeCondHooks>());

class CLifetimeMeasConditionDlg : public plat::ui::Dialog {
 public:
  enum : int {
    IDC_HEADING = 1005,
    IDC_FILE = 1019,
    IDC_EXWL = 1022,
    IDC_RANGE = 1026,
    IDC_OPEN = 1029,
    IDC_EXT_FREQ = 1032,
    IDC_STOP_VALUE = 1044,
    IDC_SAVE = 1052,
    IDC_STOP = 1056,
    IDC_STOP_SPIN = 1058,
    IDC_RATE = 1060,
    IDC_EMISSION = 1062,
    IDC_FREQ = 1067,
    IDC_FILTER = 1076,
    IDC_LED = 1077,
    IDC_EMISSION_SPIN = 1093,
    IDC_STOP_UNIT = 1370,
    IDC_MULTI_POINT = 1506,
    IDC_TEACHING = 1507,
    IDC_TEACHING_BROWSE = 1508,
    IDC_SINGLE = 1731,
    IDC_MULTI = 1732,
    IDC_TRES = 1733,
    IDC_MULTI_AUTO = 1734,
    IDC_MULTI_MANUAL = 1735,
    IDC_MULTI_START = 1736,
    IDC_MULTI_END = 1737,
    IDC_MULTI_STEP = 1738,
    IDC_MULTI_SETTING = 1739,
    IDC_RANGE_INFO = 1881,
    IDC_TRES_AUTO = 1919,
    IDC_TRES_MANUAL = 1920,
    IDC_TRES_START = 1921,
    IDC_TRES_END = 1922,
    IDC_TRES_STEP = 1923,
    IDC_TRES_SETTING = 1924,
    IDC_EX_POLARIZER_V = 1707,
    IDC_EX_POLARIZER_H = 1708,
    IDC_EM_POLARIZER_V = 1709,
    IDC_EM_POLARIZER_H = 1710,
    IDC_EX_POLARIZER_LABEL = 1711,
    IDC_EM_POLARIZER_LABEL = 1712,
    IDC_COPY = 1715,
    IDC_ANI_HEADING = 1718,
    IDC_COPY_LABEL = 1726,
  };
  static constexpr uint32_t kNoTeachingFile = 11018, kMultiNeedsPeak = 11019, kInvalidMulti = 11020,
                            kStepTooSmall = 11025, kClearData = 13053;

  CLifetimeMeasConditionDlg(CZantor* zantor, CCountingBoard* board, CXYStage* stage, CDataManager* data,
                            LifetimeCondHooks hooks, QWidget* parent = nullptr);

  CLifetimeMeasCond m_Cond;
  CLifetimeMeasCond m_Opening;
  int m_bAnisotropy = 0;

  // The limits a loaded file is clamped to.
  lifetimecond::Limits CurrentLimits() const;
  void ReadControls();
  void ShowCondition();
  void WalkHooks(const plat::hooks::Visitor& visit) const override { plat::hooks::Walk(m_Hooks, visit); }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  // The constructor's steps, one per group of the dialog.
  void AddFileRow();
  void AddEmissionRows();
  void AddAnisotropyRows();
  void AddMeasurementRows();
  void AddMultiPointRow();
  void WireCommands();
  void FillLists();
  bool FillRepetitionRates();
  void FillStopConditions();
  void UpdateEmissionModeControls();
  void SelectDefaultStopCondition(bool always);
  void UpdateRangeInfo();
  void StoreCountingRate(double percent);
  void ShowCountingRate();
  void OnSelChangeRangeOrLED();
  void OnSelChangeStopCondition();
  // The selected stop condition's value, unit and enabling.
  void ShowStopCondition();
  void OnEmissionMode(int mode);
  void OnManualFlag(int manual);
  // "Manual Setting...": the wavelength list of the current series.
  void OnManualSetting();
  // Dialog 181; its result (12: reset the emission wavelength).
  int RunTooCloseWarning();
  void OnKillFocusStart();
  void OnKillFocusEnd();
  void OnOpen();
  void OnSave();
  void OnBrowseTeachingFile();
  void ShowAnisotropyControls(int kind);
  void OnSelChangeCopyCondition();
  const CTimingSettingData& Timing() const;
  int MeasureMode() const;
  int Mode() const { return m_Cond.EmissionSet(); }
  float* StopValue();
  std::string Text(int id) const;
  void SetText(int id, const std::string& s);

  CZantor* m_pZantor;
  CCountingBoard* m_pBoard;
  CXYStage* m_pStage;
  CDataManager* m_pData;
  LifetimeCondHooks m_Hooks;
  std::vector<std::string> m_StopNames, m_StopUnits;
  std::vector<int> m_StopFlags;
  std::vector<std::string> m_Ranges;
  int m_nFirstRate = 0, m_nLastRate = lifetimecond::kRateCount - 1;
  int m_nFirstRange = 0;
  int m_bSkip = 0;
  int m_bReverse = 0;
  std::vector<QLabel*> m_MultiRowLabels;  // "-", "Step", "nm" of the Multi row
  QLabel* m_pSingleUnit = nullptr;        // "nm" of the single wavelength
  QLabel* m_pAniEmissionLabel = nullptr;  // the wavelength's label in the anisotropy kind
};

// Runs the dialog on cond for the board in use; 1 on "Start measurement"
// (cond then holds what was shown), 0 on Cancel (cond unchanged). For the
// anisotropy kind the caller passes the anisotropy record's condition.
int RunLifetimeMeasConditionDlg(CLifetimeMeasCond& cond, CZantor* zantor, CCountingBoard* board, CXYStage* stage,
                                CDataManager* data, QWidget* parent, LifetimeCondHooks hooks = {});
