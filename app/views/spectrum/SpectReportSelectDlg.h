#pragma once
// "Spectrum Measurement Information": which spectrum a printed report
// shows, with a preview and the scan conditions of the chosen one. The
// dialog works on copies of the candidates, taken by the opener.
#include <functional>
#include <string>
#include <vector>

#include "app/data/ProfileData.h"
#include "app/data/SettingRecords.h"
#include "app/widgets/stcgraph.h"
#include "platform/ui/dialog_base.h"

namespace spectrum {

// The six condition texts of a spectrum; all empty for a full-range
// time-resolved spectrum or a condition without accumulations.
struct ReportTexts {
  std::string excitation, emission, step, accumulation, rate, dwell;
};
// ledWavelength gives the instrument's wavelength of an LED index.
ReportTexts MakeReportTexts(const CSpectMeasCond& c, const std::function<int(int)>& ledWavelength);

struct ReportCandidate {
  std::string name;
  std::vector<double> wavelength, display;
  bool measured = true;  // one of the data manager's measured spectra
  ReportTexts texts;
};
// A candidate from a record; the caller holds the data manager's lock.
ReportCandidate MakeReportCandidate(const CSpectProfData& r, bool measured,
                                    const std::function<int(int)>& ledWavelength);

}  // namespace spectrum

class CSpectReportSelectDlg : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 187;
  enum : int {
    IDC_GRAPH = 1447,
    IDC_NUMBER = 1254,
    IDC_SPIN = 1096,
    IDC_NAME = 1440,
    IDC_EXCITATION = 1441,
    IDC_EMISSION = 1442,
    IDC_STEP = 1443,
    IDC_ACCUMULATION = 1444,
    IDC_RATE = 1445,
    IDC_DWELL = 1446,
    IDC_LABEL_FIRST = 1460,  // 1460 .. 1467
    IDC_NO_DATA = 1448,
  };

  CSpectReportSelectDlg(std::vector<spectrum::ReportCandidate> candidates, const CGraphScaleData& scale,
                        QWidget* parent = nullptr);

  void ShowSpectrum(int index);
  void ShowAllSpectra();
  void SetUpPreviewGraph();
  void ApplyPreviewScale();
  void OnDataNumberSpin(int delta);
  void OnKillFocusDataNumber();

  int m_nIndex = 0;  // the chosen spectrum, read back after IDOK
  int m_bAll = 0;    // every candidate at once
  CStcGraph* m_Graph = nullptr;
  std::vector<unsigned> m_SeriesIds;

 protected:
  bool OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  int Count() const { return static_cast<int>(m_Candidates.size()); }
  std::vector<spectrum::ReportCandidate> m_Candidates;
  CGraphScaleData m_Scale;
};
