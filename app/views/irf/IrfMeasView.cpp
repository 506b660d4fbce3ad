/*
 * Shows the IRF profiles of the data manager as graph series, as rows of a list and as figures
 * between two cursors, and keeps the three in step. UpdateGraph attaches or refreshes a series per
 * profile and ends in RefreshList, which computes each row's figures from the cursor positions.
 * m_SeriesIds, m_ColorIndexes, the list rows and the manager's profiles share one row index, so an
 * addition or removal must reach them all. User actions write the shared scale record first, then
 * ApplyGraphScale turns it into axes and cursors. m_bListRefresh is set while the view itself
 * changes the list, so that its signals are not taken for the user's.
 */
#include "app/views/irf/IrfMeasView.h"

#include "app/widgets/graphprint.h"
#include "app/widgets/rowfit.h"
#include "app/widgets/printjob.h"

#include <QApplication>
#include <QCursor>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/data/ui/ClipboardUtility.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/common/SpectColSelectDlg.h"
#include "app/views/irf/IrfDialogs.h"
#include "platform/core/guard.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/core/text.h"
#include "platform/ui/dialog_units.h"

namespace {
constexpr uint32_t kDeleteAllQuestion = 14001;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string Fmt(double v) { return plat::Format("%g", v); }

// Log10 of a count for the logarithmic axis (counts below 1 count as 1).
double LogCount(double v) { return std::log10(std::max(v, 1.0)); }
}  // namespace

// Creates and places the controls first and maps the messages last, since MapMessages connects to
// the buttons, edits and list made here. The graph's cursors and titles wait for OnInitialUpdate.
CIRFMeasView::CIRFMeasView(CDataManager& data, IrfViewServices services, QWidget* parent)
    : CMeasViewBase(parent), m_Data(data), m_Services(std::move(services)) {
  // Replaces whatever data pointer the caller passed, so that the services and the view work on
  // the same manager.
  m_Services.data = &data;
  m_Graph = new views::GraphPane(this, GetSafeHwnd(), views::GraphPane::Menu::Copy);
  m_Cursor1Label = new QLabel(Q(res::Localized("Cursor1", "カーソル1")), this);
  m_Cursor1Edit = new CNumericEdit(this);
  m_Units[0] = new QLabel(Q("ns"), this);
  m_Cursor2Label = new QLabel(Q(res::Localized("Cursor2", "カーソル2")), this);
  m_Cursor2Edit = new CNumericEdit(this);
  m_Units[1] = new QLabel(Q("ns"), this);
  m_DiffLabel = new QLabel(Q(res::Localized("difference", "差")), this);
  m_Diff = new QLabel(this);
  m_Diff->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  m_Diff->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_Units[2] = new QLabel(Q("ns"), this);
  m_List = new CIRFProAnaList(this);
  m_GraphSetup = new QPushButton(Q(res::Localized("Graph Setup", "グラフ設定")), this);
  m_Delete = new QPushButton(Q(res::Localized("Delete", "削除")), this);
  m_DeleteAll = new QPushButton(Q(res::Localized("DeleteAll", "全削除")), this);
  m_Optimize = new QPushButton(Q(res::Localized("Optimize", "最適化")), this);
  m_Optimize->setCheckable(true);
  m_Graph->setObjectName("1297");
  m_List->setObjectName("1294");
  // Form of 395 x 185 dialog units; the controls by their template places.
  const plat::ui::DialogUnits u(font());
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(u.Rect(x, y, cx, cy)); };
  place(m_Graph, 7, 19, 381, 45);
  place(m_Cursor1Label, 26, 70, 26, 14);
  place(m_Cursor1Edit, 54, 70, 62, 14);
  place(m_Units[0], 121, 70, 10, 14);
  place(m_Cursor2Label, 133, 70, 26, 14);
  place(m_Cursor2Edit, 164, 70, 62, 14);
  place(m_Units[1], 231, 70, 10, 14);
  place(m_DiffLabel, 246, 70, 34, 14);
  place(m_Diff, 282, 70, 62, 14);
  place(m_Units[2], 349, 70, 10, 14);
  // Layout shifts and narrows these controls, so their original places are kept here to return to
  // when the window widens again. They must be stored before the first Layout, which reads one
  // entry for each control of the row.
  for (QWidget* w : CursorRow()) m_RowTemplate.push_back(w->geometry());
  place(m_List, 7, 89, 381, 60);
  place(m_GraphSetup, 7, 159, 50, 14);
  place(m_Delete, 71, 159, 50, 14);
  place(m_DeleteAll, 135, 159, 50, 14);
  place(m_Optimize, 199, 159, 50, 14);
  resize(u.Size(395, 185));
  MapMessages();
}

CIRFMeasView::~CIRFMeasView() {
  // The series point at the profiles' arrays; none may outlive the view.
  m_Graph->m_Graph.ClearData(1);
}

// Gives nullptr for an id that is none of the four buttons, so a caller has to test the result.
QPushButton* CIRFMeasView::Button(int id) const {
  switch (id) {
    case IDC_GRAPH_SETUP:
      return m_GraphSetup;
    case IDC_DELETE:
      return m_Delete;
    case IDC_DELETE_ALL:
      return m_DeleteAll;
    case IDC_OPTIMIZE:
      return m_Optimize;
    default:
      return nullptr;
  }
}

