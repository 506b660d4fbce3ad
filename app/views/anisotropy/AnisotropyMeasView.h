#pragma once
// The anisotropy window: the four polarisation decays, r(t) with its fit and
// residue, the fit range, the result list, fitting through the fit runner,
// copy and printing. It draws its own copies of the anisotropy set's series,
// taken under the list lock on the UI thread, so a measurement that grows a
// decay never moves an array under a paint.
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/analysis/FitRunner.h"
#include "app/data/SettingRecords.h"
#include "app/views/anisotropy/AnisotropyForm.h"
#include "app/views/anisotropy/AnisotropyRows.h"
#include "app/views/common/LifetimeProAnaList.h"
#include "app/views/common/ListPrintRules.h"
#include "app/views/common/GraphPane.h"
#include "app/views/common/MeasViewBase.h"
#include "app/widgets/edits.h"
#include "app/widgets/stcgraph.h"
#include "platform/ui/docview.h"

class AniBackgroundDialog;
class CDataManager;
class QAction;
class QMenu;
class QPrinter;
class QScrollArea;
struct BGSetupRecord;

// The background dialog as the view reaches it; the dialog asks the view
// back through its Background* calls. Values told are those the view holds:
// times in the display unit, the level in counts.
struct AniBackgroundHooks {
  enum Told { kTimeFrom, kTimeTo, kLevel1 };
  std::function<bool()> isOpen;                       // its window exists
  std::function<void(const BGSetupRecord&)> open;     // takes the block, is created and shown
  std::function<void(const BGSetupRecord&)> refresh;  // takes the block, refreshes its controls
  std::function<void(Told, double)> tell;
};

constexpr auto HooksOf(plat::hooks::Of<AniBackgroundHooks>) {
  using namespace plat::hooks;
  using S = AniBackgroundHooks;
  return List(Wired("isOpen", &S::isOpen), Wired("open", &S::open), Wired("refresh", &S::refresh),
              Wired("tell", &S::tell));
}
static_assert(plat::hooks::Listed<AniBackgroundHooks>());

// What the view needs of the program besides every view's services, passed
// in by the shell (a rename needs askName). Without background hooks the
// view opens the lifetime tools' dialog.
struct AnisotropyViewContext : views::ViewServices {
  analysis::FitRunner* runner = nullptr;
  std::function<int(analysis::FitRunner&)> runWait;            // wait dialog; tests replace it
  AniBackgroundHooks background;                               // the background dialog
  std::function<bool(std::string&)> openGFactorFile;           // file dialog; true with a path
  std::function<int()> printMode;                              // the frame's print-type choice, 0 or 1
  std::function<bool(CLifetimeColSelectData&)> selectColumns;  // column dialog; true on OK
  // Runs a context menu at a screen point; the chosen action or null.
  std::function<QAction*(QMenu&, const QPoint&)> runMenu;
};

constexpr auto HooksOf(plat::hooks::Of<AnisotropyViewContext>) {
  using namespace plat::hooks;
  using S = AnisotropyViewContext;
  return List(BaseSet<S, views::ViewServices>(""), Wired("runner", &S::runner), Defaulted("runWait", &S::runWait),
              Wired("background", &S::background), Defaulted("openGFactorFile", &S::openGFactorFile),
              Wired("printMode", &S::printMode), Defaulted("selectColumns", &S::selectColumns),
              Defaulted("runMenu", &S::runMenu));
}
static_assert(plat::hooks::Listed<AnisotropyViewContext>());

