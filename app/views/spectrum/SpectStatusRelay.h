#pragma once
// The scan "Status" window of the main frame: placed when a measurement
// starts, shown and updated by the progress of a spectrum scan, hidden when
// the measurement ends. It sits in front of the frame's own handlers of
// these messages, which run afterwards as before. UI thread only.
#include <QPoint>
#include <QSize>
#include <functional>

#include "app/messages/MeasType.h"
#include "app/views/spectrum/SpectDialogs.h"
#include "platform/ui/message_map.h"

class CSpectStatusRelay {
 public:
  using Next = std::function<plat::LRESULT(plat::WPARAM, plat::LPARAM)>;
  struct FrameHandlers {
    Next started, progress, finished, failed;
  };
  // Where the window opens (the top-left of a window of this size) and
  // where it is kept when it goes (the frame's rule and settings).
  struct Placement {
    std::function<QPoint(QSize)> open;
    std::function<void(QPoint)> keep;
  };

  // progress reads the worker's latest record (under the worker's lock).
  CSpectStatusRelay(QWidget* frame, std::function<SpectProgress()> progress, Placement placement = {});
  // Gives the frame's map its own handlers back.
  ~CSpectStatusRelay();
  CSpectStatusRelay(const CSpectStatusRelay&) = delete;
  CSpectStatusRelay& operator=(const CSpectStatusRelay&) = delete;
  void Install(plat::ui::MessageMap& frameMap, FrameHandlers next);
  CSpectProgressDlg& Dialog() { return m_Dlg; }
  // MeasType values of the spectrum scans.
  static bool IsScan(plat::LPARAM type) { return type == MEAS_TYPE_SPECTRUM || type == MEAS_TYPE_SM_SPECTRUM; }

 private:
  void Place();
  void Hide();
  plat::ui::MessageMap* m_Map = nullptr;
  FrameHandlers m_Next;
  std::function<SpectProgress()> m_Progress;
  Placement m_Placement;
  CSpectProgressDlg m_Dlg;
};
