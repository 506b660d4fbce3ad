/*
 * Shows an anisotropy measurement as three graphs with a list of profiles, and lets the user fit
 * it, scale it and subtract a background. The data manager's anisotropy record is the shared
 * state: handlers change it inside VisitAnisotropy and then call RenewDisplay, whose notice leads
 * to the view's display update, while UpdateGraphData copies the curves out and draws the copies.
 * The view keeps the fit range, the decay marks and the background times itself, in the displayed
 * time unit, and writes the fit range back with StoreFitRange. The constructor builds and wires
 * the controls; OnInitialUpdate must follow to set up columns, cursors and scales.
 */
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "app/views/anisotropy/AnisotropyPrintJob.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QStyle>
#include <QTextDocument>
#include <QMdiSubWindow>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/data/DataManager.h"
#include "app/data/Utility.h"
#include "app/data/ui/ClipboardUtility.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/anisotropy/AniBackground.h"
#include "app/views/anisotropy/AniDialogs.h"
#include "app/views/anisotropy/AnisotropyForm.h"
#include "app/views/common/BGSubtraction.h"
#include "app/views/common/FitSetupDialogs.h"
#include "app/views/common/LifetimeColSelectDlg.h"
#include "app/views/common/GraphPane.h"
#include "app/views/common/ViewFit.h"
#include "app/widgets/dc.h"
#include "platform/core/guard.h"
#include "platform/core/msgbox.h"
#include "platform/core/text.h"
#include "platform/ui/dialog_units.h"

using anisotropy::kProfileCount;
using res::Localized;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Six significant digits: 12.345678 is shown as 12.3457.
std::string G(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

constexpr COLORREF kCursorRed = RGB(128, 0, 0);
constexpr COLORREF kCursorBlue = RGB(0, 0, 128);

// Decay-graph cursors: 0 and 1 the list's marks, 2 the background level,
// 3 and 4 the background range.
constexpr int kLevelCursor = 2, kFromCursor = 3, kToCursor = 4;

}  // namespace

CAnisotropyMeasView::CAnisotropyMeasView(AnisotropyViewContext context, QWidget* parent)
    : CMeasViewBase(parent), m_Context(std::move(context)) {
  using namespace anisotropy;
  // The form's font: 8 points, as the template is measured in.
  QFont f = font();
  // Set before the children are made and before the dialog units are measured, since both take the
  // view's font.
  f.setPointSize(8);
  setFont(f);
  // The controls lie on a form that scrolls when the window is too short
  // for it (the list and the data info give way first).
  m_pScroll = new QScrollArea(this);
  m_pScroll->setFrameShape(QFrame::NoFrame);
  m_pScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Made without a parent; setWidget gives the form to the scroll area, which then owns it.
  m_pForm = new QWidget;
  m_pScroll->setWidget(m_pForm);
  QWidget* form = m_pForm;
  // Registers a control under its id. GetDlgItem, the layout and Wire find controls through this
  // map, so one made without keep is neither placed nor wired.
  auto keep = [this](auto* w, int id) {
    m_Controls[id] = w;
    w->setObjectName(QString::number(id));
    return w;
  };
  auto label = [&](int id, const QString& text) { return keep(new QLabel(text, form), id); };
  // Group boxes first, so that what lies on them stays in front.
  keep(new QGroupBox(Q(Localized("Profile", "プロファイル")), form), IDC_PROFILE_GROUP);
  keep(new QGroupBox(Q(Localized("Create Anisotropy data", "異方性データの作成")), form), IDC_CREATE_GROUP);
  keep(new QGroupBox(Q(Localized("Fitting Analysys", "フィッティング解析")), form), IDC_FIT_GROUP);
  const int graphIds[3] = {IDC_DECAY_GRAPH, IDC_ANI_GRAPH, IDC_RESIDUE_GRAPH};
  // The residue has no menu.
  for (int g = 0; g < 3; ++g)
    m_pGraph[g] = keep(
        new views::GraphPane(form, GetSafeHwnd(), g < 2 ? views::GraphPane::Menu::Copy : views::GraphPane::Menu::None),
        graphIds[g]);
  // The two print graphs are not registered in m_Controls, so the form's layout passes them by,
  // and they stay hidden.
  m_pPrintDecay = new CStcGraph(form);
  m_pPrintAni = new CStcGraph(form);
  m_pPrintDecay->hide();
  m_pPrintAni->hide();

  label(IDC_GFACTOR_LABEL, Q(Localized("G Factor", "Gファクタ")));
  m_pGDefault = keep(new QRadioButton(Q(Localized("Default", "標準")), form), IDC_GFACTOR_DEFAULT);
  m_pGFile = keep(new QRadioButton(form), IDC_GFACTOR_FILE);
  m_pGName = keep(new QLineEdit(form), IDC_GFACTOR_NAME);
  m_pGName->setReadOnly(true);
  // The second radio has no text of its own: the file name beside it tells
  // what it chooses, and says so while no file is loaded.
  m_pGName->setPlaceholderText(Q(Localized("G-factor file (*.gfa)", "Gファクタファイル (*.gfa)")));
  m_pGFile->setToolTip(Q(Localized("G factor from the G-factor file", "GファクタファイルのGファクタ")));
  keep(new QPushButton("...", form), IDC_LOAD_GFACTOR);
  keep(new QPushButton(Q(Localized("Create Data", "データ作成")), form), IDC_CREATE_DATA);

  label(IDC_RANGE_LABEL, Q(Localized("Fitting Range", "フィット範囲")));
  m_pFix = keep(new QCheckBox(Q(Localized("Fix", "固定")), form), IDC_FIX);
  const int cursorIds[2] = {IDC_CURSOR1, IDC_CURSOR2};
  const int cursorLabels[2] = {IDC_CURSOR1_LABEL, IDC_CURSOR2_LABEL};
  const int unitIds[2] = {IDC_UNIT1, IDC_UNIT2};
  for (int k = 0; k < 2; ++k) {
    label(cursorLabels[k], k == 0 ? "Cursor1" : "Cursor2");
    m_pCursorEdit[k] = keep(new CNumericEdit(form), cursorIds[k]);
    m_pCursorEdit[k]->m_bAllowMinus = 1;
    m_pCursorEdit[k]->m_bAllowPoint = 1;
    m_pUnit[k] = label(unitIds[k], "ns");
  }
  keep(new QPushButton(Q(Localized("Tau Setup", "τ設定")), form), IDC_TAU_SETUP);
  keep(new QPushButton(Q(Localized("Setup", "設定")), form), IDC_FIT_SETUP);
  label(IDC_ORDER_LABEL, Q(Localized("Order", "次数")));
  m_pOrder = keep(new QComboBox(form), IDC_ORDER);
  m_pOrder->addItems({"1st Order", "2nd Order", "3rd Order", "4th Order", "5th Order"});
  keep(new QPushButton(Q(Localized("Fitting", "フィッティング")), form), IDC_FITTING);

  label(IDC_DATA_INFO_LABEL, Q(Localized("Data Info", "データ情報")));
  m_pDataInfo = keep(new QPlainTextEdit(form), IDC_DATA_INFO);
  m_pDataInfo->setReadOnly(true);
  m_pList = keep(new CLifetimeProAnaList(form), IDC_LIST);

  m_pBGSub = keep(new QCheckBox(Q(Localized("Background Subtraction", "バックグラウンド除去")), form), IDC_BGSUB);
  m_pDeleteAll = keep(new QPushButton(Q(Localized("Delete All", "すべて削除")), form), IDC_DELETE_ALL);
  keep(new QPushButton(Q(Localized("BGsub Setup", "BG除去設定")), form), IDC_BGSUB_SETUP);
  keep(new QPushButton(Q(Localized("Graph Setup", "グラフ設定")), form), IDC_GRAPH_SETUP);
  m_pOptimize = keep(new QPushButton(Q(Localized("Optimize", "最適化")), form), IDC_OPTIMIZE);
  m_pOptimize->setCheckable(true);

  const plat::ui::DialogUnits du(font());
  for (const FormControl& c : FormTemplate()) m_FormRects[c.id] = du.Rect(c.x, c.y, c.cx, c.cy);
  // The list gets its height from rows and font, not from the template. FitCaptions comes after
  // all the rectangles are known, because it shifts whole rows of them.
  m_FormRects[IDC_LIST].setHeight(ListHeight(anisotropy::kListRows));
  FitCaptions();
  for (const auto& [id, rect] : m_FormRects) GetDlgItem(id)->setGeometry(rect);
  resize(du.Size(453, 518));
  Wire();
  // Without a hook of its own the view owns the lifetime tools' dialog.
  if (!m_Context.background.open && m_Context.data) {
    m_pBackground = std::make_unique<AniBackgroundDialog>(*this, *m_Context.data);
    m_Context.background = m_pBackground->Hooks();
  }
}

