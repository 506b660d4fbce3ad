// Device operations after a start from the fixture: the exact commands each
// sends, what they skip against the cache, and the refusals.
#include "tests/app/instrument/zantor_test_support.h"

namespace zt {
namespace {

// Drives one operation of z at a time and checks the return code, the values left in the records
// and the commands that went out. A test arranges the software's view through Both() or the
// instrument's through UnitState(), calls the operation, then reads the traffic with Sent().
// Sent() hands over what has gathered since its last call, so it also has to be called after any
// preparation that talks to the instrument. The records and the unit's state are separate: an
// operation may trust the cache for one decision and query the unit for another.
class Devices : public ZantorFixture {
 protected:
  void SetUp() override {
    ZantorFixture::SetUp();
    // ASSERT rather than EXPECT, because no expected command list holds if the start did not
    // succeed.
    ASSERT_EQ(Init(), 1);
    // Drops the start's own commands, so that the first comparison in a test sees only the
    // operation under test.
    Sent();
  }
  // Puts a value into the current record and the cache, as a command would.
  void Both(int32_t CZantorData::*field, int32_t value) {
    // Both records must agree: with only one changed, an operation would compare against a state
    // the device could not have reached by a command.
    z->Current().*field = value;
    z->Cache().*field = value;
  }
  // Reads the whole state, changes it and writes it back, so fields the callback leaves alone keep
  // their values.
  void UnitState(const std::function<void(sz::InstrumentState&)>& change) {
    auto s = unit->State();
    change(s);
    unit->SetState(s);
  }
  using V = std::vector<std::string>;
};

// One table row per operation: prepare sets the scene, op runs, and both its result and the full
// ordered command list must match. An empty list means that nothing may be sent, either because
// the value is already set or because the argument is refused.
TEST_F(Devices, EveryOperationSendsItsCommands) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    // The callbacks capture by reference and run later in the loop, not while the table is built,
    // so each sees the state the loop has just restored.
    std::function<int()> op;
    int result;
    std::vector<std::string> sent;
  } cases[] = {
      {"LED backwards through the origin",
       [&] { Both(&CZantorData::m_ledPosition, 3); },
       [&] { return z->SelectLED(1); },
       ZANTOR_OK,
       {"LES 1", "?LEO", "LEO", "LEM 500"}},
      {"LED backwards, wheel at the origin",
       [&] {
         // Same move as the row above, from 3 to 1, but the unit now answers ?LEO with the wheel
         // at the origin. An extra LEM 100 is then expected to move it off before LEO, and the
         // final LEM 500 stays the same.
         Both(&CZantorData::m_ledPosition, 3);
         UnitState([](auto& s) { s.ledAtOrigin = true; });
       },
       [&] { return z->SelectLED(1); },
       ZANTOR_OK,
       {"LES 1", "?LEO", "LEM 100", "LEO", "LEM 500"}},
      {"LED forwards",
       [&] { Both(&CZantorData::m_ledPosition, 3); },
       [&] { return z->SelectLED(5); },
       ZANTOR_OK,
       {"LES 5", "LEM 1000"}},
      {"external light position", [] {}, [&] { return z->SetLightSource(1); }, ZANTOR_OK, {"LEM 3500"}},
      {"back from the external light",
       [&] {
         // Switches through the real operation instead of Both(), so the way back starts from
         // everything that operation leaves behind. The return has to select LED 2 again.
         z->SetLightSource(1);
         Sent();
       },
       [&] { return z->SetLightSource(0); },
       ZANTOR_OK,
       {"LES 2", "?LEO", "LEO", "LEM 1000"}},
      {"LED outside the table", [] {}, [&] { return z->SelectLED(9); }, ZANTOR_INVALID_ARG, {}},
      {"cached LED outside the table",
       [&] { Both(&CZantorData::m_ledPosition, 12); },
       [&] { return z->SelectLED(1); },
       ZANTOR_INVALID_ARG,
       {}},
      {"start/stop mode with its timing",
       [] {},
       [&] { return z->SetStartStopMode(0); },
       ZANTOR_OK,
       {"SSS N", "CDS R", "CDY 0"}},  // the normal mode's values the instrument was last given
      {"clock source unchanged", [] {}, [&] { return z->SetClockSource(0); }, ZANTOR_OK, {}},
      {"clock source", [] {}, [&] { return z->SetClockSource(1); }, ZANTOR_OK, {"CKS E"}},
      {"frequency clamped by the LED timing", [] {}, [&] { return z->SetClockFrequency(20); }, ZANTOR_OK, {"CKF 15"}},
      {"frequency raised to the LED timing", [] {}, [&] { return z->SetClockFrequency(1); }, ZANTOR_OK, {"CKF 5"}},
      {"frequency with external light and clock",
       [&] {
         // With light and clock both external, 20 goes out as it is; under LED light the same
         // request is cut to 15. The next row keeps the internal clock and sees 24 cut to 22.
         Both(&CZantorData::m_lightSource, 1);
         Both(&CZantorData::m_clockSource, 1);
       },
       [&] { return z->SetClockFrequency(20); },
       ZANTOR_OK,
       {"CKF 20"}},
      {"frequency with external light, internal clock",
       [&] { Both(&CZantorData::m_lightSource, 1); },
       [&] { return z->SetClockFrequency(24); },
       ZANTOR_OK,
       {"CKF 22"}},
      {"external light that does not exist",
       [&] {
         Both(&CZantorData::m_lightSource, 1);
         Both(&CZantorData::m_extLightIndex, 3);
       },
       [&] { return z->SetClockFrequency(20); },
       ZANTOR_INVALID_ARG,
       {}},
      {"excitation on, LED",
       [] {},
       [&] {
         // SetExcitation reports twice: its return value says whether the call worked, and r
         // receives the result code. The lambda folds both into one number, with -1 for a failed
         // call.
         int r = 0;
         return z->SetExcitation(1, &r) ? r : -1;
       },
       ZANTOR_OK,
       {"?CSW", "TRO F", "LED O"}},
      {"excitation on, trigger output",
       [&] { Both(&CZantorData::m_lightSource, 1); },
       [&] {
         // Light source 1 swaps the roles: the LED is switched off first and the trigger output
         // on. With source 2, in the next row, only the cover query goes out.
         int r = 0;
         return z->SetExcitation(1, &r) ? r : -1;
       },
       ZANTOR_OK,
       {"?CSW", "LED F", "TRO O"}},
      {"excitation on, external clock",
       [&] { Both(&CZantorData::m_lightSource, 2); },
       [&] {
         int r = 0;
         return z->SetExcitation(1, &r) ? r : -1;
       },
       ZANTOR_OK,
       {"?CSW"}},
      {"excitation off",
       [] {},
       [&] {
         int r = 0;
         return z->SetExcitation(0, &r) ? r : -1;
       },
       ZANTOR_OK,
       {"?CSW", "TRO F", "LED F"}},
      {"excitation with the cover open",
       [&] { UnitState([](auto& s) { s.coverClosed = false; }); },
       [&] {
         // An open cover is not an error here: the result is still ZANTOR_OK, but after the query
         // only TRO F follows and no LED O.
         int r = 0;
         return z->SetExcitation(1, &r) ? r : -1;
       },
       ZANTOR_OK,
       {"?CSW", "TRO F"}},
      {"shutter open", [] {}, [&] { return z->SetShutter(1); }, ZANTOR_OK, {"?CSW", "SHT O"}},
      {"shutter with the cover open",
       [&] { UnitState([](auto& s) { s.coverClosed = false; }); },
       [&] { return z->SetShutter(1); },
       ZANTOR_OK,
       {"?CSW"}},
      {"interlock", [] {}, [&] { return z->SetInterlock(0); }, ZANTOR_OK, {"ILK D"}},
      {"interlock unchanged", [] {}, [&] { return z->SetInterlock(1); }, ZANTOR_OK, {}},
      {"grating", [] {}, [&] { return z->MoveGrating(5); }, ZANTOR_OK, {"GRM -5"}},
      {"grating outside the table", [] {}, [&] { return z->MoveGrating(11); }, ZANTOR_INVALID_ARG, {}},
      {"grating origin", [] {}, [&] { return z->GratingOrigin(); }, ZANTOR_OK, {"GRO"}},
      {"iris origin", [] {}, [&] { return z->IrisOrigin(); }, ZANTOR_OK, {"IRO"}},
      {"iris forwards", [] {}, [&] { return z->MoveIris(5); }, ZANTOR_OK, {"IRM +40"}},
      {"iris 0 is iris 1", [] {}, [&] { return z->MoveIris(0); }, ZANTOR_OK, {}},
      {"iris past its top", [] {}, [&] { return z->MoveIris(99); }, ZANTOR_OK, {"IRM +190"}},
      {"filter forwards", [] {}, [&] { return z->MoveFilter(5); }, ZANTOR_OK, {"FLM 400"}},
      {"filter backwards through the origin",
       [] {},
       [&] { return z->MoveFilter(1); },
       ZANTOR_OK,
       {"?FLO", "FLO", "FLM 200"}},
      {"filter unchanged", [] {}, [&] { return z->MoveFilter(3); }, ZANTOR_OK, {}},
      {"filter outside the table", [] {}, [&] { return z->MoveFilter(10); }, ZANTOR_INVALID_ARG, {}},
      {"filter origin with the wheel there",
       [&] { UnitState([](auto& s) { s.filterAtOrigin = true; }); },
       [&] { return z->FilterOrigin(); },
       ZANTOR_OK,
       {"?FLO", "FLM 100", "FLO"}},
      {"excitation polarizer to INOUT",
       [] {},
       [&] { return z->UseExcitationPolarizer(1); },
       ZANTOR_OK,
       {"PAO", "PAM +1000", "?PAL"}},
      {"emission polarizer to INOUT, one step more",
       [] {},
       [&] { return z->UseEmissionPolarizer(1); },
       ZANTOR_OK,
       {"PBO", "PBM +1500", "?PBL", "PBM +100", "?PBL"}},
      {"emission limit never reported",
       [&] {
         // A window that ends before it starts contains no position, so ?PBL never reports the
         // limit. The search makes its +1500 move and two further steps of +100, asks after each,
         // and then gives up with ZANTOR_NO_INTERRUPT.
         unit->SetLimitWindows({0, -1}, {0, -1});
       },
       [&] { return z->UseEmissionPolarizer(1); },
       ZANTOR_NO_INTERRUPT,
       {"PBO", "PBM +1500", "?PBL", "PBM +100", "?PBL", "PBM +100", "?PBL"}},
      {"emission angle forwards", [] {}, [&] { return z->SetEmissionPolarizerAngle(3); }, ZANTOR_OK, {"PBM +200"}},
      {"emission angle backwards through INOUT",
       [] {},
       [&] { return z->SetEmissionPolarizerAngle(1); },
       ZANTOR_OK,
       {"PBO", "PBM +1500", "?PBL", "PBM +100", "?PBL", "PBO", "PBM +300"}},
      {"excitation angle backwards",
       [] {},
       [&] { return z->SetExcitationPolarizerAngle(0); },
       ZANTOR_OK,
       {"PAO", "PAM +1000", "?PAL", "PAO", "PAM +200"}},
      {"excitation angle outside", [] {}, [&] { return z->SetExcitationPolarizerAngle(2); }, ZANTOR_INVALID_ARG, {}},
      {"polarizers to the lifetime set", [] {}, [&] { return z->SetPolarizerMode(0); }, ZANTOR_OK, {}},
      {"restore shutter and LED",
       [&] {
         // The wanted states are read from the saved record, not the current one. Shutter and
         // excitation are restored in that order, and each asks for the cover itself, hence the
         // two ?CSW.
         z->Saved().m_shutterOpen = 1;
         z->Saved().m_ledOn = 1;
       },
       [&] { return z->RestoreShutterAndExcitation() == 1 ? 0 : -1; },
       ZANTOR_OK,
       {"?CSW", "SHT O", "?CSW", "TRO F", "LED O"}},
  };
  // Snapshots of the state right after the start. All rows share one fixture, so without them a
  // row would depend on its predecessors: "filter forwards" leaves the filter at 5, and "filter
  // unchanged" could then no longer expect silence for 3.
  const CZantorData start = z->Current();
  const CZantorData startCache = z->Cache();
  const int ledBefore = z->m_nLEDBeforeExternal;
  int32_t lifetimeSet[6], anisotropySet[6];
  std::copy(z->m_lifetimeSet, z->m_lifetimeSet + 6, lifetimeSet);
  std::copy(z->m_anisotropySet, z->m_anisotropySet + 6, anisotropySet);
  for (const auto& k : cases) {
    // Adds the row's name to any failure message, since every row fails on the same two lines.
    SCOPED_TRACE(k.name);
    z->Current() = start;
    z->Cache() = startCache;
    z->m_nLEDBeforeExternal = ledBefore;
    std::copy(lifetimeSet, lifetimeSet + 6, z->m_lifetimeSet);
    std::copy(anisotropySet, anisotropySet + 6, z->m_anisotropySet);
    // A failed command makes later sets return ZANTOR_RESTART_NEEDED, so one failing row would
    // otherwise bring down those after it.
    z->Control().m_bStickyError = 0;
    unit->CloseCover();
    // Puts back the limit windows that the "never reported" row replaces; later polarizer rows
    // need a limit they can find.
    ASSERT_TRUE(unit->SetLimitWindowsFromTables(dir / "Tables"));
    UnitState([](auto& s) {
      s.ledAtOrigin = false;
      s.filterAtOrigin = false;
    });
    k.prepare();
    // Must stand between prepare and op, as some preparations send commands themselves.
    Sent();
    EXPECT_EQ(k.op(), k.result);
    EXPECT_EQ(Sent(), k.sent);
  }
}

