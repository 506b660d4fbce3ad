#pragma once
// The lifetime window: decay and residual graphs, the fit-range cursors, the
// result list and fitting through the fit runner. It owns no profile: it
// reads the data manager's lifetime list under its lock on the UI thread and
// draws its own copies of the display series, so a measurement that grows a
// profile never moves an array under a paint.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPoint>
#include <QRect>
#include <QSpinBox>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/analysis/FitRunner.h"
#include "app/views/common/LifetimeProAnaList.h"
#include "app/views/common/GraphPane.h"
#include "app/views/common/MeasViewBase.h"
#include "app/views/lifetime/LifetimePrintJob.h"
#include "app/widgets/edits.h"
#include "app/widgets/rowfit.h"
#include "app/widgets/stcgraph.h"
#include "platform/ui/dialog_base.h"
#include "platform/ui/docview.h"

class CDataManager;
class CLifetimeProfData;
class LifetimeViewTools;

namespace lifetime {
// A control of the form and its place in dialog units.
struct FormControl {
  int id, x, y, cx, cy;
};
const std::vector<FormControl>& FormTemplate();
using FormRects = std::map<int, QRect>;
// The form's layout for the client size cx x cy: from the controls' current
// rectangles in pixels (the template's before the first layout), the rows
// stacked up from the bottom and the graphs and the list taking the rest.
// A row of the form on two lines: the controls from index split on (0: none)
// go to a second line, lift pixels below the first.
struct RowLine {
  int split = 0, lift = 0;
};
// Emission range, excitation range, excitation, data information, bottom row.
using RowLines = std::array<RowLine, 5>;
FormRects LayoutForm(const FormRects& current, int cx, int cy, const RowLines& wrapped = {});
}  // namespace lifetime

// What the view needs of the program besides every view's services, passed
// in by the shell.
struct LifetimeViewContext : views::ViewServices {
  analysis::FitRunner* runner = nullptr;
  // Runs the wait dialog for a started fit; IDOK or IDCANCEL. Tests replace it.
  std::function<int(analysis::FitRunner&)> runWait{};
  // Board facts for the data information text of TDC decays.
  std::function<ConditionTextContext()> conditionText{};
  // The channel the measurement's cursor stop condition watches: dragging
  // cursor 1 while measuring moves it; a photon-counting measurement that
  // starts places cursor 1 on it.
  std::function<int()> stopChannel{};
  std::function<void(int)> setStopChannel{};
};

constexpr auto HooksOf(plat::hooks::Of<LifetimeViewContext>) {
  using namespace plat::hooks;
  using S = LifetimeViewContext;
  return List(BaseSet<S, views::ViewServices>(""), Wired("runner", &S::runner), Defaulted("runWait", &S::runWait),
              Wired("conditionText", &S::conditionText), Wired("stopChannel", &S::stopChannel),
              Wired("setStopChannel", &S::setStopChannel));
}
static_assert(plat::hooks::Listed<LifetimeViewContext>());

class CLifetimeMeasView : public CMeasViewBase {
 public:
  enum : int {
    IDC_LIST = 1001,
    IDC_ORDER = 1006,
    IDC_FITTING = 1009,
    IDC_DECAY_GRAPH = 1012,
    IDC_RESIDUAL_GRAPH = 1014,
    IDC_CURSOR1 = 1085,
    IDC_CURSOR2 = 1086,
    IDC_CURSOR3 = 1087,
    IDC_CURSOR4 = 1088,
    IDC_EXCITATION_NAME = 1101,
    IDC_DELETE = 1100,
    IDC_DELETE_ALL = 1112,
    IDC_SHIFT = 1115,
    IDC_TAIL_FIT = 1118,
    IDC_BGSUB = 1123,
    IDC_BGSUB_SETUP = 1124,
    IDC_FIX_EMISSION = 1125,
    IDC_FIX_EXCITATION = 1126,
    IDC_DATA_INFO = 1252,
    IDC_TAU_SETUP = 1114,
    IDC_FIT_SETUP = 1113,
    IDC_GRAPH_SETUP = 1027,
    IDC_OPTIMIZE = 1357,
    IDC_SHIFT_SPIN = 1117,
  };
  static constexpr std::array<COLORREF, 5> kSeriesColors = lifeprint::kSeriesColors;

