// The IRF condition dialog run headless: what opening takes from the time
// range, the timing record and the LED, the clamps on Start, the enable and
// show rules, the TDC module's range change, ".imc" files opened and saved
// through the dialog (crafted and foreign ones too) and a failed rate change.
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/boards/TDC.h"
#include "app/data/DataManager.h"
#include "app/instrument/XYStage.h"
#include "app/instrument/Zantor.h"
#include "app/resources/StringTable.h"
#include "app/views/irf/IrfMeasConditionDlg.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/dialogs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using Dlg = CIRFMeasConditionDlg;

// What the fake boards answer.
struct BoardAnswers {
  // The dialog's list starts at range 1 in these tests, so list position 1 is "20 ns", which is
  // range 2 here.
  std::vector<std::string> ranges{"5 ns", "10 ns", "20 ns", "50 ns", "100 ns"};
  // Ranges 0, 1 and 4 are in mode 0, range 2 in mode 1 and range 3 in mode 2. Choosing list
  // position 2 therefore gives range 3 and mode 2.
  std::vector<int> modeOfRange{0, 0, 1, 2, 0};  // TDC module only
  // The fakes write this in SetTimeRangeIndex and read it back in GetTimeRangeIndex, so for the
  // TDC module the measuring mode moves with it.
  int range = 0;
  // Channel index 5 selects row 1 of the Parvel rate table, where the rig puts its 9 for range 2.
  int channelIndex = 5;
  std::vector<int> setRanges;  // SetTimeRangeIndex calls
};

// Fills three parallel lists, so entry i of each describes the same stop condition. The flag is 0
// where the condition takes no value, as for "Manual", whose unit is empty too. Only mode 1 of the
// TDC module has "Number of Cycle", which moves "Manual" from position 2 to 3.
void StopList(int kind, int mode, std::vector<std::string>* n, std::vector<std::string>* u, std::vector<int>* f) {
  if (kind == BOARD_KIND_PARVEL) {
    *n = {"Peak Count", "Time", "Number of Cycle", "Manual", "Single Shot", "Cursor1"};
    *u = {"count", "sec", "cycle", "", "", "count"};
    *f = {1, 1, 1, 0, 0, 1};
  } else if (kind == BOARD_KIND_TDC && mode == 1) {
    *n = {"Peak", "Time", "Number of Cycle", "Manual", "Cursor"};
    *u = {"count", "sec", "cycle", "", "count"};
    *f = {1, 1, 1, 0, 1};
  } else if (kind == BOARD_KIND_TDC) {
    *n = {"Peak", "Time", "Manual", "Cursor"};
    *u = {"count", "sec", "", "count"};
    *f = {1, 1, 0, 1};
  } else {
    *n = {"Peak Count", "Time", "Manual"};
    *u = {"count", "sec", ""};
    *f = {1, 1, 0};
  }
}

// Stands in for the card and the Parvel board. The calls that return a result report success with
// 1. The ranges, the current range and the channel index come from the shared answers, so a test
// can still change them after the board is built.
class FakeBoard : public CCountingBoard {
 public:
  // Keeps a reference to the answers, not a copy, so they have to outlive the board.
  FakeBoard(BOARD_KIND kind, BoardAnswers& a) : CCountingBoard(kind), a_(a) {}
  int Initialize() override { return 1; }
  int Terminate() override { return 1; }
  int StartMeasurement(int, int) override { return 1; }
  int StopMeasurement() override { return 1; }
  int IsMeasuring() override { return 0; }
  int ClearData() override { return 1; }
  int GetCountingRate(int*) override { return 1; }
  int ReadData(double*, int) override { return 1; }
  int64_t GetChannelCount() override { return 4096; }
  double GetTimeRange() override { return 100; }
  int GetReadInterval() override { return 100; }
  void GetTimeRangeList(std::vector<std::string>* n) override { *n = a_.ranges; }
  void GetChannelCountList(std::vector<std::string>* n) override { *n = {"4096"}; }
  int GetStopConditionList(std::vector<std::string>* n, std::vector<std::string>* u, std::vector<int>* f) override {
    // The mode matters only for the TDC kind, so a fixed 0 does for the boards built from this
    // class.
    StopList(m_BoardKind, 0, n, u, f);
    return 1;
  }
  int GetTimeRangeIndex() override { return a_.range; }
  int GetChannelIndex() override { return a_.channelIndex; }
  void GetStopCondition(STOP_CONDITION*) override {}
  // Notes the call and also moves the current range, so later questions to the board agree with
  // the dialog's choice.
  int SetTimeRangeIndex(int i) override {
    a_.setRanges.push_back(i);
    a_.range = i;
    return 1;
  }
  int SetStopCondition(const STOP_CONDITION*) override { return 1; }
  int SetChannelIndex(int) override { return 1; }

 private:
  BoardAnswers& a_;
};

// The TDC module with its lists answered here.
class FakeTdc : public CTDC {
 public:
  explicit FakeTdc(BoardAnswers& a) : a_(a) {}
  int64_t GetChannelCount() override { return 1024; }
  void GetTimeRangeList(std::vector<std::string>* n) override { *n = a_.ranges; }
  int GetStopConditionList(std::vector<std::string>* n, std::vector<std::string>* u, std::vector<int>* f) override {
    // The list depends on the mode of the current range. Moving from range 2 to range 3 goes from
    // five conditions to four, because mode 2 has no "Number of Cycle".
    StopList(BOARD_KIND_TDC, GetMeasureMode(), n, u, f);
    return 1;
  }
  int GetTimeRangeIndex() override { return a_.range; }
  int GetChannelIndex() override { return 0; }
  int SetTimeRangeIndex(int i) override {
    a_.setRanges.push_back(i);
    a_.range = i;
    return 1;
  }
  int GetMeasureMode() override { return GetMeasureModeOf(a_.range); }
  // An index outside the table answers mode 0 instead of reading past it, so -1 and 5 are harmless
  // questions here.
  int GetMeasureModeOf(int r) override {
    return r >= 0 && r < static_cast<int>(a_.modeOfRange.size()) ? a_.modeOfRange[static_cast<std::size_t>(r)] : 0;
  }

