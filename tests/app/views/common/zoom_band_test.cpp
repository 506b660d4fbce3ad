// The rubber band of the views' graphs, on the lifetime decay graph's cases.
#include <gtest/gtest.h>

#include <optional>

#include "app/views/common/MeasViewBase.h"

namespace {

TEST(LifetimeZoom, BandToRanges) {
  const RECT plot{100, 10, 500, 210};
  const views::AxisRanges shown{0, 40, 0, 4};
  struct Case {
    QPoint a, b;
    bool linear;
    std::optional<views::AxisRanges> want;
  };
  const Case cases[] = {
      // Log axis: the y values are decades and come back as counts.
      {{200, 60}, {300, 110}, false, views::AxisRanges{10, 20, 100, 1000}},
      {{300, 110}, {200, 60}, false, views::AxisRanges{10, 20, 100, 1000}},
      {{200, 60}, {300, 110}, true, views::AxisRanges{10, 20, 2, 3}},
      {{200, 60}, {200, 110}, false, std::nullopt},
      {{200, 60}, {300, 60}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto z = views::ZoomToBand(plot, c.a, c.b, shown, c.linear);
    ASSERT_EQ(z.has_value(), c.want.has_value());
    if (!z) continue;
    EXPECT_DOUBLE_EQ(z->xMin, c.want->xMin);
    EXPECT_DOUBLE_EQ(z->xMax, c.want->xMax);
    EXPECT_NEAR(z->yMin, c.want->yMin, 1e-9);
    EXPECT_NEAR(z->yMax, c.want->yMax, 1e-9);
  }
  // Spans below 1e-7 do not zoom.
  EXPECT_FALSE(views::ZoomToBand(plot, {100, 10}, {101, 210}, {0, 1e-6, 0, 4}, true));
}

}  // namespace