class CAnisotropyMeasView : public CMeasViewBase {
 public:
  enum : int {
    IDC_DECAY_GRAPH = 1691,
    IDC_ANI_GRAPH = 1692,
    IDC_RESIDUE_GRAPH = 1693,
    IDC_GFACTOR_DEFAULT = 1683,
    IDC_GFACTOR_FILE = 1684,
    IDC_GFACTOR_NAME = 1682,
    IDC_LOAD_GFACTOR = 1675,
    IDC_CREATE_DATA = 1666,
    IDC_FIX = 1679,
    IDC_CURSOR1 = 1681,
    IDC_CURSOR2 = 1680,
    IDC_TAU_SETUP = 1667,
    IDC_FIT_SETUP = 1674,
    IDC_ORDER = 1705,
    IDC_FITTING = 1668,
    IDC_DATA_INFO = 1725,
    IDC_LIST = 1669,
    IDC_BGSUB = 1678,
    IDC_DELETE_ALL = 1728,
    IDC_BGSUB_SETUP = 1672,
    IDC_GRAPH_SETUP = 1676,
    IDC_OPTIMIZE = 1677,
  };
  static constexpr std::array<COLORREF, anisotropy::kProfileCount> kColors = {
      RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 255, 0), RGB(128, 0, 255), RGB(0, 0, 0), RGB(255, 0, 0), RGB(255, 0, 0)};

  explicit CAnisotropyMeasView(AnisotropyViewContext context, QWidget* parent = nullptr);
  ~CAnisotropyMeasView() override;

  void OnInitialUpdate() override;
  void OnUpdate(plat::ui::View* sender, plat::LPARAM hint) override;

  QWidget* GetDlgItem(int id) const;
  CStcGraph& Graph(int g) { return *m_pGraph[static_cast<std::size_t>(g)]; }
  CLifetimeProAnaList& List() { return *m_pList; }

  void InitGraphsAndList();
  void UpdateGraphData();
  void ShowChange(unsigned) override { UpdateGraphData(); }
  // After a change of what the display curves are made from: the data
  // layer makes them anew and announces them; the notice has the graphs
  // take them (UpdateGraphData).
  void RenewDisplay();
  void ApplyGraphScale(int graph);
  void UpdateControls();
  void UpdateResultList(int print);
  void SetAutoFitRange();
  void UpdateCursorTexts();
  void ShowProfileInfo(int row);
  // Fits R; a is the guided measurement's order, the combo's when not negative.
  analysis::FitOutcome Fit(int a);
  void OnFitting();
  void OnCreateData();
  void OnGFactorDefault();
  void OnGFactorFile();
  void OnLoadGFactorFile();
  void OnKillFocusCursor(int n);
  // A cursor of a graph was dragged to v (the mouse handler's work).
  void CursorDragged(int graph, int n, double v);
  void OnDeleteAll();
  void OnGraphSetup();
  // "Tau Setup" and "Setup": the fit's start values and the fitting set-up.
  void OnTauSetup();
  void OnFittingSetup();
  void SetOptimize();
  void OnBGSubtraction();
  std::string CopyDataText() const;
  void OnCopyData();
  void OnCopyImage();
  // The graph (decay 0, anisotropy 1) at a screen point; -1 outside both.
  int GraphAt(const QPoint& global) const;
  // The context menu of a graph at a screen point (nothing while measuring).
  void ShowContextMenu(const QPoint& global);
  // A rubber band released on a graph: its range becomes the graph's.
  bool ZoomGraph(int graph);
  // Double-click: the graph at the point ranges automatically again.
  void ResetZoom(const QPoint& global);
  void OnRename();
  void OnColumnSelect();
  // The form's layout for a client area of cx x cy (the main frame's tiling
  // resizes the window too); a window too short for the graphs scrolls.
  void OnSize(int cx, int cy);
  // Spreads the list columns over the list's width.
  void FitListColumns();
  // Prints onto printer in the print mode (0, 1): the pages of the
  // printer's page range (all when it has none), each on its own.
  bool PrintTo(QPrinter& printer, int mode);
  // One page of the print on a printer context, with the printing column
  // set for its time: the graphs, the header and the list on page 1, the
  // list's later rows after.
  void PrintPage(CDC& dc, int page, int mode);
  int PrintPageCount(CDC& dc) const;
  // The first row of every page on a page of W x H pixels with list rows of line pixels.
  std::vector<int> PrintPlan(int W, int H, int line) const;

  // The view's side of the background dialog. Times from the dialog are ns.
  void OnBGSubSetup();
  void BackgroundDialogState(int open, const BGSetupRecord& dialogBlock);
  void BackgroundTime(int which, double ns);  // 0 start, 1 end
  void BackgroundMethod(int automatic);
  void BackgroundShowLevel(int show, double level);
  void BackgroundLevel(double level);
  void BackgroundApply(const BGSetupRecord& block);
  double BackgroundRefValue() const { return 0.0; }  // the set has no reference profile
  double BackgroundValue(double ns) const;
  // Channels nearest t1 and t2 (as given) and the mean between them.
  std::array<double, 3> BackgroundRangeMean(double t1, double t2) const;
  std::array<double, 3> BackgroundRefRangeMean(double, double) const { return {0.0, 0.0, 0.0}; }
  // Answer to the background dialog's "time at channel": false for a channel
  // outside the selected decay.
  bool BackgroundTimeAt(int channel, double* ns) const;

  std::array<double, 2> m_dFitRange{};
  std::array<double, 2> m_dDecayCursor{};
  std::array<double, 2> m_dBGTime{};  // background range, display unit
  double m_dBGLevel = 1.0;            // background level, counts
  int m_nImageTarget = 0;             // graph "Copy image" copies
  int m_bInitialized = 0;
  std::array<int, anisotropy::kProfileCount> m_nSeriesId{-1, -1, -1, -1, -1, -1, -1};

 private:
  struct Curve {
    std::unique_ptr<CDoubleArray> x = std::make_unique<CDoubleArray>();
    std::unique_ptr<CDoubleArray> y = std::make_unique<CDoubleArray>();
  };
  const views::ViewServices& Shared() const override { return m_Context; }
  void WalkHooks(const plat::hooks::Visitor& visit) const override { plat::hooks::Walk(m_Context, visit); }
  void Wire();
  void SetGraphScale(int graph, const CGraphScaleData& scale, bool forced);
  // The scale rules on any graph of the given kind (the print graphs too).
  void SetGraphScale(CStcGraph& sg, int graph, const CGraphScaleData& scale, bool forced);
  void PlaceFitCursors();
  void StoreFitRange();
  void ShowUnit();
  // The print list as it prints: the printed columns' titles, the R row's
  // texts and colour, and whether it is framed as the row chosen.
  struct PrintedList {
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> rows;
    std::vector<QColor> colors;
    int selected = -1;
  };
  PrintedList PrintListOf() const;
  viewprint::ListLine PrintLine(CDC& dc) const;
  // Fills the print graphs for a page: the decays of the mode, r(t) and its fit.
  void PreparePrintGraphs(int mode);
  // The print anisotropy graph with the fit-range cursors placed for the printer.
  void DrawPrintAnisotropyGraph(CDC& dc, const RECT& r);
  void DrawPage(CDC& dc, int W, int H, int mode, int page, const PrintedList& list, const viewprint::ListLine& line,
                const std::vector<int>& starts);
  plat::LRESULT OnMeasProgress(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnMeasFinished(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnMeasStarted(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnProfilesLoaded(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnDeleteAllData(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnUpdateButtons(plat::WPARAM, plat::LPARAM) override;
  // The menu belongs to the graph under the mouse.
  plat::LRESULT OnShowContextMenu(plat::WPARAM, plat::LPARAM) override;
  void ChangeTimeUnit(double factor, double ratio) override;
  void UpdateViewControls() override { UpdateControls(); }
  std::vector<CStcGraph*> CursorGraphs() override { return {m_pGraph[0], m_pGraph[1]}; }
  void OnCursorDragged(int graph, int n, double v) override { CursorDragged(graph, n, v); }
  plat::LRESULT OnAniUpdate(plat::WPARAM, plat::LPARAM);
  plat::LRESULT OnFitAfterMeas(plat::WPARAM, plat::LPARAM);
  plat::LRESULT OnBGValueAtIndex(plat::WPARAM, plat::LPARAM);
  bool BackgroundOpen() const { return m_Context.background.isOpen && m_Context.background.isOpen(); }
  void Tell(AniBackgroundHooks::Told what, double v) const {
    if (BackgroundOpen() && m_Context.background.tell) m_Context.background.tell(what, v);
  }
  void SetDecayCursorsForBackground(bool open, bool showRange, bool showLevel);
  void MoveDecayCursor(int n, double v);
  void resizeEvent(QResizeEvent* e) override;
  // Width a control needs for its caption (0 for one without).
  int CaptionWidth(int id) const;
  void FitCaptions();
  // Height of the list that shows its header and that many rows.
  int ListHeight(int rows) const;
  // What the list and the data info may give up to the graphs of a short window.
  anisotropy::FormFloors Floors() const;
  void OnRowChanged(int row, uint32_t before, uint32_t after);

  AnisotropyViewContext m_Context;
  QScrollArea* m_pScroll = nullptr;
  QWidget* m_pForm = nullptr;  // holds every control
  std::map<int, QWidget*> m_Controls;
  // Every control's place before the first resize, in pixels.
  std::map<int, QRect> m_FormRects;
  std::array<views::GraphPane*, 3> m_pGraph{};
  CStcGraph* m_pPrintDecay;
  CStcGraph* m_pPrintAni;
  CLifetimeProAnaList* m_pList;
  std::array<CNumericEdit*, 2> m_pCursorEdit{};
  std::array<QLabel*, 2> m_pUnit{};
  QRadioButton* m_pGDefault;
  QRadioButton* m_pGFile;
  QLineEdit* m_pGName;
  QCheckBox* m_pFix;
  QCheckBox* m_pBGSub;
  QPushButton* m_pOptimize;  // push-like check box
  QComboBox* m_pOrder;
  QPushButton* m_pDeleteAll;
  QPlainTextEdit* m_pDataInfo;
  std::array<Curve, anisotropy::kProfileCount> m_Curves;
  std::array<Curve, 4> m_PrintCurves;  // VV, VH (maybe times G), R, fit
  bool m_bUpdatingRows = false;
  std::unique_ptr<AniBackgroundDialog> m_pBackground;
};

// The anisotropy template's view factory.
plat::ui::DocTemplate::ViewFactory MakeAnisotropyViewFactory(AnisotropyViewContext context);
