/*
 * Builds time-resolved spectra from the stored decays, keeps the window boundary cursors of the
 * decay graph in step with the condition, and prints the view. Messages and cursor drags change
 * the condition or the marker flag, the spectra are rebuilt into the data manager's record, and
 * the main frame is then told so that the spectrum view can follow. Dragging moves a boundary at
 * once but leaves the costly rebuild to the button release. The background tool shares the same
 * graph, so its state decides which of the lower cursors are visible.
 */
#include "app/views/lifetime/LifetimeViewTools.h"

#include "app/widgets/printjob.h"

#include <QMdiSubWindow>
#include <QPrinter>

#include <algorithm>

#include "app/views/lifetime/LifetimePrintJob.h"
#include "app/widgets/stcgraph.h"
#include "platform/ui/message_map.h"
#include "app/views/lifetime/TimeWindowMarkers.h"
#include "app/widgets/wintypes.h"
#include "platform/core/guard.h"

namespace {

// Makes the spectra of the decays into out; the caller holds the list lock.
int StoreTimeSpectra(const CDataManager& dm, const CDataManager::ProfileList<CLifetimeProfData>& decays,
                     CTimeSpectrumData& out, int storeCount) {
  const int count = decays.Count();
  std::vector<tres::DecayInput> inputs;
  inputs.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const CLifetimeProfData& p = *decays.At(i);
    // The input points at the profile's own vectors instead of copying them, so the list must stay
    // locked until the build has returned.
    inputs.push_back(
        {p.MeasCondition.EmissionWavelength, &p.Counts.Values(), &p.TimeDisplay.Values(), p.MeasCondition.MNFactor});
  }
  tres::Options opt;
  opt.correction = dm.GetSettings().TRspectacorrection;
  opt.fullRangeMean = dm.GetSettings().FullRangeCalcration;
  opt.fullRangeFlag = dm.GetTimeSpectrumCond().WindowsFlag;
  opt.storeCount = storeCount;
  const tres::Result r = tres::MakeTimeResolvedSpectra(inputs, dm.GetTimeSpectrumCond(), opt);
  // Zero wavelengths means no decays, or neither a window nor the full range to build. Only the
  // count is reset here; the rest of out stays as it was.
  if (r.wavelengthCount == 0) {
    out.SpectrumCount = 0;
    return 0;
  }
  auto store = [&](const tres::Spectrum& s, CSpectProfData& to, int type, int window, int decay) {
    to.SetSize(static_cast<int>(s.wavelength.size()));
    to.Name = s.name;
    to.Wavelength = s.wavelength;
    to.Values = s.intensity;
    to.SpectCondition.SpectrumType = type;
    to.SpectCondition.WindowIndex = window;
    const CMeasCondition& mc = decays.At(decay)->MeasCondition;
    to.SpectCondition.Version = mc.Version;
    to.SpectCondition.ExcitationMode = mc.ExcitationMode;
    to.SpectCondition.ExternalExcitationWavelength = mc.ExternalExcitationWavelength;
    to.SpectCondition.LEDSelect = mc.LEDSelect;
  };
  // Points run in rising wavelength order, so the last one names the decay at the longest
  // wavelength, whose conditions stand for the whole spectrum. Decays at 500, 450 and 500 nm give
  // the indices {1, 0}, so decay 0 is used.
  const int last = r.decayOfPoint.empty() ? 0 : r.decayOfPoint.back();
  for (int i = 0; i < CTimeSpectrumCond::kMaxWindows; ++i)
    if (r.windows[static_cast<std::size_t>(i)].valid)
      store(r.windows[static_cast<std::size_t>(i)], out.WindowSpectrum[static_cast<std::size_t>(i)], 0, i, last);
  store(r.fullRange, out.FullRangeSpectrum, 2, r.fullRange.corrected, last);
  // A single wavelength gives one point and no curve, so the count drops to 0 even if storeCount
  // is 0. With two or more, storeCount 0 leaves the stored count alone.
  if (r.wavelengthCount >= 2) {
    if (storeCount) out.SpectrumCount = r.validWindows;
    out.HasFullRange = dm.GetTimeSpectrumCond().WindowsFlag;
  } else {
    out.SpectrumCount = 0;
  }
  return r.wavelengthCount;
}