TEST_F(Devices, EmissionPolarizerFollowsTheInstrumentsAnswer) {
  // Changes only the unit, so a false answer can come only from asking it.
  UnitState([](sz::InstrumentState& s) { s.emissionPolarizer = false; });
  EXPECT_FALSE(z->QueryEmissionPolarizer());
  EXPECT_EQ(Sent(), (V{"?PBC"}));
  EXPECT_EQ(z->m_bEmissionConnected, 0);
  UnitState([](sz::InstrumentState& s) { s.emissionPolarizer = true; });
  EXPECT_TRUE(z->QueryEmissionPolarizer());
  // An answer that does not parse keeps what was known.
  unit->AnswerNext("PBC ?");
  EXPECT_TRUE(z->QueryEmissionPolarizer());
  z->m_bDummyMode = 1;
  // The unit still has its polarizer, so a false result together with an empty Sent() shows that
  // dummy mode answers from this flag and leaves the line alone.
  z->m_bEmissionConnected = 0;
  Sent();
  EXPECT_FALSE(z->QueryEmissionPolarizer());
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Devices, ValuesGoIntoRecordAndCache) {
  EXPECT_EQ(z->MoveFilter(5), ZANTOR_OK);
  EXPECT_EQ(z->Current().m_filterIndex, 5);
  EXPECT_EQ(z->Cache().m_filterIndex, 5);
  EXPECT_EQ(z->SetShutter(1), ZANTOR_OK);
  EXPECT_EQ(z->Cache().m_shutterOpen, 1);
  EXPECT_EQ(Sleeps().back(), 1000u);  // the shutter's mechanics
  // The shutter's message is posted, not delivered at once, so the frame has to pump before
  // Received() can show it.
  frame->Pump();
  bool posted = false;
  for (auto& m : Received()) posted |= m.msg == CZantor::kShutterStateMessage;
  EXPECT_TRUE(posted);
  // A failed command changes neither.
  unit->AnswerNext("NG");
  EXPECT_EQ(z->MoveFilter(6), ZANTOR_UNKNOWN_ERROR);
  EXPECT_EQ(z->Cache().m_filterIndex, 5);
  // ... and every later set is refused until the next start.
  EXPECT_EQ(z->MoveFilter(7), ZANTOR_RESTART_NEEDED);
  // Runs while sets are still refused, and the value is stored all the same. The second argument
  // picks the scale: "1.5" with 0 becomes 1.5e6, "2" with 1 becomes 2000.
  z->SetRepetitionFrequency("1.5", 0);
  EXPECT_DOUBLE_EQ(z->Cache().m_repetitionFrequency, 1.5e6);
  z->SetRepetitionFrequency("2", 1);
  EXPECT_DOUBLE_EQ(z->Current().m_repetitionFrequency, 2000.0);
}

