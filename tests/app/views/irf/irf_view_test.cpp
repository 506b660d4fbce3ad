// The IRF window on the offscreen platform: cursors, rows and colours as
// profiles arrive, deletion, the lifetime view's notice, the graph set-up
// rules and a printed page.
#include <QApplication>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/irf/IrfDialogs.h"
#include "app/views/irf/IrfMeasView.h"
#include "platform/core/held_locks.h"
#include "platform/core/message.h"
#include "platform/core/msgbox.h"
#include "platform/core/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_target.h"
#include "tests/support/temp_dir.h"

namespace {

// The peak of 1000 counts is at point n / 2. The axis starts at t0, so a test can place a profile
// outside the range of an earlier one.
std::unique_ptr<CIRFProfData> ViewProfile(const std::string& name, int n, double t0 = 0.0) {
  auto p = std::make_unique<CIRFProfData>();
  p->SetSize(n);
  p->Name = name;
  for (int i = 0; i < n; ++i) {
    p->Time[i] = p->TimeDisplay[i] = t0 + i;
    p->Counts[i] = std::floor(1000.0 * std::exp(-0.5 * std::pow((i - n / 2) / 5.0, 2.0)));
    p->CountsDisplay[i] = std::log10(std::max(p->Counts[i], 1e-4));
  }
  return p;
}

// Records the messages the lifetime view would get.
struct RecordingTarget {
  std::vector<uint32_t> got;
  // The handler holds a pointer to this object, so the target must be used where it was built: a
  // copy would still record into the first object.
  plat::ui::UiTarget target{[this](uint32_t msg, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    got.push_back(msg);
    return 0;
  }};
};

class IrfView : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    // The services read the fixture's members at each call, so a test can change `measuring` or
    // `lifetimeOpen` after the view has been built.
    IrfViewServices s;
    s.measuring = [this] { return measuring; };
    s.lifetimeView = [this]() -> plat::HWND { return lifetimeOpen ? &lifetime.target : nullptr; };
    s.stageConnected = [] { return false; };
    s.setPrinting = [this](int on) {
      // `printing` is back at 0 once a page is done. The OR keeps a trace that it was set in
      // between.
      printingSeen |= on;
      printing = on;
    };
    view = std::make_unique<CIRFMeasView>(data, s);
    view->resize(800, 500);
    view->OnInitialUpdate();
  }
  // Storing the profile comes first; the progress message then makes the view pick it up, the same
  // message the worker posts in the rename test below.
  void Add(std::unique_ptr<CIRFProfData> p) {
    data.AddIRFProfile(std::move(p));
    plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
  }

  CDataManager data;
  bool measuring = false;
  bool lifetimeOpen = true;
  int printing = 0, printingSeen = 0;
  RecordingTarget lifetime;
  // Declared last, so it is destroyed first, while the data and the lifetime target it works with
  // still exist.
  std::unique_ptr<CIRFMeasView> view;
};

TEST_F(IrfView, FirstProfilePlacesCursorsAndTheDifference) {
  Add(ViewProfile("a", 1000));
  // The cursors stand at 0.3 and 0.7 of the point count: points 300 and 700 of 1000.
  EXPECT_DOUBLE_EQ(view->m_dCursor1, 300.0);
  EXPECT_DOUBLE_EQ(view->m_dCursor2, 700.0);
  EXPECT_EQ(view->CursorEdit(1)->GetText(), "300");
  EXPECT_EQ(view->CursorEdit(2)->GetText(), "700");
  EXPECT_EQ(view->DifferenceText()->text().toStdString(), "400");
  EXPECT_EQ(view->List()->GetItemCount(), 1);
  EXPECT_EQ(view->List()->GetItemText(0, 1), "a");
  EXPECT_TRUE(view->List()->GetCheck(0));
  EXPECT_FALSE(data.GetIRFProfile(0)->MeasCondition.MeasDate.empty());

  // A second, later profile keeps the cursors while no measurement runs.
  Add(ViewProfile("b", 100, 5000));
  // The axis of "b" runs from 5000 to 5099 and does not contain 300, and still the cursor stays.
  EXPECT_DOUBLE_EQ(view->m_dCursor1, 300.0);
  // While one runs, the newest profile's axis brings them back inside.
  measuring = true;
  Add(ViewProfile("c", 100, 9000));
  // Points 30 and 70 of the 100 on an axis that starts at 9000.
  EXPECT_DOUBLE_EQ(view->m_dCursor1, 9030.0);
  EXPECT_DOUBLE_EQ(view->m_dCursor2, 9070.0);
}

