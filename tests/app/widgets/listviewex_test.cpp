// The report list: row colours, check boxes, the fixed header and the
// click messages its owner receives.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/widgets/listviewex.h"
#include "qt_env.h"

namespace {

// Red and blue differ by 255 in two channels, far more than the tolerance of CountLike, so no
// pixel can count as both.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// The last field tells where a click came from: 0 for the rows, 1 for the header.
struct Msg {
  uint32_t msg;
  plat::WPARAM w;
  plat::LPARAM l;
};

// Records what the header tells the list (1526 is for the derived lists).
class RecordingList : public CListViewEx {
 public:
  using CListViewEx::CListViewEx;
  // The message is noted first and then passed on to the base class, so the owner still receives
  // what it would from a plain CListViewEx.
  plat::LRESULT OnHeaderMessage(uint32_t msg, plat::WPARAM w, plat::LPARAM l) override {
    fromHeader.push_back({msg, w, l});
    return CListViewEx::OnHeaderMessage(msg, w, l);
  }
  std::vector<Msg> fromHeader;
};

// Counts the pixels whose three channels each differ by less than 60 from the wanted colour, which
// takes in part of the smoothed edges of letters. QRect's right and bottom are the last pixels
// inside, hence the <= in the loops. The rectangle must lie within the image.
int CountLike(const QImage& img, const QRect& r, COLORREF c) {
  int n = 0;
  const QColor want = ToQColor(c);
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor p = img.pixelColor(x, y);
      if (std::abs(p.red() - want.red()) < 60 && std::abs(p.green() - want.green()) < 60 &&
          std::abs(p.blue() - want.blue()) < 60)
        ++n;
    }
  return n;
}

class ReportList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The target stores each message in msgs and answers 0, so a test can check both the number
    // and the order of what the list sent.
    owner = std::make_unique<plat::QueueTarget>([this](uint32_t m, plat::WPARAM w, plat::LPARAM l) {
      msgs.push_back({m, w, l});
      return plat::LRESULT{0};
    });
    list = std::make_unique<RecordingList>();
    // The columns take 280 of the 420 pixels and three rows leave the lower part free, so there is
    // room to the right of and below the cells for the tests that aim there.
    list->resize(420, 300);
    list->SetOwner(owner.get());
    list->m_nLClickMsg = static_cast<int>(wm::LIST_LCLICK);
    list->m_nRClickMsg = static_cast<int>(wm::LIST_RCLICK);
    list->SetCheckBoxes(true);
    // The widths 120, 80 and 80 put the columns at x = 0..119, 120..199 and 200..279. The fixed
    // positions in the hit-test and header tests depend on these numbers.
    list->InsertColumn(0, "Name", LVCFMT_LEFT, 120);
    list->InsertColumn(1, "Tau", LVCFMT_RIGHT, 80);
    list->InsertColumn(2, "Chi", LVCFMT_LEFT, 80);
    const char* names[] = {"Alpha", "Beta", "Gamma"};
    for (int r = 0; r < 3; ++r) {
      list->InsertItem(r, names[r]);
      list->SetItemText(r, 1, "1.23");
      list->SetItemText(r, 2, "ok");
    }
    // One colour for each row, by index. The tests look for red in row 0 and blue in row 1, so the
    // order matters.
    list->m_ItemTextColors = {kRed, kBlue, RGB(0, 0, 0)};
    list->show();
    // Cell positions and screenshots need a window that has been laid out and shown. If this
    // fails, the test body does not run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    // Without the focus no row is painted selected.
    list->clearFocus();
  }
  // The point lies 30 pixels into the cell, at half its height. In the first column a click there
  // still toggles the check, so the whole cell reacts and not just the box.
  QPoint Cell(int row, int col) const {
    const QRect r = list->visualRect(list->model()->index(row, col));
    return QPoint(r.left() + 30, r.center().y());
  }
  // The rectangle is stretched from the first cell to the right edge of the viewport, so it also
  // covers what a row paints beyond its last column.
  QRect RowRect(int row) const {
    QRect r = list->visualRect(list->model()->index(row, 0));
    r.setRight(list->viewport()->width() - 1);
    return r;
  }
  // The viewport is grabbed without the header, so the picture has the same coordinates as
  // visualRect.
  QImage Shot() const { return list->viewport()->grab().toImage(); }
  QPoint HeaderAt(int x) const { return QPoint(x, list->horizontalHeader()->height() / 2); }

  // Members are destroyed in reverse order, so the list goes before the owner it points to.
  std::unique_ptr<plat::QueueTarget> owner;
  std::unique_ptr<RecordingList> list;
  std::vector<Msg> msgs;
};

