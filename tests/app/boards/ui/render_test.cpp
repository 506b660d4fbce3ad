// Each dialog family rendered in English and in Japanese into an image: no
// label, button or field shows its text cut, and the Japanese texts have a
// font to be drawn with.
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/boards/ui/ParvelSetupDlg.h"
#include "app/boards/ui/MeasProgressDlg.h"
#include "app/boards/ui/ProgressDialogs.h"
#include "app/boards/ui/TCC900SetupDialogs.h"
#include "app/boards/ui/Quillon01Dialogs.h"
#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/resources/StringTable.h"
#include "app/widgets/stcgraph.h"
#include "tests/app/boards/ui/boards_ui_test_support.h"
#include "tests/support/test_data.h"

namespace {

using namespace boardtest;

// The language is global state and would otherwise carry over into later tests. The destructor
// goes back to English, not to the language it found, so an inner scope would not restore an outer
// Japanese one.
struct LanguageScope {
  explicit LanguageScope(res::Language l) { res::SetLanguage(l); }
  ~LanguageScope() { res::SetLanguage(res::Language::kEnglish); }
};

// With LUMIVEX_SHOTS_DIR set, the picture is kept there for review.
void KeepPicture(const QImage& image, const std::string& name) {
  // With the variable unset or empty the function returns here, and an ordinary run writes no
  // pictures.
  const char* dir = std::getenv("LUMIVEX_SHOTS_DIR");
  if (!dir || !*dir) return;
  // The name becomes part of a file name, so characters other than letters and digits turn into
  // dashes. The cast is needed because std::isalnum has undefined behaviour for a negative char.
  std::string file = name;
  for (char& ch : file)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
  const char* lang = res::GetLanguage() == res::Language::kJapanese ? "ja" : "en";
  image.save(QString::fromStdString(std::string(dir) + "/i17-" + file + "-" + lang + ".png"));
}

// Renders the shown dialog and expects every text to fit.
void ExpectNothingCut(const plat::ui::Dialog& dlg, const char* name) {
  QImage image(dlg.size(), QImage::Format_ARGB32);
  // A new QImage has undefined pixels. The white fill gives the search for drawn pixels below a
  // known background.
  image.fill(Qt::white);
  QPainter painter(&image);
  // QWidget::render is not a const method, although the dialog arrives as const.
  const_cast<plat::ui::Dialog&>(dlg).render(&painter);
  // Drawing has to be finished before the image is saved and its pixels are read.
  painter.end();
  EXPECT_FALSE(image.isNull()) << name;
  KeepPicture(image, name);
  // Something was drawn besides the background.
  bool drawn = false;
  // Looking at every third pixel of every third row keeps the search short, and it stops at the
  // first pixel that is not white.
  for (int y = 0; y < image.height() && !drawn; y += 3)
    for (int x = 0; x < image.width() && !drawn; x += 3) drawn = image.pixel(x, y) != QColor(Qt::white).rgb();
  EXPECT_TRUE(drawn) << name;
  // ADD_FAILURE records the failure and goes on, so one run lists all the cut texts of a dialog
  // and not just the first.
  for (const auto& cut : CutTexts(dlg)) ADD_FAILURE() << name << ": cut text " << cut;
  // A graph keeps a line of its screen font (15 px) under the plot for the
  // x-axis numbers.
  for (const QWidget* w : dlg.findChildren<QWidget*>()) {
    // findChildren searches at any depth, so graphs inside other widgets are found too; widgets
    // that are no graph are passed over.
    const auto* g = dynamic_cast<const CStcGraph*>(w);
    if (!g) continue;
    // The plot's bottom edge is measured from the top of the widget, so the difference is the
    // height left for the axis numbers.
    const int below = g->height() - g->m_Graph.m_PlotRect.bottom;
    EXPECT_GE(below, 15) << name << ": x-axis numbers cut";
  }
}

class Render : public ::testing::TestWithParam<res::Language> {
 protected:
  void SetUp() override { AnswerBoxes(nullptr); }
  // As a member it takes effect before SetUp and the test body and is undone after the body.
  // Dialogs that are local to a test are therefore created and destroyed in the language under
  // test.
  LanguageScope language{GetParam()};
};

TEST_P(Render, JapaneseHasAFont) {
  if (GetParam() != res::Language::kJapanese) GTEST_SKIP() << "English only";
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::Japanese).isEmpty())
      << "no Japanese font installed (Debian package fonts-noto-cjk)";
}