 private:
  BoardAnswers& a_;
};

// Holds all that a dialog run needs: the settings, the instrument, the stage and a fake board,
// filled with numbers that tell apart the table each result came from. Run() builds a new dialog
// on them, so a test may change any member between construction and Run().
struct Rig {
  CDataManager data;
  CZantor zantor;
  CXYStage stage;
  BoardAnswers answers;
  // Declared after answers, so it is destroyed first and its reference to them never dangles.
  std::unique_ptr<CCountingBoard> board;
  // The clock indexes asked for through the hook, in order; it stays empty when the dialog finds
  // the current one acceptable.
  std::vector<int> clockChanges;
  // What the hook returns: 0 is success, and another value is an error code that the dialog shows
  // as a message.
  int clockResult = 0;

  explicit Rig(BOARD_KIND kind) {
    zantor.m_ledNames = {"LED 375", "LED 405", "LED 450"};
    zantor.m_ledWavelengths = {375, 405, 450};
    zantor.m_filterNames = {"None", "F1", "F2", "F3"};
    zantor.m_dMinWL = 200;
    zantor.m_dMaxWL = 900;
    zantor.SelectRecord(kind);
    // Lies inside both rate ranges set below, 1 to 20 for the LED and 3 to 12 for the external
    // light, so opening asks for no clock change unless a test moves it.
    zantor.Current().m_clockFrequency = 5;
    zantor.Current().m_repetitionFrequency = 12500;
    {
      // The enclosing block ends the life of both edit handles before GetBoardLEDTiming() reads
      // the record below.
      auto boardLed = data.EditBoardLEDTiming();
      auto tdcLed = data.EditTDCLEDTiming();
      for (CTimingSettingData* t : {&*boardLed, &*tdcLed}) {
        t->Name = "LED-timing";
        t->Filter = 2;
        // The member called Max holds the lower index and Min the upper one, so the rate list runs
        // from 1 to 20 and has 20 entries.
        t->ExtLightMax = 1;
        t->ExtLightMin = 20;
        // Makes the range list start at range 1, so a list position and a range index differ by
        // one. A mix-up of the two shows up in the rates.
        t->TimeRangeCutNoMin = 1;
        t->TimeRangeCutNo = 5;
        t->EXWL = 640;
        // The TDC module's rates: range 2 gives 12.
        for (int i = 0; i < 5; ++i) t->ZantorFreq[static_cast<std::size_t>(i)] = 10 + i;
      }
    }
    // Starts as a copy of the LED record, so the range cuts, the rates and the excitation
    // wavelength 640 are the same. Only the name, the rate limits and the filter differ.
    CTimingSettingData ext = data.GetBoardLEDTiming();
    ext.Name = "External";
    ext.ExtLightMax = 3;
    ext.ExtLightMin = 12;
    ext.Filter = 3;
    *data.EditBoardExtLightTable() = {ext};
    *data.EditTDCExtLightTable() = {ext};
    // The card's rates: range 2 gives 4, which differs from the 9 of the Parvel table and the 12
    // of the timing record.
    for (int i = 0; i < 14; ++i) data.EditSettings()->TimerangeFreq[static_cast<std::size_t>(i)] = 2 + i;
    // The configuration has to fit the board kind, because RateOfTimeRange gives no rate for a
    // card under configuration 2 or a Parvel board under 0.
    data.EditSettings()->BoardConfig = kind == BOARD_KIND_PARVEL ? 1 : kind == BOARD_KIND_TDC ? 2 : 0;
    data.EditSettings()->ParvelTimerangeFreq[1][2] = 9;  // channel index 5, range 2
    if (kind == BOARD_KIND_TDC)
      board = std::make_unique<FakeTdc>(answers);
    else
      board = std::make_unique<FakeBoard>(kind, answers);
  }

  // The lambda writes to this rig, so the rig must outlive the dialog that holds the hooks.
  IrfCondHooks Hooks() {
    IrfCondHooks h;
    h.setClockFrequency = [this](int i) {
      clockChanges.push_back(i);
      return clockResult;
    };
    return h;
  }

  // Runs the dialog on cond, lets act work on it, then presses Start (when
  // act left it open); returns DoModal's result.
  int Run(CLifetimeMeasCond& cond, const std::function<void(Dlg&)>& act, bool start = true) {
    // A return value of IDOK means cond has been replaced by the dialog's condition; after any
    // other result it is as the caller passed it.
    Dlg dlg(&zantor, board.get(), &stage, &data, Hooks());
    dlg.m_Cond = cond;
    // DoModal() blocks, so the work is queued first and runs once its event loop turns, when the
    // dialog is already filled and shown. The lambda may capture locals by reference because they
    // live until DoModal() returns.
    QTimer::singleShot(0, &dlg, [&] {
      act(dlg);
      // When act has closed the dialog itself, a second command would reach a dialog that is
      // already finished.
      if (dlg.isVisible()) dlg.SendCommand(start ? plat::IDOK : plat::IDCANCEL);
    });
    const int r = dlg.DoModal();
    if (r == plat::IDOK) cond = dlg.m_Cond;
    return r;
  }
};

