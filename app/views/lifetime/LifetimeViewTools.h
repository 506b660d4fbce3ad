// The lifetime view's tools, kept apart from its window: the background
// dialog's owner side, the time-resolved spectrum markers on the decay
// graph, and printing. The view holds one and forwards its handlers here.
#pragma once

#include <functional>
#include <memory>

#include "app/views/lifetime/LifetimeBackground.h"
#include "app/views/lifetime/LifetimePrintJob.h"

class CLifetimeMeasView;
class QPagedPaintDevice;

// What the tools need of the program beyond the view; the shell sets them.
struct LifetimeToolServices {
  std::function<plat::HWND()> mainFrame;  // receives the time-resolved spectrum reports
  std::function<bool()> stageConnected;   // the XY stage is connected
  std::function<void(int)> setPrinting;   // the application's printing flag
};

class LifetimeViewTools {
 public:
  explicit LifetimeViewTools(CLifetimeMeasView& view);
  ~LifetimeViewTools();

  // The view's message map gets the tools' messages.
  void MapMessages();
  // A dragged graph cursor that belongs to the tools (4 and up); false for
  // the fit-range cursors.
  bool CursorDragged(int n, double value);

  LifetimeBackground& Background() { return m_Background; }

  // Printing. The main frame's print command stores what to print here.
  static constexpr int kPrintCommand = 57607, kPreviewCommand = 57609;
  // Prints every page onto device; the pages drawn (0 when none could be).
  int PrintTo(QPagedPaintDevice& device);
  void OnFilePrint();
  void OnFilePrintPreview();
  // The report's decay chosen in the report selection dialog and selected
  // in the view; IDOK or IDCANCEL. run shows the dialog (DoModal when empty).
  int OnReportSelect(const std::function<int(plat::ui::Dialog&)>& run = {});

  LifetimeToolServices m_Services;
  LifetimePrintRequest m_PrintRequest;

 private:
  CLifetimeMeasView& m_View;
  LifetimeBackground m_Background;
};