CAnisotropyMeasView::~CAnisotropyMeasView() = default;

// Null for an id that has no control.
QWidget* CAnisotropyMeasView::GetDlgItem(int id) const {
  auto it = m_Controls.find(id);
  return it == m_Controls.end() ? nullptr : it->second;
}

void CAnisotropyMeasView::Wire() {
  auto guarded = [](auto f) { return [f] { plat::Guarded([&] { f(); }); }; };
  auto button = [&](int id, auto f) {
    // The clicked signal comes from the user and not from setChecked. UpdateControls can therefore
    // set the radio buttons and check boxes without running their handlers, which would call
    // UpdateControls again. The cast is unchecked, so an id given here must be a button's.
    QObject::connect(static_cast<QAbstractButton*>(GetDlgItem(id)), &QAbstractButton::clicked, this, guarded(f));
  };
  button(IDC_GFACTOR_DEFAULT, [this] { OnGFactorDefault(); });
  button(IDC_GFACTOR_FILE, [this] { OnGFactorFile(); });
  button(IDC_LOAD_GFACTOR, [this] { OnLoadGFactorFile(); });
  button(IDC_CREATE_DATA, [this] { OnCreateData(); });
  button(IDC_FITTING, [this] { OnFitting(); });
  button(IDC_DELETE_ALL, [this] { OnDeleteAll(); });
  button(IDC_GRAPH_SETUP, [this] { OnGraphSetup(); });
  button(IDC_OPTIMIZE, [this] { SetOptimize(); });
  button(IDC_BGSUB, [this] { OnBGSubtraction(); });
  button(IDC_TAU_SETUP, [this] { OnTauSetup(); });
  button(IDC_FIT_SETUP, [this] { OnFittingSetup(); });
  button(IDC_BGSUB_SETUP, [this] { OnBGSubSetup(); });
  for (int n = 0; n < 2; ++n)
    QObject::connect(m_pCursorEdit[n], &QLineEdit::editingFinished, this, guarded([this, n] { OnKillFocusCursor(n); }));
  m_pList->SetChangeHandler(
      [this](int row, uint32_t before, uint32_t after) { plat::Guarded([&] { OnRowChanged(row, before, after); }); });
  MapMessageTable<CAnisotropyMeasView>(this, {
                                                 {WM_ANI_UPDATE, &CAnisotropyMeasView::OnAniUpdate},
                                                 {WM_FIT_AFTER_MEAS, &CAnisotropyMeasView::OnFitAfterMeas},
                                                 {WM_BGSUB_GET_VALUE_AT_INDEX, &CAnisotropyMeasView::OnBGValueAtIndex},
                                             });
  MapListRightClick(
      m_pList, [this] { OnRename(); }, [this] { OnColumnSelect(); });
  Map()
      .On(wm::LIST_LCLICK,
          [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
            UpdateControls();
            return 0;
          })
      .On(wm::LBUTTONUP,
          [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
            // A released mouse button may end a zoom band in either graph: ZoomGraph answers false
            // for the decay graph when no band was drawn there, and the anisotropy graph is tried
            // next.
            plat::Guarded([&] {
              if (!ZoomGraph(0)) ZoomGraph(1);
            });
            return 0;
          })
      .On(wm::LBUTTONDBLCLK, [this](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
        // The two 16-bit halves are read as signed numbers, so a point on a screen left of or
        // above the main one keeps its sign: 0xFFF6 is -10.
        const QPoint at(static_cast<short>(l & 0xFFFF), static_cast<short>((l >> 16) & 0xFFFF));
        plat::Guarded([&] { ResetZoom(at); });
        return 0;
      });
  Map().OnCommand(ID_COPY_DATA, [this] { plat::Guarded([&] { OnCopyData(); }); });
  Map().OnCommand(ID_COPY_IMAGE, [this] { plat::Guarded([&] { OnCopyImage(); }); });
  anisotropy::MapPrintCommands(*this, m_Context.measuring, m_Context.printMode);
}

void CAnisotropyMeasView::OnInitialUpdate() {
  if (QMdiSubWindow* frame = GetParentFrame()) frame->setWindowTitle(Q(res::LoadString(1004)));
  m_pGDefault->setChecked(true);
  // The time unit is taken before the graphs are set up, since their scales and cursors are in
  // that unit, and the rows are filled last, when the columns exist.
  TakeTimeUnit();
  InitGraphsAndList();
  UpdateResultList(0);
}

void CAnisotropyMeasView::OnUpdate(plat::ui::View*, plat::LPARAM) { UpdateGraphData(); }

void CAnisotropyMeasView::InitGraphsAndList() {
  CDataManager& dm = *m_Context.data;
  m_pList->InitColumns(lifetime::DefaultColumnWidths(), anisotropy::ColumnTitles(dm.GetLanguage() == "JP"),
                       &dm.GetAniColSelect().ColumnTable);
  m_pList->unitText.clear();
  m_pList->UpdateColumnUnits();
  // The header has its height now.
  m_FormRects[IDC_LIST].setHeight(ListHeight(anisotropy::kListRows));
  // On the first call this just lays out the controls: m_bInitialized is not set yet, so OnSize
  // stops before it touches the cursors added below.
  OnSize(width(), height());
  m_pList->SetOwner(GetSafeHwnd());
  m_pList->m_nLClickMsg = static_cast<int>(wm::LIST_LCLICK);
  m_pList->m_nRClickMsg = static_cast<int>(WM_LIST_RCLICK);
  CGraphScaleData s[3];
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  for (int g = 0; g < 3; ++g) {
    // Bands for zooming can be drawn in the decay and anisotropy graphs, not in the residual.
    m_pGraph[g]->m_bSelectEnable = g < 2 ? 1 : 0;
    m_pGraph[g]->TakeScale(s[g]);
  }
  const auto addCursor = views::AddGraphCursor;
  addCursor(*m_pGraph[1], 0, kCursorRed, true);
  addCursor(*m_pGraph[1], 0, kCursorRed, true);
  // The order of these calls gives the decay cursors their numbers: the marks become 0 and 1, the
  // level 2, the range 3 and 4. kLevelCursor, kFromCursor and kToCursor rely on it, so a new
  // cursor must be added after them.
  addCursor(*m_pGraph[0], 0, kCursorRed, true);
  addCursor(*m_pGraph[0], 0, kCursorRed, true);
  addCursor(*m_pGraph[0], 1, kCursorRed, false);
  addCursor(*m_pGraph[0], 0, kCursorBlue, false);
  addCursor(*m_pGraph[0], 0, kCursorBlue, false);
  addCursor(*m_pPrintAni, 0, kCursorRed, true);
  addCursor(*m_pPrintAni, 0, kCursorRed, true);
  m_pGraph[2]->m_Graph.m_nTickCount = 3;
  for (int g = 0; g < 2; ++g) {
    // A first text; ApplyGraphScale below has SetGraphScale write the one that matches the axis.
    m_pGraph[g]->m_Graph.m_Title[2] = "ScaleType:Log10";
    m_pGraph[g]->m_Graph.m_TitleShown[2] = 1;
  }
  const std::string texts[3] = {Localized("Emission measurement data", "蛍光測定データ"),
                                Localized("Anisotropy data", "異方性データ"),
                                Localized("Anisotropy analyze residue", "異方性解析の残差")};
  for (int g = 0; g < 3; ++g) {
    m_pGraph[g]->m_Graph.m_Title[0] = texts[g];
    m_pGraph[g]->m_Graph.m_TitleShown[0] = 1;
  }
  ShowUnit();
  ApplyGraphScale(0);
  ApplyGraphScale(1);
  UpdateControls();
  FitListColumns();
  // Set last, so that a resize during the set-up does not move cursors that are not there yet.
  m_bInitialized = 1;
}

void CAnisotropyMeasView::FitListColumns() {
  m_pList->FitColumnWidths();
  // Column 0 holds the check box and an empty text: narrower than both, the
  // text would show as "...".
  if (m_pList->GetColumnCount() > 0 && !m_pList->isColumnHidden(0)) {
    // With a state image 16 pixels wide the column gets at least 40.
    const int least = 2 * m_pList->m_nStateImageWidth + 8;
    if (m_pList->GetColumnWidth(0) < least) m_pList->SetColumnWidth(0, least);
  }
}

void CAnisotropyMeasView::resizeEvent(QResizeEvent* e) {
  plat::ui::View::resizeEvent(e);
  plat::Guarded([&] { OnSize(e->size().width(), e->size().height()); });
}

