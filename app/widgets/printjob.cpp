/*
 * Runs the print, page set-up and preview dialogs, each on a QPrinter built for that call, while
 * one function-local static carries the chosen printer and page layout between calls. A new
 * printer is first given that set-up; an accepted print or page set-up dialog writes it back,
 * while a cancelled one or the preview leaves it alone. Printing and preview draw through the same
 * helper, which raises the job's printing flag around the drawing.
 */
#include "app/widgets/printjob.h"

#include <QDialogButtonBox>
#include <QMdiSubWindow>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <memory>

#include "platform/core/guard.h"

namespace widgets {
namespace {

// What the print set-up chose, for every later printer of the program.
struct PrinterSetup {
  bool chosen = false;
  QString printerName;
  QPageLayout layout;
};

PrinterSetup& Setup() {
  static PrinterSetup setup;
  return setup;
}

void ApplySetup(QPrinter& printer) {
  const PrinterSetup& s = Setup();
  if (!s.chosen) return;
  // Qt takes an empty name as a request for PDF output, so an empty one is skipped and the printer
  // stays as constructed.
  if (!s.printerName.isEmpty()) printer.setPrinterName(s.printerName);
  printer.setPageLayout(s.layout);
}

void KeepSetup(const QPrinter& printer) {
  PrinterSetup& s = Setup();
  s.chosen = true;
  s.printerName = printer.printerName();
  s.layout = printer.pageLayout();
}

void Draw(const PrintJob& job, QPrinter& printer) {
  if (job.setPrinting) job.setPrinting(1);
  plat::Guarded([&] { job.draw(printer); });
  if (job.setPrinting) job.setPrinting(0);
}

}  // namespace

bool RunPrint(QWidget* parent, const PrintJob& job) {
  QPrinter printer(QPrinter::HighResolution);
  ApplySetup(printer);
  QPrintDialog dlg(&printer, parent);
  if (dlg.exec() != QDialog::Accepted) return false;
  KeepSetup(printer);
  Draw(job, printer);
  return true;
}

bool RunPageSetup(QWidget* parent, const QString& title) {
  QPrinter printer(QPrinter::HighResolution);
  ApplySetup(printer);
  // Declared after the printer so that it is destroyed first: the dialog holds a pointer to the
  // printer.
  std::unique_ptr<QDialog> dlg;
  if (printer.outputFormat() == QPrinter::NativeFormat) {
    dlg = std::make_unique<QPageSetupDialog>(&printer, parent);
  } else {
    // Without a printing system the page dialog cannot run: the printer
    // dialog sets the printer and its page instead, and prints nothing.
    auto print = std::make_unique<QPrintDialog>(&printer, parent);
    print->setOptions(QAbstractPrintDialog::PrintShowPageSize);
    if (auto* box = print->findChild<QDialogButtonBox*>())
      if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setText(QStringLiteral("OK"));
    dlg = std::move(print);
  }
  dlg->setWindowTitle(title);
  if (dlg->exec() != QDialog::Accepted) return false;
  KeepSetup(printer);
  return true;
}

void RunPrintPreview(QWidget* parent, QMdiSubWindow* frame, const PrintJob& job) {
  QPrinter printer(QPrinter::HighResolution);
  ApplySetup(printer);
  QPrintPreviewDialog preview(&printer, parent);
  // The preview may ask for painting more than once, and each request runs the whole job.
  // Capturing job by reference is enough because exec() blocks until the preview closes.
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&job](QPrinter* p) { Draw(job, *p); });
  if (frame) frame->showMaximized();
  preview.exec();
  if (frame) frame->showNormal();
}

}  // namespace widgets
