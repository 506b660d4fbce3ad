/*
 * Tests how ChoosePrintCommand turns a chain of dialogs into a print command and an updated
 * PrintSelection. Script stands in for the dialogs: its callbacks answer with preset results and
 * record the order in which they were asked. The lifetime kind may go on to the report dialogs,
 * while the anisotropy kind asks only for its own print mode. A cancelled dialog gives command 0
 * and must leave the selection as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program/PrintChoice.h"
#include "platform/core/msgbox.h"

namespace {

using program::ChoosePrintCommand;
using program::kPrintCommand;
using program::kPrintPreviewCommand;
using program::PrintChoiceSteps;
using program::PrintSelection;

// Scripted dialogs: each answers with its result and values, and the
// steps taken are recorded in order.
struct Script {
  // typeResult 0 prints, 1 previews and 3 cancels. type 0 is the spectrum, 1 the lifetime and 2
  // the report, for which mode then selects the layout. The defaults print the lifetime.
  int typeResult = 0, type = 1, mode = 0;
  int excitationResult = plat::IDOK;
  int lifetimeResult = plat::IDOK, lifetimeChoice = 4;
  int spectrumResult = plat::IDOK, spectrumChoice = 6;
  std::vector<std::string> steps;
  ExcitationSelection seen;  // the excitation the spectrum dialog was given

  // The callbacks capture this, so the Script must stay alive and in place while they are used;
  // copying it afterwards would leave them recording into the old object.
  PrintChoiceSteps Steps() {
    PrintChoiceSteps s;
    s.printType = [this](int& t, int& m) {
      steps.push_back("type");
      t = type;
      m = mode;
      return typeResult;
    };
    s.activate = [this](int t) { steps.push_back(t == 0 ? "spectrum window" : "lifetime window"); };
    s.reportExcitation = [this](ExcitationSelection& ex) {
      steps.push_back("excitation");
      // The values are kind, external wavelength and LED index. They differ from those of
      // excitationOf, so a test can tell which source was used.
      ex = {0, 532.0, 0};
      return excitationResult;
    };
    s.lifetimeReport = [this](int m, const ExcitationSelection&, int& index) {
      steps.push_back("decays " + std::to_string(m));
      // Only mode 0 writes an index, so the stored lifetime 1 survives in the other modes.
      if (m == 0) index = lifetimeChoice;
      return lifetimeResult;
    };
    s.excitationOf = [this](int index, ExcitationSelection& ex) {
      steps.push_back("excitation of " + std::to_string(index));
      ex = {1, 0.0, 3};
      return true;
    };
    s.spectrumReport = [this](int m, const ExcitationSelection& ex, int& index) {
      steps.push_back("spectra " + std::to_string(m));
      seen = ex;
      // Written even in Mode 3 and on cancel. The rows that still expect spectrum 2 therefore
      // prove that ChoosePrintCommand itself discards the value.
      index = spectrumChoice;
      return spectrumResult;
    };
    return s;
  }
};

using Steps = std::vector<std::string>;

TEST(PrintChoice, LifetimeKindTakesTheTypeAndTheReportSelections) {
  struct Row {
    const char* name;
    Script script;
    int command;
    Steps steps;
    int printType, reportMode, lifetimeIndex, spectrumIndex, reportFlag;
  };
  Script spectrumPreview;
  spectrumPreview.typeResult = 1;
  spectrumPreview.type = 0;
  Script lifetime;
  Script cancelled;
  cancelled.typeResult = 3;
  Script mode1;
  mode1.type = 2;
  // The mode value is one less than the number in the row names: Mode 1 is 0, and mode5 with its 4
  // is the unknown one.
  Script mode2 = mode1, mode3 = mode1, mode4 = mode1, mode5 = mode1;
  mode2.mode = 1;
  mode3.mode = 2;
  mode4.mode = 3;
  mode5.mode = 4;
  // The excitation is cancelled in Mode 2 because Mode 1 takes it from the chosen decay and does
  // not open that dialog.
  Script noDecay = mode1, noSpectrum = mode2, noExcitation = mode2;
  noDecay.lifetimeResult = plat::IDCANCEL;
  noSpectrum.spectrumResult = plat::IDCANCEL;
  noExcitation.excitationResult = plat::IDCANCEL;
  // The selection starts as: lifetime print, lifetime 1, spectrum 2.
  const Row rows[] = {
      {"spectrum, preview", spectrumPreview, kPrintPreviewCommand, {"type", "spectrum window"}, 0, 0, 1, 2, 0},
      {"lifetime, print", lifetime, kPrintCommand, {"type", "lifetime window"}, 1, 0, 1, 2, 0},
      {"cancelled", cancelled, 0, {"type"}, 1, 0, 1, 2, 0},
      {"Mode 1: one decay, its excitation's spectra",
       mode1,
       kPrintCommand,
       {"type", "lifetime window", "decays 0", "excitation of 4", "spectra 0"},
       2,
       0,
       4,
       6,
       1},
      {"Mode 2", mode2, kPrintCommand, Steps{"type", "lifetime window", "excitation", "decays 1", "spectra 1"}, 2, 1, 1,
       6, 1},
      {"Mode 3 keeps the stored spectrum", mode3, kPrintCommand,
       Steps{"type", "lifetime window", "excitation", "decays 2", "spectra 2"}, 2, 2, 1, 2, 1},
      {"Mode 4", mode4, kPrintCommand, Steps{"type", "lifetime window", "excitation", "decays 3", "spectra 3"}, 2, 3, 1,
       6, 1},
      {"an unknown mode drops it", mode5, 0, Steps{"type", "lifetime window"}, 1, 0, 1, 2, 0},
      {"decay dialog cancelled", noDecay, 0, Steps{"type", "lifetime window", "decays 0"}, 1, 0, 1, 2, 0},
      {"spectrum dialog cancelled", noSpectrum, 0,
       Steps{"type", "lifetime window", "excitation", "decays 1", "spectra 1"}, 1, 0, 1, 2, 0},
      {"excitation dialog cancelled", noExcitation, 0, Steps{"type", "lifetime window", "excitation"}, 1, 0, 1, 2, 0},
  };
  for (const Row& r : rows) {
    // The rows are const and the callbacks append to steps, so a copy is run and inspected.
    Script s = r.script;
    PrintSelection sel;
    sel.lifetimeIndex = 1;
    sel.spectrumIndex = 2;
    EXPECT_EQ(ChoosePrintCommand(0, sel, s.Steps()), r.command) << r.name;
    EXPECT_EQ(s.steps, r.steps) << r.name;
    EXPECT_EQ(sel.printType, r.printType) << r.name;
    EXPECT_EQ(sel.reportMode, r.reportMode) << r.name;
    EXPECT_EQ(sel.lifetimeIndex, r.lifetimeIndex) << r.name;
    EXPECT_EQ(sel.spectrumIndex, r.spectrumIndex) << r.name;
    EXPECT_EQ(sel.reportFlag, r.reportFlag) << r.name;
  }
}

TEST(PrintChoice, ReportSpectraFollowTheChosenExcitation) {
  // Mode 1: the decay's own excitation; Mode 2: the one the dialog set.
  Script one;
  one.type = 2;
  PrintSelection sel;
  ASSERT_EQ(ChoosePrintCommand(0, sel, one.Steps()), kPrintCommand);
  EXPECT_EQ(one.seen.kind, 1);
  EXPECT_EQ(one.seen.ledIndex, 3);
  EXPECT_EQ(sel.excitation.ledIndex, 3);
  Script two = Script{};
  two.type = 2;
  two.mode = 1;
  // The selection is reused and still holds LED 3 from the first run, so the 532 below must have
  // replaced it.
  ASSERT_EQ(ChoosePrintCommand(0, sel, two.Steps()), kPrintCommand);
  EXPECT_EQ(two.seen.kind, 0);
  EXPECT_DOUBLE_EQ(two.seen.externalWavelength, 532.0);
  EXPECT_DOUBLE_EQ(sel.excitation.externalWavelength, 532.0);
}

TEST(PrintChoice, AnisotropyKindStoresThePrintMode) {
  struct Row {
    // The third row cancels, so the dialog's 1 is not stored. The fourth still prints, but its
    // unknown mode 7 is stored as 0.
    int result, mode, command, stored;
  } rows[] = {{0, 1, kPrintCommand, 1}, {1, 0, kPrintPreviewCommand, 0}, {3, 1, 0, 0}, {0, 7, kPrintCommand, 0}};
  for (const Row& r : rows) {
    PrintSelection sel;
    PrintChoiceSteps s;
    bool typeAsked = false;
    s.aniPrintType = [&](int& mode) {
      mode = r.mode;
      return r.result;
    };
    // Set only to notice a wrong call: the anisotropy kind must not ask for the lifetime print
    // type.
    s.printType = [&](int&, int&) {
      typeAsked = true;
      return 0;
    };
    EXPECT_EQ(ChoosePrintCommand(1, sel, s), r.command) << r.result << "/" << r.mode;
    EXPECT_EQ(sel.aniPrintMode, r.stored) << r.result << "/" << r.mode;
    EXPECT_FALSE(typeAsked);
  }
}

}  // namespace