anisotropy::FormFloors CAnisotropyMeasView::Floors() const {
  // The graphs draw their texts in a font of their own, the same in every
  // language: in a lower "Profile" group their titles, ticks and unit overlap.
  constexpr int kProfileFloor = 420;
  const QPlainTextEdit& info = *m_pDataInfo;
  // Two lines of text, with the frame and the document margin counted above and below.
  const int infoLines = 2 * info.fontMetrics().lineSpacing() + 2 * info.frameWidth() +
                        2 * static_cast<int>(info.document()->documentMargin());
  return {kProfileFloor, ListHeight(2), infoLines};
}

void CAnisotropyMeasView::OnSize(int cx, int cy) {
  const anisotropy::FormFloors floors = Floors();
  // At least cy. With a window 600 high and a form that needs 650, the form is made 650 high and
  // the scroll area scrolls the rest.
  const int h = anisotropy::FormHeight(m_FormRects, cy, floors);
  // A form taller than the window leaves the width of its scroll bar.
  const int bar = h > cy ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pScroll) : 0;
  m_pScroll->setGeometry(0, 0, cx, cy);
  // The form gets the height h and the layout below is computed for the same h. With cy instead,
  // the "Profile" group would fall under its floor again.
  m_pForm->resize(std::max(cx - bar, 0), h);
  for (const auto& [id, rect] : anisotropy::LayoutForm(m_FormRects, m_pForm->width(), h, floors))
    if (QWidget* w = GetDlgItem(id); w != nullptr && w->geometry() != rect) w->setGeometry(rect);
  FitListColumns();
  if (!m_bInitialized) return;
  // The plot areas have a new size, so the cursors are put back from the values the view keeps.
  PlaceFitCursors();
  for (int c = 0; c < 2; ++c) m_pGraph[0]->SetCursorValue(c, m_dDecayCursor[static_cast<std::size_t>(c)], 0);
  for (int g = 0; g < 2; ++g) m_pGraph[g]->Invalidate();
}

// The width a caption needs, or 0 for a control without one, which FitCaptions then leaves as wide
// as it is. QPushButton is tested before QAbstractButton, its base class, which would catch it
// too.
int CAnisotropyMeasView::CaptionWidth(int id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* l = qobject_cast<QLabel*>(w)) return l->fontMetrics().horizontalAdvance(l->text()) + 2;
  if (auto* p = qobject_cast<QPushButton*>(w)) return p->fontMetrics().horizontalAdvance(p->text()) + 12;
  if (qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QComboBox*>(w) != nullptr)
    return w->sizeHint().width();
  return 0;
}

void CAnisotropyMeasView::FitCaptions() {
  // A font whose letters are wider than the template's measure would cut a
  // caption: such a control grows, and what follows it in its row moves
  // right by as much.
  for (const auto& row : anisotropy::FormRows()) {
    // Holds the first free pixel after the controls already handled, with a gap of 3. A label at
    // 14 that must grow from 32 to 50 sets it to 67, so a neighbour at 48 moves to 67, while one
    // at 80 stays where it is.
    int right = 0;
    for (int id : row) {
      QRect& g = m_FormRects[id];
      g.moveLeft(std::max(g.left(), right));
      g.setWidth(std::max(g.width(), CaptionWidth(id)));
      right = g.left() + g.width() + 3;
    }
  }
}

int CAnisotropyMeasView::ListHeight(int rows) const {
  // The header and the rows with room for a horizontal scroll bar, so that
  // no row is scrolled out of sight, whatever the font.
  const int header = std::max(m_pList->horizontalHeader()->sizeHint().height(), m_pList->fontMetrics().height() + 8);
  return 2 * m_pList->frameWidth() + header + rows * m_pList->verticalHeader()->defaultSectionSize() +
         m_pList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pList) + 2;
}

// The unit's name stands on the graphs and behind both cursor fields, so they change together.
void CAnisotropyMeasView::ShowUnit() {
  const std::string unit = m_Context.data->GetTimeUnitName();
  for (CStcGraph* g : m_pGraph) {
    g->m_Graph.m_Title[3] = unit;
    g->m_Graph.m_TitleShown[3] = 1;
  }
  for (QLabel* l : m_pUnit) l->setText(Q(unit));
}

void CAnisotropyMeasView::RenewDisplay() {
  // Nothing is drawn here. The notice goes through the data manager, so whoever listens to the
  // anisotropy records follows the change, this view included.
  m_Context.data->Announce(CDataManager::RecordGroup::kAnisotropy, CDataManager::kChangeData);
}

void CAnisotropyMeasView::UpdateGraphData() {
  CDataManager& dm = *m_Context.data;
  ShowUnit();
  // Remembers whether the decay graph had a series before this update; entries 0 to 3 are its
  // profiles. The cursors are placed further down when its first series appears.
  const bool decayHadSeries = std::any_of(m_nSeriesId.begin(), m_nSeriesId.begin() + 4, [](int id) { return id >= 0; });
  std::array<bool, kProfileCount> present{}, visible{};
  std::array<int, 2> range{};
  // One copy per profile under the lock; the graphs then draw the copies.
  dm.VisitAnisotropy([&](const CAniProfData& a) {
    range = a.FitRangeIndex;
    for (int i = 0; i < kProfileCount; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      present[k] = a.RowValid[k] != 0;
      visible[k] = a.RowChecked[k] != 0;
      const std::size_t n = std::min(a.TimeDisplay[k].size(), a.Display[k].size());
      // A valid profile whose time and count series differ in length ends up as not present, as
      // does an invalid one, and its old copy in m_Curves stays.
      if (!present[k] || a.TimeDisplay[k].size() != a.Display[k].size()) {
        present[k] = present[k] && n > 0 && a.TimeDisplay[k].size() == a.Display[k].size();
        continue;
      }
      // The copies are filled in place: the graphs were given these vectors by pointer, so the
      // vector objects must not be replaced.
      m_Curves[k].x->assign(a.TimeDisplay[k].begin(), a.TimeDisplay[k].end());
      m_Curves[k].y->assign(a.Display[k].begin(), a.Display[k].end());
      // A single point makes no line, so a profile needs two to be shown.
      present[k] = n >= 2;
    }
  });
  for (int i = 0; i < kProfileCount; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    CStcGraph& graph = *m_pGraph[anisotropy::GraphOfProfile(i)];
    int& id = m_nSeriesId[k];
    if (!present[k]) {
      // The series is hidden and keeps its id, so it can be used again when the profile returns.
      if (id >= 0) graph.SetDataVisible(id, 0);
      continue;
    }
    const int n = static_cast<int>(m_Curves[k].y->size());
    int first = 0, last = n - 1;
    // Profiles from ROW_FIT on exist over the fit range alone. Both ends count: a range of 100 to
    // 800 draws 701 points.
    if (i >= CAniProfData::ROW_FIT) {
      // A reversed range, or one outside the profile's points, hides the series, since its indexes
      // could not be drawn.
      if (range[0] > range[1] || range[1] >= n || range[0] < 0) {
        if (id >= 0) graph.SetDataVisible(id, 0);
        continue;
      }
      first = range[0];
      last = range[1];
    }
    if (id < 0) {
      id = graph.AddData(m_Curves[k].x.get(), m_Curves[k].y.get(), first, last, 0);
      // The id stays negative when the graph takes no more data, and the next update tries again.
      if (id < 0) continue;
      graph.ClearDataMark(id);
      graph.m_Graph.SetDataColor(id, kColors[k]);
    } else {
      graph.m_Graph.UpdateData(id, m_Curves[k].x.get(), m_Curves[k].y.get(), first, last);
    }
    graph.SetDataVisible(id, visible[k] ? 1 : 0);
  }
  for (int g = 0; g < 3; ++g) m_pGraph[g]->m_Graph.RecalcRange(-1);
  ApplyGraphScale(0);
  ApplyGraphScale(1);
  const bool decayHasSeries = std::any_of(m_nSeriesId.begin(), m_nSeriesId.begin() + 4, [](int id) { return id >= 0; });
  // The marks are placed when decay data appear for the first time, at 30 and 70 percent of the
  // axis: 15 and 35 for a maximum of 50. Later updates leave them where the user put them.
  if (!decayHadSeries && decayHasSeries) {
    const double xmax = m_pGraph[0]->m_Graph.m_dDataXMax;
    m_dDecayCursor = {0.3 * xmax, 0.7 * xmax};
    for (int c = 0; c < 2; ++c) m_pGraph[0]->SetCursorValue(c, m_dDecayCursor[static_cast<std::size_t>(c)]);
  }
  // Comes after the marks are placed, because the row texts are built from m_dDecayCursor.
  UpdateResultList(0);
  for (CStcGraph* g : m_pGraph) g->Invalidate();
}