void ClearSpectra(CDataManager& dm) {
  dm.VisitTimeSpectra([](CTimeSpectrumData& d) { d.Clear(); });
}

}  // namespace

// Members are initialised in the order of their declaration: the services are copied before hooks
// is moved from, and m_Host is filled before m_Background reads it.
LifetimeViewTools::LifetimeViewTools(LifetimeToolsHooks hooks)
    : m_Services(hooks.services),
      m_Host(std::move(hooks)),
      m_Background({m_Host.data, m_Host.decayGraph, m_Host.selected, m_Host.redraw, {}, m_Host.owner, m_Host.widget}) {}

LifetimeViewTools::~LifetimeViewTools() = default;

// Without a main frame service, or while it returns no window, the message is dropped.
void LifetimeViewTools::SendToFrame(uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  if (!m_Services.mainFrame) return;
  if (plat::HWND frame = m_Services.mainFrame()) plat::SendMessage(frame, msg, w, l);
}

// The decay list is visited outside and the spectra inside, so both stay held while the inputs
// point into the profiles.
int LifetimeViewTools::MakeTimeResolvedSpectra(int storeCount) {
  CDataManager& dm = *m_Host.data;
  return dm.VisitLifetimeProfiles([&](const auto& decays) {
    return dm.VisitTimeSpectra([&](CTimeSpectrumData& out) { return StoreTimeSpectra(dm, decays, out, storeCount); });
  });
}

// Clearing comes before the build because the build writes only valid windows: after a change from
// 5 windows to 3, slots 3 and 4 would otherwise keep their old curves. The frame is told last,
// when the new spectra are in place.
void LifetimeViewTools::RebuildTimeSpectrum() {
  UpdateTimeWindowCursors(m_bMarkersShown);
  ClearSpectra(*m_Host.data);
  MakeTimeResolvedSpectra(1);
  SendToFrame(WM_SPECT_VIEW_REFRESH, 0, 0);
}

// The background dialog is closed before the cursors are updated, because
// UpdateTimeWindowCursors() asks whether it is open when it picks among cursors 0 to 7.
void LifetimeViewTools::ShowTimeWindowMarkers(int show) {
  m_Background.ApplyAndClose();
  m_bMarkersShown = show ? 1 : 0;
  UpdateTimeWindowCursors(m_bMarkersShown);
  if (m_Host.updateControls) m_Host.updateControls();
}

void LifetimeViewTools::MoveTimeWindowMarker(int edge, int window) {
  const CTimeSpectrumCond& c = m_Host.data->GetTimeSpectrumCond();
  // A window's end is the start of the next one: edge 1 of window 2 is boundary 3, cursor 11,
  // while edge 0 is boundary 2, cursor 10.
  const int b = window + (edge == 1 ? 1 : 0);
  if (b < 0 || b > CTimeSpectrumCond::kMaxWindows) return;
  CStcGraph& g = *m_Host.decayGraph;
  // A marker past the windows in use is still placed, but hidden.
  PlaceGraphCursor(g, kFirstMarker + b, c.Boundary[static_cast<std::size_t>(b)] * c.XUnit,
                   m_bMarkersShown && b <= c.SpectruNum);
  g.Invalidate();
}

// Sets the visibility of the whole cursor set: n windows have n + 1 boundaries, so 3 windows show
// cursors 8 to 11 and hide 12 to 18. When the markers are shown, the record's spectrum count also
// becomes n, before any spectrum is built.
void LifetimeViewTools::UpdateTimeWindowCursors(int show) {
  const CTimeSpectrumCond& c = m_Host.data->GetTimeSpectrumCond();
  CStcGraph& g = *m_Host.decayGraph;
  const int n = std::clamp(c.SpectruNum, 0, CTimeSpectrumCond::kMaxWindows);
  if (show) m_Host.data->VisitTimeSpectra([n](CTimeSpectrumData& d) { d.SpectrumCount = n; });
  for (int b = 0; b <= CTimeSpectrumCond::kMaxWindows; ++b) {
    m_nMarkerCursorId[static_cast<std::size_t>(b)] = kFirstMarker + b;
    PlaceGraphCursor(g, kFirstMarker + b, c.Boundary[static_cast<std::size_t>(b)] * c.XUnit, show && b <= n);
  }
  const bool bg = m_Background.IsOpen();
  const bool autoMode = m_Background.Mode() == 1;
  for (int k = 0; k < 8; ++k) {
    bool on = false;
    // The markers displace cursors 0 to 7. Without them, an open background dialog gets 4 and 5 in
    // mode 1 or 6 and 7 in other modes; with the dialog closed, 0 to 3 are back.
    if (!show) on = bg ? (autoMode ? (k == 4 || k == 5) : (k == 6 || k == 7)) : k < 4;
    g.SetCursorVisible(k, on ? 1 : 0);
  }
  g.Invalidate();
}