// Filter 0, rate 7, wavelength 500 and stop index 2 differ from what opening puts in their place,
// so a value left untouched is noticed. Range 2, LED 1, point 1 and rate 0.02 are expected to
// survive.
CLifetimeMeasCond Stored(int kind) {
  CLifetimeMeasCond c;
  c.BoardType = kind;
  c.TimingFile = "LED-timing";
  c.MonochromatorWavelength = 500;
  c.FrequencySelect = 7;
  c.FilterSelect = 0;
  c.StopConditionIndex = 2;
  c.TimeRangeIndex = 2;
  c.LEDSelect = 1;
  c.IRFMeasPoint = 1;
  c.CountingRate = 0.02;
  // Each slot holds its own number, 100 plus its index, so an expected 104 can only have come from
  // slot 4.
  for (int i = 0; i < kStopValueCount; ++i) c.StopConditionValue[static_cast<std::size_t>(i)] = 100.0f + i;
  return c;
}

// The index is set before the notification, because the handler has to find the new choice in the
// control.
void Choose(Dlg& d, int id, int index) {
  d.Control<QComboBox>(id)->setCurrentIndex(index);
  d.SendCommand(id, plat::ui::CBN_SELCHANGE);  // as the user's choice notifies
}
// Setting the text alone is not enough: the loss of focus is what makes the dialog take the value
// over and write the clamped one back.
void Type(Dlg& d, int id, const std::string& text) {
  plat::ui::SetText(d, id, text);
  d.SendCommand(id, plat::ui::EN_KILLFOCUS);
}

// Answers message boxes without a user and keeps their texts while it lives. The responder holds
// this object's address, so the object must stay where it was built; the destructor removes the
// responder again.
struct ScopedBoxes {
  std::vector<std::string> texts;
  explicit ScopedBoxes(int answer = plat::IDOK) {
    plat::SetMessageBoxResponder([this, answer](const plat::MessageBoxRequest& r) {
      texts.push_back(r.text);
      return answer;
    });
  }
  ~ScopedBoxes() { plat::SetMessageBoxResponder(nullptr); }
};

TEST(IrfConditionRules, RateOfRangeStopListAndRangeInfo) {
  CDataManagerSettings s;
  // Entry i is 100 plus i, so range 3 gives 103. The entries end at 13, which makes range 14 the
  // first one outside.
  for (int i = 0; i < 14; ++i) s.TimerangeFreq[static_cast<std::size_t>(i)] = 100 + i;
  s.ParvelTimerangeFreq[1][2] = 7;
  CTimingSettingData t;
  t.ZantorFreq[4] = 21;
  // An empty want means that no rate is known, which the comparison keeps apart from a rate of 0.
  struct RateCase {
    int kind, config, channelIndex, range;
    std::optional<int> want;
  } rates[] = {
      {BOARD_KIND_TCC900, 0, 4, 3, 103},  // by the range's own index, not its list position
      {BOARD_KIND_TCC900, 0, 4, 14, std::nullopt},
      {BOARD_KIND_TCC900, 0, 4, -1, std::nullopt},
      {BOARD_KIND_PARVEL, 1, 5, 2, 7},
      {BOARD_KIND_PARVEL, 1, 3, 2, std::nullopt},  // channel index below the table
      {BOARD_KIND_PARVEL, 1, 5, 9, std::nullopt},
      {BOARD_KIND_PARVEL, 0, 5, 2, std::nullopt},
      {BOARD_KIND_TDC, 2, 0, 4, 21},
      {BOARD_KIND_TDC, 2, 0, 100, std::nullopt},
      // Where a board does not measure its table gives nothing; the module's
      // timing record serves in every configuration; no board, no table.
      {BOARD_KIND_TCC900, 2, 4, 3, std::nullopt},
      {BOARD_KIND_TCC900, 3, 4, 3, 103},
      {BOARD_KIND_PARVEL, 3, 5, 2, std::nullopt},
      {BOARD_KIND_TDC, 0, 0, 4, 21},
      {BOARD_KIND_TDC, 1, 0, 4, 21},
      {3, 0, 4, 3, std::nullopt},
      {-1, 2, 0, 4, std::nullopt},
  };
  for (const auto& c : rates)
    EXPECT_EQ(irf::RateOfTimeRange(s, t, c.kind, c.config, c.channelIndex, c.range), c.want)
        << c.kind << " " << c.channelIndex << " " << c.range;

  irf::StopConditionList parvel;
  StopList(BOARD_KIND_PARVEL, 0, &parvel.names, &parvel.units, &parvel.enabled);
  // The cursor entry has to go from all three lists at once, since they are read by the same
  // index: six entries become five in each.
  irf::DropCursorStop(BOARD_KIND_PARVEL, parvel);
  EXPECT_EQ(parvel.names, (std::vector<std::string>{"Peak Count", "Time", "Number of Cycle", "Manual", "Single Shot"}));
  EXPECT_EQ(parvel.units.size(), 5u);
  EXPECT_EQ(parvel.enabled, (std::vector<int>{1, 1, 1, 0, 0}));
  irf::StopConditionList card;
  StopList(BOARD_KIND_TCC900, 0, &card.names, &card.units, &card.enabled);
  // The card has no cursor entry, so its three conditions stay.
  irf::DropCursorStop(BOARD_KIND_TCC900, card);
  EXPECT_EQ(card.names.size(), 3u);

  // The expected texts are English, and the language is a global setting that another test may
  // have left changed.
  res::SetLanguage(res::Language::kEnglish);
  struct InfoCase {
    irf::RangeInfoInput in;
    std::string want;
  } infos[] = {
      {{BOARD_KIND_TCC900, 4096, 0, 0, 0, 0, 1, 0}, "(4096 ch, Reverse)"},
      {{BOARD_KIND_TCC900, 4096, 0, 0, 0, 0, 2, 0}, "(4096 ch, Forward)"},
      {{BOARD_KIND_TCC900, 4096, 0, 2, 0, 1, 9, 0}, "(4096 ch, Reverse)"},
      {{BOARD_KIND_TCC900, 4096, 0, 2, 0, 0, 0, 0}, "(4096 ch, Forward)"},
      {{BOARD_KIND_PARVEL, 4096, 0, 0, 0, 1, 0, 0}, ""},
      {{BOARD_KIND_TDC, 1024, 1, 0, 0, 1, 0, 9}, "(1024 ch, Forward, Multi Stop)"},
      {{BOARD_KIND_TDC, 1024, 0, 0, 0, 0, 5, 4}, "(1024 ch, Forward, Single Stop)"},
      {{BOARD_KIND_TDC, 1024, 2, 0, 0, 0, 4, 4}, "(1024 ch, Reverse, Single Stop)"},
      {{BOARD_KIND_TDC, 1024, 0, 0, 1, 1, 9, 4}, "(1024 ch, Reverse, Single Stop)"},
      {{BOARD_KIND_TDC, 8589934592LL, 0, 0, 1, 0, 0, 4}, "(8589934592 ch, Forward, Single Stop)"},
  };
  // The last case has 8589934592 channels, which is 2 to the 33rd power. A count cut to 32 bits
  // would print 0.
  for (const auto& c : infos) EXPECT_EQ(irf::RangeInfoText(c.in), c.want);
  // The unit changes with each factor of 1000 and three decimals are kept, so 12500 becomes 12.500
  // kHz while 50 stays in Hz.
  EXPECT_EQ(irf::FrequencyText(12500), "12.500 kHz");
  EXPECT_EQ(irf::FrequencyText(2500000), "2.500 MHz");
  EXPECT_EQ(irf::FrequencyText(50), "50.000 Hz");
}

