// What the host fills into the condition of a new record.
#include "tests/app/measurement/manager_test_support.h"
#include "tests/support/data_records.h"

namespace {

using namespace manager_test;

// A host that fills the record itself: which fill ran, for which condition,
// shows in the timing name; the board configuration survives the listing.
class FillingHost : public meas::IMeasHost {
 public:
  bool IsSupportMode() const override { return support; }
  bool FillProfileInfoFromLifetimeCond(CMeasCondition& out, const CLifetimeMeasCond& c, bool isIrf) override {
    return Fill(out,
                std::string(isIrf ? "irf " : "decay ") + std::to_string(static_cast<int>(c.MonochromatorWavelength)));
  }
  bool FillProfileInfoFromAniCond(CMeasCondition& out, const CAniMeasCondData& c) override {
    return Fill(out, "anisotropy " + std::to_string(static_cast<int>(c.MonochromatorWL)));
  }
  bool FillProfileInfoFromSMCond(CMeasCondition& out, const CSMCondition& c, bool isIrf) override {
    return Fill(out, std::string(isIrf ? "easy irf " : "easy decay ") +
                         std::to_string(static_cast<int>(c.MonochromatorWavelength)));
  }
  // The three overrides end here, so one switch serves them all: with fills off nothing is written
  // and false comes back, which leaves the record to the manager. The fixed mode 0 and
  // configuration 3 are the values the test looks for afterwards.
  bool Fill(CMeasCondition& out, const std::string& what) {
    if (!fills) return false;
    out.TimingFile = what;
    out.ExcitationMode = 0;
    out.BoardConfig = 3;
    return true;
  }
  bool support = false;
  bool fills = true;
};

TEST_F(ManagerTest, NewRecordsTakeTheHostsFillOfTheirCondition) {
  dm.EditAniMeasCond()->MonochromatorWL = 610;
  dm.EditAniMeasCond()->SelectedAniProfType = 1;
  dm.EditAniMeasCond()->StopConditionIdx = 1;
  dm.EditAniMeasCond()->StopConditionVal[1] = 1.0f;
  dm.EditSMCondition(0)->MonochromatorWavelength = 520;
  // Index 1 stops by time, so the Easy Measurement runs last half a second each.
  mgr.SetEasyStops({1, 0.5f}, {1, 0.5f});
  struct Case {
    int type;
    bool support;
    const char* filled;
    std::function<const CMeasCondition&(CDataManager&)> record;
  };
  // The return type has to be written out: without it the lambda would return a copy, and the
  // reference passed on by std::function would refer to a temporary that is already gone.
  auto lastDecay = [](CDataManager& d) -> const CMeasCondition& {
    return d.GetLifetimeProfile(d.GetLifetimeProfileCount() - 1)->MeasCondition;
  };
  auto lastIrf = [](CDataManager& d) -> const CMeasCondition& {
    return d.GetIRFProfile(d.GetIRFProfileCount() - 1)->MeasCondition;
  };
  const Case cases[] = {
      {MEAS_TYPE_LIFETIME, false, "decay 450", lastDecay},
      {MEAS_TYPE_IRF, false, "irf ", lastIrf},
      {MEAS_TYPE_ANISOTROPY, false, "anisotropy 610",
       [](CDataManager& d) -> const CMeasCondition& { return testsupport::AniRecord(d).MeasCondition[1]; }},
      {MEAS_TYPE_SM_LIFETIME, true, "easy decay 520", lastDecay},
      {MEAS_TYPE_SM_IRF, true, "easy irf ", lastIrf},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.filled);
    // Each type runs twice, first with a host that fills the record and then with one that
    // declines, so both sources of the fields are seen for the same condition.
    for (bool fills : {true, false}) {
      FillingHost host;
      host.support = k.support;
      host.fills = fills;
      mgr.SetHost(&host);
      while (dm.GetIRFProfileCount() > 0) dm.RemoveIRFProfile(0);
      // End messages are counted from zero again, because Run waits for the first one unless it is
      // given another number.
      frame.ends.clear();
      Run(k.type);
      ASSERT_EQ(frame.ends.back().msg, meas::WM_MEAS_FINISHED);
      const CMeasCondition& m = k.record(dm);
      if (fills) {
        // A search that may only match at position 0 is a prefix test: "decay 450" is compared
        // with its number, while "irf " leaves the wavelength open.
        EXPECT_EQ(m.TimingFile.rfind(k.filled, 0), 0u) << m.TimingFile;  // the IRF's wavelength is the loop's
        EXPECT_EQ(m.ExcitationMode, 0);
        EXPECT_EQ(m.BoardConfig, 3);
      } else {
        // Without the host's fill the condition's own fields still arrive.
        EXPECT_NE(m.TimingFile.rfind(k.filled, 0), 0u);
        EXPECT_EQ(m.BoardType, BOARD_KIND_TCC900);
      }
      EXPECT_FALSE(m.MeasDate.empty());
      mgr.EndMeasurement();
      // The host lives for this pass of the loop only, so the manager has to let go of it here.
      mgr.SetHost(nullptr);
    }
  }
}

TEST_F(ManagerTest, SpectrumRecordKeepsTheBoardConfigurationAndTheLightSource) {
  {
    auto s = dm.EditSpectMeasCond(0);
    s->EmissionWavelengthFrom = 480;
    s->EmissionWavelengthTo = 485;
    s->StepWidth = 5;
    s->ExcitationMode = 2;  // what the condition held; the instrument's wins
  }
  for (int light : {0, 1}) {
    SCOPED_TRACE(light);
    inst.lightSource = light;
    dm.EditSettings()->BoardConfig = 3;
    frame.ends.clear();
    Run(MEAS_TYPE_SPECTRUM);
    const CSpectProfData* p = dm.GetSpectProfile(dm.GetSpectProfileCount() - 1);
    ASSERT_NE(p, nullptr);
    // The condition's 2 is neither of the light sources tried, so a mode copied from the condition
    // would fail in both passes.
    EXPECT_EQ(p->SpectCondition.ExcitationMode, light);
    EXPECT_EQ(p->SpectCondition.BoardConfig, 3);
    mgr.EndMeasurement();
  }
}

}  // namespace
