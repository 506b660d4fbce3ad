#pragma once
// "Setup of spectrum measurement condition": the emission scan the operator
// sets up and starts, edited on a copy of the board's condition, with its
// ".smc" files and the XY-stage teaching file.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <functional>
#include <string>

#include "app/data/DataServices.h"
#include "app/data/SpectMeasCond.h"
#include "app/data/TimingSetting.h"
#include "app/instrument/ui/InstrumentAccess.h"
#include "app/widgets/edits.h"
#include "platform/ui/dialog_base.h"

class CDataManager;
class CZantor;
class CXYStage;
class CCountingBoard;

// What the dialog takes from the instrument, the board and the stage.
struct SpectCondSetup {
  InstrumentAccess* instrument = nullptr;  // required
  int boardKind = BOARD_KIND_TCC900;       // without a board: the card's
  int boardRateIndex = 0;                  // the photon-counting board's own scan rate
  int wavelengthOffset = 0;                // nm, the photon-counting board's or the TDC module's margin
  bool stageConnected = false;
  int measMode = 0;  // the data manager's: 1 Multi, 2 time resolved spectrum
  int existPorem = 0, existPorex = 0, poremAngle = 0, porexAngle = 0;
  // The timing record of the light in use (may be null) and the LED timing
  // of the board family.
  const CTimingSettingData* timing = nullptr;
  const CTimingSettingData* ledTiming = nullptr;
  // Runs the too-close warning, 12 for "Reset emission wavelength"; the
  // default shows the instrument dialogs' warning.
  std::function<int(QWidget* parent)> runTooCloseWarning;
  // The id of the control that has the focus now (default: the focus widget's).
  std::function<int()> focusedControl;
};

constexpr auto HooksOf(plat::hooks::Of<SpectCondSetup>) {
  using namespace plat::hooks;
  using S = SpectCondSetup;
  return List(Wired("instrument", &S::instrument), Value("boardKind", &S::boardKind),
              Value("boardRateIndex", &S::boardRateIndex), Value("wavelengthOffset", &S::wavelengthOffset),
              Value("stageConnected", &S::stageConnected), Value("measMode", &S::measMode),
              Value("existPorem", &S::existPorem), Value("existPorex", &S::existPorex),
              Value("poremAngle", &S::poremAngle), Value("porexAngle", &S::porexAngle), Value("timing", &S::timing),
              Value("ledTiming", &S::ledTiming), Defaulted("runTooCloseWarning", &S::runTooCloseWarning),
              Defaulted("focusedControl", &S::focusedControl));
}
static_assert(plat::hooks::Listed<SpectCondSetup>());

class CSpectMeasConditionDlg : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 140;
  enum : int {
    IDC_FILE_NAME = 1048,
    IDC_OPEN = 1008,
    IDC_SAVE = 1011,
    IDC_EXCITATION = 1016,
    IDC_LED = 1018,
    IDC_EMISSION_FROM = 1021,
    IDC_EMISSION_TO = 1097,
    IDC_STEP = 1025,
    IDC_ACCUMULATION = 1028,
    IDC_RATE = 1035,
    IDC_EXTERNAL_FREQUENCY = 1030,
    IDC_FILTER = 1601,
    IDC_DWELL = 1038,
    IDC_DWELL_SPIN = 1045,
    IDC_MULTI = 1503,
    IDC_TEACHING_FILE = 1504,
    IDC_TEACHING_BROWSE = 1505,
  };

  CSpectMeasConditionDlg(SpectCondSetup setup, QWidget* parent = nullptr);
  void WalkHooks(const plat::hooks::Visitor& visit) const override { plat::hooks::Walk(m_Setup, visit); }

  void OnOK() override;
  void OnOpen();
  void OnSave();
  void OnBrowseTeachingFile();
  void OnMultiClicked();
  void OnKillFocusEmission(int id);
  void OnKillFocusEdit();
  void OnSelChangeLED();
  void OnSelChangeRepetitionRate();
  void OnDwellTimeSpin(int delta);

  int FillRepetitionRates();
  void ShowCondition();
  void ReadControls();
  void SelectFilterForLight();

  CSpectMeasCond m_Cond;
  int m_nFirstRate = 0, m_nLastRate = 26;
  int m_bFilled = 0;
  int m_bWarningOpen = 0;

 protected:
  bool OnInitDialog() override;

 private:
  // The constructor's steps: the controls in their tab order, then what
  // each of them runs.
  void AddControls();
  void WireControls();
  void FillLists();
  InstrumentRecord Record() const { return m_Setup.instrument->Current(); }
  bool IsLED() const { return Record().LightSourceMode == 0; }
  // Brings the instrument's rate into [first, last]; false after an error
  // (shown).
  bool BringRateIntoRange(int first, int last);
  // True when the start of the range is too close to the excitation and the
  // operator chose to reset it.
  bool TooCloseAndReset();
  int FocusedControl() const;

  SpectCondSetup m_Setup;
  QLabel m_FileName;
  CNumericEdit m_Excitation, m_From, m_To, m_Step, m_Accumulation, m_ExternalFrequency, m_Dwell;
  QComboBox m_LED, m_Rate, m_Filter;
  QSpinBox m_DwellSpin;
  QCheckBox m_Multi;
  QLineEdit m_TeachingFile;
  QPushButton m_TeachingBrowse;
};

// The "Spectrum Measurement" command's dialog: cond is edited in place and
// kept only on OK (returns 1); 0 on Cancel with cond unchanged.
int RunSpectMeasConditionDialog(CSpectMeasCond& cond, CZantor& zantor, CXYStage* stage, CCountingBoard* board,
                                CDataManager& data, QWidget* parent);
