#pragma once
// The spectrum window: every spectrum of the data manager and the
// time-resolved spectra in one graph over wavelength, two cursors, and the
// result list below. The view owns no spectrum; it keeps the table of the
// curves it shows with their series and rows. UI thread only.
#include <QLabel>
#include <QPushButton>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/data/DataManager.h"
#include "app/views/common/GraphPane.h"
#include "app/views/common/MeasViewBase.h"
#include "app/views/spectrum/SpectDialogs.h"
#include "app/views/spectrum/SpectProAnaList.h"
#include "app/views/spectrum/SpectrumRows.h"
#include "app/widgets/edits.h"
#include "app/widgets/stcgraph.h"
#include "platform/ui/docview.h"

class QPagedPaintDevice;

// The report choice of the main frame's print-type selection.
struct SpectReportSelection {
  int printType = 0;  // 0 spectrum, 1 lifetime, 2 report
  int graphMode = 0;  // the report's spectrum graph, "Mode 1" .. "Mode 4" as 0 .. 3
  int spectrumIndex = -1;
  int lifetimeIndex = -1;
  ExcitationSelection excitation;
};

// What the view needs from the program besides every view's services (the
// data manager comes with the constructor; guided is the Easy Measurement
// mode; a rename needs askName).
struct SpectViewServices : views::ViewServices {
  std::function<int()> measType;  // the measurement manager's current MeasType
  // Puts text on the clipboard (default: the system clipboard).
  std::function<void(const std::string&)> copyText;
  std::function<SpectReportSelection()> reportSelection;
  // Colour of a lifetime profile's curve in the lifetime view (0 when none).
  std::function<COLORREF(int lifetimeIndex)> lifetimeCurveColor;

  // Easy Measurement. The emission mode (MultiEMWL) of its current
  // condition and whether it measures anisotropy; its record of the
  // spectrum it measures: the largest value seen so far (the lowest double
  // when none is), that value with its wavelength, and the emission range
  // placed on the spectrum.
  std::function<int()> supportEmissionMode;
  std::function<bool()> supportAnisotropy;
  std::function<double()> supportPeakValue;
  std::function<void(double wavelength, double value)> recordSupportPeak;
  std::function<void(double from, double to)> recordSupportRange;
  // The scan range of the board in use for Easy Measurement (nm), none
  // for a board without one; the emission monochromator's range.
  std::function<std::optional<std::pair<double, double>>()> supportScanRange;
  std::function<std::pair<double, double>()> emissionLimits;
};

constexpr auto HooksOf(plat::hooks::Of<SpectViewServices>) {
  using namespace plat::hooks;
  using S = SpectViewServices;
  return List(BaseSet<S, views::ViewServices>(""), Wired("measType", &S::measType), Defaulted("copyText", &S::copyText),
              Wired("reportSelection", &S::reportSelection), Wired("lifetimeCurveColor", &S::lifetimeCurveColor),
              Wired("supportEmissionMode", &S::supportEmissionMode), Wired("supportAnisotropy", &S::supportAnisotropy),
              Wired("supportPeakValue", &S::supportPeakValue), Wired("recordSupportPeak", &S::recordSupportPeak),
              Wired("recordSupportRange", &S::recordSupportRange), Wired("supportScanRange", &S::supportScanRange),
              Wired("emissionLimits", &S::emissionLimits));
}
static_assert(plat::hooks::Listed<SpectViewServices>());

class CSpectMeasView : public CMeasViewBase {
 public:
  // Control ids of the form.
  enum : int {
    IDC_GRAPH = 1047,
    IDC_CURSOR1 = 1031,
    IDC_CURSOR2 = 1049,
    IDC_DIFFERENCE = 1053,
    IDC_LIST = 1075,
    IDC_CORRECTION = 1070,
    IDC_SMOOTHING = 1071,
    IDC_GRAPH_SETUP = 1072,
    IDC_DELETE = 1073,
    IDC_DELETE_ALL = 1351,
    IDC_OPTIMIZE = 1609,
  };

  CSpectMeasView(CDataManager& data, SpectViewServices services, QWidget* parent = nullptr);
  ~CSpectMeasView() override;

  void OnInitialUpdate() override;
  void InitGraph();
  void UpdateGraph(int addFullRange);
  // The curves again; a full-range spectrum that arrived is added.
  void ShowChange(unsigned what) override;
  void UpdateScale(int printGraph);
  void UpdateCursorDifference(int readFromGraph);
  void UpdateButtons();
  void UpdateCursorsForMode();
  void FillList(double cursor1, double cursor2, int printList);
  void OnSize(int cx, int cy);
  void ZoomToRectangle();

  // Commands.
  void DeleteSelectedSpectrum();
  void OnDeleteAll();
  void DeleteAllSpectra(int keepWindows);
  void RemovePreScanSpectrum();
  // Entry points of the main frame for the time-resolved spectra.
  void ClearTimeResolvedSpectra(int withFullRange);
  void RemoveTimeWindowSpectra();
  void UpdateAllSeries();
  // Easy Measurement's emission adjustment: puts the emission-wavelength
  // cursors of the current emission mode back and reports them.
  void RestoreEmissionCursors();
  void OnSmoothing();
  void OnGraphSetup();
  void OnSelectColumns();  // the header's right click
  void OnCorrection();
  void OnRenameFocused();
  void OnOptimize();
  void OnCursorEdited(int which);
  void OnCopyData();
  std::string CopyDataText() const;
  void OnRowTicked(int row, bool ticked);
  void OnRowFocused(int row);

