#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <cstdlib>

#include "app/data/DataManager.h"
#include "app/resources/StringTable.h"
#include "app/views/common/BGSubSetupDlg.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/lifetime/LifetimeViewTools.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/message_map.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bg_setup_dialog_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// An owner that answers the dialog's queries with fixed values and records
// what it was told.
struct FakeOwner {
  struct Seen {
    uint32_t msg;
    plat::WPARAM w;
    double value;  // the double an lparam pointed to (levels, times), else the lparam
  };
  std::vector<Seen> seen;
  bgmsg::RangeAnswer decayMean{2, 3, 13}, refMean{2, 3, 7};
  double decayValue = 12, refValue = 5;
  std::map<int, double> timeAt{{4, 0.4}, {9, 0.9}};
  plat::ui::UiTarget target{[this](uint32_t msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
    double v = static_cast<double>(l);
    if (msg == bgmsg::kGetRangeMean || msg == bgmsg::kGetRefRangeMean) {
      *reinterpret_cast<bgmsg::RangeAnswer*>(l) = msg == bgmsg::kGetRangeMean ? decayMean : refMean;
    } else if (msg == bgmsg::kGetValue || msg == bgmsg::kGetRefValue) {
      *reinterpret_cast<double*>(l) = msg == bgmsg::kGetValue ? decayValue : refValue;
    } else if (msg == bgmsg::kGetValueAtIndex) {
      *reinterpret_cast<double*>(l) = timeAt[*reinterpret_cast<const int*>(w)];
    } else if (msg == bgmsg::kTimeFrom || msg == bgmsg::kTimeTo || msg == bgmsg::kLevel1 || msg == bgmsg::kLevel2 ||
               msg == bgmsg::kShowLevel1 || msg == bgmsg::kShowLevel2) {
      v = *reinterpret_cast<const double*>(l);
    }
    seen.push_back({msg, w, v});
    return 0;
  }};
  int Count(uint32_t msg) const {
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [msg](const Seen& s) { return s.msg == msg; }));
  }
  const Seen* Last(uint32_t msg) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->msg == msg) return &*it;
    return nullptr;
  }
};

void Type(CBGSubSetupDlg& dlg, int id, const char* text) {
  auto* e = dlg.Control<QLineEdit>(id);
  e->selectAll();
  QTest::keyClicks(e, text);
}

std::string Text(const CBGSubSetupDlg& dlg, int id) { return plat::ui::Text(dlg, id); }

// Auto: each side's value is its range mean plus its offset, rounded to a
// whole count and read back from the box; the shown values are the owner's.
TEST(BGSubSetupDlg, AutoSubtractionValueIsRangeMeanPlusOffsetRounded) {
  struct Case {
    double mean;
    const char* offset;
    double expected;
  } cases[] = {{13, "0.4", 13}, {13, "0.5", 14}, {13, "-3", 10}, {0, "0", 0}, {12.5, "0", 13}};
  for (const Case& k : cases) {
    CDataManager dm;
    FakeOwner owner;
    owner.decayMean[2] = k.mean;
    owner.refMean[2] = k.mean;
    CBGSubSetupDlg dlg(&owner.target, dm);
    BGSetupRecord b;
    b.valid = 1;
    b.mode = 1;
    b.cursor1 = 2;
    b.cursor2 = 3;
    dlg.SetRanges(b);
    dlg.Create();
    Type(dlg, CBGSubSetupDlg::IDC_EM_OFFSET, k.offset);
    Type(dlg, CBGSubSetupDlg::IDC_EX_OFFSET, k.offset);
    EXPECT_DOUBLE_EQ(dlg.m_Block.emissionBG, k.expected) << k.mean << " + " << k.offset;
    EXPECT_DOUBLE_EQ(dlg.m_Block.excitationBG, k.expected) << k.mean << " + " << k.offset;
    EXPECT_EQ(Text(dlg, CBGSubSetupDlg::IDC_EM_BG), plat::Format("%.0lf", k.expected));
    EXPECT_EQ(Text(dlg, CBGSubSetupDlg::IDC_EM_VALUE1), "12");
    EXPECT_EQ(Text(dlg, CBGSubSetupDlg::IDC_EX_VALUE2), "5");
    EXPECT_EQ(dlg.m_Block.index1, 2);
    EXPECT_EQ(dlg.m_Block.index2, 3);
    dlg.DestroyWindow();
  }
}

