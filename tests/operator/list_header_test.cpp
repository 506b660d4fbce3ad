// The result lists' headers as the operator clicks them: the first
// column's header checks or unchecks every row and shows or hides every
// curve, and shows its box as the rows now stand; another column's header
// changes nothing; a right click on the header opens the list's column
// selection.
#include <QHeaderView>
#include <QIcon>
#include <QTest>
#include <QTableWidgetItem>
#include <functional>

#include "app/program/CommandRules.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "app/views/common/LifetimeColSelectDlg.h"
#include "app/views/common/SpectColSelectDlg.h"
#include "app/views/irf/IrfMeasView.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/widgets/stcgraph.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = shell::cmd;
using shell::ViewKind;

struct ListCase {
  const char* name;
  ViewKind view;
  std::function<CListViewEx*(plat::ui::View&)> list;
  std::function<CStcGraph*(plat::ui::View&)> graph;
  // The header's box follows the state (the spectrum list's header has no
  // box yet: its row leaves the box out).
  bool box;
};

class ListHeaders : public optest::OperatorTest {};

std::vector<bool> Checks(const CListViewEx& list) {
  std::vector<bool> checks;
  for (int r = 0; r < list.GetItemCount(); ++r) checks.push_back(list.GetCheck(r));
  return checks;
}

int VisibleCurves(const CStcGraph& graph) {
  int n = 0;
  for (const auto& d : graph.m_Graph.m_DataList) n += d->m_bVisible != 0 ? 1 : 0;
  return n;
}

// The picture in the first column's header.
QImage Box(const CListViewEx& list) {
  const QTableWidgetItem* item = list.horizontalHeaderItem(0);
  return item != nullptr ? item->icon().pixmap(16).toImage() : QImage();
}

TEST_F(ListHeaders, TheFirstColumnsHeaderChecksOrUnchecksEveryRowTheOthersDoNothingARightClickSelectsColumns) {
  ASSERT_TRUE(Start({"AnisotrophyMeasure=1", "MeasType=0"}));
  for (const char* file : {"tessellib/irf_v1.irf", "tessellib/spectrum_v9_tr.prf"}) {
    fileAnswers = {TestData(file)};
    Command(cmd::kFileOpen);
    optest::Pump(50);
  }
  // The lifetime and anisotropy lists have no check-all header yet; they
  // join the table with it.
  const ListCase cases[] = {
      {"IRF", ViewKind::kIrf,
       [](plat::ui::View& v) { return static_cast<CListViewEx*>(dynamic_cast<CIRFMeasView&>(v).List()); },
       [](plat::ui::View& v) { return dynamic_cast<CIRFMeasView&>(v).Graph(); }, true},
      {"spectrum", ViewKind::kSpectrum,
       [](plat::ui::View& v) { return static_cast<CListViewEx*>(&dynamic_cast<CSpectMeasView&>(v).List); },
       [](plat::ui::View& v) { return &dynamic_cast<CSpectMeasView&>(v).Graph; }, false},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ui::View* view = View(c.view);
    ASSERT_NE(view, nullptr);
    CListViewEx* list = c.list(*view);
    CStcGraph* graph = c.graph(*view);
    ASSERT_GT(list->GetItemCount(), 0);
    QHeaderView* header = list->horizontalHeader();
    const std::vector<bool> all(static_cast<size_t>(list->GetItemCount()), true);
    const std::vector<bool> none(all.size(), false);
    ASSERT_EQ(Checks(*list), all);
    const int curves = VisibleCurves(*graph);
    ASSERT_GT(curves, 0);

    // Every row is checked already: the first click checks all, the next
    // unchecks all, the third checks all again.
    const QImage boxBefore = Box(*list);
    optest::ClickHeader(header, 0);
    EXPECT_EQ(Checks(*list), all);
    EXPECT_EQ(VisibleCurves(*graph), curves);
    const QImage boxChecked = Box(*list);
    optest::ClickHeader(header, 0);
    EXPECT_EQ(Checks(*list), none);
    EXPECT_EQ(VisibleCurves(*graph), 0);
    if (c.box) {
      EXPECT_NE(boxChecked, boxBefore);
      EXPECT_EQ(Box(*list), boxBefore);
    }
    // Another column's header leaves the rows as they are.
    optest::ClickHeader(header, 1);
    EXPECT_EQ(Checks(*list), none);
    optest::ClickHeader(header, 0);
    EXPECT_EQ(Checks(*list), all);
    EXPECT_EQ(VisibleCurves(*graph), curves);
    if (c.box) {
      EXPECT_EQ(Box(*list), boxChecked);
    }
  }

  // A right click on any column's header: the column selection of the
  // list's kind, in the lifetime kind and then the anisotropy kind.
  struct ColumnsCase {
    const char* name;
    ViewKind view;
    std::function<CListViewEx*(plat::ui::View&)> list;
    std::function<bool(optest::Modals&)> opened;
  };
  const auto spectColumns = [](optest::Modals& m) { return m.Saw<CSpectColSelectDlg>(); };
  const auto lifetimeColumns = [](optest::Modals& m) { return m.Saw<CLifetimeColSelectDlg>(); };
  const auto rightClickEach = [&](const std::vector<ColumnsCase>& columns) {
    for (const ColumnsCase& c : columns) {
      SCOPED_TRACE(c.name);
      CListViewEx* list = c.list(*View(c.view));
      ASSERT_TRUE(list->isVisible());
      QHeaderView* header = list->horizontalHeader();
      modals.seen.clear();
      // Left to the operator's Escape, which the dialogs met take as Cancel.
      const int x = header->sectionViewportPosition(1) + header->sectionSize(1) / 2;
      QTest::mouseClick(header->viewport(), Qt::RightButton, {}, QPoint(x, header->height() / 2));
      EXPECT_TRUE(optest::PumpUntil([&] { return c.opened(modals); }, 10)) << ::testing::PrintToString(modals.seen);
      ASSERT_TRUE(optest::PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, 10));
    }
  };
  rightClickEach({
      {"IRF", ViewKind::kIrf,
       [](plat::ui::View& v) { return static_cast<CListViewEx*>(dynamic_cast<CIRFMeasView&>(v).List()); },
       spectColumns},
      {"spectrum", ViewKind::kSpectrum,
       [](plat::ui::View& v) { return static_cast<CListViewEx*>(&dynamic_cast<CSpectMeasView&>(v).List); },
       spectColumns},
      {"lifetime", ViewKind::kLifetime,
       [](plat::ui::View& v) { return static_cast<CListViewEx*>(&dynamic_cast<CLifetimeMeasView&>(v).List()); },
       lifetimeColumns},
  });
  ASSERT_TRUE(optest::Choose(BarCombo(6018), 1));
  ASSERT_TRUE(optest::PumpUntil([&] { return View(ViewKind::kAnisotropy)->isVisible(); }, 5));
  rightClickEach({
      {"anisotropy", ViewKind::kAnisotropy,
       [](plat::ui::View& v) { return static_cast<CListViewEx*>(&dynamic_cast<CAnisotropyMeasView&>(v).List()); },
       lifetimeColumns},
  });
}

}  // namespace
