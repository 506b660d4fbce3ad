#pragma once
// The framework's print and print-preview commands for a window: the print
// dialog or the preview, the printing flag around the job, and the window's
// frame maximised while the preview shows, and the print set-up they share.
#include <functional>

class QMdiSubWindow;
class QPrinter;
class QString;
class QWidget;

namespace widgets {

struct PrintJob {
  std::function<void(QPrinter&)> draw;
  std::function<void(int)> setPrinting;  // may be empty
};

// False when the operator cancelled the print dialog. The printer and its
// page start from the program's print set-up, which a printed job keeps.
bool RunPrint(QWidget* parent, const PrintJob& job);
// The program's print set-up under its title: the printer and its page
// (size, orientation, margins); false when cancelled.
bool RunPageSetup(QWidget* parent, const QString& title);
void RunPrintPreview(QWidget* parent, QMdiSubWindow* frame, const PrintJob& job);

}  // namespace widgets
