#pragma once
// Moving the XY stage by hand: absolute positions with Go, jogs in small and
// large steps, Home, the points of a teaching file, the IRF measurement
// point and the stage's limits. Every target is clamped to the limits and
// rounded to the resolution; while the stage moves, the controls are
// disabled and the dialog waits for the motion to end.
#include <optional>
#include <string>
#include <vector>

#include "app/instrument/ui/InstrumentAccess.h"
#include "platform/ui/dialog_base.h"

class CDataManager;
class CListCtrlShowScrollBar;
class CNumericEdit;
class QLabel;
class QLineEdit;
class QPushButton;

class CXYStageSetupDlg : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 194;
  static constexpr int kXId = 1263;
  static constexpr int kYId = 1265;
  static constexpr int kXLargeMinusId = 1486, kXSmallMinusId = 1488, kXSmallPlusId = 1490, kXLargePlusId = 1492;
  static constexpr int kYLargeMinusId = 1494, kYSmallMinusId = 1496, kYSmallPlusId = 1498, kYLargePlusId = 1500;
  static constexpr int kGoId = 1346;
  static constexpr int kHomeId = 1362;
  static constexpr int kTeachingFileId = 1513;
  static constexpr int kOpenId = 1396;
  static constexpr int kTeachingListId = 1482;
  static constexpr int kIRFListId = 1484;
  static constexpr int kXMinId = 1522, kXMaxId = 1524, kYMinId = 1523, kYMaxId = 1525;
  static constexpr int kCloseId = 1501;

  explicit CXYStageSetupDlg(QWidget* parent = nullptr, WaitClock* clock = nullptr);

  StageAccess* m_pStage = nullptr;
  CDataManager* m_pDataManager = nullptr;

  int MoveX(double x);
  int MoveY(double y);
  void EnableControls(bool enable);
  // A position clamped to the axis' limits and rounded down to its
  // resolution; none for a value that is not a finite number.
  std::optional<double> ClampX(double x) const;
  std::optional<double> ClampY(double y) const;

  // Cached at initialisation.
  double m_dResolutionX = 0, m_dResolutionY = 0;
  double m_dLargeStepX = 0, m_dSmallStepX = 0, m_dLargeStepY = 0, m_dSmallStepY = 0;
  double m_dMaxX = 0, m_dMinX = 0, m_dMaxY = 0, m_dMinY = 0;
  double m_dIRFPointX = 0, m_dIRFPointY = 0;
  std::vector<double> m_TeachingX, m_TeachingY;

 protected:
  bool OnInitDialog() override;

 private:
  static std::optional<double> Clamp(double p, double lo, double hi, double resolution);
  int Move(bool x, double value);
  int WaitIfMoving();
  void ShowError(int code);
  void OnJog(bool x, double step);
  void OnKillFocus(bool x);
  void OnEnter();
  void OnGo();
  void OnHome();
  void OnOpenTeachingFile();
  void OnClose();
  void ShowTeachingPoints();

  WaitClock* m_pClock;
  CNumericEdit *m_X, *m_Y;
  QLineEdit* m_TeachingFile;
  CListCtrlShowScrollBar *m_TeachingList, *m_IRFList;
  QLabel *m_XMin, *m_XMax, *m_YMin, *m_YMax;
  std::vector<QWidget*> m_Movers;  // what EnableControls switches
  std::string m_strTeachingFile;
  double m_dShownX = 0, m_dShownY = 0;  // the last positions the fields showed
};