void CIRFMeasView::MapMessages() {
  auto& m = Map();
  MapMessageTable<CIRFMeasView>(this, {
                                          {wm::LBUTTONUP, &CIRFMeasView::OnLButtonUp},
                                          {wm::LBUTTONDBLCLK, &CIRFMeasView::OnLButtonDblClk},
                                      });
  m.On(WM_NEAREST_INDEX_QUERY, [](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    // The sender's array has no length in this message; the typed query
    // irf::NearestIndex is what callers in this program use.
    return NEAREST_INDEX_NONE;
  });
  MapListRightClick(
      m_List, [this] { OnRename(); }, [this] { OnColumnSelect(); });
  m.OnCommand(ID_COPY_DATA, [this] { plat::Guarded([&] { OnCopyData(); }); });
  // The framework's print commands: the print dialog or the preview.
  MapPrintAndPreview([this] { return !IsMeasuring(); },
                     [this] {
                       return widgets::PrintJob{[this](QPrinter& p) { PrintTo(p); }, {}};
                     });
  m.OnCommand(ID_COPY_IMAGE, [this] { plat::Guarded([&] { OnCopyImage(); }); });

  auto click = [this](QPushButton* b, void (CIRFMeasView::*fn)()) {
    QObject::connect(b, &QPushButton::clicked, this, [this, fn] { plat::Guarded([&] { (this->*fn)(); }); });
  };
  click(m_GraphSetup, &CIRFMeasView::OnGraphSetup);
  click(m_Delete, &CIRFMeasView::OnDelete);
  click(m_DeleteAll, &CIRFMeasView::OnDeleteAll);
  click(m_Optimize, &CIRFMeasView::OnOptimize);
  QObject::connect(m_Cursor1Edit, &QLineEdit::editingFinished, this,
                   [this] { plat::Guarded([&] { OnCursorEditKillFocus(1); }); });
  QObject::connect(m_Cursor2Edit, &QLineEdit::editingFinished, this,
                   [this] { plat::Guarded([&] { OnCursorEditKillFocus(2); }); });
  // Column 0 carries the check box, so changes to other cells are ignored. Without the
  // m_bListRefresh test, the texts written by RefreshList would come back here, and from there
  // through UpdateGraph into RefreshList again.
  QObject::connect(m_List, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
    if (m_bListRefresh || it == nullptr || it->column() != 0) return;
    plat::Guarded([&] { OnListItemChanged(it->row(), m_List->GetCheck(it->row()), false); });
  });
  QObject::connect(m_List, &QTableWidget::itemSelectionChanged, this,
                   [this] { plat::Guarded([&] { OnSelectionChanged(); }); });
}

void CIRFMeasView::OnInitialUpdate() {
  if (QMdiSubWindow* f = GetParentFrame()) {
    f->setWindowTitle(Q(res::LoadString(kFrameCaption)));
    const QSize want = sizeHint().isValid() ? size() : f->size();
    (void)want;
  }
  InitGraph();
  m_List->Initialize(&m_Data.GetIRFColSelect().ColumnList);
  // Cursor positions on the time axis may be zero or negative, so both edits have to let such
  // values through.
  m_Cursor1Edit->m_bAcceptZero = 1;
  m_Cursor2Edit->m_bAcceptZero = 1;
  m_Cursor1Edit->m_bAllowMinus = 1;
  m_Cursor2Edit->m_bAllowMinus = 1;
  m_List->SetOwner(GetSafeHwnd());
  m_List->m_nRClickMsg = static_cast<int>(WM_LIST_RCLICK);
  TakeTimeUnit();
  UpdateButtons();
}

// Can run more than once: the two cursors are added only while the pane has none, and a later call
// just sets their colours again. Cursor index 0 is cursor 1 and index 1 is cursor 2 throughout the
// view.
void CIRFMeasView::InitGraph() {
  CGraph2D& g = m_Graph->m_Graph;
  m_Graph->TakeScale(Scale());
  m_Graph->m_bSelectEnable = 1;
  if (m_Graph->m_CursorIds.empty()) {
    views::AddGraphCursor(*m_Graph, 0, irf::kCursor1Color);
    views::AddGraphCursor(*m_Graph, 0, irf::kCursor2Color);
  }
  m_Graph->SetCursorColor(0, irf::kCursor1Color);
  m_Graph->SetCursorColor(1, irf::kCursor2Color);
  g.m_Title[2] = "ScaleType:Log10";
  g.m_bLogY = 1;
  g.m_Title[3] = m_Data.GetTimeUnitName();
  g.m_TitleShown[2] = g.m_TitleShown[3] = 1;
  SetUnitTexts();
  // From here on Layout also places the cursors and sets the column widths; before that a resize
  // only moves the controls.
  m_bGraphReady = 1;
}

void CIRFMeasView::SetUnitTexts() {
  for (QLabel* l : m_Units) l->setText(Q(m_Data.GetTimeUnitName()));
}

// Delete needs a focused row and Delete All at least one row, and both are off during a
// measurement. The Optimize button mirrors the scale record, so a zoom that clears the setting
// also releases the button. setChecked does not emit clicked, so OnOptimize does not run from
// here.
void CIRFMeasView::UpdateButtons() {
  const bool running = IsMeasuring();
  m_Delete->setEnabled(!running && m_List->GetFocusedItem() >= 0);
  m_DeleteAll->setEnabled(!running && m_List->GetItemCount() > 0);
  m_Optimize->setChecked(Scale().Optimize != 0);
}

