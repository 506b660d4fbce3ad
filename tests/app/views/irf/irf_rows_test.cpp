// Row figures, texts, clipboard text, column widths and print places of the
// IRF window on small fixtures.
#include "app/views/irf/IrfRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "app/data/DataManager.h"
#include "app/resources/StringTable.h"

namespace {

// n points at 0, 1, 2, ... ns; a peak of height `peak` at point `at`, width ~10.
std::unique_ptr<CIRFProfData> RowsProfile(const std::string& name, int n, int at = 500, double peak = 1000.0) {
  auto p = std::make_unique<CIRFProfData>();
  p->SetSize(n);
  p->Name = name;
  for (int i = 0; i < n; ++i) {
    p->Time[i] = p->TimeDisplay[i] = i;
    // The spread 4.2466 gives a full width at half height of 2.3548 * 4.2466 = 10 points. Rounding
    // down leaves exactly `peak` at `at`, and with the default peak 1 count at 15 points from it
    // and 0 from 16 points on.
    p->Counts[i] = std::floor(peak * std::exp(-0.5 * std::pow((i - at) / 4.2466, 2.0)));
    // The floor of 1e-4 keeps log10 finite: a point with 0 counts gets -4.
    p->CountsDisplay[i] = std::log10(std::max(p->Counts[i], 1e-4));
  }
  return p;
}

// Keeps empty fields, so the tests can count tabs and blank lines: "a\tb\t" gives "a", "b" and "".
// The separator must not be empty, or the search would never move on.
std::vector<std::string> Split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + sep.size();
  }
}

TEST(IrfNearestIndex, FirstLocalMinimumFromPointZero) {
  struct Case {
    std::vector<double> axis;
    double value;
    int want;
  };
  // An empty axis has no nearest point and gives -1. In the last case the distances to 3.0 are 3,
  // 1, 2, 0: the walk stops at index 1 because index 2 is farther, and never sees the exact match
  // at index 3.
  const Case cases[] = {
      {{}, 1.0, -1},
      {{5.0}, 100.0, 0},
      {{0, 1, 2, 3, 4}, 2.4, 2},
      {{0, 1, 2, 3, 4}, 2.5, 2},  // equal distances: the walk stops at the first
      {{0, 1, 2, 3, 4}, 99.0, 4},
      {{0, 1, 2, 3, 4}, -5.0, 0},
      {{0, 2, 1, 3}, 3.0, 1},  // not monotonic: the first local minimum wins
  };
  for (const Case& c : cases) EXPECT_EQ(irf::NearestIndex(c.axis, c.value), c.want) << c.value;
}

TEST(IrfRowTexts, ColumnsOnAFixture) {
  auto p = RowsProfile("irf0", 1000);
  // Shown in column 5 divided by 1000 with one decimal: 12345 gives 12.3.
  p->MeasCondition.MeasTime = 12345;
  p->MeasCondition.StagePositionValid = 1;
  p->MeasCondition.StagePositionX = 1.5;
  p->MeasCondition.StagePositionY = -2.25;
  // Cursor 1 lies off the grid on purpose: 300.2 is 0.2 from point 300 and 0.8 from point 301.
  const irf::RowFigures f = irf::ComputeRowFigures(*p, 300.2, 700.0);
  EXPECT_EQ(f.index1, 300);
  EXPECT_EQ(f.index2, 700);
  EXPECT_EQ(f.peakIndex, 500);
  // The counts are rounded down, which moves the half-height crossings a little, hence the
  // tolerance.
  EXPECT_NEAR(f.fwhm, 10.0, 0.3);
  std::array<int32_t, irf::kColumnCount> all{};
  all.fill(1);
  all[11] = 0;
  const auto t = irf::RowTexts(*p, f, all);
  double sum = 0;
  // The integral includes the points under both cursors.
  for (int i = 300; i <= 700; ++i) sum += p->Counts[i];
  EXPECT_EQ(t[0], "");
  EXPECT_EQ(t[1], "irf0");
  EXPECT_EQ(t[2], "1.500, -2.250");
  // Both cursors stand 200 points from the peak, where the rounded counts are 0.
  EXPECT_EQ(t[3], "0");
  EXPECT_EQ(t[4], "0");
  EXPECT_EQ(t[5], "12.3");
  EXPECT_EQ(t[7], "500");
  EXPECT_EQ(t[8], "1000");
  char buf[64];
  // The sum is a whole number of five digits, so %g prints it in full, without an exponent.
  std::snprintf(buf, sizeof buf, "%g", sum);
  EXPECT_EQ(t[9], buf);
  // Column 10 is switched on in the mask, yet this fixture gives it no text.
  EXPECT_EQ(t[10], "");

  // Only Name shows when nothing is selected.
  std::array<int32_t, irf::kColumnCount> none{};
  none[0] = none[1] = 1;
  const auto n = irf::RowTexts(*p, f, none);
  for (int i = 2; i < irf::kColumnCount; ++i) EXPECT_EQ(n[i], "") << i;
  EXPECT_EQ(n[1], "irf0");
}

