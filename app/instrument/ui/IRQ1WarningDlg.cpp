/*
 * A modal box that ends on OK once the instrument's cover query answers closed or returns an
 * error; without an instrument, or in dummy mode, OK ends it at once.
 */
#include "app/instrument/ui/IRQ1WarningDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog_builders.h"

CIRQ1WarningDlg::CIRQ1WarningDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(res::Localized("Warning", "警告"));
  SetTemplateSize(186, 62);
  m_Text = plat::ui::AddLabel(*this, plat::ui::kNoId,
                              res::Localized("Sample box cover is opened.", "試料室のカバーが開いています。"),
                              {10, 10, 166, 20});
  m_OK = plat::ui::AddButton(*this, plat::IDOK, res::Localized("OK", "OK"), {68, 38, 50, 14},
                             plat::ui::DefaultButton::Always);
  // Escape and the close box ask again as OK does: the caller relies on the
  // cover being closed (or the instrument failed) when this returns.
  SetEscapeRule(Rule::Command(plat::IDOK));
  SetCloseRule(Rule::Command(plat::IDOK));
}

bool CIRQ1WarningDlg::OnInitDialog() { return true; }

void CIRQ1WarningDlg::OnOK() {
  int failure = 0;
  if (m_pZantor && !m_pZantor->DummyMode()) {
    // Nothing is polled in the background. An open cover raises the cover flag and shows a message
    // box, and dismissing that box starts the next query, so the user sets the pace of the loop.
    for (;;) {
      int closed = 0;
      const int r = m_pZantor->GetCoverSwitch(&closed);
      if (r != 0) {
        m_pZantor->SetCoverFlag(false);
        failure = r;
        break;
      }
      if (closed) break;
      m_pZantor->SetCoverFlag(true);
      plat::MessageBox(res::LoadString(30019), res::Localized("Warning", "警告"), plat::MB_OK);
    }
  }
  // failure becomes non-zero only through a query, so m_pZantor is not null here.
  if (failure != 0) plat::MessageBox(m_pZantor->ErrorText(failure), "Zantor", plat::MB_OK);
  EndDialog(plat::IDOK);
  if (m_pZantor) m_pZantor->SetCoverFlag(false);
}