TEST_F(Devices, IrisBacklash) {
  // Iris n uses element n - 1. From iris 10 (100) to iris 9 (92) is 8 steps back; lowering that
  // element to 88 makes it 12, which is enough to go by way of the origin.
  z->m_irisTable = {0, 10, 20, 30, 40, 50, 60, 70, 92, 100, 110, 120};
  Both(&CZantorData::m_irisPosition, 10);
  EXPECT_EQ(z->MoveIris(9), ZANTOR_OK);  // 8 steps back: direct
  EXPECT_EQ(Sent(), (V{"IRM -8"}));
  z->m_irisTable[8] = 88;
  // The first move left the iris at 9, so the start position is set again.
  Both(&CZantorData::m_irisPosition, 10);
  EXPECT_EQ(z->MoveIris(9), ZANTOR_OK);  // 12 steps back: through the origin
  EXPECT_EQ(Sent(), (V{"IRO", "IRM +88"}));
  // The target 2 is valid; it is the recorded start, beyond the 12 entries, that gets the move
  // refused before anything is sent.
  Both(&CZantorData::m_irisPosition, 30);  // past the table
  EXPECT_EQ(z->MoveIris(2), ZANTOR_INVALID_ARG);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Devices, FailedLedOriginIsReported) {
  // The cache already marks the origin; a refused LEO is still a failure.
  Both(&CZantorData::m_ledAtOrigin, 1);
  // Sets the error flag directly, so the refusal needs no failed command beforehand.
  z->Control().m_bStickyError = 1;
  EXPECT_EQ(z->LEDOrigin(), ZANTOR_RESTART_NEEDED);
}

TEST_F(Devices, SecondApplySendsNothing) {
  // A copy, so that both passes get identical settings whatever applying does to the stored
  // record.
  const CZantorData parvel = z->Record(1);
  z->SelectRecord(1);
  EXPECT_EQ(z->ApplySettings(parvel), 1);
  // Proves that the first pass had something to change; otherwise the silence of the second would
  // show nothing.
  EXPECT_FALSE(Sent().empty());
  EXPECT_EQ(z->ApplySettings(parvel), 1);
  EXPECT_EQ(Sent(), V{});
  z->SelectRecord(0);
  const CZantorData tcc = z->Record(0);
  EXPECT_EQ(z->ApplySettings(tcc), 1);
  EXPECT_EQ(z->ApplySettings(tcc), 1);
  // Discards the traffic of both passes after the switch back to record 0; only the third one is
  // held to silence.
  Sent();
  EXPECT_EQ(z->ApplySettings(tcc), 1);
  EXPECT_EQ(Sent(), V{});
}

}  // namespace
}  // namespace zt