TEST(IrfConditionDlg, OpeningTakesTheRangeRateTheFilterAndTheDefaultEmission) {
  struct Case {
    BOARD_KIND kind;
    // Each kind has its own number because each reads another table, so a rate taken from the
    // wrong one fails.
    int wantRate;  // of range 2
    int stopCount;
  } cases[] = {
      {BOARD_KIND_TCC900, 4, 3},  // TimerangeFreq[2], though the list starts at range 1
      {BOARD_KIND_PARVEL, 9, 5},  // no "Cursor1"
      {BOARD_KIND_TDC, 12, 5},    // the timing record's rate of range 2 (a multi-stop range)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Rig rig(c.kind);
    CLifetimeMeasCond cond = Stored(c.kind);
    int stops = 0;
    std::string lastStop;
    ASSERT_EQ(rig.Run(cond,
                      [&](Dlg& d) {
                        auto* stop = d.Control<QComboBox>(Dlg::IDC_STOP);
                        stops = stop->count();
                        // Items count from 0, so the last one is at count() - 1.
                        lastStop = stop->itemText(stop->count() - 1).toStdString();
                      }),
              plat::IDOK);
    EXPECT_EQ(stops, c.stopCount);
    // Only the Parvel list has this entry. The TDC module's last condition is "Cursor", which
    // stays.
    EXPECT_NE(lastStop, "Cursor1");
    EXPECT_EQ(cond.TimeRangeIndex, 2);
    // The stored 7 is replaced by the rate that belongs to the range.
    EXPECT_EQ(cond.FrequencySelect, c.wantRate);
    EXPECT_EQ(cond.FilterSelect, 2);
    EXPECT_DOUBLE_EQ(cond.MonochromatorWavelength, 405);  // the LED's own, no IRF default in use
    // Opening goes back to the first condition, although the stored index was 2.
    EXPECT_EQ(cond.StopConditionIndex, 0);
    EXPECT_EQ(cond.LEDSelect, 1);
    EXPECT_EQ(cond.IRFMeasPoint, 1);
    EXPECT_DOUBLE_EQ(cond.CountingRate, 0.02);
    EXPECT_EQ(cond.BoardType, c.kind);
    EXPECT_EQ(cond.TimingFile, "LED-timing");
    // The clock stood at 5, inside the limits 1 to 20, so the hook was not called.
    EXPECT_TRUE(rig.clockChanges.empty());
    if (c.kind == BOARD_KIND_TDC) {
      // Opening passes the stored range on to the module, once.
      EXPECT_EQ(rig.answers.setRanges, std::vector<int>{2});
      // Range 2 is in mode 1: its stop values start at 4.
      EXPECT_EQ(cond.StopConditionValue[4], 104.0f);
    }
  }
  // The IRF default of the LED, and of the external light.
  Rig rig(BOARD_KIND_TCC900);
  rig.data.EditBoardLEDTiming()->IRFDefaultEMWLUse = 1;
  // The table is indexed by LED, and the stored condition selects LED 1, so its 418 replaces the
  // nominal 405.
  rig.data.EditBoardLEDTiming()->IRFDefaultEMWLLED[1] = 418;
  CLifetimeMeasCond cond = Stored(BOARD_KIND_TCC900);
  ASSERT_EQ(rig.Run(cond, [](Dlg&) {}), plat::IDOK);
  EXPECT_DOUBLE_EQ(cond.MonochromatorWavelength, 418);
  Rig ext(BOARD_KIND_TCC900);
  // With light source 1 the dialog reads the external light's record instead of the LED's, which
  // the filter 3 and the name "External" below confirm.
  ext.zantor.Current().m_lightSource = 1;
  (*ext.data.EditBoardExtLightTable())[0].IRFDefaultEMWLUse = 1;
  (*ext.data.EditBoardExtLightTable())[0].IRFEMWL = 655;
  // The run before wrote its result into cond, so it is filled anew; otherwise the 418 would be
  // carried along.
  cond = Stored(BOARD_KIND_TCC900);
  ASSERT_EQ(ext.Run(cond, [](Dlg&) {}), plat::IDOK);
  EXPECT_DOUBLE_EQ(cond.MonochromatorWavelength, 655);
  EXPECT_DOUBLE_EQ(cond.ExternalExcitationWavelength, 640);
  EXPECT_EQ(cond.FilterSelect, 3);
  EXPECT_EQ(cond.TimingFile, "External");
}