TEST_P(Render, RegulationDialogs) {
  FakeZantor z;
  FakeTDC tdc(z);
  tdc.LoadSettings(testsupport::TestDataDir() + "/boards_ui/tdc_settings.ini");
  FakeServices svc;
  CTDCPreMeasureSetting tdcDlg;
  tdcDlg.m_pZantor = &z;
  tdcDlg.m_pTDC = &tdc;
  tdcDlg.m_pServices = &svc;
  // The string is a label: it goes into the failure messages and into the name of a kept picture.
  RunScripted(tdcDlg, [&] { ExpectNothingCut(tdcDlg, "6019"); });

  // Answers with fixed values and never starts a measurement or delivers data, because just the
  // layout is tested. The integration counts are filled with 100 so that their fields have digits
  // to show.
  struct Board : IParvelDialogBoard {
    AdjustData GetAdjustData() const override {
      AdjustData a;
      for (auto& r : a.AdjustIntegCount) r.fill(100);
      return a;
    }
    void SetAdjustData(const AdjustData&) override {}
    BoardStopCondition GetStopCondition() const override { return {}; }
    void SetStopCondition(const BoardStopCondition&) override {}
    int GetTriggerCount() const override { return 100; }
    int GetChannelIndex() const override { return 4; }
    int GetTimeRangeIndex() const override { return 0; }
    double GetTimeRange() const override { return 100; }
    int GetChannelCount() const override { return 512; }
    bool GetCountingRate(uint32_t*) override { return false; }
    bool StartMeasurement() override { return false; }
    bool ReadData(std::vector<double>&) override { return false; }
    bool IsMeasuring() override { return false; }
    void CloseDevice() override {}
    double LastFrameSum() const override { return 0; }
  } board;
  CParvelPreMeasureSetting parvel;
  parvel.m_pZantor = &z;
  parvel.m_pParvel = &board;
  parvel.m_pServices = &svc;
  RunScripted(parvel, [&] { ExpectNothingCut(parvel, "206"); });
}

TEST_P(Render, IrisCheckDialogs) {
  FakeZantor z;
  FakeTDC tdc(z);
  CTDCPreMeasureSettingSingle single;
  single.m_pZantor = &z;
  single.m_pBoard = &tdc;
  RunScripted(single, [&] {
    // Rates are filled in first, so that the check covers real numbers and not just the texts the
    // dialog opens with.
    single.ShowRate(1234, 567, 0.5);
    ExpectNothingCut(single, "6022");
  });
  CTCC900PreMeasureSetting card;
  card.m_pZantor = &z;
  RunScripted(card, [&] { ExpectNothingCut(card, "207"); });
}

