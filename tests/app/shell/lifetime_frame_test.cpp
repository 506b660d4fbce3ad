// The lifetime and IRF windows as the program sets them up, driven through
// the main frame: its Delete All message and its time-window command.
#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/analysis/FitRunner.h"
#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/program/CommandRules.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "app/views/irf/IrfMeasView.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/spectrum/TimeSpectrumRelay.h"
#include "platform/core/message.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"

namespace {

std::unique_ptr<CLifetimeProfData> Decay(const std::string& name) {
  auto p = std::make_unique<CLifetimeProfData>();
  p->Name = name;
  p->SetSize(200);
  for (int i = 0; i < 200; ++i) {
    p->Time[i] = 0.1 * i;
    p->Counts[i] = 10.0 + 1000.0 * std::exp(-0.05 * i);
    p->IRF[i] = 1000.0 * std::exp(-0.5 * (i - 20) * (i - 20));
  }
  p->HasIRF = 1;
  return p;
}

// The frame's measurement part without devices: only its relays to the views run here.
struct NoDevices : program::FrameMeasDevices {
  CMeasManager* Manager() override { return nullptr; }
  int SetShutter(int) override { return 0; }
  int SetExcitation(int) override { return 0; }
  bool IsShutterAuto() const override { return true; }
  std::string ErrorText(int) const override { return {}; }
  int QueryCoverSwitch() override { return 0; }
  bool CoverOpenCached() const override { return false; }
  void SetCoverOpenCached(bool) override {}
  bool Dummy() const override { return false; }
  std::string LastCommand() const override { return {}; }
  int QueryIrisOrigin(int* atOrigin) override { return *atOrigin = 1, 0; }
  int DetectorKind() const override { return -1; }
  void SetFailure() override {}
  int RestoreShutterAndExcitation() override { return 0; }
  void WriteLog(const std::string&) override {}
  std::recursive_mutex& InterruptLock() override { return lock; }
  std::recursive_mutex lock;
};

class LifetimeInFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0"});
    app = std::make_unique<CLumivexApp>(std::make_unique<shelltest::FakeDevices>());
    // The lifetime and IRF windows as the program's start-up makes them.
    LifetimeViewContext lifetime;
    lifetime.data = &app->m_DataManager;
    lifetime.measuring = [this] { return app->Devices().IsMeasuring(); };
    lifetime.guided = [this] { return app->m_bSupportMode != 0; };
    lifetime.runner = &analysis::ProgramFitRunner();
    lifetime.mainFrame = [this]() -> plat::HWND {
      return app->MainFrame() ? app->MainFrame()->GetSafeHwnd() : nullptr;
    };
    lifetime.printing = [this] { return app->m_bPrinting != 0; };
    lifetime.setPrinting = [this](int on) { app->m_bPrinting = on; };
    app->SetViewFactory(3, MakeLifetimeViewFactory(lifetime));
    IrfViewServices irf;
    irf.measuring = lifetime.measuring;
    app->SetViewFactory(4, MakeIRFMeasViewFactory(app->m_DataManager, irf));
    ASSERT_TRUE(app->InitInstance(shelltest::StartOptions(dir.path())));
    frame = app->MainFrame();
    ASSERT_NE(frame, nullptr);
    frame->InstallMeasurement(devices, {});
    windows.emplace(app->m_DataManager, frame, frame->GetSafeHwnd(),
                    CTimeSpectrumRelay::Views{[this] { return app->View(shell::ViewKind::kLifetime); },
                                              [this] { return app->View(shell::ViewKind::kSpectrum); }});
    windows->Install(frame->Map());
    frame->SetCommandHandler(CTimeSpectrumRelay::kCommand, [this] { windows->OnCommand(); });
    view = dynamic_cast<CLifetimeMeasView*>(app->View(shell::ViewKind::kLifetime));
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override {
    windows.reset();
    if (app) app->ExitInstance();
  }

  testsupport::TempDir dir;
  NoDevices devices;
  std::unique_ptr<CLumivexApp> app;
  CMainFrame* frame = nullptr;
  std::optional<CTimeSpectrumRelay> windows;
  CLifetimeMeasView* view = nullptr;
};

// Delete All from the main frame (as File Open of a data set sends it):
// both windows are empty and the next measured decay and IRF are named
// from "0" again.
TEST_F(LifetimeInFrame, DeleteAllByTheFrameRestartsTheNames) {
  CDataManager& dm = app->m_DataManager;
  for (const char* name : {"0", "1"}) {
    dm.AddLifetimeProfile(Decay(dm.MakeUniqueLifetimeName()));
    auto irf = std::make_unique<CIRFProfData>();
    irf->Name = dm.MakeUniqueIRFName();
    EXPECT_EQ(irf->Name, name);
    dm.AddIRFProfile(std::move(irf));
  }
  dm.UpdateLifetimeDisplayData();
  view->UpdateDecaySeries();
  plat::SendMessage(frame->GetSafeHwnd(), WM_DELETE_ALL_DATA, 0, 0);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_EQ(dm.GetIRFProfileCount(), 0);
  EXPECT_EQ(dm.MakeUniqueLifetimeName(), "0");
  EXPECT_EQ(dm.MakeUniqueIRFName(), "0");
}

// The time-window command shows the markers on the decay graph: the fit
// and background commands are off until the time-window dialog closes.
TEST_F(LifetimeInFrame, TheTimeWindowDialogTakesTheFitCommands) {
  CDataManager& dm = app->m_DataManager;
  dm.AddLifetimeProfile(Decay("d"));
  // What File Open tells the view after it read a decay.
  plat::SendMessage(view->GetSafeHwnd(), WM_PROFILES_LOADED, 0, 0);
  auto on = [&](int id) { return view->GetDlgItem(id)->isEnabled(); };
  const int commands[] = {CLifetimeMeasView::IDC_TAIL_FIT, CLifetimeMeasView::IDC_FITTING,
                          CLifetimeMeasView::IDC_BGSUB_SETUP};
  for (int id : commands) EXPECT_TRUE(on(id)) << id;
  ASSERT_TRUE(frame->RunCommand(program::cmd::kTimeResolvedSpectrum));
  ASSERT_TRUE(windows->Dialog().HasWindow());
  for (int id : commands) EXPECT_FALSE(on(id)) << id;
  // A second command only raises the open dialog.
  ASSERT_TRUE(frame->RunCommand(program::cmd::kTimeResolvedSpectrum));
  for (int id : commands) EXPECT_FALSE(on(id)) << id;
  windows->Dialog().OnCancel();
  for (int id : commands) EXPECT_TRUE(on(id)) << id;
}

}  // namespace
