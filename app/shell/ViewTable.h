#pragma once
// The measurement windows in one table: each view's document template (its
// place, name and document class), how the application finds its document
// and view, which record group it draws and how its view takes a change of
// it, where Tile puts it and whether the time unit reaches it. The
// measurement types a window takes are messages::ViewOfMeasType's.
// The application registers the templates from it; the program plugs each
// view's factory into its row. A new window is a row here.
#include <array>
#include <memory>

#include "app/data/DataManager.h"
#include "app/messages/MeasType.h"
#include "app/shell/Documents.h"
#include "platform/ui/docview.h"

namespace shell {

using messages::ViewKind;

// Where Tile puts a window: the left half, or a quarter on the right.
enum class TileSlot { kLeft, kTopRight, kBottomRight };

// The measurement kinds (lifetime 0, anisotropy 1) in which a window is shown.
enum class ShownIn { kBothKinds, kLifetimeKind, kAnisotropyKind };

struct ViewRegistration {
  ViewKind kind;
  int position;              // the template's place in the document manager, from 1
  const char* templateName;  // the template's document string
  bool anisotropyOnly;       // registered only when the settings measure anisotropy
  // The document listens to the data manager's notices of group.
  std::unique_ptr<plat::ui::Document> (*makeDocument)(CDataManager& data, const ViewRegistration& row);
  plat::ui::Document* (*findDocument)(const plat::ui::DocManager& documents);
  plat::ui::View* (*findView)(const plat::ui::DocManager& documents);
  CDataManager::RecordGroup group;       // the records it draws
  CMeasDocument::ShowChange showChange;  // its view's display update after a notice of group
  TileSlot tileSlot;
  ShownIn shownIn;
  bool takesTimeUnit;  // its axis follows the time unit of the unit bar
};

// In template order; position 1 is the empty document's and is no view's.
const std::array<ViewRegistration, 4>& ViewTable();
// Null for ViewKind::kNone.
const ViewRegistration* ViewRow(ViewKind kind);
// Whether the window is shown in measurement kind 0 (lifetime) or 1 (anisotropy).
bool ShownInKind(const ViewRegistration& row, int measKind);

}  // namespace shell
