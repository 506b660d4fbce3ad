// The lifetime view's tools, kept apart from its window: the background
// dialog's owner side, the time-resolved spectrum markers on the decay
// graph, and printing. The view holds one and forwards its handlers here.
#pragma once

#include <functional>
#include <memory>

#include "app/views/lifetime/LifetimeBackground.h"

class CLifetimeMeasView;

// What the tools need of the program beyond the view; the shell sets them.
struct LifetimeToolServices {
  std::function<plat::HWND()> mainFrame;  // receives the time-resolved spectrum reports
  std::function<bool()> stageConnected;   // the XY stage is connected
  std::function<void(int)> setPrinting;   // the application's printing flag
};

class LifetimeViewTools {
 public:
  explicit LifetimeViewTools(CLifetimeMeasView& view);
  ~LifetimeViewTools();

  // The view's message map gets the tools' messages.
  void MapMessages();
  // A dragged graph cursor that belongs to the tools (4 and up); false for
  // the fit-range cursors.
  bool CursorDragged(int n, double value);

  LifetimeBackground& Background() { return m_Background; }
  LifetimeToolServices m_Services;

 private:
  CLifetimeMeasView& m_View;
  LifetimeBackground m_Background;
};
