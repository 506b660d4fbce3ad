// The instrument controller against the simulated control unit through the
// real control library, loaded by name beside the test as the program loads
// it: a copy of the fixture folder (settings and device tables), a recording
// host and clock, and a queue target standing for the main frame.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/data/TimingSetting.h"
#include "app/instrument/Zantor.h"
#include "platform/core/message.h"
#include "sim/zantor/control_unit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace zt {

namespace sz = sim::zantor;

inline std::string FixtureFolder() { return testsupport::SourcePath("tests/app/instrument/data"); }

struct RecordingHost : IZantorHost {
  std::mutex m;
  std::vector<std::string> calls;
  bool dialogOk = true;
  bool paused = false;
  void Note(std::string s) {
    std::lock_guard lock(m);
    calls.push_back(std::move(s));
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(m);
    return calls;
  }
  void ShowMeasuringState() override { Note("measuring state"); }
  void SetShutterButtons(bool open, bool automatic) override {
    Note("shutter buttons " + std::to_string(open) + " " + std::to_string(automatic));
  }
  // Runs while the detector's dialog is up, as the events that dialog lets
  // through would.
  std::function<void()> duringDetectorDialog;
  bool RunDetectorDialog(CZantor&, int type) override {
    Note("detector dialog " + std::to_string(type));
    if (duringDetectorDialog) duringDetectorDialog();
    return dialogOk;
  }
  void ShowVoltDownNotice(unsigned ms) override { Note("volt-down notice " + std::to_string(ms)); }
  void HideVoltDownNotice() override { Note("volt-down notice hidden"); }
  bool PauseStateHeld() override { return paused; }
  void BoardDetached() override { Note("board detached"); }
};

// A message the frame received.
struct FrameMessage {
  uint32_t msg;
  plat::WPARAM wParam;
  std::string text;  // the lparam text, copied while handled
  std::thread::id thread;
};

class ZantorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(FixtureFolder(), dir.path(), std::filesystem::copy_options::recursive);
    unit = sz::AddUnit(0);
    unit->SetFullStatus(true);
    ASSERT_TRUE(unit->SetLimitWindowsFromTables(dir / "Tables"));
    frame = std::make_unique<plat::QueueTarget>([this](uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
      std::lock_guard lock(framLock);
      received.push_back(
          {msg, w, l ? std::string(reinterpret_cast<const char*>(l)) : std::string(), std::this_thread::get_id()});
      return plat::LRESULT{0};
    });
    ledTiming.ExtLightMax = 5;
    ledTiming.ExtLightMin = 15;
    extLights.resize(1);
    extLights[0].ExtLightMax = 2;
    extLights[0].ExtLightMin = 22;
    MakeController();
  }

  // A new controller over the fixture folder, as the program sets one up.
  void MakeController() {
    z.reset();
    z = std::make_unique<CZantor>();
    z->SetProgramFolder(dir.path());
    z->SetSettingsPath(dir / "Lumivex.ini");
    z->SetHost(&host);
    z->SetMainWindow(frame.get());
    z->SetNotifyWindow(frame.get());
    z->Control().SetLogFolder(dir / "log");
    z->SetSleep([this](uint32_t ms) {
      std::lock_guard lock(sleepLock);
      sleeps.push_back(ms);
    });
  }

  void TearDown() override {
    z.reset();
    frame.reset();
    sz::RemoveAll();
  }

  int Init(int boardKind = 0) { return z->Initialize(frame.get(), 0, &ledTiming, &extLights, boardKind); }

  // Commands the unit received since the last call.
  std::vector<std::string> Sent() {
    auto r = unit->Received();
    unit->ClearReceived();
    return r;
  }
  // Only the set commands (queries left out).
  std::vector<std::string> SentSets() {
    std::vector<std::string> sets;
    for (auto& c : Sent())
      if (!c.empty() && c[0] != '?') sets.push_back(c);
    return sets;
  }
  std::vector<FrameMessage> Received() {
    std::lock_guard lock(framLock);
    return received;
  }
  std::vector<uint32_t> Sleeps() {
    std::lock_guard lock(sleepLock);
    return sleeps;
  }

  testsupport::TempDir dir{"lumivex-instrument"};
  std::shared_ptr<sz::ControlUnit> unit;
  RecordingHost host;
  std::unique_ptr<plat::QueueTarget> frame;
  std::mutex framLock;
  std::vector<FrameMessage> received;
  std::mutex sleepLock;
  std::vector<uint32_t> sleeps;
  CTimingSettingData ledTiming;
  std::vector<CTimingSettingData> extLights;
  std::unique_ptr<CZantor> z;
};

}  // namespace zt
