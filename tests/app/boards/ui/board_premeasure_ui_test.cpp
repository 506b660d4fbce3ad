// Each board's UI object fills and runs its own pre-measurement dialog and
// says how it ended; the program only runs the dialog it is handed.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "app/boards/TCC900.h"
#include "app/boards/ui/BoardProgressUi.h"
#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "tests/app/boards/board_test_fakes.h"
#include "tests/app/boards/ui/boards_ui_test_support.h"

namespace {

using boards::PreMeasureDialog;

// What the run callback saw, copied out so that the checks do not need the dialog afterwards. The
// defaults stand for "not seen": -1 differs from the real settings the tests expect, and an empty
// dialog name means the callback did not run.
struct Seen {
  std::string dialog;
  bool preview = false;
  bool rateCheck = false;
  int bAuto = -1;
  int cursorSet = 0;
  double ratioRef = 0.0;
  int darkOffset = -1;
  int method = -1;
  bool hasRateBoard = false;
};

class BoardPreMeasureUi : public ::testing::Test {
 protected:
  // Fills one request with enough for any of the boards; a test then changes the fields it is
  // about. The callback stands in for the modal loop and returns at once. It reads answer and
  // overRate when it is called, so a test may set them before or after this call.
  boardui::PreMeasureOpening Opening(PreMeasureDialog which) {
    boardui::PreMeasureOpening o;
    o.which = which;
    o.instrument = &zantor;
    o.services = &services;
    o.tdc = &tdc;
    o.card = &card;
    o.board = &card;
    o.irisAuto = 1;
    o.targetRate = 0.25;
    o.darkRate = 30;
    o.multistopMethod = 1;
    o.run = [this](plat::ui::Dialog& dlg, CPreviewRegulationDlg* preview, CRateCheckDlg* rateCheck) {
      seen.dialog = typeid(dlg).name();
      // Both typed pointers are compared with the dialog itself, so a null pointer, or one to some
      // other object, counts as false.
      seen.preview = preview == &dlg;
      seen.rateCheck = rateCheck == &dlg;
      if (preview != nullptr) {
        seen.bAuto = preview->m_bAuto;
        seen.method = preview->m_Settings.multistopLightAdjustMethod;
        preview->m_nCursorChannel = 77;  // as the operator's regulation leaves it
      }
      // The target and dark rates are read from this one dialog class; for the others the fields
      // keep their defaults.
      if (auto* t = dynamic_cast<CTDCPreMeasureSetting*>(&dlg)) {
        seen.ratioRef = t->m_dRateRatioRef;
        seen.darkOffset = t->m_nDarkOffset;
      }
      if (rateCheck != nullptr) {
        seen.hasRateBoard = rateCheck->m_pBoard != nullptr;
        rateCheck->m_bOverRate = overRate ? 1 : 0;
      }
      return answer;
    };
    return o;
  }
  // Members are built in the order declared: card takes the address of host and tdc refers to
  // zantor, so both must stay above the members that use them.
  boardtest::FakeHost host;
  CTCC900 card{&host};
  boardtest::FakeZantor zantor;
  boardtest::FakeServices services;
  boardtest::FakeTDC tdc{zantor};
  Seen seen;
  int answer = 1;
  bool overRate = false;
};

TEST_F(BoardPreMeasureUi, EachBoardRunsItsDialogAndSaysHowItEnded) {
  struct Case {
    int kind;
    PreMeasureDialog which;
    const std::type_info& dialog;
    bool regulation;
    int stop;
    int wantAuto;  // -1: no regulation
  };
  // Opening asks for the automatic iris in all of these, yet wantAuto is 0 for stop condition 5 on
  // the Parvel and 4 on the TDC, so the stop condition has a say in it as well.
  const Case cases[] = {
      {BOARD_KIND_TCC900, PreMeasureDialog::kCardRateCheck, typeid(CTCC900PreMeasureSetting), false, 0, -1},
      {BOARD_KIND_TDC, PreMeasureDialog::kTdcRateCheck, typeid(CTDCPreMeasureSettingSingle), false, 0, -1},
      {BOARD_KIND_PARVEL, PreMeasureDialog::kParvelRegulation, typeid(CParvelPreMeasureSetting), true, 1, 1},
      {BOARD_KIND_PARVEL, PreMeasureDialog::kParvelRegulation, typeid(CParvelPreMeasureSetting), true, 5, 0},
      {BOARD_KIND_TDC, PreMeasureDialog::kTdcRegulation, typeid(CTDCPreMeasureSetting), true, 1, 1},
      {BOARD_KIND_TDC, PreMeasureDialog::kTdcRegulation, typeid(CTDCPreMeasureSetting), true, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dialog.name()) + " stop " + std::to_string(c.stop));
    // Cleared on each turn, or a dialog that did not run would pass on what the previous case left
    // behind.
    seen = {};
    // Differs from the fixture's 1, so the result checked below must have come through the
    // callback.
    answer = 3;
    boardui::PreMeasureOpening o = Opening(c.which);
    o.stopCondition = c.stop;
    const boardui::PreMeasureAnswer a = boardui::UiOf(c.kind)->OpenPreMeasure(o);
    EXPECT_TRUE(a.opened);
    EXPECT_EQ(a.result, 3);
    EXPECT_EQ(seen.dialog, c.dialog.name());
    EXPECT_EQ(a.regulation, c.regulation);
    EXPECT_EQ(seen.preview, c.regulation);
    EXPECT_EQ(seen.rateCheck, !c.regulation);
    EXPECT_EQ(seen.hasRateBoard, !c.regulation);
    EXPECT_EQ(seen.bAuto, c.wantAuto);
    // The 77 set inside the callback must come back in the answer; a rate check has no cursor and
    // gives 0.
    EXPECT_EQ(a.cursor, c.regulation ? 77 : 0);
    EXPECT_FALSE(a.overRate);
  }
}

