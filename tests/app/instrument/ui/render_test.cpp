// Every instrument dialog rendered into an image in English and Japanese:
// no label, button or group title may be cut by its rectangle.
#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/instrument/ui/DetectorInitializeDlg.h"
#include "app/instrument/ui/DlgCondWaveLength.h"
#include "app/instrument/ui/IRQ1WarningDlg.h"
#include "app/instrument/ui/IRQInternalProcDlg.h"
#include "app/instrument/ui/IrisSetting.h"
#include "app/instrument/ui/LightSetting.h"
#include "app/instrument/ui/XYStageSetupDlg.h"
#include "app/resources/StringTable.h"
#include "tests/app/instrument/ui/instrument_ui_test_support.h"

namespace {

using instrument_ui_test::CutTexts;
using instrument_ui_test::RunModal;
using instrument_ui_test::SimBoard;
using instrument_ui_test::SimInstrument;
using instrument_ui_test::SimStage;

struct Family {
  std::string name;
  std::function<std::unique_ptr<plat::ui::Dialog>()> make;
};

class Render : public ::testing::TestWithParam<res::Language> {
 protected:
  void TearDown() override { res::SetLanguage(res::Language::kEnglish); }
  SimInstrument sim;
  SimBoard board;
  SimStage stage;
  CDataManager dm;
};

// With LUMIVEX_SHOTS_DIR set, the picture is kept there for review.
void KeepPicture(const QImage& image, const std::string& name) {
  const char* dir = std::getenv("LUMIVEX_SHOTS_DIR");
  if (!dir || !*dir) return;
  std::string file = name;
  for (char& ch : file)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
  const char* lang = res::GetLanguage() == res::Language::kJapanese ? "ja" : "en";
  image.save(QString::fromStdString(std::string(dir) + "/i17-" + file + "-" + lang + ".png"));
}

// Shows the dialog without its loop, with the texts it shows when running
// (stepText for the detector dialogs), and renders it.
void Check(plat::ui::Dialog& dlg, const std::string& name) {
  dlg.show();
  QApplication::processEvents();
  QImage image(dlg.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  dlg.render(&image);
  EXPECT_FALSE(image.isNull());
  KeepPicture(image, name);
  for (const auto& cut : CutTexts(&dlg)) ADD_FAILURE() << name << ": " << cut;
  dlg.hide();
}

TEST_P(Render, NoTextIsCut) {
  res::SetLanguage(GetParam());
  if (GetParam() == res::Language::kJapanese) {
    // Without a Japanese font the check would measure boxes of missing glyphs.
    ASSERT_FALSE(QFontDatabase::families(QFontDatabase::Japanese).isEmpty()) << "no Japanese font installed";
  }
  {
    CIRQ1WarningDlg d;
    Check(d, "cover warning");
  }
  {
    CIRQInternalProcDlg d;
    Check(d, "recovery notice");
  }
  for (const unsigned step : {CDetectorInitializeDlg::kStepCooling, CDetectorInitializeDlg::kStepHighVoltage}) {
    CDorvikInitializeDlg d;
    d.Control<QLabel>(CDetectorInitializeDlg::kTextId)->setText(QString::fromStdString(res::LoadString(step)));
    Check(d, "detector dialog, step " + std::to_string(step));
  }
  {
    CLightSetting d;
    for (const int id : {CLightSetting::kExcitationWLId, CLightSetting::kIRFWLId}) {
      auto* l = d.Control<QLabel>(id);
      l->setText(QString::fromStdString(res::LoadString(id == CLightSetting::kIRFWLId ? 10008 : 10007)));
    }
    d.Control<QLabel>(CLightSetting::kTriggerTypeId)->setText(res::Localized("External", "外部"));
    Check(d, "light source");
  }
  {
    CIrisSetting d;
    Check(d, "regulation");
  }
  {
    CIrisLightAdjustDlg d;
    Check(d, "regulation set-up");
  }
  {
    CDlgCondWaveLength d(0, nullptr);
    Check(d, "wavelength list");
  }
  {
    CDlgWaveLenPointDataEdit d;
    Check(d, "one-point editor");
  }
  {
    CWaveLengthTooCloseDlg d;
    Check(d, "too-close warning");
  }
  {
    CXYStageSetupDlg d;
    Check(d, "stage set-up");
  }
}

// Rows of text drawn in a rectangle of the picture: runs of pixel rows that
// hold a dark pixel (the frame's own lines are left out by the caller).
int TextLinesIn(const QImage& image, const QRect& r) {
  int lines = 0;
  bool inLine = false;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    bool ink = false;
    for (int x = r.left(); x <= r.right() && !ink; ++x) ink = qGray(image.pixel(x, y)) < 128;
    if (ink && !inLine) ++lines;
    inLine = ink;
  }
  return lines;
}

// The recovery notice shows every line of the texts it is given, whole.
TEST_P(Render, TheRecoveryNoticeShowsEveryLineOfItsText) {
  res::SetLanguage(GetParam());
  for (const unsigned id : {30014u, 30024u, 30013u, 30016u}) {
    SCOPED_TRACE(id);
    const std::string text = res::LoadString(id);
    int lines = 1;  // the parts between the line ends, an empty last one aside
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
      if (at + 2 < text.size()) ++lines;
    CIRQInternalProcDlg d;
    d.SetProcess(&sim, text, "PMT ON");
    int shown = 0;
    std::vector<std::string> cut;
    RunModal(
        d,
        [&] {
          QImage image(d.size(), QImage::Format_ARGB32);
          image.fill(Qt::white);
          d.render(&image);
          KeepPicture(image, "recovery notice " + std::to_string(id));
          shown = TextLinesIn(image, d.GetDlgItem(CIRQInternalProcDlg::kMessageId)->geometry().adjusted(3, 3, -3, -3));
          cut = CutTexts(&d);
          d.Control<QWidget>(CIRQInternalProcDlg::kOKId)->setFocus();
          QTest::mouseClick(d.Control<QPushButton>(CIRQInternalProcDlg::kOKId), Qt::LeftButton);
        },
        [&] { return d.Control<QWidget>(CIRQInternalProcDlg::kOKId)->isEnabled(); });
    EXPECT_GE(shown, lines);
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
  }
}

TEST(RenderCheck, ReportsATextTooWideForItsRectangle) {
  plat::ui::Dialog d;
  auto* wide = new QLabel("Sample box cover is opened.", &d);
  d.Place(wide, 10, 10, 20, 10);
  auto* fits = new QLabel("OK", &d);
  d.Place(fits, 10, 30, 40, 10);
  d.show();
  const auto cut = CutTexts(&d);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_NE(cut[0].find("Sample box cover"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Languages, Render, ::testing::Values(res::Language::kEnglish, res::Language::kJapanese),
                         [](const auto& info) {
                           return info.param == res::Language::kEnglish ? "English" : "Japanese";
                         });

}  // namespace
