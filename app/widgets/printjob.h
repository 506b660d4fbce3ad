#pragma once
// The framework's print and print-preview commands for a window: the print
// dialog or the preview, the printing flag around the job, and the window's
// frame maximised while the preview shows.
#include <functional>

class QMdiSubWindow;
class QPrinter;
class QWidget;

namespace widgets {

struct PrintJob {
  std::function<void(QPrinter&)> draw;
  std::function<void(int)> setPrinting;  // may be empty
};

// False when the operator cancelled the print dialog.
bool RunPrint(QWidget* parent, const PrintJob& job);
void RunPrintPreview(QWidget* parent, QMdiSubWindow* frame, const PrintJob& job);

}  // namespace widgets
