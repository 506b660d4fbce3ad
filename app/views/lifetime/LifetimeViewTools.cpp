#include "app/views/lifetime/LifetimeViewTools.h"

#include "app/views/lifetime/LifetimeMeasView.h"

LifetimeViewTools::LifetimeViewTools(CLifetimeMeasView& view)
    : m_View(view),
      m_Background({view.Data(),
                    &view.DecayGraph(),
                    [&view] { return view.SelectedIndex(); },
                    [&view] { view.RedrawAll(); },
                    {},
                    view.GetSafeHwnd(),
                    &view}) {}

LifetimeViewTools::~LifetimeViewTools() = default;

void LifetimeViewTools::MapMessages() { m_Background.MapMessages(m_View.Map()); }

bool LifetimeViewTools::CursorDragged(int n, double value) { return m_Background.CursorDragged(n, value); }
