/*
 * Tests of the class that reads, makes, writes and applies correction curves, with real files in a
 * temporary folder. A curve comes either from an existing correction file or from a lamp and an
 * instrument table, in which case it is also written out. Apply then multiplies measured values by
 * the factor interpolated at their wavelengths. Results are 1 for success and 0 for failure, and
 * message boxes are logged because some failures show one and others leave that to the caller.
 */
#include "app/views/spectrum/SplineCorrect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/core/msgbox.h"
#include "tests/support/temp_dir.h"

namespace {

class SpectrumCorrectionTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::SetMessageBoxResponder([this](const plat::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return plat::IDOK;
    });
  }
  void TearDown() override { plat::SetMessageBoxResponder(nullptr); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string p = dir / name;
    testsupport::WriteBytes(p, text);
    return p;
  }
  testsupport::TempDir dir;
  std::vector<std::string> boxes;
};

// A line starting with a semicolon is skipped, but any other line needs a comma, so even an empty
// one makes the whole read fail. Text that is no number counts as 0, and a file without points is
// still a successful read.
TEST_F(SpectrumCorrectionTest, TablesReadCommentsAndRefuseLinesWithoutComma) {
  struct Case {
    const char* what;
    const char* text;
    bool ok;
    std::vector<double> wl, v;
  };
  const std::vector<Case> cases{
      {"two points and a comment", "400,1.5\n;lamp\n410,2\n", true, {400, 410}, {1.5, 2}},
      {"an empty line", "400,1.5\n\n410,2\n", false, {}, {}},
      {"a third field is dropped", "400,1.5,9\n", true, {400}, {1.5}},
      {"text that is no number", "abc,x\n", true, {0}, {0}},
      {"no point at all", ";only a comment\n", true, {}, {}},
      {"windows line ends", "400,1\r\n410,3\r\n", true, {400, 410}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The vectors start with a stray 7, which shows that reading replaces old contents and that a
    // failure leaves them empty.
    std::vector<double> wl{7}, v{7};
    EXPECT_EQ(CSplineCorrect::ReadTable(Write("t.txt", c.text), wl, v), c.ok);
    EXPECT_EQ(wl, c.wl);
    EXPECT_EQ(v, c.v);
  }
  std::vector<double> wl, v;
  EXPECT_FALSE(CSplineCorrect::ReadTable(dir / "missing.txt", wl, v));
}

TEST_F(SpectrumCorrectionTest, MakeDividesByTheLampAndNormalises) {
  // Lamp at 400/500/600 nm: 2, 4, 0; instrument at 400, 450, 500, 600 nm.
  const std::string lamp = Write("lamp.txt", "400,2\n500,4\n600,0\n");
  const std::string inst = Write("inst.txt", "400,1\n450,3\n500,2\n600,0.25\n");
  const std::string out = dir / "correct.prf";
  CSplineCorrect c;
  // An empty first path asks for a curve made from the two tables; a path there, as in the second
  // call below, loads that file instead.
  ASSERT_EQ(c.LoadOrMake("", lamp, inst, out), 1);
  // 1/2, 3/3 (the lamp is 3 half way), 2/4, 0.25 as it stands (lamp 0);
  // the largest is 1.
  const std::vector<double> expected{0.5, 1.0, 0.5, 0.25};
  ASSERT_EQ(c.m_Factors.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(c.m_Factors[i], expected[i], 1e-12);
  EXPECT_DOUBLE_EQ(c.m_FirstWavelength, 400);
  EXPECT_DOUBLE_EQ(c.m_LastWavelength, 600);
  EXPECT_EQ(testsupport::ReadBytes(out),
            "400.000000,0.500000\n450.000000,1.000000\n500.000000,0.500000\n600.000000,0.250000\n");
  // Loading the written file gives the same curve; applying it multiplies.
  CSplineCorrect loaded;
  ASSERT_EQ(loaded.LoadOrMake(out, "", "", ""), 1);
  std::vector<double> values{10, 10, 10, 10, 10};
  const std::vector<double> at{300, 400, 425, 550, 700};
  ASSERT_EQ(loaded.Apply(5, values.data(), at.data()), 1);
  // 425 nm is half way from 0.5 to 1, so 10 * 0.75 = 7.5; 550 nm is half way from 0.5 to 0.25, so
  // 10 * 0.375 = 3.75. 300 and 700 nm take the end factors 0.5 and 0.25.
  const std::vector<double> corrected{5, 5, 7.5, 3.75, 2.5};  // ends hold outside the table
  for (std::size_t i = 0; i < corrected.size(); ++i) EXPECT_NEAR(values[i], corrected[i], 1e-9);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SpectrumCorrectionTest, FailuresOfTheMake) {
  const std::string lamp = Write("lamp.txt", "400,2\n");
  const std::string bad = Write("bad.txt", "400 2\n");
  const std::string zero = Write("zero.txt", "400,0\n500,0\n");
  CSplineCorrect c;
  EXPECT_EQ(c.LoadOrMake("", dir / "missing.txt", zero, dir / "a.prf"), 0);
  EXPECT_TRUE(boxes.empty());  // a missing file: the caller's "Failed" only
  EXPECT_EQ(c.LoadOrMake("", bad, zero, dir / "a.prf"), 0);
  EXPECT_EQ(boxes, std::vector<std::string>{"Create correct.prf failed."});
  // All instrument values 0: the factors stay 0.
  ASSERT_EQ(c.LoadOrMake("", lamp, zero, dir / "z.prf"), 1);
  EXPECT_EQ(c.m_Factors, (std::vector<double>{0, 0}));
  // A correction file without points does not load; without a curve
  // nothing is applied.
  CSplineCorrect empty;
  EXPECT_EQ(empty.LoadOrMake(Write("e.prf", ";\n"), "", "", ""), 0);
  double v = 3, w = 400;
  // Without a curve the call reports 0 and leaves the caller's value as it was.
  EXPECT_EQ(empty.Apply(1, &v, &w), 0);
  EXPECT_EQ(v, 3);
}

TEST_F(SpectrumCorrectionTest, AnUnwritableCorrectionFileIsAFailure) {
  const std::string lamp = Write("lamp.txt", "400,2\n");
  const std::string inst = Write("inst.txt", "400,1\n");
  CSplineCorrect c;
  // No folder to write into, and a folder where the file would go.
  EXPECT_EQ(c.LoadOrMake("", lamp, inst, dir / "nofolder/x.prf"), 0);
  // A curve that could not be written is not kept in memory either.
  EXPECT_TRUE(c.m_Wavelengths.empty());
  const std::string folder = dir / "taken.prf";
  // A folder of that name exists, so opening it as a file to write fails.
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  EXPECT_EQ(c.LoadOrMake("", lamp, inst, folder), 0);
  // Two wavelengths with one factor do not form a table, so the lengths must match.
  EXPECT_FALSE(CSplineCorrect::WriteTable(dir / "n.prf", {1, 2}, {1}));
}

}  // namespace
