#pragma once
// Small dialogs of the spectrum window: the smoothing set-up and the scan
// status window.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/data/SettingRecords.h"
#include "app/data/ui/FileNamePartsDialog.h"
#include "app/views/common/SpectColSelectDlg.h"
#include "app/widgets/edits.h"
#include "platform/ui/dialog_base.h"

// The smoothing switch and moving-average width of the spectra.
class CSpectSmoothingDlg : public plat::ui::Dialog {
 public:
  enum : int { IDC_SMOOTHING = 1273, IDC_POINTS = 1250, IDC_SPIN = 1095 };
  explicit CSpectSmoothingDlg(QWidget* parent = nullptr);

  // The point count of a text: its integer when above 0, else 1.
  static int PointsOf(const std::string& text);
  void OnSmoothingSpin(int delta);
  void OnKillFocusPoints();
  void RefreshSmoothingControls();
  void OnOK() override;

  int32_t m_Smoothing = 0;
  int32_t m_Points = 1;

 protected:
  bool OnInitDialog() override;

 private:
  QCheckBox m_Check;
  CNumericEdit m_Edit;
  QSpinBox m_Spin;
};

// What the measurement worker reports of a running scan.
struct SpectProgress {
  int32_t accumulations = 0;
  int32_t points = 0;
  int32_t currentPoint = 0;         // from 1
  int32_t currentAccumulation = 0;  // from 1
  double wavelength = 0.0;          // nm
  uint32_t elapsed = 0;             // ms, pauses excluded
};

// The texts and bar of the status window for a progress record.
struct SpectProgressView {
  std::string wavelength, accumulation, remain;
  int64_t barMaximum = 0, barPosition = 0;
};
SpectProgressView MakeProgressView(const SpectProgress& p);

// The modeless "Status" window of a scan; Enter and Esc do nothing and it
// has no close box.
class CSpectProgressDlg : public plat::ui::Dialog {
 public:
  enum : int { IDC_BAR = 1420, IDC_WAVELENGTH = 1421, IDC_ACCUMULATION = 1422, IDC_REMAIN = 1423 };
  explicit CSpectProgressDlg(QWidget* parent = nullptr);
  void UpdateProgress(const SpectProgress& p);

  QLabel m_Wavelength, m_Accumulation, m_Remain;
  QProgressBar m_Bar;
};

// "Graph Setup" of the spectrum graph: Y linear or log, normalisation and
// the fixed scales; a fixed range whose minimum is not below its maximum is
// refused with 13011 and the dialog stays open.
class CSpectGraphSetupDlg : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 142;
  enum : int {
    IDC_LINEAR = 1098,
    IDC_LOG = 1099,
    IDC_NORMALIZE = 1111,
    IDC_NORMALIZE_TYPE = 1105,
    IDC_NORMALIZE_MAX = 1439,
    IDC_AUTO_X = 1064,
    IDC_X_MIN = 1040,
    IDC_X_MAX = 1037,
    IDC_AUTO_Y = 1065,
    IDC_Y_MIN = 1051,
    IDC_Y_MAX = 1043,
    IDC_OPTIMIZE = 1571
  };
  explicit CSpectGraphSetupDlg(QWidget* parent = nullptr);
  void UpdateScaleControls();
  void OnOK() override;

  CGraphScaleData m_Scale;

 protected:
  bool OnInitDialog() override;
};

// "Spectrum Save Setup": which parts the automatic spectrum file name has.
class CSpectrumSaveSetupDlg : public FileNamePartsDialog {
 public:
  static constexpr int kTemplateId = 170;
  static constexpr int kPartCount = 6;
  static constexpr int IDC_SAMPLE = 1338;
  static constexpr std::array<int, kPartCount> kBoxIds{1275, 1268, 1328, 1329, 1330, 1331};
  // "Sample" and the part of every set flag, in the order of the boxes.
  static std::string SampleText(const CSpectrumSaveSetupData& d);

  explicit CSpectrumSaveSetupDlg(QWidget* parent = nullptr);

  CSpectrumSaveSetupData m_Data;

 protected:
  std::vector<int32_t*> Flags() override;
};

// The main frame's "File name for spectrum" command: edits a copy of the
// name parts and keeps it only on OK. run shows the dialog (default: DoModal).
int RunSpectrumSaveSetupDialog(CSpectrumSaveSetupData& parts, QWidget* parent,
                               const std::function<int(plat::ui::Dialog&)>& run = {});
