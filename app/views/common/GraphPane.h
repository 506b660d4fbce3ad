#pragma once
// A graph of a measurement view. Its owner and its answer to a right click
// are given when it is built, so no view graph can be left without a
// decision on its menu; the scale, the rubber-band zoom and the cursors are
// set up the same way in every view.
#include <QWidget>
#include <optional>
#include <vector>

#include "app/views/common/MeasViewBase.h"
#include "app/widgets/stcgraph.h"

class CGraphScaleData;

namespace views {

class GraphPane final : public CStcGraph {
 public:
  // Copy: a right click asks the owner for the "Copy data" / "Copy image"
  // menu. None: the graph has no menu (residual graphs).
  enum class Menu { Copy, None };

  GraphPane(QWidget* parent, plat::HWND owner, Menu menu);

  Menu RightClickMenu() const { return m_Menu; }
  // The scale's background colour and y offset.
  void TakeScale(const CGraphScaleData& scale);
  // The ranges a rubber band from a to b zooms to: none while the shown
  // ranges are not known or the band is too small. Without linear the y
  // values are log10 of counts.
  std::optional<AxisRanges> BandZoom(POINT a, POINT b, bool linear) const;

 private:
  Menu m_Menu;
};

// Adds a cursor of direction (0 vertical, 1 horizontal) to graph with its
// colour and visibility; returns its number (its place in m_CursorIds).
int AddGraphCursor(CStcGraph& graph, int direction, COLORREF colour, bool shown = true);

// The x range a scale asks for: the extent of optimizeTo when given and not
// empty (the scale optimises to the shown curve), else automatic with autoX,
// else fixedMin..fixedMax.
void PlaceXRange(CGraph2D& graph, const std::vector<double>* optimizeTo, bool autoX, double fixedMin, double fixedMax);

}  // namespace views
