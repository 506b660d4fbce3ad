// The lifetime view's tools, kept apart from its window: the background
// dialog's owner side, the time-resolved spectrum markers on the decay
// graph, and printing. The view holds one, hands it what it needs of the
// view in LifetimeToolsHooks and forwards its handlers here; the tools
// never reach into the view.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "app/views/common/ViewServices.h"
#include "app/views/lifetime/LifetimeBackground.h"
#include "app/views/lifetime/LifetimePrintJob.h"

class CStcGraph;
class QMdiSubWindow;
class QPagedPaintDevice;
class QWidget;

namespace plat::ui {
class MessageMap;
}

// What the tools take of their view.
struct LifetimeToolsHooks {
  CDataManager* data = nullptr;
  CStcGraph* decayGraph = nullptr;  // cursors 0 to 7 as the view made them; the markers from 8
  CStcGraph* residualGraph = nullptr;
  plat::ui::MessageMap* map = nullptr;                    // the view's messages, which the tools' join
  plat::HWND owner = nullptr;                             // the view's window
  QWidget* widget = nullptr;                              // parent of the tools' dialogs
  std::function<QMdiSubWindow*()> frame{};                // the view's child frame (preview)
  std::function<int()> selected{};                        // the selected decay, -1 for none
  std::function<void()> redraw{};                         // display data changed: graphs and list again
  std::function<void()> updateControls{};                 // the view's buttons again
  std::function<lifeprint::PrintSource()> printSource{};  // what a print takes of the view
  views::ViewServices services{};
};

class LifetimeViewTools {
 public:
  explicit LifetimeViewTools(LifetimeToolsHooks hooks);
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

  // Time-resolved spectrum markers: graph cursors 8 to 18, one per window
  // boundary, placed at boundary x XUnit.
  static constexpr int kFirstMarker = 8;
  // Builds every spectrum into the data manager; the number of distinct
  // emission wavelengths. storeCount: the valid windows become SpectruNum.
  int MakeTimeResolvedSpectra(int storeCount);
  // Markers as the shown flag says, spectra built, the spectrum view told.
  void RebuildTimeSpectrum();
  void ShowTimeWindowMarkers(int show);
  void MoveTimeWindowMarker(int edge, int window);
  void UpdateTimeWindowCursors(int show);
  void PlaceTimeWindowMarkers();
  void DragTimeWindowMarker(int cursor, double value);
  // The left button went up over the graph: a dragged marker rebuilds.
  void OnLButtonUp();
  // A measurement started or ended: the spectra again, the count of valid
  // windows kept; the spectrum view redraws when there are any.
  void RebuildForMeasurement();
  // Decays were deleted: the spectra of the decays left, or none.
  void RebuildAfterDelete();
  // Every decay was deleted: no time-resolved spectrum is left anywhere.
  void ClearTimeSpectra();

  // The view's services: the main frame takes the time-resolved spectrum
  // reports; the stage and the printing flag serve printing. Tests replace them.
  views::ViewServices m_Services;
  LifetimePrintRequest m_PrintRequest;
  std::array<int, CTimeSpectrumCond::kMaxWindows + 1> m_nMarkerCursorId{};
  int m_bMarkerMoved = 0;
  int m_bMarkersShown = 0;

 private:
  void SendToFrame(uint32_t msg, plat::WPARAM w, plat::LPARAM l);
  LifetimeToolsHooks m_Host;
  LifetimeBackground m_Background;
};
