// The photon-counting board's set-up dialog: the values taken back on OK,
// the frequency range offered, and the time range chosen for an external
// frequency.
#include <QComboBox>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "app/boards/ui/ParvelSetupDlg.h"
#include "tests/app/boards/ui/boards_ui_test_support.h"
#include "tests/support/ui/dialog_test_support.h"

using ParvelValues = CParvelSetupDlg::Values;
// Stays outside the unnamed namespace: the test library finds it through the namespace of the
// class that holds Values, which is the global one.
void PrintTo(const ParvelValues& v, std::ostream* os) {
  *os << "{" << v.TriggerNo << ", " << v.Timerange << ", " << v.Frequency << ", " << v.Threshold << "}";
}

namespace {

using boardtest::TextOf;
using ParvelSetupDlg = CParvelSetupDlg;

TEST(ParvelSetup, ChoicesAreTakenBackOnOK) {
  // The fields are trigger, time range, frequency and threshold, in the order PrintTo writes them.
  const ParvelValues start{6, 2, 12, 10};
  const std::vector<testsupport::DialogCase<ParvelValues>> cases = {
      {"all changed",
       start,
       {{ParvelSetupDlg::IDC_TRIGGER, 0},
        {ParvelSetupDlg::IDC_RANGE, 8},
        {ParvelSetupDlg::IDC_FREQUENCY, 3},
        {ParvelSetupDlg::IDC_THRESHOLD, "25"}},
       {0, 8, 13, 25}},
      {"nothing changed", start, {}, start},
      {"a threshold that is no number reads 0", start, {{ParvelSetupDlg::IDC_THRESHOLD, "x"}}, {6, 2, 12, 0}},
  };
  testsupport::DialogDriver<ParvelSetupDlg, ParvelValues> driver{[](const ParvelValues& v) {
                                                                   auto d = std::make_unique<ParvelSetupDlg>();
                                                                   d->m_Setup = v;
                                                                   // The frequency box lists only the offered range, so
                                                                   // its rows count from this lowest index: row 3 in
                                                                   // the first case is stored as 10 + 3 = 13.
                                                                   d->m_nFreqLowest = 10;
                                                                   d->m_nFreqHighest = 20;
                                                                   return d;
                                                                 },
                                                                 [](const ParvelSetupDlg& d) { return d.m_Setup; }};
  boardtest::AnswerBoxes(nullptr);
  testsupport::RunDialogCases(driver, cases);
}

TEST(ParvelSetup, FrequencyRangeOfTheLightSource) {
  CTimingSettingData rec;
  // The field named Max holds the lower index and Min the higher one, so the pair comes out as 4
  // to 18.
  rec.ExtLightMax = 4;
  rec.ExtLightMin = 18;
  EXPECT_EQ(ParvelSetupDlg::FrequencyRange(true, 3, &rec), (std::pair<int, int>{4, 18}));
  EXPECT_EQ(ParvelSetupDlg::FrequencyRange(false, 0, &rec), (std::pair<int, int>{4, 18}));
  EXPECT_EQ(ParvelSetupDlg::FrequencyRange(false, 1, &rec), (std::pair<int, int>{0, 26}));
  EXPECT_EQ(ParvelSetupDlg::FrequencyRange(false, 0, nullptr), (std::pair<int, int>{0, 26}));
  // Indexes from a timing file are put inside the table and in order.
  rec.ExtLightMax = 40;
  // 40 is cut to 26 and -3 to 0. That leaves the ends the wrong way round, and they are swapped to
  // give 0 to 26.
  rec.ExtLightMin = -3;
  EXPECT_EQ(ParvelSetupDlg::FrequencyRange(true, 0, &rec), (std::pair<int, int>{0, 26}));
}

TEST(ParvelSetup, StoredFrequencyIsClampedIntoTheOfferedRange) {
  ParvelSetupDlg dlg;
  dlg.m_Setup.Frequency = 2;
  dlg.m_nFreqLowest = 10;
  dlg.m_nFreqHighest = 20;
  boardtest::RunScripted(dlg, [&] {
    auto* c = dlg.Control<QComboBox>(ParvelSetupDlg::IDC_FREQUENCY);
    // Both ends are offered: 20 - 10 + 1 = 11 rows. The stored 2 lies below them and selects the
    // first.
    EXPECT_EQ(c->count(), 11);
    EXPECT_EQ(c->currentIndex(), 0);
  });
  // The script never presses OK, so the clamped value must reach m_Setup without it.
  EXPECT_EQ(dlg.m_Setup.Frequency, 10);
}

TEST(ParvelSetup, ExternalFrequencyPicksTheLongestRangeWithinOnePeriod) {
  // Unit 0 is MHz, 1 is kHz and 2 is Hz; channel index 4 stands for 512 channels and 7 for 4096.
  // Range 0 is the shortest range and also the answer when nothing fits or the frequency is not
  // positive.
  struct Case {
    double frequency;
    int unit, channelIndex, range;
  };
  // 512 channels: 50 x 511 ns = 25.55 us per gate factor.
  const std::vector<Case> cases = {
      {10, 0, 4, 0},  // 100 ns period, shorter than every range
      {20, 1, 4, 0},  // 50 us: 2 x 25.55 = 51.1 us does not fit, 1 x does
      {1, 1, 4, 4},   // 1 ms: 20 x 25.55 = 511 us fits, 50 x does not
      {1, 2, 7, 8},   // 1 s with 4096 channels: 255 x 204.75 us fits
      {0, 0, 4, 0},   // no frequency
      {-5, 0, 4, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParvelSetupDlg::TimeRangeForFrequency(c.frequency, c.unit, c.channelIndex), c.range)
        << c.frequency << " " << c.unit << " " << c.channelIndex;
  ParvelSetupDlg dlg;
  // In this mode the frequency is given from outside: it is shown as text in place of the box, and
  // the time range follows from it, so the user may not change it. 1 kHz gives range 4, as in the
  // table above.
  dlg.m_nTableMode = 0;
  dlg.m_strExternalFrequency = "1";
  dlg.m_nExternalUnit = 1;
  boardtest::RunScripted(dlg, [&] {
    EXPECT_EQ(TextOf(dlg, ParvelSetupDlg::IDC_EXTERNAL), "1 kHz");
    // Visibility is asked inside the script because a control counts as visible only while its
    // dialog is shown.
    EXPECT_TRUE(dlg.GetDlgItem(ParvelSetupDlg::IDC_EXTERNAL)->isVisible());
    EXPECT_FALSE(dlg.GetDlgItem(ParvelSetupDlg::IDC_FREQUENCY)->isVisible());
    EXPECT_FALSE(dlg.GetDlgItem(ParvelSetupDlg::IDC_RANGE)->isEnabled());
    EXPECT_EQ(dlg.Control<QComboBox>(ParvelSetupDlg::IDC_RANGE)->currentIndex(), 4);
  });
}

}  // namespace
