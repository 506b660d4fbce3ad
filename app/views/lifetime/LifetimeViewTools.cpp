#include "app/views/lifetime/LifetimeViewTools.h"

#include <QMdiSubWindow>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "app/views/lifetime/LifetimeMeasView.h"
#include "platform/core/guard.h"

LifetimeViewTools::LifetimeViewTools(CLifetimeMeasView& view)
    : m_View(view),
      m_Background({view.Data(),
                    &view.DecayGraph(),
                    [&view] { return view.SelectedIndex(); },
                    [&view] { view.RedrawAll(); },
                    {},
                    view.GetSafeHwnd(),
                    &view}) {}

LifetimeViewTools::~LifetimeViewTools() = default;

void LifetimeViewTools::MapMessages() {
  m_Background.MapMessages(m_View.Map());
  m_View.Map().OnCommand(kPrintCommand, [this] { OnFilePrint(); }).OnCommand(kPreviewCommand, [this] {
    OnFilePrintPreview();
  });
}

int LifetimeViewTools::PrintTo(QPagedPaintDevice& device) {
  if (m_Services.setPrinting) m_Services.setPrinting(1);
  const bool stage = m_Services.stageConnected && m_Services.stageConnected();
  const lifeprint::PrintOutcome out =
      lifeprint::PrintPages(device, lifeprint::BuildPrintContent(m_View, m_PrintRequest, stage));
  if (m_Services.setPrinting) m_Services.setPrinting(0);
  m_View.DecayGraph().Invalidate();
  m_View.ResidualGraph().Invalidate();
  return out.pages;
}

void LifetimeViewTools::OnFilePrint() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dlg(&printer, &m_View);
  if (dlg.exec() != QDialog::Accepted) return;
  PrintTo(printer);
}

void LifetimeViewTools::OnFilePrintPreview() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog preview(&printer, &m_View);
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                   [this](QPrinter* p) { plat::Guarded([&] { PrintTo(*p); }); });
  QMdiSubWindow* frame = m_View.GetParentFrame();
  if (frame) frame->showMaximized();
  preview.exec();
  if (frame) frame->showNormal();
}

int LifetimeViewTools::OnReportSelect(const std::function<int(plat::ui::Dialog&)>& run) {
  const int rc = lifeprint::ChooseReportDecay(*m_View.Data(), m_PrintRequest, &m_View, run);
  if (rc == plat::IDOK && m_PrintRequest.reportKind == 0 && m_PrintRequest.reportProfile >= 0)
    plat::SendMessage(m_View.GetSafeHwnd(), WM_SELECT_LIST_ITEM, 0, m_PrintRequest.reportProfile);
  return rc;
}

bool LifetimeViewTools::CursorDragged(int n, double value) { return m_Background.CursorDragged(n, value); }
