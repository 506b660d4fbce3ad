/*
 * Sets up graphs for the measurement views: owner and right-click message at construction, then
 * scale, cursors and x range on request. BandZoom only computes the new ranges and leaves applying
 * them to the caller.
 */
#include "app/views/common/GraphPane.h"

#include <algorithm>

#include "app/data/SettingRecords.h"
#include "app/messages/Messages.h"

namespace views {

GraphPane::GraphPane(QWidget* parent, plat::HWND owner, Menu menu) : CStcGraph(parent), m_Menu(menu) {
  SetOwner(owner);
  m_nRClickMsg = menu == Menu::Copy ? static_cast<int>(WM_SHOW_CONTEXT_MENU) : -1;
}

void GraphPane::TakeScale(const CGraphScaleData& scale) {
  m_Graph.SetBackColor(scale.Color);
  m_Graph.m_dOffset = scale.Offset;
}

std::optional<AxisRanges> GraphPane::BandZoom(POINT a, POINT b, bool linear) const {
  const std::optional<AxisRanges> shown = ShownRanges(m_Graph);
  if (!shown) return std::nullopt;
  return ZoomToBand(m_Graph.m_PlotRect, {a.x, a.y}, {b.x, b.y}, *shown, linear);
}

int AddGraphCursor(CStcGraph& graph, int direction, COLORREF colour, bool shown) {
  graph.m_CursorIds.push_back(static_cast<unsigned>(graph.m_Graph.AddCursor(direction)));
  // Ids are appended, so the first cursor of a graph is number 0 and the next 1.
  const int n = static_cast<int>(graph.m_CursorIds.size()) - 1;
  graph.SetCursorColor(n, colour);
  graph.SetCursorVisible(n, shown ? 1 : 0);
  return n;
}

void PlaceXRange(CGraph2D& graph, const std::vector<double>* optimizeTo, bool autoX, double fixedMin, double fixedMax) {
  // An empty curve falls through to the scale's own settings, because minmax_element would give
  // end iterators that must not be read. Both explicit ranges switch the automatic mode off.
  if (optimizeTo != nullptr && !optimizeTo->empty()) {
    const auto [lo, hi] = std::minmax_element(optimizeTo->begin(), optimizeTo->end());
    graph.m_bAutoX = 0;
    graph.m_dFixedXMin = *lo;
    graph.m_dFixedXMax = *hi;
  } else if (autoX) {
    graph.m_bAutoX = 1;
  } else {
    graph.m_bAutoX = 0;
    graph.m_dFixedXMin = fixedMin;
    graph.m_dFixedXMax = fixedMax;
  }
}

}  // namespace views
