// The lifetime view's list of decays: delete, rename, progress, the frame's
// messages and the context menu.
#include "tests/app/views/lifetime/lifetime_view_test_support.h"

#include <QTest>

namespace {

using namespace lifetime_view_test;

// Both deletes act on the selected row, so the second call relies on the selection that the first
// one leaves behind.
TEST_F(LifetimeViewTest, DeleteRules) {
  Make(2);
  view->List().SelectRow(0);
  view->DeleteSelectedProfile();
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 1);
  EXPECT_EQ(view->List().GetItemCount(), 1);
  EXPECT_EQ(view->SelectedIndex(), 0) << "row 0 of the rest is selected";
  EXPECT_EQ(dm.GetLifetimeProfile(0)->Name, "d1");
  // The colour list runs parallel to the rows. Deleting row 0 drops entry 0 and leaves {1}, so
  // "d1" keeps the colour it was drawn in although it is now row 0.
  EXPECT_EQ(view->m_arSeriesColor, (std::vector<int>{1}));
  view->DeleteSelectedProfile();
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_TRUE(view->m_arDecaySeriesId.empty());
  EXPECT_TRUE(plat::AskedMessageBoxes().empty()) << "the only row goes without a question";
}

// With no decay left, the data information, the shift and the excitation
// name of the last one shown go too: by "Delete" of the only row and by
// "Delete All" (also the one an opened data set starts with).
TEST_F(LifetimeViewTest, NoDecayLeftShowsNoDataInformation) {
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "Delete All" : "Delete");
    dm.DeleteAllProfiles();
    // The data manager outlives each pass, so it is emptied and the old view dropped before Make
    // sets up the next one. Without this the second pass would start from the leftovers of the
    // first.
    view.reset();
    Make(1);
    dm.GetLifetimeProfile(0)->IRFShift = 2;
    view->ShowProfileInfo(0);
    view->ShowFitCurves(0);
    auto* info = static_cast<QPlainTextEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_DATA_INFO));
    auto* shift = static_cast<QLineEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_SHIFT));
    // These asserts give the checks below their meaning: fields that had never been filled would
    // also read as empty at the end.
    ASSERT_FALSE(info->toPlainText().isEmpty());
    ASSERT_FALSE(shift->text().isEmpty());
    // Two routes must reach the same empty state: the message that deletes all data, and the
    // Delete button with the one decay selected.
    if (all)
      plat::SendMessage(view->GetSafeHwnd(), WM_DELETE_ALL_DATA, 0, 0);
    else
      static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_DELETE))->click();
    EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
    EXPECT_TRUE(info->toPlainText().isEmpty());
    EXPECT_TRUE(shift->text().isEmpty());
    EXPECT_TRUE(static_cast<QLabel*>(view->GetDlgItem(CLifetimeMeasView::IDC_EXCITATION_NAME))->text().isEmpty());
  }
}

TEST_F(LifetimeViewTest, DeleteAllByMessageRestartsTheColoursAndTheNames) {
  Make(3);
  // Taking "0" and "1" moves the name counter on, so the "0" expected after the delete can come
  // only from a restart of the counter.
  for (const char* name : {"0", "1"}) EXPECT_EQ(dm.MakeUniqueLifetimeName(), name);
  plat::SendMessage(view->GetSafeHwnd(), WM_DELETE_ALL_DATA, 0, 0);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_EQ(view->m_nNextSeriesColor, 0);
  EXPECT_EQ(dm.MakeUniqueLifetimeName(), "0") << "the next measured decay is named from 0 again";
  // A new decay after the delete must get colour 0, not 3, which shows that the reset counter is
  // really the one the next series is coloured from.
  dm.AddLifetimeProfile(Decay("new", 100));
  dm.UpdateLifetimeDisplayData();
  view->UpdateDecaySeries();
  EXPECT_EQ(view->m_arSeriesColor, (std::vector<int>{0}));
}