TEST_F(ReportList, EachRowPaintsItsTextColour) {
  const QImage img = Shot();
  // The number of coloured pixels depends on the font, so a low threshold is used for presence and
  // an exact 0 for absence.
  EXPECT_GT(CountLike(img, RowRect(0), kRed), 10);
  EXPECT_EQ(CountLike(img, RowRect(0), kBlue), 0);
  EXPECT_GT(CountLike(img, RowRect(1), kBlue), 10);
  EXPECT_EQ(CountLike(img, RowRect(1), kRed), 0);
  list->SetItemTextColor(1, kRed);
  list->SetItemTextColor(7, kBlue);  // beyond the colour array: ignored
  EXPECT_EQ(list->m_ItemTextColors.size(), 3u);
  EXPECT_GT(CountLike(Shot(), RowRect(1), kRed), 10);
}

TEST_F(ReportList, FirstColumnClickTogglesTheCheckNotTheSelection) {
  // Row 1 is selected beforehand, so that a click which wrongly moved the selection to row 0 would
  // show.
  list->SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, Cell(0, 0));
  EXPECT_TRUE(list->GetCheck(0));
  // State image 2 is the checked box and 1 the unchecked one, so the check can also be read
  // through the item state.
  EXPECT_EQ(list->GetItemState(0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  EXPECT_EQ(list->GetItemState(0, LVIS_SELECTED), 0u);
  EXPECT_EQ(list->GetItemState(1, LVIS_SELECTED), LVIS_SELECTED);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].msg, 1625u);
  EXPECT_EQ(msgs[0].w, 0u);
  EXPECT_EQ(msgs[0].l, 0);
}

TEST_F(ReportList, DoubleClickInFirstColumnTogglesTwice) {
  const QPoint p = Cell(2, 0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, p);
  // The click checks the box and the double click unchecks it. A handler that dropped the second
  // event would lose every other click of a fast user.
  EXPECT_FALSE(list->GetCheck(2));
  EXPECT_EQ(msgs.size(), 1u);  // only the press reports
}

TEST_F(ReportList, OtherColumnClickSelectsTheRow) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, Cell(2, 1));
  EXPECT_EQ(list->GetItemState(2, LVIS_SELECTED), LVIS_SELECTED);
  EXPECT_FALSE(list->GetCheck(2));
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].msg, 1625u);
  EXPECT_EQ(msgs[0].l, 0);
  // The right click goes to another row and column than the left one, and it arrives with its own
  // number, 1624 instead of 1625.
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, Cell(1, 2));
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[1].msg, 1624u);
  EXPECT_EQ(msgs[1].l, 0);
}

TEST_F(ReportList, HitTestFindsTheColumn) {
  int col = -1;
  // The row is returned and the column written through the pointer. x = 130 lies in 120..199 and
  // gives column 1, 250 lies in 200..279 and gives column 2.
  EXPECT_EQ(list->HitTestEx({130, Cell(1, 0).y()}, &col), 1);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(list->HitTestEx({250, Cell(1, 0).y()}, &col), 1);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(list->HitTestEx({300, Cell(1, 0).y()}, &col), -1);  // right of the columns
  EXPECT_EQ(list->HitTestEx({10, 280}, &col), -1);              // below the rows
}

