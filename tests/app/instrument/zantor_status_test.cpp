// The status answer "?ALL" parsed into the current record.
#include <gtest/gtest.h>

#include <clocale>

#include "app/instrument/Zantor.h"
#include "platform/core/profile.h"
#include "tests/support/temp_dir.h"

namespace {

// Feeds status texts to ParseStatus and checks which members of a fresh controller each one
// changes. A text holds items parted by semicolons; an item that is accepted is written to the
// current record or to the controller itself, and the record is then copied to the cache. No unit
// or host is attached, so the parser works on the text alone. The last two tests cover
// neighbouring conversions: interrupt texts to codes, and numbers in the settings file.
TEST(Status, DummyAnswerParses) {
  CZantor z;
  // A configured type of 2 would make the parser keep the old detector type, so 0 is set before
  // the type is checked.
  z.m_nConfiguredDetector = 0;
  ASSERT_EQ(z.ParseStatus(CZantorControl::DummyStatus()), 1);
  const CZantorData& r = z.Current();
  EXPECT_EQ(z.m_nDetectorType, 1);
  EXPECT_EQ(r.m_startStopMode, 0);
  EXPECT_EQ(r.m_coolerOn, 1);
  EXPECT_EQ(r.m_highVoltageOn, 0);
  EXPECT_EQ(r.m_ledPosition, 0);
  EXPECT_EQ(r.m_clockSource, 0);
  EXPECT_EQ(r.m_clockFrequency, 18);
  EXPECT_EQ(r.m_triggerTiming[0], 1);
  EXPECT_EQ(r.m_triggerTiming[1], 1);
  EXPECT_EQ(r.m_triggerDelay[0], 0);
  EXPECT_EQ(r.m_ledOn, 0);
  EXPECT_EQ(r.m_triggerOutOn, 0);
  EXPECT_EQ(r.m_interlock, 0);
  EXPECT_EQ(r.m_shutterOpen, 0);
  EXPECT_EQ(r.m_ledAtOrigin + r.m_gratingAtOrigin + r.m_irisAtOrigin + r.m_filterAtOrigin, 0);
  EXPECT_EQ(z.m_bExcitationConnected, 1);
  EXPECT_EQ(z.m_bEmissionConnected, 1);
  std::string version;
  z.GetVersion(&version);
  EXPECT_EQ(version, "1.02");
  EXPECT_EQ(z.m_bCoverOpen.load(), 0);
  EXPECT_EQ(z.Cache(), z.Current());
}

TEST(Status, ItemsOutsideTheirRangeAreSkipped) {
  // An expected 7 means the item was refused, because the loop seeds the numeric fields with 7.
  // The last accepted values are 26 for CKF and 37 for CDY. CSW is inverted: answer 0 means the
  // cover is open. The XYZ row shows that an unknown item does not stop the items after it.
  struct Case {
    const char* answer;
    std::function<int32_t(const CZantor&)> field;
    int32_t expected;
  } cases[] = {
      {"CKF 27", [](const CZantor& z) { return z.m_records[0].m_clockFrequency; }, 7},
      {"CKF 26", [](const CZantor& z) { return z.m_records[0].m_clockFrequency; }, 26},
      {"CDY 38", [](const CZantor& z) { return z.m_records[0].m_triggerDelay[1]; }, 7},
      {"CDY 37", [](const CZantor& z) { return z.m_records[0].m_triggerDelay[0]; }, 37},
      {"SHT X", [](const CZantor& z) { return z.m_records[0].m_shutterOpen; }, 7},
      {"SHT OO", [](const CZantor& z) { return z.m_records[0].m_shutterOpen; }, 7},  // not five characters
      {"SHT O", [](const CZantor& z) { return z.m_records[0].m_shutterOpen; }, 1},
      {"CSW 0", [](const CZantor& z) { return z.m_bCoverOpen.load(); }, 1},
      {"PAL 1", [](const CZantor& z) { return z.m_records[0].m_excitationAtInOut; }, 1},
      {"PBC N", [](const CZantor& z) { return z.m_bEmissionConnected; }, 0},
      {"XYZ 1;SHT O", [](const CZantor& z) { return z.m_records[0].m_shutterOpen; }, 1},
  };
  for (const auto& k : cases) {
    CZantor z;
    CZantorData& r = z.Current();
    r.m_clockFrequency = r.m_triggerDelay[0] = r.m_triggerDelay[1] = r.m_shutterOpen = 7;
    // Starts at 1 so that the 0 expected from "PBC N" can only come from the parser.
    z.m_bEmissionConnected = 1;
    // The result is 1 for refused items too, so it does not tell whether anything was stored.
    EXPECT_EQ(z.ParseStatus(k.answer), 1) << k.answer;
    EXPECT_EQ(k.field(z), k.expected) << k.answer;
  }
}

// While the record holds LED position 8, an LES item must not overwrite it; from position 0 the
// same item is taken.
TEST(Status, LedItemIgnoredAtTheExternalLightAndEmptyItems) {
  CZantor z;
  z.Current().m_ledPosition = 8;
  EXPECT_EQ(z.ParseStatus("LES 3"), 1);
  EXPECT_EQ(z.Current().m_ledPosition, 8);
  z.Current().m_ledPosition = 0;
  EXPECT_EQ(z.ParseStatus("LES 3;"), 1);
  EXPECT_EQ(z.Current().m_ledPosition, 3);
  // Set by hand after the last parse, so finding it in the cache shows that even an empty answer
  // copies the record.
  z.Current().m_shutterOpen = 1;
  EXPECT_EQ(z.ParseStatus(""), 1);
  EXPECT_EQ(z.Cache().m_shutterOpen, 1);
  EXPECT_EQ(z.ParseStatus(nullptr), 0);
  EXPECT_EQ(z.ParseStatusItem(""), 0);
}

// With type 2 configured the answer cannot change the type. With type 1 configured it can, even to
// a value other than the configured one: "PMS 0" gives 0.
TEST(Status, DetectorTypeKeptOnlyForKnownConfiguredTypes) {
  CZantor z;
  z.m_nConfiguredDetector = 2;
  z.m_nDetectorType = 2;
  z.ParseStatus("PMS 1");
  EXPECT_EQ(z.m_nDetectorType, 2);
  z.m_nConfiguredDetector = 1;
  z.ParseStatus("PMS 0");
  EXPECT_EQ(z.m_nDetectorType, 0);
}

TEST(Status, InterruptTextsToCodes) {
  EXPECT_EQ(CZantor::InterruptCode("IRQ 0"), 0);
  EXPECT_EQ(CZantor::InterruptCode("CSW 1"), 1);
  EXPECT_EQ(CZantor::InterruptCode("IRQ 4"), 2);
  EXPECT_EQ(CZantor::InterruptCode("IRQ 5"), 3);
  EXPECT_EQ(CZantor::InterruptCode("IRQ 1"), 5);
  EXPECT_EQ(CZantor::InterruptCode(""), 5);
  EXPECT_EQ(CZantor::InterruptCode("CSW 0"), 5);
}

// Numbers in the settings are read and written in the C locale whatever the
// user's locale says.
TEST(Settings, CommaDecimalLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The returned pointer may be overwritten by later setlocale calls, so the name is copied before
  // the locale changes.
  std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
    GTEST_SKIP() << "no comma-decimal locale";
  testsupport::TempDir dir;
  const std::string ini = dir / "Lumivex.ini";
  ASSERT_TRUE(plat::WritePrivateProfileString("Zantor", "Repitation Frequency1", "1000.5", ini));
  ASSERT_TRUE(plat::WritePrivateProfileString("Monochromator", "MaxWL", "812.5", ini));
  CZantor z;
  CZantorData records[3];
  ASSERT_EQ(z.ReadIni(ini.c_str(), records), 1);
  EXPECT_DOUBLE_EQ(records[1].m_repetitionFrequency, 1000.5);
  EXPECT_DOUBLE_EQ(z.m_dMaxWL, 812.5);
  // ReadIni filled the caller's array, whereas WriteIni works from the controller's own records,
  // so the record is copied over first.
  z.m_records[1] = records[1];
  ASSERT_EQ(z.WriteIni(ini.c_str()), 1);
  // Written with three decimals and a point: 1000.5 becomes "1000.500" although the active locale
  // uses a comma.
  EXPECT_EQ(plat::GetProfileString("Zantor", "Repitation Frequency1", "", ini), "1000.500");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