TEST_F(BoardPreMeasureUi, TheMultiStopRegulationTakesTheTargetAndDarkRatesOfTheFirstMethodOnly) {
  for (int method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    seen = {};
    boardui::PreMeasureOpening o = Opening(PreMeasureDialog::kTdcRegulation);
    o.multistopMethod = method;
    ASSERT_TRUE(boardui::UiOf(BOARD_KIND_TDC)->OpenPreMeasure(o).opened);
    EXPECT_EQ(seen.method, method);
    // A fresh dialog supplies the untouched values, so methods 0 and 2 are compared with the
    // class's own defaults and not with numbers repeated here.
    const CTDCPreMeasureSetting defaults;
    EXPECT_DOUBLE_EQ(seen.ratioRef, method == 1 ? 0.25 : defaults.m_dRateRatioRef);
    EXPECT_EQ(seen.darkOffset, method == 1 ? 30 : defaults.m_nDarkOffset);
  }
}

TEST_F(BoardPreMeasureUi, ARateCheckReportsOverLightAndDoesNotOpenWithoutItsBoard) {
  overRate = true;
  answer = 2;
  boardui::PreMeasureOpening o = Opening(PreMeasureDialog::kCardRateCheck);
  boardui::PreMeasureAnswer a = boardui::UiOf(BOARD_KIND_TCC900)->OpenPreMeasure(o);
  EXPECT_TRUE(a.opened);
  EXPECT_EQ(a.result, 2);
  EXPECT_TRUE(a.overRate);

  // Cleared so that an empty name afterwards proves the callback was not reached.
  seen = {};
  o.board = nullptr;
  a = boardui::UiOf(BOARD_KIND_TCC900)->OpenPreMeasure(o);
  EXPECT_FALSE(a.opened);
  EXPECT_TRUE(seen.dialog.empty());
  o = Opening(PreMeasureDialog::kParvelRegulation);
  // The request still has its board pointer, which refers to the same object; the regulation is
  // refused for the null card alone.
  o.card = nullptr;
  EXPECT_FALSE(boardui::UiOf(BOARD_KIND_PARVEL)->OpenPreMeasure(o).opened);
  EXPECT_TRUE(seen.dialog.empty());
}

}  // namespace
