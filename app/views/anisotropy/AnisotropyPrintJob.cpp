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
#include "app/views/common/ListPrinter.h"
#include "app/widgets/dc.h"
#include "app/widgets/printjob.h"

namespace anisotropy {

void MapPrintCommands(CAnisotropyMeasView& view, std::function<bool()> measuring, std::function<int()> printMode) {
  struct Hooks {
    std::function<bool()> measuring;
    std::function<int()> printMode;
    bool Idle() const { return !measuring || !measuring(); }
    int Mode() const { return printMode && printMode() == 1 ? 1 : 0; }
  };
  auto hooks = std::make_shared<Hooks>(Hooks{std::move(measuring), std::move(printMode)});
  CAnisotropyMeasView* v = &view;
  // The printing flag is the view's own, set inside PrintTo.
  const auto job = [v, hooks] {
    const int mode = hooks->Mode();
    return widgets::PrintJob{[v, mode](QPrinter& p) { v->PrintTo(p, mode); }, {}};
  };
  view.MapPrintAndPreview([hooks] { return hooks->Idle(); }, job);
}

}  // namespace anisotropy

namespace {

// Page 1's header under the graphs: its bottom edge.
int HeaderBottom(int H) {
  const int L = H / 100, D = H / 50;
  const int top = H / 4 + 2 * D, bottom = D + H / 4 + D + (3 * L) / 2;
  return bottom + (bottom - top);
}
int PrintLine(int H) { return std::max(2 * (H / 100), 1); }

}  // namespace

void CAnisotropyMeasView::DrawPage(CDC& dc, int W, int H, int mode, int page,
                                   const std::vector<lifetime::RowTexts>& rows, const std::vector<int>& starts) {
  CDataManager& dm = *m_Context.data;
  const int L = H / 100, D = H / 50, M = W * 10 / 100;
  // The print graphs get their own copies: VV, VH (times G in mode 2), R, fit.
  m_pPrintDecay->m_Graph.ClearData(0);
  m_pPrintAni->m_Graph.ClearData(1);
  std::array<bool, 4> have{};
  std::array<int, 2> range{};
  double g = 1.0;
  CMeasCondition vv;
  {
    auto lock = dm.LockLists();
    const CAniProfData& a = dm.AniProfData;
    g = a.GFactor > 0 ? a.GFactor : 1.0;
    vv = a.MeasCondition[0];
    range = a.FitRangeIndex;
    const int src[4] = {CAniProfData::ROW_VV, CAniProfData::ROW_VH, CAniProfData::ROW_R, CAniProfData::ROW_FIT};
    for (int i = 0; i < 4; ++i) {
      const std::size_t k = static_cast<std::size_t>(src[i]);
      have[static_cast<std::size_t>(i)] =
          a.RowValid[k] && a.TimeDisplay[k].size() == a.Display[k].size() && a.Display[k].size() >= 2;
      if (i == 3) have[3] = have[3] && a.ComponentCount > 0;
      if (!have[static_cast<std::size_t>(i)]) continue;
      m_PrintCurves[static_cast<std::size_t>(i)].x->assign(a.TimeDisplay[k].begin(), a.TimeDisplay[k].end());
      m_PrintCurves[static_cast<std::size_t>(i)].y->assign(a.Display[k].begin(), a.Display[k].end());
    }
  }
  if (mode == 1 && have[1])
    for (double& y : *m_PrintCurves[1].y) y += std::log10(g);
  const COLORREF colours[4] = {kColors[0], kColors[1], kColors[4], kColors[5]};
  for (int i = 0; i < 4; ++i) {
    if (!have[static_cast<std::size_t>(i)]) continue;
    Curve& c = m_PrintCurves[static_cast<std::size_t>(i)];
    CStcGraph& graph = i < 2 ? *m_pPrintDecay : *m_pPrintAni;
    int first = 0, last = static_cast<int>(c.y->size()) - 1;
    if (i == 3) {
      if (range[0] < 0 || range[0] > range[1] || range[1] > last) continue;
      first = range[0];
      last = range[1];
    }
    const int id = graph.AddData(c.x.get(), c.y.get(), first, last, 0);
    if (id < 0) continue;
    graph.ClearDataMark(id);
    graph.m_Graph.SetDataColor(id, colours[i]);
  }
  m_pPrintDecay->m_Graph.m_bLogY = 1;
  for (CStcGraph* pg : {m_pPrintDecay, m_pPrintAni}) {
    pg->m_Graph.RecalcRange(-1);
    pg->m_Graph.m_bAutoX = pg->m_Graph.m_bAutoY = 1;
  }
  if (page == 1) {
    const int B = D + H / 4;
    m_pPrintDecay->m_Graph.Draw(dc, RECT{M, D, W / 2 - M / 2, B});
    const RECT ar{M / 2 + W / 2, D, W - M, B};
    const CGraph2D& pa = m_pPrintAni->m_Graph;
    const double xmin = pa.m_bAutoX ? pa.m_dDataXMin : pa.m_dFixedXMin;
    const double xmax = pa.m_bAutoX ? pa.m_dDataXMax : pa.m_dFixedXMax;
    for (int c = 0; c < 2; ++c) {
      int offset = 0;
      // A range of no width has no place for the cursors.
      const bool shown = anisotropy::PrintCursorOffset(m_dFitRange[static_cast<std::size_t>(c)], xmin, xmax,
                                                       ar.right - ar.left - 80, &offset);
      m_pPrintAni->SetCursorVisible(c, shown ? 1 : 0);
      m_pPrintAni->SetCursorPrintPosition(c, shown ? offset : -1);
    }
    m_pPrintAni->m_Graph.Draw(dc, ar);
    RECT t{M, H / 4 + 2 * D, 2 * M, B + D + (3 * L) / 2};
    const unsigned flags = DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_NOPREFIX;
    char text[128];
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
    dc.SetTextColor(kColors[0]);
    dc.DrawText("VV", RECT{M * 19 / 4, t.top + L - D / 3, M * 19 / 4 + M, t.top + L - D / 3 + (3 * L) / 2}, flags);
    const int h = t.bottom - t.top;
    t.top += h;
    t.bottom += h;
    std::snprintf(text, sizeof text, "%.0lf nm", vv.EmissionWavelength);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.DrawText(res::LoadString(10013) + text, t, flags);
    dc.SetTextColor(kColors[1]);
    dc.DrawText(mode == 1 ? "VH x GFactor" : "VH",
                RECT{M * 19 / 4, t.top + L - D / 3, M * 19 / 4 + 2 * M, t.top + L - D / 3 + (3 * L) / 2}, flags);
  }
  // The list part of the page: column titles, then the page's rows.
  const std::vector<std::string> titles = anisotropy::ColumnTitles(dm.Language == "JP");
  int y = D + (page == 1 ? HeaderBottom(H) : 0);
  const int line = PrintLine(H);
  std::string head;
  for (int c = 1; c < lifetime::kColumnCount - 1; ++c)
    if (c == 1 || dm.AniColSelect.ColumnTable[static_cast<std::size_t>(c)])
      head += titles[static_cast<std::size_t>(c)] + "  ";
  dc.SetTextColor(RGB(0, 0, 0));
  dc.TextOut(10, y, head);
  const std::size_t p = static_cast<std::size_t>(page - 1);
  const int first = p < starts.size() ? starts[p] : static_cast<int>(rows.size());
  const int stop = p + 1 < starts.size() ? starts[p + 1] : static_cast<int>(rows.size());
  dc.SetTextColor(kColors[4]);
  for (int r = first; r < stop; ++r) {
    y += line;
    std::string body;
    for (int c = 1; c < lifetime::kColumnCount - 1; ++c)
      if (c == 1 || dm.AniColSelect.ColumnTable[static_cast<std::size_t>(c)])
        body += rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] + "  ";
    dc.TextOut(10, y, body);
  }
}

