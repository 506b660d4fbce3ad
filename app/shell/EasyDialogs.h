#pragma once
// The Easy Measurement wizard's step dialogs (excitation, emission, time
// range, stop condition, confirmation, the modeless emission adjustment)
// and its outcome dialogs (finish, number of components, teaching file).
// Each ends with the exact code the sequence reads: the step dialogs 0 OK,
// 1 Cancel (also Esc and the close box), 2 Back; never Qt's Rejected.
#include <functional>
#include <string>
#include <vector>

#include "app/data/AniMeasCond.h"
#include "app/program/EasyMeasurement.h"
#include "platform/ui/dialog_base.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace shell {
// The four step headings across the top; the first `blue` drawn blue.
void AddStepHeadings(plat::ui::Dialog* dlg, int blue);
inline constexpr int kHeadingIds[4] = {1415, 1416, 1417, 1418};
}  // namespace shell

class CSMSetExcitationWavelengthDlg : public plat::ui::Dialog {
 public:
  static constexpr int kCombo = 1382, kEdit = 1383, kHint = 1384;
  CSMSetExcitationWavelengthDlg(std::vector<std::string> ledNames, bool external, int led, double wavelength,
                                QWidget* parent = nullptr);
  int Led() const { return m_Led; }
  double Wavelength() const { return m_Wavelength; }

 private:
  bool OnInitDialog() override;
  void OnOK() override;
  std::vector<std::string> m_Names;
  bool m_External;
  int m_Led;
  double m_Wavelength;
};

class CSMSetEmissionWavelengthDlg : public plat::ui::Dialog {
 public:
  static constexpr int kWavelength = 1385, kWavelengthUnit = 1855, kAutoSetting = 1381, kAuto = 1734, kManual = 1735,
                       kStart = 1736, kEnd = 1737, kDash = 1753, kStartUnit = 1863, kEndUnit = 1864, kStepLabel = 1754,
                       kStep = 1738, kManualSetting = 1739, kBack = 1386;
  // lower, upper: the monochromator's limits; kind 1 anisotropy; mode the
  // condition's emission mode.
  CSMSetEmissionWavelengthDlg(double lower, double upper, int kind, int mode, QWidget* parent = nullptr);
  void SetRange(int start, int end, int step);
  void SetManualList(const std::vector<int>& list) { m_List = list; }
  const std::vector<int>& GetManualList() const { return m_List; }
  void SetWavelength(double wavelength) { m_Wavelength = wavelength; }
  void SetManualFlag(int manual) { m_Manual = manual; }
  // The list dialog of "Manual Setting..." on a copy of the list: true
  // after its OK, with the list and its margin result.
  std::function<bool(std::vector<int>& list, int& margin)> manualSetting;

  double Wavelength() const { return m_Wavelength; }
  int Start() const { return m_OutStart; }
  int End() const { return m_OutEnd; }
  int Step() const { return m_OutStep; }
  int Manual() const { return m_OutManual; }
  int Margin() const { return m_Margin; }
  int Accepted() const { return m_Accepted; }

  void InitControls();
  void UpdateEnables();
  void ShowForMeasurementKind(int kind);

 private:
  bool OnInitDialog() override;
  void OnOK() override;
  int Clamp(double v) const;
  bool ValidateStart();
  bool ValidateEnd();
  void ShowInt(int id, int value);
  int ReadInt(int id) const;

  double m_Lower, m_Upper;
  int m_Kind, m_Mode;
  double m_Wavelength = 0.0;
  int m_Start, m_End, m_Step;
  int m_OutStart, m_OutEnd, m_OutStep;
  int m_Manual = 0, m_OutManual = 0;
  int m_Accepted = 0, m_Margin = 1;
  std::vector<int> m_List;
  bool m_Moved = false;
};

// Modeless: OK and Cancel post to the main window and destroy the window.
class CSMFixEmissionWavelengthDlg : public plat::ui::Dialog {
 public:
  static constexpr int kSingle = 1851, kMulti = 1852, kTimeResolved = 1853, kSingleValue = 1409, kMultiStart = 1411,
                       kMultiEnd = 1410, kTrStart = 1927, kTrEnd = 1928;
  // setMode writes the condition's emission mode (and refreshes the
  // spectrum view's list).
  CSMFixEmissionWavelengthDlg(const program::FixEmissionValues& values, bool anisotropy, int mode,
                              std::function<void(int)> setMode, plat::HWND mainWindow, QWidget* parent = nullptr);
  // Fills the controls and shows the window without a modal loop.
  void ShowModeless();
  const program::FixEmissionValues& Values() const { return m_Values; }
  int Mode() const { return m_Mode; }

