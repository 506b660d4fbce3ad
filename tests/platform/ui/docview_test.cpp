/*
 * Checks how templates, documents, views and MDI frames are made, found and ended together. Small
 * document classes and a view that counts its calls are wrapped as templates by a helper, and the
 * fixture gives every test a new MDI area and a new manager. A test registers its templates with
 * the manager, tries to open documents through them into the area, and then reads the outcome back
 * from the template, the manager and the area's list of subwindows.
 */
#include "platform/ui/docview.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using plat::ui::DocManager;
using plat::ui::DocTemplate;
using plat::ui::Document;
using plat::ui::View;

struct SpectDoc : Document {};
struct LifetimeDoc : Document {};
struct IrfDoc : LifetimeDoc {};  // derives, as a finder by class must see
struct RefusingDoc : Document {
  bool OnNewDocument() override { return false; }
};

// Neither override calls the base, so the two counters stay apart: the first showing raises
// initial, and updates counts just the direct calls of OnUpdate.
struct CountingView : View {
  int updates = 0;
  int initial = 0;
  void OnInitialUpdate() override { ++initial; }
  void OnUpdate(View*, plat::LPARAM) override { ++updates; }
};
struct OtherView : View {};

// D decides the document class alone; the view is a CountingView for every D, which is why the
// casts to it hold and a search for OtherView comes back empty.
template <class D>
std::unique_ptr<DocTemplate> MakeTemplate(const char* name, bool withView) {
  auto t = std::make_unique<DocTemplate>(name, [] { return std::make_unique<D>(); });
  if (withView) t->SetViewFactory([](Document&) { return new CountingView; });
  return t;
}

class DocViewTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so docs goes first, while the area that holds the
  // frames still exists.
  QMdiArea area;
  DocManager docs;
};

TEST_F(DocViewTest, TemplatesKeepTheirPositionAndOpenOnlyWithAView) {
  DocTemplate& spect = docs.AddDocTemplate(MakeTemplate<SpectDoc>("spect", true));
  DocTemplate& lifetime = docs.AddDocTemplate(MakeTemplate<LifetimeDoc>("lifetime", false));
  // Positions count from 1 in the order of adding; 0 and one past the last give null instead of a
  // template.
  EXPECT_EQ(docs.GetTemplate(1), &spect);
  EXPECT_EQ(docs.GetTemplate(2), &lifetime);
  EXPECT_EQ(docs.GetTemplate(0), nullptr);
  EXPECT_EQ(docs.GetTemplate(3), nullptr);

  // No view: refused, and nothing is left behind.
  EXPECT_FALSE(lifetime.HasView());
  EXPECT_EQ(lifetime.OpenNewDocument(&area), nullptr);
  EXPECT_TRUE(lifetime.Documents().empty());
  EXPECT_TRUE(area.subWindowList().empty());

  Document* doc = spect.OpenNewDocument(&area);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetDocTemplate(), &spect);
  ASSERT_EQ(doc->Views().size(), 1u);
  auto* view = dynamic_cast<CountingView*>(doc->Views()[0]);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->initial, 1);
  EXPECT_EQ(view->GetDocument(), doc);
  ASSERT_NE(view->GetParentFrame(), nullptr);
  EXPECT_EQ(area.subWindowList().size(), 1);
  EXPECT_EQ(area.activeSubWindow(), view->GetParentFrame());
}

TEST_F(DocViewTest, RefusedDocumentLeavesNothing) {
  DocTemplate& t = docs.AddDocTemplate(MakeTemplate<RefusingDoc>("refusing", true));
  EXPECT_EQ(t.OpenNewDocument(&area), nullptr);
  EXPECT_TRUE(t.Documents().empty());
  EXPECT_TRUE(area.subWindowList().empty());
}

TEST_F(DocViewTest, FindersWalkTemplatesInOrderAndMatchDerivedClasses) {
  DocTemplate& lifetime = docs.AddDocTemplate(MakeTemplate<LifetimeDoc>("lifetime", true));
  DocTemplate& irf = docs.AddDocTemplate(MakeTemplate<IrfDoc>("irf", true));
  EXPECT_EQ(docs.FindDocument<LifetimeDoc>(), nullptr);

  Document* irfDoc = irf.OpenNewDocument(&area);
  // The IRF document derives from the lifetime one: it is found as one.
  EXPECT_EQ(docs.FindDocument<LifetimeDoc>(), irfDoc);
  Document* lifetimeDoc = lifetime.OpenNewDocument(&area);
  // The later document wins, so the order of the templates decides, not the order of opening.
  EXPECT_EQ(docs.FindDocument<LifetimeDoc>(), lifetimeDoc);  // its template comes first
  EXPECT_EQ(docs.FindDocument<IrfDoc>(), irfDoc);
  EXPECT_EQ(docs.FindDocument<SpectDoc>(), nullptr);

  EXPECT_EQ((docs.FindView<IrfDoc, CountingView>()), irfDoc->Views()[0]);
  // The IRF document is open, but its one view is of another class, so a match needs both the
  // document and the view to fit.
  EXPECT_EQ((docs.FindView<IrfDoc, OtherView>()), nullptr);
}

TEST_F(DocViewTest, UpdateAllViewsSkipsTheSender) {
  DocTemplate& t = docs.AddDocTemplate(MakeTemplate<SpectDoc>("spect", true));
  Document* doc = t.OpenNewDocument(&area);
  auto* first = static_cast<CountingView*>(doc->Views()[0]);
  auto* second = new CountingView;
  doc->AddView(second);
  doc->AddView(second);  // twice is once
  ASSERT_EQ(doc->Views().size(), 2u);

  doc->UpdateAllViews(first);
  EXPECT_EQ(first->updates, 0);
  // This would read 2 if adding the view twice had listed it twice.
  EXPECT_EQ(second->updates, 1);
  // With no sender nobody is skipped: first goes from 0 to 1 and second from 1 to 2.
  doc->UpdateAllViews(nullptr, 7);
  EXPECT_EQ(first->updates, 1);
  EXPECT_EQ(second->updates, 2);

  delete second;  // leaves its document
  EXPECT_EQ(doc->Views().size(), 1u);
  EXPECT_FALSE(doc->IsModified());
  doc->SetModifiedFlag();
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(DocViewTest, ClosingTheLastFrameEndsTheDocument) {
  DocTemplate& t = docs.AddDocTemplate(MakeTemplate<SpectDoc>("spect", true));
  Document* doc = t.OpenNewDocument(&area);
  // The frame is fetched before the delete because the document ends with it; afterwards doc must
  // not be touched, so the checks ask the template and the manager.
  QMdiSubWindow* frame = doc->Views()[0]->GetParentFrame();
  delete frame;  // as a closed frame is deleted
  EXPECT_TRUE(t.Documents().empty());
  EXPECT_EQ(docs.FindDocument<SpectDoc>(), nullptr);

  t.OpenNewDocument(&area);
  t.OpenNewDocument(&area);
  EXPECT_EQ(t.Documents().size(), 2u);
  docs.CloseAllDocuments();
  EXPECT_TRUE(t.Documents().empty());
  EXPECT_TRUE(area.subWindowList().empty());
}

}  // namespace
