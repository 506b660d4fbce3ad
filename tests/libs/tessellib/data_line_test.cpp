// Data lines of a profile file read through the export, where the lines the
// save writes and every other form lie mixed: each point is what the reader's
// rules give with the runtime's strtod, bit for bit, and the count rules hold
// whichever way a line is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tessel_test_support.h"
#include "libs/tessellib/TesselLib.h"

using namespace tessel_test;

namespace {

struct Point {
  double x = 0.0, y = 0.0;
};

// One data line by the rules: one leading ';' and the quotes dropped, split
// at commas, the first token is x (times the unit's factor), the last is y.
Point Reference(std::string line, double xFactor) {
  if (!line.empty() && line.front() == ';') line.erase(0, 1);
  std::erase(line, '"');
  std::vector<std::string> tokens;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    tokens.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  Point p;
  p.x = std::strtod(tokens.front().c_str(), nullptr) * xFactor;
  if (tokens.size() > 1) p.y = std::strtod(tokens.back().c_str(), nullptr);
  return p;
}

std::string Header(std::size_t count, const std::string& unit) {
  std::string s = ";0,0,0,0\r\n;" + std::to_string(count) + ",0,3\r\n;2,0,\"" + unit + "\",\"\"\r\n";
  for (int i = 0; i < 15; ++i) s += ";0\r\n";
  return s;
}

// Lines as the save writes them, with every other form the reader takes
// between them.
std::vector<std::string> MixedLines() {
  const std::string longest = std::string(254, '0') + "7";
  const std::vector<std::string> others = {
      "1e3,2",
      "+1.5,2.25",
      ";1,2",
      "\"3\",\"4\"",
      "1,2,3",
      "7",
      ",2",
      "3,",
      "-,.",
      "1.2.3,4",
      "-0,-0.0000000000",
      "5.,.5",
      "-.5,-5.",
      "1e,1e+",
      "1.5E+010,2e-3",
      "12345678901234567890,1",
      "0.00000000000000000000001,1",
      "1234567.0000000000,9007199254740993",
      "0.1000000000000000055511151231257827,2",
      "1," + longest,
      longest,
  };
  std::mt19937_64 rng(38u);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<std::string> lines;
  char buf[128];
  for (std::size_t i = 0; i < 400; ++i) {
    const double x = static_cast<double>(i) * 0.0122;
    const double y = 10000.0 * unit(rng) * unit(rng);
    std::snprintf(buf, sizeof buf, "%.10f,%.10f", x, y);
    lines.emplace_back(buf);
    if (i % 16 == 5) lines.push_back(others[(i / 16) % others.size()]);
  }
  lines.insert(lines.end(), others.begin(), others.end());
  return lines;
}

std::string Join(const std::vector<std::string>& lines, std::size_t n, bool lastCrLf = true) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += lines[i];
    if (i + 1 < n || lastCrLf) s += "\r\n";
  }
  return s;
}

class DataLineTest : public TempDirTest {
 protected:
  void TearDown() override {
    TESSEL_Terminate();
    TempDirTest::TearDown();
  }
  // Loads text as a decay; the points on success.
  int Load(const std::string& text, std::vector<Point>& points) {
    const std::string path = Path("decay.dat");
    WriteFile(path, text);
    TESSEL_Initialize(1);
    const int r = TESSEL_LoadSingleProfile(path.c_str(), 0);
    points.clear();
    if (r != 1) return r;
    const int n = TESSEL_GetDataCount();
    std::vector<double> x(static_cast<std::size_t>(n)), y(x);
    if (n > 0) {
      EXPECT_EQ(TESSEL_GetAxisData(0, x.data(), y.data(), n, nullptr, 0, nullptr), 1);
    }
    for (std::size_t i = 0; i < x.size(); ++i) points.push_back({x[i], y[i]});
    return r;
  }
  static void ExpectPoints(const std::vector<Point>& got, const std::vector<std::string>& lines, std::size_t n,
                           double xFactor) {
    ASSERT_EQ(got.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(lines[i]);
      const Point want = Reference(lines[i], xFactor);
      EXPECT_EQ(std::bit_cast<uint64_t>(got[i].x), std::bit_cast<uint64_t>(want.x)) << got[i].x << " " << want.x;
      EXPECT_EQ(std::bit_cast<uint64_t>(got[i].y), std::bit_cast<uint64_t>(want.y)) << got[i].y << " " << want.y;
    }
  }
};

TEST_F(DataLineTest, MixedFormsReadAsTheRulesSay) {
  const std::vector<std::string> lines = MixedLines();
  const struct {
    const char* unit;
    double factor;
  } units[] = {{"", 1.0}, {"us", 1000.0}, {"ms", 1000000.0}, {"ns", 1.0}};
  for (const auto& u : units) {
    SCOPED_TRACE(u.unit);
    std::vector<Point> points;
    ASSERT_EQ(Load(Header(lines.size(), u.unit) + Join(lines, lines.size()), points), 1);
    ExpectPoints(points, lines, lines.size(), u.factor);
  }
  // The last line needs no CR LF.
  std::vector<Point> points;
  ASSERT_EQ(Load(Header(lines.size(), "") + Join(lines, lines.size(), false), points), 1);
  ExpectPoints(points, lines, lines.size(), 1.0);
}

// What the announced count and the line ends decide, with lines of the saved
// form and of the other forms at each place.
TEST_F(DataLineTest, CountAndLineEndRules) {
  const std::vector<std::string> lines = MixedLines();
  const std::size_t n = lines.size();
  const std::string saved = "1.0000000000,2.0000000000";
  struct Case {
    const char* name;
    std::string text;
    int result;
    std::size_t points;  // the first lines of `lines` stored
  } cases[] = {
      {"lines beyond the count are read but not stored", Header(n - 30, "") + Join(lines, n), 1, n - 30},
      {"a bad line beyond the count fails", Header(n - 30, "") + Join(lines, n) + "1,2x\r\n", 0, 0},
      {"a bad saved-form line fails", Header(n, "") + Join(lines, 10) + "1.5,2.5x\r\n" + Join(lines, n), 0, 0},
      {"fewer lines than announced fail", Header(n + 1, "") + Join(lines, n), 0, 0},
      {"a lone CR belongs to the line", Header(n, "") + saved + "\r" + saved + "\r\n" + Join(lines, n), 0, 0},
      {"a lone CR at the end fails", Header(n, "") + Join(lines, n) + saved + "\r", 0, 0},
      {"a lone LF belongs to the line", Header(n, "") + saved + "\n" + Join(lines, n), 0, 0},
      {"an empty line ends the data", Header(n, "") + Join(lines, 3) + "\r\n" + Join(lines, n), 0, 0},
      {"an empty line after the count ends the walk", Header(5, "") + Join(lines, 5) + "\r\n1,2x\r\n", 1, 5},
      {"no data lines for no points", Header(0, ""), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Point> points;
    ASSERT_EQ(Load(c.text, points), c.result);
    if (c.result == 1) ExpectPoints(points, lines, c.points, 1.0);
  }
}

}  // namespace
