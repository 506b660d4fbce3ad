#pragma once
// "Time resolved spectrum setting": the modeless window of up to ten time
// windows, edited in place in the data manager's condition.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/data/TimeSpectrum.h"
#include "app/widgets/edits.h"
#include "platform/core/message.h"
#include "platform/ui/dialog_base.h"

class CTimeSpectrumDlg : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 227;
  enum : int {
    IDC_COUNT = 1761,
    IDC_CORRECTION = 1880,
    IDC_OPEN = 1758,
    IDC_SAVE = 1759,
    IDC_ZERO_FIRST = 1841,
    IDC_NAME_FIRST = 1762,  // + 8 per row; start, end, difference follow
  };
  static constexpr int kRows = CTimeSpectrumCond::kMaxWindows;

  // What the dialog reads of the program; all called on the UI thread.
  struct Services {
    std::function<plat::HWND()> mainWindow;
    // Time axes (ns) of the lifetime profiles, the last one is the reference.
    std::function<std::vector<std::vector<double>>()> lifetimeAxes;
    std::function<int()> unitMode;
    std::function<int()> correctionShown;  // "TRspectacorrectiondisplay"
    std::function<int()> correction;       // "TRspectacorrection"
    std::function<void(int)> setCorrection;
    std::function<void()> showSpectra;  // clears the flag that hides them
  };

  // The window condition where it is kept, read on the UI thread. Every
  // change is made inside edit, which may hold the keeper's lock while fn
  // runs: the dialog shows and sends only after edit has returned.
  struct Condition {
    std::function<const CTimeSpectrumCond&()> read;
    std::function<void(const std::function<void(CTimeSpectrumCond&)>&)> edit;
  };

  explicit CTimeSpectrumDlg(QWidget* parent = nullptr);
  void SetCondition(Condition cond) { m_Cond = std::move(cond); }
  void SetServices(Services s) { m_Services = std::move(s); }
  // Creates (OnInitDialog) and shows the window; a second call only raises it.
  void Open();
  bool HasWindow() const { return m_bWindow; }

  // Called by the main frame.
  void OnTimeUnitChanged();
  void UpdateRowFromStart(int row);
  void UpdateRowFromEnd(int row);
  void UpdateRowFromDifference(int row) { UpdateRowFromEnd(row); }
  void RefreshRows();
  void CalcDataTimeRange();

  void UpdateZeroBaseRadio();
  void UpdateAllEdits();
  void ShowSpectrumRows();
  void UpdateUnitLabels();

  void OnKillFocusCount();
  void OnKillFocusStart(int row);
  void OnKillFocusEnd(int row);
  void OnKillFocusDifference(int row);
  void OnSpin(int row, int column, int delta);  // column 0 start, 1 end, 2 difference
  void OnZeroBaseClicked(int row);
  void OnCorrectionClicked();
  void OnOpenWindows();
  void OnSaveWindows();
  void OnOK() override;
  void OnCancel() override;

  // The text colour of a window's number.
  static QColor WindowColor(int row);
  int RowHeight() const { return m_nRowHeight; }
  int FullHeight() const { return m_nFullHeight; }

  CNumericEdit m_Count;
  std::array<CNumericEdit, kRows> m_Start, m_End, m_Difference;
  std::array<QSpinBox, kRows * 3> m_Spins;
  std::array<QCheckBox, kRows> m_Zero;
  std::array<QLabel, kRows> m_Names;
  std::array<QLabel, 3> m_Units;
  QCheckBox m_Correction;
  QPushButton m_OpenButton, m_SaveButton, m_CloseButton;

 protected:
  bool OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  std::vector<double> ReferenceAxis() const;
  const CTimeSpectrumCond* Cond() const { return m_Cond.read ? &m_Cond.read() : nullptr; }
  // fn(condition&) in one edit; false, and fn not called, without a condition.
  bool Change(const std::function<void(CTimeSpectrumCond&)>& fn);
  void Send(uint32_t msg, plat::WPARAM w, plat::LPARAM l);
  void WriteRow(int row);
  void Destroy();

  Condition m_Cond;
  Services m_Services;
  bool m_bWindow = false;
  int m_nShown = 0;
  int m_nRowHeight = 0, m_nButtonTop = 0, m_nFullHeight = 0;
};
