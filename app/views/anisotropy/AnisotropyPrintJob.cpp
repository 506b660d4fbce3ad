/*
 * Prints the anisotropy window: the decay graph, r(t) with its fit, two header lines and a list
 * holding the R row. PrintTo starts a painter on the printer, raises the printing flag around the
 * job and has PrintPage called for the wanted pages. PrintPage puts the printing column set in
 * place, gathers the list texts and the row plan, and hands them to DrawPage, which refills the
 * print graphs from the data manager's set. HeaderBottom, ListArea, PrintPlan and DrawPage derive
 * their positions from the same page fractions and must change together.
 */
#include "app/views/anisotropy/AnisotropyPrintJob.h"

#include <QFont>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/data/DataManager.h"
#include "app/resources/StringTable.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "app/views/common/LifetimePrintRules.h"
#include "app/views/common/ListPrinter.h"
#include "app/widgets/dc.h"
#include "app/widgets/printjob.h"
#include "app/widgets/wintypes.h"

namespace anisotropy {

// Both callbacks sit in one shared object held by the two lambdas, so they outlive this call. The
// view is held as a plain pointer and must live as long as the mapped commands can run.
void MapPrintCommands(CAnisotropyMeasView& view, std::function<bool()> measuring, std::function<int()> printMode) {
  struct Hooks {
    std::function<bool()> measuring;
    std::function<int()> printMode;
    bool Idle() const { return !measuring || !measuring(); }
    // A missing hook or an answer other than 1 gives mode 0.
    int Mode() const { return printMode && printMode() == 1 ? 1 : 0; }
  };
  auto hooks = std::make_shared<Hooks>(Hooks{std::move(measuring), std::move(printMode)});
  CAnisotropyMeasView* v = &view;
  // The printing flag is the view's own, set inside PrintTo.
  const auto job = [v, hooks] {
    // The mode is read when the job is made and kept by value, so a later change of the choice
    // does not alter that job's pages.
    const int mode = hooks->Mode();
    return widgets::PrintJob{[v, mode](QPrinter& p) { v->PrintTo(p, mode); }, {}};
  };
  view.MapPrintAndPreview([hooks] { return hooks->Idle(); }, job);
}

}  // namespace anisotropy

namespace {

// Page 1's header under the graphs: the bottom of its second line.
int HeaderBottom(int H) {
  // Repeats the arithmetic of DrawPage's text rows. For H = 7000, L is 70 and D is 140: the first
  // row runs from 2030 to 2135, and a second row of the same 105 ends at 2240.
  const int L = H / 100, D = H / 50;
  const int top = H / 4 + 2 * D, bottom = D + H / 4 + D + (3 * L) / 2;
  return bottom + (bottom - top);
}

// Where the list prints on a page: under page 1's header, at the top margin
// on later pages.
viewprint::Rect ListArea(int W, int H, int page) {
  const int D = H / 50;
  // With H = 7000 the area starts at 2380 on page 1 and at 140 on later pages, and ends at 6860 on
  // both.
  return {10, D + (page == 1 ? HeaderBottom(H) : 0), W - 20, H - D};
}

bool Japanese(const CDataManager& dm) { return dm.GetLanguage() == "JP"; }

}  // namespace

