#pragma once
// The choice the main frame's Print command makes: the print type of the
// lifetime kind (spectrum, lifetime or a report with its selections) and
// the print mode of the anisotropy kind, asked through the steps given.
#include <functional>

#include "app/data/DataManager.h"

namespace program {

struct PrintSelection {
  int printType = 1;       // 0 spectrum, 1 lifetime, 2 report
  int reportMode = 0;      // "Mode 1" .. "Mode 4" as 0 .. 3
  int lifetimeIndex = -1;  // the one-decay report's decay (lifetime list index)
  int spectrumIndex = -1;  // the report's spectrum (spectrum profile index)
  ExcitationSelection excitation;
  int aniPrintMode = 0;  // 0 or 1
  int reportFlag = 0;    // 1 while the choice is a report
};

// The dialogs and window steps of the choice; the program's open the real
// dialogs, tests give their own. Dialog results: 0 print, 1 preview, 3
// cancel; selection dialogs plat::IDOK or plat::IDCANCEL.
struct PrintChoiceSteps {
  std::function<int(int& mode)> aniPrintType;
  std::function<int(int& type, int& mode)> printType;
  std::function<void(int printType)> activate;  // 0 the spectrum window, else the lifetime window
  std::function<int(ExcitationSelection&)> reportExcitation;
  // The lifetime report dialog: mode 0 picks one fitted decay (its list
  // index into lifetimeIndex, and the view selects it); the others show the
  // decays at the excitation.
  std::function<int(int mode, const ExcitationSelection&, int& lifetimeIndex)> lifetimeReport;
  // The excitation a lifetime profile was measured with; false when it has none.
  std::function<bool(int lifetimeIndex, ExcitationSelection&)> excitationOf;
  // The spectrum report dialog on the spectra the mode chooses at the
  // excitation; its choice as a spectrum profile index (-1 when the choice
  // is no measured spectrum).
  std::function<int(int mode, const ExcitationSelection&, int& spectrumIndex)> spectrumReport;
};

inline constexpr int kPrintCommand = 57607, kPrintPreviewCommand = 57609;

// measKind 0 lifetime, 1 anisotropy. Returns the command to run in the
// current window, or 0 when the operator dropped it; sel keeps what was
// chosen up to the step that dropped it.
int ChoosePrintCommand(int measKind, PrintSelection& sel, const PrintChoiceSteps& steps);

}  // namespace program
