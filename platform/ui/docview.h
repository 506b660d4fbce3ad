#pragma once
// Documents and their views in the child frames of a multi-document main
// window. A document holds its views and a modified flag and tells every
// view of a change (UpdateAllViews). A template makes documents of one kind,
// each with one view in a child frame; the manager keeps the templates in
// their registration order and finds documents and views by class.
//
// A template made without a view factory refuses to open: its kind has no
// window yet.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/hook_list.h"
#include "platform/ui/message_map.h"

class QMdiArea;
class QMdiSubWindow;

namespace plat::ui {

class Document;
class DocTemplate;

class PLAT_API View : public QWidget {
 public:
  explicit View(QWidget* parent = nullptr);
  ~View() override;  // leaves its document

  Document* GetDocument() const { return document_; }
  // The child frame around the view; null before it is placed in one.
  QMdiSubWindow* GetParentFrame() const;
  // Messages sent or posted to the view run its map on the UI thread.
  HWND GetSafeHwnd() { return &target_; }
  MessageMap& Map() { return target_.Map(); }

  // After the view joined its document and frame, before it is shown.
  virtual void OnInitialUpdate() {}
  // The document changed; sender is the view that caused it (or null).
  virtual void OnUpdate(View* sender, LPARAM hint) {
    (void)sender;
    (void)hint;
  }
  // Walks the hook sets the view was given (platform/core/hook_list.h); a view
  // that holds one overrides this.
  virtual void WalkHooks(const hooks::Visitor& visit) const { (void)visit; }

 private:
  friend class Document;
  Document* document_ = nullptr;
  MappedTarget target_;
};

class PLAT_API Document {
 public:
  Document() = default;
  virtual ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const std::vector<View*>& Views() const { return views_; }
  void AddView(View* view);
  void RemoveView(View* view);
  // OnUpdate on every view but the sender.
  void UpdateAllViews(View* sender, LPARAM hint = 0);

  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified; }
  const std::string& GetTitle() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  DocTemplate* GetDocTemplate() const { return template_; }

  // A new empty document; false refuses it.
  virtual bool OnNewDocument() { return true; }

 private:
  friend class DocTemplate;
  std::vector<View*> views_;
  bool modified_ = false;
  std::string title_;
  DocTemplate* template_ = nullptr;
};

class PLAT_API DocTemplate {
 public:
  using DocumentFactory = std::function<std::unique_ptr<Document>()>;
  using ViewFactory = std::function<View*(Document& document)>;
  // The child frame for a new view (a plain QMdiSubWindow without one).
  using FrameFactory = std::function<QMdiSubWindow*()>;

  DocTemplate(std::string name, DocumentFactory makeDocument, FrameFactory makeFrame = {});
  ~DocTemplate();  // closes its documents
  DocTemplate(const DocTemplate&) = delete;
  DocTemplate& operator=(const DocTemplate&) = delete;

  const std::string& Name() const { return name_; }
  void SetViewFactory(ViewFactory makeView) { makeView_ = std::move(makeView); }
  bool HasView() const { return static_cast<bool>(makeView_); }

  // A new untitled document with its view in a child frame of the area;
  // null (and nothing left behind) when the template has no view, or the
  // document or view refuses.
  Document* OpenNewDocument(QMdiArea* area, bool visible = true);
  // Destroys the document's frames and views, then the document.
  void CloseDocument(Document* document);
  void CloseAllDocuments();
  std::vector<Document*> Documents() const;

 private:
  friend class Document;
  void ViewLeft(Document* document);

  std::string name_;
  DocumentFactory makeDocument_;
  FrameFactory makeFrame_;
  ViewFactory makeView_;
  std::vector<std::unique_ptr<Document>> documents_;
  bool closing_ = false;
};

class PLAT_API DocManager {
 public:
  DocManager() = default;
  ~DocManager();
  DocManager(const DocManager&) = delete;
  DocManager& operator=(const DocManager&) = delete;

  DocTemplate& AddDocTemplate(std::unique_ptr<DocTemplate> docTemplate);
  int GetTemplateCount() const { return static_cast<int>(templates_.size()); }
  // By registration position, counted from 1; null outside.
  DocTemplate* GetTemplate(int position) const;
  void CloseAllDocuments();

  // The first document (templates in order, their documents in order) that
  // is a D or derives from it.
  template <class D>
  D* FindDocument() const {
    for (const auto& t : templates_)
      for (Document* d : t->Documents())
        if (auto* found = dynamic_cast<D*>(d)) return found;
    return nullptr;
  }
  // The first view of class V of that document.
  template <class D, class V>
  V* FindView() const {
    D* doc = FindDocument<D>();
    if (doc == nullptr) return nullptr;
    for (View* v : doc->Views())
      if (auto* found = dynamic_cast<V*>(v)) return found;
    return nullptr;
  }

 private:
  std::vector<std::unique_ptr<DocTemplate>> templates_;
};

}  // namespace plat::ui