// The time unit: with ps, 2000 typed into Cursor1 is 2 ns in the block and
// in the message to the owner.
TEST(BGSubSetupDlg, TypedCursorGoesToTheOwnerInNanoseconds) {
  CDataManager dm;
  dm.EditSettings()->XUnitMode = XUNIT_PS;
  FakeOwner owner;
  CBGSubSetupDlg dlg(&owner.target, dm);
  BGSetupRecord b;
  b.valid = 1;
  b.mode = 1;
  b.cursor1 = 1;
  b.cursor2 = 3;
  dlg.SetRanges(b);
  dlg.Create();
  EXPECT_EQ(Text(dlg, CBGSubSetupDlg::IDC_CURSOR2), "3000");
  Type(dlg, CBGSubSetupDlg::IDC_CURSOR1, "2000");
  EXPECT_DOUBLE_EQ(dlg.m_Block.cursor1, 2.0);
  ASSERT_NE(owner.Last(bgmsg::kTimeFrom), nullptr);
  EXPECT_DOUBLE_EQ(owner.Last(bgmsg::kTimeFrom)->value, 2.0);
  // A time from the owner's cursor comes in the display unit and is shown as is.
  double dragged = 2500;
  plat::SendMessage(dlg.GetSafeHwnd(), bgmsg::kTimeTo, 0, reinterpret_cast<plat::LPARAM>(&dragged));
  EXPECT_EQ(Text(dlg, CBGSubSetupDlg::IDC_CURSOR2), "2500");
  EXPECT_DOUBLE_EQ(dlg.m_Block.cursor2, 2.5);
}

// Manual: the levels are typed or stepped and reach the owner; a spin in
// Auto changes nothing.
TEST(BGSubSetupDlg, ManualLevelsFollowSpinsAndTypingOnly) {
  CDataManager dm;
  FakeOwner owner;
  CBGSubSetupDlg dlg(&owner.target, dm);
  BGSetupRecord b;
  b.valid = 1;
  b.mode = 1;
  b.emissionBG = 40;
  b.excitationBG = 7;
  dlg.SetRanges(b);
  dlg.Create();
  const std::string before = Text(dlg, CBGSubSetupDlg::IDC_EM_BG);
  dlg.OnSpin(CBGSubSetupDlg::IDC_EM_SPIN, 1);
  EXPECT_EQ(Text(dlg, CBGSubSetupDlg::IDC_EM_BG), before) << "a spin in Auto does nothing";
  EXPECT_EQ(owner.Count(bgmsg::kLevel1), 0);

  QTest::mouseClick(dlg.Control<QRadioButton>(CBGSubSetupDlg::IDC_MANUAL), Qt::LeftButton);
  EXPECT_EQ(dlg.m_Block.mode, 0);
  ASSERT_NE(owner.Last(bgmsg::kMethod), nullptr);
  EXPECT_EQ(owner.Last(bgmsg::kMethod)->value, 0);
  // In Manual the subtraction values keep their levels, not mean + offset.
  EXPECT_DOUBLE_EQ(dlg.m_Block.emissionBG, 13);  // the Auto value at the switch
  EXPECT_TRUE(dlg.Control<QLineEdit>(CBGSubSetupDlg::IDC_CURSOR1)->isReadOnly());
  EXPECT_FALSE(dlg.Control<QLineEdit>(CBGSubSetupDlg::IDC_EM_BG)->isReadOnly());

  dlg.OnSpin(CBGSubSetupDlg::IDC_EM_SPIN, 1);
  dlg.OnSpin(CBGSubSetupDlg::IDC_EM_SPIN, 1);
  dlg.OnSpin(CBGSubSetupDlg::IDC_EX_SPIN, -1);
  EXPECT_EQ(Text(dlg, CBGSubSetupDlg::IDC_EM_BG), "15");
  EXPECT_DOUBLE_EQ(dlg.m_Block.emissionBG, 15);
  EXPECT_DOUBLE_EQ(owner.Last(bgmsg::kLevel1)->value, 15);
  EXPECT_DOUBLE_EQ(dlg.m_Block.excitationBG, 6);
  EXPECT_DOUBLE_EQ(owner.Last(bgmsg::kLevel2)->value, 6);
  Type(dlg, CBGSubSetupDlg::IDC_EM_BG, "250");
  EXPECT_DOUBLE_EQ(dlg.m_Block.emissionBG, 250);
  EXPECT_DOUBLE_EQ(owner.Last(bgmsg::kLevel1)->value, 250);
}

