#pragma once
// Printing a graph, one way for every view: its vertical cursors are placed
// for the printer page and the graph draws itself, axes, tick labels and
// corner texts included, into a rectangle of a printer context.
#include <optional>
#include <vector>

#include "app/widgets/dc.h"
#include "app/widgets/graph2d.h"

namespace widgets {

// Printer pixel of a vertical cursor at value, counted from the plot's left
// edge: |value - xMin| / (xMax - xMin) x usable. None when the range has no
// width (a single point, or no data: xMin is then above xMax) or the result
// is no pixel.
std::optional<int> PrintCursorPixel(double value, double xMin, double xMax, int usable);

struct PrintedCursor {
  int id = 0;          // the graph's cursor id
  double value = 0.0;  // its x value
};

// Draws graph into r of a printer context. Each cursor given is placed at
// its printer pixel over the x range the graph shows, r's width less inset
// being the width the cursors spread over; one without a pixel is placed by
// the graph from its value. The print places are cleared afterwards, so the
// screen never sees them. Returns the pixel each cursor was given, -1 for
// one placed by the graph.
std::vector<int> PrintGraph(CDC& dc, CGraph2D& graph, const RECT& r, const std::vector<PrintedCursor>& cursors,
                            int inset);

}  // namespace widgets
