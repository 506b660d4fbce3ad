// r(t), the G factor, the normalised curve and the G-factor files.
#include <gtest/gtest.h>

#include "manager_test_support.h"
#include "tests/support/data_records.h"

using namespace manager_test;
using records_test::FakeTexts;

namespace {

// Gives each test four measured rows that agree in light source, wavelength and length, so a test
// changes just the condition it is about. Rows 0 to 3 are VV, VH, HV and HH.
class Anisotropy : public ::testing::Test {
 protected:
  void SetUp() override {
    texts.texts = {{13042, "No GFactor Calculated."},
                   {13043, "VV or VH Data is not Measured."},
                   {13044, "Data size is different between VV and VH."},
                   {13045, "Timerange is different between VV and VH."},
                   {13046, "Excitation wavelength is different between VV and VH."},
                   {13047, "Emission wavelength is different between VV and VH."},
                   {13048, "Excitation wavelength is different between VV/VH Data and GFactor."}};
    dm.SetInstrumentTables(&instrument);
    for (int r = 0; r < 4; ++r) {
      a().RowValid[r] = 1;
      a().MeasCondition[r].ExcitationMode = 0;
      a().MeasCondition[r].LEDSelect = 2;
      a().MeasCondition[r].EmissionWavelength = 520.0;
      a().Time[r] = {0.0, 0.1, 0.2};
    }
    // HV and HH both sum to 3, which makes the computed G factor 1.
    Set({300, 300, 0}, {100, 0, 0}, {1, 1, 1}, {1, 1, 1});
  }
  // A reference into the manager's own record: what a test writes through it is what the next
  // calculation reads.
  CAniProfData& a() { return testsupport::AniRecord(dm); }
  // Replaces the four curves but not the time axes, which keep their three points even when a test
  // sets shorter curves.
  void Set(Series vv, Series vh, Series hv, Series hh) {
    a().Data[0] = std::move(vv);
    a().Data[1] = std::move(vh);
    a().Data[2] = std::move(hv);
    a().Data[3] = std::move(hh);
  }

