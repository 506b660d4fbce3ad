#pragma once
// The main frame's part in the time-resolved spectra: the time-window
// window of command 1014, and the messages between it, the lifetime view
// and the spectrum view. The lifetime view is reached by the same messages
// sent on to it; the spectrum view by its entry points (also for the
// emission adjustment of Easy Measurement). UI thread only.
#include <functional>
#include <memory>

#include "app/data/DataManager.h"
#include "app/views/spectrum/TimeSpectrumDlg.h"
#include "platform/ui/docview.h"
#include "platform/ui/message_map.h"

class CSpectMeasView;

class CTimeSpectrumRelay {
 public:
  static constexpr int kCommand = 1014;
  struct Views {
    std::function<plat::ui::View*()> lifetime;  // null when not open
    std::function<plat::ui::View*()> spectrum;
  };

  // frame is the window that owns the dialog; frameWindow receives its messages.
  CTimeSpectrumRelay(CDataManager& data, QWidget* frame, plat::HWND frameWindow, Views views);
  // Leaves handlers in the frame's map that do nothing, so that a late
  // message finds no dead relay.
  ~CTimeSpectrumRelay();
  CTimeSpectrumRelay(const CTimeSpectrumRelay&) = delete;
  CTimeSpectrumRelay& operator=(const CTimeSpectrumRelay&) = delete;
  // Puts the message handlers into the frame's map; the frame runs
  // OnCommand for its command 1014, under its enable rule.
  void Install(plat::ui::MessageMap& frameMap);
  // Command 1014: creates the window when it has none and shows it; a new
  // window has the lifetime view show its time-window markers.
  void OnCommand();
  CTimeSpectrumDlg& Dialog() { return m_Dlg; }

 private:
  CSpectMeasView* Spectrum() const;
  void ToLifetime(uint32_t msg, plat::WPARAM w, plat::LPARAM l) const;

  CDataManager& m_Data;
  plat::ui::MessageMap* m_Map = nullptr;
  plat::HWND m_Frame;
  Views m_Views;
  CTimeSpectrumDlg m_Dlg;
};
