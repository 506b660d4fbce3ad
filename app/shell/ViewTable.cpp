#include "app/shell/ViewTable.h"

namespace shell {

namespace {
template <class Doc>
constexpr ViewRegistration Row(ViewKind kind, int position, const char* name, bool anisotropyOnly) {
  return {kind, position, name, anisotropyOnly,
          []() -> std::unique_ptr<plat::ui::Document> { return std::make_unique<Doc>(); },
          [](const plat::ui::DocManager& documents) { return documents.FindView<Doc, plat::ui::View>(); }};
}
}  // namespace

const std::array<ViewRegistration, 4>& ViewTable() {
  static const std::array<ViewRegistration, 4> table = {
      Row<CSpectMeasDoc>(ViewKind::kSpectrum, 2, "Spectrum", false),
      Row<CLifetimeMeasDoc>(ViewKind::kLifetime, 3, "Lifetime", false),
      Row<CIRFMeasDoc>(ViewKind::kIrf, 4, "IRF", false),
      Row<CAnisotropyMeasDoc>(ViewKind::kAnisotropy, 5, "Anisotropy", true),
  };
  return table;
}

const ViewRegistration& ViewRow(ViewKind kind) {
  for (const ViewRegistration& r : ViewTable())
    if (r.kind == kind) return r;
  return ViewTable().front();  // every kind has a row
}

}  // namespace shell