// Brings the graph in line with the profile list, during a measurement as well as after loading. A
// row below m_SeriesIds.size() is already known and has its series refreshed; a row beyond it is
// appended with a colour and, in some cases, new cursor places. Rows are matched by index alone,
// so a removed profile must have been taken out of m_SeriesIds before this runs.
void CIRFMeasView::UpdateGraph() {
  CGraph2D& g = m_Graph->m_Graph;
  g.m_Title[3] = m_Data.GetTimeUnitName();
  g.m_TitleShown[3] = 1;
  SetUnitTexts();
  bool rescale = false;
  m_Data.VisitIRFProfiles([&](const auto& list) {
    const int count = list.Count();
    for (int i = 0; i < count; ++i) {
      CIRFProfData* p = list.At(i);
      if (p == nullptr) continue;
      rescale = true;
      if (static_cast<std::size_t>(i) < m_SeriesIds.size()) {
        if (m_SeriesIds[i] >= 0) {
          g.UpdateData(m_SeriesIds[i], &p->TimeDisplay, &p->CountsDisplay, -1, -1);
        } else {
          // A row whose profile had no points gets its series once it has some.
          m_SeriesIds[i] = m_Graph->AddData(&p->TimeDisplay, &p->CountsDisplay, -1, -1, 0);
          if (m_SeriesIds[i] >= 0) {
            m_Graph->ClearDataMark(m_SeriesIds[i]);
            // The colour index was fixed when the row was first added, so the late series matches
            // the text colour its list row already has.
            g.SetDataColor(m_SeriesIds[i], irf::kSeriesColors[m_ColorIndexes[i]]);
          }
        }
        continue;
      }
      const int id = m_Graph->AddData(&p->TimeDisplay, &p->CountsDisplay, -1, -1, 0);
      // The scale follows once, after the loop, but a cursor placed below
      // is kept within the axis as it then is.
      const bool placesCursors = i == 0 || (i == count - 1 && IsMeasuring() && !p->TimeDisplay.empty());
      if (placesCursors) ApplyGraphScale();
      // The id is stored even when it is negative, as a gap would shift all later rows against the
      // profiles and m_ColorIndexes. A negative id also marks the row for another try at the next
      // update.
      m_SeriesIds.push_back(id);
      if (id >= 0) {
        m_Graph->ClearDataMark(id);
        g.SetDataColor(id, irf::kSeriesColors[m_nNextColor]);
        m_Graph->SetDataVisible(id, p->Checked);
      }
      m_ColorIndexes.push_back(m_nNextColor);
      // The ten colours are used in turn: after index 9 comes 0, so the eleventh row added has the
      // first one's colour. Deleting a single row does not hand its colour back.
      m_nNextColor = (m_nNextColor + 1) % 10;
      double c1 = 0, c2 = 0;
      // The first profile decides where the cursors start. The places go into the scale record as
      // well as the members, because ApplyGraphScale sets the cursors from the record and would
      // otherwise undo them. If no default places can be found, the old positions stay.
      if (i == 0) {
        if (irf::DefaultCursorPlaces(p->TimeDisplay, &c1, &c2)) {
          m_dCursor1 = c1;
          m_dCursor2 = c2;
          auto s = m_Data.EditGraphScaleShown(GRAPH_IRF);
          s->NormalizeCursor1 = c1;
          s->NormalizeCursor2 = c2;
          m_Graph->SetCursorValue(0, c1);
          m_Graph->SetCursorValue(1, c2);
          UpdateCursorTexts(false);
        }
      } else if (i == count - 1 && IsMeasuring() && !p->TimeDisplay.empty()) {
        // A profile added during a measurement may cover another time span. If either cursor lies
        // outside it, both move: with cursors at 20 and 60 and times from 0 to 50, the 60 is
        // outside and both get new places. The first and last times are taken as the limits, so
        // TimeDisplay has to be in ascending order.
        const double lo = p->TimeDisplay.front(), hi = p->TimeDisplay.back();
        auto outside = [&](double c) { return c < lo || c > hi; };
        if ((outside(m_dCursor1) || outside(m_dCursor2)) && irf::DefaultCursorPlaces(p->TimeDisplay, &c1, &c2)) {
          m_dCursor1 = c1;
          m_dCursor2 = c2;
          auto s = m_Data.EditGraphScaleShown(GRAPH_IRF);
          s->NormalizeCursor1 = c1;
          s->NormalizeCursor2 = c2;
          m_Graph->SetCursorValue(0, c1);
          m_Graph->SetCursorValue(1, c2);
          UpdateCursorTexts(false);
        }
      }
    }
  });
  if (rescale) ApplyGraphScale();
  // Must follow the loop, as the list gets rows only for the entries that m_SeriesIds holds by
  // now.
  RefreshList(m_dCursor1, m_dCursor2);
  m_Graph->Invalidate();
}

