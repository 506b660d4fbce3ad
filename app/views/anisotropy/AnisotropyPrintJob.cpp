#include "app/views/anisotropy/AnisotropyPrintJob.h"

#include <QPrinter>
#include <memory>

#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "app/widgets/printjob.h"

namespace anisotropy {

void MapPrintCommands(CAnisotropyMeasView& view, std::function<bool()> measuring, std::function<int()> printMode) {
  struct Hooks {
    std::function<bool()> measuring;
    std::function<int()> printMode;
    bool Idle() const { return !measuring || !measuring(); }
    int Mode() const { return printMode && printMode() == 1 ? 1 : 0; }
  };
  auto hooks = std::make_shared<Hooks>(Hooks{std::move(measuring), std::move(printMode)});
  CAnisotropyMeasView* v = &view;
  // The printing flag is the view's own, set inside PrintTo.
  const auto job = [v, hooks] {
    const int mode = hooks->Mode();
    return widgets::PrintJob{[v, mode](QPrinter& p) { v->PrintTo(p, mode); }, {}};
  };
  view.MapPrintAndPreview([hooks] { return hooks->Idle(); }, job);
}

}  // namespace anisotropy
