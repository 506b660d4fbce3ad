// The spectrum rows of a printed lifetime report: which spectra the
// report's mode chooses, and their pages in the lower half of the list.
#include <algorithm>

#include "app/views/spectrum/SpectMeasView.h"

std::vector<const CSpectProfData*> CSpectMeasView::ReportSpectra() {
  const SpectReportSelection sel = m_Services.reportSelection ? m_Services.reportSelection() : SpectReportSelection{};
  std::vector<const CSpectProfData*> out;
  if (sel.printType != 2) return out;
  m_Data.VisitAllSpectra([&](const auto& spectra, const CTimeSpectrumData& tres) {
    if (sel.graphMode == 0 || sel.graphMode == 1) {
      if (const CSpectProfData* r = spectra.At(sel.spectrumIndex))
        out.push_back(r);
      else if (tres.HasFullRange)
        out.push_back(&tres.FullRangeSpectrum);
    } else if (sel.graphMode == 2) {
      for (const CSpectProfData* r : m_Data.GetSpectProfilesAtWavelength(sel.excitation)) out.push_back(r);
      if (out.empty())
        for (int i : m_Data.GetSpectIndicesWithCondition(sel.excitation))
          if (const CSpectProfData* r = spectra.At(i)) out.push_back(r);
    } else if (sel.graphMode == 3) {
      for (const CSpectProfData* r : m_Data.GetSpectProfilesForDisplay(sel.excitation)) out.push_back(r);
    }
  });
  out.erase(std::remove(out.begin(), out.end(), nullptr), out.end());
  return out;
}

namespace {
spectrum::RectI ToRectI(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
}  // namespace

// The rows are the chosen records themselves, in the screen list's order,
// ticked or not: a report shows what was chosen for it, and two spectra of
// one name stay two rows. Filled again for every page, as drawing the
// spectrum block empties the print list. The print columns must be in use.
void CSpectMeasView::FillReportRows() {
  const std::vector<const CSpectProfData*> chosen = ReportSpectra();
  PrintList.DeleteAllItems();
  m_Data.VisitAllSpectra([&](const auto&, const auto&) {
    ListUpdating = 1;
    const auto& visible = m_Data.GetSpectColSelect().ColumnList;
    for (const spectrum::CurveEntry& e : Curves) {
      if (e.IsFree()) continue;
      const CSpectProfData* r = RecordOf(e);
      if (r == nullptr || std::find(chosen.begin(), chosen.end(), r) == chosen.end()) continue;
      spectrum::RowValues v;
      if (!spectrum::ComputeRowValues(r->Wavelength, r->DisplayLinear, r->PointCount, Cursor1Wavelength,
                                      Cursor2Wavelength, v))
        continue;
      PrintList.m_ItemTextColors.push_back(ColourOf(r));
      PrintList.AddRow(spectrum::MakeRowTexts(*r, v, visible));
    }
    ListUpdating = 0;
  });
}

int CSpectMeasView::CountReportPages(CDC& dc, const RECT& first, const RECT& later) {
  ReportPageStarts.clear();
  PrintedPages.clear();
  UsePrintColumns(true);
  FillReportRows();
  if (PrintList.GetItemCount() > 0) {
    // Rows start half-way down each list area.
    RECT a = first, b = later;
    a.top += (a.bottom - a.top) / 2;
    b.top += (b.bottom - b.top) / 2;
    ReportPageStarts = PrintList.CountPageStarts(dc, {ToRectI(a), ToRectI(a), ToRectI(b)});
  }
  RestoreColumns();
  return static_cast<int>(ReportPageStarts.size());
}

void CSpectMeasView::PrintReportListPage(CDC& dc, const RECT& rect, int page) {
  if (page < 1 || static_cast<size_t>(page) > ReportPageStarts.size()) return;
  UsePrintColumns(true);
  FillReportRows();
  RECT lower = rect;
  lower.top += (lower.bottom - lower.top) / 2;
  CSpectProAnaList::PrintedRows rows;
  PrintList.PrintListPage(dc, lower, page, ReportPageStarts, &rows);
  PrintedPages.emplace_back(page, rows);
  RestoreColumns();
}
