/*
 * Connects the time-window dialog, the lifetime view and the spectrum view through messages
 * handled in the main frame's map. The constructor gives the dialog callbacks into the data
 * manager, so the dialog reads and edits settings and window boundaries without knowing where they
 * are kept. Install then registers handlers that pass messages on to the lifetime view, call the
 * spectrum view directly, or update dialog rows. Views are looked up at the moment of use and may
 * be absent, in which case that part of the work is skipped. The handlers capture this, so the map
 * has to outlive the relay, whose destructor replaces them.
 */
#include "app/views/spectrum/TimeSpectrumRelay.h"

#include "app/messages/Messages.h"
#include "app/views/spectrum/SpectMeasView.h"

CTimeSpectrumRelay::CTimeSpectrumRelay(CDataManager& data, QWidget* frame, plat::HWND frameWindow, Views views)
    : m_Data(data), m_Frame(frameWindow), m_Views(std::move(views)), m_Dlg(frame) {
  CTimeSpectrumDlg::Services s;
  s.mainWindow = [this] { return m_Frame; };
  s.lifetimeAxes = [this] {
    std::vector<std::vector<double>> axes;
    // The time axes are copied inside the visit, so the returned vectors do not depend on the
    // profiles afterwards.
    m_Data.VisitLifetimeProfiles([&axes](const auto& decays) {
      for (const CLifetimeProfData& p : decays) axes.push_back(p.Time);
    });
    return axes;
  };
  s.unitMode = [this] { return m_Data.GetSettings().XUnitMode; };
  s.correctionShown = [this] { return m_Data.GetSettings().TRspectacorrectiondisplay; };
  s.correction = [this] { return m_Data.GetSettings().TRspectacorrection; };
  // The flag is kept in two places, the settings and the window condition, and both are written
  // here. The correction callback above reads only the settings copy, so writing just one would
  // let them disagree.
  s.setCorrection = [this](int on) {
    m_Data.EditSettings()->TRspectacorrection = on;
    m_Data.EditTimeSpectrumCond()->TRspectacorrection = on;
  };
  s.showSpectra = [this] { m_Data.SetTimeSpectrumHidden(0); };
  m_Dlg.SetServices(std::move(s));
  // In the edit callback the temporary returned by EditTimeSpectrumCond lives until the full
  // expression ends, and so until fn has returned. References to the condition must not be kept
  // beyond fn.
  m_Dlg.SetCondition(
      {[this]() -> const CTimeSpectrumCond& { return m_Data.GetTimeSpectrumCond(); },
       [this](const std::function<void(CTimeSpectrumCond&)>& fn) { fn(*m_Data.EditTimeSpectrumCond()); }});
}

// Null when no callback was supplied, when the view is not open, and also when the open view is of
// another type, so callers test the result each time.
CSpectMeasView* CTimeSpectrumRelay::Spectrum() const {
  return m_Views.spectrum ? dynamic_cast<CSpectMeasView*>(m_Views.spectrum()) : nullptr;
}

void CTimeSpectrumRelay::ToLifetime(uint32_t msg, plat::WPARAM w, plat::LPARAM l) const {
  if (plat::ui::View* v = m_Views.lifetime ? m_Views.lifetime() : nullptr)
    plat::SendMessage(v->GetSafeHwnd(), msg, w, l);
}

void CTimeSpectrumRelay::OnCommand() {
  // Read before Open, which creates the window; afterwards a new window could not be told from one
  // that was only raised.
  const bool opening = !m_Dlg.HasWindow();
  m_Dlg.Open();
  // A new window: the lifetime view shows the markers of its boundaries.
  if (opening) ToLifetime(WM_TRES_DIALOG_OPENED, 0, 0);
}

namespace {
// Has to list each message that Install registers. One left out would keep its handler, with a
// captured this, after the relay is destroyed.
constexpr uint32_t kFrameMessages[] = {WM_TRES_REBUILD,           WM_TRES_MOVE_MARKER,     WM_TRES_MARKER_DRAGGED,
                                       WM_TRES_DATA_CHANGED,      WM_TRES_WINDOWS_CHANGED, WM_TRES_DIALOG_CLOSED,
                                       WM_SPECT_VIEW_REFRESH,     WM_SPECT_VIEW_CLEAR,     WM_SPECT_VIEW_UPDATE_SERIES,
                                       WM_SPECT_VIEW_REFRESH_LIST};
}  // namespace