TEST_F(ReportList, HeaderClicksReachTheOwnerWithLParamOne) {
  QWidget* header = list->horizontalHeader()->viewport();
  // Press and release of the right button together give one message, not one each.
  QTest::mousePress(header, Qt::RightButton, {}, HeaderAt(50));
  QTest::mouseRelease(header, Qt::RightButton, {}, HeaderAt(50));
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].msg, 1624u);
  EXPECT_EQ(msgs[0].l, 1);

  msgs.clear();
  // Both records are emptied, since the right click above has already left entries that would
  // shift the indices below.
  list->fromHeader.clear();
  QTest::mousePress(header, Qt::LeftButton, {}, HeaderAt(50));  // first column: swallowed
  EXPECT_TRUE(msgs.empty());
  QTest::mouseRelease(header, Qt::LeftButton, {}, HeaderAt(50));
  QTest::mousePress(header, Qt::LeftButton, {}, HeaderAt(150));  // second column
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].msg, 1625u);
  EXPECT_EQ(msgs[0].l, 1);
  // The release is made over another column than the press. The 2 expected below shows that the
  // column under the pointer at release is reported, not the pressed one.
  QTest::mouseRelease(header, Qt::LeftButton, {}, HeaderAt(250));
  // Three entries come from two clicks: the press on the first column leaves none, but its release
  // does.
  ASSERT_EQ(list->fromHeader.size(), 3u);
  EXPECT_EQ(list->fromHeader[0].msg, 1526u);  // release over column 0
  EXPECT_EQ(list->fromHeader[0].w, 0u);
  EXPECT_EQ(list->fromHeader[1].msg, 1525u);
  EXPECT_EQ(list->fromHeader[2].msg, 1526u);
  EXPECT_EQ(list->fromHeader[2].w, 2u);
}

TEST_F(ReportList, OnlyTheSecondColumnCanBeResized) {
  QWidget* header = list->horizontalHeader()->viewport();
  // Press, move and release are sent one by one, since the width follows the pointer between press
  // and release.
  auto drag = [&](int from, int to) {
    QTest::mousePress(header, Qt::LeftButton, {}, HeaderAt(from));
    QTest::mouseMove(header, HeaderAt(to));
    QTest::mouseRelease(header, Qt::LeftButton, {}, HeaderAt(to));
  };
  drag(119, 160);  // divider after the first column
  EXPECT_EQ(list->GetColumnWidth(0), 120);
  // x = 199 is the last pixel of the second column. Moving it by 41 to 240 turns the width 80 into
  // 121.
  drag(199, 240);  // divider after the second column
  EXPECT_EQ(list->GetColumnWidth(1), 121);
  EXPECT_EQ(list->GetColumnWidth(0), 120);
  // The second column now ends at 240, so the third covers 241..320 and its divider is at 320. The
  // earlier 279 would no longer hit it.
  drag(320, 360);  // after the third column
  EXPECT_EQ(list->GetColumnWidth(2), 80);
  QTest::mouseDClick(header, Qt::LeftButton, {}, HeaderAt(240));  // no automatic sizing
  EXPECT_EQ(list->GetColumnWidth(1), 121);
}

TEST_F(ReportList, LongTextIsShortenedAndLeftAligned) {
  const QFontMetrics fm(list->font());
  // The flag starts as true, so the false expected below proves that ShortenText writes it even
  // when nothing is cut.
  bool cut = true;
  EXPECT_EQ(CListViewEx::ShortenText(fm, "1.23", 200, 12, &cut), "1.23");
  EXPECT_FALSE(cut);
  const QString longText = QStringLiteral("123456789012345678901234567890");
  const QString shown = CListViewEx::ShortenText(fm, longText, 80, 12, &cut);
  EXPECT_TRUE(cut);
  EXPECT_TRUE(shown.endsWith(QStringLiteral("...")));
  // Three dots are shown but the width of four is reserved, along with the margin of 12. The kept
  // text must fit into 80 with both.
  EXPECT_LE(fm.horizontalAdvance(shown.chopped(3)) + fm.horizontalAdvance(QStringLiteral("....")) + 12, 80);
  // Even a width with no room at all keeps the first character, so a cell with text does not
  // shrink to bare dots.
  EXPECT_EQ(CListViewEx::ShortenText(fm, longText, 2, 12, &cut), QStringLiteral("1..."));
  // Nothing to cut: the check-box column of a narrow list shows no dots.
  EXPECT_EQ(CListViewEx::ShortenText(fm, QString(), -20, 4, &cut), QString());
  EXPECT_FALSE(cut);

  // In the right-aligned column a fitting text hugs the right edge, a cut one the left.
  auto inkSpan = [&](int row) {
    // Returns the first and last pixel column with red ink, counted from the left edge of the
    // cell. It works for row 0 because that row is painted in red.
    const QImage img = Shot();
    const QRect c = list->visualRect(list->model()->index(row, 1));
    int first = -1, last = -1;
    for (int x = c.left(); x <= c.right(); ++x)
      for (int y = c.top(); y <= c.bottom(); ++y)
        if (CountLike(img, QRect(x, y, 1, 1), kRed)) {
          if (first < 0) first = x - c.left();
          last = x - c.left();
        }
    return std::pair<int, int>(first, last);
  };
  const auto fit = inkSpan(0);
  // The cell is 80 wide. Fitting text starts beyond pixel 30 and ends at 71 or later; the cut text
  // further down must start within the first 9 pixels.
  EXPECT_GT(fit.first, 30);
  EXPECT_GE(fit.second, 80 - 6 - 3);
  list->SetItemText(0, 1, longText.toStdString());
  const auto longSpan = inkSpan(0);
  EXPECT_LE(longSpan.first, 6 + 3);
}

