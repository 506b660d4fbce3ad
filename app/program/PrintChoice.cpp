/*
 * Asks the print dialogs in turn and converts the first one's result into a command id, 0 meaning
 * that nothing is printed. Report selections are edited in local copies and reach sel only after
 * the last dialog, so a report dropped halfway leaves the stored selections as they were.
 */
#include "app/program/PrintChoice.h"

#include "platform/core/msgbox.h"

namespace program {

int ChoosePrintCommand(int measKind, PrintSelection& sel, const PrintChoiceSteps& s) {
  const auto command = [](int result) { return result == 1 ? kPrintPreviewCommand : kPrintCommand; };
  if (measKind == 1) {
    int mode = sel.aniPrintMode;
    // Without a dialog the stored mode is printed directly, as if the operator had chosen print.
    const int r = s.aniPrintType ? s.aniPrintType(mode) : 0;
    if (r != 0 && r != 1) return 0;
    if (mode == 0 || mode == 1) sel.aniPrintMode = mode;
    return command(r);
  }
  int type = sel.printType, mode = sel.reportMode;
  const int r = s.printType ? s.printType(type, mode) : 0;
  if (r != 0 && r != 1) return 0;
  const auto dropped = [](int rc) { return rc == plat::IDCANCEL; };
  if (type == 0 || type == 1) {
    if (s.activate) s.activate(type);
    sel.reportFlag = 0;
  } else if (type == 2) {
    // The window changes before the report dialogs run and stays changed when one of them is
    // cancelled.
    if (s.activate) s.activate(1);
    if (mode < 0 || mode > 3 || !s.lifetimeReport || !s.spectrumReport) return 0;
    ExcitationSelection ex = sel.excitation;
    int lifetimeIndex = sel.lifetimeIndex, spectrumIndex = sel.spectrumIndex;
    if (mode == 0) {
      // The decay comes first because its excitation decides which spectra the next dialog offers.
      if (dropped(s.lifetimeReport(0, ex, lifetimeIndex))) return 0;
      // The report's spectra are those at the chosen decay's excitation.
      if (s.excitationOf) s.excitationOf(lifetimeIndex, ex);
      if (dropped(s.spectrumReport(0, ex, spectrumIndex))) return 0;
    } else {
      if (!s.reportExcitation || dropped(s.reportExcitation(ex))) return 0;
      if (dropped(s.lifetimeReport(mode, ex, lifetimeIndex))) return 0;
      int chosen = spectrumIndex;
      if (dropped(s.spectrumReport(mode, ex, chosen))) return 0;
      if (mode != 2) spectrumIndex = chosen;  // "Mode 3" keeps the stored spectrum
    }
    sel.excitation = ex;
    // Only mode 0 picks a decay; in the other modes the stored index stays.
    if (mode == 0) sel.lifetimeIndex = lifetimeIndex;
    sel.spectrumIndex = spectrumIndex;
    sel.reportFlag = 1;
  } else {
    return 0;
  }
  sel.printType = type;
  sel.reportMode = mode;
  return command(r);
}

}  // namespace program
