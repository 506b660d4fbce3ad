// Printing of the spectrum window, and the spectrum graph of a lifetime
// report page.
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

#include "app/messages/Messages.h"
#include "app/views/common/ListPrinter.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/widgets/printjob.h"

namespace {
constexpr COLORREF kPrintCursor1 = 0x000080, kPrintCursor2 = 0x00006C;
}  // namespace

// Pairs with RestoreColumns. m_SavedColumns holds a single selection, so a second call before the
// restore would save the print columns over the user's own. The change is made in the data
// manager's shared selection, not in a copy for the printer.
void CSpectMeasView::UsePrintColumns(bool stageColumn) {
  m_SavedColumns = m_Data.GetSpectColSelect();
  {
    auto c = m_Data.EditSpectColSelect();
    c->XYPos = stageColumn ? 1 : 0;
    c->Cursor1 = c->Cursor2 = c->FWHM = c->PeakPos = c->PeakIntensity = c->Integral = c->STR = 1;
    // Measurement time is left off the paper whatever the screen shows.
    c->MeasTime = 0;
    c->BuildColumnList();
  }
  // The widths follow from the selection, so they are laid out once the new column list is built.
  PrintList.LayoutColumns();
}

void CSpectMeasView::RestoreColumns() {
  *m_Data.EditSpectColSelect() = m_SavedColumns;
  m_Data.EditSpectColSelect()->BuildColumnList();
}

// Fills the print list, works out where each page starts and returns the number of pages. OnPrint
// depends on the PageStarts left here.
int CSpectMeasView::OnBeginPrinting(CDC& dc) {
  if (m_Services.setPrinting) m_Services.setPrinting(1);
  UsePrintColumns(m_Data.GetAppSetting().UseXYStage != 0);
  PrintList.DeleteAllItems();
  FillList(Cursor1Wavelength, Cursor2Wavelength, 1);
  const spectrum::PageLayout layout = spectrum::MakePageLayout(dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES));
  // Counted on the rows that are printed (the ticked ones), with the
  // geometry the pages are drawn with.
  PageStarts = PrintList.CountPageStarts(dc, layout);
  RestoreColumns();
  // PrintedPages gathers one entry for each page drawn, so the entries of the previous job are
  // dropped.
  PrintedPages.clear();
  return static_cast<int>(PageStarts.size());
}

// Draws one page, counted from 1. The graph appears on page 1 only, which therefore has a list
// area of its own. The columns are switched and restored for each page, so the user's selection is
// back in place between pages.
void CSpectMeasView::OnPrint(CDC& dc, int page) {
  UsePrintColumns(m_Data.GetAppSetting().UseXYStage != 0);
  const spectrum::PageLayout layout = spectrum::MakePageLayout(dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES));
  m_Data.VisitAllSpectra([&](const auto&, const auto&) {
    if (page == 1) {
      PreparePrintGraph(0);
      const spectrum::RectI& g = layout.graph;
      PrintGraph.m_Graph.Draw(dc, RECT{g.left, g.top, g.right, g.bottom});
    }
    // The rows are filled after the graph, because PreparePrintGraph empties PrintList.
    PrintList.DeleteAllItems();
    FillList(Cursor1Wavelength, Cursor2Wavelength, 1);
    const spectrum::RectI& b = page == 1 ? layout.firstList : layout.laterList;
    CSpectProAnaList::PrintedRows rows;
    PrintList.PrintListPage(dc, RECT{b.left, b.top, b.right, b.bottom}, page, PageStarts, &rows);
    PrintedPages.emplace_back(page, rows);
    RestoreColumns();
  });
}

void CSpectMeasView::OnEndPrinting() {
  if (m_Services.setPrinting) m_Services.setPrinting(0);
}

// Runs a whole job on the device and returns the number of pages drawn. If the painter cannot
// start, it returns 0 before OnBeginPrinting has reported printing as on, so there is nothing to
// undo.
int CSpectMeasView::PrintTo(QPagedPaintDevice& device, int fromPage, int toPage) {
  QPainter painter;
  if (!painter.begin(&device)) return 0;
  int drawn = 0;
  {
    // The inner block destroys the device context before the painter it draws through is ended.
    CDC dc(painter, DcKind::Printer);
    // OnBeginPrinting runs as an argument here, so the pages are counted before the first one is
    // drawn.
    drawn = viewprint::PrintPageRange(device, OnBeginPrinting(dc), fromPage, toPage, [&](int page) {
              OnPrint(dc, page);
              return true;
            }).drawn;
  }
  painter.end();
  OnEndPrinting();
  return drawn;
}

