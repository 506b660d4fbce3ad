// The plug-in's dialog windows driven headless against the simulator.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "plugins/monarel/ui/MonarelDialogs.h"
#include "tests/plugins/monarel/monarel_test_support.h"

namespace {

using monarel_test::PluginFixture;
namespace m = monarel;

// Creates the one QApplication that widgets need before the first test and deletes it after the
// last. If an instance already exists, app stays null, and deleting null does nothing.
struct QtApp : ::testing::Environment {
  void SetUp() override {
    // Static because QApplication keeps a reference to argc and the argv pointers for its whole
    // life, which outlasts this call.
    static int argc = 1;
    static char name[] = "monarel_ui_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) app = new QApplication(argc, argv);
  }
  void TearDown() override { delete app; }
  QApplication* app = nullptr;
};
::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new QtApp);

// The fixture's object with windows of its own.
struct WithWindows : PluginFixture {
  // The body runs after the windows member is built, so the address handed over is already valid.
  explicit WithWindows(const std::string& model = "SP-2150") : PluginFixture(model) {
    App().SetDialogWindows(&windows);
  }
  // Both dialogs are closed and the queued events run while windows still exists. Members are
  // destroyed after this body, and the PluginFixture base after them.
  ~WithWindows() {
    App().HideSpectDialog();
    windows.DestroySetupDialog(*App().SetupDlg());
    QApplication::processEvents();
  }
  // The cast is unchecked. It holds because the constructor gave the App these windows to show.
  m::ui::SpectDialogWindow* Spect() { return static_cast<m::ui::SpectDialogWindow*>(App().ShowSpectDialog(nullptr)); }
  m::ui::SetupDialogWindow* Setup() { return static_cast<m::ui::SetupDialogWindow*>(App().ShowSetupDialog(nullptr)); }
  m::ui::DialogWindows windows;
};

// Both tab pages use the same control ids, so the search stays within one page and matches the
// controlId property. It returns null if nothing matches. An edit without the property reads as 0,
// so an id of 0 would match it.
QLineEdit* PageEdit(m::ui::SpectDialogWindow* w, int tab, int id) {
  auto* tabs = w->Control<QTabWidget>(m::IDC_SPECT_TAB);
  for (QLineEdit* e : tabs->widget(tab)->findChildren<QLineEdit*>())
    if (e->property("controlId").toInt() == id) return e;
  return nullptr;
}

TEST(PluginDialogs, BeforeAnOpenThePagesShowTheirStoredValuesAndNoGratings) {
  WithWindows f;
  // Before an open no model is known: the values come from the section of no model.
  plat::WritePrivateProfileString("Default", "EmissionWavelength", "455.5", f.Ini());
  plat::WritePrivateProfileString("Default", "ExcitationWavelength", "355.5", f.Ini());
  auto* w = f.Spect();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "SpectroGraph");
  EXPECT_EQ(w->Control<QComboBox>(m::IDC_SPECT_GRATING)->count(), 0);
  EXPECT_EQ(w->Control<QTabWidget>(m::IDC_SPECT_TAB)->currentIndex(), m::kEmissionTab);
  // The active page shows the never-read model; the other keeps its stored value.
  EXPECT_EQ(PageEdit(w, m::kEmissionTab, m::IDC_PAGE_WAVELENGTH)->text(), "0.000");
  EXPECT_EQ(PageEdit(w, m::kExcitationTab, m::IDC_PAGE_WAVELENGTH)->text(), "355.500");
  EXPECT_EQ(w->Control<QLabel>(m::IDC_SPECT_DELTA_LAMBDA)->text(), "288 nm");
  EXPECT_EQ(f.App().ShowSpectDialog(nullptr), w) << "one window";
}

TEST(PluginDialogs, ApplySendsTheValuesOfTheTabThatIsShown) {
  WithWindows f;
  // The section name is the model followed by "Default". The stored 350 and 600 differ from the
  // 355.5 entered later, so only Apply can produce the values checked at the end.
  plat::WritePrivateProfileString("SP-2150Default", "ExcitationWavelength", "350.0", f.Ini());
  plat::WritePrivateProfileString("SP-2150Default", "EmissionWavelength", "600.0", f.Ini());
  auto* w = f.Spect();
  w->Control<QTabWidget>(m::IDC_SPECT_TAB)->setCurrentIndex(m::kExcitationTab);
  ASSERT_EQ(f.App().Open(nullptr), 1);  // a re-open rebuilds the pages
  EXPECT_EQ(w->Control<QComboBox>(m::IDC_SPECT_GRATING)->count(), 0) << "filled when the window opens";
  // The grating list is filled on opening, so the window is closed, its pending events are run,
  // and the pointer is fetched anew.
  f.App().HideSpectDialog();
  QApplication::processEvents();
  w = f.Spect();
  w->Control<QTabWidget>(m::IDC_SPECT_TAB)->setCurrentIndex(m::kExcitationTab);
  ASSERT_EQ(w->Control<QComboBox>(m::IDC_SPECT_GRATING)->count(), 2);
  // The list counts from 0 and the simulator's gratings from 1, so index 1 is read back as grating
  // 2.
  w->Control<QComboBox>(m::IDC_SPECT_GRATING)->setCurrentIndex(1);
  PageEdit(w, m::kExcitationTab, m::IDC_PAGE_WAVELENGTH)->setText("355.5");
  w->SendCommand(m::IDC_SPECT_APPLY);
  EXPECT_DOUBLE_EQ(f.Sim().Wavelength(), 355.5);
  EXPECT_EQ(f.Sim().Grating(), 2);
  EXPECT_EQ(f.Read("SP-2150Default", "ExcitationWavelength"), "355.500");
  EXPECT_EQ(f.Read("SP-2150Default", "Grating"), "2");
}

