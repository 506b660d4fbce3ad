// Stand-ins for the program's side of the real board and instrument classes
// in the measurement tests that run them over the simulators.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "app/boards/BoardServices.h"
#include "app/instrument/Zantor.h"
#include "platform/core/paths.h"

namespace meastest {

// The instrument as the tests over the simulated unit set it up: its
// settings and log in the program folder, the window for its messages, no
// pauses between its commands.
inline void PrepareZantor(CZantor& zantor, const std::string& folder, IZantorHost* host, plat::HWND window) {
  zantor.SetProgramFolder(folder);
  zantor.SetSettingsPath(plat::JoinPath(folder, "Lumivex.ini"));
  zantor.SetHost(host);
  zantor.SetMainWindow(window);
  zantor.SetNotifyWindow(window);
  zantor.Control().SetLogFolder(plat::JoinPath(folder, "log"));
  zantor.SetSleep([](uint32_t) {});
}

// A board host that only names the settings file.
class SettingsHost final : public IBoardHost {
 public:
  explicit SettingsHost(std::string path) : m_Path(std::move(path)) {}
  std::string SettingsPath() const override { return m_Path; }
  void WriteLog(const std::string&) override {}
  void Bye() override {}
  const CTimingSettingData* CurrentTDCTiming() override { return nullptr; }
  bool StartStopOverride(int*) override { return false; }
  std::string m_Path;
};

// The card's setters pause; here they do not.
class QuickClock final : public IBoardClock {
 public:
  uint32_t Now() override { return now; }
  void Sleep(uint32_t ms) override { now += ms; }
  uint32_t now = 5000;
};

// An instrument host with no windows: the detector dialog always succeeds.
class NoZantorHost : public IZantorHost {
 public:
  void ShowMeasuringState() override {}
  void SetShutterButtons(bool, bool) override {}
  bool RunDetectorDialog(CZantor&, int) override { return true; }
  void ShowVoltDownNotice(unsigned) override {}
  void HideVoltDownNotice() override {}
  bool PauseStateHeld() override { return false; }
  void BoardDetached() override {}
};

// An instrument host that keeps every default answer of the interface.
class QuietHost final : public IZantorHost {};

}  // namespace meastest
