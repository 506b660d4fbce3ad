/*
 * Shows the scan progress window by standing in front of the frame's four measurement messages.
 * Started moves the window, progress fills and shows it, finished and failed hide it. Each message
 * then goes on to the handler given to Install, whose result is returned, or 0 without one.
 */
#include "app/views/spectrum/SpectStatusRelay.h"

#include "app/messages/Messages.h"

CSpectStatusRelay::CSpectStatusRelay(QWidget* frame, std::function<SpectProgress()> progress, Placement placement)
    : m_Progress(std::move(progress)), m_Placement(std::move(placement)), m_Dlg(frame) {
  m_Dlg.hide();
}

CSpectStatusRelay::~CSpectStatusRelay() {
  // Without Install there is nothing to give back. The map must outlive this object, because it is
  // written to here.
  if (m_Map == nullptr) return;
  const auto keep = [](const Next& n) {
    return [n](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT { return n ? n(w, l) : 0; };
  };
  m_Map->On(WM_MEAS_STARTED, keep(m_Next.started));
  m_Map->On(WM_MEAS_PROGRESS, keep(m_Next.progress));
  m_Map->On(WM_MEAS_FINISHED, keep(m_Next.finished));
  m_Map->On(WM_MEAS_FAILED, keep(m_Next.failed));
}

void CSpectStatusRelay::Place() {
  if (m_Placement.open) m_Dlg.move(m_Placement.open(m_Dlg.frameGeometry().size()));
}

void CSpectStatusRelay::Hide() {
  // Where the operator left it is where the next scan opens it.
  if (m_Dlg.isVisible() && m_Placement.keep) m_Placement.keep(m_Dlg.pos());
  m_Dlg.hide();
}

void CSpectStatusRelay::Install(plat::ui::MessageMap& map, FrameHandlers next) {
  m_Map = &map;
  m_Next = next;
  map.On(WM_MEAS_STARTED, [this, n = next.started](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
    if (IsScan(l)) Place();
    return n ? n(w, l) : 0;
  });
  map.On(WM_MEAS_PROGRESS, [this, n = next.progress](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
    if (IsScan(l) && m_Progress) {
      m_Dlg.UpdateProgress(m_Progress());
      if (m_Dlg.isHidden()) m_Dlg.show();
    }
    return n ? n(w, l) : 0;
  });
  // The message type is not tested here: Hide keeps a position only while the window is visible,
  // so the end of another measurement stores nothing.
  const auto end = [this](const Next& n) {
    return [this, n](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
      Hide();
      return n ? n(w, l) : 0;
    };
  };
  map.On(WM_MEAS_FINISHED, end(next.finished));
  map.On(WM_MEAS_FAILED, end(next.failed));
}