TEST(PluginDialogs, AScanPointFromTheWorkerReachesThePageThroughTheUiThread) {
  WithWindows f;
  ASSERT_EQ(f.App().Open(nullptr), 1);
  auto* w = f.Spect();
  // The call's wl lives on the worker's stack and is gone after the join, so the page update
  // cannot rely on that pointer.
  std::thread worker([&] {
    double wl = 612.0;
    f.App().CapabilityHandler(m::PI_CAP_SET_WAVELENGTH, 0, &wl, 0, nullptr);
  });
  // No events run on this thread during the join, so a handler that waited for the UI thread would
  // hang here. The update shows only after processEvents.
  worker.join();
  QApplication::processEvents();
  EXPECT_EQ(PageEdit(w, m::kEmissionTab, m::IDC_PAGE_WAVELENGTH)->text(), "612.000");
}

TEST(PluginDialogs, SetupOkStoresAndAppliesCancelKeeps) {
  WithWindows f("SP-2300");
  ASSERT_EQ(f.App().Open(nullptr), 1);
  auto* s = f.Setup();
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->GetDlgItem(m::IDC_SETUP_ENTRANCE_MIRROR)->isEnabled());
  // click() toggles the box and emits clicked as a user would, whereas setChecked would emit only
  // toggled.
  s->Control<QCheckBox>(m::IDC_SETUP_MOTOR_ENTRANCE)->click();
  EXPECT_TRUE(s->GetDlgItem(m::IDC_SETUP_ENTRANCE_MIRROR)->isEnabled());
  s->Control<QComboBox>(m::IDC_SETUP_ENTRANCE_MIRROR)->setCurrentIndex(1);
  s->Control<QCheckBox>(m::IDC_SETUP_FRONT_EXIT)->click();
  s->SendCommand(plat::IDOK);
  QApplication::processEvents();
  EXPECT_EQ(f.Read("SP-2300Default", "MotorEntrance"), "1");
  EXPECT_EQ(f.Read("SP-2300Default", "MotorMirrorEntranceState"), "1");
  EXPECT_EQ(f.Read("SP-2300Default", "FrontExit"), "1");
  EXPECT_EQ(f.Sim().Mirror(true), "SIDE") << "OK applies the set-up";

  // FrontExit is now stored as 1, so this click clears the box. Cancel must drop that change from
  // both the ini file and the dialog's own state.
  s = f.Setup();
  s->Control<QCheckBox>(m::IDC_SETUP_FRONT_EXIT)->click();
  s->SendCommand(plat::IDCANCEL);
  QApplication::processEvents();
  EXPECT_EQ(f.Read("SP-2300Default", "FrontExit"), "1") << "Cancel keeps the settings";
  EXPECT_EQ(f.App().SetupDlg()->FrontExit(), 1);
}

TEST(PluginDialogs, APositionOffTheScreenIsCentred) {
  WithWindows f;
  // Only the left position is out of range; 20 is an ordinary top.
  plat::WritePrivateProfileString("PrePosition", "LeftPos", "100000", f.Ini());
  plat::WritePrivateProfileString("PrePosition", "TopPos", "20", f.Ini());
  auto* w = f.Spect();
  m::WindowPlacement p = w->Placement();
  EXPECT_LT(p.left + p.width, p.screenWidth + 1);
  // Written while the window is open, so the old value survives unless closing overwrites it.
  plat::WritePrivateProfileString("PrePosition", "LeftPos", "30", f.Ini());
  f.App().HideSpectDialog();
  QApplication::processEvents();
  EXPECT_NE(f.Read("PrePosition", "LeftPos"), "30") << "closing saves the place";
}

TEST(PluginDialogs, EveryLabelFitsItsRectangle) {
  WithWindows f;
  ASSERT_EQ(f.App().Open(nullptr), 1);
  std::vector<QWidget*> windows = {f.Spect(), f.Setup()};
  // For a look by eye: LUMIVEX_SHOT_DIR=/some/folder keeps a picture of each window.
  if (const char* dir = std::getenv("LUMIVEX_SHOT_DIR"))
    for (QWidget* w : windows) w->grab().save(QString("%1/monarel-%2.png").arg(dir, w->windowTitle()));
  for (QWidget* w : windows) {
    // findChildren searches recursively, so labels on the hidden tab page are measured too.
    for (QLabel* l : w->findChildren<QLabel*>())
      EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
    // A check box needs 20 pixels beyond its text: a 100 pixel caption needs a width of at least
    // 120.
    for (QCheckBox* c : w->findChildren<QCheckBox*>())
      EXPECT_LE(QFontMetrics(c->font()).horizontalAdvance(c->text()) + 20, c->width()) << c->text().toStdString();
    for (QPushButton* b : w->findChildren<QPushButton*>())
      EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()) + 6, b->width()) << b->text().toStdString();
  }
}

}  // namespace
