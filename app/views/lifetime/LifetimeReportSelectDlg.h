// The report selection dialog: for a one-decay report the user picks the
// decay by number; for the wavelength reports it shows all candidates for
// confirmation. The caller fills the candidates' curves and texts.
#pragma once

#include <string>
#include <vector>

#include "app/data/SettingRecords.h"
#include "app/widgets/stcgraph.h"
#include "platform/ui/dialog_base.h"

struct ReportCandidate {
  std::vector<double> time, decay;
  std::vector<double> excitation;  // empty: none shown
  std::vector<double> fit;         // empty: not fitted
  int fitFirst = 0, fitLast = -1;  // the fitted channels; -1: the whole curve
  std::string name, excitationText, emissionText, timeRange, stopCondition, rate;
};

class CLifetimeReportSelectDlg : public plat::ui::Dialog {
 public:
  enum : int {
    IDC_GRAPH = 1429,
    IDC_NAME = 1430,
    IDC_EXCITATION = 1431,
    IDC_EMISSION = 1432,
    IDC_TIME_RANGE = 1433,
    IDC_STOP = 1434,
    IDC_RATE = 1435,
    IDC_NUMBER = 1436,
    IDC_NUMBER_SPIN = 1437,
    IDC_NO_DATA = 1452,
  };

  // scale is the lifetime decay graph's (its normalise flag and axis kind),
  // timeUnit the display unit the candidates' times are in.
  CLifetimeReportSelectDlg(std::vector<ReportCandidate> candidates, int startIndex, bool showAll,
                           const CGraphScaleData& scale = {}, std::string timeUnit = "ns", QWidget* parent = nullptr);

  int m_nIndex = 0;  // 0-based, always inside the candidates
  int m_bShowAll = 0;

  void OnNumberSpin(int delta);
  void OnNumberCommitted();
  const CStcGraph* Graph() const { return graph_; }

 protected:
  bool OnInitDialog() override;

 private:
  void ShowDecay(int index);
  void ShowAll();
  void SetScale();

  std::vector<ReportCandidate> m_Candidates;
  CGraphScaleData m_Scale;
  std::string m_TimeUnit;
  CStcGraph* graph_ = nullptr;
};