void CAnisotropyMeasView::PreparePrintGraphs(int mode) {
  CDataManager& dm = *m_Context.data;
  // The print graphs get their own copies: VV, VH (times G in mode 2), R, fit.
  m_pPrintDecay->m_Graph.ClearData(0);
  m_pPrintAni->m_Graph.ClearData(1);
  std::array<bool, 4> have{};
  std::array<int, 2> range{};
  double g = 1.0;
  dm.VisitAnisotropy([&](const CAniProfData& a) {
    // A G that is not positive counts as 1, whose logarithm leaves VH where it is.
    g = a.GFactor > 0 ? a.GFactor : 1.0;
    range = a.FitRangeIndex;
    const int src[4] = {CAniProfData::ROW_VV, CAniProfData::ROW_VH, CAniProfData::ROW_R, CAniProfData::ROW_FIT};
    for (int i = 0; i < 4; ++i) {
      const std::size_t k = static_cast<std::size_t>(src[i]);
      // A curve needs a valid row, as many times as values and at least two points; the fit also
      // needs a component. A row that fails leaves its print curve as an earlier page filled it,
      // so have must be checked before a curve is used.
      have[static_cast<std::size_t>(i)] =
          a.RowValid[k] && a.TimeDisplay[k].size() == a.Display[k].size() && a.Display[k].size() >= 2;
      if (i == 3) have[3] = have[3] && a.ComponentCount > 0;
      if (!have[static_cast<std::size_t>(i)]) continue;
      m_PrintCurves[static_cast<std::size_t>(i)].x->assign(a.TimeDisplay[k].begin(), a.TimeDisplay[k].end());
      m_PrintCurves[static_cast<std::size_t>(i)].y->assign(a.Display[k].begin(), a.Display[k].end());
    }
  });
  // The decay values are base 10 logarithms, so adding log10(G) multiplies the counts by G: a G of
  // 2 lifts the curve by about 0.301. This touches the print copy, not the set.
  if (mode == 1 && have[1])
    for (double& y : *m_PrintCurves[1].y) y += std::log10(g);
  const COLORREF colours[4] = {kColors[0], kColors[1], kColors[4], kColors[5]};
  for (int i = 0; i < 4; ++i) {
    if (!have[static_cast<std::size_t>(i)]) continue;
    Curve& c = m_PrintCurves[static_cast<std::size_t>(i)];
    CStcGraph& graph = i < 2 ? *m_pPrintDecay : *m_pPrintAni;
    int first = 0, last = static_cast<int>(c.y->size()) - 1;
    if (i == 3) {
      // The fit is drawn between the stored range's indexes, both included. With 500 points {40,
      // 300} is accepted, while {40, 500} lies past the last index 499 and leaves the fit out.
      if (range[0] < 0 || range[0] > range[1] || range[1] > last) continue;
      first = range[0];
      last = range[1];
    }
    const int id = graph.AddData(c.x.get(), c.y.get(), first, last, 0);
    if (id < 0) continue;
    graph.ClearDataMark(id);
    graph.m_Graph.SetDataColor(id, colours[i]);
  }
  // Both ranged automatically, with the screen's scale texts and the unit.
  CGraphScaleData s[3];
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  const std::string unit = dm.GetTimeUnitName();
  const int kinds[2] = {anisotropy::GRAPH_DECAY, anisotropy::GRAPH_ANISOTROPY};
  CStcGraph* graphs[2] = {m_pPrintDecay, m_pPrintAni};
  for (int k = 0; k < 2; ++k) {
    graphs[k]->m_Graph.RecalcRange(-1);
    SetGraphScale(*graphs[k], kinds[k], s[kinds[k]], true);
    graphs[k]->m_Graph.m_Title[3] = unit;
    graphs[k]->m_Graph.m_TitleShown[3] = 1;
  }
}

void CAnisotropyMeasView::DrawPrintAnisotropyGraph(CDC& dc, const RECT& r) {
  const CGraph2D& pa = m_pPrintAni->m_Graph;
  // Cursor offsets are worked out over the x range in use, the data's on an automatic axis and the
  // fixed one otherwise, and are set before Draw.
  const double xmin = pa.m_bAutoX ? pa.m_dDataXMin : pa.m_dFixedXMin;
  const double xmax = pa.m_bAutoX ? pa.m_dDataXMax : pa.m_dFixedXMax;
  for (int c = 0; c < 2; ++c) {
    int offset = 0;
    // A range of no width has no place for the cursors.
    const bool shown = anisotropy::PrintCursorOffset(m_dFitRange[static_cast<std::size_t>(c)], xmin, xmax,
                                                     r.right - r.left - 80, &offset);
    m_pPrintAni->SetCursorVisible(c, shown ? 1 : 0);
    m_pPrintAni->SetCursorPrintPosition(c, shown ? offset : -1);
  }
  m_pPrintAni->m_Graph.Draw(dc, r);
}