std::vector<int> CAnisotropyMeasView::PrintPlan(int W, int H, int line) const {
  (void)W;
  const int D = H / 50;
  // The print list holds the R row.
  return anisotropy::PrintPageStarts(1, D + HeaderBottom(H) + line, D + line, H * 95 / 100, line);
}

bool CAnisotropyMeasView::PrintTo(QPrinter& printer, int mode) {
  CDataManager& dm = *m_Context.data;
  if (m_Context.setPrinting) m_Context.setPrinting(1);
  // The print shows its own column set; the operator's comes back afterwards.
  const CLifetimeColSelectData saved = dm.AniColSelect;
  CLifetimeColSelectData cols;
  cols.BG = cols.EMWL = cols.CHI = cols.MeasTime = 1;
  cols.XYPos = m_Context.StageConnected() ? 1 : 0;
  cols.Tau.fill(1);
  cols.A.fill(1);
  cols.BuildColumnTable();
  dm.AniColSelect = cols;
  std::vector<lifetime::RowTexts> rows;
  {
    auto lock = dm.LockLists();
    rows.push_back(
        anisotropy::BuildRowTexts(dm.AniProfData, 4, m_dDecayCursor, dm.AniColSelect, dm.GetTimeUnitFactor()));
  }
  QPainter painter;
  bool ok = painter.begin(&printer);
  if (ok) {
    CDC dc(painter, DcKind::Printer);
    const int W = dc.GetDeviceCaps(HORZRES), H = dc.GetDeviceCaps(VERTRES);
    QFont font(dm.Language == "JP" ? "IPAGothic" : "Courier New");
    font.setPixelSize(std::max(H / 70, 1));
    const QFont old = dc.SelectFont(font);
    // The pages are planned once for the job, so any page prints on its own.
    const std::vector<int> starts = PrintPlan(W, H, PrintLine(H));
    ok = viewprint::PrintPageRange(printer, static_cast<int>(starts.size()), printer.fromPage(), printer.toPage(),
                                   [&](int page) {
                                     DrawPage(dc, W, H, mode, page, rows, starts);
                                     return true;
                                   })
             .complete;
    dc.SelectFont(old);
    ok = painter.end() && ok;
  }
  dm.AniColSelect = saved;
  if (m_Context.setPrinting) m_Context.setPrinting(0);
  return ok;
}
