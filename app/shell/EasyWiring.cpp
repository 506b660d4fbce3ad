/*
 * Connects the step-by-step measurement sequence to the real devices, data and windows of the
 * application. ProgramEasyDevices answers the sequence's questions about board, timing record,
 * filter and shutter, and ProgramEasy owns the sequence and hands it a set of dialog callbacks.
 * The callbacks copy what the user entered back to the sequence when the dialog ends with an
 * accepting code. Install hooks the sequence into the frame, the message map and the measurement
 * manager, and the destructor detaches it from the manager and the frame. OnEasyMeasurement asks
 * the opening questions and then runs the sequence. AddEasySpectrumServices lets the spectrum view
 * read from the sequence and report back to it.
 */
#include "app/shell/EasyWiring.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataManager.h"
#include "app/measurement/MeasManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/instrument/ui/DlgCondWaveLength.h"
#include "app/instrument/ui/ZantorAccess.h"
#include "app/shell/EasyDialogs.h"
#include "app/program/EmissionMargin.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "app/shell/MeasureCommands.h"
#include "app/program/ProfileFill.h"
#include "app/program/ProgramDevices.h"
#include "app/shell/SMDialogs.h"
#include "app/program/ShellText.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/docview.h"

namespace shell {

using program::AllowedStopIndexes;
using program::AniCondFromSM;
using program::CheckEmissionMarginOnBoard;
using program::EasyDialogs;
using program::EasyMeasHost;
using program::EasyMeasurement;
using program::EasyStopLists;
using program::EmissionMarginOf;
using program::EmissionStep;
using program::EmissionWavelengthsOf;
using program::ExcitationOf;
using program::ExcitationStep;
using program::FillLifetimeCondFromSM;
using program::FillProfileInfoFromLifetimeCond;
using program::FixEmissionValues;
using program::ProfileFillState;
using program::ProgramDevices;
using program::StopStep;
using program::TimeRangeStep;
using program::TimingRecordOf;
namespace cmd = program::cmd;
namespace text = program::text;

namespace {
// String-table ids. The first seven are questions and notices shown through Ask; the others are
// filter and extension texts for the save dialogs.
constexpr unsigned kMeasureGFactor = 13034, kPolarizerH = 13035, kNoGFactor = 13042, kAniLifetime = 13037,
                   kPolarizerV = 13039, kSetSampleFilter = 13018, kSetSample = 13006, kGFactorExt = 12020,
                   kGFactorFilter = 104, kAmcExt = 12018, kAmcFilter = 12019, kLmcExt = 12001, kLmcFilter = 12000;
// The end codes that let the sequence go on after an interrupt: a step
// dialog's Cancel, a warning's "Continue anyway" or "Ignore".
constexpr int kStepCancel = 1, kWarningGoOn = 3;

int Ask(unsigned id, uint32_t style) { return plat::MessageBox(res::LoadString(id), "", style); }

int BoardKindOf(const CDataManager& dm) { return dm.GetSettings().UseBoardKind(); }
}  // namespace

// ---- Devices --------------------------------------------------------------
CMeasManager* ProgramEasyDevices::Manager() { return m_Devices.MeasManager(); }

// Without a board for the configured kind, the single mode is reported, so callers need no null
// check.
int ProgramEasyDevices::MeasureMode() const {
  CCountingBoard* b = m_Devices.BoardOf(BoardKindOf(m_App.m_DataManager));
  return b ? b->GetMeasureMode() : TDC_MODE_M_SINGLE;
}

std::vector<std::string> ProgramEasyDevices::TimeRangeNames() {
  std::vector<std::string> names;
  if (CCountingBoard* b = m_Devices.BoardOf(BoardKindOf(m_App.m_DataManager))) b->GetTimeRangeList(&names);
  return names;
}

EasyStopLists ProgramEasyDevices::StopConditionLists() {
  EasyStopLists l;
  if (CCountingBoard* b = m_Devices.BoardOf(BoardKindOf(m_App.m_DataManager)))
    b->GetStopConditionList(&l.names, &l.units, &l.enabled);
  // The dialogs index all three lists alike.
  l.units.resize(l.names.size());
  // Missing flags count as enabled: a board giving 4 names but 2 flags ends with those 2 flags
  // followed by 1, 1. Surplus entries are cut off.
  l.enabled.resize(l.names.size(), 1);
  return l;
}

int ProgramEasyDevices::StopValueIndexBase() const {
  CCountingBoard* b = m_Devices.BoardOf(BoardKindOf(m_App.m_DataManager));
  return b ? b->GetStopValueIndexBase() : 0;
}

// With no board nothing is set and the result is 0, so 0 alone does not prove that a board
// accepted the index.
int ProgramEasyDevices::SetTimeRangeIndex(int index) {
  CCountingBoard* b = m_Devices.BoardOf(BoardKindOf(m_App.m_DataManager));
  return b ? b->SetTimeRangeIndex(index) : 0;
}

bool ProgramEasyDevices::UsesExternalLight() const { return m_Devices.UsesExternalLight(); }

// An index outside the list gives 0.0 instead of reading past it: with 3 LEDs, both -1 and 3 give
// 0.0.
double ProgramEasyDevices::LedWavelength(int led) const {
  const std::vector<double> w = m_Devices.LedWavelengths();
  return led >= 0 && led < static_cast<int>(w.size()) ? w[static_cast<size_t>(led)] : 0.0;
}

// Looked up again on each call, because the record depends on the present settings and profile
// state. The result can be null, and the callers here test it before use.
const CTimingSettingData* ProgramEasyDevices::TimingRecord() const {
  return TimingRecordOf(m_App.m_DataManager, m_Devices.ProfileState());
}

std::optional<double> ProgramEasyDevices::TimingExcitation() const {
  // Only an external light's record has an excitation wavelength; the LED
  // records leave it 0, and taking it would lose the LED's wavelength
  // whenever the sequence goes on after its spectrum.
  if (!UsesExternalLight()) return std::nullopt;
  if (const CTimingSettingData* r = TimingRecord()) return r->EXWL;
  return std::nullopt;
}

// No timing record counts as no filter, so OnEasyMeasurement then shows the plain sample prompt.
bool ProgramEasyDevices::BlockingFilter() const {
  const CTimingSettingData* r = TimingRecord();
  return r != nullptr && r->UseEXTFIL != 0;
}

// The stage object itself must exist even when no stage is attached; only its connected flag tells
// the two cases apart.
bool ProgramEasyDevices::StageConnected() const { return m_Devices.Stage()->m_bConnected != 0; }

bool ProgramEasyDevices::IrisAutomatic() const { return m_Devices.Instrument()->Current().m_irisAuto != 0; }

void ProgramEasyDevices::SetEasyIrisAutomatic(bool on) { m_EasyIris = on; }

// Checks the emission wavelengths of the given condition, not the stored one, against its
// excitation. The margin comes from the settings and the board's wavelength offset, which is taken
// as 0 when there is no board. The lamp in use decides whether the external wavelength or that of
// the selected LED counts as excitation.
bool ProgramEasyDevices::EmissionMarginOk(const CSMCondition& cond) {
  const CDataManager& dm = m_App.m_DataManager;
  const int kind = BoardKindOf(dm);
  const meas::IBoard* board = m_Devices.MeasBoard();
  const double offset = board ? board->GetSetup().wavelengthOffset : 0.0;
  const double margin =
      EmissionMarginOf(kind, dm.GetSettings().BoardConfig, dm.GetSettings().SMEmExThreshold, offset, offset);
  const int light = m_Devices.Instrument()->Current().m_lightSource;
  const double excitation = ExcitationOf(light, cond.ExternalExcitationWavelength, LedWavelength(cond.LEDSelect));
  return CheckEmissionMarginOnBoard(kind, margin, excitation, EmissionWavelengthsOf(cond));
}

// Finds out whether a matching IRF is already stored. The condition is converted in two steps,
// first to a lifetime condition and then to a profile condition, and the data manager searches
// with the latter. Both are local objects, so the stored lifetime condition stays as it was.
bool ProgramEasyDevices::IrfExistsFor(const CSMCondition& cond) {
  CDataManager& dm = m_App.m_DataManager;
  const int kind = BoardKindOf(dm);
  CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
  // The index is forced into the table: with 8 entries, -1 reads entry 0 and 9 reads entry 7. The
  // table must hold at least one entry, since std::clamp needs an upper bound that is not below
  // the lower one.
  const int freq = dm.GetSettings().TimerangeFreq[static_cast<size_t>(
      std::clamp(cond.TimeRangeIndex, 0, static_cast<int>(dm.GetSettings().TimerangeFreq.size()) - 1))];
  FillLifetimeCondFromSM(cond, StopValueIndexBase(), kind, dm.GetSettings().BoardConfig, freq,
                         dm.GetSettings().SMCountingRate, life);
  // Set after the fill, which could otherwise leave the condition's own mode in place, and before
  // the conversion, so the search is for a single wavelength whatever mode was chosen.
  life.MultiEMWL = EMWL_SINGLE;
  const ProfileFillState state = m_Devices.ProfileState();
  CMeasCondition mc;
  // A condition that cannot be converted is reported as having no IRF.
  if (!FillProfileInfoFromLifetimeCond(mc, life, true, state, TimingRecordOf(dm, state))) return false;
  return dm.FindIRFByCondition(mc) != nullptr;
}

void ProgramEasyDevices::WriteLog(const std::string& line) { m_Devices.WriteLog(line); }

// If the shutter state cannot be read, the buttons keep their look; the zeros set here are not
// shown.
void ProgramEasyDevices::RefreshShutterButtons() {
  int open = 0, automatic = 0;
  if (m_Devices.ShutterState(open, automatic)) m_Frame.SetShutterButtons(open, automatic);
}

void ProgramEasyDevices::EnableBarCombos() { m_Frame.EnableMeasureCombos(true); }

// Does nothing when there is no spectrum view or the view is of another class.
void ProgramEasyDevices::UpdateSpectrumCursors() {
  if (auto* v = dynamic_cast<CSpectMeasView*>(m_App.View(ViewKind::kSpectrum))) v->UpdateCursorsForMode();
}

void ProgramEasyDevices::ClearTimeResolvedSpectra() {
  if (m_App.m_ConditionDialogs.clearTimeResolvedSpectra) m_App.m_ConditionDialogs.clearTimeResolvedSpectra();
}

void ProgramEasyDevices::ExcitationPolarizerPlacedByHand(char placement) {
  m_Devices.ExcitationPolarizerPlacedByHand(placement);
}

void ProgramEasyDevices::SetTimeSpectrumFlags(const CSMCondition& cond) {
  CDataManager& dm = m_App.m_DataManager;
  // The shell:: prefix is required: inside this member the plain name finds the member itself,
  // which hides the free function of the same name.
  shell::SetTimeSpectrumFlags(dm, IsTimeBasedStop(cond, dm.GetSettings().UseBoard, dm.GetSettings().BoardConfig));
}

// ---- The program's sequence -------------------------------------------------
ProgramEasy::ProgramEasy(CLumivexApp& app, ProgramDevices& devices, CMainFrame& frame, EasyDialogRunner run)
    : m_App(app), m_Devices(devices), m_Frame(frame), m_Runner(std::move(run)) {
  // The order of creation matters: the sequence takes references to the windows and devices, and
  // the host takes a reference to the sequence.
  m_Dev = std::make_unique<ProgramEasyDevices>(app, devices, frame);
  m_Windows = std::make_unique<FrameEasyWindows>(app, frame);
  // MakeDialogs runs while m_Easy is still null. That works because the callbacks only capture
  // this and look up m_Easy when they are called; building them must not touch the sequence.
  m_Easy = std::make_unique<EasyMeasurement>(*m_Windows, *m_Dev, MakeDialogs());
  m_Host = std::make_unique<EasyMeasHost>(*m_Easy, &devices.MeasHost());
}

ProgramEasy::~ProgramEasy() {
  // The application, its devices and its frame outlive this object; nothing
  // is dispatched to the frame after it.
  if (CMeasManager* mgr = m_Devices.MeasManager()) mgr->SetHost(&m_Devices.MeasHost());
  if (MeasFrame* m = m_Frame.Measurement()) m->SetEasyMeasurement(nullptr);
  m_Frame.SetCommandHandler(cmd::kEasyMeasurement, nullptr);
  // The adjustment dialog deletes itself when closed, so there is something to delete only if it
  // is still open.
  if (m_Fix) delete m_Fix.data();
}

// Hands out plain pointers to objects owned here, which the destructor has to take back. The
// frame's measurement part and the manager are skipped if absent, so they must exist before this
// call to be connected.
void ProgramEasy::Install() {
  InstallEasyMessages(*m_Easy, m_App, m_Frame.Map());
  if (MeasFrame* m = m_Frame.Measurement()) m->SetEasyMeasurement(m_Easy.get());
  // m_Host was built around the devices' own host; that one is put back by the destructor.
  if (CMeasManager* mgr = m_Devices.MeasManager()) mgr->SetHost(m_Host.get());
  m_Frame.SetCommandHandler(cmd::kEasyMeasurement, [this] { OnEasyMeasurement(); });
}

// The enable value travels in the message's last parameter. Views that do not exist yet are passed
// over.
void ProgramEasy::SendUpdateButtons(int enable) {
  for (plat::ui::View* v : {m_App.View(ViewKind::kSpectrum), m_App.View(ViewKind::kLifetime),
                            m_App.View(ViewKind::kIrf), m_App.View(ViewKind::kAnisotropy)})
    if (v != nullptr) plat::SendMessage(v->GetSafeHwnd(), WM_UPDATE_BUTTONS, 0, enable);
}

// Handles the command from the first question to the end of the sequence. For anisotropy it also
// settles which phase to run and where the excitation polarizer stands before the sequence starts.
void ProgramEasy::OnEasyMeasurement() {
  CDataManager& dm = m_App.m_DataManager;
  if (dm.GetSettings().ConfirmShutterState != 0) {
    int open = 0, automatic = 1;
    // Asks only when the state could be read, the shutter is under manual control and it is
    // closed. Any answer but Yes leaves, and nothing has been disabled yet, so nothing needs
    // restoring.
    if (m_Devices.ShutterState(open, automatic) && automatic == 0 && open == 0 &&
        Ask(text::kShutterClosed, plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
      return;
  }
  // From here on the controls are locked, so each way out has to release them again.
  m_Frame.DisableButtons();
  SendUpdateButtons(0);
  m_Frame.EnableMeasureCombos(false);
  if (m_App.m_nMeasKind == 1) {
    // Shared way out for a user who stops before the sequence has started; it undoes the locking
    // above.
    auto endHere = [this] {
      SendUpdateButtons(1);
      m_Frame.EnableMeasureCombos(true);
      m_Frame.UpdateCommandUI();
    };
    // Yes starts with the G-factor measurement, phase 0, with the polarizer at H. No goes straight
    // to phase 1 with the polarizer at V, which needs a G-factor already present.
    if (Ask(kMeasureGFactor, plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES) {
      Ask(kPolarizerH, plat::MB_OK | plat::MB_ICONINFORMATION);
      m_Devices.ExcitationPolarizerPlacedByHand('H');
      m_Easy->SetAnisotropyPhase(0);
    } else {
      // A negative value marks a missing G-factor: -1.0 ends here with a warning, while 0.0 or 1.2
      // goes on.
      if (dm.VisitAnisotropy([](const CAniProfData& a) { return a.GFactor; }) < 0.0) {
        Ask(kNoGFactor, plat::MB_OK | plat::MB_ICONWARNING);
        return endHere();
      }
      if (Ask(kAniLifetime, plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES) return endHere();
      m_Easy->SetAnisotropyPhase(1);
      Ask(kPolarizerV, plat::MB_OK | plat::MB_ICONINFORMATION);
      m_Devices.ExcitationPolarizerPlacedByHand('V');
    }
  }
  Ask(m_Dev->BlockingFilter() ? kSetSampleFilter : kSetSample, plat::MB_OK | plat::MB_ICONINFORMATION);
  // Unlike endHere, the lines after this call do not enable the measure combos; the sequence has
  // EnableBarCombos for that.
  m_Easy->Run(0);
  SendUpdateButtons(1);
  m_Frame.UpdateCommandUI();
}

// Shows a dialog and keeps it listed with its end code while it is open, so that closeAll can end
// it from outside. A runner given to the constructor takes the place of DoModal.
int ProgramEasy::Run(plat::ui::Dialog& dlg, int endCode) {
  m_Open.push_back({&dlg, endCode});
  const int r = m_Runner ? m_Runner(dlg) : dlg.DoModal();
  // Removes this dialog by identity and also drops entries whose dialog has been destroyed.
  // Dialogs can be nested, as the manual list is inside the emission dialog, so the list may hold
  // more than one.
  std::erase_if(m_Open, [&dlg](const Open& o) { return o.dialog.isNull() || o.dialog.data() == &dlg; });
  return r;
}

EasyDialogs ProgramEasy::MakeDialogs() {
  EasyDialogs d;
  AddStepDialogs(d);
  d.emission = EmissionDialog();
  d.confirm = ConfirmDialog();
  AddFinishDialogs(d);
  AddWindowHooks(d);
  return d;
}

// Excitation, mode, time range and stop condition, and their warnings.
void ProgramEasy::AddStepDialogs(EasyDialogs& d) {
  CDataManager& dm = m_App.m_DataManager;
  QWidget* parent = &m_Frame;
  // Only end code 0 accepts a step: the entries are then copied back, and with any other code the
  // caller's values stay unchanged. The mode, time range and stop condition steps work the same
  // way.
  d.excitation = [this, parent](ExcitationStep& e) {
    CSMSetExcitationWavelengthDlg dlg(m_Devices.LedNames(), m_Devices.UsesExternalLight(), e.led, e.wavelength, parent);
    const int r = Run(dlg, kStepCancel);
    if (r == 0) {
      e.led = dlg.Led();
      e.wavelength = dlg.Wavelength();
    }
    return r;
  };
  d.confirmSpectrum = [this, parent] {
    CSMConfirmSpect dlg(parent);
    return Run(dlg, kStepCancel);
  };
  d.selectMode = [this, parent](int& mode) {
    CSMSelectMeasMode dlg(mode, parent);
    const int r = Run(dlg, kStepCancel);
    if (r == 0) mode = dlg.Mode();
    return r;
  };
  // Registered with the code for going on, so closeAll ends a warning with 3 where a step dialog
  // gets 1.
  d.tooClose = [this, parent] {
    CSMTooCloseWavelengthsWarningDlg dlg(parent);
    return Run(dlg, kWarningGoOn);
  };
  d.timeRange = [this, parent, &dm](TimeRangeStep& t) {
    const CTimingSettingData* rec = m_Dev->TimingRecord();
    const bool cuts = boards::DescriptionOf(BoardKindOf(dm)).rangesCutByTiming;
    const int first = rec ? rec->TimeRangeCutNoMin : 0;
    // Stays -1 without a timing record, or when the board kind does not cut its ranges by timing.
    int cut = cuts && rec ? rec->TimeRangeCutNo : -1;
    // Ranges the timing record cannot serve are not offered.
    const CCountingBoard* b = m_Devices.BoardOf(BoardKindOf(dm));
    // The board narrows the end further. With a lower cut of 2 and an upper cut of 9 it is asked
    // about 2 and 9; if the upper cut is -1 and there are 12 names, it is asked about 2 and 12.
    if (rec && b) cut = b->ServedRangeEnd(*rec, std::max(first, 0), cut >= 0 ? cut : static_cast<int>(t.names.size()));
    CSMSetTimerangeDlg dlg(t.names, first, cut, t.index, parent);
    const int r = Run(dlg, kStepCancel);
    if (r == 0) t.index = dlg.Index();
    return r;
  };
  d.stopCondition = [this, parent, &dm](StopStep& s) {
    // Worked out each time the dialog opens, because the allowed entries depend on the board's
    // current measure mode as well as on the step's emission mode.
    const std::vector<int> allowed = AllowedStopIndexes(s.mode, s.boardKind, dm.GetSettings().BoardConfig,
                                                        m_Dev->MeasureMode(), static_cast<int>(s.lists.names.size()));
    CSMSetStopConditionDlg dlg(s.lists, allowed, s.index, s.value, m_Easy->DirectEntry() != 0, parent);
    const int r = Run(dlg, kStepCancel);
    if (r == 0) {
      s.index = dlg.Index();
      s.value = dlg.Value();
      s.editLeft = dlg.EditPosition().x();
      s.editTop = dlg.EditPosition().y();
    }
    return r;
  };
  d.tooSmallPeak = [this, parent](int minimum) {
    CSMTooSmallPeakcountWarningDlg dlg(minimum, parent);
    return Run(dlg, kWarningGoOn);
  };
}

std::function<int(EmissionStep&)> ProgramEasy::EmissionDialog() {
  CDataManager& dm = m_App.m_DataManager;
  QWidget* parent = &m_Frame;
  // The dialog gets all its start values before it runs, and its results go back into the step
  // only afterwards.
  return [this, parent, &dm](EmissionStep& e) {
    const CZantor& z = *m_Devices.Instrument();
    CSMSetEmissionWavelengthDlg dlg(z.m_dMinWL, z.m_dMaxWL, m_App.m_nMeasKind, e.mode, parent);
    dlg.SetWavelength(e.wavelength);
    dlg.SetRange(e.start, e.end, e.step);
    dlg.SetManualFlag(e.manual);
    dlg.SetManualList(e.list);
    // The list dialog of "Manual Setting..." in its Easy-Measurement form.
    dlg.manualSetting = [this, &dm, &dlg](std::vector<int>& list, int& margin) {
      // The list dialog works on a copy, so the stored lifetime condition is not altered by it.
      CLifetimeMeasCond cond = dm.GetLifetimeMeasCond();
      CDlgCondWaveLength w(1, &cond, &dlg);
      ZantorAccess access(*m_Devices.Instrument());
      w.m_pDataManager = &dm;
      w.m_pZantor = &access;
      w.m_nBoardKind = BoardKindOf(dm);
      // Puts the edited list into a copy of the condition and checks that. Time spectrum uses slot
      // 2, any other mode slot 1; the mode is set to the same number and the manual flag switched
      // on, so that mode, flag and list agree.
      w.m_CheckEmissionMargin = [this](const CSMCondition& c, const std::vector<int32_t>& l) {
        CSMCondition x = c;
        const size_t set = x.MultiEMWL == EMWL_TIME_SPECTRUM ? 2 : 1;
        x.MultiEMWL = static_cast<int>(set);
        x.EMWLManual[set] = 1;
        x.EMWLManualList[set] = l;
        return m_Dev->EmissionMarginOk(x);
      };
      w.m_List.assign(list.begin(), list.end());
      // This dialog ends with the standard button ids, not with 0 and 1 as the step dialogs do.
      // Without OK, neither the list nor the margin is passed on.
      if (Run(w, plat::IDCANCEL) != plat::IDOK) return false;
      list.assign(w.m_List.begin(), w.m_List.end());
      margin = w.m_nMarginAccepted;
      return true;
    };
    const int r = Run(dlg, kStepCancel);
    // Both 0 and 11 keep the entries; the code is returned as well, so the sequence can tell the
    // two apart.
    if (r == 0 || r == 11) {
      e.wavelength = dlg.Wavelength();
      e.start = dlg.Start();
      e.end = dlg.End();
      e.step = dlg.Step();
      e.manual = dlg.Manual();
      e.list = dlg.GetManualList();
      e.margin = dlg.Margin();
    }
    return r;
  };
}

std::function<int(const CSMCondition&)> ProgramEasy::ConfirmDialog() {
  CDataManager& dm = m_App.m_DataManager;
  QWidget* parent = &m_Frame;
  // Collects all that the summary text needs in one input object, which the save callback later
  // reuses.
  return [this, parent, &dm](const CSMCondition& cond) {
    ConfirmInput in;
    in.anisotropy = m_App.m_nMeasKind == 1;
    in.anisotropyPair = m_Easy->AnisotropySample() != 0;
    in.external = m_Devices.UsesExternalLight();
    in.ledNames = m_Devices.LedNames();
    in.boardKind = BoardKindOf(dm);
    in.boardConfig = dm.GetSettings().BoardConfig;
    in.stopValueBase = m_Dev->StopValueIndexBase();
    // Without a board, the range names and the range mode keep the defaults of the input object.
    if (CCountingBoard* b = m_Devices.BoardOf(in.boardKind)) {
      b->GetTimeRangeList(&in.boardRangeNames);
      in.tdcRangeMode = b->GetMeasureModeOf(cond.TimeRangeIndex);
    }
    const int mode = cond.MultiEMWL;
    // The sequence's data mode is changed only after the question about existing data has been
    // agreed to; a refusal leaves it alone.
    auto okCheck = [this, mode] {
      if (!m_Easy->MultiDataQuestion(mode)) return false;
      m_Easy->SetDataEmissionMode(mode);
      return true;
    };
    // Writes the condition under review, held by value, to a file of the user's choice. Anisotropy
    // and lifetime conditions have their own file types and section names.
    auto save = [parent, &dm, cond, in] {
      const bool ani = in.anisotropy;
      auto path =
          plat::ui::GetSaveFileName("", dm.GetProgramFolder(), "", res::LoadString(ani ? kAmcFilter : kLmcFilter),
                                    res::LoadString(ani ? kAmcExt : kLmcExt), parent);
      if (!path) return;
      // Same clamping as in IrfExistsFor, so file and IRF search use the same frequency for a
      // given range.
      const int freq = dm.GetSettings().TimerangeFreq[static_cast<size_t>(
          std::clamp(cond.TimeRangeIndex, 0, static_cast<int>(dm.GetSettings().TimerangeFreq.size()) - 1))];
      int ok = 0;
      if (ani) {
        ok = AniCondFromSM(cond, in.stopValueBase, freq, dm.GetSettings().SMCountingRate)
                 .WriteIni(*path, "AniMeasCondData");
      } else {
        // Starts from the stored condition, so whatever the fill does not set goes into the file
        // with its stored value.
        CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
        FillLifetimeCondFromSM(cond, in.stopValueBase, in.boardKind, in.boardConfig, freq,
                               dm.GetSettings().SMCountingRate, life);
        ok = life.WriteIni(*path, "LifetimeMeasCond", in.boardKind);
      }
      // Both writers report failure with 0, so one message serves the two file types.
      if (ok == 0)
        plat::MessageBox(
            res::Localized("The condition file could not be written.", "条件ファイルを書き込めませんでした。"), "",
            plat::MB_OK | plat::MB_ICONWARNING);
    };
    CSMConfirmConditionDlg dlg(MakeConfirmTexts(cond, in), m_Dev->StageConnected(), okCheck, save, parent);
    return Run(dlg, kStepCancel);
  };
}

// The teaching file, the finish dialog and the analysis after it.
void ProgramEasy::AddFinishDialogs(EasyDialogs& d) {
  CDataManager& dm = m_App.m_DataManager;
  QWidget* parent = &m_Frame;
  // The path is both the preset and the result; it changes only on OK.
  d.teachingFile = [this, parent](std::string& path) {
    CSMSelectTeachingFileDlg dlg(parent);
    dlg.SetTeachingFile(path);
    const int r = Run(dlg, plat::IDCANCEL);
    if (r == plat::IDOK) path = dlg.GetTeachingFile();
    return r;
  };
  // Edit adds counts through the frame's additional-measurement dialog.
  d.addCounts = [this](int type, meas::StopCondition& w) {
    MeasFrame* m = m_Frame.Measurement();
    // With no measurement part in the frame the dialog cannot be shown, and 0 is returned.
    return m != nullptr ? m->RunAddMeasureDialog(type, w) : 0;
  };
  d.finish = [this, parent, &dm](int analysis) {
    CSMMeasureFinishDlg::Input in;
    in.analysis = analysis;
    in.measMenu = dm.GetSettings().MeasMode;
    in.stageConnected = m_Dev->StageConnected();
    in.anisotropy = m_App.m_nMeasKind == 1;
    in.mode = m_Easy->Current().MultiEMWL;
    // Reads the mode again when called instead of using the one stored in the input, so it follows
    // a condition changed while the dialog is open.
    auto nextSample = [this] {
      const int mode = m_Easy->Current().MultiEMWL;
      if (!m_Easy->MultiDataQuestion(mode)) return false;
      m_Easy->SetDataEmissionMode(mode);
      return true;
    };
    CSMMeasureFinishDlg dlg(in, nextSample, parent);
    return Run(dlg, plat::IDCANCEL);
  };
  d.analyzeOrder = [this, parent](int& order) {
    CSMSelectAnalyzeOrderDlg dlg(order, parent);
    const int r = Run(dlg, plat::IDCANCEL);
    if (r == plat::IDOK) order = dlg.Order();
    return r;
  };
  d.analyzeFinish = [this, parent] {
    CSMAnalyzeFinishDlg dlg(parent);
    // Ends with the dialog's own cancel code, not the standard one used by the two dialogs above.
    return Run(dlg, CSMAnalyzeFinishDlg::kCancel);
  };
}

// The modeless emission adjustment, the G-factor file, the save, and the
// end of every open dialog.
void ProgramEasy::AddWindowHooks(EasyDialogs& d) {
  CDataManager& dm = m_App.m_DataManager;
  QWidget* parent = &m_Frame;
  d.showFixEmission = [this, parent](const FixEmissionValues& v) {
    // At most one adjustment dialog exists. The earlier one is deleted at once, before its
    // successor is created.
    if (m_Fix) delete m_Fix.data();
    const bool ani = m_App.m_nMeasKind == 1;
    // Changes only the mode: the current condition is read, altered and stored whole, so its other
    // values are kept.
    auto setMode = [this](int mode) {
      CSMCondition c = m_Easy->Current();
      c.MultiEMWL = mode;
      m_Easy->SetCurrent(c);
    };
    auto* dlg =
        new CSMFixEmissionWavelengthDlg(v, ani, m_Easy->Current().MultiEMWL, setMode, m_Frame.GetSafeHwnd(), parent);
    // Nobody waits for a modeless dialog to end, so it frees itself on closing; m_Fix only keeps
    // track of it.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    m_Fix = dlg;
    dlg->ShowModeless();
  };
  // Cursor moves are dropped while no adjustment dialog is open.
  d.fixEmissionCursor = [this](int a, int b) {
    if (m_Fix)
      plat::SendMessage(m_Fix->GetSafeHwnd(), WM_EMWL_CURSOR_CHANGED, static_cast<plat::WPARAM>(a),
                        static_cast<plat::LPARAM>(b));
  };
  d.saveGFactorAs = [this, parent, &dm]() -> std::optional<std::string> {
    (void)this;
    return plat::ui::GetSaveFileName("", dm.GetProgramFolder(), "", res::LoadString(kGFactorFilter),
                                     res::LoadString(kGFactorExt), parent);
  };
  // The frame does the saving, and the result of its message handler becomes the result of this
  // callback.
  d.saveData = [this] { return static_cast<int>(plat::SendMessage(m_Frame.GetSafeHwnd(), WM_SAVE_DATA, 0, 0)); };
  d.closeAll = [this] {
    // Works on a copy, because Run removes entries from m_Open as the dialogs end. Each dialog
    // gets the end code it was listed with, and one already destroyed is skipped.
    const std::vector<Open> open = m_Open;
    for (const Open& o : open)
      if (o.dialog) o.dialog->EndDialog(o.endCode);
    // The modeless dialog never enters m_Open, so it is closed separately.
    if (m_Fix) m_Fix->close();
  };
}

void AddEasySpectrumServices(SpectViewServices& spect, CLumivexApp& app, ProgramDevices& devices,
                             std::function<EasyMeasurement*()> sequence) {
  // The callbacks hold references to the application and the devices, which must therefore outlive
  // the view's services. The measurement manager must exist by the time this one is called.
  spect.measType = [&devices] { return static_cast<int>(devices.MeasManager()->MeasType()); };
  // The sequence is fetched through a function on each call, so it may be created later or be
  // absent. Without it, the single mode is reported.
  spect.supportEmissionMode = [sequence] {
    const EasyMeasurement* e = sequence ? sequence() : nullptr;
    return e ? e->Current().MultiEMWL : EMWL_SINGLE;
  };
  spect.supportAnisotropy = [&app] { return app.m_nMeasKind == 1; };
  // Without a sequence the lowest finite double is returned, so any finite value compares as at
  // least as high.
  spect.supportPeakValue = [sequence] {
    const EasyMeasurement* e = sequence ? sequence() : nullptr;
    return e ? e->PeakValue() : std::numeric_limits<double>::lowest();
  };
  // Without a sequence the peak is silently dropped, as is the range in the next callback.
  spect.recordSupportPeak = [sequence](double wavelength, double value) {
    if (EasyMeasurement* e = sequence ? sequence() : nullptr) e->SetRecordedPeak(wavelength, value);
  };
  spect.recordSupportRange = [sequence](double from, double to) {
    if (EasyMeasurement* e = sequence ? sequence() : nullptr) e->SetEmissionRange(from, to);
  };
  // Empty when there is no board or the board gives no scan range, so a caller cannot mistake the
  // initial 0.0 to 0.0 for a real range.
  spect.supportScanRange = [&app, &devices]() -> std::optional<std::pair<double, double>> {
    const CCountingBoard* board = devices.BoardOf(app.m_DataManager.GetSettings().UseBoard);
    double start = 0.0, end = 0.0;
    if (board == nullptr || !board->GetSetupScanRange(&start, &end)) return std::nullopt;
    return std::make_pair(start, end);
  };
  spect.emissionLimits = [&devices] {
    const CZantor& z = *devices.Instrument();
    return std::make_pair(z.m_dMinWL, z.m_dMaxWL);
  };
}

}  // namespace shell
