/*
 * Collects what a lifetime print or a report needs from the data manager's decays and the view's
 * state, and hands it on as a PrintContent holding its own copies of curves, texts and colours.
 * ChooseReportDecay offers the decays that suit the request in a dialog and writes the chosen list
 * index to request.reportProfile. BuildPrintContent reads that index when reportKind is 0, so the
 * choice has to be made first. Both read the decays inside VisitLifetimeProfiles, and the small
 * helpers above them turn a measurement condition into printable text.
 */
#include "app/views/lifetime/LifetimePrintJob.h"

#include <algorithm>
#include <cstdio>

#include "app/data/Utility.h"
#include "app/resources/StringTable.h"
#include "app/widgets/stcgraph.h"
#include "app/views/lifetime/LifetimeReportSelectDlg.h"
#include "app/views/common/LifetimeRows.h"
#include "platform/core/numconv.h"

namespace lifeprint {
namespace {

// The LED's wavelength; -1 for an LED the instrument does not list.
int LedWavelength(const CDataManager& dm, int led) {
  // Having no instrument table gives -1 as well. The callers print the result as it is.
  const IInstrumentTables* t = dm.GetInstrumentTables();
  if (t == nullptr || led < 0 || static_cast<std::size_t>(led) >= t->GetLEDWavelengths().size()) return -1;
  return static_cast<int>(t->GetLEDWavelengths()[static_cast<std::size_t>(led)]);
}

// The string resource itself is the printf format, so it must hold exactly one conversion, for a
// double here. Text beyond 159 characters is cut off.
std::string FormatId(unsigned id, double v) {
  char buf[160];
  std::snprintf(buf, sizeof buf, res::LoadString(id).c_str(), v);
  return buf;
}
// The argument's type picks the overload, so the resource's conversion has to match it: 10003 is
// used with the int from LedWavelength and needs an integer conversion.
std::string FormatId(unsigned id, int v) {
  char buf[160];
  std::snprintf(buf, sizeof buf, res::LoadString(id).c_str(), v);
  return buf;
}

TimeRangeQuery RangeOf(const CMeasCondition& c) {
  TimeRangeQuery q;
  q.boardKind = c.BoardType;
  q.timeRangeIndex = c.TimeRangeIndex;
  q.parvelChannelMode = c.ChannelMode;
  q.tdcName = c.TimeRangeName;
  return q;
}

// Filled by position, so the order here must follow the members of StopQuery.
StopQuery StopOf(const CMeasCondition& c) {
  return {c.BoardType, c.BoardConfig, c.TDCMode, c.StopConditionIndex, static_cast<double>(c.StopConditionValue)};
}

// Only mode 2 prints the measured condition's external frequency; other modes look up the name of
// FrequencySelect, with kUnknownName when there is none.
std::string RateOf(const CMeasCondition& c) {
  if (c.ExcitationMode == 2) return FormatValueWithUnit(c.ExternalFrequency);
  const char* name = FrequencyName(c.FrequencySelect);
  return name != nullptr ? name : kUnknownName;
}

// The four lines under the graphs of the lifetime print.
std::vector<std::string> ConditionLines(const CDataManager& dm, const CMeasCondition& c) {
  std::vector<std::string> lines;
  // Any mode but 0 takes the external wavelength, while RateOf looks for mode 2 alone. Mode 1
  // therefore prints an external wavelength together with a frequency from the name table.
  if (c.ExcitationMode != 0)
    lines.push_back(plat::Format("Excitation Wavelength /nm : %.0lf", c.ExternalExcitationWavelength));
  else
    lines.push_back(plat::Format("Excitation Wavelength /nm : %d", LedWavelength(dm, c.LEDSelect)));
  lines.push_back("Time Range /ns : " + TimeRangeName(RangeOf(c)));
  lines.push_back(StopConditionLine(StopOf(c)));
  lines.push_back("Frequency : " + RateOf(c));
  return lines;
}

// Copies the channels from..to, end exclusive, cut to the shorter array: with 1024 times, 1000
// counts and to = 1024, 1000 points result. A from at or past the end gives an empty series that
// still has its colour.
PrintSeries Series(const std::vector<double>& x, const std::vector<double>& y, std::size_t from, std::size_t to,
                   QColor colour) {
  PrintSeries s;
  to = std::min({to, x.size(), y.size()});
  for (std::size_t j = from; j < to; ++j) {
    s.x.push_back(x[j]);
    s.y.push_back(y[j]);
  }
  s.color = colour;
  return s;
}

// The fit range of a fitted decay, channels from..to (end exclusive).
std::pair<std::size_t, std::size_t> FitRange(const CLifetimeProfData& p) {
  // The second cursor's channel belongs to the fit, hence the + 1: cursors 100 and 500 give {100,
  // 501}, which is 401 channels. Negative indices become 0 before the cast to unsigned; the upper
  // end is cut later by Series.
  const auto from = static_cast<std::size_t>(std::max(p.CursorIndex[0], 0));
  const auto to = static_cast<std::size_t>(std::max(p.CursorIndex[1], 0)) + 1;
  return {from, to};
}

RECT ToRECT(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// The hooks on the printer's painter: each call gets its own context.
ReportSpectrumPart SpectrumPart(const ReportSpectrumHooks& h) {
  // A hook that is not set stays empty in the part too. The lambdas hold copies of the hooks, so
  // the part does not depend on h staying alive.
  ReportSpectrumPart part;
  if (h.graph)
    part.graph = [g = h.graph](QPainter& p, const Rect& r) {
      CDC dc(p, DcKind::Printer);
      g(dc, ToRECT(r));
    };
  if (h.countPages)
    part.countPages = [f = h.countPages](QPainter& p, const Rect& first, const Rect& later) {
      CDC dc(p, DcKind::Printer);
      return f(dc, ToRECT(first), ToRECT(later));
    };
  if (h.listPage)
    part.listPage = [f = h.listPage](QPainter& p, const Rect& area, int page) {
      CDC dc(p, DcKind::Printer);
      f(dc, ToRECT(area), page);
    };
  return part;
}

}  // namespace

// printType 1 is the lifetime print; other types are reports, where reportKind 0 means one decay
// and other kinds the decays at a wavelength. The view's data manager and both graphs must be set,
// as they are used without a check.
PrintContent BuildPrintContent(const PrintSource& view, const LifetimePrintRequest& request, bool stageConnected) {
  CDataManager& dm = *view.data;
  PrintContent c;
  c.printType = request.printType;
  c.reportKind = request.reportKind;
  c.japanese = dm.GetLanguage() == "JP";
  const bool lifetimePrint = request.printType == 1;
  if (!lifetimePrint) c.spectrum = SpectrumPart(request.spectrum);
  const bool tailFit = view.tailFit;
  const CGraph2D& dg = view.decayGraph->m_Graph;
  const CGraph2D& rg = view.residualGraph->m_Graph;
  // The ranges come from the graphs on screen, so a zoomed view prints zoomed.
  c.decay.xMin = dg.GetAxisMin(0);
  c.decay.xMax = dg.GetAxisMax(0);
  c.decay.yMin = dg.GetAxisMin(1);
  c.decay.yMax = dg.GetAxisMax(1);
  c.residual.xMin = rg.GetAxisMin(0);
  c.residual.xMax = rg.GetAxisMax(0);
  c.residual.yMin = rg.GetAxisMin(1);
  c.residual.yMax = rg.GetAxisMax(1);
  // The axes and corner texts the view's graphs show.
  c.decay.logY = dg.m_bLogY != 0;
  c.decay.tickCount = dg.m_nTickCount;
  c.decay.scaleText = dg.m_Title[2];
  c.residual.logY = rg.m_bLogY != 0;
  c.residual.tickCount = rg.m_nTickCount;
  c.decay.unitText = c.residual.unitText = dm.GetTimeUnitName();
  c.decay.cursors.assign(view.cursors.begin(), view.cursors.end());
  c.decay.showCursors = lifetimePrint;

  // The printing column set, whatever the user chose for the screen.
  CLifetimeColSelectData columns;
  columns.BG = columns.EMWL = columns.Lifetime = columns.CHI = columns.MeasTime = 1;
  columns.Tau.fill(1);
  columns.A.fill(1);
  columns.XYPos = stageConnected ? 1 : 0;
  columns.BuildColumnTable();
  const std::vector<std::string> titles = lifetime::ColumnTitles(c.japanese);
  std::vector<int> shown;
  // Column 0 is never printed, nor is one without a title. The list of kept columns serves the
  // header here and the cells of each row below, which keeps them aligned.
  for (int k = 1; k < lifetime::kColumnCount; ++k)
    if (columns.ColumnTable[static_cast<std::size_t>(k)] != 0 && !titles[static_cast<std::size_t>(k)].empty())
      shown.push_back(k);
  for (int k : shown) c.header.push_back(titles[static_cast<std::size_t>(k)]);

  dm.VisitLifetimeProfiles([&](const auto& list) {
    const int count = list.Count();
    const int selected = view.selected;
    auto colour = [&](int i) {
      const auto& colours = view.seriesColours;
      // Decays without a stored colour slot use their index. The palette repeats after five: decay
      // 7 without a slot gets colour 2.
      const int slot = i >= 0 && i < static_cast<int>(colours.size()) ? colours[static_cast<std::size_t>(i)] : i % 5;
      return ToQColor(kSeriesColors[static_cast<std::size_t>(slot % 5)]);
    };
    // Which decays the graph and the list hold, by report kind.
    std::vector<int> decays;
    if (lifetimePrint) {
      for (int i = 0; i < count; ++i)
        if (list.At(i)->Checked) decays.push_back(i);
    } else if (request.reportKind == 0) {
      if (request.reportProfile >= 0 && request.reportProfile < count) decays.push_back(request.reportProfile);
    } else {
      // The lookup gives pointers, but colours, selection and rows go by list index, so each is
      // turned back into one.
      const auto at = dm.GetLifetimeProfilesAtWavelength(request.selection);
      for (const CLifetimeProfData* p : at) decays.push_back(dm.IndexOfLifetimeProfile(p));
    }
    // The one decay whose excitation, fit and residual curves are added. In a lifetime print it is
    // the selected decay, even if unchecked. Reports by wavelength use -1, for which At is relied
    // on to return null.
    const int focus = lifetimePrint ? selected : (request.reportKind == 0 ? request.reportProfile : -1);
    for (int i : decays) {
      const CLifetimeProfData& p = *list.At(i);
      c.decay.series.push_back(Series(p.TimeDisplay, p.CountsLog, 0, p.TimeDisplay.size(), colour(i)));
    }
    if (const CLifetimeProfData* p = list.At(focus)) {
      if (p->HasIRF && !tailFit)
        c.decay.series.push_back(Series(p->TimeDisplay, p->IRFDisplay, 0, p->TimeDisplay.size(), Qt::blue));
      if (p->ComponentCount > 0) {
        const auto [from, to] = FitRange(*p);
        c.decay.series.push_back(Series(p->TimeDisplay, p->FitDisplay, from, to, Qt::red));
        c.residual.series.push_back(Series(p->TimeDisplay, p->Residual, from, to, Qt::red));
      }
      if (lifetimePrint && p->MeasCondition.Version > 0) c.conditionLines = ConditionLines(dm, p->MeasCondition);
    }
    if (!lifetimePrint) {
      // A report on one decay takes the excitation from that decay's own condition; a report by
      // wavelength takes it from the selection, where kind 1 means an LED.
      const bool internal = request.reportKind == 0 ? false : request.selection.kind == 1;
      const CLifetimeProfData* p = list.At(focus);
      if (request.reportKind == 0 && p != nullptr && p->MeasCondition.Version > 0) {
        const CMeasCondition& mc = p->MeasCondition;
        c.excitationLine = mc.ExcitationMode != 0 ? FormatId(10002, mc.ExternalExcitationWavelength)
                                                  : FormatId(10003, LedWavelength(dm, mc.LEDSelect));
      } else if (request.reportKind != 0 && !decays.empty()) {
        c.excitationLine = internal ? FormatId(10003, LedWavelength(dm, request.selection.ledIndex))
                                    : FormatId(10002, request.selection.externalWavelength);
      }
    }
    const double e = dm.GetTimeUnitFactor();
    for (int i : decays) {
      const lifetime::RowTexts t = lifetime::BuildRowTexts(*list.At(i), view.cursors, columns, e);
      std::vector<std::string> row;
      for (int k : shown) row.push_back(t[static_cast<std::size_t>(k)]);
      // The row of the decay selected in the view is framed.
      if (i == selected) c.selectedRow = static_cast<int>(c.rows.size());
      // selectedRow was read before this push, so it is this row's index: with decays 0, 2 and 5
      // listed and 2 selected, it is 1. rows and rowColors must grow together.
      c.rows.push_back(std::move(row));
      c.rowColors.push_back(colour(i));
    }
  });
  return c;
}

// Returns the dialog's result code; request is changed only on IDOK. A given run replaces the
// modal call.
int ChooseReportDecay(CDataManager& dm, LifetimePrintRequest& request, QWidget* parent,
                      const std::function<int(plat::ui::Dialog&)>& run) {
  std::vector<const CLifetimeProfData*> all, candidates;
  std::vector<ReportCandidate> shown;
  dm.VisitLifetimeProfiles([&](const auto& list) {
    for (const CLifetimeProfData& p : list) all.push_back(&p);
    // A report on one decay offers fitted decays only; the other kinds offer those at the chosen
    // wavelength, fitted or not.
    if (request.reportKind == 0) {
      for (const CLifetimeProfData* p : all)
        if (p->ComponentCount > 0) candidates.push_back(p);
    } else {
      for (const CLifetimeProfData* p : dm.GetLifetimeProfilesAtWavelength(request.selection)) candidates.push_back(p);
    }
    for (const CLifetimeProfData* p : candidates) {
      ReportCandidate r;
      // The arrays are copied because the dialog runs after the visit has ended, when the decays
      // may change.
      r.time = p->TimeDisplay;
      r.decay = p->CountsLog;
      if (p->HasIRF) r.excitation = p->IRFDisplay;
      if (p->ComponentCount > 0) {
        r.fit = p->FitDisplay;
        // The cursor indices go over as stored, without the clamping and the + 1 of FitRange.
        r.fitFirst = p->CursorIndex[0];
        r.fitLast = p->CursorIndex[1];
      }
      r.name = p->Name;
      const CMeasCondition& mc = p->MeasCondition;
      r.excitationText = mc.ExcitationMode != 0
                             ? plat::Format("%.3lf nm", mc.ExternalExcitationWavelength)
                             : plat::Format("LED%02d %d nm", mc.LEDSelect, LedWavelength(dm, mc.LEDSelect));
      r.emissionText = plat::Format("%.3lf nm", mc.EmissionWavelength);
      r.timeRange = TimeRangeName(RangeOf(mc));
      r.stopCondition = StopConditionText(StopOf(mc));
      r.rate = mc.ExcitationMode == 2 ? plat::Format("%.3lf Hz", mc.ExternalFrequency) : RateOf(mc);
      // shown and candidates must stay in step, since the dialog's index into one is used to find
      // the decay in the other.
      shown.push_back(std::move(r));
    }
  });
  CGraphScaleData analysis, residual;
  dm.GetLifetimeGraphScales(analysis, residual);
  CLifetimeReportSelectDlg dlg(std::move(shown), 0, request.reportKind != 0, analysis, dm.GetTimeUnitName(), parent);
  const int rc = run ? run(dlg) : dlg.DoModal();
  if (rc != plat::IDOK) return rc;
  // The dialog ran an event loop: the lists may have changed, so the choice
  // is mapped back by identity on the list as it is now.
  std::vector<const CLifetimeProfData*> now;
  dm.VisitLifetimeProfiles([&now](const auto& list) {
    for (const CLifetimeProfData& p : list) now.push_back(&p);
  });
  // If decay 0 was deleted while the dialog was open, a choice that was at index 3 is now at 2.
  // BuildPrintContent takes no decay for an index outside the list.
  request.reportProfile = ProfileIndexOfChoice(now, candidates, dlg.m_nIndex);
  return rc;
}

}  // namespace lifeprint
