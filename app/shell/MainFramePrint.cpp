/*
 * Connects the print command to the program's dialogs, views and measured data. The callback that
 * InstallPrintChoice gives the frame runs the choice with the steps built here and one shared
 * PrintSelection, then copies the outcome into the lifetime view's print request if that view is
 * to print. AddPrintServices lets the spectrum and anisotropy views read the same selection when
 * they need it. Application and selection are captured by reference, so both must outlive these
 * callbacks.
 */
#include "app/shell/MainFramePrint.h"

#include <cstdlib>

#include "app/messages/Messages.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/SaveDialogs.h"
#include "app/views/anisotropy/AniDialogs.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/lifetime/LifetimeViewTools.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/views/spectrum/SpectReportSelectDlg.h"
#include "platform/core/message.h"

namespace shell {

using program::ChoosePrintCommand;
using program::kPrintCommand;
using program::PrintChoiceSteps;
using program::PrintSelection;

namespace {

CLifetimeMeasView* LifetimeView(const CLumivexApp& app) {
  return dynamic_cast<CLifetimeMeasView*>(app.View(ViewKind::kLifetime));
}
CSpectMeasView* SpectView(const CLumivexApp& app) {
  return dynamic_cast<CSpectMeasView*>(app.View(ViewKind::kSpectrum));
}

// Returns 0 when there are no instrument tables or led is outside the list: with four entries, 3
// is the last index that yields a wavelength and 4 gives 0.
int LedWavelength(const CDataManager& dm, int led) {
  const IInstrumentTables* t = dm.GetInstrumentTables();
  if (t == nullptr || led < 0 || static_cast<size_t>(led) >= t->GetLEDWavelengths().size()) return 0;
  return static_cast<int>(t->GetLEDWavelengths()[static_cast<size_t>(led)]);
}

int RunSpectrumReport(CLumivexApp& app, int mode, const ExcitationSelection& ex, int& spectrumIndex) {
  CDataManager& dm = app.m_DataManager;
  std::vector<const CSpectProfData*> records;
  std::vector<spectrum::ReportCandidate> candidates;
  dm.VisitSpectProfiles([&](const auto&) {
    const auto chosen = mode == 3 ? dm.GetSpectProfilesForDisplay(ex) : dm.GetSpectProfilesAtWavelength(ex);
    const auto led = [&dm](int i) { return LedWavelength(dm, i); };
    for (const CSpectProfData* r : chosen) {
      // Skipping before both pushes keeps the two lists parallel: for A, null, B the dialog's
      // index 1 means B in candidates and in records.
      if (r == nullptr) continue;
      records.push_back(r);
      candidates.push_back(spectrum::MakeReportCandidate(*r, dm.IndexOfSpectProfile(r) >= 0, led));
    }
  });
  CSpectReportSelectDlg dlg(std::move(candidates), dm.GetGraphScale(GRAPH_SPECT), app.MainFrame());
  dlg.m_bAll = mode >= 2 ? 1 : 0;
  const int rc = dlg.DoModal();
  // Any answer but OK leaves the caller's spectrumIndex as it was.
  if (rc != plat::IDOK) return rc;
  // The dialog's index runs over its candidates; the report keeps the
  // spectrum's own index, looked up again after the dialog's event loop.
  spectrumIndex = -1;
  if (dlg.m_nIndex >= 0 && static_cast<size_t>(dlg.m_nIndex) < records.size())
    spectrumIndex = dm.IndexOfSpectProfile(records[static_cast<size_t>(dlg.m_nIndex)]);
  return rc;
}

}  // namespace

// The steps receive the values they edit as reference arguments, so they capture app alone and
// keep no reference to sel.
PrintChoiceSteps MakeProgramPrintSteps(CLumivexApp& app, PrintSelection& sel) {
  (void)sel;
  PrintChoiceSteps s;
  s.aniPrintType = [&app](int& mode) {
    CAniPrintTypeSelectDlg dlg(app.MainFrame());
    dlg.m_nPrintMode = mode;
    const int r = dlg.DoModal();
    // Copied back whatever the dialog returned, unlike reportExcitation, which writes only after
    // OK; a caller has to go by the result.
    mode = dlg.m_nPrintMode;
    return r;
  };
  s.printType = [&app](int& type, int& mode) {
    CPrintTypeSelectDlg dlg(type, mode, app.MainFrame());
    const int r = dlg.DoModal();
    type = dlg.Type();
    mode = dlg.Mode();
    return r;
  };
  s.activate = [&app](int type) {
    if (type == 0)
      app.Activate(ViewKind::kSpectrum);
    else
      app.Activate(ViewKind::kLifetime);
  };
  s.reportExcitation = [&app](ExcitationSelection& ex) {
    CReportModeSelectEXWLDlg dlg(ex.kind == 1 ? 1 : 0, ex.externalWavelength, ex.ledIndex, app.Devices().LedNames(),
                                 MeasuredLeds(app.m_DataManager), app.MainFrame());
    const int r = dlg.DoModal();
    if (r == plat::IDOK) {
      ex.kind = dlg.Internal() != 0 ? 1 : 0;
      ex.externalWavelength = dlg.Wavelength();
      ex.ledIndex = dlg.Led();
    }
    return r;
  };
  s.lifetimeReport = [&app](int mode, const ExcitationSelection& ex, int& lifetimeIndex) {
    CLifetimeMeasView* v = LifetimeView(app);
    // Without an open lifetime window there is nothing to select from, so the step answers as a
    // cancelled dialog would.
    if (v == nullptr) return static_cast<int>(plat::IDCANCEL);
    LifetimePrintRequest& req = v->Tools().m_PrintRequest;
    req.reportKind = mode;
    req.selection = ex;
    req.reportProfile = lifetimeIndex;
    const int r = v->Tools().OnReportSelect();
    // The request carries the profile index in and out of OnReportSelect; the caller's index
    // changes only on OK.
    if (r == plat::IDOK) lifetimeIndex = req.reportProfile;
    return r;
  };
  s.excitationOf = [&app](int index, ExcitationSelection& ex) {
    return app.m_DataManager.VisitLifetimeProfile(index, [&ex](const CLifetimeProfData& p) {
      const CMeasCondition& c = p.MeasCondition;
      // The two numberings run opposite ways: ExcitationMode 0 becomes kind 1, the value
      // reportExcitation uses for internal excitation, and every other mode becomes kind 0.
      ex.kind = c.ExcitationMode == 0 ? 1 : 0;
      ex.externalWavelength = c.ExternalExcitationWavelength;
      ex.ledIndex = c.LEDSelect;
    });
  };
  s.spectrumReport = [&app](int mode, const ExcitationSelection& ex, int& spectrumIndex) {
    return RunSpectrumReport(app, mode, ex, spectrumIndex);
  };
  return s;
}

// Any print type other than 2 is stored as 1. The spectrum callbacks are cleared first, so those
// of an earlier type 2 print can't stay behind in the reused request.
void FillLifetimeRequest(LifetimePrintRequest& req, const PrintSelection& sel,
                         std::function<CSpectMeasView*()> spectrumView) {
  req.printType = sel.printType == 2 ? 2 : 1;
  req.reportKind = sel.reportMode;
  req.reportProfile = sel.lifetimeIndex;
  req.selection = sel.excitation;
  req.spectrum = {};
  if (req.printType != 2 || !spectrumView) return;
  // Each callback asks for the view when it is called instead of keeping a pointer, so a spectrum
  // window closed in the meantime draws nothing and counts 0 pages.
  req.spectrum.graph = [spectrumView](CDC& dc, const RECT& r) {
    if (CSpectMeasView* s = spectrumView()) {
      // The message carries plain addresses, so r is copied to a non-const local that lives until
      // the send returns.
      RECT box = r;
      plat::SendMessage(s->GetSafeHwnd(), WM_SPECT_PRINT_LIST, reinterpret_cast<plat::WPARAM>(&box),
                        reinterpret_cast<plat::LPARAM>(&dc));
    }
  };
  req.spectrum.countPages = [spectrumView](CDC& dc, const RECT& first, const RECT& later) {
    CSpectMeasView* s = spectrumView();
    return s != nullptr ? s->CountReportPages(dc, first, later) : 0;
  };
  req.spectrum.listPage = [spectrumView](CDC& dc, const RECT& area, int page) {
    if (CSpectMeasView* s = spectrumView()) s->PrintReportListPage(dc, area, page);
  };
}

void InstallPrintChoice(CLumivexApp& app, PrintSelection& sel) {
  CMainFrame* f = app.MainFrame();
  if (f == nullptr) return;
  f->SetPrintChoice([&app, &sel, steps = MakeProgramPrintSteps(app, sel)](plat::ui::View* current) {
    // The IRF window has no print type of its own: it prints itself.
    if (current != nullptr && current == app.View(ViewKind::kIrf)) return kPrintCommand;
    const int command = ChoosePrintCommand(app.m_nMeasKind, sel, steps);
    CLifetimeMeasView* v = LifetimeView(app);
    // Print type 0 belongs to the spectrum window, as in the activate step, so the lifetime
    // request stays untouched then, and also when the choice gave no command.
    if (command != 0 && app.m_nMeasKind == 0 && sel.printType != 0 && v != nullptr) {
      FillLifetimeRequest(v->Tools().m_PrintRequest, sel, [&app] { return SpectView(app); });
    }
    return command;
  });
}

SpectReportSelection ReportSelectionOf(const PrintSelection& sel) {
  SpectReportSelection r;
  r.printType = sel.printType;
  r.graphMode = sel.reportMode;
  r.spectrumIndex = sel.spectrumIndex;
  r.lifetimeIndex = sel.lifetimeIndex;
  r.excitation = sel.excitation;
  return r;
}

void AddPrintServices(CLumivexApp& app, PrintSelection& sel, SpectViewServices& spect, AnisotropyViewContext& ani) {
  // The selection is converted at each call, so the view sees the latest choice, not the one at
  // installation.
  spect.reportSelection = [&sel] { return ReportSelectionOf(sel); };
  spect.lifetimeCurveColor = [&app](int index) -> COLORREF {
    CLifetimeMeasView* v = LifetimeView(app);
    if (v == nullptr || index < 0) return 0;
    const auto& colourSlots = v->m_arSeriesColor;
    // An index without a stored slot serves as its own slot: with three slots stored, index 7
    // gives 7 % 5, colour 2. The absolute value keeps a negative slot inside the palette.
    const int slot = static_cast<size_t>(index) < colourSlots.size() ? colourSlots[static_cast<size_t>(index)] : index;
    return CLifetimeMeasView::kSeriesColors[static_cast<size_t>(std::abs(slot) % 5)];
  };
  ani.printMode = [&sel] { return sel.aniPrintMode; };
}

}  // namespace shell
