// The IRF window: every IRF profile of the data manager as a coloured series
// on one graph, two cursors with their positions and distance under it, and
// the IRF list with the figures between the cursors. The main frame drives
// it with the measurement and data messages; its buttons and menus are the
// graph set-up, delete, copy and print commands.
#pragma once

#include <QLabel>
#include <QRect>
#include <QPushButton>
#include <functional>
#include <vector>

#include "app/data/DataManager.h"
#include "app/views/common/GraphPane.h"
#include "app/views/common/MeasViewBase.h"
#include "app/views/irf/IrfProAnaList.h"
#include "app/widgets/edits.h"
#include "app/widgets/stcgraph.h"
#include "platform/ui/docview.h"

class QPrinter;

// What the view needs of the program besides every view's services (the
// data manager comes with the constructor).
struct IrfViewServices : views::ViewServices {
  std::function<plat::HWND()> lifetimeView;  // null when its window is not open
};

constexpr auto HooksOf(plat::hooks::Of<IrfViewServices>) {
  using namespace plat::hooks;
  return List(BaseSet<IrfViewServices, views::ViewServices>(""), Wired("lifetimeView", &IrfViewServices::lifetimeView));
}
static_assert(plat::hooks::Listed<IrfViewServices>());

class CIRFMeasView : public CMeasViewBase {
 public:
  // Control ids of the form.
  enum : int {
    IDC_CURSOR1_LABEL = 1285,
    IDC_CURSOR1 = 1286,
    IDC_UNIT1 = 1287,
    IDC_CURSOR2_LABEL = 1288,
    IDC_CURSOR2 = 1289,
    IDC_UNIT2 = 1290,
    IDC_DIFF_LABEL = 1291,
    IDC_DIFF = 1292,
    IDC_UNIT3 = 1293,
    IDC_LIST = 1294,
    IDC_GRAPH_SETUP = 1295,
    IDC_DELETE = 1296,
    IDC_DELETE_ALL = 1350,
    IDC_OPTIMIZE = 1610,
    IDC_GRAPH = 1297
  };
  static constexpr uint32_t kFrameCaption = 1002;

  CIRFMeasView(CDataManager& data, IrfViewServices services, QWidget* parent = nullptr);
  ~CIRFMeasView() override;

  void OnInitialUpdate() override;
  void InitGraph();
  void UpdateButtons();
  void UpdateGraph();
  void ShowChange(unsigned) override { UpdateGraph(); }
  void ApplyGraphScale();
  void RefreshList(double c1, double c2);
  void UpdateCursorTexts(bool fromGraph);

  // Commands.
  void OnGraphSetup();
  void OnDelete();
  void OnDeleteAll();
  void OnDeleteAllData();
  void ClearAll();
  void OnOptimize();
  void OnCopyData();
  void OnCopyImage();
  void OnRename();
  void OnColumnSelect();
  // Prints the graph and the list onto one page of printer (false when the
  // page could not be drawn).
  bool PrintTo(QPrinter& printer);
  // The page drawn onto a painter of W x H pixels.
  void OnPrint(CDC& dc, int W, int H);
  bool IsMeasuring() const { return Measuring(); }

  // State, for the tests and the frame.
  double m_dCursor1 = 0.0;
  double m_dCursor2 = 0.0;
  double m_dDifference = 0.0;
  int m_nNextColor = 0;
  int m_bGraphReady = 0;
  std::vector<int> m_ColorIndexes;
  std::vector<int> m_SeriesIds;
  int m_bListRefresh = 0;

  CStcGraph* Graph() const { return m_Graph; }
  CIRFProAnaList* List() const { return m_List; }
  CNumericEdit* CursorEdit(int n) const { return n == 1 ? m_Cursor1Edit : m_Cursor2Edit; }
  QLabel* DifferenceText() const { return m_Diff; }
  QPushButton* Button(int id) const;
  // The last print's cursor pixels (x from the graph's left), -1 when none.
  int m_nPrintCursor1 = -1, m_nPrintCursor2 = -1;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Layout();
  // Cursor 1, cursor 2 and their difference, with their captions and units, left to right.
  std::vector<QWidget*> CursorRow() const;
  void MapMessages();
  void OnCursorEditKillFocus(int n);
  void OnListItemChanged(int row, bool checkedNow, bool selectedNow);
  void OnSelectionChanged();
  const views::ViewServices& Shared() const override { return m_Services; }
  void WalkHooks(const plat::hooks::Visitor& visit) const override { plat::hooks::Walk(m_Services, visit); }
  plat::LRESULT OnMeasProgress(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnMeasFinished(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnProfilesLoaded(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnDeleteAllData(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnUpdateButtons(plat::WPARAM, plat::LPARAM) override;
  plat::LRESULT OnListColumnClick(plat::WPARAM state, plat::LPARAM) override;
  void ChangeTimeUnit(double factor, double ratio) override;
  void UpdateViewControls() override { UpdateButtons(); }
  bool HasViewData() const override { return m_Data.GetIRFProfileCount() > 0; }
  std::vector<CStcGraph*> CursorGraphs() override { return {m_Graph}; }
  void OnCursorDragged(int graph, int n, double v) override;
  plat::LRESULT OnLButtonUp(plat::WPARAM w, plat::LPARAM l);
  plat::LRESULT OnLButtonDblClk(plat::WPARAM w, plat::LPARAM l);
  void SetUnitTexts();
  void GraphXRange(double* xMin, double* xMax) const;
  const CGraphScaleData& Scale() const { return m_Data.GetGraphScale(GRAPH_IRF); }
  CDataManager::RecordEdit<CGraphScaleData> EditScale() { return m_Data.EditGraphScale(GRAPH_IRF); }

  CDataManager& m_Data;
  IrfViewServices m_Services;
  std::vector<QRect> m_RowTemplate;  // the cursor row's places in the form
  views::GraphPane* m_Graph = nullptr;
  QLabel* m_Cursor1Label = nullptr;
  QLabel* m_Cursor2Label = nullptr;
  QLabel* m_DiffLabel = nullptr;
  QLabel* m_Units[3] = {nullptr, nullptr, nullptr};
  QLabel* m_Diff = nullptr;
  CNumericEdit* m_Cursor1Edit = nullptr;
  CNumericEdit* m_Cursor2Edit = nullptr;
  CIRFProAnaList* m_List = nullptr;
  QPushButton* m_GraphSetup = nullptr;
  QPushButton* m_Delete = nullptr;
  QPushButton* m_DeleteAll = nullptr;
  QPushButton* m_Optimize = nullptr;
  std::string m_Cursor1Text, m_Cursor2Text;
  int m_nLastSelected = -1;
};

// The factory the IRF document template uses.
plat::ui::DocTemplate::ViewFactory MakeIRFMeasViewFactory(CDataManager& data, IrfViewServices services);
