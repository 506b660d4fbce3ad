#pragma once
// What the main frame's Print command prints: the choice of PrintChoice.h
// over the program's dialogs, turned into Print or Print Preview of the
// window that prints.
#include <functional>

#include "app/data/DataManager.h"
#include "app/program/PrintChoice.h"
#include "app/shell/ProgramLayer.h"

class CLumivexApp;
class CMainFrame;
class CSpectMeasView;
struct LifetimePrintRequest;
struct AnisotropyViewContext;
struct SpectReportSelection;
struct SpectViewServices;

namespace shell {

// The program's side: the real dialogs and windows, the frame's Print
// command through the choice, and the lifetime window's print request and
// the report's spectrum part filled from the selection.
PrintChoiceSteps MakeProgramPrintSteps(CLumivexApp& app, PrintSelection& sel);
void InstallPrintChoice(CLumivexApp& app, PrintSelection& sel);
// The lifetime window's request from the selection; a report's spectrum
// block and rows come from the window spectrumView finds at each call.
void FillLifetimeRequest(LifetimePrintRequest& req, const PrintSelection& sel,
                         std::function<CSpectMeasView*()> spectrumView);
// What the spectrum and anisotropy windows read of the selection (the
// printing flag comes with every view's services).
SpectReportSelection ReportSelectionOf(const PrintSelection& sel);
void AddPrintServices(CLumivexApp& app, PrintSelection& sel, SpectViewServices& spect, AnisotropyViewContext& ani);

}  // namespace shell
