/*
 * Joins a simulated spectrograph, a settings file and a plug-in object, in an order that has the
 * port published and the settings written before a test opens the device.
 */
#include "tests/plugins/monarel/monarel_test_support.h"

namespace monarel_test {

int NextComPort() {
  static std::atomic<int> next{60};
  return next++;
}

sim::SpectrographConfig ConfigFor(const std::string& model) {
  sim::SpectrographConfig c;
  const monarel::SpectModelInfo* info = monarel::FindSpectModel(model);
  // An unknown model keeps the simulator's default turrets.
  if (info) {
    c.turrets = info->turrets;
    c.gratingsPerTurret = info->gratingsPerTurret;
  }
  return c;
}

PluginFixture::PluginFixture(const std::string& model, sim::SpectrographConfig config) : model_(model) {
  Start(std::move(config));
}

PluginFixture::PluginFixture(const std::string& model) : model_(model) { Start(ConfigFor(model)); }

void PluginFixture::Start(sim::SpectrographConfig config) {
  port_ = NextComPort();
  sim_ = std::make_unique<sim::SimulatedSpectrograph>(std::move(config));
  sim_->PublishAs(port_);
  ini_ = dir_.File("Monarel.ini");
  plat::WritePrivateProfileString("Device", "Model", model_.c_str(), ini_);
  plat::WritePrivateProfileString(model_.c_str(), "PortName", ("COM" + std::to_string(port_)).c_str(), ini_);
  // Monarel_64.so yields Monarel.ini in the folder given first, which is the file just written.
  app_ = std::make_unique<monarel::CMonarel32App>(dir_.path(), "/opt/anywhere/Monarel_64.so");
  // Set before a test can open, so the waits of the open are counted too.
  app_->Spect().SetClock(&clock_);
}

}  // namespace monarel_test