// Moves the visible markers to their boundaries again and leaves cursors 0 to 7 and the spectrum
// count alone, unlike UpdateTimeWindowCursors().
void LifetimeViewTools::PlaceTimeWindowMarkers() {
  if (!m_bMarkersShown) return;
  const CTimeSpectrumCond& c = m_Host.data->GetTimeSpectrumCond();
  CStcGraph& g = *m_Host.decayGraph;
  const int n = std::clamp(c.SpectruNum, 0, CTimeSpectrumCond::kMaxWindows);
  for (int b = 0; b <= n; ++b)
    PlaceGraphCursor(g, kFirstMarker + b, c.Boundary[static_cast<std::size_t>(b)] * c.XUnit, true);
  g.Invalidate();
}

void LifetimeViewTools::DragTimeWindowMarker(int cursor, double value) {
  const int b = cursor - kFirstMarker;
  // This writes the limited value into the data manager's condition; a negative edge means that
  // the cursor is no marker in use and nothing was changed.
  const auto [edge, window] = tres::DragBoundary(*m_Host.data->EditTimeSpectrumCond(), b, value);
  if (edge < 0) return;
  const CTimeSpectrumCond& c = m_Host.data->GetTimeSpectrumCond();
  CStcGraph& g = *m_Host.decayGraph;
  // The cursor is put back at the stored boundary, not at the mouse value, so a drag beyond a
  // neighbour stops at that neighbour.
  PlaceGraphCursor(g, cursor, c.Boundary[static_cast<std::size_t>(b)] * c.XUnit, true);
  g.Invalidate();
  m_bMarkerMoved = 1;
  SendToFrame(WM_TRES_MARKER_DRAGGED, static_cast<plat::WPARAM>(edge), window);
}

void LifetimeViewTools::OnLButtonUp() {
  if (!m_bMarkerMoved) return;
  // The flag is reset first, so one drag gives one rebuild, and a later click that moves no marker
  // gives none.
  m_bMarkerMoved = 0;
  ClearSpectra(*m_Host.data);
  MakeTimeResolvedSpectra(1);
  SendToFrame(WM_SPECT_VIEW_REFRESH, 0, 0);
}

// Nothing is cleared beforehand, and with storeCount 0 the count of windows survives as long as
// there are two wavelengths. The frame hears of it only if there is something to show, and gets
// wParam 1 where the other rebuilds send 0.
void LifetimeViewTools::RebuildForMeasurement() {
  MakeTimeResolvedSpectra(0);
  const bool made = m_Host.data->VisitTimeSpectra(
      [](const CTimeSpectrumData& d) { return d.SpectrumCount > 0 || d.HasFullRange != 0; });
  if (made) SendToFrame(WM_SPECT_VIEW_REFRESH, 1, 0);
}

void LifetimeViewTools::RebuildAfterDelete() {
  // Fewer than two wavelengths make no spectrum: the old ones go, as when
  // one decay is left.
  if (MakeTimeResolvedSpectra(1) >= 2) {
    SendToFrame(WM_SPECT_VIEW_UPDATE_SERIES, 0, 0);
    return;
  }
  ClearTimeSpectra();
}

void LifetimeViewTools::ClearTimeSpectra() {
  // The frame is told before the record is emptied, the reverse of the rebuild order.
  SendToFrame(WM_SPECT_VIEW_CLEAR, 0, 0);
  ClearSpectra(*m_Host.data);
}