  FakeTexts texts;
  // Declared before dm, which is given its address: members are destroyed in reverse order, so the
  // manager goes first.
  FakeInstrument instrument;
  CDataManager dm;
  TempDir tmp;
};

TEST_F(Anisotropy, RFromTheComputedGFactor) {
  std::string msg;
  ASSERT_TRUE(dm.CalcAnisotropy(false, msg)) << msg;
  EXPECT_EQ(msg, "");
  EXPECT_DOUBLE_EQ(a().GFactor, 1.0);
  // V 300, H 100: (300 - 100) / (300 + 200); H 0: 1; D 0: 0.
  const Series& r = a().Data[CAniProfData::ROW_R];
  ASSERT_EQ(r.size(), 3u);
  EXPECT_DOUBLE_EQ(r[0], 0.4);
  EXPECT_DOUBLE_EQ(r[1], 1.0);
  EXPECT_DOUBLE_EQ(r[2], 0.0);
  EXPECT_EQ(a().Time[CAniProfData::ROW_R], a().Time[0]);
  EXPECT_EQ(a().RowValid[CAniProfData::ROW_R], 1);
  EXPECT_EQ(a().MeasCondition[CAniProfData::ROW_R].EmissionWavelength, 520.0);

  // G = sum(HV) / sum(HH) = 6 / 3.
  Set({300}, {100}, {2, 2, 2}, {1, 1, 1});
  // Marked valid beforehand to show that a new r(t) withdraws the fit made on the old one.
  a().RowValid[CAniProfData::ROW_FIT] = 1;
  ASSERT_TRUE(dm.CalcAnisotropy(false, msg));
  EXPECT_DOUBLE_EQ(a().GFactor, 2.0);
  // r = (V - G*H) / (V + 2*G*H), here (300 - 2*100) / (300 + 2*2*100) = 100 / 700.
  EXPECT_DOUBLE_EQ(a().Data[CAniProfData::ROW_R][0], 100.0 / 700.0);
  EXPECT_EQ(a().RowValid[CAniProfData::ROW_FIT], 0);
}

TEST_F(Anisotropy, BackgroundAboveBothValuesGivesZero) {
  a().BGSubtracted = 1;
  a().BGSetup.emissionBG = 150.0;
  // With 150 taken off, the first point has V = 150 and H = -50, clamped to 0, so r = 150 / 150 =
  // 1. At the second point both values fall below 0 and are clamped, and the zero denominator
  // gives r = 0.
  Set({300, 120}, {100, 140}, {1}, {1});
  std::string msg;
  ASSERT_TRUE(dm.CalcAnisotropy(false, msg));
  EXPECT_DOUBLE_EQ(a().Data[CAniProfData::ROW_R][0], 1.0);  // H clamps to 0
  EXPECT_DOUBLE_EQ(a().Data[CAniProfData::ROW_R][1], 0.0);
}

TEST_F(Anisotropy, ChecksInTheirOrder) {
  struct Case {
    const char* name;
    void (*change)(CAniProfData&);
    // True together with a message is a warning: the G factor's rows were measured under other
    // light, yet r(t) is still calculated.
    bool result;
    const char* message;
  };
  const Case cases[] = {
      {"HH sums to 0",
       [](CAniProfData& s) {
         // HH is the divisor of G, so a sum of 0 leaves no factor to work with.
         s.Data[3] = {0, 0};
       },
       false, "No GFactor Calculated."},
      {"VH missing", [](CAniProfData& s) { s.RowValid[1] = 0; }, false, "VV or VH Data is not Measured."},
      {"sizes",
       [](CAniProfData& s) {
         s.Data[1] = {1, 2};
       },
       false, "Data size is different between VV and VH."},
      {"empty",
       [](CAniProfData& s) {
         // Two empty curves have equal sizes and are refused all the same, with the message for
         // differing sizes.
         s.Data[0].clear();
         s.Data[1].clear();
       },
       false, "Data size is different between VV and VH."},
      {"time range", [](CAniProfData& s) { s.MeasCondition[1].TimeRangeIndex = 4; }, false,
       "Timerange is different between VV and VH."},
      {"LED", [](CAniProfData& s) { s.MeasCondition[1].LEDSelect = 1; }, false,
       "Excitation wavelength is different between VV and VH."},
      {"external light not compared",
       [](CAniProfData& s) {
         for (int r = 0; r < 4; ++r) s.MeasCondition[r].ExcitationMode = 1;
         s.MeasCondition[1].ExternalExcitationWavelength = 999.0;
       },
       true, ""},
      {"HV excitation", [](CAniProfData& s) { s.MeasCondition[2].LEDSelect = 0; }, true,
       "Excitation wavelength is different between VV/VH Data and GFactor."},
      {"emission after the G mismatch",
       [](CAniProfData& s) {
         // Two faults at once: the mismatch with the G factor merely warns, and the later emission
         // check replaces its message and fails the call.
         s.MeasCondition[2].LEDSelect = 0;
         s.MeasCondition[1].EmissionWavelength = 530.0;
       },
       false, "Emission wavelength is different between VV and VH."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDataManager m;
    m.SetInstrumentTables(&instrument);
    // Each case gets a fresh manager with a copy of the fixture's record, so changes do not add up
    // from case to case.
    testsupport::AniRecord(m) = a();
    c.change(testsupport::AniRecord(m));
    const Series before = testsupport::AniRecord(m).Data[CAniProfData::ROW_R];
    std::string msg;
    EXPECT_EQ(m.CalcAnisotropy(false, msg), c.result);
    EXPECT_EQ(msg, c.message);
    if (!c.result) {
      // A refused calculation must leave the r(t) row as it was.
      EXPECT_EQ(testsupport::AniRecord(m).Data[CAniProfData::ROW_R], before);
    }
  }
  CDataManager m;
  testsupport::AniRecord(m) = a();
  testsupport::AniRecord(m).Data[3] = {0, 0};
  std::string msg;
  m.CalcAnisotropy(false, msg);
  // -1 stands for a G factor that could not be calculated; the lookup in an empty table returns
  // the same value.
  EXPECT_EQ(testsupport::AniRecord(m).GFactor, -1.0);
}

TEST_F(Anisotropy, GFactorTableLookupAndFiles) {
  const std::string path = tmp.File("table.gfa");
  // The first line holds the excitation wavelength, the others an emission wavelength, a tab and
  // G. Blanks around the number, empty lines and a further column are accepted.
  WriteFile(path, "  405.000000 \r\n\r\n500\t1.10\r\n520\t1.20\textra\r\n540\t1.30\r\n");
  ASSERT_TRUE(dm.LoadGFactorFile(path));
  EXPECT_EQ(dm.GetGFactorFilePath(), path);
  EXPECT_EQ(dm.GetGFactorFileExcitation(), 405.0);
  EXPECT_DOUBLE_EQ(dm.GetGFactorAtWavelength(530.0), 1.20);  // first of two equally near
  // Outside the table the nearest end is taken, without extrapolation: 600 uses the 540 entry and
  // 100 the 500 entry.
  EXPECT_DOUBLE_EQ(dm.GetGFactorAtWavelength(600.0), 1.30);
  EXPECT_DOUBLE_EQ(dm.GetGFactorAtWavelength(100.0), 1.10);

  // The table's excitation (405) is LED 2's wavelength: no mismatch.
  std::string msg;
  ASSERT_TRUE(dm.CalcAnisotropy(true, msg));
  EXPECT_EQ(msg, "");
  // Taken from the table at the emission wavelength of 520; the HV and HH rows would have given 1.
  EXPECT_DOUBLE_EQ(a().GFactor, 1.20);
  // Both rows change together, so the VV/VH comparison still passes and just the comparison with
  // the table's excitation warns.
  a().MeasCondition[0].LEDSelect = a().MeasCondition[1].LEDSelect = 7;  // not in the LED table
  ASSERT_TRUE(dm.CalcAnisotropy(true, msg));
  EXPECT_EQ(msg, "Excitation wavelength is different between VV/VH Data and GFactor.");

  // Refused files keep the table loaded before.
  const std::pair<const char*, const char*> bad[] = {
      {"only.gfa", "405.0\r\n"},
      {"notab.gfa", "405.0\r\n520 1.2\r\n"},
  };
  // One file has no line after the excitation, the other parts its columns with a blank instead of
  // a tab.
  for (const auto& [name, text] : bad) {
    WriteFile(tmp.File(name), text);
    EXPECT_FALSE(dm.LoadGFactorFile(tmp.File(name))) << name;
  }
  EXPECT_FALSE(dm.LoadGFactorFile(tmp.File("missing.gfa")));
  EXPECT_EQ(dm.GetGFactorWavelengths().size(), 3u);
  EXPECT_EQ(dm.GetGFactorFilePath(), path);

  CDataManager empty;
  EXPECT_EQ(empty.GetGFactorAtWavelength(500.0), -1.0);
}

TEST_F(Anisotropy, SavedGFactorFileLoadsBack) {
  // 1.0625 is exact in binary and fits the six decimals of the file, so it survives the round trip
  // unchanged.
  a().GFactor = 1.0625;
  // The HH row supplies both wavelengths of the file; the other rows stay at 520, so a value taken
  // from them would show.
  a().MeasCondition[3].EmissionWavelength = 510.5;
  const std::string path = tmp.File("saved.gfa");
  ASSERT_TRUE(dm.SaveGFactorFile(path));
  EXPECT_EQ(ReadFile(path), "405.000000\r\n510.500000\t1.062500\r\n");
  // Has no instrument tables: the file stores the excitation as a wavelength, not as an LED index,
  // so loading needs none.
  CDataManager other;
  ASSERT_TRUE(other.LoadGFactorFile(path));
  EXPECT_EQ(other.GetGFactorFileExcitation(), 405.0);
  EXPECT_DOUBLE_EQ(other.GetGFactorAtWavelength(510.5), 1.0625);

  // In external mode the wavelength comes from the condition itself instead of the LED table.
  a().MeasCondition[3].ExcitationMode = 1;
  a().MeasCondition[3].ExternalExcitationWavelength = 450.0;
  ASSERT_TRUE(dm.SaveGFactorFile(path));
  EXPECT_EQ(ReadFile(path).substr(0, 12), "450.000000\r\n");
  // An LED index from a file that the instrument does not have.
  a().MeasCondition[3].ExcitationMode = 0;
  a().MeasCondition[3].LEDSelect = 12;
  EXPECT_FALSE(dm.SaveGFactorFile(tmp.File("led.gfa")));
  EXPECT_FALSE(dm.SaveGFactorFile(tmp.File("no/such/folder.gfa")));
}

TEST_F(Anisotropy, CurveNormalisedByItsSignedLargestMagnitude) {
  a().Data[CAniProfData::ROW_R] = {0.1, -0.2, 0.15};
  EXPECT_EQ(dm.NormalizeAnisotropyCurve(), 1);
  // The divisor keeps its sign: dividing by -0.2 turns the largest excursion into +1 and 0.1 into
  // -0.5.
  EXPECT_DOUBLE_EQ(a().NormalizationPeak, -0.2);
  EXPECT_DOUBLE_EQ(a().RNormalized[1], 1.0);
  EXPECT_DOUBLE_EQ(a().RNormalized[0], -0.5);
  EXPECT_EQ(a().TailFitIRF.size(), 3u);
  // A curve of zeros has no peak to divide by; the result must be zeros, not NaN.
  a().Data[CAniProfData::ROW_R] = {0.0, 0.0};
  dm.NormalizeAnisotropyCurve();
  EXPECT_EQ(a().NormalizationPeak, 0.0);
  EXPECT_EQ(a().RNormalized, (Series{0.0, 0.0}));
}

}  // namespace
