// What the device context paints, against what the painter alone paints.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/widgets/dc.h"
#include "qt_env.h"

namespace {

struct Stroke {
  const char* name;
  QImage::Format format;
  Qt::PenCapStyle cap;
  QRect clip;     // empty: none
  QPoint offset;  // the painter's translation
};

// The polyline drawn through the context and by the painter itself on two
// images alike; the count of pixels that differ.
int Differing(const std::vector<QPoint>& line, const Stroke& s, QSize size) {
  QImage images[2];
  for (int k = 0; k < 2; ++k) {
    QImage& img = images[k];
    img = QImage(size, s.format);
    img.fill(s.format == QImage::Format_ARGB32_Premultiplied ? Qt::transparent : Qt::white);
    QPainter p(&img);
    CDC dc(p, DcKind::Memory);
    QPen pen = CDC::SolidPen(RGB(200, 30, 30), 0);
    pen.setCapStyle(s.cap);
    dc.SelectPen(pen);
    p.translate(s.offset);
    if (!s.clip.isEmpty()) p.setClipRect(s.clip);
    if (k == 0)
      dc.Polyline(line.data(), static_cast<int>(line.size()));
    else
      p.drawPolyline(line.data(), static_cast<int>(line.size()));
  }
  int differ = 0;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      if (images[0].pixel(x, y) != images[1].pixel(x, y)) ++differ;
  return differ;
}

std::string Show(const std::vector<QPoint>& line) {
  std::ostringstream s;
  for (const QPoint& p : line) s << "(" << p.x() << "," << p.y() << ") ";
  return s.str();
}

const Stroke kStrokes[] = {
    {"graph pen", QImage::Format_RGB32, Qt::FlatCap, {}, {0, 0}},
    {"layer image", QImage::Format_ARGB32_Premultiplied, Qt::FlatCap, {}, {0, 0}},
    {"square caps, clipped", QImage::Format_RGB32, Qt::SquareCap, QRect(3, 3, 14, 14), {0, 0}},
    {"a band of clip, shifted", QImage::Format_RGB32, Qt::FlatCap, QRect(0, 5, 30, 5), {2, -3}},
    {"plain ARGB, shifted", QImage::Format_ARGB32, Qt::SquareCap, {}, {-1, 2}},
};

// Many points per pixel column, up and down, repeated, some off the image,
// columns skipped and revisited: every such line paints what the painter
// alone paints, pixel for pixel.
TEST(DcPolyline, DenseColumnsPaintWhatThePainterPaints) {
  std::mt19937 rng(7);
  for (const Stroke& s : kStrokes) {
    int failures = 0;
    for (int trial = 0; trial < 20000 && failures < 3; ++trial) {
      const QSize size(16 + trial % 5 * 3, 16 + trial % 7 * 4);
      std::vector<QPoint> line;
      const int n = 2 + static_cast<int>(rng() % 90);
      int x = static_cast<int>(rng() % 20) - 2;
      const int span = 1 + static_cast<int>(rng() % (10 + size.height()));
      const int base = static_cast<int>(rng() % 20) - 4;
      for (int k = 0; k < n; ++k) {
        if (rng() % 4 == 0) x += 1 + (rng() % 3 == 0 ? static_cast<int>(rng() % 4) : 0);
        if (rng() % 17 == 0) x -= 1;
        line.emplace_back(x, base + static_cast<int>(rng() % span) - (rng() % 11 == 0 ? 8 : 0));
        if (rng() % 9 == 0) line.push_back(line.back());
      }
      const int differ = Differing(line, s, size);
      if (differ != 0) ++failures;
      EXPECT_EQ(differ, 0) << s.name << ": " << Show(line);
    }
  }
}

// Noisy decays on a logarithmic axis, 8192 points over a few hundred
// columns, as the decay graph draws them.
TEST(DcPolyline, NoisyDecaysPaintWhatThePainterPaints) {
  std::mt19937 rng(3);
  const QSize size(420, 260);
  for (const Stroke& s : kStrokes) {
    for (int curve = 0; curve < 6; ++curve) {
      std::vector<QPoint> line;
      const double tau = 40.0 + 150.0 * curve;
      for (int k = 0; k < 8192; ++k) {
        const double t = k - 400.0;
        const double mean = 3.0 + (t < 0 ? 1e4 * std::exp(-t * t / 2000.0) : 1e4 * std::exp(-t / tau));
        const double counts = std::poisson_distribution<int>(mean)(rng);
        const double log = counts > 0 ? std::log10(counts) : -1.0;
        line.emplace_back(10 + k * 400 / 8192, 250 - static_cast<int>(log * 52.0));
      }
      EXPECT_EQ(Differing(line, s, size), 0) << s.name << ", decay " << curve;
    }
  }
}

}  // namespace