TEST_F(LifetimeViewTest, ProgressDuringAMeasurementTakesEveryNewProfile) {
  Make(1);
  measuring = true;
  // Two profiles appear between two progress messages.
  dm.AddLifetimeProfile(Decay("m0", 100));
  dm.AddLifetimeProfile(Decay("m1", 100));
  dm.UpdateLifetimeDisplayData();
  // A single message has to catch up with both additions: one decay from Make plus two new ones
  // gives three series and three rows. Adding one series per message would stop at two.
  plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
  EXPECT_EQ(view->m_arDecaySeriesId.size(), 3u);
  EXPECT_EQ(view->List().GetItemCount(), 3);
  EXPECT_EQ(view->List().GetItemText(1, 1), "m0");
  // The series are the view's own copies, not the profile's arrays.
  const int id = view->m_arDecaySeriesId[2];
  // Addresses are compared, not values. Equal contents are expected, but sharing the array would
  // tie the drawn series to data that is still changing.
  EXPECT_NE(view->DecayGraph().GetDataX(id), &std::as_const(dm.GetLifetimeProfile(2)->TimeDisplay).Values());
}

// Each row is written in its series' colour, on the screen too, and a delete
// takes the deleted row's colour away with it.
TEST_F(LifetimeViewTest, RowsTakeTheColourOfTheirSeries) {
  Make(3);
  // The window has to be shown and its events processed because the checks below read painted
  // pixels, not just the stored colours.
  view->show();
  QApplication::processEvents();
  CLifetimeProAnaList& list = view->List();
  // Builds the expected text colours by looking up each row's palette index, in row order. It
  // reads the view's list at each call, so it serves both before and after the delete.
  auto colours = [&] {
    std::vector<COLORREF> want;
    for (const int c : view->m_arSeriesColor) want.push_back(CLifetimeMeasView::kSeriesColors[c]);
    return want;
  };
  ASSERT_EQ(view->m_arSeriesColor, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(list.m_ItemTextColors, colours());
  // Counts the pixels in a row's name cell that are close to the given colour. The cell is clipped
  // to the grabbed image first, so no pixel outside it is read.
  auto inked = [&](int row, COLORREF c) {
    const QImage img = list.viewport()->grab().toImage();
    const QRect r = list.visualRect(list.model()->index(row, 1)).intersected(img.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QColor p = img.pixelColor(x, y);
        // The distance is the sum of the red, green and blue differences, which lets smoothed text
        // edges count too. Differences of 10, 10 and 10 make 30 and count; 20, 20 and 0 make 40
        // and do not.
        const int off =
            std::abs(p.red() - GetRValue(c)) + std::abs(p.green() - GetGValue(c)) + std::abs(p.blue() - GetBValue(c));
        n += off < 40;
      }
    return n;
  };
  EXPECT_GT(inked(2, CLifetimeMeasView::kSeriesColors[2]), 5);

  // Deleting the middle row is the telling case: {0, 1, 2} becomes {0, 2}, and the last decay
  // moves up to row 1 with colour 2. Colours taken from the row number would give it colour 1.
  list.SelectRow(1);
  static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_DELETE))->click();
  ASSERT_EQ(list.GetItemCount(), 2);
  EXPECT_EQ(view->m_arSeriesColor, (std::vector<int>{0, 2}));
  EXPECT_EQ(list.m_ItemTextColors, colours());
  QApplication::processEvents();
  EXPECT_GT(inked(1, CLifetimeMeasView::kSeriesColors[2]), 5);
  // No trace of the deleted row's colour may remain where the next decay has moved in.
  EXPECT_EQ(inked(1, CLifetimeMeasView::kSeriesColors[1]), 0);
}

