#pragma once
// The shell's dialogs around saving and printing: the data-set save dialog,
// the print-type choice, the excitation-wavelength choice of reports, the
// voltage-down notice and the full-screen wait window.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPixmap>

#include "platform/ui/dialog_base.h"

class CDataManager;

// Save dialog (171): a folder that exists and a plain name.
class CSaveZelDlg : public plat::ui::Dialog {
 public:
  static constexpr int kFolder = 1345, kBrowse = 1348, kName = 1573;
  using Browse = std::function<std::optional<std::string>(const std::string& title, const std::string& start)>;
  // history: the save-name history, newest first; browse: the folder
  // chooser (default: the platform's).
  CSaveZelDlg(std::string folder, std::vector<std::string> history, Browse browse = {}, QWidget* parent = nullptr);
  const std::string& Folder() const { return m_Folder; }
  const std::string& Name() const { return m_Name; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void OnBrowse();
  std::string m_Folder, m_Name;
  std::vector<std::string> m_History;
  Browse m_Browse;
};

// Print-type choice (188): 0 print, 1 preview, 3 cancel.
class CPrintTypeSelectDlg : public plat::ui::Dialog {
 public:
  static constexpr int kSpectrum = 1424, kLifetime = 1425, kReport = 1426, kMode = 1427, kPrint = 1359, kPreview = 1366,
                       kCancel = 1428;
  static constexpr int kResultPrint = 0, kResultPreview = 1, kResultCancel = 3;
  CPrintTypeSelectDlg(int type, int mode, QWidget* parent = nullptr);
  int Type() const { return m_Type; }  // 0 spectrum, 1 lifetime, 2 report
  int Mode() const { return m_Mode; }  // 0..3

 protected:
  bool OnInitDialog() override;

 private:
  void UpdateEnables();
  void Store(int result);
  int m_Type, m_Mode;
};

// Report excitation wavelength (191): external light with its wavelength,
// or one of the LEDs that lifetime profiles were measured with.
class CReportModeSelectEXWLDlg : public plat::ui::Dialog {
 public:
  static constexpr int kExternal = 1448, kInternal = 1449, kWavelength = 1255, kLeds = 1451;
  // ledNames: the instrument's LEDs in order; measuredLeds: the LED indexes
  // that at least one lifetime profile was measured with.
  CReportModeSelectEXWLDlg(int internal, double wavelength, int led, std::vector<std::string> ledNames,
                           std::vector<int> measuredLeds, QWidget* parent = nullptr);
  int Internal() const { return m_Internal; }
  double Wavelength() const { return m_Wavelength; }
  int Led() const { return m_Led; }
  // The LED indexes of the drop-down's entries, in order.
  const std::vector<int>& EntryLeds() const { return m_EntryLeds; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void UpdateEnables();
  int m_Internal;
  double m_Wavelength;
  int m_Led;
  std::vector<std::string> m_LedNames;
  std::vector<int> m_EntryLeds;
};

// The LED indexes (ascending, each once) that the data manager's lifetime
// profiles were measured with.
std::vector<int> MeasuredLeds(const CDataManager& data);

// Voltage-down notice (158), modeless while the detector voltage ramps down.
class CVoltDownDlg : public plat::ui::Dialog {
 public:
  explicit CVoltDownDlg(QWidget* parent = nullptr);
  // Shows the notice and paints it at once.
  void CreateModeless();

 protected:
  bool OnInitDialog() override;
};

// Wait window (213): covers the primary screen, transparent, with the wait
// cursor; shown modeless to keep input away while a measurement is cancelled.
// It shows the screen as it was when it opened: a translucent window would be
// black where no compositor blends it, so it paints a picture of the screen
// and is translucent only where no picture can be taken.
class CWaitCursorDlg : public plat::ui::Dialog {
 public:
  explicit CWaitCursorDlg(QWidget* parent = nullptr);
  void CreateModeless();
  // The picture it paints (null when it is translucent instead).
  const QPixmap& Backdrop() const { return m_Backdrop; }

 protected:
  bool OnInitDialog() override;
  void paintEvent(QPaintEvent* e) override;

 private:
  QPixmap m_Backdrop;
};
