#include "app/shell/ViewTable.h"

#include "app/data/DataManager.h"

namespace shell {

namespace {
template <class Doc>
constexpr ViewRegistration Row(ViewKind kind, int position, const char* name, bool anisotropyOnly,
                               int (*updateDisplay)(CDataManager&), TileSlot slot, ShownIn shown, bool timeUnit) {
  return {kind,
          position,
          name,
          anisotropyOnly,
          []() -> std::unique_ptr<plat::ui::Document> { return std::make_unique<Doc>(); },
          [](const plat::ui::DocManager& documents) -> plat::ui::Document* { return documents.FindDocument<Doc>(); },
          [](const plat::ui::DocManager& documents) { return documents.FindView<Doc, plat::ui::View>(); },
          updateDisplay,
          slot,
          shown,
          timeUnit};
}
}  // namespace

const std::array<ViewRegistration, 4>& ViewTable() {
  static const std::array<ViewRegistration, 4> table = {
      Row<CSpectMeasDoc>(
          ViewKind::kSpectrum, 2, "Spectrum", false, [](CDataManager& d) { return d.UpdateSpectDisplayData(); },
          TileSlot::kBottomRight, ShownIn::kBothKinds, false),
      Row<CLifetimeMeasDoc>(
          ViewKind::kLifetime, 3, "Lifetime", false, [](CDataManager& d) { return d.UpdateLifetimeDisplayData(); },
          TileSlot::kLeft, ShownIn::kLifetimeKind, true),
      Row<CIRFMeasDoc>(
          ViewKind::kIrf, 4, "IRF", false, [](CDataManager& d) { return d.UpdateIRFDisplayData(); },
          TileSlot::kTopRight, ShownIn::kLifetimeKind, true),
      Row<CAnisotropyMeasDoc>(
          ViewKind::kAnisotropy, 5, "Anisotropy", true, [](CDataManager& d) { return d.UpdateAnisotropyDisplayData(); },
          TileSlot::kLeft, ShownIn::kAnisotropyKind, true),
  };
  return table;
}

const ViewRegistration* ViewRow(ViewKind kind) {
  for (const ViewRegistration& r : ViewTable())
    if (r.kind == kind) return &r;
  return nullptr;
}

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