  explicit CLifetimeMeasView(LifetimeViewContext context, QWidget* parent = nullptr);
  ~CLifetimeMeasView() override;

  void OnInitialUpdate() override;
  void OnUpdate(plat::ui::View* sender, plat::LPARAM hint) override;

  QWidget* GetDlgItem(int id) const;
  CStcGraph& DecayGraph() { return *m_pDecayGraph; }
  CStcGraph& ResidualGraph() { return *m_pResidualGraph; }
  CLifetimeProAnaList& List() { return *m_pList; }

  void InitGraphs();
  void UpdateDecaySeries();
  void RefreshGraphs(int seriesId);
  void ShowFitCurves(int index);
  void ReadCursorValues(bool fromGraph);
  void UpdateControlStates(bool force);
  // With `only`, the listed rows alone (and rows not in the list yet): what a
  // change of those decays alone alters.
  void UpdateResultRows(bool all = false, const std::vector<int>* only = nullptr);
  // The data information, the excitation shift and the fit ranges of a profile.
  void ShowProfileInfo(int index);
  // Data information, excitation name and shift emptied: no decay is left.
  void ClearProfileInfo();
  int SelectedIndex() const;
  // Fits profile index; order (components - 1) is used in the guided mode only.
  analysis::FitOutcome Fit(int index, int order);
  void DeleteSelectedProfile();
  void DeleteAllProfiles();
  // A cursor value moved on the graph (the drag handler's work, for cursor n).
  void CursorDragged(int n, double v);
  // A cursor edit lost the focus.
  void CursorTyped(int n);
  // The set-up commands; each dialog runs through runDialog when the context has one.
  void OnTauSetup();
  void OnFittingSetup();
  void OnGraphSetup();
  void OnColumnSelect();
  void SetOptimize(bool on);
  // Places the fit-range cursors on profile index by the fitting set-up;
  // -1: the selected profile, else the last one.
  void SetAutoFitRange(int index);
  // "Delete All": asks first, deletes on OK.
  void OnDeleteAll();
  // The spin of the excitation shift: one channel up for step >= 1, else down.
  void StepExcitationShift(int step);
  // Channel of axis nearest to fit cursor 1 (first local minimum of the distance); -1 for an empty axis.
  int NearestToCursor1(const std::vector<double>& axis) const;
  // The name dialog for the selected profile (a right click on a row).
  void OnRename();
  // Zoom to the rubber band just drawn; back to automatic ranges.
  void ZoomToSelection();
  void Unzoom();
  // Save (57603) and Save As (57604) go to the main frame; their enable rule.
  void OnSave(bool save);
  bool IsCommandEnabled(int id) const;
  static constexpr int ID_FILE_OPEN = 57601, ID_FILE_SAVE = 57603, ID_FILE_SAVE_AS = 57604, ID_PAGE_SETUP = 57606,
                       ID_PRINT = 57607, ID_PRINT_PREVIEW = 57609;
  // "Copy data" and "Copy image" of the decay graph's menu.
  void CopyData(bool stageConnected);
  void CopyImage();
  // Background, markers and printing live in the tools.
  LifetimeViewTools& Tools() { return *m_pTools; }
  // What a print takes of the view.
  lifeprint::PrintSource PrintSource() const;
  CDataManager* Data() const { return m_Context.data; }
  const LifetimeViewContext& Context() const { return m_Context; }
  // The display data changed and was announced: fit curves, scales and
  // every row again.
  void RedrawAll();
  // After a change notice of the decays: every series takes its display data.
  void ShowChange(unsigned what) override;

  std::array<double, 4> m_dCursor{};
  std::vector<int> m_arDecaySeriesId;
  std::vector<int> m_arSeriesColor;
  int m_nNextSeriesColor = 0;
  int m_bLoading = 0;
  int m_bInitialized = 0;

 protected:
  // The list refits its columns and, once set up, cursors 0 to 3 go back to the fit ranges.
  void resizeEvent(QResizeEvent* e) override;

 public:
  // The form's controls for a client size (called on every resize).
  void Layout(int cx, int cy);
  QSize FormSize() const { return m_FormSize; }