// Turns the shared scale record into axis settings. For the Y axis the first case that applies
// wins: the focused row's own range when Optimize is on and that row has points, then the range of
// the data when Flag2 is set, then the fixed limits. Callers change the record first and then call
// this; it changes nothing in the record.
void CIRFMeasView::ApplyGraphScale() {
  CGraph2D& g = m_Graph->m_Graph;
  const CGraphScaleData& s = Scale();
  if (s.Linear)
    g.m_Title[2] = s.NormalizeOn ? "Scaletype:Linear(Normalize)" : "Scaletype:Linear";
  else
    g.m_Title[2] = s.NormalizeOn ? "Scaletype:Log10(Normalize)" : "Scaletype:Log10";
  g.m_bLogY = s.Linear ? 0 : 1;
  g.m_TitleShown[2] = 1;
  g.m_dOffset = s.Offset;
  m_Data.VisitIRFProfiles([&](const auto& list) {
    // The data limits read further down have to be current, so they are recalculated before an
    // axis is chosen.
    g.RecalcRange(-1);
    const int row = m_List->GetFocusedItem();
    const CIRFProfData* sel = row >= 0 ? list.At(row) : nullptr;
    const bool optimize = s.Optimize != 0 && sel != nullptr && !sel->TimeDisplay.empty();
    views::PlaceXRange(g, optimize ? &sel->TimeDisplay : nullptr, s.Flag1 != 0, s.FixedXMin, s.FixedXMax);
    // Widens the range at both ends by the share s.Offset of its width and keeps it from going
    // below zero. With limits 1 and 3 and an offset of 0.1 the axis runs from 0.8 to 3.2; with 0.1
    // and 3 the lower end would be -0.19 and becomes 0.
    auto widenLog = [&](double lo, double hi) {
      const double width = std::fabs(hi - lo);
      double ymin = lo - width * s.Offset, ymax = hi + width * s.Offset;
      if (ymin < 0) ymin = 0;
      if (ymax < 0) ymax = 0;
      g.m_bAutoY = 0;
      g.m_dFixedYMin = ymin;
      g.m_dFixedYMax = ymax;
    };
    if (optimize && !sel->CountsDisplay.empty()) {
      if (s.Linear) {
        g.m_bAutoY = 1;
      } else {
        const auto [mn, mx] = std::minmax_element(sel->CountsDisplay.begin(), sel->CountsDisplay.end());
        widenLog(*mn, *mx);
      }
    } else if (s.Flag2) {
      if (s.Linear) {
        g.m_bAutoY = 1;
      } else if (views::RangeKnown(g.m_dDataYMin, g.m_dDataYMax)) {
        double width = g.m_dDataYMax - g.m_dDataYMin;
        // Flat data has no width to take a share of, so 1 is used and the axis keeps some height:
        // data at 2 with an offset of 0.1 gives 1.9 to 2.1.
        if (width == 0) width = 1;
        double ymin = g.m_dDataYMin - width * s.Offset, ymax = g.m_dDataYMax + width * s.Offset;
        g.m_bAutoY = 0;
        g.m_dFixedYMin = std::max(ymin, 0.0);
        g.m_dFixedYMax = std::max(ymax, 0.0);
      } else {
        // With no known data range there is nothing to compute limits from, so the choice is left
        // to the graph.
        g.m_bAutoY = 1;
      }
    } else {
      g.m_bAutoY = 0;
      // The record holds fixed limits as counts, while the logarithmic axis works in powers of
      // ten: limits of 0 and 10000 become 0 and 4. A limit below 1 ends up at 0, so the logarithm
      // never sees zero or a negative number.
      g.m_dFixedYMin = s.Linear ? s.FixedYMin : LogCount(s.FixedYMin);
      g.m_dFixedYMax = s.Linear ? s.FixedYMax : LogCount(s.FixedYMax);
    }
    // Comes after the axes are set, since a cursor is kept within the axis. The positions are
    // those of the scale record, not m_dCursor1 and m_dCursor2.
    m_Graph->SetCursorValue(0, s.NormalizeCursor1, 0);
    m_Graph->SetCursorValue(1, s.NormalizeCursor2, 0);
    m_Graph->Invalidate();
  });
}

