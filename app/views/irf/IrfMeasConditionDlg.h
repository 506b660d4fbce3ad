// The IRF measurement condition dialog: light, emission wavelength, time
// range, stop condition and value, counting rate, repetition rate, filter
// and the XY-stage IRF point; ".imc" files by explicit path. "Start
// measurement" reads the controls and ends with IDOK; it checks nothing
// more.
#pragma once

#include <functional>
#include <string>

#include "app/data/LifetimeMeasCond.h"
#include "app/views/irf/IrfCondition.h"
#include "platform/ui/dialog_base.h"

class CCountingBoard;
class CDataManager;
class CXYStage;
class CZantor;

struct IrfCondHooks {
  // Instrument rate change (defaults to the controller's); 0 done.
  std::function<int(int)> setClockFrequency;
};

constexpr auto HooksOf(plat::hooks::Of<IrfCondHooks>) {
  using namespace plat::hooks;
  return List(Defaulted("setClockFrequency", &IrfCondHooks::setClockFrequency));
}
static_assert(plat::hooks::Listed<IrfCondHooks>());

class CIRFMeasConditionDlg : public plat::ui::Dialog {
 public:
  enum : int {
    IDC_IRF_POINT = 1279,
    IDC_HEADING = 1308,
    IDC_FILE = 1310,
    IDC_OPEN = 1311,
    IDC_SAVE = 1312,
    IDC_EXWL = 1313,
    IDC_RANGE = 1314,
    IDC_STOP = 1315,
    IDC_STOP_VALUE = 1316,
    IDC_STOP_SPIN = 1317,
    IDC_RATE = 1318,
    IDC_LED = 1319,
    IDC_EMISSION = 1339,
    IDC_EMISSION_SPIN = 1340,
    IDC_FREQ = 1341,
    IDC_FILTER = 1342,
    IDC_EXT_FREQ = 1344,
    IDC_STOP_UNIT = 1371,
    IDC_STAGE_POINT = 1479,
    IDC_RANGE_INFO = 1881,
  };
  // Parts of Refresh.
  static constexpr int kRefreshRange = 1, kRefreshExcitation = 16;

  CIRFMeasConditionDlg(CZantor* zantor, CCountingBoard* board, CXYStage* stage, CDataManager* data,
                       IrfCondHooks hooks = {}, QWidget* parent = nullptr);

  CLifetimeMeasCond m_Cond;

  // What a loaded file is clamped to.
  irf::ConditionLimits CurrentLimits() const;
  void ReadControls();
  void ShowCondition();
  void Refresh(int flags);
  int FirstRate() const { return m_nFirstRate; }
  int LastRate() const { return m_nLastRate; }
  int FirstTimeRange() const { return m_nFirstRange; }
  void WalkHooks(const plat::hooks::Visitor& visit) const override { plat::hooks::Walk(m_Hooks, visit); }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void FillLists();
  bool FillRepetitionRates();
  void FillStagePoint();
  void FillStopConditions();
  void ShowRangeInfo();
  void ShowStopValue();
  void OnSelChangeStopCondition();
  void OnOpen();
  void OnSave();
  const CTimingSettingData& Timing() const;
  int MeasureMode() const;
  float* StopValue();
  void Select(int id, int index);
  int Selected(int id) const;

  CZantor* m_pZantor;
  CCountingBoard* m_pBoard;
  CXYStage* m_pStage;
  CDataManager* m_pData;
  IrfCondHooks m_Hooks;
  irf::StopConditionList m_Stops;
  int m_nFirstRate = 0, m_nLastRate = 26;
  int m_nFirstRange = 0;
  QWidget* m_pExwlUnit = nullptr;
};

// Runs the dialog on cond for the board in use; 1 on "Start measurement"
// (cond then holds what was shown), 0 on Cancel (cond unchanged).
int RunIrfMeasConditionDlg(CLifetimeMeasCond& cond, CZantor* zantor, CCountingBoard* board, CXYStage* stage,
                           CDataManager* data, QWidget* parent, IrfCondHooks hooks = {});
