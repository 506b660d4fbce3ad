/*
 * Ties documents, views and child frames together so that closing either side takes the other
 * along. A template owns each open document, while a view is a Qt child of its frame and the
 * document holds it only as a plain pointer. Closing a frame deletes its view, whose destructor
 * leaves the document, and when the last view has left the template destroys the document. Closing
 * from the template goes the other way: views and frames first, the document last.
 */
#include "platform/ui/docview.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <algorithm>

namespace plat::ui {

View::View(QWidget* parent) : QWidget(parent) {}

View::~View() {
  if (document_ != nullptr) document_->RemoveView(this);
}

QMdiSubWindow* View::GetParentFrame() const {
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
    if (auto* frame = qobject_cast<QMdiSubWindow*>(w)) return frame;
  return nullptr;
}

// Views that outlive the document lose their pointer to it, so their destructors do not call back
// into it.
Document::~Document() {
  for (View* v : views_) v->document_ = nullptr;
}

void Document::AddView(View* view) {
  if (view == nullptr || std::find(views_.begin(), views_.end(), view) != views_.end()) return;
  // A view has one document at a time; if it was the last view of a document owned by a template,
  // this call also destroys that document.
  if (view->document_ != nullptr && view->document_ != this) view->document_->RemoveView(view);
  views_.push_back(view);
  view->document_ = this;
}

// May destroy this document: ViewLeft erases the owning pointer, so no member may be touched after
// that call.
void Document::RemoveView(View* view) {
  auto it = std::find(views_.begin(), views_.end(), view);
  if (it == views_.end()) return;
  views_.erase(it);
  view->document_ = nullptr;
  // A document lives as long as one of its views does.
  if (views_.empty() && template_ != nullptr) template_->ViewLeft(this);
}

void Document::UpdateAllViews(View* sender, LPARAM hint) {
  const std::vector<View*> views = views_;  // a view may leave while told
  for (View* v : views)
    if (v != sender && std::find(views_.begin(), views_.end(), v) != views_.end()) v->OnUpdate(sender, hint);
}

DocTemplate::DocTemplate(std::string name, DocumentFactory makeDocument, FrameFactory makeFrame)
    : name_(std::move(name)), makeDocument_(std::move(makeDocument)), makeFrame_(std::move(makeFrame)) {}

DocTemplate::~DocTemplate() { CloseAllDocuments(); }

Document* DocTemplate::OpenNewDocument(QMdiArea* area, bool visible) {
  if (!makeView_ || !makeDocument_ || area == nullptr) return nullptr;
  std::unique_ptr<Document> doc = makeDocument_();
  if (!doc) return nullptr;
  doc->template_ = this;
  if (!doc->OnNewDocument()) {
    doc->template_ = nullptr;
    return nullptr;
  }
  Document* raw = doc.get();
  documents_.push_back(std::move(doc));
  View* view = makeView_(*raw);
  if (view == nullptr) {
    raw->template_ = nullptr;
    documents_.pop_back();
    return nullptr;
  }
  raw->AddView(view);
  QMdiSubWindow* frame = makeFrame_ ? makeFrame_() : new QMdiSubWindow;
  frame->setAttribute(Qt::WA_DeleteOnClose);
  frame->setWidget(view);
  area->addSubWindow(frame);
  view->OnInitialUpdate();
  if (visible) {
    frame->show();
    area->setActiveSubWindow(frame);
  }
  return raw;
}

void DocTemplate::ViewLeft(Document* document) {
  if (closing_) return;
  auto it = std::find_if(documents_.begin(), documents_.end(), [&](const auto& d) { return d.get() == document; });
  if (it != documents_.end()) documents_.erase(it);
}

void DocTemplate::CloseDocument(Document* document) {
  auto it = std::find_if(documents_.begin(), documents_.end(), [&](const auto& d) { return d.get() == document; });
  if (it == documents_.end()) return;
  // Ownership moves to this local, so the document outlives its views in the loop below and is
  // destroyed on return.
  std::unique_ptr<Document> doc = std::move(*it);
  documents_.erase(it);
  doc->template_ = nullptr;  // its views leaving must not look for it again
  const std::vector<View*> views = doc->Views();
  for (View* v : views) {
    doc->RemoveView(v);
    // Looked up while the view still has its parents; the QPointer turns null if deleting the view
    // takes the frame along, and deleting null does nothing.
    QPointer<QWidget> frame = v->GetParentFrame();
    delete v;
    delete frame.data();
  }
}

void DocTemplate::CloseAllDocuments() {
  while (!documents_.empty()) CloseDocument(documents_.front().get());
}

std::vector<Document*> DocTemplate::Documents() const {
  std::vector<Document*> out;
  out.reserve(documents_.size());
  for (const auto& d : documents_) out.push_back(d.get());
  return out;
}

DocManager::~DocManager() { CloseAllDocuments(); }

DocTemplate& DocManager::AddDocTemplate(std::unique_ptr<DocTemplate> docTemplate) {
  templates_.push_back(std::move(docTemplate));
  return *templates_.back();
}

DocTemplate* DocManager::GetTemplate(int position) const {
  if (position < 1 || position > GetTemplateCount()) return nullptr;
  // Position 1 is index 0; with three templates, 3 gives index 2 and 4 was turned away above.
  return templates_[static_cast<size_t>(position - 1)].get();
}

void DocManager::CloseAllDocuments() {
  for (auto& t : templates_) t->CloseAllDocuments();
}

}  // namespace plat::ui
