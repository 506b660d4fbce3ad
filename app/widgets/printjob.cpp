#include "app/widgets/printjob.h"

#include <QMdiSubWindow>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "platform/core/guard.h"

namespace widgets {
namespace {

void Draw(const PrintJob& job, QPrinter& printer) {
  if (job.setPrinting) job.setPrinting(1);
  plat::Guarded([&] { job.draw(printer); });
  if (job.setPrinting) job.setPrinting(0);
}

}  // namespace

bool RunPrint(QWidget* parent, const PrintJob& job) {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dlg(&printer, parent);
  if (dlg.exec() != QDialog::Accepted) return false;
  Draw(job, printer);
  return true;
}

void RunPrintPreview(QWidget* parent, QMdiSubWindow* frame, const PrintJob& job) {
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog preview(&printer, parent);
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&job](QPrinter* p) { Draw(job, *p); });
  if (frame) frame->showMaximized();
  preview.exec();
  if (frame) frame->showNormal();
}

}  // namespace widgets