// Recomputes the figures of each row for cursors at c1 and c2, rewriting the rows that exist and
// appending those that are missing. Only the list is touched, not the graph, so it can follow a
// cursor while it is dragged.
void CIRFMeasView::RefreshList(double c1, double c2) {
  m_bListRefresh = 1;
  CSpectColSelectData sel = m_Data.GetIRFColSelect();
  sel.BuildColumnList();
  *m_Data.EditIRFColSelect() = sel;
  const std::array<int32_t, irf::kColumnCount> visible = sel.ColumnList;
  int appended = -1;
  m_Data.VisitIRFProfiles([&](const auto& list) {
    // Counts by m_SeriesIds and not by the profiles, since a profile that UpdateGraph has not yet
    // taken in has no entry in m_ColorIndexes.
    const int rows = static_cast<int>(m_SeriesIds.size());
    for (int i = 0; i < rows; ++i) {
      CIRFProfData* p = list.At(i);
      if (p == nullptr) break;
      // A profile without a date is stamped in the manager's own record when it is first listed; a
      // date that is already there is kept.
      if (p->MeasCondition.MeasDate.empty()) p->MeasCondition.MeasDate = FormatMeasDate();
      const irf::RowFigures f = irf::ComputeRowFigures(*p, c1, c2);
      const auto texts = irf::RowTexts(*p, f, visible);
      const COLORREF colour = irf::kSeriesColors[static_cast<std::size_t>(m_ColorIndexes[i])];
      if (i < m_List->GetItemCount()) {
        m_List->SetItemTextColor(i, colour);
        for (int c = 0; c < irf::kColumnCount; ++c) m_List->SetItemText(i, c, texts[c]);
      } else {
        appended = m_List->AppendRow(texts, colour);
        // The check is copied from the profile only for a new row. Existing rows keep theirs,
        // which OnListItemChanged and OnListColumnClick maintain.
        m_List->SetCheck(appended, p->Checked != 0);
      }
    }
  });
  // If several rows were appended, the last one becomes the selection. The selection signal is
  // ignored while m_bListRefresh is set, so m_nLastSelected has to be written by hand.
  if (appended >= 0) {
    m_List->clearSelection();
    m_List->SetItemState(appended, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_nLastSelected = appended;
  }
  m_List->viewport()->update();
  m_bListRefresh = 0;
  UpdateButtons();
}

// With fromGraph the positions are first read back from the graph's cursors; otherwise the members
// are shown as they are. The texts are also kept in m_Cursor1Text and m_Cursor2Text, against which
// OnCursorEditKillFocus tells an edit from a mere loss of focus. Does nothing while there is no
// series.
void CIRFMeasView::UpdateCursorTexts(bool fromGraph) {
  if (m_SeriesIds.empty() && m_Graph->m_Graph.GetDataCount() == 0) return;
  if (fromGraph) {
    m_dCursor1 = m_Graph->GetCursorValue(0);
    m_dCursor2 = m_Graph->GetCursorValue(1);
  }
  m_Cursor1Text = Fmt(m_dCursor1);
  m_Cursor2Text = Fmt(m_dCursor2);
  m_dDifference = std::fabs(m_dCursor1 - m_dCursor2);
  m_Cursor1Edit->SetText(m_Cursor1Text);
  m_Cursor2Edit->SetText(m_Cursor2Text);
  m_Diff->setText(Q(Fmt(m_dDifference)));
}

// Gives the X range in force: the extent of the data in automatic mode, otherwise the fixed
// limits.
void CIRFMeasView::GraphXRange(double* xMin, double* xMax) const {
  const CGraph2D& g = m_Graph->m_Graph;
  *xMin = g.m_bAutoX ? g.m_dDataXMin : g.m_dFixedXMin;
  *xMax = g.m_bAutoX ? g.m_dDataXMax : g.m_dFixedXMax;
}

// Takes over a typed cursor position; n is 1 or 2, while the graph counts its cursors from 0.
// editingFinished also comes when the field is left unchanged, so a text equal to the last one
// shown is ignored.
void CIRFMeasView::OnCursorEditKillFocus(int n) {
  CNumericEdit* e = CursorEdit(n);
  std::string& old = n == 1 ? m_Cursor1Text : m_Cursor2Text;
  const std::string now = e->GetText();
  if (m_Data.GetIRFProfileCount() == 0 || now == old) return;
  double v = plat::AtoF(now.c_str());
  double lo = 0, hi = 0;
  GraphXRange(&lo, &hi);
  const CGraph2D& g = m_Graph->m_Graph;
  // A position beyond the data is pulled to its nearest end: 80 typed for data from 0 to 50
  // becomes 50.
  if (views::RangeKnown(g.m_dDataXMin, g.m_dDataXMax)) v = std::clamp(v, g.m_dDataXMin, g.m_dDataXMax);
  // The formatted value replaces both the stored text and the field, so leaving the field again
  // compares equal and does nothing.
  old = Fmt(v);
  e->SetText(old);
  m_Graph->SetCursorValue(n - 1, v);
  (n == 1 ? m_dCursor1 : m_dCursor2) = v;
  if (!m_SeriesIds.empty()) RefreshList(m_dCursor1, m_dCursor2);
}

// Selecting a row also makes its profile visible. Signals that repeat the row already handled are
// dropped through m_nLastSelected, and those raised by the view's own changes through
// m_bListRefresh.
void CIRFMeasView::OnSelectionChanged() {
  if (m_bListRefresh) return;
  const int row = m_List->GetSelectedItem();
  if (row < 0 || row == m_nLastSelected) return;
  m_nLastSelected = row;
  OnListItemChanged(row, true, true);
}

// Serves both the check box (selected false) and a new selection (selected true, which also ticks
// the box). The profile's Checked value and the series' visibility change first, then the axes
// follow, and last the cursors are brought back into the visible range if needed.
void CIRFMeasView::OnListItemChanged(int row, bool shown, bool selected) {
  // The cast turns a negative row into a huge number, so this one test rejects both ends.
  if (static_cast<std::size_t>(row) >= m_SeriesIds.size()) return;
  const bool listed = m_Data.VisitIRFProfile(row, [&](CIRFProfData& p) {
    p.Checked = shown ? 1 : 0;
    m_Graph->SetDataVisible(m_SeriesIds[row], p.Checked);
  });
  if (!listed) return;
  // SetItemState and SetCheck raise the same signals that lead here, so they are silenced for
  // these two calls.
  m_bListRefresh = 1;
  if (selected) {
    m_List->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_List->SetCheck(row, true);
  }
  m_bListRefresh = 0;
  ApplyGraphScale();
  UpdateGraph();
  // With Optimize on, the axis follows the focused row and the cursors stay where they are, even
  // outside it.
  if (Scale().Optimize) {
    ApplyGraphScale();
    return;
  }
  double lo = 0, hi = 0;
  GraphXRange(&lo, &hi);
  if (!views::RangeKnown(lo, hi)) return;
  auto outside = [&](double c) { return c < lo || c > hi; };
  if (outside(m_dCursor1) || outside(m_dCursor2)) {
    // One cursor outside is enough to move both, to 30 and 70 percent of the visible range: for 0
    // to 50 that is 15 and 35.
    m_dCursor1 = lo + 0.3 * (hi - lo);
    m_dCursor2 = lo + 0.7 * (hi - lo);
    {
      auto s = EditScale();
      s->NormalizeCursor1 = m_dCursor1;
      s->NormalizeCursor2 = m_dCursor2;
      s->Optimize = 0;
    }
    m_Graph->SetCursorValue(0, m_dCursor1);
    m_Graph->SetCursorValue(1, m_dCursor2);
    UpdateCursorTexts(false);
    RefreshList(m_dCursor1, m_dCursor2);
  }
}

plat::LRESULT CIRFMeasView::OnMeasProgress(plat::WPARAM, plat::LPARAM) {
  UpdateGraph();
  return 0;
}

// The lifetime view, if there is one, hears that the IRF data changed before the base class
// handles the end of the measurement.
plat::LRESULT CIRFMeasView::OnMeasFinished(plat::WPARAM w, plat::LPARAM l) {
  if (m_Services.lifetimeView)
    if (plat::HWND lifetime = m_Services.lifetimeView()) plat::SendMessage(lifetime, WM_IRF_CHANGED, 0, 0);
  return CMeasViewBase::OnMeasFinished(w, l);
}

plat::LRESULT CIRFMeasView::OnUpdateButtons(plat::WPARAM, plat::LPARAM l) {
  // A non-zero l only permits the buttons; a focused row and no running measurement are still
  // required.
  const bool on = l != 0 && m_List->GetFocusedItem() >= 0 && !IsMeasuring();
  m_Delete->setEnabled(on);
  m_DeleteAll->setEnabled(on);
  return 0;
}

plat::LRESULT CIRFMeasView::OnDeleteAllData(plat::WPARAM, plat::LPARAM) {
  OnDeleteAllData();
  return 0;
}

// The graph has already moved the cursor, so only the members, the texts, the scale record and the
// list follow. Here n counts from 0, and any value but 0 and 1 is ignored before something is
// written.
void CIRFMeasView::OnCursorDragged(int, int n, double v) {
  if (n == 1) {
    m_dCursor2 = v;
    m_Cursor2Text = Fmt(v);
    m_Cursor2Edit->SetText(m_Cursor2Text);
  } else if (n == 0) {
    m_dCursor1 = v;
    m_Cursor1Text = Fmt(v);
    m_Cursor1Edit->SetText(m_Cursor1Text);
  } else {
    return;
  }
  EditScale()->NormalizeCursor1 = m_dCursor1;
  EditScale()->NormalizeCursor2 = m_dCursor2;
  m_Data.Announce(CDataManager::RecordGroup::kIRF, CDataManager::kChangeScale);
  m_dDifference = std::fabs(m_dCursor1 - m_dCursor2);
  m_Diff->setText(Q(Fmt(m_dDifference)));
  RefreshList(m_dCursor1, m_dCursor2);
}

plat::LRESULT CIRFMeasView::OnLButtonUp(plat::WPARAM, plat::LPARAM) {
  if (!m_Graph->m_bSelectEnable) return 0;
  const POINT a = m_Graph->m_ptSelStart, b = m_Graph->m_ptSelEnd;
  // A negative coordinate counts as no band, and equal start and end points are a plain click, so
  // neither zooms.
  if (a.x < 0 || b.x < 0 || (a.x == b.x && a.y == b.y)) return 0;
  const auto z = m_Graph->BandZoom(a, b, Scale().Linear != 0);
  if (!z) return 0;
  {
    // The edit object ends with this block, before ApplyGraphScale reads the record.
    auto s = EditScale();
    s->FixedXMax = z->xMax;
    s->FixedXMin = z->xMin;
    s->FixedYMax = z->yMax;
    s->FixedYMin = z->yMin;
    // Automatic ranges and Optimize take precedence over fixed limits in ApplyGraphScale, so all
    // three are switched off or the zoom would not show.
    s->Flag1 = s->Flag2 = 0;
    s->Optimize = 0;
  }
  ApplyGraphScale();
  m_Graph->SetCursorValue(0, m_dCursor1);
  m_Graph->SetCursorValue(1, m_dCursor2);
  UpdateButtons();
  update();
  return 0;
}

// Returns both axes to their automatic ranges. The position is compared in screen coordinates, so
// clicks outside the graph are ignored. Optimize is left as it is, and while it is on, a focused
// row with points still decides the Y range.
plat::LRESULT CIRFMeasView::OnLButtonDblClk(plat::WPARAM, plat::LPARAM l) {
  const QPoint global(GetXLParam(l), GetYLParam(l));
  const QRect r(m_Graph->mapToGlobal(QPoint(0, 0)), m_Graph->size());
  if (!r.contains(global) || !m_Graph->m_bSelectEnable) return 0;
  EditScale()->Flag1 = 1;
  EditScale()->Flag2 = 1;
  ApplyGraphScale();
  return 0;
}

// UpdateGraph comes first because it creates the series the scale is measured from and may place
// the cursors. Their positions are then written to the record before the change is announced,
// which happens only if normalizing is on.
plat::LRESULT CIRFMeasView::OnProfilesLoaded(plat::WPARAM, plat::LPARAM) {
  UpdateGraph();
  ApplyGraphScale();
  UpdateButtons();
  EditScale()->NormalizeCursor1 = m_dCursor1;
  EditScale()->NormalizeCursor2 = m_dCursor2;
  if (Scale().NormalizeOn) m_Data.Announce(CDataManager::RecordGroup::kIRF, CDataManager::kChangeScale);
  return 0;
}

// Converts everything on display to the new time unit. The ratio applies to values already shown,
// so a cursor at 1.5 with a ratio of 1000 moves to 1500; the factor is passed on to ScaleTime of
// each profile.
void CIRFMeasView::ChangeTimeUnit(double factor, double ratio) {
  m_dCursor1 *= ratio;
  m_dCursor2 *= ratio;
  m_dDifference *= ratio;
  UpdateCursorTexts(false);
  {
    auto s = EditScale();
    views::ScaleTimeAxis(*s, ratio);
    // Written after the axis is scaled, so the record holds the converted members whatever
    // ScaleTimeAxis did, and before ApplyGraphScale, which places the cursors from it.
    s->NormalizeCursor1 = m_dCursor1;
    s->NormalizeCursor2 = m_dCursor2;
  }
  m_Graph->m_Graph.m_Title[3] = m_Data.GetTimeUnitName();
  m_Graph->m_Graph.m_TitleShown[3] = 1;
  SetUnitTexts();
  m_Data.VisitIRFProfiles([&](const auto& list) {
    const int count = list.Count();
    for (int i = 0; i < count; ++i) {
      CIRFProfData* p = list.At(i);
      if (p == nullptr) continue;
      p->ScaleTime(factor);
      if (static_cast<std::size_t>(i) < m_SeriesIds.size() && m_SeriesIds[i] >= 0)
        m_Graph->m_Graph.UpdateData(m_SeriesIds[i], &p->TimeDisplay, &p->CountsDisplay, -1, -1);
    }
  });
  ApplyGraphScale();
  RefreshList(m_dCursor1, m_dCursor2);
  m_Graph->Invalidate();
}

// Shows or hides all profiles at once. m_bListRefresh keeps each SetCheck from running
// OnListItemChanged, so the graph is rebuilt once at the end instead of once per row.
plat::LRESULT CIRFMeasView::OnListColumnClick(plat::WPARAM state, plat::LPARAM) {
  const int on = state != 0 ? 1 : 0;
  m_Data.VisitIRFProfiles([&](const auto& list) {
    m_bListRefresh = 1;
    for (int i = 0; i < m_List->GetItemCount(); ++i) {
      if (CIRFProfData* p = list.At(i)) p->Checked = on;
      if (static_cast<std::size_t>(i) < m_SeriesIds.size()) m_Graph->SetDataVisible(m_SeriesIds[i], on);
      m_List->SetCheck(i, on != 0);
    }
    m_bListRefresh = 0;
  });
  UpdateGraph();
  return 0;
}

// Left to right as on the form. The constructor stores m_RowTemplate in this order and Layout
// reads it by the same index, so a new control needs its place in both.
std::vector<QWidget*> CIRFMeasView::CursorRow() const {
  return {m_Cursor1Label, m_Cursor1Edit, m_Units[0], m_Cursor2Label, m_Cursor2Edit,
          m_Units[1],     m_DiffLabel,   m_Diff,     m_Units[2]};
}

void CIRFMeasView::resizeEvent(QResizeEvent* e) {
  plat::ui::View::resizeEvent(e);
  Layout();
}

// Stacks the view from the bottom up: buttons, list, cursor row, and the graph in what remains.
// Each part is placed from the top edge of the one below it, so the order of the steps matters.
void CIRFMeasView::Layout() {
  if (m_Graph == nullptr) return;
  const int cx = width(), cy = height();
  for (QPushButton* b : {m_GraphSetup, m_Delete, m_DeleteAll, m_Optimize}) {
    QRect r = b->geometry();
    r.moveBottom(cy - 10);
    b->setGeometry(r);
  }
  QRect list = m_List->geometry();
  list.setLeft(20);
  list.setWidth(std::max(cx - 40, 20));
  const int listBottom = m_Delete->geometry().top() - 10;
  const int listHeight = list.height();
  list.setBottom(listBottom);
  list.setTop(std::max(0, listBottom - listHeight));
  m_List->setGeometry(list);
  // The cursor row keeps its template places while they fit; in a window
  // narrower than the form its fields and gaps give up their spare room,
  // never a caption's or a value's.
  const std::vector<QWidget*> row = CursorRow();
  std::vector<widgets::RowSpan> spans;
  int right = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const QRect& t = m_RowTemplate[i];
    auto* label = qobject_cast<QLabel*>(row[i]);
    // Fields whose content changes are measured by a sample number, so the row does not shift with
    // each new value; captions are measured by their own text.
    const bool value = label == nullptr || row[i] == m_Diff;
    const int need =
        row[i]->fontMetrics().horizontalAdvance(value ? QStringLiteral("-0.00000") : label->text()) + (value ? 6 : 2);
    // A control starts at its template place unless the one before it grew past that: a control at
    // 26 that is 40 wide puts the next one at 69 instead of 54.
    const int left = std::max(t.left(), right);
    spans.push_back({left, std::max(t.width(), need), need});
    right = left + spans.back().width + 3;
  }
  spans = widgets::SqueezeRow(spans, cx - 20);
  int rowTop = list.top();
  for (std::size_t i = 0; i < row.size(); ++i) {
    QRect r = row[i]->geometry();
    r.moveLeft(spans[i].left);
    r.setWidth(spans[i].width);
    r.moveBottom(list.top() - 10);
    row[i]->setGeometry(r);
    rowTop = r.top();
  }
  // The lower bounds keep the graph's width and height positive in a very small window.
  m_Graph->setGeometry(20, 0, std::max(cx - 40, 20), std::max(rowTop - 10, 1));
  if (m_bGraphReady) {
    m_Graph->SetCursorValue(0, m_dCursor1, 0);
    m_Graph->SetCursorValue(1, m_dCursor2, 0);
    m_List->SetColumnWidths();
    m_Graph->Invalidate();
  }
}