// Takes 0 for the decay graph and 1 for the anisotropy graph together with the residual, whose X
// axis may be chained to it. There is no case for 2.
void CAnisotropyMeasView::ApplyGraphScale(int graph) {
  CGraphScaleData s[3];
  m_Context.data->GetAnisotropyGraphScales(s[0], s[1], s[2]);
  if (graph == 0) {
    m_pGraph[0]->m_Graph.RecalcRange(-1);
    SetGraphScale(0, s[0], false);
  } else if (graph == 1) {
    m_pGraph[1]->m_Graph.RecalcRange(-1);
    m_pGraph[2]->m_Graph.RecalcRange(-1);
    SetGraphScale(1, s[1], false);
    SetGraphScale(2, s[2], false);
    // During a measurement the fit cursors are left where they are.
    if (!Measuring()) PlaceFitCursors();
  }
}

void CAnisotropyMeasView::SetGraphScale(int graph, const CGraphScaleData& scale, bool forced) {
  SetGraphScale(*m_pGraph[static_cast<std::size_t>(graph)], graph, scale, forced);
}

// Settles both axes of one graph. A forced call means automatic on both axes and beats everything
// else; then comes Optimize, which fits the axes to the profile chosen in the list; then the
// record's auto flags; and last its fixed limits. The graph object is separate from its number, so
// another graph can be scaled by the rules of a numbered one.
void CAnisotropyMeasView::SetGraphScale(CStcGraph& sg, int graph, const CGraphScaleData& scale, bool forced) {
  CGraph2D& g = sg.m_Graph;
  const bool log = graph == anisotropy::GRAPH_DECAY;
  g.m_bLogY = log ? 1 : 0;
  CGraphScaleData s[3];
  m_Context.data->GetAnisotropyGraphScales(s[0], s[1], s[2]);
  const int p = anisotropy::OptimizeProfile(m_pList->GetFocusedItem());
  const Curve& sel = m_Curves[static_cast<std::size_t>(p)];
  // The Optimize flag of the first record serves all three graphs. The curve must have points,
  // because the minimum and maximum taken below are dereferenced.
  const bool optimize = s[0].Optimize && !forced && !sel.x->empty();
  // A chained residual copies the anisotropy graph's X settings from the stored records, so a
  // change there must be stored before this runs.
  if (graph == 2 && scale.Chain && !forced) {
    g.m_bAutoX = s[1].Flag1 ? 1 : 0;
    g.m_dFixedXMin = s[1].FixedXMin;
    g.m_dFixedXMax = s[1].FixedXMax;
  } else {
    views::PlaceXRange(g, optimize ? sel.x.get() : nullptr, scale.Flag1 || forced, scale.FixedXMin, scale.FixedXMax);
  }
  const std::string kind = log ? "Scaletype:Log10" : "Scaletype:Linear";
  g.m_Title[2] = scale.NormalizeOn ? kind + "(Normalize)" : kind;
  g.m_TitleShown[2] = 1;
  if (optimize) {
    if (scale.Linear == 0) {
      const auto [lo, hi] = std::minmax_element(sel.y->begin(), sel.y->end());
      // The margin is a share of the curve's height: for values from 1 to 4 and an Offset of 0.1
      // it is 0.3, which gives 0.7 to 4.3. Limits below 0 are raised to 0.
      const double d = (*hi - *lo) * scale.Offset;
      g.m_bAutoY = 0;
      g.m_dFixedYMin = std::max(*lo - d, 0.0);
      g.m_dFixedYMax = std::max(*hi + d, 0.0);
    } else {
      g.m_bAutoY = 1;
    }
  } else if (scale.Flag2 || forced) {
    // The range is computed here if the data range is in order; otherwise the graph's own
    // automatic scaling takes over.
    if (scale.Linear == 0 && g.m_dDataYMax >= g.m_dDataYMin) {
      const double h = g.m_dDataYMax - g.m_dDataYMin;
      // A flat curve has no height, so 1 stands in for it: data at 3 with an offset of 0.1 gives
      // 2.9 to 3.1 and not an empty axis.
      const double d = g.m_dOffset * (h == 0 ? 1.0 : h);
      g.m_bAutoY = 0;
      g.m_dFixedYMin = g.m_dDataYMin - d;
      g.m_dFixedYMax = g.m_dDataYMax + d;
      // On the logarithmic axis 0 means one count, and the range does not go below it.
      if (log) {
        g.m_dFixedYMin = std::max(g.m_dFixedYMin, 0.0);
        g.m_dFixedYMax = std::max(g.m_dFixedYMax, 0.0);
      }
    } else {
      g.m_bAutoY = 1;
    }
  } else {
    g.m_bAutoY = 0;
    // Fixed limits are kept in counts, while the logarithmic axis works in exponents: 10 to 10000
    // becomes 1 to 4. Anything under one count is taken as 1, which keeps zero and negative
    // numbers out of the logarithm.
    g.m_dFixedYMin = log ? std::log10(std::max(scale.FixedYMin, 1.0)) : scale.FixedYMin;
    g.m_dFixedYMax = log ? std::log10(std::max(scale.FixedYMax, 1.0)) : scale.FixedYMax;
  }
  sg.Invalidate();
}

// The cursors follow m_dFitRange; the record and the edit fields are left alone.
void CAnisotropyMeasView::PlaceFitCursors() {
  for (int c = 0; c < 2; ++c) m_pGraph[1]->SetCursorValue(c, m_dFitRange[static_cast<std::size_t>(c)], 0);
}

void CAnisotropyMeasView::StoreFitRange() {
  m_Context.data->VisitAnisotropy([this](CAniProfData& a) { a.FitRangeTime = m_dFitRange; });
}

// Brings the controls in line with the stored state. It also overwrites m_dFitRange from the
// record, so a handler that has changed the range must call StoreFitRange first or the change is
// lost.
void CAnisotropyMeasView::UpdateControls() {
  CDataManager& dm = *m_Context.data;
  bool any = false, bgSub = false;
  dm.VisitAnisotropy([&](const CAniProfData& a) {
    m_dFitRange = a.FitRangeTime;
    // One valid profile is enough to enable "Delete All".
    for (int32_t v : a.RowValid) any = any || v != 0;
    bgSub = a.BGSubtracted != 0;
  });
  for (int k = 0; k < 2; ++k) m_pCursorEdit[k]->SetText(G(m_dFitRange[static_cast<std::size_t>(k)]));
  (dm.GetSettings().GFactorType != 0 ? m_pGFile : m_pGDefault)->setChecked(true);
  std::string path = dm.GetGFactorFilePath();
  // Just the file name is shown; either kind of slash ends the folder part, and a path without one
  // is shown whole.
  const std::size_t slash = path.find_last_of("\\/");
  m_pGName->setText(Q(slash == std::string::npos ? path : path.substr(slash + 1)));
  m_pDeleteAll->setEnabled(!Measuring() && any);
  CGraphScaleData s[3];
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  m_pOptimize->setChecked(s[0].Optimize != 0);
  m_pBGSub->setChecked(bgSub);
}

void CAnisotropyMeasView::UpdateResultList(int print) {
  CDataManager& dm = *m_Context.data;
  const double u = dm.GetTimeUnitFactor();
  // The texts are collected first and the list is changed after the visit, since its change
  // handler can visit the record itself.
  std::array<lifetime::RowTexts, anisotropy::kListRows> rows;
  dm.VisitAnisotropy([&](const CAniProfData& a) {
    for (int v = 0; v < anisotropy::kListRows; ++v)
      rows[static_cast<std::size_t>(v)] = anisotropy::BuildRowTexts(a, v, m_dDecayCursor, dm.GetAniColSelect(), u);
  });
  if (print) return;
  // Keeps OnRowChanged quiet while rows are added and rewritten; it would otherwise take these
  // changes for the user's and store them as checks.
  m_bUpdatingRows = true;
  // Each new row ends selected and focused, the last one (R) staying so; the
  // list does not scroll after it and opens at VV.
  const bool autoScroll = m_pList->hasAutoScroll();
  m_pList->setAutoScroll(false);
  for (int v = 0; v < anisotropy::kListRows; ++v) {
    const lifetime::RowTexts& t = rows[static_cast<std::size_t>(v)];
    // Rows are added while the list is short of them; after that just colours and texts are
    // replaced, so the selection and the scroll position stay.
    if (v >= m_pList->GetItemCount()) {
      m_pList->AddRow(std::vector<std::string>(t.begin(), t.end()));
      m_pList->SetItemTextColor(v, kColors[static_cast<std::size_t>(v)]);
      m_pList->SelectRow(v);
    } else {
      m_pList->SetItemTextColor(v, kColors[static_cast<std::size_t>(v)]);
      for (int c = 0; c < lifetime::kColumnCount; ++c) m_pList->SetItemText(v, c, t[static_cast<std::size_t>(c)]);
    }
  }
  m_pList->setAutoScroll(autoScroll);
  m_bUpdatingRows = false;
}