 private:
  struct Curve {
    std::unique_ptr<CDoubleArray> x = std::make_unique<CDoubleArray>();
    std::unique_ptr<CDoubleArray> y = std::make_unique<CDoubleArray>();
  };
  // A decay's series as the graph holds them: read-only arrays, replaced as
  // a whole (never written) when the decay's display changes, so a graph
  // series pointing at them stays valid until it is given the new ones.
  struct DecayCurve {
    std::shared_ptr<const CDoubleArray> x = std::make_shared<const CDoubleArray>();
    std::shared_ptr<const CDoubleArray> y = std::make_shared<const CDoubleArray>();
  };
  const views::ViewServices& Shared() const override { return m_Context; }
  void WalkHooks(const plat::hooks::Visitor& visit) const override { plat::hooks::Walk(m_Context, visit); }
  void Wire();
  void ApplyDecayScale();
  void ApplyResidualScale();
  void StoreCursorsInSelected();
  int CaptionWidth(int id) const;
  int MinimumWidth(int id) const;
  void FitCaptions();
  std::string ShiftText(const CLifetimeProfData& p) const;
  void RebindAll();
  // After a change of what the display series are made from: the data
  // layer makes them anew and announces them; the notice has every decay's
  // series take them again (ShowChange) and the graphs and rows follow.
  void RenewDisplaySeries();
  void SetEditValue(int n, double v);
  void SetCursor(int n, double v);
  void ShowUnit();
  // Takes the display series of profile i under the list lock (the decay's
  // own read-only counts, a time axis shared with the decay before when
  // equal); false when empty. A graph series of the curve must then be given
  // the new arrays.
  bool CopyDecay(int i, DecayCurve& curve);
  // One series of the fit, residual or excitation kind (ids in slot).
  void PutCurve(CStcGraph& graph, int& id, Curve& curve, COLORREF colour, int onTop, bool visible);
  plat::LRESULT OnMeasProgress(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnProfilesLoaded(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnMeasStarted(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnMeasFinished(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnDeleteAllData(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnUpdateButtons(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnListColumnClick(plat::WPARAM, plat::LPARAM) override;
  void ChangeTimeUnit(double factor, double ratio) override;
  bool HasViewData() const override;
  void UpdateViewControls() override { UpdateControlStates(false); }
  std::vector<CStcGraph*> CursorGraphs() override { return {m_pDecayGraph}; }
  void OnCursorDragged(int, int n, double v) override { CursorDragged(n, v); }
  plat::LRESULT OnFitAfterMeas(plat::WPARAM, plat::LPARAM);
  int RunDialog(plat::ui::Dialog& dlg);
  void OnFitting();
  void OnTailFit();
  // "BGsub Setup": the background dialog for the selected profile; nothing
  // while the time-window markers are shown or a measurement runs.
  void OnBGSubSetup();
  void OnRowChanged(int row, uint32_t before, uint32_t after);

  LifetimeViewContext m_Context;
  std::map<int, QWidget*> m_Controls;
  views::GraphPane* m_pDecayGraph;
  views::GraphPane* m_pResidualGraph;
  CLifetimeProAnaList* m_pList;
  std::array<CNumericEdit*, 4> m_pCursorEdit{};
  std::array<QLabel*, 5> m_pUnit{};
  QCheckBox* m_pTailFit;
  QCheckBox* m_pFixEmission;
  QCheckBox* m_pFixExcitation;
  QCheckBox* m_pBGSub;
  QComboBox* m_pOrder;
  QPushButton* m_pFitting;
  QPushButton* m_pDelete;
  QPushButton* m_pDeleteAll;
  QPushButton* m_pTauSetup;
  QPushButton* m_pFitSetup;
  QPushButton* m_pGraphSetup;
  QPushButton* m_pBGSubSetup;
  QPushButton* m_pOptimize;
  QSpinBox* m_pShiftSpin;
  QLabel* m_pExcitationName;
  QLineEdit* m_pShift;
  QPlainTextEdit* m_pDataInfo;
  std::vector<DecayCurve> m_Decays;  // same index as the profiles
  Curve m_FitCurve, m_ResidualCurve, m_IrfCurve;
  int m_nFitId = -1, m_nResidualId = -1, m_nIrfId = -1;
  bool m_bUpdatingRows = false;
  std::unique_ptr<LifetimeViewTools> m_pTools;
  QSize m_FormSize;
  std::map<int, widgets::RowSpan> m_RowSpans;  // the rows as wide as the captions want
};

// The lifetime template's view factory.
plat::ui::DocTemplate::ViewFactory MakeLifetimeViewFactory(LifetimeViewContext context);