// ---- Commands

void CIRFMeasView::OnGraphSetup() {
  CIRFGraphSetupDlg dlg(this);
  dlg.m_Scale = Scale();
  if (dlg.DoModal() != plat::IDOK) return;
  CGraphScaleData s = dlg.m_Scale;
  // The whole record is replaced by the dialog's copy, so the view's current cursor positions are
  // put in before it is stored.
  s.NormalizeCursor1 = m_dCursor1;
  s.NormalizeCursor2 = m_dCursor2;
  *EditScale() = s;
  m_Data.Announce(CDataManager::RecordGroup::kIRF, CDataManager::kChangeScale);
  ApplyGraphScale();
  RefreshList(m_dCursor1, m_dCursor2);
  UpdateButtons();
}

// Removes one row from the graph, the list, both index arrays and the manager, all at the same
// index. The series goes before the profile, because it points at the profile's arrays.
void CIRFMeasView::OnDelete() {
  const int row = m_List->GetFocusedItem();
  if (row < 0 || static_cast<std::size_t>(row) >= m_SeriesIds.size()) return;
  m_bListRefresh = 1;
  if (m_SeriesIds[row] >= 0) m_Graph->m_Graph.RemoveData(m_SeriesIds[row]);
  m_List->DeleteRowAndColour(row);
  m_SeriesIds.erase(m_SeriesIds.begin() + row);
  m_ColorIndexes.erase(m_ColorIndexes.begin() + row);
  m_Graph->Invalidate();
  m_Data.RemoveIRFProfile(row);
  // The row that moves up takes over the selection; if the last row was deleted, the first one
  // does. Of three rows, deleting index 1 selects index 1 again, deleting index 2 selects index 0,
  // and an emptied list leaves -1.
  int next = -1;
  if (row < m_List->GetItemCount())
    next = row;
  else if (row > 0 && m_List->GetItemCount() > 0)
    next = 0;
  m_List->clearSelection();
  if (next >= 0) m_List->SetItemState(next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_nLastSelected = next;
  m_bListRefresh = 0;
  UpdateButtons();
  UpdateCursorTexts(true);
}

void CIRFMeasView::OnDeleteAll() {
  if (plat::MessageBox(res::LoadString(kDeleteAllQuestion), "", plat::MB_OKCANCEL) != plat::IDOK) return;
  OnDeleteAllData();
}

// Clears without asking; the question is OnDeleteAll's part. Colours and default names start over
// here, whereas ClearAll alone leaves both running on.
void CIRFMeasView::OnDeleteAllData() {
  ClearAll();
  m_nNextColor = 0;
  m_Data.ResetIRFNameCounter();
}

// Takes the series out of the graph before their profiles are removed, since they point into them.
// Profiles are removed at index 0 each time, as the remaining ones move down.
void CIRFMeasView::ClearAll() {
  m_bListRefresh = 1;
  for (int id : m_SeriesIds)
    if (id >= 0) m_Graph->m_Graph.RemoveData(id);
  m_SeriesIds.clear();
  m_List->DeleteAllItems();
  m_ColorIndexes.clear();
  m_Graph->Invalidate();
  while (m_Data.GetIRFProfileCount() > 0) m_Data.RemoveIRFProfile(0);
  m_nLastSelected = -1;
  m_bListRefresh = 0;
  UpdateButtons();
}

void CIRFMeasView::OnOptimize() {
  // A checkable button has already toggled when clicked is emitted, so isChecked gives the new
  // state.
  EditScale()->Optimize = m_Optimize->isChecked() ? 1 : 0;
  ApplyGraphScale();
}

void CIRFMeasView::OnRename() {
  // Returns false on Cancel and leaves the name untouched; only a confirmed name is written back.
  auto ask = [this](std::string& name) {
    CIrfNameDlg dlg(this);
    dlg.m_strName = name;
    if (dlg.DoModal() != plat::IDOK) return false;
    name = dlg.m_strName;
    return true;
  };
  if (views::RenameProfile(m_Data, CDataManager::NameList::kIRF, m_List->GetFocusedItem(), ask))
    RefreshList(m_dCursor1, m_dCursor2);
  m_List->viewport()->update();
}

void CIRFMeasView::OnColumnSelect() {
  // The stageConnected hook may be empty, which counts as no stage.
  CSpectColSelectDlg dlg(1, m_Services.stageConnected && m_Services.stageConnected(), this);
  dlg.m_Data = m_Data.GetIRFColSelect();
  if (dlg.DoModal() != plat::IDOK) return;
  *m_Data.EditIRFColSelect() = dlg.m_Data;
  m_Data.EditIRFColSelect()->BuildColumnList();
  RefreshList(m_dCursor1, m_dCursor2);
  m_List->SetColumnWidths();
}

void CIRFMeasView::OnCopyData() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool stage = m_Services.StageConnected();
  std::string text = irf::CopyDataText(m_Data, m_dCursor1, m_dCursor2, stage);
  CopyTextToClipboard(std::move(text), this);
  QApplication::restoreOverrideCursor();
}