void LifetimeViewTools::MapMessages() {
  m_Background.MapMessages(*m_Host.map);
  // Wraps a handler for the map: it runs inside Guarded() and the message is answered with 0. The
  // wrapper holds this, so the map must not deliver these messages once the tools are gone.
  auto call = [this](auto f) {
    return [this, f](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
      plat::Guarded([&] { f(this, w, l); });
      return 0;
    };
  };
  m_Host.map->OnCommand(kPrintCommand, [this] { OnFilePrint(); })
      .OnCommand(kPreviewCommand, [this] { OnFilePrintPreview(); })
      .On(WM_TRES_REBUILD, call([](LifetimeViewTools* t, plat::WPARAM, plat::LPARAM) { t->RebuildTimeSpectrum(); }))
      .On(WM_TRES_DATA_CHANGED,
          call([](LifetimeViewTools* t, plat::WPARAM, plat::LPARAM) { t->RebuildTimeSpectrum(); }))
      .On(WM_TRES_WINDOWS_CHANGED,
          call([](LifetimeViewTools* t, plat::WPARAM, plat::LPARAM) { t->RebuildTimeSpectrum(); }))
      .On(WM_TRES_MOVE_MARKER, call([](LifetimeViewTools* t, plat::WPARAM w, plat::LPARAM l) {
            // wParam is the edge and lParam the window, the same layout as the drag report sent to
            // the frame.
            t->MoveTimeWindowMarker(static_cast<int>(w), static_cast<int>(l));
          }))
      .On(WM_TRES_DIALOG_OPENED,
          call([](LifetimeViewTools* t, plat::WPARAM, plat::LPARAM) { t->ShowTimeWindowMarkers(1); }))
      .On(WM_TRES_DIALOG_CLOSED,
          call([](LifetimeViewTools* t, plat::WPARAM, plat::LPARAM) { t->ShowTimeWindowMarkers(0); }));
}

// The printing flag is up both while the content is gathered and while the pages are drawn, and
// both graphs are repainted once it is down. A missing stage service counts as not connected.
int LifetimeViewTools::PrintTo(QPagedPaintDevice& device) {
  if (m_Services.setPrinting) m_Services.setPrinting(1);
  const bool stage = m_Services.stageConnected && m_Services.stageConnected();
  const lifeprint::PrintOutcome out =
      lifeprint::PrintPages(device, lifeprint::BuildPrintContent(m_Host.printSource(), m_PrintRequest, stage));
  if (m_Services.setPrinting) m_Services.setPrinting(0);
  m_Host.decayGraph->Invalidate();
  m_Host.residualGraph->Invalidate();
  return out.pages;
}

void LifetimeViewTools::OnFilePrint() {
  widgets::RunPrint(m_Host.widget, {[this](QPrinter& p) { PrintTo(p); }, {}});
}

void LifetimeViewTools::OnFilePrintPreview() {
  widgets::RunPrintPreview(m_Host.widget, m_Host.frame ? m_Host.frame() : nullptr,
                           {[this](QPrinter& p) { PrintTo(p); }, {}});
}

int LifetimeViewTools::OnReportSelect(const std::function<int(plat::ui::Dialog&)>& run) {
  const int rc = lifeprint::ChooseReportDecay(*m_Host.data, m_PrintRequest, m_Host.widget, run);
  // Only an accepted report of kind 0 with a chosen decay moves the view's selection; the other
  // reports leave it where it is.
  if (rc == plat::IDOK && m_PrintRequest.reportKind == 0 && m_PrintRequest.reportProfile >= 0)
    plat::SendMessage(m_Host.owner, WM_SELECT_LIST_ITEM, 0, m_PrintRequest.reportProfile);
  return rc;
}

// Cursors from 8 up are taken here even if the drag is refused; lower ones go to the background
// tool, whose answer tells the view whether to handle the cursor itself.
bool LifetimeViewTools::CursorDragged(int n, double value) {
  if (n >= kFirstMarker) {
    DragTimeWindowMarker(n, value);
    return true;
  }
  return m_Background.CursorDragged(n, value);
}