TEST(IrfRowTexts, WidthFailureAndProfilesWithoutPoints) {
  // Cursors both left of the peak: the width cannot be measured.
  auto p = RowsProfile("a", 1000);
  std::array<int32_t, irf::kColumnCount> all{};
  all.fill(1);
  const auto t = irf::RowTexts(*p, irf::ComputeRowFigures(*p, 100, 200), all);
  EXPECT_EQ(t[6], "  -  ");

  // A profile without points (as a file may hold) reads nothing outside.
  CIRFProfData empty;
  empty.Name = "empty";
  const irf::RowFigures f = irf::ComputeRowFigures(empty, 1, 2);
  // The -1 goes on into RowTexts, which has to answer with dashes instead of using it as an index.
  EXPECT_EQ(f.index1, -1);
  const auto e = irf::RowTexts(empty, f, all);
  EXPECT_EQ(e[3], "-");
  EXPECT_EQ(e[4], "-");
  EXPECT_EQ(e[6], "  -  ");
  EXPECT_EQ(e[7], "-");

  // Counts shorter than the time axis: indexes stay inside the counts.
  CIRFProfData ragged;
  ragged.TimeDisplay = {0, 1, 2, 3, 4};
  ragged.Counts = {1, 5, 2};
  // Time 4 is nearest to index 4, but the counts end at index 2, so the second index is pulled
  // back to 2. The peak is the 5 at index 1.
  const irf::RowFigures r = irf::ComputeRowFigures(ragged, 0, 4);
  EXPECT_EQ(r.index2, 2);
  EXPECT_EQ(r.peakIndex, 1);
}

TEST(IrfColumnWidths, DefaultAndProportional) {
  std::array<int32_t, irf::kColumnCount> visible{};
  visible.fill(1);
  visible[10] = 0;  // S / TR off
  visible[11] = 0;
  // Visible sum 932 is not below 800: default widths, filler = scroll bar.
  auto w = irf::ColumnWidths(visible, 800 + 17, 17);
  // The sum is 32 for the first column plus nine columns of 100. Column 11 gets the 17 pixels of
  // the scroll bar although its flag is 0.
  const std::array<int, irf::kColumnCount> want = {32, 100, 100, 100, 100, 100, 100, 100, 100, 100, 0, 17};
  EXPECT_EQ(w, want);

  std::array<int32_t, irf::kColumnCount> few{};
  few[0] = few[1] = few[9] = 1;
  w = irf::ColumnWidths(few, 1200, 17);
  // Here the visible sum is 32 + 100 + 100 = 232, below 1200, so the 1183 pixels left of the
  // scroll bar are shared out in proportion. Each share is cut to a whole pixel: 163, 509 and 509.
  EXPECT_EQ(w[0], static_cast<int>((1200 - 17) * (32.0 / 232)));
  EXPECT_EQ(w[1], static_cast<int>((1200 - 17) * (100.0 / 232)));
  EXPECT_EQ(w[9], w[1]);
  for (int i : {2, 3, 4, 5, 6, 7, 8, 10, 11}) EXPECT_EQ(w[i], 0) << i;
}

class IrfCopyText : public ::testing::Test {
 protected:
  // The expected header and titles are English, so the language is set before each test.
  void SetUp() override { res::SetLanguage(res::Language::kEnglish); }
  CDataManager data;
};

