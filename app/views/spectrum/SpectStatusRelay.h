#pragma once
// The scan "Status" window of the main frame: placed when a measurement
// starts, shown and updated by the progress of a spectrum scan, hidden when
// the measurement ends. It sits in front of the frame's own handlers of
// these messages, which run afterwards as before. UI thread only.
#include <functional>

#include "app/views/spectrum/SpectDialogs.h"
#include "platform/ui/message_map.h"

class CSpectStatusRelay {
 public:
  using Next = std::function<plat::LRESULT(plat::WPARAM, plat::LPARAM)>;
  struct FrameHandlers {
    Next started, progress, finished, failed;
  };

  // progress reads the worker's latest record (under the worker's lock).
  CSpectStatusRelay(QWidget* frame, std::function<SpectProgress()> progress);
  // Gives the frame's map its own handlers back.
  ~CSpectStatusRelay();
  CSpectStatusRelay(const CSpectStatusRelay&) = delete;
  CSpectStatusRelay& operator=(const CSpectStatusRelay&) = delete;
  void Install(plat::ui::MessageMap& frameMap, FrameHandlers next);
  CSpectProgressDlg& Dialog() { return m_Dlg; }
  // MeasType values of the spectrum scans.
  static bool IsScan(plat::LPARAM type) { return type == 0 || type == 5; }

 private:
  void Place();
  QWidget* m_Frame;
  plat::ui::MessageMap* m_Map = nullptr;
  FrameHandlers m_Next;
  std::function<SpectProgress()> m_Progress;
  CSpectProgressDlg m_Dlg;
};
