// The light-source dialog on the program's instrument controller and the TDC
// module, as the shell runs it: what it shows of the instrument's state and
// the timing records, the sources' enable rules, OK applying to the
// simulated control unit and the module, and Escape applying nothing.
#include <QComboBox>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/boards/Parvel.h"
#include "app/boards/ui/Quillon01Dialogs.h"
#include "app/instrument/ui/DeviceDialogAdapters.h"
#include "app/resources/StringTable.h"
#include "tests/app/instrument/ui/device_dialogs_sim_support.h"
#include "tests/app/instrument/ui/instrument_ui_test_support.h"

namespace {

using LightDlg = CLightSetting;
using Setup = CQuillon01SetupDlg;
using instrument_ui_test::OnNextModal;
using namespace devsim;

plat::ui::Dialog& AsDialog(QWidget* w) { return *dynamic_cast<plat::ui::Dialog*>(w); }

class LightSettingSim : public DeviceDialogsSim {
 protected:
  // Runs the dialog as the shell does; script acts on it once shown.
  int Run(const std::function<void(plat::ui::Dialog&)>& script) {
    OnNextModal(nullptr, [&](QWidget* top) { script(AsDialog(top)); });
    return RunLightSettingDialog(z.get(), tdc.get(), &dm, nullptr);
  }
};

TEST_F(LightSettingSim, OpensWithTheExternalLightOfTheRecordAndEscapeAppliesNothing) {
  // The TDC record of the fixture: external light 0 on its own clock.
  ASSERT_EQ(z->Current().m_lightSource, 2);
  const CZantorData before = z->Current();
  std::vector<std::string> sources, channels;
  std::map<int, std::string> texts;
  const int r = Run([&](plat::ui::Dialog& d) {
    auto* s = d.Control<QComboBox>(LightDlg::kLightSourceId);
    for (int i = 0; i < s->count(); ++i) sources.push_back(s->itemText(i).toStdString());
    auto* c = d.Control<QComboBox>(LightDlg::kChannelsId);
    for (int i = 0; i < c->count(); ++i) channels.push_back(c->itemText(i).toStdString());
    channels.push_back("selected " + c->currentText().toStdString());
    for (int id : {LightDlg::kLightSourceId, LightDlg::kExcitationWLId, LightDlg::kIRFWLId, LightDlg::kFilterSpectId,
                   LightDlg::kFilterLifeId, LightDlg::kTriggerTypeId, LightDlg::kRateId})
      texts[id] = Text(d, id);
    for (int id : {LightDlg::kTriggerModeId, LightDlg::kRateId, LightDlg::kUnitId, LightDlg::kSetupId})
      EXPECT_TRUE(Enabled(d, id)) << id;
    // The instrument's own names fit their fields.
    EXPECT_EQ(instrument_ui_test::CutTexts(&d), std::vector<std::string>{});
    // The internal LED: its texts, and the trigger settings are not its own.
    Choose(d, LightDlg::kLightSourceId, 0);
    EXPECT_EQ(Text(d, LightDlg::kExcitationWLId), res::LoadString(10007));
    EXPECT_EQ(Text(d, LightDlg::kFilterLifeId), "--");
    EXPECT_EQ(Text(d, LightDlg::kTriggerTypeId), "Internal");
    for (int id : {LightDlg::kTriggerModeId, LightDlg::kRateId, LightDlg::kUnitId}) EXPECT_FALSE(Enabled(d, id)) << id;
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  EXPECT_EQ(r, 0);
  // The module's file prefix is not shown.
  EXPECT_EQ(sources, (std::vector<std::string>{"Internal LED", "ext-532"}));
  EXPECT_EQ(channels, (std::vector<std::string>{"512", "1024", "2048", "4096", "selected 4096"}));
  EXPECT_EQ(texts[LightDlg::kLightSourceId], "ext-532");
  EXPECT_EQ(texts[LightDlg::kExcitationWLId], "532 nm");
  EXPECT_EQ(texts[LightDlg::kIRFWLId], "540 nm");
  EXPECT_EQ(texts[LightDlg::kFilterSpectId], z->m_filterNames.at(1));
  EXPECT_EQ(texts[LightDlg::kFilterLifeId], z->m_filterNames.at(2));
  EXPECT_EQ(texts[LightDlg::kTriggerTypeId], "External");
  EXPECT_EQ(UnitSets(), std::vector<std::string>{});
  EXPECT_EQ(z->Current().m_lightSource, before.m_lightSource);
  EXPECT_EQ(z->Current().m_repetitionFrequency, before.m_repetitionFrequency);
}

TEST_F(LightSettingSim, OkWithTheInternalLedGoesBackToTheRememberedLed) {
  // LED 1, then the external light: the controller remembers LED 1.
  z->Current().m_lightSource = z->Cache().m_lightSource = 0;
  ASSERT_EQ(z->SelectLED(1), 0);
  ASSERT_EQ(z->SetLightSource(2), 0);
  ASSERT_EQ(z->Cache().m_ledPosition, 8);
  const int remembered = z->m_nLEDBeforeExternal;
  ASSERT_EQ(remembered, 1);
  UnitSets();
  const int r = Run([&](plat::ui::Dialog& d) {
    Choose(d, LightDlg::kLightSourceId, 0);
    QTest::keyClick(&d, Qt::Key_Return);
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(z->Current().m_lightSource, 0);
  // The unit moved the LED and took the internal clock.
  EXPECT_EQ(z->Cache().m_ledPosition, remembered);
  EXPECT_EQ(z->Cache().m_clockSource, 0);
  EXPECT_FALSE(UnitSets().empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST_F(LightSettingSim, TheRepetitionRateIsCappedAndOkKeepsTheExternalLight) {
  const int r = Run([&](plat::ui::Dialog& d) {
    Choose(d, LightDlg::kUnitId, 1);  // kHz
    TypeAndLeave(d, LightDlg::kRateId, "1500");
    EXPECT_EQ(Text(d, LightDlg::kRateId), "999.999");
    Choose(d, LightDlg::kTriggerModeId, 1);  // Reverse
    Click(d, plat::IDOK);
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(z->Current().m_lightSource, 2);
  EXPECT_DOUBLE_EQ(z->Current().m_repetitionFrequency, 999999.0);
  EXPECT_EQ(z->Cache().m_clockSource, 1);
  EXPECT_EQ(z->Cache().m_startStopMode, 1);
  // The module follows the direction; the source's record keeps the mode.
  EXPECT_EQ(tdc->Ctrl().m_Reverse, 1);
  EXPECT_EQ(dm.GetTDCExtLightTable()[0].ExtTimingReverse, 1);
}

TEST_F(LightSettingSim, TheModulesSetupIsAppliedOnlyByOk) {
  // The board's file holds a data-update value of 0: the set-up dialog
  // refuses it until every row is 1 or more.
  struct Case {
    const char* name;
    bool ok;
    int wantTime;
  };
  const std::vector<Case> cases = {{"OK applies the rows", true, 1000000}, {"Escape drops them", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTDCSetupData start;
    tdc->GetSetupData(start);
    start.m_DataUpdate[0] = start.m_DataUpdate[1] = start.m_DataUpdate[2] = 0;
    start.m_Quillon01Setup = 1;
    tdc->SetSetupData(start);
    Boxes();
    std::vector<std::string> nestedBoxes;
    const int r = Run([&](plat::ui::Dialog& d) {
      OnNextModal(&d, [&](QWidget* top) {
        auto& s = AsDialog(top);
        Click(s, plat::IDOK);
        nestedBoxes = Boxes();
        EXPECT_TRUE(s.isVisible());
        TypeAndLeave(s, Setup::IDC_DEFAULT_VALUE, "50");
        TypeAndLeave(s, Setup::IDC_TIME_VALUE, "2000000");
        EXPECT_EQ(Text(s, Setup::IDC_TIME_VALUE), "1000000");
        TypeAndLeave(s, Setup::IDC_COUNT_VALUE, "20");
        Click(s, Setup::IDC_TIME);
        Click(s, plat::IDOK);
      });
      Click(d, LightDlg::kSetupId);
      if (c.ok)
        Click(d, plat::IDOK);
      else
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(r, c.ok ? 1 : 0);
    EXPECT_EQ(nestedBoxes.size(), 1u);
    CTDCSetupData after;
    tdc->GetSetupData(after);
    EXPECT_EQ(after.m_DataUpdate[1], c.wantTime);
    EXPECT_EQ(after.m_DataUpdateMode, c.ok ? 1 : start.m_DataUpdateMode);
    EXPECT_GE(after.GetDataUpdateCount(), 1);
  }
}

TEST_F(LightSettingSim, TheParvelSetupSetsTheSweepsPerCycleFromItsTriggerNumber) {
  CParvel parvel(nullptr);
  parvel.m_SetupData.TriggerNo = 4;
  ASSERT_EQ(parvel.Data().TriggerCount, 5);
  CZantorLightSetting access(*z, parvel, 1);
  access.ApplyBoardSetup(-1);
  EXPECT_EQ(parvel.Data().TriggerCount, ParvelTriggerNumber(4));
  EXPECT_EQ(parvel.Data().TriggerCount, 20);
}

}  // namespace