void CAnisotropyMeasView::DrawPage(CDC& dc, int W, int H, int mode, int page, const PrintedList& list,
                                   const viewprint::ListLine& line, const std::vector<int>& starts) {
  CDataManager& dm = *m_Context.data;
  const int L = H / 100, D = H / 50, M = W * 10 / 100;
  PreparePrintGraphs(mode);
  if (page == 1) {
    // The condition is copied out of the visit, so the header can be drawn after the visit has
    // ended.
    const CMeasCondition vv =
        dm.VisitAnisotropy([](const CAniProfData& a) { return a.MeasCondition[CAniProfData::ROW_VV]; });
    const int B = D + H / 4;
    // With W = 5000 the margin M is 500: the decay graph spans 500 to 2250 and the anisotropy
    // graph 2750 to 4500, equal widths one margin apart.
    m_pPrintDecay->m_Graph.Draw(dc, RECT{M, D, W / 2 - M / 2, B});
    DrawPrintAnisotropyGraph(dc, RECT{M / 2 + W / 2, D, W - M, B});
    RECT t{M, H / 4 + 2 * D, 2 * M, B + D + (3 * L) / 2};
    const unsigned flags = DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_NOPREFIX;
    // A legend line 8 units wide, its name beside it in the curve's colour.
    const auto legend = [&](const RECT& row, COLORREF colour, const char* name) {
      const int y = row.top + L;
      const QPen old = dc.SelectPen(CDC::SolidPen(colour, 8));
      dc.MoveTo(M * 7 / 2, y);
      dc.LineTo(M * 9 / 2, y);
      dc.SelectPen(old);
      // The pen is put back after the line but the text colour is not, so black is set again
      // before the next header text.
      dc.SetTextColor(colour);
      dc.DrawText(name, RECT{M * 19 / 4, y - D / 3, M * 19 / 4 + M, y - D / 3 + (3 * L) / 2}, flags);
    };
    char text[128];
    // A nonzero mode prints the external wavelength. Otherwise the LED's table entry is used, and
    // a missing table or an index outside it prints 0 nm.
    if (vv.ExcitationMode != 0) {
      std::snprintf(text, sizeof text, "%.0lf nm", vv.ExternalExcitationWavelength);
    } else {
      const IInstrumentTables* tables = dm.GetInstrumentTables();
      const int led =
          tables && vv.LEDSelect >= 0 && static_cast<std::size_t>(vv.LEDSelect) < tables->GetLEDWavelengths().size()
              ? static_cast<int>(tables->GetLEDWavelengths()[static_cast<std::size_t>(vv.LEDSelect)])
              : 0;
      std::snprintf(text, sizeof text, "%d nm", led);
    }
    dc.SetTextColor(RGB(0, 0, 0));
    dc.DrawText(res::LoadString(10012) + text, t, flags);
    legend(t, kColors[0], "VV");
    const int h = t.bottom - t.top;
    // Moves down by exactly one row height, the step HeaderBottom counts on.
    t.top += h;
    t.bottom += h;
    std::snprintf(text, sizeof text, "%.0lf nm", vv.EmissionWavelength);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.DrawText(res::LoadString(10013) + text, t, flags);
    legend(t, kColors[1], mode == 1 ? "VH x GFactor" : "VH");
    dc.SetTextColor(RGB(0, 0, 0));
  }
  // A page runs from its own start up to the next page's start, or to the end of the list. With
  // starts {0, 5} and 8 rows, page 1 takes rows 0 to 4 and page 2 rows 5 to 7; a page past the
  // plan gets an empty range.
  const std::size_t p = static_cast<std::size_t>(page - 1);
  const std::size_t first = p < starts.size() ? static_cast<std::size_t>(starts[p]) : list.rows.size();
  const std::size_t stop = p + 1 < starts.size() ? static_cast<std::size_t>(starts[p + 1]) : list.rows.size();
  viewprint::DrawLifetimeListPage(dc.Painter(), ListArea(W, H, page), Japanese(dm), line, list.titles,
                                  {&list.rows, &list.colors, list.selected, first, stop});
}

std::vector<int> CAnisotropyMeasView::PrintPlan(int W, int H, int line) const {
  const lifeprint::ListTable first = lifeprint::ListTableOf(ListArea(W, H, 1), H, line, false);
  // Page 2 stands for all later pages, since ListArea treats them alike.
  const lifeprint::ListTable later = lifeprint::ListTableOf(ListArea(W, H, 2), H, line, false);
  // The print list holds the R row.
  return anisotropy::PrintPageStarts(1, first.rowsTop, later.rowsTop, first.bottom, line);
}