TEST_F(IrfView, CursorEditIsClampedToTheData) {
  Add(ViewProfile("a", 1000));
  view->CursorEdit(1)->SetText("5000");
  // Setting the text from code does not finish an edit, so the signal a user causes with Return or
  // by leaving the field is sent by hand.
  emit view->CursorEdit(1)->editingFinished();
  // The axis ends at 999, the time of the last of 1000 points.
  EXPECT_DOUBLE_EQ(view->m_dCursor1, 999.0);
  EXPECT_EQ(view->CursorEdit(1)->GetText(), "999");
}

TEST_F(IrfView, ColoursCycleAndTheEleventhTakesTheFirst) {
  for (int i = 0; i < 11; ++i) Add(ViewProfile("p" + std::to_string(i), 50));
  ASSERT_EQ(view->m_ColorIndexes.size(), 11u);
  // There are ten colours: the series with index 10 gets 10 % 10 = 0, and its row text has to take
  // the same colour as its curve.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(view->m_ColorIndexes[i], i % 10);
  EXPECT_EQ(view->List()->m_ItemTextColors[10], irf::kSeriesColors[0]);
}

TEST_F(IrfView, DeletingTheLastOfThreeSelectsRowZero) {
  for (const char* n : {"a", "b", "c"}) Add(ViewProfile(n, 50));
  view->List()->SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  view->OnDelete();
  EXPECT_EQ(data.GetIRFProfileCount(), 2);
  EXPECT_EQ(view->List()->GetItemCount(), 2);
  // The series ids run parallel to the rows, so a deletion has to shorten both together.
  EXPECT_EQ(view->m_SeriesIds.size(), 2u);
  // The focus goes to the first row, not to row 1, which is now the last.
  EXPECT_EQ(view->List()->GetFocusedItem(), 0);
  EXPECT_EQ(data.GetIRFProfile(1)->Name, "b");
}

TEST_F(IrfView, DeleteAllAsksAndCancelKeepsEverything) {
  for (const char* n : {"a", "b"}) Add(ViewProfile(n, 50));
  int answer = plat::IDCANCEL;
  // The responder reads `answer` by reference, so changing the variable changes the reply to the
  // next question. It is removed before the variable goes out of scope.
  plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest&) { return answer; });
  view->OnDeleteAll();
  EXPECT_EQ(data.GetIRFProfileCount(), 2);
  answer = plat::IDOK;
  view->OnDeleteAll();
  plat::SetMessageBoxResponder(nullptr);
  EXPECT_EQ(data.GetIRFProfileCount(), 0);
  EXPECT_EQ(view->List()->GetItemCount(), 0);
  EXPECT_EQ(view->m_nNextColor, 0);
  EXPECT_EQ(view->Graph()->m_Graph.GetDataCount(), 0);
}

// After Delete All, by the button or by the main frame's message, the next
// series takes the first colour and the next IRF is named from 0 again.
TEST_F(IrfView, DeleteAllRestartsColoursAndNames) {
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
  // The second turn starts from the state the first one left, so it also shows that profiles can
  // be added normally after a deletion.
  for (const bool byMessage : {false, true}) {
    for (const char* n : {"a", "b"}) Add(ViewProfile(n, 50));
    // Two IRFs measured since the last deletion.
    data.MakeUniqueIRFName();
    data.MakeUniqueIRFName();
    if (byMessage)
      plat::SendMessage(view->GetSafeHwnd(), WM_DELETE_ALL_DATA, 0, 0);
    else
      view->OnDeleteAll();
    EXPECT_EQ(data.GetIRFProfileCount(), 0);
    EXPECT_EQ(view->m_nNextColor, 0);
    EXPECT_EQ(data.MakeUniqueIRFName(), "0") << (byMessage ? "message" : "button");
  }
  plat::SetMessageBoxResponder(nullptr);
}