void CSpectMeasView::MapPrintCommands() {
  // The pages are counted inside the job; the printer's range picks them.
  const auto job = [this] {
    return widgets::PrintJob{[this](QPrinter& p) { PrintTo(p, p.fromPage(), p.toPage()); }, {}};
  };
  MapPrintAndPreview([this] { return !IsMeasuring(); }, job, [this] { UpdateScale(0); });
}

// Finds the colour by the record's address, not its contents, so a copy of a record gets the
// fallback CurveColor(19). A profile without an entry in ProfileColorIndices takes its position
// modulo 10: position 12 gives CurveColor(2).
COLORREF CSpectMeasView::ColourOf(const CSpectProfData* r) const {
  return m_Data.VisitAllSpectra([&](const auto& spectra, const CTimeSpectrumData& tres) {
    for (int p = 0; p < spectra.Count(); ++p)
      if (spectra.At(p) == r)
        return static_cast<size_t>(p) < ProfileColorIndices.size()
                   ? spectrum::CurveColor(ProfileColorIndices[static_cast<size_t>(p)])
                   : spectrum::CurveColor(p % 10);
    if (r == &tres.FullRangeSpectrum) return spectrum::kFullRangeColor;
    for (int k = 0; k < CTimeSpectrumCond::kMaxWindows; ++k)
      if (r == &tres.WindowSpectrum[static_cast<size_t>(k)]) return spectrum::WindowColor(k);
    return spectrum::CurveColor(19);
  });
}

// Copies a record's curve into m_PrintSeries and adds it to the print graph. Each series is
// allocated on its own, so the vector addresses given to the graph stay the same when
// m_PrintSeries grows.
void CSpectMeasView::AddPrintSeries(const CSpectProfData& r, COLORREF colour) {
  auto s = std::make_unique<SeriesData>();
  // The shortest length wins, and a negative PointCount counts as 0. With 500 wavelengths, 480
  // values and a PointCount of 490, 480 points are drawn and the last index is 479.
  const size_t n = std::min({r.Wavelength.size(), r.Display.size(), static_cast<size_t>(std::max(r.PointCount, 0))});
  if (n == 0) return;
  s->x.assign(r.Wavelength.begin(), r.Wavelength.begin() + static_cast<std::ptrdiff_t>(n));
  s->y.assign(r.Display.begin(), r.Display.begin() + static_cast<std::ptrdiff_t>(n));
  const int id = PrintGraph.AddData(&s->x, &s->y, 0, static_cast<int>(n) - 1, 0);
  PrintGraph.ClearDataMark(id);
  PrintGraph.m_Graph.SetDataColor(id, colour);
  m_PrintSeries.push_back(std::move(s));
}

void CSpectMeasView::AddPrintCursor(double x, COLORREF colour) {
  const int id = PrintGraph.m_Graph.AddCursor(0);
  PrintGraph.m_CursorIds.push_back(static_cast<unsigned>(id));
  if (CPixelCursor* c = PrintGraph.m_Graph.FindCursor(id)) {
    c->m_Color = colour;
    c->m_dValue = x;
    c->m_nPrintPos = -1;
  }
}

