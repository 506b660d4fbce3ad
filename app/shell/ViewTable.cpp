/*
 * Holds the measurement windows as rows of a static table and answers look-ups in it. The Row
 * template fixes the document class once, and the row then carries plain function pointers that
 * make the document, find it and find its view, so a caller needs no class name. A caller gets a
 * row from ViewRow by kind, or walks ViewTable, and asks ShownInKind whether the window belongs to
 * the current measurement. The table is built on first use and lives until the program ends, so
 * pointers to its rows stay valid.
 */
#include "app/shell/ViewTable.h"

#include "app/data/DataManager.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "app/views/irf/IrfMeasView.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/spectrum/SpectMeasView.h"

namespace shell {

namespace {
using Group = CDataManager::RecordGroup;

template <class Doc>
constexpr ViewRegistration Row(ViewKind kind, int position, const char* name, bool anisotropyOnly, Group group,
                               CMeasDocument::ShowChange show, TileSlot slot, ShownIn shown, bool timeUnit) {
  // The lambdas capture nothing, which is what lets them convert to the function pointers of
  // ViewRegistration. What differs from row to row reaches them through the row argument.
  return {kind,
          position,
          name,
          anisotropyOnly,
          [](CDataManager& data, const ViewRegistration& row) -> std::unique_ptr<plat::ui::Document> {
            return std::make_unique<Doc>(data, row.group, row.showChange);
          },
          [](const plat::ui::DocManager& documents) -> plat::ui::Document* { return documents.FindDocument<Doc>(); },
          [](const plat::ui::DocManager& documents) { return documents.FindView<Doc, plat::ui::View>(); },
          group,
          show,
          slot,
          shown,
          timeUnit};
}

// The view's own redraw from its display series.
template <class V>
void ShowOf(plat::ui::View& view, unsigned what) {
  // A view of another class makes the cast null and is left alone.
  if (auto* v = dynamic_cast<V*>(&view)) v->ShowChange(what);
}
}  // namespace

const std::array<ViewRegistration, 4>& ViewTable() {
  static const std::array<ViewRegistration, 4> table = {
      Row<CSpectMeasDoc>(ViewKind::kSpectrum, 2, "Spectrum", false, Group::kSpectrum, ShowOf<CSpectMeasView>,
                         TileSlot::kBottomRight, ShownIn::kBothKinds, false),
      Row<CLifetimeMeasDoc>(ViewKind::kLifetime, 3, "Lifetime", false, Group::kLifetime, ShowOf<CLifetimeMeasView>,
                            TileSlot::kLeft, ShownIn::kLifetimeKind, true),
      Row<CIRFMeasDoc>(ViewKind::kIrf, 4, "IRF", false, Group::kIRF, ShowOf<CIRFMeasView>, TileSlot::kTopRight,
                       ShownIn::kLifetimeKind, true),
      Row<CAnisotropyMeasDoc>(ViewKind::kAnisotropy, 5, "Anisotropy", true, Group::kAnisotropy,
                              ShowOf<CAnisotropyMeasView>, TileSlot::kLeft, ShownIn::kAnisotropyKind, true),
  };
  return table;
}

const ViewRegistration* ViewRow(ViewKind kind) {
  for (const ViewRegistration& r : ViewTable())
    if (r.kind == kind) return &r;
  return nullptr;
}

// A measKind other than 0 or 1 leaves just the kBothKinds row, Spectrum, on show.
bool ShownInKind(const ViewRegistration& row, int measKind) {
  switch (row.shownIn) {
    case ShownIn::kLifetimeKind:
      return measKind == 0;
    case ShownIn::kAnisotropyKind:
      return measKind == 1;
    default:
      return true;
  }
}

}  // namespace shell