// At the size the main frame's tiling gives the window on a 1280 x 1024
// screen, and at the form's own size, every control of the cursor row and
// every button lies inside the window, no caption or value is cut and none
// covers its neighbour, in both languages.
TEST_F(IrfView, NothingIsCutInTheTiledWindow) {
  for (const auto lang : {res::Language::kEnglish, res::Language::kJapanese}) {
    res::SetLanguage(lang);
    IrfViewServices s;
    s.measuring = [] { return false; };
    // A view of its own, built after the language was set. The fixture's view was built in
    // English.
    CIRFMeasView v(data, s);
    v.OnInitialUpdate();
    const QSize form = v.size();
    v.show();
    for (const QSize size : {QSize(545, 370), QSize(460, 300), form}) {
      v.resize(size);
      // Lets pending layout and resize events run, so that the geometry read below belongs to the
      // new size.
      QCoreApplication::processEvents();
      std::vector<QWidget*> row;
      for (QObject* o : v.children())
        if (auto* w = qobject_cast<QWidget*>(o); w != nullptr &&
                                                 w->geometry().center().y() > v.Graph()->geometry().bottom() &&
                                                 w->geometry().bottom() < v.List()->geometry().top())
          row.push_back(w);
      // The controls are found only by their place between graph and list. The count catches one
      // that has slipped out of that band and would otherwise go unchecked.
      ASSERT_EQ(row.size(), 9u);
      // Sorted from left to right, so that comparing each control with the one before it finds any
      // overlap.
      std::sort(row.begin(), row.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
      for (std::size_t i = 0; i < row.size(); ++i) {
        const QRect g = row[i]->geometry();
        // QRect::right() is the last pixel inside the rectangle, so at a width of 545 the limit is
        // 544.
        EXPECT_LE(g.right(), size.width() - 1) << i << " at " << size.width();
        if (i > 0) {
          EXPECT_GT(g.left(), row[i - 1]->geometry().right()) << i << " at " << size.width();
        }
        const auto* label = qobject_cast<QLabel*>(row[i]);
        const bool value = label == nullptr || label == v.DifferenceText();
        // The edits and the difference change their text at run time, so they are measured with a
        // long sample value. Fixed captions are measured with their own text.
        const QString text = value ? QStringLiteral("-0.00000") : label->text();
        EXPECT_LE(row[i]->fontMetrics().horizontalAdvance(text), g.width())
            << text.toStdString() << " at " << size.width();
      }
      for (int id : {CIRFMeasView::IDC_GRAPH_SETUP, CIRFMeasView::IDC_DELETE, CIRFMeasView::IDC_DELETE_ALL,
                     CIRFMeasView::IDC_OPTIMIZE}) {
        const QPushButton* b = v.Button(id);
        EXPECT_LE(b->geometry().right(), size.width() - 1) << id;
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width()) << id;
      }
    }
  }
  // The language outlives the test, so it is put back for those that follow.
  res::SetLanguage(res::Language::kEnglish);
}

TEST_F(IrfView, FinishedMeasurementTellsTheLifetimeView) {
  plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_FINISHED, 0, 0);
  ASSERT_EQ(lifetime.got.size(), 1u);
  EXPECT_EQ(lifetime.got[0], WM_IRF_CHANGED);
  // The view now gets a null target and must finish without sending, so the count stays at 1.
  lifetimeOpen = false;
  plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_FINISHED, 0, 0);
  EXPECT_EQ(lifetime.got.size(), 1u);
}

TEST_F(IrfView, TimeUnitChangeRescalesCursorsAndFixedRange) {
  Add(ViewProfile("a", 1000));
  data.EditGraphScale(GRAPH_IRF)->FixedXMin = 10;
  data.EditGraphScale(GRAPH_IRF)->FixedXMax = 20;
  // The setting is changed before the message, because the view rescales to the unit it finds
  // there. From ns to ps each time grows by 1000: 300 becomes 300000 and the fixed maximum 20
  // becomes 20000.
  data.EditSettings()->XUnitMode = XUNIT_PS;
  plat::SendMessage(view->GetSafeHwnd(), WM_TIME_UNIT_CHANGED, 0, 0);
  EXPECT_DOUBLE_EQ(view->m_dCursor1, 300000.0);
  EXPECT_DOUBLE_EQ(view->m_dDifference, 400000.0);
  EXPECT_DOUBLE_EQ(data.GetGraphScale(GRAPH_IRF).FixedXMax, 20000.0);
  EXPECT_DOUBLE_EQ(data.GetIRFProfile(0)->TimeDisplay[999], 999000.0);
  EXPECT_EQ(view->CursorEdit(1)->GetText(), "300000");
}