// Finds a fit range from the R profile: the search runs on its raw data, and the two indexes found
// are turned into times on the displayed axis. Without a usable range nothing changes.
void CAnisotropyMeasView::SetAutoFitRange() {
  CDataManager& dm = *m_Context.data;
  int s = 0, e = 0;
  bool ok = false;
  std::array<double, 2> t{};
  dm.VisitAnisotropy([&](const CAniProfData& a) {
    const Series& raw = a.Data[CAniProfData::ROW_R];
    const Series& axis = a.TimeDisplay[CAniProfData::ROW_R];
    // Guided use counts like the UseDefault setting here, whatever the setting says.
    ok = anisotropy::AutoFitRange(raw, axis, dm.GetFittingSetup(), dm.GetFittingSetup().UseDefault != 0 || Guided(), &s,
                                  &e);
    ok = ok && anisotropy::ValueAt(axis, s, &t[0]) && anisotropy::ValueAt(axis, e, &t[1]);
  });
  if (!ok) return;
  // "Fix" keeps the user's range, except in guided use. The range is stored below in both cases.
  if (!m_pFix->isChecked() || Guided()) {
    m_dFitRange = t;
    PlaceFitCursors();
  }
  UpdateCursorTexts();
  StoreFitRange();
  m_pGraph[1]->Invalidate();
}

void CAnisotropyMeasView::UpdateCursorTexts() {
  if (m_pFix->isChecked()) return;
  for (int k = 0; k < 2; ++k) m_pCursorEdit[k]->SetText(G(m_dFitRange[static_cast<std::size_t>(k)]));
}

void CAnisotropyMeasView::ShowProfileInfo(int row) {
  CDataManager& dm = *m_Context.data;
  std::string text;
  const IInstrumentTables* tables = dm.GetInstrumentTables();
  const std::vector<std::string> none;
  dm.VisitAnisotropy([&](const CAniProfData& a) {
    // With no row focused the index is -1, and the first profile's text is shown. Without
    // instrument tables the LED names are an empty list.
    a.GetConditionText(text, std::max(row, 0), tables ? tables->GetLEDNames() : none);
  });
  m_pDataInfo->setPlainText(Q(text));
}

void CAnisotropyMeasView::OnCreateData() {
  CDataManager& dm = *m_Context.data;
  std::string message;
  // A failure is reported, and the steps below still run; SetAutoFitRange then changes nothing if
  // it finds no range.
  if (!dm.CalcAnisotropy(dm.GetSettings().GFactorType != 0, message)) plat::MessageBox(message, "", plat::MB_OK);
  RenewDisplay();
  SetAutoFitRange();
  m_pGraph[1]->Invalidate();
}

plat::LRESULT CAnisotropyMeasView::OnAniUpdate(plat::WPARAM, plat::LPARAM) {
  CDataManager& dm = *m_Context.data;
  std::string message;
  // The first argument is false whatever GFactorType says, while OnCreateData passes the setting.
  dm.CalcAnisotropy(false, message);  // silent while measuring
  RenewDisplay();
  SetAutoFitRange();
  m_pGraph[1]->Invalidate();
  return 0;
}

void CAnisotropyMeasView::OnGFactorDefault() {
  m_Context.data->EditSettings()->GFactorType = 0;
  UpdateControls();
}

void CAnisotropyMeasView::OnGFactorFile() {
  m_Context.data->EditSettings()->GFactorType = 1;
  UpdateControls();
}

void CAnisotropyMeasView::OnLoadGFactorFile() {
  std::string path;
  if (m_Context.openGFactorFile) {
    // A false answer from the hook means that no file was chosen, like an empty result of the file
    // dialog, and the current G factor stays.
    if (!m_Context.openGFactorFile(path)) return;
  } else {
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      Localized("G-factor Files (*.gfa)", "Gファクタファイル (*.gfa)"));
    if (file.isEmpty() || !QFileInfo::exists(file)) return;
    path = file.toStdString();
  }
  if (!m_Context.data->LoadGFactorFile(path)) plat::MessageBox(res::LoadString(11016), "", plat::MB_OK);
  // Run after a failure too, so the name field shows the path the data manager holds now.
  UpdateControls();
}

// Takes a typed limit in steps: text to number, number into the data range, then the corrected
// value back into the field, the cursor and the record. With data from 0 to 50, a typed 80 becomes
// 50, and a text that is no number becomes 0.
void CAnisotropyMeasView::OnKillFocusCursor(int n) {
  CDataManager& dm = *m_Context.data;
  double v = std::strtod(m_pCursorEdit[n]->GetText().c_str(), nullptr);
  if (!std::isfinite(v)) v = 0.0;
  const CGraph2D& g = m_pGraph[1]->m_Graph;
  // The test skips the limits while the graph has no valid range; std::clamp must not be called
  // with a lower limit above the upper one.
  if (g.m_dDataXMax >= g.m_dDataXMin) v = std::clamp(v, g.m_dDataXMin, g.m_dDataXMax);
  m_pCursorEdit[n]->SetText(G(v));
  m_dFitRange[static_cast<std::size_t>(n)] = v;
  m_pGraph[1]->SetCursorValue(n, v);
  (void)dm;
  StoreFitRange();
  UpdateResultList(0);
}

plat::LRESULT CAnisotropyMeasView::OnShowContextMenu(plat::WPARAM, plat::LPARAM) {
  ShowContextMenu(QCursor::pos());
  return 0;
}

// The new place of a cursor the user has moved. In the decay graph the number tells marks,
// background level and background range apart, and the background ones count just while the dialog
// is open. In the anisotropy graph the two cursors are the fit range.
void CAnisotropyMeasView::CursorDragged(int graph, int n, double v) {
  CDataManager& dm = *m_Context.data;
  if (graph == 0) {
    if (n == 0 || n == 1) {
      m_dDecayCursor[static_cast<std::size_t>(n)] = v;
      UpdateResultList(0);
    } else if (n == kLevelCursor && BackgroundOpen()) {
      // The level cursor stands on the logarithmic axis, so its place is an exponent: 2 means 100
      // counts.
      m_dBGLevel = std::pow(10.0, v);
      Tell(AniBackgroundHooks::kLevel1, m_dBGLevel);
    } else if ((n == kFromCursor || n == kToCursor) && BackgroundOpen()) {
      // Subtracting kFromCursor turns cursors 3 and 4 into indexes 0 and 1.
      m_dBGTime[static_cast<std::size_t>(n - kFromCursor)] = v;
      Tell(n == kFromCursor ? AniBackgroundHooks::kTimeFrom : AniBackgroundHooks::kTimeTo, v);
    }
    return;
  }
  if (n != 0 && n != 1) return;
  m_dFitRange[static_cast<std::size_t>(n)] = v;
  m_pCursorEdit[n]->SetText(G(v));
  // The normalize positions follow the fit cursors. They are stored before RenewDisplay, so that
  // the new display can use them.
  CGraphScaleData s[3];
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  (n == 0 ? s[1].NormalizeCursor1 : s[1].NormalizeCursor2) = v;
  dm.SetAnisotropyGraphScales(s[0], s[1], s[2]);
  RenewDisplay();
  StoreFitRange();
  UpdateResultList(0);
}

analysis::FitOutcome CAnisotropyMeasView::Fit(int a) {
  CDataManager& dm = *m_Context.data;
  analysis::FitRunner& runner = *m_Context.runner;
  // For an argument of 0 or more the order comes from the combo box, whatever the number: Fit(3)
  // with "2nd Order" chosen uses 1. A negative argument is passed on as the order itself.
  const int order = a >= 0 ? std::max(m_pOrder->currentIndex(), 0) : a;
  FitOptions options;
  options.order = order;
  options.guided = Guided();
  options.start = dm.AniFitStartRecord();
  // The request is prepared from the record and gets no range as an argument, so the cursors'
  // range must be stored before the run.
  StoreFitRange();
  // Stored only when the fit finished with DONE.
  const analysis::FitOutcome outcome = views::RunViewFit(
      runner, m_Context.runWait, this,
      [&](tagFITREQUEST& r, std::string& error) { return dm.PrepareAnisotropyFit(options, &r, error); },
      [&](const tagFITREQUEST& r) { return dm.SetAnisotropyFitResult(&r) != 0; });
  // Any other outcome leaves the record's result and the display as they were.
  if (outcome != analysis::FitOutcome::Stored) return outcome;
  RenewDisplay();
  UpdateResultList(0);
  m_pGraph[1]->Invalidate();
  return outcome;
}