TEST_P(Render, ProgressDialogs) {
  FakeZantor z;
  FakeTDC tdc(z);
  // One record serves both dialogs in the loop, with just condition and targetTime changed on the
  // way. Large counts and two-digit series numbers make the texts long.
  boards::TdcProgress v;
  v.condition = 2;
  v.elapsed = 3723000;
  v.stopValueInt = 100000;
  v.cycles = 99999;
  v.peakCount = 1234567;
  v.cursorCount = 765432;
  v.peakIncrease = 12345;
  v.cursorIncrease = 6543;
  v.emissionWavelength = 650;
  v.seriesIndex = 12;
  v.seriesCount = 40;
  v.placement = 0;  // VV
  for (int anisotropy : {0, 1}) {
    CTDCProgressDlg multi;
    multi.m_pTDC = &tdc;
    multi.m_bAnisotropy = anisotropy;
    multi.m_nMeasType = 1;
    multi.m_nSeriesMode = 1;
    // The progress dialogs are not run by a script: the settings are made first, then the dialog
    // is opened, filled by UpdateProgress and drawn, all in plain sequence.
    multi.Open();
    multi.UpdateProgress(v);
    ExpectNothingCut(multi, "6021");
    CTDCMeasProgressDlg single;
    single.m_pTDC = &tdc;
    single.m_bAnisotropy = anisotropy;
    single.m_nMeasType = 1;
    single.m_nSeriesMode = 1;
    single.Open();
    v.condition = 1;
    v.targetTime = 7200000;
    single.UpdateProgress(v);
    ExpectNothingCut(single, "6023");
    // Puts back the condition used for the 6021 dialog, so that the second pass starts like the
    // first.
    v.condition = 2;
  }
  CParvelProgressDlg parvel;
  parvel.m_nMeasType = 1;
  parvel.m_nMeasureMode = 1;
  parvel.Open();
  boards::ParvelProgress p;
  p.condition = 0;
  p.elapsed = 1000;
  p.stopValue = 100000;
  p.peakCount = 99999;
  p.readCount = 3;
  p.triggerNumber = 0;
  p.emissionWavelength = 650;
  p.seriesIndex = 12;
  p.seriesCount = 40;
  parvel.UpdateProgress(p);
  ExpectNothingCut(parvel, "208");
  // The card's Status window of a series and of an anisotropy row.
  for (int anisotropy : {0, 1}) {
    CMeasProgressDlg card;
    card.m_nMeasType = 1;
    card.m_nSeriesMode = 1;
    card.m_bAnisotropy = anisotropy;
    card.Open();
    boards::DecayProgress d;
    d.kind = 0;
    d.elapsed = 30000;
    d.targetCount = 100000;
    d.peakCount = 99999;
    d.placement = anisotropy ? 3 : 4;
    d.emissionWavelength = 650;
    d.seriesIndex = 12;
    d.seriesCount = 40;
    card.UpdateProgress(d);
    ExpectNothingCut(card, anisotropy ? "card-anisotropy" : "card");
  }
}

TEST_P(Render, TDCModuleSetupAndTimingDialogs) {
  CQuillon01SetupDlg setup;
  // Seven digits in each row make wide texts; 1000000 is also the most the time and count rows
  // accept.
  setup.m_Setup = {10, {1000000, 1000000, 1000000}, 0, 1};
  RunScripted(setup, [&] { ExpectNothingCut(setup, "6024"); });

  struct Board : ITDCTimingBoard {
    Adjustment GetAdjustment() const override { return a; }
    void SetAdjustment(const Adjustment& x) override { a = x; }
    bool ApplyThreshold(int, int) override { return true; }
    std::vector<std::string> GetTimeRangeList() const override { return {"1 us", "2 us", "5 us", "10 us", "200 us"}; }
    int GetTimeRangeIndex() const override { return 4; }
    int GetModeOfRange(int) const override { return 2; }
    int64_t GetChannelCount() const override { return 65536; }
    // Twelve nines fill all four groups of three digits in the maximum time text, with no leading
    // zeros left.
    int64_t GetMaxAcquisitionTimeNs() const override { return 999999999999; }
    bool GatePortNonzero() const override { return false; }
    Adjustment a;
  } board;
  struct Context : ITDCTimingContext {
    CTimingSettingData* CurrentTimingRecord() override { return &rec; }
    CTimingSettingData AdjustmentRecord() const override { return work; }
    void SetAdjustmentRecord(const CTimingSettingData& r) override { work = r; }
    int& AdjustmentChanged() override { return changed; }
    int LightSourceMode() const override { return 2; }
    int StartStopMode() const override { return 1; }
    int ClockFrequencyIndex() const override { return 0; }
    int LifetimeFrequencySelect() const override { return 0; }
    // Nothing is saved in this test, so the folder does not have to exist.
    std::string TimingFolder() const override { return "/nonexistent"; }
    CTimingSettingData rec, work;
    int changed = 0;
  } context;
  context.rec.Name = "Quillon-01-ExternalLight-405nm-bench";
  // The upper cut is exclusive, so 5 is needed for range index 4, the last of the board's five
  // names, to be in the list.
  context.rec.TimeRangeCutNo = 5;
  // Split into its groups this is 14 s and then 999 each for ms, us, ns and ps, so the offset
  // fields carry the largest values they accept. The second index matches the board's range 4.
  context.rec.TDCOffset[1][4] = 14999999999.999;
  CQuillon01TimingDlg timing;
  timing.m_pTDC = &board;
  timing.m_pContext = &context;
  RunScripted(timing, [&] { ExpectNothingCut(timing, "6020"); });
}