CTimeSpectrumRelay::~CTimeSpectrumRelay() {
  if (m_Map == nullptr) return;
  for (uint32_t m : kFrameMessages) m_Map->On(m, [](plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return 0; });
}

void CTimeSpectrumRelay::Install(plat::ui::MessageMap& map) {
  m_Map = &map;
  map.On(WM_TRES_REBUILD, [this](plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
    // The argument is inverted: w == 1 passes 0, and any other w passes 1.
    if (CSpectMeasView* s = Spectrum()) s->ClearTimeResolvedSpectra(w != 1 ? 1 : 0);
    ToLifetime(WM_TRES_REBUILD, w, 0);
    // The view is looked up again because the message to the lifetime view ran in between, and the
    // earlier pointer is not relied on across it.
    if (CSpectMeasView* s = Spectrum()) s->RemoveTimeWindowSpectra();
    return 0;
  });
  map.On(WM_TRES_MOVE_MARKER, [this](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
    ToLifetime(WM_TRES_MOVE_MARKER, w, l);
    return 0;
  });
  map.On(WM_TRES_MARKER_DRAGGED, [this](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
    // l is the row and indexes the dialog's arrays, so anything outside 0 to kRows - 1 is dropped
    // before the narrowing cast. w == 1 means the window's end moved, any other value its start.
    if (l < 0 || l >= CTimeSpectrumDlg::kRows) return 0;
    const int row = static_cast<int>(l);
    if (w == 1)
      m_Dlg.UpdateRowFromEnd(row);
    else
      m_Dlg.UpdateRowFromStart(row);
    return 0;
  });
  map.On(WM_TRES_DATA_CHANGED, [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    ToLifetime(WM_TRES_DATA_CHANGED, 0, 0);
    m_Dlg.RefreshRows();
    return 0;
  });
  map.On(WM_TRES_WINDOWS_CHANGED, [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    // The old spectra are cleared first, so the lifetime view and then the refresh work on data
    // that no longer belongs to the previous windows.
    m_Data.VisitTimeSpectra([](CTimeSpectrumData& tres) { tres.Clear(); });
    ToLifetime(WM_TRES_WINDOWS_CHANGED, 0, 0);
    plat::SendMessage(m_Frame, WM_SPECT_VIEW_REFRESH, 0, 0);
    return 0;
  });
  map.On(WM_TRES_DIALOG_CLOSED, [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    ToLifetime(WM_TRES_DIALOG_CLOSED, 0, 0);
    if (CSpectMeasView* s = Spectrum()) plat::SendMessage(s->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
    return 0;
  });
  map.On(WM_SPECT_VIEW_REFRESH, [this](plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
    const bool hidden = m_Data.GetTimeSpectrumHidden() != 0;
    // The hidden flag suppresses only the window spectra. With it set and SpectrumCount at 3,
    // nothing is announced if HasFullRange is 0, but a full-range spectrum is still announced. The
    // result is carried out of the visit, so Announce runs after the visit has ended.
    const bool shown = m_Data.VisitTimeSpectra([hidden](const CTimeSpectrumData& tres) {
      return (!hidden && tres.SpectrumCount > 0) || tres.HasFullRange != 0;
    });
    CSpectMeasView* s = Spectrum();
    if (s != nullptr && shown) {
      m_Data.Announce(CDataManager::RecordGroup::kSpectrum,
                      CDataManager::kChangeData | (w == 1 ? CDataManager::kChangeFullRange : 0u));
    }
    return 0;
  });
  map.On(WM_SPECT_VIEW_CLEAR, [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    if (CSpectMeasView* s = Spectrum()) s->ClearTimeResolvedSpectra(1);
    return 0;
  });
  map.On(WM_SPECT_VIEW_UPDATE_SERIES, [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    if (CSpectMeasView* s = Spectrum()) s->UpdateAllSeries();
    return 0;
  });
  // Easy Measurement's emission adjustment changed the emission mode.
  map.On(WM_SPECT_VIEW_REFRESH_LIST, [this](plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    if (CSpectMeasView* s = Spectrum()) s->RestoreEmissionCursors();
    return 0;
  });
}