// Rebuilds the print graph from nothing. Mode 0 copies the screen's visible curves and both
// cursors, while modes 1 to 3 take their curves from the report selection; mode 3 adds no cursors.
// PrintList is emptied as well, so callers must fill their rows afterwards.
void CSpectMeasView::PreparePrintGraph(int mode) {
  CGraph2D& G = PrintGraph.m_Graph;
  G.Initialize();
  PrintGraph.m_CursorIds.clear();
  // The graph has been initialized before this frees the vectors whose addresses it was given.
  m_PrintSeries.clear();
  G.m_Title[3] = "nm";
  G.m_TitleShown[3] = 1;
  PrintList.DeleteAllItems();
  const SpectReportSelection sel = m_Services.reportSelection ? m_Services.reportSelection() : SpectReportSelection{};
  // The cursors of the report's lifetime profiles, at their emission wavelengths.
  const auto lifetimeCursors = [&](bool onlySelected) {
    const CLifetimeProfData* chosen = m_Data.GetLifetimeProfile(sel.lifetimeIndex);
    for (const CLifetimeProfData* lp : m_Data.GetLifetimeProfilesAtWavelength(sel.excitation)) {
      if (lp == nullptr || (onlySelected && lp != chosen)) continue;
      // The colour service wants the profile's index, so it is looked up by address. With no index
      // or no service the cursor is black.
      int index = -1;
      for (int i = 0; i < m_Data.GetLifetimeProfileCount(); ++i)
        if (m_Data.GetLifetimeProfile(i) == lp) index = i;
      const COLORREF c = m_Services.lifetimeCurveColor && index >= 0 ? m_Services.lifetimeCurveColor(index) : 0;
      AddPrintCursor(lp->MeasCondition.EmissionWavelength, c);
    }
  };
  if (mode == 0) {
    // Curves, SeriesIds and m_Series run in parallel, and the loop stops at the shortest.
    for (size_t i = 0; i < Curves.size() && i < SeriesIds.size() && i < m_Series.size(); ++i) {
      if (!Graph.IsDataVisible(static_cast<int>(SeriesIds[i]))) continue;
      const SeriesData& s = *m_Series[i];
      if (s.x.empty()) continue;
      // Passes the screen's own vectors without copying, so m_Series must stay unchanged until the
      // graph is drawn.
      const int id = PrintGraph.AddData(&s.x, &s.y, 0, static_cast<int>(s.x.size()) - 1, 0);
      PrintGraph.ClearDataMark(id);
      G.SetDataColor(id, ColourOf(RecordOf(Curves[i])));
    }
    AddPrintCursor(Cursor1Wavelength, kPrintCursor1);
    AddPrintCursor(Cursor2Wavelength, kPrintCursor2);
  } else if (mode == 1) {
    m_Data.VisitAllSpectra([&](const auto& spectra, const CTimeSpectrumData& tres) {
      if (const CSpectProfData* r = spectra.At(sel.spectrumIndex))
        AddPrintSeries(*r, ColourOf(r));
      else if (tres.HasFullRange)
        AddPrintSeries(tres.FullRangeSpectrum, spectrum::kFullRangeColor);
    });
    // Graph modes 0 and 1 both arrive here as mode 1. Graph mode 0 marks only the selected
    // lifetime profile, and 1 marks those found at the excitation wavelength.
    lifetimeCursors(sel.graphMode == 0);
  } else if (mode == 2) {
    for (const CSpectProfData* r : m_Data.GetSpectProfilesAtWavelength(sel.excitation)) {
      if (r == nullptr) continue;
      // A record outside the profile list is drawn only if its type is 2. Mode 3 differs: it draws
      // such records too, in the colour ColourOf finds.
      const bool profile = m_Data.IndexOfSpectProfile(r) >= 0;
      if (profile)
        AddPrintSeries(*r, ColourOf(r));
      else if (r->SpectCondition.SpectrumType == 2)
        AddPrintSeries(*r, spectrum::kFullRangeColor);
    }
    lifetimeCursors(false);
  } else if (mode == 3) {
    for (const CSpectProfData* r : m_Data.GetSpectProfilesForDisplay(sel.excitation)) {
      if (r == nullptr) continue;
      const bool profile = m_Data.IndexOfSpectProfile(r) >= 0;
      AddPrintSeries(*r, !profile && r->SpectCondition.SpectrumType == 2 ? spectrum::kFullRangeColor : ColourOf(r));
    }
  }
  UpdateScale(1);
}

void CSpectMeasView::DrawPrintGraph(CDC& dc, const RECT& r) {
  m_Data.VisitAllSpectra([&](const auto&, const auto&) {
    PreparePrintGraph(1);
    PrintGraph.m_Graph.Draw(dc, r);
  });
}

// The message carries addresses: w points to the RECT to draw in and l to the CDC. If either is
// zero, nothing is drawn.
plat::LRESULT CSpectMeasView::OnSpectPrintList(plat::WPARAM w, plat::LPARAM l) {
  if (w == 0 || l == 0) return 0;
  const RECT r = *reinterpret_cast<const RECT*>(w);
  CDC& dc = *reinterpret_cast<CDC*>(l);
  UsePrintColumns(true);
  // Without a selection service the mode is 0, so the single-spectrum graph is drawn.
  const int mode = m_Services.reportSelection ? m_Services.reportSelection().graphMode : 0;
  if (mode == 0 || mode == 1) {
    DrawPrintGraph(dc, r);
  } else if (mode == 2 || mode == 3) {
    m_Data.VisitAllSpectra([&](const auto&, const auto&) {
      PreparePrintGraph(mode);
      PrintGraph.m_Graph.Draw(dc, r);
    });
  }
  RestoreColumns();
  return 0;
}