TEST_P(Render, TCC900SetupDialogs) {
  struct Card : ITCC900SetupCard {
    bool DebugTiming() const override { return false; }
    // Seven digits, a negative value with a decimal and a four-digit number lengthen the texts of
    // these fields; the rest of Values keeps its defaults.
    Values Shown() const override {
      Values v;
      v.stopValue = 1000000.0f;
      v.cfd.startThreshold = -1234.5f;
      v.tacDac = 4095;
      return v;
    }
    std::array<double, 12> CalibrationDelays() const override { return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 123.4}; }
    int SetDelayIndex(int) override { return 0; }
    int SetReverseData(int) override { return 0; }
    int ApplyCellTiming() override { return 0; }
    int ApplyAll() override { return 1; }
    int ApplyTimeRangeIndex(int) override { return 0; }
    int ApplyNumChansIndex(int) override { return 0; }
    int SetStopMode(float, int, const std::array<int, 3>&) override { return 0; }
    int SetCFDParams(const CFD&) override { return 0; }
    int SetInputFreqDividers(int, int) override { return 0; }
    void SetUseOffset(bool, int) override {}
    int SetTACDAC(int, int, int) override { return 0; }
    int SetTACTiming(int, int) override { return 0; }
    int SetDither(int) override { return 0; }
    int SetTimeAveraging(int) override { return 0; }
    int SetTestMode(int) override { return 0; }
    int SetADCs(int, int) override { return 0; }
  } card;
  CTCC900BasicSetupDlg basic;
  basic.m_pCard = &card;
  RunScripted(basic, [&] { ExpectNothingCut(basic, "145"); });
  CTCC900DetailSetupDlg detail;
  detail.m_pCard = &card;
  RunScripted(detail, [&] { ExpectNothingCut(detail, "146"); });
}

TEST_P(Render, ParvelSetupDialog) {
  // Both settings of m_nTableMode are drawn with the same long external frequency, so a text that
  // fits under one setting but not under the other is found.
  for (int table : {1, 0}) {
    CParvelSetupDlg dlg;
    dlg.m_nTableMode = table;
    dlg.m_nChannelIndex = 7;
    dlg.m_strExternalFrequency = "999.999";
    dlg.m_nExternalUnit = 1;
    dlg.m_Setup.Frequency = 26;
    boardtest::RunScripted(dlg, [&] { ExpectNothingCut(dlg, "205"); });
  }
}

// The function supplies the last part of each test name, as in
// Languages/Render.ParvelSetupDialog/Japanese. Googletest requires these parts to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Languages, Render, ::testing::Values(res::Language::kEnglish, res::Language::kJapanese),
                         [](const auto& info) {
                           return std::string(info.param == res::Language::kEnglish ? "English" : "Japanese");
                         });

}  // namespace
