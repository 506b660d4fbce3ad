// The Setup menu's file-name commands as the program installs them: the
// menu item opens the save set-up dialog on the stored parts, OK stores the
// copy (and the settings keep it), Cancel leaves the parts alone.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/resources/StringTable.h"
#include "app/program/CommandRules.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/SetupCommands.h"
#include "app/views/lifetime/LifetimeSaveSetupDlg.h"
#include "app/views/spectrum/SpectDialogs.h"
#include "platform/core/profile.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

namespace cmd = program::cmd;

class SetupCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    ini = shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0"});
    app = std::make_unique<CLumivexApp>(std::make_unique<shelltest::FakeDevices>());
    ASSERT_TRUE(app->InitInstance(shelltest::StartOptions(dir.path())));
    shell::AddSetupCommands(*app);
  }
  void TearDown() override {
    if (app) app->ExitInstance();
  }
  // The item of the frame's own menu bar that runs command id.
  QAction* MenuItem(int id) {
    for (QAction* top : app->MainFrame()->menuBar()->actions())
      if (top->menu())
        for (QAction* a : top->menu()->actions())
          if (a->data().toInt() == id) return a;
    return nullptr;
  }
  // Chooses the menu item; act runs on the dialog it opens, which must be a Dlg.
  template <class Dlg>
  bool ChooseAndAct(int id, const std::function<void(Dlg&)>& act) {
    QAction* item = MenuItem(id);
    if (!item || !item->isEnabled()) return false;
    bool opened = false;
    QTimer::singleShot(0, [&] {
      if (auto* dlg = dynamic_cast<Dlg*>(QApplication::activeModalWidget())) {
        opened = true;
        act(*dlg);
      }
    });
    item->trigger();
    return opened;
  }

  testsupport::TempDir dir;
  std::string ini;
  std::unique_ptr<CLumivexApp> app;
};

TEST_F(SetupCommands, FileNameForLifetimeOpensTheDialogAndOkStoresTheCopy) {
  using D = CLifetimeSaveSetupDlg;
  CDataManager& dm = app->m_DataManager;
  *dm.EditLifetimeSaveSetup() = CLifetimeSaveSetupData{1, 1, 1, 1, 1};
  struct Run {
    int press;
    CLifetimeSaveSetupData stored;
  } runs[] = {{plat::IDCANCEL, {1, 1, 1, 1, 1}}, {plat::IDOK, {1, 1, 0, 0, 1}}};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.press);
    std::string before, after;
    ASSERT_TRUE(ChooseAndAct<D>(cmd::kLifetimeFileNames, [&](D& dlg) {
      before = dlg.Control<QLabel>(D::IDC_SAMPLE)->text().toStdString();
      dlg.Control<QCheckBox>(D::kBoxIds[2])->click();  // Time Range
      dlg.Control<QCheckBox>(D::kBoxIds[3])->click();  // Stop Condition
      after = dlg.Control<QLabel>(D::IDC_SAMPLE)->text().toStdString();
      dlg.SendCommand(r.press);
    }));
    EXPECT_EQ(before, "Sample_ExXXX_EmXXX_TRXXX_SCC_RXXXHz") << "opened on the stored parts";
    EXPECT_EQ(after, "Sample_ExXXX_EmXXX_RXXXHz");
    EXPECT_TRUE(dm.GetLifetimeSaveSetup() == r.stored);
  }
  // The settings written at the end keep the parts chosen.
  app->ExitInstance();
  app.reset();
  plat::FlushProfileCache(ini);
  EXPECT_EQ(plat::GetProfileString("LifetimeSaveSetupData", "TimeRange", "", ini), "0");
  EXPECT_EQ(plat::GetProfileString("LifetimeSaveSetupData", "StopCondition", "", ini), "0");
  EXPECT_EQ(plat::GetProfileString("LifetimeSaveSetupData", "Frequency", "", ini), "1");
}

// Its spectrum sibling sits beside it on the same menu.
TEST_F(SetupCommands, FileNameForSpectrumKeepsItsPartsOnOk) {
  using D = CSpectrumSaveSetupDlg;
  CDataManager& dm = app->m_DataManager;
  *dm.EditSpectrumSaveSetup() = CSpectrumSaveSetupData{0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(ChooseAndAct<D>(cmd::kSpectrumFileNames, [](D& dlg) {
    dlg.Control<QCheckBox>(D::kBoxIds[3])->click();  // Step Width
    dlg.SendCommand(plat::IDOK);
  }));
  EXPECT_TRUE(dm.GetSpectrumSaveSetup() == (CSpectrumSaveSetupData{0, 0, 0, 1, 0, 0}));
}

}  // namespace