TEST_F(IrfView, CheckAllHeaderShowsAndHidesEverySeries) {
  for (const char* n : {"a", "b"}) Add(ViewProfile(n, 50));
  // The first parameter carries the new state, 0 to hide and 1 to show. The profile's flag, the
  // list's check mark and the graph's visibility must all follow it.
  plat::SendMessage(view->GetSafeHwnd(), WM_LIST_COLUMN_CLICK, 0, 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(data.GetIRFProfile(i)->Checked, 0);
    EXPECT_FALSE(view->List()->GetCheck(i));
    EXPECT_EQ(view->Graph()->IsDataVisible(view->m_SeriesIds[i]), 0);
  }
  plat::SendMessage(view->GetSafeHwnd(), WM_LIST_COLUMN_CLICK, 1, 0);
  EXPECT_EQ(view->Graph()->IsDataVisible(view->m_SeriesIds[1]), 1);
}

TEST_F(IrfView, PrintsOnePageToPdfWithCursorsInPlace) {
  Add(ViewProfile("a", 41, 10));  // 10..50
  // 30 is the middle of the axis from 10 to 50, which makes the expected print position half of
  // the plot width.
  view->m_dCursor1 = 30;
  testsupport::TempDir dir;
  const std::string pdf = dir.path() + "/irf.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  ASSERT_TRUE(view->PrintTo(printer));
  EXPECT_EQ(printingSeen, 1);
  EXPECT_EQ(printing, 0);
  EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
  // The margin is a tenth of the page width on each side, and 100 more units are taken off the
  // plot width. For a width of 4800: (4800 - 960 - 100) / 2 = 1870.
  const int W = printer.width(), m = W * 10 / 100;
  EXPECT_EQ(view->m_nPrintCursor1, (W - 2 * m - 100) / 2);
}

// Answers the name dialog of the next rename: with name, or Cancel.
void AnswerNameDialog(std::optional<std::string> name) {
  // The timer only fires once an event loop runs, here that of the modal dialog, so this must be
  // called before the dialog opens. The name is captured by copy because the function has returned
  // by then.
  QTimer::singleShot(0, [name] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<CIrfNameDlg*>(w); d != nullptr && d->IsRunning()) {
        if (!name) {
          d->SendCommand(plat::IDCANCEL);
          return;
        }
        d->Control<CFileNameEdit>(CIrfNameDlg::IDC_NAME)->SetText(*name);
        d->SendCommand(plat::IDOK);
        return;
      }
  });
}

void RenameRowZero(CIRFMeasView& view, std::optional<std::string> name) {
  view.List()->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // Queued before the right click, since the message below does not return until the dialog has
  // been closed.
  AnswerNameDialog(std::move(name));
  plat::SendMessage(view.GetSafeHwnd(), WM_LIST_RCLICK, 0, 0);
}

// A right click on a row renames: against the IRF list only, a change of
// letter case allowed, the data marked modified, the refusal shown with no
// list lock held.
TEST_F(IrfView, RenameChecksTheIrfListAndMarksTheDataModified) {
  for (const char* n : {"a", "b"}) Add(ViewProfile(n, 50));
  auto sample = std::make_unique<CLifetimeProfData>();
  sample->Name = "Sample";
  data.AddLifetimeProfile(std::move(sample));
  std::vector<std::string> boxes;
  std::vector<int> depths;
  plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    // Read inside the responder, so it is the lock depth at the moment the box is shown.
    depths.push_back(plat::MarkedLockDepth());
    return plat::IDOK;
  });
  struct Case {
    std::optional<std::string> typed;
    std::string name;
    bool refused, modified;
  };
  // The cases build on each other: row 0 is "a", then "A", then "Sample", and the cancelled rename
  // has to leave "Sample" in place.
  const Case cases[] = {
      {"B", "a", true, false},                 // another IRF's name in other letters
      {"A", "A", false, true},                 // only the letter case changes
      {"Sample", "Sample", false, true},       // a lifetime profile's name belongs to another list
      {std::nullopt, "Sample", false, false},  // cancelled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.value_or("(cancel)"));
    boxes.clear();
    // Cleared before each case, so a flag left by the previous rename cannot pass for this one's.
    data.SetModified(0);
    RenameRowZero(*view, c.typed);
    EXPECT_EQ(data.GetIRFProfile(0)->Name, c.name);
    EXPECT_EQ(view->List()->GetItemText(0, 1), c.name);
    EXPECT_EQ(boxes, c.refused ? std::vector<std::string>{res::LoadString(11008)} : std::vector<std::string>{});
    EXPECT_EQ(data.IsModified(), c.modified ? 1 : 0);
  }
  plat::SetMessageBoxResponder(nullptr);
  // One entry for all four cases: only the refused name shows a box, and it does so with no lock
  // held.
  EXPECT_EQ(depths, std::vector<int>{0});
}

