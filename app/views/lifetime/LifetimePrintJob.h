// The lifetime view's print and print-preview commands: what the main
// frame asked to print (the lifetime print or a report), the content taken
// from the view and the data manager, and the report's decay chosen in the
// report selection dialog.
#pragma once

#include <functional>
#include <string>

#include "app/data/DataManager.h"
#include "app/views/lifetime/LifetimePrinter.h"

class CLifetimeMeasView;
class QPagedPaintDevice;
class QWidget;

namespace plat::ui {
class Dialog;
}

struct LifetimePrintRequest {
  int printType = 1;              // 1 the lifetime print, any other value a report
  int reportKind = 0;             // 0 one decay, 1 to 3 the excitation-wavelength reports
  int reportProfile = -1;         // lifetime-list index of the one-decay report's decay
  ExcitationSelection selection;  // the reports' excitation
};

namespace lifeprint {

// The pages' content: graphs as the view shows them, the condition lines of
// the selected decay, and the list with the printing column set.
PrintContent BuildPrintContent(CLifetimeMeasView& view, const LifetimePrintRequest& request, bool stageConnected);

// The report's decay: for kind 0 the user picks one of the fitted decays,
// for kinds 1 to 3 the decays at the chosen excitation are shown for
// confirmation. IDOK stores the chosen decay's list index in the request;
// IDCANCEL leaves it. run shows the dialog (DoModal when empty).
int ChooseReportDecay(CDataManager& data, LifetimePrintRequest& request, QWidget* parent,
                      const std::function<int(plat::ui::Dialog&)>& run);

}  // namespace lifeprint
