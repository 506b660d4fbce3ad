// The result lists' headers as the operator clicks them: the first
// column's header flips its box and checks or unchecks every row, showing
// or hiding every curve (the anisotropy list keeps its rows: only the box
// flips); another column's header changes nothing; a right click on the
// header opens the list's column selection.
#include <QHeaderView>
#include <QIcon>
#include <QTableWidgetItem>
#include <QTest>
#include <cstdlib>
#include <filesystem>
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

namespace cmd = program::cmd;
using shell::ViewKind;

using ListOf = std::function<CListViewEx*(plat::ui::View&)>;
using GraphsOf = std::function<std::vector<CStcGraph*>(plat::ui::View&)>;
using ColumnsOpened = bool (*)(const optest::Modals&);

struct ListCase {
  const char* name;
  ViewKind view;
  ListOf list;
  GraphsOf graphs;        // where the rows' curves are drawn
  bool rowsFollow;        // the rows (and curves) take the box's state
  ColumnsOpened columns;  // the dialog a right click on the header opens
};

template <class T>
bool Saw(const optest::Modals& m) {
  return m.Saw<T>();
}

std::vector<bool> Checks(const CListViewEx& list) {
  std::vector<bool> checks;
  for (int r = 0; r < list.GetItemCount(); ++r) checks.push_back(list.GetCheck(r));
  return checks;
}

int VisibleCurves(const std::vector<CStcGraph*>& graphs) {
  int n = 0;
  for (const CStcGraph* g : graphs)
    for (const auto& d : g->m_Graph.m_DataList) n += d->m_bVisible != 0 ? 1 : 0;
  return n;
}

// The picture in the first column's header.
QImage Box(const CListViewEx& list) {
  const QTableWidgetItem* item = list.horizontalHeaderItem(0);
  return item != nullptr ? item->icon().pixmap(16).toImage() : QImage();
}

class ListHeaders : public optest::OperatorTest {
 protected:
  void Open(const std::string& path) {
    fileAnswers = {path};
    Command(cmd::kFileOpen);
    optest::Pump(50);
  }

  void ClickEach(const std::vector<ListCase>& cases) {
    for (const ListCase& c : cases) {
      SCOPED_TRACE(c.name);
      plat::ui::View* view = View(c.view);
      ASSERT_NE(view, nullptr);
      CListViewEx* list = c.list(*view);
      const std::vector<CStcGraph*> graphs = c.graphs(*view);
      ASSERT_TRUE(list->isVisible());
      ASSERT_GT(list->GetItemCount(), 0);
      QHeaderView* header = list->horizontalHeader();
      const std::vector<bool> all(static_cast<size_t>(list->GetItemCount()), true);
      const std::vector<bool> none(all.size(), false);
      ASSERT_EQ(Checks(*list), all);
      const int curves = VisibleCurves(graphs);
      ASSERT_GT(curves, 0);

      // Every row is checked already: the first click checks all, the next
      // unchecks all, the third checks all again.
      const QImage boxOff = Box(*list);
      optest::ClickHeader(header, 0);
      EXPECT_EQ(Checks(*list), all);
      EXPECT_EQ(VisibleCurves(graphs), curves);
      const QImage boxOn = Box(*list);
      EXPECT_NE(boxOn, boxOff);
      if (const char* shots = std::getenv("LUMIVEX_SHOTS"))
        view->grab().save(QString("%1/operator-list-header-%2.png").arg(shots).arg(c.name));
      optest::ClickHeader(header, 0);
      EXPECT_EQ(Checks(*list), c.rowsFollow ? none : all);
      EXPECT_EQ(VisibleCurves(graphs), c.rowsFollow ? 0 : curves);
      EXPECT_EQ(Box(*list), boxOff);
      // Another column's header leaves the rows and the box as they are.
      optest::ClickHeader(header, 1);
      EXPECT_EQ(Checks(*list), c.rowsFollow ? none : all);
      EXPECT_EQ(Box(*list), boxOff);
      optest::ClickHeader(header, 0);
      EXPECT_EQ(Checks(*list), all);
      EXPECT_EQ(VisibleCurves(graphs), curves);
      EXPECT_EQ(Box(*list), boxOn);

      // A right click on a column's header: the column selection, left by
      // the operator's Escape, which it takes as Cancel.
      modals.seen.clear();
      const int x = header->sectionViewportPosition(1) + header->sectionSize(1) / 2;
      QTest::mouseClick(header->viewport(), Qt::RightButton, {}, QPoint(x, header->height() / 2));
      EXPECT_TRUE(optest::PumpUntil([&] { return c.columns(modals); }, 10)) << ::testing::PrintToString(modals.seen);
      ASSERT_TRUE(optest::PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, 10));
      EXPECT_EQ(Checks(*list), all);
    }
  }
};

template <class V>
ListOf ListIn(std::function<CListViewEx*(V&)> pick) {
  return [pick](plat::ui::View& v) { return pick(dynamic_cast<V&>(v)); };
}
template <class V>
GraphsOf GraphsIn(std::function<std::vector<CStcGraph*>(V&)> pick) {
  return [pick](plat::ui::View& v) { return pick(dynamic_cast<V&>(v)); };
}

TEST_F(ListHeaders, TheFirstColumnsHeaderChecksOrUnchecksEveryRowTheOthersDoNothingARightClickSelectsColumns) {
  ASSERT_TRUE(Start({"AnisotrophyMeasure=1", "MeasType=0"}));
  for (const char* file : {"tessellib/irf_v1.irf", "tessellib/spectrum_v9_tr.prf", "tessellib/decay_v9.dat"})
    Open(TestData(file));
  ClickEach({
      {"IRF", ViewKind::kIrf, ListIn<CIRFMeasView>([](auto& v) { return v.List(); }),
       GraphsIn<CIRFMeasView>([](auto& v) { return std::vector<CStcGraph*>{v.Graph()}; }), true,
       Saw<CSpectColSelectDlg>},
      {"spectrum", ViewKind::kSpectrum, ListIn<CSpectMeasView>([](auto& v) { return &v.List; }),
       GraphsIn<CSpectMeasView>([](auto& v) { return std::vector<CStcGraph*>{&v.Graph}; }), true,
       Saw<CSpectColSelectDlg>},
      {"lifetime", ViewKind::kLifetime, ListIn<CLifetimeMeasView>([](auto& v) { return &v.List(); }),
       GraphsIn<CLifetimeMeasView>([](auto& v) { return std::vector<CStcGraph*>{&v.DecayGraph()}; }), true,
       Saw<CLifetimeColSelectDlg>},
  });

  // A decay of the anisotropy set switches the frame to that kind.
  const std::string vv = (std::filesystem::path(ProgramFolder()) / "vv.pvv").string();
  std::filesystem::copy_file(TestData("tessellib/decay_v9.dat"), vv);
  Open(vv);
  ASSERT_TRUE(optest::PumpUntil([&] { return View(ViewKind::kAnisotropy)->isVisible(); }, 5));
  ClickEach({
      {"anisotropy", ViewKind::kAnisotropy, ListIn<CAnisotropyMeasView>([](auto& v) { return &v.List(); }),
       GraphsIn<CAnisotropyMeasView>([](auto& v) {
         return std::vector<CStcGraph*>{&v.Graph(0), &v.Graph(1)};
       }),
       false, Saw<CLifetimeColSelectDlg>},
  });
}

}  // namespace