// A block never confirmed opens with the data manager's default; in Auto
// its times are read at the default's channels of this decay.
TEST(BGSubSetupDlg, UnconfirmedBlockTakesTheDefaultAtItsChannels) {
  CDataManager dm;
  dm.EditCurrentBGSetup()->mode = 1;
  dm.EditCurrentBGSetup()->valid = 1;
  dm.EditCurrentBGSetup()->index1 = 4;
  dm.EditCurrentBGSetup()->index2 = 9;
  dm.EditCurrentBGSetup()->cursor1 = 77;
  dm.EditCurrentBGSetup()->emissionOffset = 3;
  FakeOwner owner;
  CBGSubSetupDlg dlg(&owner.target, dm);
  BGSetupRecord own;
  own.cursor1 = 55;
  dlg.SetRanges(own);
  EXPECT_DOUBLE_EQ(dlg.m_Block.cursor1, 0.4);
  EXPECT_DOUBLE_EQ(dlg.m_Block.cursor2, 0.9);
  EXPECT_DOUBLE_EQ(dlg.m_Block.emissionOffset, 3);
  EXPECT_EQ(owner.Count(bgmsg::kDialogState), 0) << "no window yet";
}

// OK stores the block as confirmed and as the default and asks the owner
// to apply it; Escape and the close box store nothing. Both tell the owner
// the window is gone.
TEST(BGSubSetupDlg, OkAppliesAndEscapeDropsTheBlock) {
  for (const bool ok : {true, false}) {
    CDataManager dm;
    FakeOwner owner;
    CBGSubSetupDlg dlg(&owner.target, dm);
    BGSetupRecord b;
    b.valid = 1;
    b.mode = 1;
    dlg.SetRanges(b);
    dlg.Create();
    EXPECT_EQ(owner.Count(bgmsg::kDialogState), 1);
    Type(dlg, CBGSubSetupDlg::IDC_EM_OFFSET, "2");
    if (ok)
      QTest::mouseClick(dlg.Control<QPushButton>(CBGSubSetupDlg::IDC_OK), Qt::LeftButton);
    else
      QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.HasWindow());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(owner.Count(bgmsg::kApply), ok ? 1 : 0);
    ASSERT_NE(owner.Last(bgmsg::kDialogState), nullptr);
    EXPECT_EQ(owner.Last(bgmsg::kDialogState)->w, 0u);
    EXPECT_EQ(dm.GetCurrentBGSetup().valid, ok ? 1 : 0);
    EXPECT_DOUBLE_EQ(dm.GetCurrentBGSetup().emissionBG, ok ? 15.0 : 0.0);
  }
}

// Every label, radio and group title shows its whole text in both languages.
TEST(BGSubSetupDlg, TextsFitInBothLanguages) {
  for (const auto lang : {res::Language::kEnglish, res::Language::kJapanese}) {
    res::SetLanguage(lang);
    CDataManager dm;
    FakeOwner owner;
    CBGSubSetupDlg dlg(&owner.target, dm);
    dlg.SetRanges(BGSetupRecord{});
    dlg.Create();
    QApplication::processEvents();
    for (QLabel* l : dlg.findChildren<QLabel*>())
      EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
    for (QRadioButton* b : dlg.findChildren<QRadioButton*>())
      EXPECT_LE(b->sizeHint().width(), b->width()) << b->text().toStdString();
    for (QGroupBox* g : dlg.findChildren<QGroupBox*>())
      EXPECT_LE(g->fontMetrics().horizontalAdvance(g->title()) + 16, g->width()) << g->title().toStdString();
    if (const char* shots = std::getenv("LUMIVEX_SHOTS"))
      dlg.grab().save(QString(shots) +
                      (lang == res::Language::kJapanese ? "/i29c-bgsub-jp.png" : "/i29c-bgsub-en.png"));
    dlg.DestroyWindow();
  }
  res::SetLanguage(res::Language::kEnglish);
}