TEST_F(ReportList, EmptyListShowsGridLinesForOnePage) {
  list->DeleteAllItems();
  EXPECT_TRUE(list->m_ItemTextColors.empty());
  const QImage img = Shot();
  // A row is three pixels lower than the header. Its line is the last pixel row, so line k is
  // expected at k * rh - 1.
  const int rh = list->horizontalHeader()->height() - 3;
  const COLORREF grid = GetSysColor(COLOR_BTNFACE);
  // If the grid and the background had the same colour, the loop below would pass without any
  // lines drawn.
  ASSERT_NE(grid, GetSysColor(COLOR_WINDOW));
  for (int k = 1; k <= list->GetCountPerPage(); ++k) {
    EXPECT_EQ(FromQColor(img.pixelColor(60, k * rh - 1)), grid) << k;
  }
  EXPECT_EQ(FromQColor(img.pixelColor(60, rh + 1)), GetSysColor(COLOR_WINDOW));
}

TEST_F(ReportList, ScrollBarIsShownAndEnabledOnlyWhenRowsOverflow) {
  QScrollBar* bar = list->verticalScrollBar();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_FALSE(bar->isEnabled());
  // Sixty rows cannot fit into a height of 300, so the bar becomes usable. It was visible before
  // that as well, which keeps the viewport width the same.
  for (int r = 3; r < 60; ++r) list->InsertItem(r, "row");
  EXPECT_TRUE(bar->isEnabled());

  // The same rule is checked on CListCtrlShowScrollBar itself, with rows added after the window is
  // shown and then removed again.
  CListCtrlShowScrollBar plain;
  plain.resize(200, 200);
  plain.InsertColumn(0, "Wavelength");
  plain.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
  plain.InsertItem(0, "450");
  EXPECT_TRUE(plain.verticalScrollBar()->isVisible());
  EXPECT_FALSE(plain.verticalScrollBar()->isEnabled());
  for (int r = 1; r < 40; ++r) plain.InsertItem(r, "500");
  EXPECT_TRUE(plain.verticalScrollBar()->isEnabled());
  plain.DeleteAllItems();
  EXPECT_FALSE(plain.verticalScrollBar()->isEnabled());
}

