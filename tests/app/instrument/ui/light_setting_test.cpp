// The light-source dialog: its lists and texts from the timing records, the
// field rules, and the order in which OK applies everything.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/instrument/ui/LightSetting.h"
#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "tests/app/instrument/ui/instrument_ui_test_support.h"
#include "tests/support/test_data.h"
#include "tests/support/ui/dialog_test_support.h"

namespace {

using LightDlg = CLightSetting;
using instrument_ui_test::AnswerBoxes;
using instrument_ui_test::AskedTexts;
using instrument_ui_test::RunModal;
using instrument_ui_test::SimInstrument;
using testsupport::Text;
using testsupport::Type;
using Strings = std::vector<std::string>;

// The controller's and the board's side, recorded in call order.
struct SimLight : LightSettingAccess {
  // The pointer is borrowed, so the instrument has to outlive this object; the fixture below
  // declares sim before light for that reason.
  explicit SimLight(SimInstrument* s) : sim(s) {}
  SimInstrument* sim;
  // One list for every recorded call, so a test can compare the order across different setters and
  // not only whether each was called.
  Strings calls;
  Polarizers pol;
  // ledBefore is the source of the "LED 3" expected when OK returns to the internal LED.
  // reverseResult is handed back by SetReverseData, which lets a test inject a failure there.
  int startStop = 0, ledBefore = 3, channel = 5, reverseResult = 0;
  bool tdcSetup = false, setupOk = true;
  void Note(const std::string& c) { calls.push_back(c); }
  int StartStopMode() const override { return startStop; }
  Polarizers PolarizerState() const override { return pol; }
  std::vector<std::string> ExcitationAngleNames() const override { return {"0 deg", "90 deg"}; }
  std::vector<std::string> EmissionAngleNames() const override { return {"0 deg", "35 deg", "55 deg", "90 deg"}; }
  int LEDBeforeExternal() const override { return ledBefore; }
  // Besides noting the call, this writes the mode into the simulated instrument's record, as
  // SetClockSource does with the clock. Code that reads the record later during the same OK
  // therefore sees the new state; the other setters here leave the record alone.
  void SetLightSourceMode(int m) override {
    sim->record.LightSourceMode = m;
    Note("mode " + std::to_string(m));
  }
  void SetExtLightIndex(int i) override { Note("ext " + std::to_string(i)); }
  int SelectLED(int p) override {
    Note("LED " + std::to_string(p));
    return 0;
  }
  int SetClockSource(int e) override {
    sim->record.ClockSource = e;
    Note("clock " + std::to_string(e));
    return 0;
  }
  int SetStartStopMode(int m) override {
    Note("startstop " + std::to_string(m));
    return 0;
  }
  int UseExcitationPolarizer(int o) override {
    Note("ex out " + std::to_string(o));
    return 0;
  }
  int UseEmissionPolarizer(int o) override {
    Note("em out " + std::to_string(o));
    return 0;
  }
  int SetExcitationPolarizerAngle(int a) override {
    Note("ex angle " + std::to_string(a));
    return 0;
  }
  int SetEmissionPolarizerAngle(int a) override {
    Note("em angle " + std::to_string(a));
    return 0;
  }
  // Text and unit index are noted exactly as passed, so "rate 500.000 2" shows that the field's
  // text arrives unconverted.
  void SetRepetitionFrequency(const std::string& t, int u) override { Note("rate " + t + " " + std::to_string(u)); }
  std::vector<std::string> GetChannelCountList() const override { return {"512", "1024", "2048", "4096"}; }
  int GetChannelIndex() const override { return channel; }
  void SetChannelIndex(int i) override { Note("channels " + std::to_string(i)); }
  // The call is noted before the result is returned, so an injected failure still appears in the
  // order of calls.
  int SetReverseData(bool r) override {
    Note(std::string("reverse ") + (r ? "1" : "0"));
    return reverseResult;
  }
  // " internal" is appended only when the flag is set, and the call is noted whether setupOk lets
  // it succeed or not.
  bool RunBoardSetup(const std::string& rate, int unit, int ch, bool internal) override {
    Note("setup " + rate + " " + std::to_string(unit) + " " + std::to_string(ch) + (internal ? " internal" : ""));
    return setupOk;
  }
  bool TdcSetupAllowed() const override { return tdcSetup; }
  void ApplyBoardSetup(int timerange) override { Note("board setup " + std::to_string(timerange)); }
  std::string ErrorText(int r) const override { return "error " + std::to_string(r); }
};

Strings Items(plat::ui::Dialog& d, int id) {
  Strings out;
  auto* c = d.Control<QComboBox>(id);
  for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
  return out;
}

// Setting the index from code does not emit activated in Qt, only a user's choice does. Without
// the explicit emit the dialog's handler for a chosen entry would not run and its texts would stay
// as they were.
void Choose(plat::ui::Dialog& d, int id, int index) {
  auto* c = d.Control<QComboBox>(id);
  c->setCurrentIndex(index);
  emit c->activated(index);
}

class LightSetting : public ::testing::Test {
 protected:
  // The tests compare literal English texts, so the language is fixed first. Message boxes are
  // answered with OK, since an unanswered one would hold up the modal loop.
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    AnswerBoxes(plat::IDOK);
    CTimingSettingData ext;
    // A result of 1 means the record was read. The file supplies the entry "ext-532", which
    // becomes the only external light in the table.
    ASSERT_EQ(ext.ReadBoardIni(testsupport::TestDataDir() + "/instrument_ui/ext-532.txt"), 1);
    *dm.EditBoardExtLightTable() = {ext};
    // These three values make the LED record recognisable in the dialog: filter 2 is shown as
    // "F2", and a reverse value of 1 selects the second trigger mode.
    dm.EditBoardLEDTiming()->IRFDefaultEMWLUse = 1;
    dm.EditBoardLEDTiming()->Filter = 2;
    dm.EditBoardLEDTiming()->ExtTimingReverse = 1;
    // Limits and start value of the interval field. 30 lies inside 10 to 86400, so a later value
    // of 30 shows that nothing was stored.
    dm.EditSettings()->AniSMIntervalMin = 10;
    dm.EditSettings()->AniSMIntervalMax = 86400;
    dm.EditSettings()->AniSMIntervalTime = 30;
  }
  // The dialog gets plain pointers to the fixture's members and must be destroyed before them,
  // which holds while a test keeps it in a local variable. The configuration is written before the
  // dialog is built.
  std::unique_ptr<LightDlg> Open(int boardKind, int config) {
    dm.EditSettings()->BoardConfig = config;
    auto d = std::make_unique<LightDlg>();
    d->m_pZantor = &sim;
    d->m_pLight = &light;
    d->m_pDataManager = &dm;
    d->m_nBoardKind = boardKind;
    return d;
  }
  SimInstrument sim;
  SimLight light{&sim};
  CDataManager dm;
};

