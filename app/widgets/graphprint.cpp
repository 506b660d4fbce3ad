/*
 * Converts cursor values to page pixels, lends them to the graph's cursors for a single Draw call
 * and then resets them.
 */
#include "app/widgets/graphprint.h"

#include <cmath>

namespace widgets {

std::optional<int> PrintCursorPixel(double value, double xMin, double xMax, int usable) {
  // Written as a negation so that a NaN limit is refused too.
  if (!(xMax > xMin) || !std::isfinite(value)) return std::nullopt;
  const double span = xMax - xMin;
  if (!std::isfinite(span)) return std::nullopt;
  // Value 15 on a range of 10 to 30 with usable 400 gives 5 / 20 x 400 = pixel 100.
  const double pixel = std::fabs(value - xMin) / span * usable;
  if (!std::isfinite(pixel) || pixel > 1e9) return std::nullopt;
  return static_cast<int>(pixel);
}

std::vector<int> PrintGraph(CDC& dc, CGraph2D& graph, const RECT& r, const std::vector<PrintedCursor>& cursors,
                            int inset) {
  const double xMin = graph.GetAxisMin(0), xMax = graph.GetAxisMax(0);
  std::vector<int> pixels;
  pixels.reserve(cursors.size());
  for (const PrintedCursor& c : cursors) {
    pixels.push_back(PrintCursorPixel(c.value, xMin, xMax, r.Width() - inset).value_or(-1));
    if (CPixelCursor* cursor = graph.FindCursor(c.id)) cursor->m_nPrintPos = pixels.back();
  }
  graph.Draw(dc, r);
  for (const PrintedCursor& c : cursors)
    if (CPixelCursor* cursor = graph.FindCursor(c.id)) cursor->m_nPrintPos = -1;
  return pixels;
}

}  // namespace widgets
