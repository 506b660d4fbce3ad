// The lifetime view's tests share these: a Qt application for the program, model
// decays, a fit library stand-in and a view over a data manager.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include "app/resources/StringTable.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <optional>
#include <QPixmap>
#include <cmath>
#include <cstdlib>

#include "app/data/DataManager.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/common/LifetimeProAnaList.h"
#include "app/boards/TDCCtrl.h"
#include "app/data/DataServices.h"
#include "platform/ui/dialog_units.h"
#include "app/views/common/LifetimeRows.h"
#include "tests/app/views/common/lifetime_columns_test_support.h"
#include "app/views/lifetime/LifetimeViewTools.h"
#include "app/views/common/FitSetupDialogs.h"
#include "app/views/common/LifetimeColSelectDlg.h"
#include "app/views/lifetime/LifetimeGraphSetupDlg.h"
#include "app/messages/Messages.h"
#include "platform/core/message.h"
#include "platform/core/msgbox.h"
#include "platform/ui/message_map.h"
#include "tests/app/views/common/view_notices_test_support.h"

namespace lifetime_view_test {

// Owns the one QApplication that widgets need: googletest runs SetUp before the first test and
// TearDown after the last.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // An application made elsewhere is kept; app_ then stays null and TearDown deletes nothing.
    if (QApplication::instance()) return;
    // Must come before the QApplication, which picks its platform plugin on construction. The
    // final 0 keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv, so they are static to outlive this call.
    static int argc = 1;
    static char name[] = "lifetime_view_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};

// As an inline variable this registers one environment however many test sources include the
// header, and does so before main runs. Googletest takes ownership of the object.
inline ::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
// Builds n channels 0.1 apart over a floor of 10: a Gaussian rise up to 2.0, then an exponential
// fall with tau. Channel 20 is the peak at 1010; with tau 5, channel 70 (t = 5) holds about 378.
inline std::unique_ptr<CLifetimeProfData> Decay(const std::string& name, int n, double tau = 5.0, bool irf = true) {
  auto p = std::make_unique<CLifetimeProfData>();
  p->Name = name;
  p->SetSize(n);
  for (int i = 0; i < n; ++i) {
    p->Time[i] = 0.1 * i;
    const double t = p->Time[i] - 2.0;
    p->Counts[i] = t < 0 ? 10.0 + 1000.0 * std::exp(-t * t * 8) : 10.0 + 1000.0 * std::exp(-t / tau);
    p->IRF[i] = 1000.0 * std::exp(-t * t * 8);
  }
  // Only the flag depends on irf; the IRF channels are filled either way.
  p->HasIRF = irf ? 1 : 0;
  p->IRFName = "irf";
  p->MeasCondition.EmissionWavelength = 450;
  p->MeasCondition.MeasTime = 12345;
  return p;
}

// Fit library stand-in: accepts or refuses, runs two polls, ends with a status.
class ScriptedBackend : public analysis::FitBackend {
 public:
  int accept = 1, refusal = FIT_STATUS_BUSY, final = FIT_STATUS_DONE, polls = 0;
  int Start(tagFITREQUEST* r) override {
    if (!accept) r->status = refusal;
    polls = 0;
    return accept;
  }
  // After Start, the first poll reports 0 and returns 1, the second reports 1 and returns 0, which
  // ends the fit.
  int Poll(int* p, std::string*) override {
    *p = polls;
    return ++polls < 2 ? 1 : 0;
  }
  // Copies the data into the fit over startCh up to but not including endCh, so the two agree
  // there. It returns 1 even for a failing final; the outcome travels in status.
  int Fetch(tagFITREQUEST* r) override {
    r->status = final;
    r->components = 1;
    r->amplitude[0] = 1;
    r->tau[0] = 30;
    r->scale = 1;
    for (int i = r->startCh; i < r->endCh; ++i) r->fit[i] = r->data[i];
    return 1;
  }
  int Stop() override { return 1; }
};

// A test calls Make before using view, which is null until then.
class LifetimeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers each message box with OK, so no test waits for a user.
    plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
    plat::ClearAskedMessageBoxes();
  }
  void Make(int profiles, int points = 200) {
    for (int i = 0; i < profiles; ++i) dm.AddLifetimeProfile(Decay("d" + std::to_string(i), points));
    dm.UpdateLifetimeDisplayData();
    LifetimeViewContext ctx;
    ctx.data = &dm;
    // Reads the member at each call, so a test may change measuring after Make.
    ctx.measuring = [this] { return measuring; };
    ctx.guided = [] { return false; };
    ctx.runner = &runner;
    ctx.runWait = [](analysis::FitRunner& r) {
      // Spins until the runner reports the end; a backend that never finished would hang the test
      // here.
      while (!r.Poll({})) {
      }
      return plat::IDOK;
    };
    // With no dialog handler set, an opened dialog counts as cancelled.
    ctx.runDialog = [this](plat::ui::Dialog& d) { return dialog ? dialog(d) : plat::IDCANCEL; };
    ctx.stopChannel = [this] { return stopChannel; };
    ctx.setStopChannel = [this](int c) { stopChannel = c; };
    view = std::make_unique<CLifetimeMeasView>(ctx);
    route.emplace(dm, CDataManager::RecordGroup::kLifetime, *view);
    view->resize(900, 700);
    view->InitGraphs();
    view->UpdateDecaySeries();
  }
  // The view's ranges into the selected decay, as a typed or dragged cursor stores them.
  void StoreRanges() {
    if (CLifetimeProfData* p = dm.GetLifetimeProfile(view->SelectedIndex())) p->CursorTime = view->m_dCursor;
  }
  CDataManager dm;
  ScriptedBackend backend;
  // Built on backend, so it must stay declared after it.
  analysis::FitRunner runner{backend};
  bool measuring = false;
  // The measurement's cursor stop channel as the program holds it.
  int stopChannel = 0;
  // What the operator does in a set-up dialog the view opens.
  std::function<int(plat::ui::Dialog&)> dialog;
  std::unique_ptr<CLifetimeMeasView> view;
  // Declared last so that it is destroyed before the view and data manager it was given.
  std::optional<views_test::NoticeRoute> route;  // the document's part
};

}  // namespace lifetime_view_test