TEST_F(LightSetting, ListsAndTextsFollowTheSelectedSource) {
  // 2500000 is shown as 2.500 with unit entry 0, that is divided by a million; OkAppliesInOrder
  // covers the other end, where 500 stays 500.000 with unit entry 2.
  sim.record.RepetitionFrequency = 2500000;
  light.channel = 2;
  auto d = Open(0, 0);
  RunModal(*d, [&] {
    EXPECT_EQ(Items(*d, LightDlg::kLightSourceId), (Strings{"Internal LED", "ext-532"}));
    EXPECT_EQ(Items(*d, LightDlg::kTriggerModeId), (Strings{"Forward", "Reverse"}));
    EXPECT_EQ(Text(*d, LightDlg::kExcitationWLId), "Selected LED Wavelength");
    EXPECT_EQ(Text(*d, LightDlg::kIRFWLId), "IRF Emission Wavelength For Selected LED");
    EXPECT_EQ(Text(*d, LightDlg::kFilterSpectId), "--");
    EXPECT_EQ(Text(*d, LightDlg::kFilterIRFId), "F2");
    EXPECT_EQ(Text(*d, LightDlg::kTriggerTypeId), "Internal");
    EXPECT_FALSE(d->GetDlgItem(LightDlg::kRateId)->isEnabled());
    EXPECT_EQ(d->Control<QComboBox>(LightDlg::kTriggerModeId)->currentIndex(), 1);  // the LED record's mode
    EXPECT_EQ(Text(*d, LightDlg::kRateId), "2.500");
    EXPECT_EQ(d->Control<QComboBox>(LightDlg::kUnitId)->currentIndex(), 0);
    EXPECT_EQ(d->Control<QComboBox>(LightDlg::kChannelsId)->currentIndex(), 2);
    // From here the same fields must be refilled from the external record, without the dialog
    // being reopened.
    Choose(*d, LightDlg::kLightSourceId, 1);
    EXPECT_EQ(Text(*d, LightDlg::kExcitationWLId), "532 nm");
    EXPECT_EQ(Text(*d, LightDlg::kIRFWLId), "540 nm");
    EXPECT_EQ(Text(*d, LightDlg::kFilterSpectId), "F1");
    EXPECT_EQ(Text(*d, LightDlg::kFilterLifeId), "F2");
    EXPECT_EQ(Text(*d, LightDlg::kFilterIRFId), "F3");
    EXPECT_EQ(Text(*d, LightDlg::kTriggerTypeId), "External");
    EXPECT_TRUE(d->GetDlgItem(LightDlg::kRateId)->isEnabled());
    EXPECT_FALSE(d->GetDlgItem(LightDlg::kSetupId)->isEnabled());
    QTest::keyClick(d.get(), Qt::Key_Escape);
  });
  // Switching between sources only changes what is displayed; the controller and the board hear
  // nothing before OK.
  EXPECT_TRUE(light.calls.empty());
}