  // Printing. OnBeginPrinting counts the pages once, with the device's
  // geometry and the rows that are printed, so any page prints alone.
  int OnBeginPrinting(CDC& dc);
  void OnPrint(CDC& dc, int page);
  void OnEndPrinting();
  void PreparePrintGraph(int mode);
  void DrawPrintGraph(CDC& dc, const RECT& r);
  // A job on a printer or PDF writer: pages from .. to (1-based, clamped
  // to the count; 0 for the first or the last). Returns the pages drawn.
  int PrintTo(QPagedPaintDevice& device, int fromPage = 0, int toPage = 0);
  // The framework's print and preview commands (not while measuring).
  void MapPrintCommands();
  // The spectrum rows of a lifetime report page: the spectra the report's
  // mode chooses, paged in the lower half of the report's list area.
  std::vector<const CSpectProfData*> ReportSpectra();
  int CountReportPages(CDC& dc, const RECT& first, const RECT& later);  // 0 when none is chosen
  void PrintReportListPage(CDC& dc, const RECT& rect, int page);
  std::vector<int> ReportPageStarts;
  std::vector<int> PageStarts;                                              // first row of every page of the job
  std::vector<std::pair<int, CSpectProAnaList::PrintedRows>> PrintedPages;  // page and its rows, last job

  // The record of a curve table entry; null for a free slot or a missing one.
  CSpectProfData* RecordOf(const spectrum::CurveEntry& e) const;
  bool IsMeasuring() const { return Measuring(); }
  bool SupportMode() const { return Guided(); }

  views::GraphPane Graph;
  CStcGraph PrintGraph;
  CSpectProAnaList List;
  CSpectProAnaList PrintList;
  CNumericEdit Cursor1Edit, Cursor2Edit;
  QLabel DifferenceLabel;
  std::vector<QLabel*> CursorRowLabels;
  QPushButton CorrectionButton, SmoothingButton, GraphSetupButton, DeleteButton, DeleteAllButton;
  QPushButton OptimizeBox;  // push-like check box: pressed while on

  std::vector<unsigned> SeriesIds;
  std::vector<int> ProfileColorIndices;
  double Cursor1Wavelength = 0.0, Cursor2Wavelength = 0.0, CursorDifference = 0.0;
  int NextColorIndex = 0;
  int Initialized = 0;
  CDataManager* DataManager = nullptr;
  int ListUpdating = 0;
  std::vector<spectrum::CurveEntry> Curves;
  int RowsDeleting = 0;
  std::string Cursor1Text, Cursor2Text, DifferenceText;
  // Easy Measurement's emission-wavelength cursors 2 and 3.
  int EmissionRangePlaced = 0;
  double EmissionWavelength = 0.0;
  double EmissionFrom = 0.0, EmissionTo = 0.0;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  // The view's own copies of a curve's arrays: the graph draws these, and
  // they change only here on the UI thread, while the worker may grow the
  // record's arrays at any time.
  struct SeriesData {
    std::vector<double> x, y;
  };
  void BuildMap();
  const views::ViewServices& Shared() const override { return m_Services; }
  void WalkHooks(const plat::hooks::Visitor& visit) const override { plat::hooks::Walk(m_Services, visit); }
  plat::LRESULT OnMeasProgress(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnMeasStarted(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnMeasFinished(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnProfilesLoaded(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnDeleteAllData(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnUpdateButtons(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnListColumnClick(plat::WPARAM, plat::LPARAM) override;
  void UpdateViewControls() override { UpdateButtons(); }
  bool HasViewData() const override;
  std::vector<CStcGraph*> CursorGraphs() override { return {&Graph}; }
  void OnCursorDragged(int graph, int n, double x) override;
  void CopyImage();
  // Takes row r out of the graph, the list and the curve table.
  void RemoveCurveRow(int r);
  void CopySeries(size_t i, const CSpectProfData& r);
  void PlaceCursorsOn(const CSpectProfData& r);
  void MoveCursorsToWavelengths();
  const CGraphScaleData& Scale() const { return m_Data.GetGraphScale(GRAPH_SPECT); }
  CDataManager::RecordEdit<CGraphScaleData> EditScale() { return m_Data.EditGraphScale(GRAPH_SPECT); }
  void WriteCursorsToScale();
  // The emission mode asks for a range (multi or time-resolved) rather than one wavelength.
  bool EmissionRangeMode() const;
  // WM_EMWL_CURSOR_CHANGED to the main window, each wavelength cut to whole nm.
  void SendEmissionCursors(double first, double second);
  // The newest spectrum's peak and emission range, after a walk of UpdateGraph.
  void TrackSupportPeak(int lastCurve);
  void ShowCursorTexts();
  int FocusedRow() const;
  plat::LRESULT OnGraphMouse(uint32_t msg);
  plat::LRESULT OnSpectPrintList(plat::WPARAM w, plat::LPARAM l);
  void UsePrintColumns(bool stageColumn);
  void RestoreColumns();
  COLORREF ColourOf(const CSpectProfData* r) const;
  void AddPrintSeries(const CSpectProfData& r, COLORREF colour);
  void AddPrintCursor(double x, COLORREF colour);
  void FillReportRows();

  CDataManager& m_Data;
  SpectViewServices m_Services;
  std::vector<std::unique_ptr<SeriesData>> m_Series;       // indexed like Curves
  std::vector<std::unique_ptr<SeriesData>> m_PrintSeries;  // copies the print graph draws
  CSpectColSelectData m_SavedColumns;
};

// The view factory of the spectrum document template.
plat::ui::DocTemplate::ViewFactory MakeSpectMeasViewFactory(CDataManager& data, SpectViewServices services);
