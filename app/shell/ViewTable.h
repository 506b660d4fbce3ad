#pragma once
// The measurement windows in one table: each view's document template (its
// place, name and document class) and how the application finds its view.
// The application registers the templates from it; the program plugs each
// view's factory into its row. A new window is a row here.
#include <array>
#include <memory>

#include "app/shell/Documents.h"
#include "platform/ui/docview.h"

namespace shell {

enum class ViewKind { kSpectrum, kLifetime, kIrf, kAnisotropy };

struct ViewRegistration {
  ViewKind kind;
  int position;              // the template's place in the document manager, from 1
  const char* templateName;  // the template's document string
  bool anisotropyOnly;       // registered only when the settings measure anisotropy
  std::unique_ptr<plat::ui::Document> (*makeDocument)();
  plat::ui::View* (*findView)(const plat::ui::DocManager& documents);
};

// In template order; position 1 is the empty document's and is no view's.
const std::array<ViewRegistration, 4>& ViewTable();
const ViewRegistration& ViewRow(ViewKind kind);

}  // namespace shell