TEST_F(LightSetting, PhotonCountingBoardHasNoInternalLED) {
  // On this board the list starts at index 4, so index 6 selects row 6 - 4 = 2.
  light.channel = 6;
  auto d = Open(1, 1);
  RunModal(*d, [&] {
    // With the LED entry gone, the external light moves up to row 0. The row number is therefore
    // not the light source: the calls checked below still carry mode 2 and external index 0.
    EXPECT_EQ(Items(*d, LightDlg::kLightSourceId), Strings{"ext-532"});
    EXPECT_EQ(d->Control<QComboBox>(LightDlg::kChannelsId)->currentIndex(), 2);
    EXPECT_TRUE(d->GetDlgItem(LightDlg::kSetupId)->isEnabled());
    Choose(*d, LightDlg::kChannelsId, 1);
    QTest::mouseClick(d->Control<QPushButton>(plat::IDOK), Qt::LeftButton);
  });
  // Channel item k sets index k + 4; the external clock recomputes the time range.
  EXPECT_NE(std::find(light.calls.begin(), light.calls.end(), "channels 5"), light.calls.end());
  // The mode goes first, then LED position 8, which is "EXT" in the simulated instrument's list,
  // then the index of the external light.
  EXPECT_EQ(light.calls.front(), "mode 2");
  EXPECT_EQ(light.calls[1], "LED 8");
  EXPECT_EQ(light.calls[2], "ext 0");
}