// Getting the focus makes row 0 the focused row in Qt; only a selected row
// is painted as selected, the same row that GetSelectedItem() reports.
TEST_F(ReportList, HighlightFollowsTheSelectionNotTheKeyboardFocus) {
  // A widget gets the keyboard focus only in an active window, so the window is activated and
  // waited for first.
  list->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
  list->setFocus();
  ASSERT_TRUE(list->hasFocus());
  list->SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
  struct Case {
    const char* name;
    uint32_t row1State;  // row 0 keeps only the focus
    int selected;
    bool row0Lit, row1Lit;
  };
  const Case cases[] = {
      {"nothing selected", 0, -1, false, false},
      {"row 1 selected", LVIS_SELECTED, 1, false, true},
      {"row 1 drop-highlighted", LVIS_DROPHILITED, 1, false, true},
  };
  const COLORREF lit = GetSysColor(COLOR_HIGHLIGHT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both bits are in the mask, so a bit missing from the state is cleared. That removes what the
    // case before has set.
    list->SetItemState(1, c.row1State, LVIS_SELECTED | LVIS_DROPHILITED);
    ASSERT_EQ(list->GetFocusedItem(), 0);
    EXPECT_EQ(list->GetSelectedItem(), c.selected);
    EXPECT_FALSE(list->IsRowPaintedSelected(0));
    const QImage img = Shot();
    // The limit of 100 pixels separates a filled row from a few stray pixels of a similar colour,
    // such as the edges of letters.
    EXPECT_EQ(CountLike(img, RowRect(0), lit) > 100, c.row0Lit);
    EXPECT_EQ(CountLike(img, RowRect(1), lit) > 100, c.row1Lit);
  }
}

// Rows added at once hold only what they show: a cell without text takes no
// item of its own (and reads empty until written), and a text many cells
// show is held once. Such a row still reads, checks, selects and clicks as
// any other.
TEST_F(ReportList, RowsAddedAtOnceHoldNoItemForEmptyCellsAndOneCopyOfARepeatedText) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < 50; ++r) rows.push_back({"m" + std::to_string(r), "", "-"});
  rows.push_back({"short"});  // fewer texts than columns
  // The result is the index of the first new row, 3 after the rows from SetUp. With the 50 full
  // rows and the short one that makes 54, and the argument true checks all the new ones.
  ASSERT_EQ(list->AppendRows(rows, true), 3);
  ASSERT_EQ(list->GetItemCount(), 54);
  for (int r = 3; r < 54; ++r) {
    SCOPED_TRACE(r);
    // Code that calls item() on such a list must expect null and read the text through
    // GetItemText, which gives an empty string.
    EXPECT_EQ(list->item(r, 1), nullptr);
    EXPECT_EQ(list->GetItemText(r, 1), "");
    EXPECT_TRUE(list->GetCheck(r));
  }
  EXPECT_EQ(list->item(53, 2), nullptr);
  EXPECT_EQ(list->GetItemText(4, 2), "-");
  EXPECT_EQ(list->GetItemText(4, 0), "m1");
  // One copy of "-" for all fifty rows.
  EXPECT_EQ(list->item(3, 2)->text().constData(), list->item(52, 2)->text().constData());
  // Written, an empty cell takes an item; an empty text written takes none.
  EXPECT_TRUE(list->SetItemText(5, 1, ""));
  EXPECT_EQ(list->item(5, 1), nullptr);
  EXPECT_TRUE(list->SetItemText(5, 1, "2.5"));
  EXPECT_EQ(list->GetItemText(5, 1), "2.5");
  EXPECT_EQ(list->GetItemText(6, 1), "");
  // Writing to one cell that shares its text must not change the others, so row 6 still reads "-".
  EXPECT_TRUE(list->SetItemText(5, 2, "+"));
  EXPECT_EQ(list->GetItemText(5, 2), "+");
  EXPECT_EQ(list->GetItemText(6, 2), "-");
  // A click on an empty cell selects its row.
  list->EnsureVisible(4);
  // There is no item under this click, so the row has to be found from the position. Scrolling to
  // row 4 first makes sure that the point lies inside the viewport.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, Cell(4, 1));
  EXPECT_EQ(list->GetItemState(4, LVIS_SELECTED), LVIS_SELECTED);
}

TEST_F(ReportList, CtrlArrowsDoNotMoveTheFocus) {
  list->setFocus();
  list->SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  QTest::keyClick(list.get(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(list->GetFocusedItem(), 1);
  // The same key without Ctrl moves the focus to row 2. This shows that keys do reach the list and
  // that it was Ctrl that stopped the first one.
  QTest::keyClick(list.get(), Qt::Key_Down);
  EXPECT_EQ(list->GetFocusedItem(), 2);
}

}  // namespace
