#pragma once
// The emission-wavelength list of a "Multi" lifetime measurement: add,
// delete, reorder and edit wavelengths (whole nm within the instrument's
// emission range), load and save them as ".mef" files; OK warns when a
// wavelength lies too close to the excitation wavelength.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/data/AniMeasCond.h"
#include "app/instrument/ui/InstrumentAccess.h"
#include "platform/ui/dialog_base.h"

class CDataManager;
class CLifetimeMeasCond;
class CListCtrlShowScrollBar;
class CNumericEdit;
class QLabel;
class QLineEdit;
class QPushButton;

// The one-point editor.
class CDlgWaveLenPointDataEdit : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 226;
  static constexpr int kNumberId = 1751;
  static constexpr int kWavelengthId = 1752;
  explicit CDlgWaveLenPointDataEdit(QWidget* parent = nullptr);
  int m_nNumber = 1;
  int32_t m_nWavelength = 0;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  QLineEdit* m_Number;
  CNumericEdit* m_Wavelength;
};

// The too-close warning of the list's OK: "Continue anyway" (3) or "Reset
// emission wavelength" (12); Enter and Escape do nothing.
class CWaveLengthTooCloseDlg : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 181;
  static constexpr int kContinueId = 1355;
  static constexpr int kResetId = 1392;
  static constexpr int kContinue = 3;
  static constexpr int kReset = 12;
  explicit CWaveLengthTooCloseDlg(QWidget* parent = nullptr);
};

class CDlgCondWaveLength : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 224;
  static constexpr int kAddEditId = 1385;
  static constexpr int kAddId = 1740;
  static constexpr int kListId = 1742;
  static constexpr int kDeleteId = 1743;
  static constexpr int kAllDeleteId = 1744;
  static constexpr int kUpId = 1745;
  static constexpr int kDownId = 1746;
  static constexpr int kFileId = 1747;
  static constexpr int kOpenId = 1748;
  static constexpr int kSaveId = 1749;
  static constexpr int kExcitationId = 1865;

  CDlgCondWaveLength(int mode, CLifetimeMeasCond* condition, QWidget* parent = nullptr);

  // Inputs set by the opener.
  CDataManager* m_pDataManager = nullptr;
  InstrumentAccess* m_pZantor = nullptr;
  int m_nBoardKind = 0;  // the board in use
  // The program's emission-margin check: false when a wavelength of the list
  // lies too close to the condition's excitation wavelength.
  std::function<bool(const CSMCondition&, const std::vector<int32_t>&)> m_CheckEmissionMargin;
  // Runs the too-close warning and returns its result (3 or 12); the
  // default shows CWaveLengthTooCloseDlg.
  std::function<int(QWidget* parent)> m_RunTooCloseWarning;

  // In and out.
  std::vector<int32_t> m_List;
  std::string m_strFilePath;
  int m_nMarginAccepted = 1;

  int IsWavelengthInRange(int wavelength);
  // The first selected row, or -1.
  int SelectedRow() const;
  double ExcitationWavelength() const;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  CSMCondition FormCondition() const;
  void OnAdd();
  void OnDelete();
  void OnAllDelete();
  void OnUp();
  void OnDown();
  void OnOpen();
  void OnSave();
  void OnEditPoint();
  void OnEnter();
  void Redraw(int select);
  void UpdateButtons();

  int m_nMode;
  CLifetimeMeasCond* m_pCondition;
  CNumericEdit* m_AddEdit;
  CListCtrlShowScrollBar* m_ListCtrl;
  QLineEdit* m_FileEdit;
  QLabel* m_Excitation;
  QPushButton *m_Add, *m_Delete, *m_AllDelete, *m_Up, *m_Down, *m_Open, *m_Save;
};