void CAnisotropyMeasView::OnFitting() {
  Fit(std::max(m_pOrder->currentIndex(), 0));
  if (Guided()) return;
  // Outside guided use the range is read back from the record after the run, whatever its outcome,
  // and the cursors and fields are set to it.
  m_dFitRange = m_Context.data->VisitAnisotropy([](const CAniProfData& a) { return a.FitRangeTime; });
  PlaceFitCursors();
  for (int k = 0; k < 2; ++k) m_pCursorEdit[k]->SetText(G(m_dFitRange[static_cast<std::size_t>(k)]));
  UpdateResultList(0);
  UpdateGraphData();
}

void CAnisotropyMeasView::OnDeleteAll() {
  if (plat::MessageBox(res::LoadString(14006), "", plat::MB_OKCANCEL) != plat::IDOK) return;
  CDataManager& dm = *m_Context.data;
  dm.VisitAnisotropy([](CAniProfData& a) {
    // The profiles are marked invalid and their series are not emptied. UpdateGraphData then hides
    // them and keeps their ids for later data.
    a.RowValid.fill(0);
    a.ComponentCount = 0;
  });
  UpdateGraphData();
  UpdateControls();
}

plat::LRESULT CAnisotropyMeasView::OnDeleteAllData(plat::WPARAM, plat::LPARAM) {
  m_Context.data->VisitAnisotropy([](CAniProfData& a) { a.RowValid.fill(0); });
  // ClearData removes the series from the graphs, so the ids must go as well, or UpdateGraphData
  // would update series that no longer exist. With no ids left, the next decay data also place the
  // marks anew.
  m_nSeriesId.fill(-1);
  for (CStcGraph* g : m_pGraph) {
    g->m_Graph.ClearData(1);
    g->Invalidate();
  }
  return 0;
}

void CAnisotropyMeasView::OnGraphSetup() {
  CDataManager& dm = *m_Context.data;
  CGraphScaleData s[3];
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  CAniGraphSetupDlg dlg(this);
  // The dialog works on copies, so Cancel leaves the stored scales untouched.
  dlg.SetScales(s[0], s[1], s[2]);
  if (dlg.DoModal() != plat::IDOK) return;
  dlg.GetScales(s[0], s[1], s[2]);
  // The dialog has no fields for the normalize positions; they are taken from the current fit
  // range.
  s[1].NormalizeCursor1 = m_dFitRange[0];
  s[1].NormalizeCursor2 = m_dFitRange[1];
  dm.SetAnisotropyGraphScales(s[0], s[1], s[2]);
  RenewDisplay();
  UpdateControls();
}

// Copies the start values into the dialog and, after OK, back into a fresh record that is stored
// in one call. Cancel stores nothing. A runDialog hook, if there is one, takes the place of
// DoModal.
void CAnisotropyMeasView::OnTauSetup() {
  CDataManager& dm = *m_Context.data;
  CTauSetupDlg dlg(this);
  const FitStartValues start = dm.AniFitStartRecord();
  dlg.m_bUseAll = dm.GetAniHoldStartValues();
  for (std::size_t j = 0; j < start.tau.size(); ++j) {
    dlg.m_dTau[j] = start.tau[j];
    dlg.m_bTauFixed[j] = start.fixTau[j];
  }
  dlg.m_dBG = start.background;
  dlg.m_bBGFixed = start.fixBackground;
  dlg.m_dUnitFactor = dm.GetTimeUnitFactor();
  if ((m_Context.runDialog ? m_Context.runDialog(dlg) : dlg.DoModal()) != plat::IDOK) return;
  FitStartValues values;
  for (std::size_t j = 0; j < values.tau.size(); ++j) {
    values.tau[j] = dlg.m_dTau[j];
    values.fixTau[j] = dlg.m_bTauFixed[j];
  }
  values.background = dlg.m_dBG;
  values.fixBackground = dlg.m_bBGFixed;
  dm.SetAniFitStart(values, dlg.m_bUseAll);
}

void CAnisotropyMeasView::OnFittingSetup() {
  CDataManager& dm = *m_Context.data;
  CFittingSetupDlg dlg(this);
  dlg.m_Setup = dm.GetFittingSetup();
  if ((m_Context.runDialog ? m_Context.runDialog(dlg) : dlg.DoModal()) != plat::IDOK) return;
  // A copy made before the setup is overwritten, so that the old and new values can be compared.
  const CFittingSetupData before = dm.GetFittingSetup();
  *dm.EditFittingSetup() = dlg.m_Setup;
  // Just these two settings cause a new display here; the fit range and the row texts are renewed
  // in any case.
  if (before.ShiftDisplay != dlg.m_Setup.ShiftDisplay || before.IRFNormalize != dlg.m_Setup.IRFNormalize)
    RenewDisplay();
  SetAutoFitRange();
  UpdateResultList(0);
  UpdateControls();
}

void CAnisotropyMeasView::SetOptimize() {
  CDataManager& dm = *m_Context.data;
  CGraphScaleData s[3];
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  // Stored in the first record, the one SetGraphScale reads for all graphs.
  s[0].Optimize = m_pOptimize->isChecked() ? 1 : 0;
  dm.SetAnisotropyGraphScales(s[0], s[1], s[2]);
  const int row = m_pList->GetSelectedItem();
  // Rows 0 to 3 belong to the decay graph. No selection is -1 and counts as the decay graph too.
  ApplyGraphScale(row <= 3 ? 0 : 1);
}

void CAnisotropyMeasView::OnBGSubtraction() {
  const int32_t subtract = m_pBGSub->isChecked() ? 1 : 0;
  m_Context.data->VisitAnisotropy([subtract](CAniProfData& a) { a.BGSubtracted = subtract; });
  RenewDisplay();
}

// Reads the unscaled time series, in nanoseconds, of the profile that belongs to the focused row.
// False if the channel has no time.
bool CAnisotropyMeasView::BackgroundTimeAt(int channel, double* ns) const {
  const auto p = static_cast<std::size_t>(anisotropy::BackgroundProfile(m_pList->GetFocusedItem()));
  return m_Context.data->VisitAnisotropy(
      [&](const CAniProfData& a) { return anisotropy::ValueAt(a.Time[p], channel, ns); });
}

plat::LRESULT CAnisotropyMeasView::OnBGValueAtIndex(plat::WPARAM wParam, plat::LPARAM lParam) {
  // wparam points at the channel; the time goes into lparam's double (0
  // outside the decay) and the result points at the view's copy, null outside.
  static thread_local double answer = 0.0;
  const int* channel = reinterpret_cast<const int*>(wParam);
  double* out = reinterpret_cast<double*>(lParam);
  if (out != nullptr) *out = 0.0;
  if (channel == nullptr || !BackgroundTimeAt(*channel, &answer)) return 0;
  if (out != nullptr) *out = answer;
  // The variable is static, so the address stays good after the return, until the next successful
  // call on the same thread overwrites the value.
  return reinterpret_cast<plat::LRESULT>(&answer);
}

// Handles a row's new state, given as flag words before and after. A check shows or hides the
// profile; a new selection or focus renews the data info and what depends on the focused row.
void CAnisotropyMeasView::OnRowChanged(int row, uint32_t before, uint32_t after) {
  if (m_bUpdatingRows || row < 0 || row >= kProfileCount) return;
  CDataManager& dm = *m_Context.data;
  // Keeps the bits that have flipped: from selected to selected and checked leaves just the
  // checked bit, so the selection part below does not run.
  const uint32_t changed = before ^ after;
  if (changed & CLifetimeProAnaList::kCheckedBit) {
    const int32_t checked = (after & CLifetimeProAnaList::kCheckedBit) ? 1 : 0;
    // Stored first, since UpdateGraphData takes the visibility of the curves from the record.
    dm.VisitAnisotropy([&](CAniProfData& a) { a.RowChecked[static_cast<std::size_t>(row)] = checked; });
    ApplyGraphScale(anisotropy::GraphOfProfile(row) == anisotropy::GRAPH_DECAY ? 0 : 1);
    UpdateGraphData();
    BGSetupRecord block;
    bool on = false;
    dm.VisitAnisotropy([&](const CAniProfData& a) {
      block = a.BGSetup;
      on = a.BGSubtracted != 0;
    });
    if (BackgroundOpen() && m_Context.background.refresh) m_Context.background.refresh(block);
    m_pBGSub->setChecked(on);
  }
  const bool printing = m_Context.Printing();
  // The row must be selected or focused now and must have become so with this change, so the row
  // that loses the selection does nothing. While printing, selections are ignored.
  if ((after & (LVIS_SELECTED | LVIS_FOCUSED)) && (changed & (LVIS_SELECTED | LVIS_FOCUSED)) && !printing) {
    ShowProfileInfo(m_pList->GetFocusedItem());
    CGraphScaleData s[3];
    dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
    if (s[0].Optimize || s[2].Chain)
      ApplyGraphScale(anisotropy::GraphOfProfile(row) == anisotropy::GRAPH_DECAY ? 0 : 1);
    // The focused row also decides which profile the background answers read, so the dialog is
    // sent the two times again.
    Tell(AniBackgroundHooks::kTimeFrom, m_dBGTime[0]);
    Tell(AniBackgroundHooks::kTimeTo, m_dBGTime[1]);
  }
}