TEST(IrfConditionDlg, StartKeepsWhatWasTypedWithinItsClamps) {
  struct Case {
    std::string name;
    BOARD_KIND kind;
    int range;  // list position
    int stop;
    // Typed as a user would: the counting rate is in percent, so "2.5" is stored as 0.025, and "0"
    // is raised to 0.1 percent, stored as 0.001.
    std::string value, rate, emission;
    // The start of the mode's block plus the list position: mode 2 starts at 10, so condition 1
    // lands in 11, and mode 1 starts at 4, so condition 2 lands in 6.
    int valueIndex;  // where the stop value lands
    float wantValue;
    double wantRate, wantEmission;
    std::string shownRate;
  } cases[] = {
      {"time at most 100000", BOARD_KIND_TCC900, 1, 1, "200000", "0", "1200", 1, 100000, 0.001, 900, "0.1"},
      {"peak count unbounded", BOARD_KIND_TCC900, 1, 0, "200000", "2.5", "50", 0, 200000, 0.025, 200, "2.5"},
      {"count at least 1", BOARD_KIND_PARVEL, 1, 2, "0", "50", "455", 2, 1, 0.5, 455, "50.0"},
      {"TDC mode 2 block", BOARD_KIND_TDC, 2, 1, "30", "3", "500", 11, 30, 0.03, 500, "3.0"},
      {"TDC mode 1 block", BOARD_KIND_TDC, 1, 2, "7", "50", "500", 6, 7, 0.5, 500, "50.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.kind);
    CLifetimeMeasCond cond = Stored(c.kind);
    cond.CountingRate = 0.5;
    std::string shown;
    ASSERT_EQ(rig.Run(cond,
                      [&](Dlg& d) {
                        // The range comes first because in the TDC module it decides the mode, and
                        // with it which conditions the stop list offers and where their values are
                        // kept.
                        Choose(d, Dlg::IDC_RANGE, c.range);
                        Choose(d, Dlg::IDC_STOP, c.stop);
                        Type(d, Dlg::IDC_STOP_VALUE, c.value);
                        Type(d, Dlg::IDC_RATE, c.rate);
                        Type(d, Dlg::IDC_EMISSION, c.emission);
                        // Read while the dialog is still open, so it shows that the field itself
                        // was corrected and not just the stored result.
                        shown = plat::ui::Text(d, Dlg::IDC_RATE);
                      }),
              plat::IDOK);
    EXPECT_EQ(cond.StopConditionIndex, c.stop);
    EXPECT_EQ(cond.StopConditionValue[static_cast<std::size_t>(c.valueIndex)], c.wantValue);
    EXPECT_DOUBLE_EQ(cond.CountingRate, c.wantRate);
    // The limits are the instrument's 200 and 900 from the rig: 1200 comes back as 900 and 50 as
    // 200.
    EXPECT_DOUBLE_EQ(cond.MonochromatorWavelength, c.wantEmission);
    EXPECT_EQ(shown, c.shownRate);
  }
}

TEST(IrfConditionDlg, EnableAndShowRules) {
  struct Case {
    std::string name;
    BOARD_KIND kind;
    int range;  // list position (TDC mode follows it)
    int light, clock, stageConnected, stop;
    // The value field follows the condition's flag, so it is off for "Manual" and "Single Shot".
    // The rate field is off for "Single Shot" and in multi stop mode. The LED list needs light
    // source 0, the rate list clock source 0 and the point fields a connected stage.
    bool rateOn, valueOn, ledShown, freqShown, pointShown;
    std::string info;
  } cases[] = {
      {"card", BOARD_KIND_TCC900, 0, 0, 0, 1, 0, true, true, true, true, true, "(4096 ch, Forward)"},
      {"card manual stop", BOARD_KIND_TCC900, 0, 0, 0, 0, 2, true, false, true, true, false, "(4096 ch, Forward)"},
      {"card external clock", BOARD_KIND_TCC900, 0, 2, 1, 0, 0, true, true, false, false, false, "(4096 ch, Forward)"},
      {"photon counting", BOARD_KIND_PARVEL, 0, 0, 0, 0, 4, false, false, true, true, false, ""},
      {"TDC single stop", BOARD_KIND_TDC, 0, 0, 0, 0, 0, true, true, true, true, false,
       "(1024 ch, Reverse, Single Stop)"},
      {"TDC multi stop", BOARD_KIND_TDC, 1, 1, 0, 0, 4, false, true, false, true, false,
       "(1024 ch, Forward, Multi Stop)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.kind);
    rig.zantor.Current().m_lightSource = c.light;
    rig.zantor.Current().m_clockSource = c.clock;
    rig.stage.m_bConnected = c.stageConnected;
    rig.data.EditTDCLEDTiming()->ChangingFrequencyMmodeSingle = 20;
    (*rig.data.EditTDCExtLightTable())[0].ChangingFrequencyMmodeSingle = 20;
    CLifetimeMeasCond cond = Stored(c.kind);
    // Only the state of the controls matters here, so the dialog is cancelled and the result
    // ignored.
    rig.Run(
        cond,
        [&](Dlg& d) {
          Choose(d, Dlg::IDC_RANGE, c.range);
          Choose(d, Dlg::IDC_STOP, c.stop);
          EXPECT_EQ(d.GetDlgItem(Dlg::IDC_RATE)->isEnabled(), c.rateOn);
          EXPECT_EQ(d.GetDlgItem(Dlg::IDC_STOP_VALUE)->isEnabled(), c.valueOn);
          EXPECT_EQ(d.GetDlgItem(Dlg::IDC_STOP_SPIN)->isEnabled(), c.valueOn);
          // isVisible() is true only while the dialog itself is shown, which holds here because
          // this runs inside its modal loop.
          EXPECT_EQ(d.GetDlgItem(Dlg::IDC_LED)->isVisible(), c.ledShown);
          // The LED list and the excitation wavelength exclude each other: exactly one of them is
          // shown.
          EXPECT_EQ(d.GetDlgItem(Dlg::IDC_EXWL)->isVisible(), !c.ledShown);
          EXPECT_EQ(d.GetDlgItem(Dlg::IDC_FREQ)->isVisible(), c.freqShown);
          EXPECT_EQ(d.GetDlgItem(Dlg::IDC_EXT_FREQ)->isVisible(), !c.freqShown);
          EXPECT_EQ(d.GetDlgItem(Dlg::IDC_IRF_POINT)->isVisible(), c.pointShown);
          EXPECT_EQ(d.GetDlgItem(Dlg::IDC_STAGE_POINT)->isVisible(), c.pointShown);
          EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_RANGE_INFO), c.info);
          // Checked in every case, so the text has to be filled in even while the field is hidden.
          EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_EXT_FREQ), "12.500 kHz");
          if (!c.ledShown) {
            EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_EXWL), "640");
          }
        },
        false);
  }
}