// ---- With the lifetime view as the owner -------------------------------

class BackgroundInView : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
    // A decay of 100 + i counts at i ns, and its IRF of 10 i counts.
    auto p = std::make_unique<CLifetimeProfData>();
    p->Name = "d";
    p->SetSize(20);
    auto irf = std::make_unique<CIRFProfData>();
    irf->SetSize(20);
    for (int i = 0; i < 20; ++i) {
      p->Time[i] = irf->Time[i] = i;
      p->Counts[i] = 100 + i;
      irf->Counts[i] = 10 * i;
    }
    p->MeasCondition.EmissionWavelength = 450;
    irf->MeasCondition = p->MeasCondition;
    dm.AddIRFProfile(std::move(irf));
    dm.AddLifetimeProfile(std::move(p));
    dm.UpdateLifetimeDisplayData();
    view = std::make_unique<CLifetimeMeasView>(LifetimeViewContext{{&dm, [] { return false; }, [] { return false; }}});
    view->resize(900, 700);
    view->show();
    view->InitGraphs();
    view->UpdateDecaySeries();
    QApplication::processEvents();
  }
  bool Visible(int n) const {
    CStcGraph& g = view->DecayGraph();
    return g.m_Graph.FindCursor(static_cast<int>(g.m_CursorIds[static_cast<std::size_t>(n)]))->m_bVisible != 0;
  }
  CDataManager dm;
  std::unique_ptr<CLifetimeMeasView> view;
};

// The background cursors replace the fit-range cursors while the dialog is
// open; the range means are those of the decay and its IRF (hand values);
// OK stores the block, the check box subtracts it.
TEST_F(BackgroundInView, RangeMeansComeFromTheDecayAndItsIrfAndOkStoresTheBlock) {
  dm.EditCurrentBGSetup()->mode = 1;
  dm.EditCurrentBGSetup()->index1 = 2;
  dm.EditCurrentBGSetup()->index2 = 5;
  QTest::mouseClick(static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_BGSUB_SETUP)), Qt::LeftButton);
  CBGSubSetupDlg* dlg = view->Tools().Background().Dialog();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(dlg->HasWindow());
  for (int n = 0; n < 4; ++n) EXPECT_FALSE(Visible(n)) << n;
  EXPECT_TRUE(Visible(4));
  EXPECT_TRUE(Visible(5));
  EXPECT_FALSE(Visible(6));
  EXPECT_FALSE(Visible(7));
  // Channels 2 to 5: decay (102 + 103 + 104 + 105) / 4 = 103.5 -> 104; IRF 35.
  EXPECT_EQ(Text(*dlg, CBGSubSetupDlg::IDC_EM_MEAN), "104");
  EXPECT_EQ(Text(*dlg, CBGSubSetupDlg::IDC_EX_MEAN), "35");
  EXPECT_EQ(Text(*dlg, CBGSubSetupDlg::IDC_EM_VALUE1), "102");
  EXPECT_EQ(Text(*dlg, CBGSubSetupDlg::IDC_EX_VALUE2), "50");
  EXPECT_NEAR(view->DecayGraph().GetCursorValue(4), 2.0, 0.2);
  // Cursor 2 dragged to 9 ns: channels 2 to 9, (102 + ... + 109) / 8 = 105.5 -> 106.
  view->CursorDragged(5, 9.0);
  EXPECT_EQ(Text(*dlg, CBGSubSetupDlg::IDC_CURSOR2), "9");
  EXPECT_EQ(Text(*dlg, CBGSubSetupDlg::IDC_EM_MEAN), "106");
  Type(*dlg, CBGSubSetupDlg::IDC_EM_OFFSET, "-6");
  EXPECT_DOUBLE_EQ(dlg->m_Block.emissionBG, 100);

  QTest::mouseClick(dlg->Control<QPushButton>(CBGSubSetupDlg::IDC_OK), Qt::LeftButton);
  EXPECT_FALSE(dlg->HasWindow());
  for (int n = 0; n < 4; ++n) EXPECT_TRUE(Visible(n)) << n;
  for (int n = 4; n < 8; ++n) EXPECT_FALSE(Visible(n)) << n;
  {
    auto lock = dm.LockLists();
    const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
    EXPECT_EQ(p->BGSetup.valid, 1);
    EXPECT_EQ(p->BGSetup.index2, 9);
    EXPECT_DOUBLE_EQ(p->BGSetup.emissionBG, 100);
    EXPECT_DOUBLE_EQ(p->BGSetup.excitationBG, std::floor((20.0 + 90.0) / 2 + 0.5));
    EXPECT_EQ(p->BGSubtracted, 0) << "OK leaves the check box's flag alone";
  }
  QTest::mouseClick(static_cast<QCheckBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_BGSUB)), Qt::LeftButton);
  auto lock = dm.LockLists();
  const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
  EXPECT_EQ(p->BGSubtracted, 1);
  EXPECT_DOUBLE_EQ(p->CountsDisplay[5], 5.0);
  EXPECT_DOUBLE_EQ(p->CountsDisplay[0], 1e-4) << "below the background: the floor";
}