// The header of the check-box column checks every row and shows every decay,
// then unchecks and hides them all, click by click; other headers do nothing.
TEST_F(LifetimeViewTest, TheCheckAllHeaderChecksAndUnchecksEveryRow) {
  Make(3);
  view->show();
  QApplication::processEvents();
  // The list's check and the profile's flag are both cleared by hand, so the first click starts
  // from a state where the two agree and has something to change.
  for (int i = 0; i < 3; ++i) {
    view->List().SetCheck(i, false);
    dm.GetLifetimeProfile(i)->Checked = 0;
  }
  QHeaderView* header = view->List().horizontalHeader();
  // Aims at the middle of a header section. The click goes to the header's viewport, since that is
  // the widget inside a Qt scroll area that receives the mouse events.
  auto click = [&](int section) {
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  };
  for (const int want : {1, 0, 1}) {
    click(0);
    EXPECT_EQ(view->List().CheckAllState(), want);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(view->List().GetCheck(i), want == 1) << i;
      EXPECT_EQ(dm.GetLifetimeProfile(i)->Checked, want) << i;
      // The check must reach three places together: the list, the profile's flag and the
      // visibility of the series in the graph.
      EXPECT_EQ(view->DecayGraph().IsDataVisible(view->m_arDecaySeriesId[static_cast<std::size_t>(i)]) != 0, want == 1);
    }
  }
  // The last click on column 0 left everything checked, so a toggle by this header would show up
  // as state 0.
  click(1);
  EXPECT_EQ(view->List().CheckAllState(), 1);
  EXPECT_TRUE(view->List().GetCheck(0));
}

TEST_F(LifetimeViewTest, FrameMessages) {
  Make(3);
  // Dispatches straight through the view's message map and expects a handler for each message. The
  // result starts at 12345, which no query below expects, so an answer that was never written
  // would not pass for a real one.
  auto send = [&](uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
    plat::LRESULT r = 12345;
    EXPECT_TRUE(view->Map().Dispatch(msg, w, l, &r));
    return r;
  };
  // Check-all header off: every row unchecked, every decay hidden.
  send(WM_LIST_COLUMN_CLICK, 0, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(view->List().GetCheck(i));
    EXPECT_EQ(dm.GetLifetimeProfile(i)->Checked, 0);
  }
  send(WM_SELECT_LIST_ITEM, 0, 1);
  EXPECT_EQ(view->SelectedIndex(), 1);
  send(WM_SELECT_LIST_ITEM, 0, 7);
  EXPECT_EQ(view->SelectedIndex(), 1) << "an index outside the list is ignored";
  // With the last parameter 0, Delete goes off while Fitting stays usable. With 1 the measuring
  // state still decides: both Delete All and Fitting are off until the measurement ends.
  send(WM_UPDATE_BUTTONS, 0, 0);
  EXPECT_FALSE(view->GetDlgItem(CLifetimeMeasView::IDC_DELETE)->isEnabled());
  EXPECT_TRUE(view->GetDlgItem(CLifetimeMeasView::IDC_FITTING)->isEnabled());
  measuring = true;
  send(WM_UPDATE_BUTTONS, 0, 1);
  EXPECT_FALSE(view->GetDlgItem(CLifetimeMeasView::IDC_DELETE_ALL)->isEnabled());
  EXPECT_FALSE(view->GetDlgItem(CLifetimeMeasView::IDC_FITTING)->isEnabled());
  measuring = false;
  send(WM_UPDATE_BUTTONS, 0, 1);
  EXPECT_TRUE(view->GetDlgItem(CLifetimeMeasView::IDC_DELETE_ALL)->isEnabled());

  // Nearest index to cursor 1: the first local minimum of the distance.
  view->m_dCursor[0] = 2.0;
  struct Case {
    std::vector<double> axis;
    plat::LRESULT want;
  };
  // With the cursor at 2.0, the third axis has distances 2, 1, 0.1, 0.2 and 1, so the answer is 2.
  // For {2.5, 3, 2} the distance grows from 0.5 to 1 at once, so the search stops at 0 although
  // index 2 matches exactly. In the last axis two points tie at distance 0 and the first, index 2,
  // wins. An empty axis gives -1.
  const Case cases[] = {{{}, -1}, {{5.0}, 0}, {{0, 1, 1.9, 2.2, 3}, 2}, {{2.5, 3, 2}, 0}, {{1, 1.5, 2, 2}, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(send(WM_NEAREST_INDEX_QUERY, reinterpret_cast<plat::WPARAM>(&c.axis), 0), c.want);
  // A null axis pointer gets the same -1 as an empty axis.
  EXPECT_EQ(send(WM_NEAREST_INDEX_QUERY, 0, 0), -1);
}

TEST_F(LifetimeViewTest, DeleteAllAsksAndShiftSpinStepsOneChannel) {
  Make(2);
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDCANCEL; });
  static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_DELETE_ALL))->click();
  ASSERT_EQ(plat::AskedMessageBoxes().size(), 1u);
  EXPECT_EQ(plat::AskedMessageBoxes()[0].text, res::LoadString(14000));
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 2) << "Cancel deletes nothing";

  view->List().SelectRow(1);
  // The stored shift counts channels, while the field shows time with the opposite sign: shift 1
  // at a channel width of 0.1 reads as -0.1.
  view->StepExcitationShift(1);
  EXPECT_EQ(dm.GetLifetimeProfile(1)->IRFShift, 1);
  const double one = std::strtod(
      static_cast<QLineEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_SHIFT))->text().toStdString().c_str(), nullptr);
  EXPECT_NEAR(one, -0.1, 1e-12) << "one channel width earlier";
  // From shift 1, a step of -3 goes to 0 and not to -2.
  view->StepExcitationShift(-3);
  EXPECT_EQ(dm.GetLifetimeProfile(1)->IRFShift, 0) << "only the sign of the step counts";
  EXPECT_EQ(static_cast<QLineEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_SHIFT))->text(), "0");

  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
  static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_DELETE_ALL))->click();
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_EQ(view->List().GetItemCount(), 0);
}