plat::LRESULT CAnisotropyMeasView::OnMeasProgress(plat::WPARAM, plat::LPARAM) {
  UpdateGraphData();
  UpdateResultList(0);
  return 0;
}

plat::LRESULT CAnisotropyMeasView::OnMeasFinished(plat::WPARAM wParam, plat::LPARAM) {
  // A new fit range is looked for just when wparam is 0; the rows, controls and data info are
  // renewed either way.
  if (wParam == 0) SetAutoFitRange();
  UpdateResultList(0);
  UpdateControls();
  ShowProfileInfo(m_pList->GetFocusedItem());
  return 0;
}

plat::LRESULT CAnisotropyMeasView::OnMeasStarted(plat::WPARAM w, plat::LPARAM l) {
  ShowProfileInfo(m_pList->GetFocusedItem());
  return CMeasViewBase::OnMeasStarted(w, l);
}

plat::LRESULT CAnisotropyMeasView::OnProfilesLoaded(plat::WPARAM wParam, plat::LPARAM lParam) {
  UpdateGraphData();
  UpdateControls();
  ApplyGraphScale(0);
  ApplyGraphScale(1);
  // The range is searched for when both arguments are 0; otherwise the one UpdateControls has just
  // read from the record stands.
  if (wParam == 0 && lParam == 0) SetAutoFitRange();
  UpdateResultList(0);
  ShowProfileInfo(m_pList->GetFocusedItem());
  return 0;
}

// Multiplies what the view keeps in display time by q: with q 1000 a cursor at 5 goes to 5000. The
// background level is in counts and stays. Scales and fit range are stored before the display is
// renewed, so that the redraw finds them in the new unit, and the cursors are moved after it, when
// the axis has its new range.
void CAnisotropyMeasView::ChangeTimeUnit(double, double q) {
  CDataManager& dm = *m_Context.data;
  for (double& v : m_dFitRange) v *= q;
  for (double& v : m_dDecayCursor) v *= q;
  for (double& v : m_dBGTime) v *= q;
  UpdateCursorTexts();
  CGraphScaleData s[3];
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  for (CGraphScaleData& x : s) views::ScaleTimeAxis(x, q);
  s[1].NormalizeCursor1 = m_dFitRange[0];
  s[1].NormalizeCursor2 = m_dFitRange[1];
  dm.SetAnisotropyGraphScales(s[0], s[1], s[2]);
  StoreFitRange();
  RenewDisplay();
  for (int c = 0; c < 2; ++c) m_pGraph[0]->SetCursorValue(c, m_dDecayCursor[static_cast<std::size_t>(c)]);
  // The background cursors may be hidden, so they go through MoveDecayCursor.
  MoveDecayCursor(kFromCursor, m_dBGTime[0]);
  MoveDecayCursor(kToCursor, m_dBGTime[1]);
  Tell(AniBackgroundHooks::kTimeFrom, m_dBGTime[0]);
  Tell(AniBackgroundHooks::kTimeTo, m_dBGTime[1]);
  Tell(AniBackgroundHooks::kLevel1, m_dBGLevel);
}

plat::LRESULT CAnisotropyMeasView::OnUpdateButtons(plat::WPARAM, plat::LPARAM lParam) {
  m_pDeleteAll->setEnabled(lParam != 0 && !Measuring());
  return 0;
}

plat::LRESULT CAnisotropyMeasView::OnFitAfterMeas(plat::WPARAM, plat::LPARAM lParam) {
  // lparam carries the number Fit takes: negative is used as the order, anything else means the
  // combo box decides.
  Fit(static_cast<int>(lParam));
  return 0;
}

std::string CAnisotropyMeasView::CopyDataText() const {
  const CDataManager& dm = *m_Context.data;
  const std::string title = res::LoadString(15003);
  // The whole text is built inside one visit, so its columns come from the same state of the
  // record.
  return dm.VisitAnisotropy([&](const CAniProfData& a) {
    return anisotropy::BuildCopyText(a, title, dm.GetTimeUnitFactor(), dm.GetTimeUnitName());
  });
}

void CAnisotropyMeasView::OnCopyData() { CopyTextToClipboard(CopyDataText(), this); }

// Tells which graph lies under a screen point: 0 decay, 1 anisotropy, -1 neither. The residual and
// hidden graphs are passed over.
int CAnisotropyMeasView::GraphAt(const QPoint& global) const {
  for (int g = 0; g < 2; ++g) {
    const CStcGraph* graph = m_pGraph[static_cast<std::size_t>(g)];
    if (graph->isVisible() && graph->rect().contains(graph->mapFromGlobal(global))) return g;
  }
  return -1;
}

void CAnisotropyMeasView::ShowContextMenu(const QPoint& global) {
  if (Measuring()) return;
  const int g = GraphAt(global);
  // Outside both graphs the last target stays, and "Copy image" then takes that one.
  if (g >= 0) m_nImageTarget = g;
  QMenu menu(this);
  QAction* copyData = menu.addAction(Q(Localized("Copy data", "データのコピー")));
  QAction* copyImage = menu.addAction(Q(Localized("Copy image", "画像のコピー")));
  QAction* chosen = m_Context.runMenu ? m_Context.runMenu(menu, global) : menu.exec(global);
  // A menu closed without a choice gives null, which matches neither entry.
  if (chosen == copyData)
    OnCopyData();
  else if (chosen == copyImage)
    OnCopyImage();
}

void CAnisotropyMeasView::OnCopyImage() {
  // Let the menu disappear before the window is taken.
  QCoreApplication::processEvents();
  CopyWindowImageToClipboard(m_pGraph[static_cast<std::size_t>(std::clamp(m_nImageTarget, 0, 1))]);
}

// Turns the band drawn in a graph into fixed axis limits. True means that the zoom was made; false
// means that there was no band, a drag was under way, or the band gave no range.
bool CAnisotropyMeasView::ZoomGraph(int graph) {
  CStcGraph& sg = *m_pGraph[static_cast<std::size_t>(graph)];
  if (!sg.m_bSelecting || sg.m_bDragging) return false;
  const CGraph2D& G = sg.m_Graph;
  const std::optional<views::AxisRanges> shown = views::ShownRanges(G);
  // Written with a negation so that a range with a NaN is refused as well.
  if (!shown || !(shown->yMax >= shown->yMin)) return false;
  CDataManager& dm = *m_Context.data;
  CGraphScaleData s[3];
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  CGraphScaleData& scale = s[graph];
  // The decay axis is logarithmic whatever the scale's Linear says, and its
  // fixed range is kept in counts; the other graphs are linear.
  const POINT a = sg.m_ptSelStart, b = sg.m_ptSelEnd;
  const auto z = views::ZoomToBand(G.m_PlotRect, {a.x, a.y}, {b.x, b.y}, *shown, graph != 0);
  if (!z) return false;
  // Both flags at 0 switch the axes to the fixed limits set here.
  scale.Flag1 = 0;
  scale.Flag2 = 0;
  scale.FixedXMin = z->xMin;
  scale.FixedXMax = z->xMax;
  scale.FixedYMin = z->yMin;
  scale.FixedYMax = z->yMax;
  // Optimize must go off, as SetGraphScale prefers it to the fixed limits; UpdateControls below
  // releases the button to match.
  s[0].Optimize = 0;
  s[1].Optimize = 0;
  dm.SetAnisotropyGraphScales(s[0], s[1], s[2]);
  ApplyGraphScale(graph);
  if (graph == 1) PlaceFitCursors();
  UpdateControls();
  update();
  return true;
}

// A double click on a graph sets both its axes back to automatic. Elsewhere just the fit cursors
// are put back in place.
void CAnisotropyMeasView::ResetZoom(const QPoint& global) {
  const int g = GraphAt(global);
  if (g >= 0) {
    CDataManager& dm = *m_Context.data;
    CGraphScaleData s[3];
    dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
    s[g].Flag1 = 1;
    s[g].Flag2 = 1;
    dm.SetAnisotropyGraphScales(s[0], s[1], s[2]);
    ApplyGraphScale(g);
  }
  PlaceFitCursors();
}