// Manual: level cursors at log10 of the levels, a level below one count
// stored as 1 (cursor at 0), and a dragged level cursor gives 10^y.
TEST_F(BackgroundInView, LevelCursorsFollowTheDialogInBothDirections) {
  {
    auto lock = dm.LockLists();
    BGSetupRecord& b = dm.GetLifetimeProfile(0)->BGSetup;
    b.valid = 1;
    b.mode = 0;
    b.emissionBG = 100;
    b.excitationBG = 10;
  }
  view->Tools().Background().OnSetup();
  CBGSubSetupDlg* dlg = view->Tools().Background().Dialog();
  ASSERT_TRUE(dlg && dlg->HasWindow());
  EXPECT_TRUE(Visible(6));
  EXPECT_TRUE(Visible(7));
  EXPECT_FALSE(Visible(4));
  EXPECT_DOUBLE_EQ(view->Tools().Background().m_dBGLevel1, 100);
  Type(*dlg, CBGSubSetupDlg::IDC_EM_BG, "0");
  EXPECT_DOUBLE_EQ(view->Tools().Background().m_dBGLevel1, 1.0);
  view->CursorDragged(6, 2.0);
  EXPECT_EQ(Text(*dlg, CBGSubSetupDlg::IDC_EX_BG), "100");
  EXPECT_DOUBLE_EQ(dlg->m_Block.excitationBG, 100);
  // Opening the window again while it is open changes nothing.
  view->Tools().Background().OnSetup();
  EXPECT_DOUBLE_EQ(dlg->m_Block.excitationBG, 100);
  if (const char* shots = std::getenv("LUMIVEX_SHOTS")) dlg->grab().save(QString(shots) + "/i29c-bgsub-manual-en.png");
  dlg->close();
  EXPECT_FALSE(dlg->HasWindow());
  auto lock = dm.LockLists();
  EXPECT_DOUBLE_EQ(dm.GetLifetimeProfile(0)->BGSetup.excitationBG, 10) << "closed without OK: nothing stored";
}

// Without a selection the dialog does not open and the queries answer 0.
TEST_F(BackgroundInView, NoSelectionNoDialogAndZeroAnswers) {
  dm.RemoveLifetimeProfile(0);
  ASSERT_EQ(view->SelectedIndex(), -1);
  view->Tools().Background().OnSetup();
  EXPECT_EQ(view->Tools().Background().Dialog(), nullptr);
  double t = 3, out = 42;
  plat::SendMessage(view->GetSafeHwnd(), bgmsg::kGetValue, reinterpret_cast<plat::WPARAM>(&t),
                    reinterpret_cast<plat::LPARAM>(&out));
  EXPECT_EQ(out, 0.0);
  bgmsg::Times times{1, 4};
  bgmsg::RangeAnswer answer{9, 9, 9};
  plat::SendMessage(view->GetSafeHwnd(), bgmsg::kGetRangeMean, reinterpret_cast<plat::WPARAM>(&times),
                    reinterpret_cast<plat::LPARAM>(&answer));
  EXPECT_EQ(answer, (bgmsg::RangeAnswer{0, 0, 0}));
}

}  // namespace