TEST_F(LifetimeViewTest, RenameRules) {
  Make(2);
  dm.GetLifetimeProfile(0)->Name = "abc";
  dm.GetLifetimeProfile(1)->Name = "def";
  std::string answer;
  bool ok = true;
  LifetimeViewContext ctx;
  ctx.data = &dm;
  ctx.measuring = [] { return false; };
  ctx.runner = &runner;
  // Stands in for the name dialog: it writes the typed text into the caller's string and returns
  // whether the operator confirmed.
  ctx.askName = [&](std::string& name) {
    name = answer;
    return ok;
  };
  view = std::make_unique<CLifetimeMeasView>(ctx);
  view->InitGraphs();
  view->UpdateDecaySeries();
  struct Case {
    std::string typed;
    bool ok;
    std::string name;
    bool refused;
  };
  // The cases run in order on the same profile, so each starts from the name the previous one
  // left. That is why "ABC" stays expected through both refusals, and "ghi" through the cancelled
  // entry.
  const Case cases[] = {
      {"ABC", true, "ABC", false},  // only the letter case changes: not another profile's name
      {"def", true, "ABC", true},  {"DEF", true, "ABC", true},
      {"ghi", true, "ghi", false}, {"xyz", false, "ghi", false},  // cancelled
  };
  for (const Case& c : cases) {
    view->List().SelectRow(0);
    answer = c.typed;
    ok = c.ok;
    // Message boxes and the modified flag are cleared for each case, so a refusal or a change seen
    // below belongs to this case alone.
    plat::ClearAskedMessageBoxes();
    dm.SetModified(0);
    plat::SendMessage(view->GetSafeHwnd(), WM_LIST_RCLICK, 0, 0);
    EXPECT_EQ(dm.GetLifetimeProfile(0)->Name, c.name) << c.typed;
    EXPECT_EQ(view->List().GetItemText(0, 1), c.name) << c.typed;
    const auto asked = plat::AskedMessageBoxes();
    EXPECT_EQ(!asked.empty() && asked.back().text == res::LoadString(11008), c.refused) << c.typed;
    // Only an accepted rename marks the data as modified; a refused or cancelled one leaves the
    // flag at 0.
    EXPECT_EQ(dm.IsModified(), c.ok && !c.refused ? 1 : 0) << c.typed;
  }
}