void CIRFMeasView::OnCopyImage() {
  // Lets pending repaints finish, so that the image shows the graph as it now is.
  QCoreApplication::processEvents();
  CopyWindowImageToClipboard(m_Graph);
}

// W and H are the page size in device pixels. Graph and list each get a third of the height: on a
// page of 2000 by 3000 the margins are 200 and 150, the graph runs from 150 to 1150 and the list
// from 1300 to 2300.
void CIRFMeasView::OnPrint(CDC& dc, int W, int H) {
  const int m = W * 10 / 100, v = H * 5 / 100;
  std::vector<widgets::PrintedCursor> cursors;
  const auto& ids = m_Graph->m_CursorIds;
  if (ids.size() >= 2) cursors = {{static_cast<int>(ids[0]), m_dCursor1}, {static_cast<int>(ids[1]), m_dCursor2}};
  std::vector<int> pixels;
  // The graph draws the profiles' own series.
  m_Data.VisitIRFProfiles([&](const auto&) {
    pixels = widgets::PrintGraph(dc, m_Graph->m_Graph, RECT{m, v, W - m, v + H / 3}, cursors, 100);
  });
  // -1 stands for a cursor that has no printed position.
  m_nPrintCursor1 = pixels.size() >= 2 ? pixels[0] : -1;
  m_nPrintCursor2 = pixels.size() >= 2 ? pixels[1] : -1;
  RECT l;
  l.left = m;
  l.top = H / 3 + 2 * v;
  l.right = W - m;
  l.bottom = 2 * v + 2 * (H / 3);
  m_List->Print(dc, l);
}

// The printing flag is raised for the whole job and lowered on failure too. The result is false if
// the painter cannot start on the printer or cannot finish.
bool CIRFMeasView::PrintTo(QPrinter& printer) {
  if (m_Services.setPrinting) m_Services.setPrinting(1);
  QPainter painter;
  bool ok = painter.begin(&printer);
  if (ok) {
    CDC dc(painter, DcKind::Printer);
    OnPrint(dc, dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES));
    ok = painter.end();
  }
  if (m_Services.setPrinting) m_Services.setPrinting(0);
  return ok;
}

// The factory keeps a reference to the manager, which must outlive it and the views it makes; the
// services are copied into each view.
plat::ui::DocTemplate::ViewFactory MakeIRFMeasViewFactory(CDataManager& data, IrfViewServices services) {
  return [&data, services](plat::ui::Document&) -> plat::ui::View* { return new CIRFMeasView(data, services); };
}