// The rename stays reachable while a measurement runs, and the measurement
// worker keeps naming and adding records meanwhile: the name is checked and
// written under the list lock, so a ThreadSanitizer build finds no race and
// no two records end with one name.
TEST_F(IrfView, RenameWhileTheWorkerAddsRecords) {
  Add(ViewProfile("first", 50));
  measuring = true;
  std::atomic<bool> renaming{true};
  std::atomic<int> added{0};
  // The worker runs while renames go on and for at least 20 steps, so even if they end early it
  // adds records at steps 0, 4, 8, 12 and 16.
  std::thread worker([&] {
    // As the decay loop does for a new IRF record, and as it reads the
    // names when it gives an IRF to the lifetime profiles.
    for (int step = 0; renaming.load() || step < 20; ++step) {
      auto lock = data.LockLists();
      // Every fourth step adds a record, up to 200, so the list stays bounded however long the
      // renames take. The other steps search the names, which is the read that could meet a
      // rename.
      if (step % 4 == 0 && added.load() < 200) {
        auto p = std::make_unique<CIRFProfData>();
        p->SetSize(8);
        // Naming and adding happen under one lock, so no rename can take the name in between.
        p->Name = data.MakeUniqueIRFName();
        data.AddIRFProfile(std::move(p));
        ++added;
      } else {
        data.FindIRFProfileByName("renamed-to-a-long-name-" + std::to_string(step));
      }
      // Released before posting and yielding, to give the renaming thread a chance to take the
      // lock.
      lock.unlock();
      // Posted and not sent, so the worker does not wait for the thread that runs the dialogs.
      if (step % 16 == 0) plat::PostMessage(view->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
      std::this_thread::yield();
    }
  });
  std::string last;
  for (int k = 0; k < 60; ++k) {
    // Long names live on the heap: a write that races a read frees what is read.
    last = "renamed-to-a-long-name-" + std::to_string(k) + std::string(k % 7, 'x');
    // This runs on the test's main thread, and its dialog loop also handles the progress messages
    // posted by the worker.
    RenameRowZero(*view, last);
  }
  // Must come before the join: the worker loops for as long as this is true.
  renaming = false;
  worker.join();
  // Handles progress messages still in the queue before the final state is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(data.GetIRFProfile(0)->Name, last);
  EXPECT_EQ(data.GetIRFProfileCount(), 1 + added.load());
  std::set<std::string> names;
  // Compared in lower case, because the name check also treats "a" and "B" against "A" and "b"
  // without regard to case.
  for (int i = 0; i < data.GetIRFProfileCount(); ++i) names.insert(plat::ToLowerAscii(data.GetIRFProfile(i)->Name));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(data.GetIRFProfileCount()));
  EXPECT_EQ(data.IsModified(), 1);
}