TEST(IrfConditionDlg, RateListFollowsTheLightAndAFailedChangeIsShown) {
  struct Case {
    std::string name;
    int light, clock, now, result;
    // A clock index outside the light's limits is moved to the nearer end: 0 becomes 1 with the
    // LED, and 15 becomes 12 with the external light.
    std::vector<int> wantChanges;
    // Both ends count, so 1 to 20 gives 20 entries and 3 to 12 gives 10. With an external clock
    // all 27 rates are offered, and after a refused change the list stays empty.
    int wantCount;  // entries of the rate list
    bool box;
  } cases[] = {
      {"LED range [1, 20]", 0, 0, 5, 0, {}, 20, false},
      {"raised into the range", 0, 0, 0, 0, {1}, 20, false},
      {"lowered into the external light's range", 1, 0, 15, 0, {12}, 10, false},
      {"external clock: every rate", 1, 1, 25, 0, {}, 27, false},
      {"refused change leaves the list", 0, 0, 24, 3, {20}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedBoxes boxes;
    Rig rig(BOARD_KIND_TCC900);
    rig.zantor.Current().m_lightSource = c.light;
    rig.zantor.Current().m_clockSource = c.clock;
    rig.zantor.Current().m_clockFrequency = c.now;
    rig.clockResult = c.result;
    CLifetimeMeasCond cond = Stored(BOARD_KIND_TCC900);
    // Starts at -1 because 0 is a real answer in the last case and must not be mistaken for a
    // check that did not run.
    int count = -1;
    ASSERT_EQ(rig.Run(cond, [&](Dlg& d) { count = d.Control<QComboBox>(Dlg::IDC_FREQ)->count(); }), plat::IDOK);
    EXPECT_EQ(rig.clockChanges, c.wantChanges);
    EXPECT_EQ(count, c.wantCount);
    // Even after the refused change, the stored rate has to be a valid index among the 27 rates, 0
    // to 26.
    EXPECT_GE(cond.FrequencySelect, 0);
    EXPECT_LT(cond.FrequencySelect, 27);
    if (c.box) {
      std::string text;
      CZantor::GetErrorText(c.result, &text);
      // Stops the case here if there was no box, so the next line does not read from an empty
      // list.
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_EQ(boxes.texts[0], text);
    } else {
      EXPECT_TRUE(boxes.texts.empty());
    }
  }
}

TEST(IrfConditionDlg, SpinsStepByOneAndTheStopValueStaysAboveZero) {
  Rig rig(BOARD_KIND_TCC900);
  CLifetimeMeasCond cond = Stored(BOARD_KIND_TCC900);
  // Slot 0 is the one shown, because opening selects condition 0 whatever index was stored. Its
  // value 1 is the lowest allowed, so the first step down must leave it there.
  cond.StopConditionValue[0] = 1;
  ASSERT_EQ(rig.Run(cond,
                    [](Dlg& d) {
                      auto* stop = d.Control<plat::ui::UpDown>(Dlg::IDC_STOP_SPIN);
                      stop->Press(-1);
                      EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_STOP_VALUE), "1");
                      stop->Press(+1);
                      stop->Press(+1);
                      EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_STOP_VALUE), "3");
                      auto* em = d.Control<plat::ui::UpDown>(Dlg::IDC_EMISSION_SPIN);
                      // Opening put the LED's 405 in the field, so one step down gives 404.
                      em->Press(-1);
                      EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_EMISSION), "404");
                    }),
            plat::IDOK);
  EXPECT_EQ(cond.StopConditionValue[0], 3.0f);
  EXPECT_DOUBLE_EQ(cond.MonochromatorWavelength, 404);
}

