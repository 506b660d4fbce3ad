#pragma once
// The program's instrument controller over the simulated control unit, the
// TDC module's board over the real TDC library and the simulated module,
// and a data manager with its timing files, as the device dialogs meet them
// in the program. The test binary runs from a private copy of itself, beside
// which the TDC library finds its settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/boards/TDC.h"
#include "app/data/DataManager.h"
#include "app/instrument/Zantor.h"
#include "platform/core/message.h"
#include "platform/ui/dialog_base.h"
#include "sim/quillon01/Quillon01Sim.h"
#include "sim/zantor/control_unit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/dialog_test_support.h"

namespace devsim {

// Helpers that drive a dialog as an operator would.
using testsupport::Click;
using testsupport::Text;
// Types into an edit through its key filter and leaves it.
void TypeAndLeave(plat::ui::Dialog& d, int id, const std::string& text);
// Chooses an entry of a combo box as the user does.
void Choose(plat::ui::Dialog& d, int id, int index);
bool Enabled(plat::ui::Dialog& d, int id);

// The private folder the binary runs in (empty when the move failed).
const std::string& PrivateFolder();

// The board's host as the program is: the TDC timing record of the
// instrument's current light source.
class ProgramLikeHost : public IBoardHost {
 public:
  ProgramLikeHost(CZantor*& zantor, CDataManager& data, std::string settings)
      : m_Zantor(zantor), m_Data(data), m_Settings(std::move(settings)) {}
  std::string SettingsPath() const override { return m_Settings; }
  void WriteLog(const std::string&) override {}
  void Bye() override {}
  const CTimingSettingData* CurrentTDCTiming() override;
  bool StartStopOverride(int*) override { return false; }

 private:
  CZantor*& m_Zantor;
  CDataManager& m_Data;
  std::string m_Settings;
};

class DeviceDialogsSim : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Set commands the control unit received since the last call.
  std::vector<std::string> UnitSets();
  // Texts of the message boxes since the last call.
  std::vector<std::string> Boxes();

  testsupport::TempDir dir{"device-dialogs-sim"};
  std::shared_ptr<sim::zantor::ControlUnit> unit;
  std::shared_ptr<sim::Quillon01Sim> module;
  std::unique_ptr<plat::QueueTarget> frame;
  CDataManager dm;
  std::unique_ptr<CZantor> z;
  CZantor* zp = nullptr;
  std::unique_ptr<ProgramLikeHost> host;
  std::unique_ptr<CTDC> tdc;
};

}  // namespace devsim
