#pragma once
// The anisotropy window's print and print-preview commands: the print mode
// comes from the main frame's print-type choice; nothing prints while a
// measurement runs.
#include <functional>

class CAnisotropyMeasView;

namespace anisotropy {

// Adds both commands to the view's message map. printMode gives 0 or 1
// (0 when empty); measuring may be empty.
void MapPrintCommands(CAnisotropyMeasView& view, std::function<bool()> measuring, std::function<int()> printMode);

}  // namespace anisotropy