TEST_F(IrfCopyText, HeaderLinesAndDataBlock) {
  auto a = RowsProfile("first", 1000);
  // The board kind decides which fields hold figures: this one shows dashes for the two counting
  // rates, while the TDC profile below shows its rates and dashes for the integration and transfer
  // counts.
  a->MeasCondition.BoardType = BOARD_KIND_PARVEL;
  // Integration count 7 (the sweeps of one read), 9 data transfers (reads).
  a->MeasCondition.TriggerNumber = 7;
  a->MeasCondition.CycleCount = 9;
  a->MeasCondition.IrisPosition = 5;
  a->MeasCondition.MeasTime = 2500;
  auto b = RowsProfile("second", 800, 400);
  b->MeasCondition.BoardType = BOARD_KIND_TDC;
  b->MeasCondition.SignalRate1 = 0.02;
  b->MeasCondition.SignalRate2 = 0.5;
  data.AddIRFProfile(std::move(a));
  data.AddIRFProfile(std::move(b));
  const std::string unit = data.GetTimeUnitName();

  const auto lines = Split(irf::CopyDataText(data, 300, 700, false), "\r\n");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "\tCrusol1(300.000" + unit + ")\tCursol2(700.000" + unit +
                          ")\tFWHM\tPeak Pos\tPeak Intensity\tIntegral\tCounting Rate 1\tCounting Rate "
                          "2\tMeasurement Time\tIris\tIntegration Count\tData Transfer Count");
  auto f1 = Split(lines[1], "\t");
  ASSERT_EQ(f1.size(), 14u);  // 13 fields and the final tab
  EXPECT_EQ(f1[0], "first");
  EXPECT_EQ(f1[7], "-");
  EXPECT_EQ(f1[8], "-");
  EXPECT_EQ(f1[9], "2.5");
  // The iris position is padded with zeros to three digits.
  EXPECT_EQ(f1[10], "005");
  EXPECT_EQ(f1[11], "7");
  EXPECT_EQ(f1[12], "9");
  EXPECT_EQ(f1[13], "");
  auto f2 = Split(lines[2], "\t");
  EXPECT_EQ(f2[7], "0.02");
  EXPECT_EQ(f2[8], "0.5");
  EXPECT_EQ(f2[11], "-");
  EXPECT_EQ(f2[12], "-");
  EXPECT_EQ(lines[3], "");
  // Names, titles, then one line per point of the longest profile.
  EXPECT_EQ(lines[4], "first\t\tsecond\t\t");
  EXPECT_EQ(lines[5], "Time(" + unit + ")\tEmission\tTime(" + unit + ")\tEmission\t");
  // Four lines come before the block: the header, two profile rows and a blank one. The block is
  // the names, the titles and 1000 points, 1002 lines in all.
  const std::size_t dataLines = lines.size() - 4 - 1;  // the text ends with CRLF
  EXPECT_EQ(dataLines, 1002u);
  EXPECT_EQ(lines[6 + 799].substr(0, 4), "799\t");
  EXPECT_NE(lines[6 + 799].find("\t799\t"), std::string::npos);
  // Past its end the shorter profile leaves its two fields empty but keeps their tabs, so later
  // columns would stay in place.
  EXPECT_EQ(lines[6 + 800], "800\t0\t\t\t");
}

TEST_F(IrfCopyText, StageColumnWhenConnected) {
  auto a = RowsProfile("s", 10, 5);
  a->MeasCondition.StagePositionValid = 1;
  a->MeasCondition.StagePositionX = 1;
  a->MeasCondition.StagePositionY = 2;
  data.AddIRFProfile(std::move(a));
  data.AddIRFProfile(RowsProfile("t", 10, 5));
  const auto lines = Split(irf::CopyDataText(data, 1, 8, true), "\r\n");
  // A search from the back limited to position 0 tests whether the line starts with this text.
  EXPECT_EQ(lines[0].rfind("\tStagePos\tCrusol1(", 0), 0u);
  EXPECT_EQ(Split(lines[1], "\t").size(), 15u);
  EXPECT_EQ(Split(lines[1], "\t")[1], "1.000, 2.000");
  // The second profile has no valid stage position, so it shows a dash and its row keeps the same
  // number of fields.
  EXPECT_EQ(Split(lines[2], "\t")[1], "-");
}

TEST_F(IrfCopyText, NamesAreNeverFormats) {
  // If the name were used as a printf format, %s and %n would reach for arguments that do not
  // exist. It must come out letter by letter at the start of its row.
  data.AddIRFProfile(RowsProfile("%s%n%d", 10, 5));
  const std::string text = irf::CopyDataText(data, 1, 8, false);
  EXPECT_NE(text.find("\r\n%s%n%d\t"), std::string::npos);
}

}  // namespace
