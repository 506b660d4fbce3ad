#pragma once
// What the main frame's Print command prints: the choice of PrintChoice.h
// over the program's dialogs, turned into Print or Print Preview of the
// window that prints.
#include <functional>

#include "app/data/DataManager.h"
#include "app/program/PrintChoice.h"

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
program::PrintChoiceSteps MakeProgramPrintSteps(CLumivexApp& app, program::PrintSelection& sel);
void InstallPrintChoice(CLumivexApp& app, program::PrintSelection& sel);
// The lifetime window's request from the selection; a report's spectrum
// block and rows come from the window spectrumView finds at each call.
void FillLifetimeRequest(LifetimePrintRequest& req, const program::PrintSelection& sel,
                         std::function<CSpectMeasView*()> spectrumView);
// What the spectrum and anisotropy windows read of the selection (the
// printing flag comes with every view's services).
SpectReportSelection ReportSelectionOf(const program::PrintSelection& sel);
void AddPrintServices(CLumivexApp& app, program::PrintSelection& sel, SpectViewServices& spect,
                      AnisotropyViewContext& ani);

}  // namespace shell