TEST_F(LifetimeViewTest, ContextMenuAndSaveCommands) {
  std::vector<std::pair<int, std::string>> offered;
  int choose = 0;
  std::vector<plat::LPARAM> saves;
  // Plays the main frame and records the last parameter of each save request, which tells Save (1)
  // from Save As (0).
  plat::ui::MappedTarget frame;
  frame.Map().On(WM_SAVE_DATA, [&](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
    saves.push_back(l);
    return 0;
  });
  bool printing = false;
  LifetimeViewContext ctx;
  ctx.data = &dm;
  // The view asks through callbacks, so changing the flags later in the test takes effect without
  // building a new view.
  ctx.measuring = [this] { return measuring; };
  ctx.runner = &runner;
  ctx.printing = [&] { return printing; };
  ctx.mainFrame = [&]() -> plat::HWND { return &frame; };
  // Records the offered entries and answers with the preset choice in place of an operator. If the
  // list stays empty, the menu was never opened.
  ctx.popupMenu = [&](const std::vector<std::pair<int, std::string>>& items) {
    offered = items;
    return choose;
  };
  view = std::make_unique<CLifetimeMeasView>(ctx);
  view->resize(900, 700);
  view->show();
  view->InitGraphs();
  // A right click on the decay graph, as the operator asks for the menu.
  auto menu = [&] {
    CStcGraph& g = view->DecayGraph();
    QTest::mouseClick(&g, Qt::RightButton, {}, QPoint(g.width() / 2, g.height() / 2));
  };
  menu();
  EXPECT_TRUE(offered.empty()) << "no menu without data";
  dm.AddLifetimeProfile(Decay("d0", 100));
  dm.UpdateLifetimeDisplayData();
  view->UpdateDecaySeries();
  measuring = true;
  menu();
  EXPECT_TRUE(offered.empty()) << "no menu while measuring";
  measuring = false;
  // The clipboard is emptied first, so finding "d0" in it afterwards proves that this copy put it
  // there.
  QGuiApplication::clipboard()->clear();
  choose = CLifetimeMeasView::ID_COPY_DATA;
  menu();
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].first, CLifetimeMeasView::ID_COPY_DATA);
  EXPECT_EQ(offered[1].first, CLifetimeMeasView::ID_COPY_IMAGE);
  EXPECT_NE(QGuiApplication::clipboard()->text().toStdString().find("d0"), std::string::npos)
      << "the chosen command ran";

  struct Case {
    int command;
    bool measuring, printing;
    std::vector<plat::LPARAM> sent;
  };
  const Case cases[] = {
      {CLifetimeMeasView::ID_FILE_SAVE, false, false, {1}},
      {CLifetimeMeasView::ID_FILE_SAVE_AS, false, false, {0}},
      {CLifetimeMeasView::ID_FILE_SAVE, true, false, {}},
      {CLifetimeMeasView::ID_FILE_SAVE_AS, false, true, {}},
  };
  for (const Case& c : cases) {
    saves.clear();
    measuring = c.measuring;
    printing = c.printing;
    // The command is sent directly, as if it came past a disabled menu item, so the handler itself
    // must hold back the save while measuring or printing.
    plat::SendMessage(view->GetSafeHwnd(), plat::ui::WM_COMMAND, plat::ui::MakeCommandWParam(c.command, 0), 0);
    EXPECT_EQ(saves, c.sent) << c.command;
    // The enabled state must agree with what the handler did: enabled exactly when one save
    // request went out.
    EXPECT_EQ(view->IsCommandEnabled(c.command), c.sent.size() == 1u);
  }
  // Printing leaves Open and Print usable; measuring does not.
  measuring = false;
  printing = true;
  EXPECT_TRUE(view->IsCommandEnabled(CLifetimeMeasView::ID_PRINT));
  measuring = true;
  EXPECT_FALSE(view->IsCommandEnabled(CLifetimeMeasView::ID_FILE_OPEN));
  measuring = false;
}

}  // namespace