// With LUMIVEX_SHOT_DIR set, pictures of the window in both languages.
TEST(IrfViewShots, EnglishAndJapanese) {
  const char* dir = std::getenv("LUMIVEX_SHOT_DIR");
  if (dir == nullptr) GTEST_SKIP() << "LUMIVEX_SHOT_DIR not set";
  for (const auto lang : {res::Language::kEnglish, res::Language::kJapanese}) {
    res::SetLanguage(lang);
    CDataManager data;
    IrfViewServices s;
    s.measuring = [] { return false; };
    CIRFMeasView view(data, s);
    view.resize(900, 480);
    view.OnInitialUpdate();
    // Switches on the optional columns, so the pictures show more than the name.
    data.EditIRFColSelect()->Cursor1 = data.EditIRFColSelect()->Cursor2 = data.EditIRFColSelect()->FWHM = 1;
    data.EditIRFColSelect()->PeakPos = data.EditIRFColSelect()->PeakIntensity = data.EditIRFColSelect()->Integral = 1;
    for (int i = 0; i < 3; ++i) {
      // Each profile starts 20 later than the one before, which puts the peaks at 200, 220 and 240
      // and keeps the curves apart.
      auto p = ViewProfile("IRF" + std::to_string(i), 400, i * 20.0);
      data.AddIRFProfile(std::move(p));
      plat::SendMessage(view.GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
    }
    view.show();
    QCoreApplication::processEvents();
    const std::string name =
        std::string(dir) + "/i22-irf-view-" + (lang == res::Language::kEnglish ? "en" : "ja") + ".png";
    EXPECT_TRUE(view.grab().save(QString::fromStdString(name)));
  }
  res::SetLanguage(res::Language::kEnglish);
}

TEST(IrfGraphSetup, RangeRulesAndLogAxis) {
  res::SetLanguage(res::Language::kEnglish);
  std::vector<std::string> asked;
  plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& r) {
    asked.push_back(r.text);
    return plat::IDOK;
  });
  CIRFGraphSetupDlg dlg;
  // Flag1 at 0 means a fixed x range, and 10 to 10 is an empty one, so the first OK must be
  // refused.
  dlg.m_Scale.Flag1 = 0;
  dlg.m_Scale.FixedXMin = 10;
  dlg.m_Scale.FixedXMax = 10;
  dlg.m_Scale.Flag2 = 1;
  dlg.m_Scale.Linear = 1;
  int result = 0;
  QTimer::singleShot(0, [&] {
    dlg.SendCommand(plat::IDOK);  // refused: Min == Max with fixed x
    EXPECT_TRUE(dlg.isVisible());
    // Automatic x makes the range irrelevant, so the second OK passes with the same 10 and 10 and
    // no second box.
    dlg.Control<QCheckBox>(CIRFGraphSetupDlg::IDC_AUTO_X)->click();
    dlg.SendCommand(plat::IDOK);
  });
  result = dlg.DoModal();
  plat::SetMessageBoxResponder(nullptr);
  EXPECT_EQ(result, plat::IDOK);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Scale settimg of the graph is wrong");
  // Nothing in the test touches this value: it goes in as 1 and comes out of OK as 0.
  EXPECT_EQ(dlg.m_Scale.Linear, 0);
  EXPECT_EQ(dlg.m_Scale.Flag1, 1);
}

TEST(IrfGraphSetup, OptimizeAndNormalizeEnableRules) {
  CIRFGraphSetupDlg dlg;
  // Optimize locks the range fields and both automatic boxes, while normalizing is ruled by its
  // own check box alone.
  dlg.m_Scale.Optimize = 1;
  dlg.m_Scale.NormalizeOn = 0;
  QTimer::singleShot(0, [&] {
    for (int id : {CIRFGraphSetupDlg::IDC_X_MIN, CIRFGraphSetupDlg::IDC_X_MAX, CIRFGraphSetupDlg::IDC_Y_MIN,
                   CIRFGraphSetupDlg::IDC_Y_MAX, CIRFGraphSetupDlg::IDC_AUTO_X, CIRFGraphSetupDlg::IDC_AUTO_Y})
      EXPECT_FALSE(dlg.GetDlgItem(id)->isEnabled()) << id;
    EXPECT_FALSE(dlg.GetDlgItem(CIRFGraphSetupDlg::IDC_NORMALIZE_TYPE)->isEnabled());
    dlg.Control<QCheckBox>(CIRFGraphSetupDlg::IDC_NORMALIZE)->click();
    EXPECT_TRUE(dlg.GetDlgItem(CIRFGraphSetupDlg::IDC_NORMALIZE_TYPE)->isEnabled());
    EXPECT_TRUE(dlg.GetDlgItem(CIRFGraphSetupDlg::IDC_NORMALIZE_MAX)->isEnabled());
    // Ends the modal loop; without it DoModal would not return.
    dlg.SendCommand(plat::IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), plat::IDCANCEL);
}

}  // namespace

int main(int argc, char** argv) {
  // The tests create widgets, so the application object has to exist before they run and outlive
  // them. Built first, it also takes Qt's own options out of the arguments before GoogleTest reads
  // them.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