// Answers file dialogs from a queue while it lives. The script holds this object's address, and
// the destructor takes the script away again.
struct ScopedFiles {
  std::vector<std::string> answers;
  ScopedFiles() {
    plat::ui::SetFileDialogScript([this](const plat::ui::FileDialogRequest&) -> std::optional<std::string> {
      // An empty queue answers like a user who cancels.
      if (answers.empty()) return std::nullopt;
      std::string a = answers.front();
      // Each answer is used up, so a test must queue one path for every dialog it opens, even when
      // the path is the same.
      answers.erase(answers.begin());
      return a;
    });
  }
  ~ScopedFiles() { plat::ui::SetFileDialogScript(nullptr); }
};

TEST(IrfConditionDlg, SavedFileMatchesItsGoldenAndOpensAgain) {
  testsupport::TempDir dir;
  ScopedFiles files;
  Rig rig(BOARD_KIND_TDC);
  rig.zantor.m_bEmissionConnected = 1;
  rig.zantor.Current().m_excitationAngle = 1;
  rig.zantor.Current().m_emissionAngle = 3;
  const std::string path = dir / "dialog.imc";
  files.answers = {path};
  CLifetimeMeasCond cond = Stored(BOARD_KIND_TDC);
  CLifetimeMeasCond shown;
  ASSERT_EQ(rig.Run(cond,
                    [&](Dlg& d) {
                      d.SendCommand(Dlg::IDC_SAVE);
                      // Taken right after saving, so it is the condition that went into the file,
                      // for comparison with the reopened one.
                      shown = d.m_Cond;
                      // Saving does not put the file's name in the field; only opening does.
                      EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_FILE), "");
                    }),
            plat::IDOK);
  ASSERT_EQ(plat::ui::AskedFileDialogs().back().defaultExtension, "imc");
  const std::string golden = testsupport::TestDataDir() + "/views/irf/dialog.imc";
  // With the variable set, the reference file is rewritten from this run first, so the comparison
  // below then matches by construction.
  if (std::getenv("LUMIVEX_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << testsupport::ReadBytes(path);
  EXPECT_EQ(testsupport::ReadBytes(path), testsupport::ReadBytes(golden));
  EXPECT_EQ(cond.ExistPorem, 1);
  EXPECT_EQ(cond.ExistPorex, 0);
  EXPECT_EQ(cond.PoremAngle, 1);
  EXPECT_EQ(cond.PorexAngle, 3);

  // Opened into a fresh run, it shows its name until something is edited.
  files.answers = {path};
  CLifetimeMeasCond again = Stored(BOARD_KIND_TDC);
  again.MonochromatorWavelength = 321;
  std::string nameAfterOpen, nameAfterEdit;
  ASSERT_EQ(rig.Run(again,
                    [&](Dlg& d) {
                      d.SendCommand(Dlg::IDC_OPEN);
                      nameAfterOpen = plat::ui::Text(d, Dlg::IDC_FILE);
                      EXPECT_DOUBLE_EQ(d.m_Cond.MonochromatorWavelength, shown.MonochromatorWavelength);
                      // Any edit means the condition no longer equals the file, so the name must
                      // disappear.
                      Type(d, Dlg::IDC_EMISSION, "610");
                      nameAfterEdit = plat::ui::Text(d, Dlg::IDC_FILE);
                    }),
            plat::IDOK);
  EXPECT_EQ(nameAfterOpen, path);
  EXPECT_EQ(nameAfterEdit, "");
  EXPECT_DOUBLE_EQ(again.MonochromatorWavelength, 610);
}

TEST(IrfConditionDlg, CraftedOrForeignFilesNeverReachOutsideTheLists) {
  testsupport::TempDir dir;
  ScopedFiles files;
  ScopedBoxes boxes;
  // A file of this set-up whose indexes a hand edit pushed far outside.
  CLifetimeMeasCond base = Stored(BOARD_KIND_TDC);
  // Stored with a mode other than single, so that the check for EMWL_SINGLE after opening has
  // something to prove.
  base.MultiEMWL = EMWL_TIME_SPECTRUM;
  const std::string good = dir / "good.imc";
  ASSERT_TRUE(irf::SaveImcFile(good, base, BOARD_KIND_TDC));
  std::string text = testsupport::ReadBytes(good);
  // Rewrites one line of the shared text in place. The search includes the line break before the
  // key, so a longer key that ends in the same word does not match, and the line's own ending is
  // kept.
  auto put = [&](const std::string& key, const std::string& v) {
    const auto at = text.find("\n" + key + "=");
    // A failed ASSERT leaves only this lambda, not the test around it.
    ASSERT_NE(at, std::string::npos) << key;
    const auto end = text.find_first_of("\r\n", at + 1);
    text.replace(at + 1, end - at - 1, key + "=" + v);
  };
  struct Case {
    const char *stop, *led, *range, *filter;
    // The first entry of the range list is range 1, so a bad range becomes 1 while the other bad
    // indexes become 0. The last case is valid throughout and must come back unchanged.
    int wantStop, wantLed, wantRange, wantFilter;
  } cases[] = {
      // The board sits on range 2 (multi stop: 5 conditions, values from 4
      // on); an index outside its list takes the list's first entry.
      {"40", "9", "99", "-5", 0, 0, 1, 0},
      {"-1", "-3", "-7", "77", 0, 0, 1, 0},
      {"2147483647", "2147483647", "2147483647", "2147483647", 0, 0, 1, 0},
      {"4", "2", "4", "3", 4, 2, 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop);
    put("StopConditionIndex", c.stop);
    put("LEDSelect", c.led);
    put("TimeRangeIndex", c.range);
    put("FilterSelect", c.filter);
    const std::string crafted = dir / "crafted.imc";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // dialog opens it.
    std::ofstream(crafted, std::ios::binary) << text;
    Rig rig(BOARD_KIND_TDC);
    files.answers = {crafted};
    CLifetimeMeasCond cond = Stored(BOARD_KIND_TDC);
    CLifetimeMeasCond opened;
    ASSERT_EQ(rig.Run(cond,
                      [&](Dlg& d) {
                        d.SendCommand(Dlg::IDC_OPEN);
                        // Copied before Start is pressed, to see what opening alone made of the
                        // indexes.
                        opened = d.m_Cond;
                        EXPECT_EQ(d.Control<QComboBox>(Dlg::IDC_STOP)->currentIndex(), opened.StopConditionIndex);
                      }),
              plat::IDOK);
    // Bad indexes are replaced without a message; only a file that does not fit is reported.
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(opened.StopConditionIndex, c.wantStop);
    EXPECT_EQ(opened.LEDSelect, c.wantLed);
    EXPECT_EQ(opened.TimeRangeIndex, c.wantRange);
    EXPECT_EQ(opened.FilterSelect, c.wantFilter);
    EXPECT_EQ(opened.MultiEMWL, EMWL_SINGLE);
    EXPECT_GE(cond.StopConditionIndex, 0);
    EXPECT_LT(cond.StopConditionIndex, 5);
  }

  // Another board's file, another timing file, other polarizers: refused
  // with the record's reason, as the program words it.
  struct Texts : ITextSource {
    std::string LoadText(uint32_t id) const override { return res::LoadString(id); }
  } texts;
  // The data code keeps a pointer to this local object, so it has to be cleared before the object
  // goes.
  SetDataTextSource(&texts);
  struct Foreign {
    std::string name;
    std::function<void(CLifetimeMeasCond&)> change;
    uint32_t message;
  } foreign[] = {
      {"board", [](CLifetimeMeasCond& f) { f.BoardType = BOARD_KIND_PARVEL; }, 13030},
      {"timing", [](CLifetimeMeasCond& f) { f.TimingFile = "Other"; }, 13031},
      {"polarizer",
       [](CLifetimeMeasCond& f) {
         f.ExistPorem = 1;
         f.PoremAngle = 0;
       },
       13032},
  };
  for (const auto& f : foreign) {
    SCOPED_TRACE(f.name);
    CLifetimeMeasCond other = Stored(BOARD_KIND_TDC);
    f.change(other);
    const std::string path = dir / (f.name + ".imc");
    // Saved under its own board kind, so the Parvel case is a proper Parvel file and not a damaged
    // TDC one.
    ASSERT_TRUE(irf::SaveImcFile(path, other, other.BoardType));
    Rig rig(BOARD_KIND_TDC);
    files.answers = {path};
    // The boxes are shared by all cases, so old texts go first; otherwise the count of one would
    // fail from the second case on.
    boxes.texts.clear();
    CLifetimeMeasCond cond = Stored(BOARD_KIND_TDC);
    CLifetimeMeasCond before, after;
    rig.Run(
        cond,
        [&](Dlg& d) {
          before = d.m_Cond;
          d.SendCommand(Dlg::IDC_OPEN);
          after = d.m_Cond;
        },
        false);
    // A refused file must not change a single field, not even those read before the mismatch was
    // found.
    EXPECT_TRUE(after == before);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], res::LoadString(f.message));
  }
  SetDataTextSource(nullptr);
}

