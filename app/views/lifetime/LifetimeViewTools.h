// The lifetime view's tools, kept apart from its window: the background
// dialog's owner side, the time-resolved spectrum markers on the decay
// graph, and printing. The view holds one and forwards its handlers here.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "app/views/common/ViewServices.h"
#include "app/views/lifetime/LifetimeBackground.h"
#include "app/views/lifetime/LifetimePrintJob.h"

class CLifetimeMeasView;
class QPagedPaintDevice;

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

  // Time-resolved spectrum markers: graph cursors 8 to 18, one per window
  // boundary, placed at boundary x XUnit.
  static constexpr int kFirstMarker = 8;
  // Builds every spectrum into the data manager; the number of distinct
  // emission wavelengths. storeCount: the valid windows become SpectruNum.
  int MakeTimeResolvedSpectra(int storeCount);
  // Markers as the shown flag says, spectra built, the spectrum view told.
  void RebuildTimeSpectrum();
  // After a measurement: the spectra of what was measured, the spectrum view
  // told when there are any to show.
  void SpectraAfterMeasurement();
  void ShowTimeWindowMarkers(int show);
  void MoveTimeWindowMarker(int edge, int window);
  void UpdateTimeWindowCursors(int show);
  void PlaceTimeWindowMarkers();
  void DragTimeWindowMarker(int cursor, double value);
  // The left button went up over the graph: a dragged marker rebuilds.
  void OnLButtonUp();

  // The view's services: the main frame takes the time-resolved spectrum
  // reports; the stage and the printing flag serve printing. Tests replace them.
  views::ViewServices m_Services;
  LifetimePrintRequest m_PrintRequest;
  std::array<int, CTimeSpectrumCond::kMaxWindows + 1> m_nMarkerCursorId{};
  int m_bMarkerMoved = 0;
  int m_bMarkersShown = 0;

 private:
  void SendToFrame(uint32_t msg, plat::WPARAM w, plat::LPARAM l);
  CLifetimeMeasView& m_View;
  LifetimeBackground m_Background;
};