CAnisotropyMeasView::PrintedList CAnisotropyMeasView::PrintListOf() const {
  CDataManager& dm = *m_Context.data;
  PrintedList list;
  const std::vector<std::string> titles = anisotropy::ColumnTitles(Japanese(dm));
  std::vector<int> shown;
  // Column 0 is left out. The others need a title and must be turned on in the data manager's
  // selection, so PrintPage's column set has to be in place already. Titles and texts are both
  // picked through shown, which keeps them aligned.
  for (int c = 1; c < lifetime::kColumnCount; ++c)
    if (dm.GetAniColSelect().ColumnTable[static_cast<std::size_t>(c)] != 0 &&
        !titles[static_cast<std::size_t>(c)].empty())
      shown.push_back(c);
  for (int c : shown) list.titles.push_back(titles[static_cast<std::size_t>(c)]);
  const lifetime::RowTexts r = dm.VisitAnisotropy([&](const CAniProfData& a) {
    return anisotropy::BuildRowTexts(a, CAniProfData::ROW_R, m_dDecayCursor, dm.GetAniColSelect(),
                                     dm.GetTimeUnitFactor());
  });
  std::vector<std::string>& row = list.rows.emplace_back();
  for (int c : shown) row.push_back(r[static_cast<std::size_t>(c)]);
  list.colors.push_back(ToQColor(kColors[CAniProfData::ROW_R]));
  // The R row is framed when it is the row chosen on the screen.
  list.selected = m_pList->GetFocusedItem() == CAniProfData::ROW_R ? 0 : -1;
  return list;
}

namespace {

// The printed columns, whatever the operator chose for the screen.
CLifetimeColSelectData PrintColumns(bool stageConnected) {
  CLifetimeColSelectData cols;
  cols.BG = cols.EMWL = cols.CHI = cols.MeasTime = 1;
  cols.XYPos = stageConnected ? 1 : 0;
  cols.Tau.fill(1);
  cols.A.fill(1);
  // PrintListOf goes by the column table, so it is built after the flags are set.
  cols.BuildColumnTable();
  return cols;
}

}  // namespace

viewprint::ListLine CAnisotropyMeasView::PrintLine(CDC& dc) const {
  // The area's left and right do not depend on the page, so page 1's width serves for the whole
  // job.
  const viewprint::Rect area = ListArea(dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES), 1);
  return viewprint::ListPrintLine(*dc.Painter().device(), Japanese(*m_Context.data), area.right - area.left);
}

int CAnisotropyMeasView::PrintPageCount(CDC& dc) const {
  // PrintTo counts the pages before PrintPage swaps the columns; the plan does not read the column
  // selection, so both arrive at the same pages.
  return static_cast<int>(PrintPlan(dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES), PrintLine(dc).height).size());
}

void CAnisotropyMeasView::PrintPage(CDC& dc, int page, int mode) {
  CDataManager& dm = *m_Context.data;
  // The list texts are built from the selection shared with the screen, so it is replaced for this
  // page and put back at the end. A return added in between must restore it too.
  const CLifetimeColSelectData saved = dm.GetAniColSelect();
  *dm.EditAniColSelect() = PrintColumns(m_Context.StageConnected());
  const int W = dc.GetDeviceCaps(HORZRES), H = dc.GetDeviceCaps(VERTRES);
  const QFont old = dc.SelectFont(viewprint::PageFont(Japanese(dm), H / 70));
  const viewprint::ListLine line = PrintLine(dc);
  DrawPage(dc, W, H, mode, page, PrintListOf(), line, PrintPlan(W, H, line.height));
  dc.SelectFont(old);
  *dm.EditAniColSelect() = saved;
}

bool CAnisotropyMeasView::PrintTo(QPrinter& printer, int mode) {
  // The flag is lowered on the single way out, also when the painter cannot be started.
  if (m_Context.setPrinting) m_Context.setPrinting(1);
  QPainter painter;
  bool ok = painter.begin(&printer);
  if (ok) {
    CDC dc(painter, DcKind::Printer);
    ok = viewprint::PrintPageRange(printer, PrintPageCount(dc), printer.fromPage(), printer.toPage(), [&](int page) {
           PrintPage(dc, page, mode);
           return true;
         }).complete;
    // end() stands first so that it runs even when the pages did not complete; its own failure
    // also makes the result false.
    ok = painter.end() && ok;
  }
  if (m_Context.setPrinting) m_Context.setPrinting(0);
  return ok;
}