// Pictures of the dialog in both languages, when a folder is given.
TEST(IrfConditionDlgShots, EnglishAndJapanese) {
  const char* dir = std::getenv("LUMIVEX_SHOT_DIR");
  if (dir == nullptr) GTEST_SKIP() << "LUMIVEX_SHOT_DIR not set";
  for (auto lang : {res::Language::kEnglish, res::Language::kJapanese}) {
    // Set before the dialog is built, so its texts are loaded in this language.
    res::SetLanguage(lang);
    for (BOARD_KIND kind : {BOARD_KIND_TCC900, BOARD_KIND_TDC}) {
      Rig rig(kind);
      // The stage point is shown only with a connected stage, so the pictures include it.
      rig.stage.m_bConnected = 1;
      rig.data.EditSettings()->IRFStagePointX = 12.5;
      rig.data.EditSettings()->IRFStagePointY = -3.25;
      CLifetimeMeasCond cond = Stored(kind);
      rig.Run(
          cond,
          [&](Dlg& d) {
            // Gives one name per language and board, such as "i29a-irf-condition-tdc-ja.png", so
            // the four pictures do not overwrite each other.
            const std::string name = std::string(dir) + "/i29a-irf-condition-" +
                                     (kind == BOARD_KIND_TDC ? "tdc" : "card") + "-" +
                                     (lang == res::Language::kEnglish ? "en" : "ja") + ".png";
            EXPECT_TRUE(d.grab().save(QString::fromStdString(name)));
          },
          false);
    }
  }
  // The language is global, so it is put back for the tests that run after this one.
  res::SetLanguage(res::Language::kEnglish);
}

}  // namespace
