// The lifetime dialogs' tests share these: a Qt application for the program and
// a dialog run that ends with OK.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <cstdlib>

#include "app/resources/StringTable.h"
#include "app/views/common/FitSetupDialogs.h"
#include "app/views/common/LifetimeColSelectDlg.h"
#include "app/views/lifetime/LifetimeGraphSetupDlg.h"
#include "app/views/lifetime/LifetimeSaveSetupDlg.h"
#include "platform/core/msgbox.h"
#include "tests/support/ui/dialog_test_support.h"

namespace lifetime_dialogs_test {

// Owns the QApplication the dialogs need. If the program already has one, app_ stays null and
// TearDown deletes nothing.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    // The last argument 0 keeps a platform already set in the environment, so a run can still
    // choose a real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv, so they must outlive SetUp.
    static int argc = 1;
    static char name[] = "lifetime_dialogs_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};

// Being inline, this is one object however many files include the header, and the environment is
// registered once per program.
inline ::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
using testsupport::ControlInput;
using testsupport::Press;
using testsupport::RunDialog;
inline int Ok(plat::ui::Dialog& dlg, const std::vector<ControlInput>& inputs, Press press = Press::Button(plat::IDOK)) {
  std::vector<std::string> why;
  const int rc = RunDialog(dlg, inputs, press, &why);
  // Turns each text RunDialog left in why into a test failure.
  for (const auto& w : why) ADD_FAILURE() << w;
  return rc;
}

}  // namespace lifetime_dialogs_test
