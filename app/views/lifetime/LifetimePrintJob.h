// The lifetime view's print and print-preview commands: what the main
// frame asked to print (the lifetime print or a report), the content taken
// from the view and the data manager, and the report's decay chosen in the
// report selection dialog.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/views/lifetime/LifetimePrinter.h"
#include "app/widgets/dc.h"
#include "app/widgets/wintypes.h"

class CStcGraph;
class QPagedPaintDevice;
class QWidget;

namespace plat::ui {
class Dialog;
}

// The spectrum window's side of a report page, on the printer's context
// and in device pixels; the shell connects it to the spectrum window. Any
// may be empty.
struct ReportSpectrumHooks {
  std::function<void(CDC&, const RECT&)> graph;                               // the spectrum block
  std::function<int(CDC&, const RECT& first, const RECT& later)> countPages;  // pages of its rows
  std::function<void(CDC&, const RECT& area, int page)> listPage;             // its rows in area's lower half
};

struct LifetimePrintRequest {
  int printType = 1;              // 1 the lifetime print, any other value a report
  int reportKind = 0;             // 0 one decay, 1 to 3 the excitation-wavelength reports
  int reportProfile = -1;         // lifetime-list index of the one-decay report's decay
  ExcitationSelection selection;  // the reports' excitation
  ReportSpectrumHooks spectrum;   // reports only
};

namespace lifeprint {

// The colours of the decay series, by the slot each decay was given.
inline constexpr std::array<COLORREF, 5> kSeriesColors = {RGB(0, 128, 0), RGB(0, 128, 128), RGB(128, 0, 128),
                                                          RGB(128, 128, 0), RGB(0, 0, 0)};

// What a print takes of the lifetime view.
struct PrintSource {
  CDataManager* data = nullptr;
  const CStcGraph* decayGraph = nullptr;
  const CStcGraph* residualGraph = nullptr;
  std::array<double, 4> cursors{};
  std::vector<int> seriesColours;  // the colour slot of each decay the graph holds
  int selected = -1;
  bool tailFit = false;
};

// The pages' content: graphs as the view shows them, the condition lines of
// the selected decay, and the list with the printing column set.
PrintContent BuildPrintContent(const PrintSource& view, const LifetimePrintRequest& request, bool stageConnected);

// The report's decay: for kind 0 the user picks one of the fitted decays,
// for kinds 1 to 3 the decays at the chosen excitation are shown for
// confirmation. IDOK stores the chosen decay's list index in the request;
// IDCANCEL leaves it. run shows the dialog (DoModal when empty).
int ChooseReportDecay(CDataManager& data, LifetimePrintRequest& request, QWidget* parent,
                      const std::function<int(plat::ui::Dialog&)>& run);

}  // namespace lifeprint
