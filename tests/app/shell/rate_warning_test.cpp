// The counting-rate warning of the main frame: made hidden with the bars,
// shown without blocking the measurement, hidden again by OK, Escape or the
// close box, and shown again the next time.
#include <QApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include "app/measurement/ui/CountingRateDlgBar.h"
#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ShellDialogs.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"

namespace {

class RateWarningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0"});
    app = std::make_unique<CLumivexApp>(std::make_unique<shelltest::FakeDevices>());
    ASSERT_TRUE(app->InitInstance(shelltest::StartOptions(dir.path())));
    ASSERT_NE(app->MainFrame(), nullptr);
  }
  void TearDown() override {
    if (app) app->ExitInstance();
  }

  testsupport::TempDir dir;
  std::unique_ptr<CLumivexApp> app;
};

TEST_F(RateWarningTest, MadeHiddenWithTheBarsAndShownWithoutBlocking) {
  CMainFrame& frame = *app->MainFrame();
  CCountingRateWarning* w = frame.RateWarning();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(w->windowTitle().isEmpty());
  bool text = false;
  for (QLabel* l : w->findChildren<QLabel*>()) text = text || l->text() == "Target Counting Rate Over.";
  EXPECT_TRUE(text);
  frame.ShowRateWarning();
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(w->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // the measurement's messages go on
}

TEST_F(RateWarningTest, OkEscapeAndTheCloseBoxHideItAndItShowsAgain) {
  CMainFrame& frame = *app->MainFrame();
  CCountingRateWarning* w = frame.RateWarning();
  ASSERT_NE(w, nullptr);
  struct Way {
    const char* name;
    void (*hideIt)(CCountingRateWarning&);
  };
  const Way ways[] = {
      {"OK", [](CCountingRateWarning& d) { d.SendCommand(plat::IDOK); }},
      {"Escape",
       [](CCountingRateWarning& d) {
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&d, &press);
       }},
      {"close box", [](CCountingRateWarning& d) { d.close(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    frame.ShowRateWarning();
    ASSERT_TRUE(w->isVisible());
    way.hideIt(*w);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(frame.RateWarning(), w);  // the same window, not a new one
  }
  frame.ShowRateWarning();
  frame.ShowRateWarning();  // a second report while it shows keeps one window
  EXPECT_TRUE(w->isVisible());
  int warnings = 0;
  for (QWidget* c : frame.findChildren<QWidget*>()) warnings += dynamic_cast<CCountingRateWarning*>(c) != nullptr;
  EXPECT_EQ(warnings, 1);
}

}  // namespace