 private:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void ShowValues();
  program::FixEmissionValues m_Values;
  bool m_Anisotropy;
  int m_Mode;
  std::function<void(int)> m_SetMode;
  plat::HWND m_Main;
};

class CSMSetTimerangeDlg : public plat::ui::Dialog {
 public:
  static constexpr int kCombo = 1387, kBack = 1388;
  // first: the timing record's first offered index; cut: the TDC board's
  // end of the list (-1: the whole list).
  CSMSetTimerangeDlg(std::vector<std::string> names, int first, int cut, int index, QWidget* parent = nullptr);
  int Index() const { return m_Index; }

 private:
  bool OnInitDialog() override;
  void OnOK() override;
  std::vector<std::string> m_Names;
  int m_First, m_Count, m_Index;
};

class CSMSetStopConditionDlg : public plat::ui::Dialog {
 public:
  static constexpr int kCombo = 1380, kValue = 1253, kUnit = 1389, kBack = 1352;
  // allowed: the indexes offered for the mode and board; directEntry hides
  // Back.
  CSMSetStopConditionDlg(program::EasyStopLists lists, std::vector<int> allowed, int index, float value,
                         bool directEntry, QWidget* parent = nullptr);
  int Index() const { return m_Index; }
  float Value() const { return m_Value; }
  QPoint EditPosition() const { return m_EditPos; }

 private:
  bool OnInitDialog() override;
  void OnOK() override;
  void Select();
  void FixValue();
  program::EasyStopLists m_Lists;
  std::vector<int> m_Allowed;
  int m_Index;
  float m_Value;
  bool m_DirectEntry;
  QPoint m_EditPos;
};

// What the confirmation shows.
struct ConfirmTexts {
  std::string polarizer;  // empty: hidden
  std::string excitation;
  std::string emission;
  bool emissionIsList = false;  // in the read-only edit
  std::string timeRange;
  std::string stop;
};
struct ConfirmInput {
  bool anisotropy = false, anisotropyPair = false, external = false;
  std::vector<std::string> ledNames;
  int boardKind = 0, boardConfig = 0;
  int tdcRangeMode = 0;                      // measure mode of the selected TDC range
  std::vector<std::string> boardRangeNames;  // Parvel: of its channel setting; TDC: its list
  int stopValueBase = 0;
};
ConfirmTexts MakeConfirmTexts(const CSMCondition& cond, const ConfirmInput& in);

class CSMConfirmConditionDlg : public plat::ui::Dialog {
 public:
  static constexpr int kPolarizerLabel = 1717, kPolarizer = 1409, kExcitation = 1405, kEmission = 1406,
                       kEmissionList = 1755, kTimeRange = 1407, kStop = 1408, kBack = 1354, kSave = 1393, kMulti = 1400;
  // okCheck: the multi-data question (false keeps the dialog); save: the
  // condition's file; multiShown: the stage's "Multi".
  CSMConfirmConditionDlg(ConfirmTexts texts, bool multiShown, std::function<bool()> okCheck, std::function<void()> save,
                         QWidget* parent = nullptr);

 private:
  void OnOK() override;
  std::function<bool()> m_OkCheck;
};

class CSMMeasureFinishDlg : public plat::ui::Dialog {
 public:
  static constexpr int kEdit = 1403, kNextSample = 1404, kIrf = 1398, kAnalyze = 1401, kFinish = 1402, kMulti = 1397,
                       kReset = 1358, kAnalyzeText = 1722;
  struct Input {
    int analysis = 0;
    int measMenu = 0;  // 0 Single, 1 Multi, 2 Time resolved spectrum
    bool stageConnected = false;
    bool anisotropy = false;
    int mode = 0;  // the condition's emission mode
  };
  // nextSample: the multi-data question and clearing of "Next Sample";
  // false keeps the dialog open.
  CSMMeasureFinishDlg(const Input& in, std::function<bool()> nextSample, QWidget* parent = nullptr);

 private:
  std::function<bool()> m_NextSample;
};

class CSMSelectAnalyzeOrderDlg : public plat::ui::Dialog {
 public:
  static constexpr int kCombo = 1450;
  explicit CSMSelectAnalyzeOrderDlg(int order, QWidget* parent = nullptr);
  int Order() const { return m_Order; }

 private:
  bool OnInitDialog() override;
  int m_Order;
};

class CSMSelectTeachingFileDlg : public plat::ui::Dialog {
 public:
  static constexpr int kPath = 1260, kOpen = 1364;
  explicit CSMSelectTeachingFileDlg(QWidget* parent = nullptr);
  void SetTeachingFile(const std::string& path) { m_Path = path; }
  const std::string& GetTeachingFile() const { return m_Path; }

 private:
  bool OnInitDialog() override;
  void OnOK() override;
  std::string m_Path;
};