void CAnisotropyMeasView::OnRename() {
  const int row = m_pList->GetFocusedItem();
  if (row < anisotropy::kListRows &&
      views::RenameProfile(*m_Context.data, CDataManager::NameList::kAnisotropy, row, m_Context.askName))
    UpdateResultList(0);
  m_pList->viewport()->update();
}

void CAnisotropyMeasView::OnColumnSelect() {
  CDataManager& dm = *m_Context.data;
  CLifetimeColSelectData cols = dm.GetAniColSelect();
  bool ok = false;
  if (m_Context.selectColumns) {
    ok = m_Context.selectColumns(cols);
  } else {
    CLifetimeColSelectDlg dlg(this);
    dlg.m_Select = cols;
    dlg.m_bAnisotropy = true;
    dlg.m_bUseXYStage = m_Context.StageConnected();
    ok = dlg.DoModal() == plat::IDOK;
    if (ok) cols = dlg.m_Select;
  }
  if (!ok) return;
  // The column table is derived from the selection and must be rebuilt before the record is
  // stored, since the list was set up on that table.
  cols.BuildColumnTable();
  *dm.EditAniColSelect() = cols;
  UpdateResultList(0);
  FitListColumns();
}

void CAnisotropyMeasView::MoveDecayCursor(int n, double v) {
  // The graph leaves a hidden cursor where it was; the background cursors
  // are moved while hidden and must be at their place when shown.
  CStcGraph& g = *m_pGraph[0];
  const CPixelCursor* c = g.m_Graph.FindCursor(static_cast<int>(g.m_CursorIds[static_cast<std::size_t>(n)]));
  // A cursor that is not found counts as visible. The state is read before the cursor is shown for
  // the move and put back afterwards.
  const int shown = c != nullptr ? c->m_bVisible : 1;
  g.SetCursorVisible(n, 1);
  g.SetCursorValue(n, v, 0);
  g.SetCursorVisible(n, shown);
}

// While the background dialog is open the two list marks give way to its cursors, and they return
// when it closes.
void CAnisotropyMeasView::SetDecayCursorsForBackground(bool open, bool showRange, bool showLevel) {
  CStcGraph& g = *m_pGraph[0];
  g.SetCursorVisible(0, open ? 0 : 1);
  g.SetCursorVisible(1, open ? 0 : 1);
  g.SetCursorVisible(kFromCursor, open && showRange ? 1 : 0);
  g.SetCursorVisible(kToCursor, open && showRange ? 1 : 0);
  g.SetCursorVisible(kLevelCursor, open && showLevel ? 1 : 0);
}

void CAnisotropyMeasView::OnBGSubSetup() {
  // A second click while the dialog is open does nothing, and neither does a click without an open
  // hook.
  if (BackgroundOpen() || !m_Context.background.open) return;
  const BGSetupRecord block = m_Context.data->VisitAnisotropy([](const CAniProfData& a) { return a.BGSetup; });
  m_Context.background.open(block);
}

// Switches the decay graph between its marks and the background cursors. On opening, the cursors
// are placed from the dialog's block and the lower ends of the axes, then shown; on closing, the
// marks come back and the records are announced as changed.
void CAnisotropyMeasView::BackgroundDialogState(int open, const BGSetupRecord& dialogBlock) {
  // The dialog tells its closing after its window is gone.
  if (open && !BackgroundOpen()) return;
  CDataManager& dm = *m_Context.data;
  if (open) {
    const CGraph2D& g = m_pGraph[0]->m_Graph;
    const double xLower = g.m_bAutoX ? g.m_dDataXMin : g.m_dFixedXMin;
    double yLower = 0.0;
    if (g.m_bAutoY) {
      const double h = g.m_dDataYMax - g.m_dDataYMin;
      // The lower end of an automatic axis, with 1 in place of the height of a flat curve, as in
      // SetGraphScale.
      yLower = g.m_dDataYMin - g.m_dOffset * (h == 0.0 ? 1.0 : h);
    } else {
      // Equal fixed limits give an axis that starts half a unit lower: 2 and 2 give 1.5.
      yLower = g.m_dFixedYMin == g.m_dFixedYMax ? g.m_dFixedYMin - 0.5 : g.m_dFixedYMin;
    }
    const anisotropy::BackgroundCursors c =
        anisotropy::PlaceBackgroundCursors(dialogBlock.mode, dialogBlock.cursor1, dialogBlock.cursor2,
                                           dialogBlock.emissionBG, dm.GetTimeUnitFactor(), xLower, yLower);
    // Kept apart from the cursors, because OnRowChanged and ChangeTimeUnit send these values to
    // the dialog again.
    m_dBGTime = {c.from, c.to};
    m_dBGLevel = c.level;
    MoveDecayCursor(kFromCursor, c.from);
    MoveDecayCursor(kToCursor, c.to);
    MoveDecayCursor(kLevelCursor, bgsub::LevelCursorY(c.level));
    SetDecayCursorsForBackground(true, c.showRange, c.showLevel);
  } else {
    SetDecayCursorsForBackground(false, false, false);
    dm.Announce(CDataManager::RecordGroup::kAnisotropy, CDataManager::kChangeData);
  }
  m_pGraph[0]->Invalidate();
}

void CAnisotropyMeasView::BackgroundTime(int which, double ns) {
  const std::size_t k = which == 0 ? 0 : 1;
  // The dialog speaks in nanoseconds and the axis in the displayed unit: 2.5 ns with a factor of
  // 1000 stands at 2500. A value of which other than 0 means the end of the range.
  m_dBGTime[k] = ns * m_Context.data->GetTimeUnitFactor();
  MoveDecayCursor(k == 0 ? kFromCursor : kToCursor, m_dBGTime[k]);
  m_pGraph[0]->Invalidate();
}

// The automatic method works from a time range and shows its two cursors; the other method shows
// the level.
void CAnisotropyMeasView::BackgroundMethod(int automatic) {
  CStcGraph& g = *m_pGraph[0];
  g.SetCursorVisible(kFromCursor, automatic ? 1 : 0);
  g.SetCursorVisible(kToCursor, automatic ? 1 : 0);
  g.SetCursorVisible(kLevelCursor, automatic ? 0 : 1);
  g.Invalidate();
}

void CAnisotropyMeasView::BackgroundShowLevel(int show, double level) {
  if (show) MoveDecayCursor(kLevelCursor, bgsub::LevelCursorY(level));
}

void CAnisotropyMeasView::BackgroundLevel(double level) {
  // At least one count, so the cursor's place on the logarithmic axis is not below 0: 0.2 becomes
  // 1 and stands at 0, 1000 stands at 3.
  m_dBGLevel = std::max(level, 1.0);
  MoveDecayCursor(kLevelCursor, std::log10(m_dBGLevel));
  m_pGraph[0]->Invalidate();
}

void CAnisotropyMeasView::BackgroundApply(const BGSetupRecord& block) {
  // The block is stored whole, and the visit ends before the notice goes out.
  m_Context.data->VisitAnisotropy([&block](CAniProfData& a) { a.BGSetup = block; });
  RenewDisplay();
}

// Reads the raw series of the focused row's profile, so ns needs no conversion to the displayed
// unit.
double CAnisotropyMeasView::BackgroundValue(double ns) const {
  const auto p = static_cast<std::size_t>(anisotropy::BackgroundProfile(m_pList->GetFocusedItem()));
  return m_Context.data->VisitAnisotropy(
      [&](const CAniProfData& a) { return bgsub::ValueAt(a.Time[p], a.Data[p], ns); });
}

std::array<double, 3> CAnisotropyMeasView::BackgroundRangeMean(double t1, double t2) const {
  const auto p = static_cast<std::size_t>(anisotropy::BackgroundProfile(m_pList->GetFocusedItem()));
  const bgsub::RangeMean m = m_Context.data->VisitAnisotropy(
      [&](const CAniProfData& a) { return bgsub::MeanOverRange(a.Time[p], a.Data[p], t1, t2); });
  // The order is the one in which the dialog receives its three numbers: the two channels, then
  // the mean.
  return {m.channel1, m.channel2, m.mean};
}

plat::ui::DocTemplate::ViewFactory MakeAnisotropyViewFactory(AnisotropyViewContext context) {
  // The factory keeps a copy of the context and passes a copy to each view it makes, so the
  // background hooks a view puts in reach no other view.
  return [context](plat::ui::Document&) -> plat::ui::View* { return new CAnisotropyMeasView(context); };
}