TEST_F(LightSetting, FieldRules) {
  struct Case {
    int id;
    std::string typed, shown;
  };
  // A rate of 1500 is cut to 999.999, while an accepted 12.5 stays as typed and is not padded to
  // three decimals. Intervals are pulled to the nearer limit: 5 becomes 10 and 100000 becomes
  // 86400.
  const std::vector<Case> cases = {{LightDlg::kRateId, "1500", "999.999"},
                                   {LightDlg::kRateId, "12.5", "12.5"},
                                   {LightDlg::kIntervalId, "5", "10"},
                                   {LightDlg::kIntervalId, "100000", "86400"},
                                   {LightDlg::kIntervalId, "60", "60"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto d = Open(0, 0);
    std::string shown;
    RunModal(*d, [&] {
      Choose(*d, LightDlg::kLightSourceId, 1);  // external trigger: the rate is enabled
      Type(*d, c.id, c.typed);
      // The limits are applied when the field loses the focus, so moving it elsewhere is what
      // triggers the correction.
      d->GetDlgItem(LightDlg::kChannelsId)->setFocus();
      shown = Text(*d, c.id);
      // Leaving with Escape stores nothing, so the next case again starts from the fixture's
      // settings.
      QTest::keyClick(d.get(), Qt::Key_Escape);
    });
    EXPECT_EQ(shown, c.shown);
  }
  // A negative interval, compared as unsigned, becomes the maximum.
  dm.EditSettings()->AniSMIntervalTime = static_cast<uint32_t>(-5);
  // As an unsigned 32-bit number -5 is 4294967291, which is above 86400. Entering and leaving the
  // field without typing is enough to correct it.
  auto d = Open(0, 0);
  RunModal(*d, [&] {
    d->GetDlgItem(LightDlg::kIntervalId)->setFocus();
    d->GetDlgItem(LightDlg::kChannelsId)->setFocus();
    EXPECT_EQ(Text(*d, LightDlg::kIntervalId), "86400");
    QTest::keyClick(d.get(), Qt::Key_Escape);
  });
}

TEST_F(LightSetting, OkAppliesInOrder) {
  sim.record.LightSourceMode = 1;
  sim.record.RepetitionFrequency = 500;
  // Without an emission polarizer its controls are disabled, yet OK still sends "em out 0" and "em
  // angle 0", as the expected list shows.
  light.pol.EmissionPresent = false;
  light.channel = 7;  // beyond the board's list: the first entry is shown
  auto d = Open(0, 0);
  RunModal(*d, [&] {
    EXPECT_EQ(Text(*d, LightDlg::kRateId), "500.000");
    EXPECT_FALSE(d->GetDlgItem(LightDlg::kEmAngleId)->isEnabled());
    EXPECT_FALSE(d->GetDlgItem(LightDlg::kEmInId)->isEnabled());
    EXPECT_FALSE(d->GetDlgItem(LightDlg::kIntervalId)->isEnabled());
    Choose(*d, LightDlg::kLightSourceId, 0);  // back to the internal LED
    Choose(*d, LightDlg::kExAngleId, 1);
    QTest::mouseClick(d->Control<QPushButton>(plat::IDOK), Qt::LeftButton);
  });
  // The whole list is compared, so an extra call fails as well. On the internal clock there is no
  // external index, no start-stop mode and no reverse call. "channels 0" follows from index 7
  // having fallen back to the first row.
  const Strings want{"mode 0",   "LED 3",      "clock 0",    "ex out 0",      "ex angle 1",
                     "em out 0", "em angle 0", "channels 0", "rate 500.000 2"};
  EXPECT_EQ(light.calls, want);
  EXPECT_EQ(dm.GetSettings().AniSMIntervalTime, 30u);
}

TEST_F(LightSetting, ExternalClockSetsTheTriggerModeAndReverseData) {
  // The message shows 5 for 0x105, which is 261 in decimal: the 0x100 part does not appear in the
  // text.
  light.reverseResult = 0x105;
  auto d = Open(0, 0);
  RunModal(*d, [&] {
    Choose(*d, LightDlg::kLightSourceId, 1);
    Choose(*d, LightDlg::kTriggerModeId, 1);
    QTest::mouseClick(d->Control<QPushButton>(plat::IDOK), Qt::LeftButton);
  });
  // Only the first six calls are fixed here; the polarizer, channel and rate calls that follow are
  // covered by OkAppliesInOrder.
  const Strings head(light.calls.begin(), light.calls.begin() + 6);
  EXPECT_EQ(head, (Strings{"mode 2", "LED 8", "ext 0", "clock 1", "startstop 1", "reverse 1"}));
  // The chosen trigger mode is also kept in the record of the external light itself, not just sent
  // to the controller, and this happens although the reverse call failed.
  EXPECT_EQ(dm.GetBoardExtLightTable()[0].ExtTimingReverse, 1);
  EXPECT_EQ(AskedTexts(), Strings{"TCC900 Error (5)"});
}

TEST_F(LightSetting, CancelChangesNothingAfterAConfirmedSetup) {
  auto d = Open(1, 1);
  EXPECT_EQ(RunModal(*d,
                     [&] {
                       QTest::mouseClick(d->Control<QPushButton>(LightDlg::kSetupId), Qt::LeftButton);
                       QTest::mouseClick(d->Control<QPushButton>(plat::IDCANCEL), Qt::LeftButton);
                     }),
            plat::IDCANCEL);
  // The set-up call is the only one left after Cancel: even a set-up that was confirmed is not
  // followed by a "board setup" call.
  EXPECT_EQ(light.calls.size(), 1u);
  // rfind with start position 0 can only match at the beginning, so this is a prefix test that
  // leaves the passed rate, unit and channel open.
  EXPECT_EQ(light.calls[0].rfind("setup ", 0), 0u);
  EXPECT_EQ(dm.GetSettings().AniSMIntervalTime, 30u);
}

TEST_F(LightSetting, ParvelTimerangeFromThePeriod) {
  struct Case {
    double rate;
    int channels, index;
  };
  // The span is (channels - 1) x multiplier x 50 ns, and the longest one below the period 1 / rate
  // wins. For 1 kHz and 1024 channels, 1023 x 10 x 50 ns = 0.5115 ms fits into 1 ms. Index 0 is
  // both the shortest span and the answer when none fits.
  const std::vector<Case> cases = {
      {10e6, 512, 0},  // 100 ns: every span is longer, index 0
      {20e3, 512, 0},  // 50 us: 511 x 2 x 50 ns = 51.1 us is just too long
      {1e3, 1024, 3},  // 1 ms: x10 = 0.51 ms is the closest span below
      {100, 512, 8},   // 10 ms: x255 = 6.5 ms
      {10, 4096, 8},   // 100 ms: x255 = 52 ms
      {0, 1024, 0},    // no rate: no division
  };
  for (const auto& c : cases) EXPECT_EQ(CLightSetting::ParvelTimerange(c.rate, c.channels), c.index) << c.rate;
}

}  // namespace
