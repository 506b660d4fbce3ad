/*
 * Runs a spectrum, lifetime, anisotropy or IRF measurement from the menu command to the start of
 * the device. Run locks the controls around RunCondition, which lets a dialog edit a copy of the
 * stored condition and, on OK, passes it to the After...Ok method of its kind. That method stores
 * the condition, asks its last questions, and ends in Start. Lifetime and IRF conditions are kept
 * in step: accepting one rewrites the other through IrfFromLifetime or LifetimeFromIrf. Conditions
 * must be stored before Start is called, and a cancelled dialog leaves the stored ones as they
 * were. The light source command is separate and puts the previous source back when the trigger
 * check is refused.
 */
#include "app/shell/MeasureCommands.h"

#include "app/boardfacts/BoardDescription.h"
#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/program/ProfileFill.h"
#include "app/program/ShellText.h"
#include "platform/core/msgbox.h"
#include "platform/ui/docview.h"

namespace shell {

using program::CommandState;
using program::FillProfileInfoFromLifetimeCond;
using program::ProfileFillState;
using program::ShellDevices;
using program::TimingRecordOf;
namespace text = program::text;

namespace {
constexpr char kOkEnd[] = "OK で閉じられた";
constexpr char kCancelEnd[] = "Cancel で閉じられた";
constexpr char kLifetimeLog[] = "蛍光寿命計測条件ダイアログ: ";
constexpr char kIrfLog[] = "IRF計測条件ダイアログ: ";
constexpr char kSpectrumLog[] = "スペクトル計測条件ダイアログ: ";
// Used both as a stop condition index and as the subscript of its value, so LifetimeFromIrf can
// carry the two together.
constexpr int kStopCursor1 = 5;

bool IsStageMode(int measMode) { return measMode == 1 || measMode == 2; }

// The board's trigger check after a new light source: false when the
// operator cancels one of the questions.
bool TriggerAccepted(ShellDevices& d) {
  // A counting rate other than zero counts as a present trigger, and no question is asked.
  if (d.MeasureCountingRate() != 0) return true;
  const uint32_t questions[] = {text::kInputTrigger, text::kNoTriggerInput};
  // The first question is followed by a new rate measurement, so the operator can put the input
  // right and press OK. If the rate is still 0, the second question comes up. OK there ends the
  // loop without measuring again, so a true result can also mean that the operator accepted a
  // missing trigger.
  for (uint32_t q : questions) {
    if (plat::MessageBox(res::LoadString(q), "", plat::MB_OKCANCEL | plat::MB_ICONWARNING) != plat::IDOK) return false;
    if (q == text::kNoTriggerInput || d.MeasureCountingRate() != 0) break;
  }
  return true;
}
}  // namespace

namespace {
// A template because the two condition classes have no common base in use here, just the same
// field names.
template <typename Cond>
bool TimeBasedStopOf(const Cond& c, int useBoard, int boardConfig) {
  // This test must stay ahead of the next one: it limits MultiEMWL to the two modes for which the
  // subscript into EMWLManual is meant.
  if (c.MultiEMWL != EMWL_MULTI && c.MultiEMWL != EMWL_TIME_SPECTRUM) return false;
  if (c.EMWLManual[static_cast<size_t>(c.MultiEMWL)] != 0) return false;
  const boards::BoardDescription& d = boards::DescriptionOf(useBoard);
  // The same stop index can mean different things on different boards, so the description of the
  // board in use decides whether it is a time.
  return d.MeasuresIn(boardConfig) && d.IsTimeStop(c.StopConditionIndex);
}
}  // namespace

bool IsTimeBasedStop(const CLifetimeMeasCond& c, int useBoard, int boardConfig) {
  return TimeBasedStopOf(c, useBoard, boardConfig);
}
bool IsTimeBasedStop(const CSMCondition& c, int useBoard, int boardConfig) {
  return TimeBasedStopOf(c, useBoard, boardConfig);
}

// Called with false as well as true, so that the flag of the previous condition does not survive
// into a measurement that has no time-based stop.
void SetTimeSpectrumFlags(CDataManager& data, bool timeBased) {
  // A value left by an opened data set goes with the next condition.
  const int32_t correction = data.GetSettings().TRspectacorrection;
  auto windows = data.EditTimeSpectrumCond();
  windows->WindowsFlag = timeBased ? 1 : 0;
  windows->TRspectacorrection = correction;
}

// Starts from the whole lifetime condition, then puts back the wavelength and filter the IRF had
// before. Timing, light source and stop values therefore follow the lifetime measurement, while
// the IRF keeps its own emission setting.
CLifetimeMeasCond IrfFromLifetime(const CLifetimeMeasCond& lifetime, const CLifetimeMeasCond& irfBefore, int useBoard,
                                  int boardConfig) {
  CLifetimeMeasCond irf = lifetime;
  irf.MonochromatorWavelength = irfBefore.MonochromatorWavelength;
  irf.FilterSelect = irfBefore.FilterSelect;
  irf.MultiEMWL = EMWL_SINGLE;
  const boards::BoardDescription& d = boards::DescriptionOf(useBoard);
  // A negative irfRefusedStop means the board refuses no stop condition. Otherwise a match falls
  // back to stop condition 0; with a refused index of 3, a lifetime condition stopping on 3 gives
  // an IRF stopping on 0, and one stopping on 2 keeps 2.
  if (d.irfRefusedStop >= 0 && d.MeasuresIn(boardConfig) && irf.StopConditionIndex == d.irfRefusedStop)
    irf.StopConditionIndex = 0;
  return irf;
}

// The opposite direction of IrfFromLifetime. All emission fields are restored, because the IRF was
// forced to EMWL_SINGLE and would otherwise wipe out the wavelength series set up for the lifetime
// measurement.
CLifetimeMeasCond LifetimeFromIrf(const CLifetimeMeasCond& irf, const CLifetimeMeasCond& before) {
  CLifetimeMeasCond c = irf;
  c.MonochromatorWavelength = before.MonochromatorWavelength;
  c.FilterSelect = before.FilterSelect;
  c.MultiEMWL = before.MultiEMWL;
  c.EMWLManual = before.EMWLManual;
  c.EMWLStart = before.EMWLStart;
  c.EMWLEnd = before.EMWLEnd;
  c.EMWLStep = before.EMWLStep;
  c.EMWLManualList = before.EMWLManualList;
  c.MNFactor = before.MNFactor;
  // This stop condition stays with the lifetime measurement together with its value. If the
  // lifetime had index 5 with value 1000 and the IRF was accepted with index 0, the result has
  // index 5 and value 1000, and the remaining stop values come from the IRF.
  if (before.StopConditionIndex == kStopCursor1) {
    c.StopConditionIndex = kStopCursor1;
    c.StopConditionValue[kStopCursor1] = before.StopConditionValue[kStopCursor1];
  }
  return c;
}

MeasureCommands::MeasureCommands(CLumivexApp& app, MeasureFrame frame, QWidget* parent)
    : m_App(app), m_Frame(std::move(frame)), m_Parent(parent) {}

void MeasureCommands::OnLifetimeMeasurement() { Run(Kind::Lifetime); }
void MeasureCommands::OnIrfMeasurement() { Run(Kind::Irf); }
void MeasureCommands::OnSpectrumMeasurement() { Run(Kind::Spectrum); }

// Built anew for each dialog, so it carries the board in use and the stage at that moment.
ConditionDialogContext MeasureCommands::Context() {
  ShellDevices& d = m_App.Devices();
  return {d.Instrument(), m_App.m_DataManager.GetSettings().UseBoard, d.Stage(), &m_App.m_DataManager, m_Parent};
}

void MeasureCommands::SendToViews(int enable) {
  // A view that is not open comes back as null and is skipped.
  for (plat::ui::View* v : {m_App.View(ViewKind::kSpectrum), m_App.View(ViewKind::kLifetime),
                            m_App.View(ViewKind::kIrf), m_App.View(ViewKind::kAnisotropy)})
    if (v != nullptr) plat::SendMessage(v->GetSafeHwnd(), WM_UPDATE_BUTTONS, 0, enable);
}

// The stage menu is touched just when the XY stage is in use, in both directions, so its state is
// not changed on a system without one.
void MeasureCommands::EnableCombos(bool enabled) {
  if (!m_Frame.enableCombo) return;
  const bool stage = m_App.m_DataManager.GetAppSetting().UseXYStage != 0;
  if (!enabled) {
    if (stage) m_Frame.enableCombo(MeasureFrame::kMeasMenu, false);
    m_Frame.enableCombo(MeasureFrame::kMeasKind, false);
    m_Frame.enableCombo(MeasureFrame::kBoard, false);
    return;
  }
  if (stage) m_Frame.enableCombo(MeasureFrame::kMeasMenu, true);
  m_Frame.enableCombo(MeasureFrame::kMeasKind, true);
  // In anisotropy mode the board combo stays disabled even when the others come back.
  if (m_App.m_nMeasKind != 1) m_Frame.enableCombo(MeasureFrame::kBoard, true);
}

// Controls are locked first, then the view of the measurement is activated, and the command state
// is read after that. The views get their buttons back at the end on each path, including when the
// devices are not ready.
void MeasureCommands::Run(Kind kind) {
  if (m_Frame.disableButtons) m_Frame.disableButtons();
  SendToViews(0);
  const bool anisotropy = m_App.m_nMeasKind == 1;
  if (kind == Kind::Spectrum)
    m_App.Activate(ViewKind::kSpectrum);
  else if (kind == Kind::Irf)
    m_App.Activate(ViewKind::kIrf);
  else if (anisotropy)
    m_App.Activate(ViewKind::kAnisotropy);
  else
    m_App.Activate(ViewKind::kLifetime);
  const CommandState s = m_App.CommandStateNow();
  // Anisotropy also needs the emission polarizer; without it the command ends here with no dialog
  // and the combos untouched.
  if (s.devicesReady && (!anisotropy || s.emissionPolarizer)) {
    EnableCombos(false);
    bool started = false;
    // After a successful start the combos stay disabled when this method returns. They are
    // released here on Cancel, and also on OK when the measurement did not start.
    if (RunCondition(kind, started) == 0 || !started) EnableCombos(true);
  }
  SendToViews(1);
}

// The return value and started are separate: 1 with started false means that the dialog ended with
// OK but a later question or the start itself failed. On the early returns started is not written,
// so the caller must set it to false first.
int MeasureCommands::RunCondition(Kind kind, bool& started) {
  ShellDevices& d = m_App.Devices();
  CDataManager& data = m_App.m_DataManager;
  const int board = data.GetSettings().UseBoard;
  const bool anisotropy = m_App.m_nMeasKind == 1;
  // A spectrum is left out because AfterSpectrumOk switches a manual shutter to automatic itself.
  // For the others, the question comes up for a shutter that is both manual and closed.
  if (kind != Kind::Spectrum && data.GetSettings().ConfirmShutterState != 0) {
    int open = 0, automatic = 1;
    if (d.ShutterState(open, automatic) && automatic == 0 && open == 0 &&
        plat::MessageBox(res::LoadString(text::kShutterClosed), "", plat::MB_YESNO | plat::MB_ICONQUESTION) !=
            plat::IDYES)
      return 0;
  }
  const ConditionDialogs& hooks = m_App.m_ConditionDialogs;
  const bool hooked = kind == Kind::Spectrum ? bool(hooks.spectrum)
                      : kind == Kind::Irf    ? bool(hooks.irf)
                      : anisotropy           ? bool(hooks.anisotropy)
                                             : bool(hooks.lifetime);
  // Tested before a hook is called, since calling an empty std::function throws.
  if (!hooked) {
    plat::MessageBox(res::Localized("The condition dialog of this measurement is not available.",
                                    "この計測の条件ダイアログは使用できません。"),
                     "", plat::MB_OK | plat::MB_ICONWARNING);
    return 0;
  }
  const char* log = kind == Kind::Spectrum ? kSpectrumLog : kind == Kind::Irf ? kIrfLog : kLifetimeLog;
  const ConditionDialogContext ctx = Context();
  int ok = 0;
  CLifetimeMeasCond lifetime;
  CAniMeasCondData ani;
  CSpectMeasCond spect;
  // A board number outside the table uses slot 0, which keeps the subscript in range.
  const size_t slot = static_cast<size_t>(board >= 0 && board < kBoardKindCount ? board : 0);
  switch (kind) {
    case Kind::Spectrum:
      spect = data.GetSpectMeasCond(slot);
      ok = hooks.spectrum(spect, ctx);
      break;
    case Kind::Irf:
      lifetime = data.GetIRFMeasCond(slot);
      ok = hooks.irf(lifetime, ctx);
      break;
    case Kind::Lifetime:
      if (anisotropy) {
        ani = data.GetAniMeasCond();
        ok = hooks.anisotropy(ani, ctx);
      } else {
        lifetime = data.GetLifetimeMeasCond();
        ok = hooks.lifetime(lifetime, ctx);
      }
      break;
  }
  // A dialog result other than 1 is logged as Cancel. Anisotropy shares the lifetime text because
  // both run as Kind::Lifetime.
  d.WriteLog(std::string(log) + (ok == 1 ? kOkEnd : kCancelEnd));
  if (ok != 1) return 0;
  bool go = false;
  switch (kind) {
    case Kind::Spectrum:
      go = AfterSpectrumOk(spect);
      break;
    case Kind::Irf:
      go = AfterIrfOk(lifetime);
      break;
    case Kind::Lifetime:
      go = AfterLifetimeOk(lifetime, ani);
      break;
  }
  // A measurement that did not start leaves the bars as they were.
  started = go;
  return 1;
}

// Anisotropy takes the short path at the top: its condition is stored and started without clearing
// data or deriving an IRF condition. For a lifetime, the new condition is stored first because the
// steps after it read it from the data manager.
bool MeasureCommands::AfterLifetimeOk(const CLifetimeMeasCond& cond, const CAniMeasCondData& ani) {
  CDataManager& data = m_App.m_DataManager;
  const CDataManagerSettings& s = data.GetSettings();
  if (m_App.m_nMeasKind == 1) {
    *data.EditAniMeasCond() = ani;
    // Pairs 2 and 3 (HV, HH) are excited through the polarizer the operator
    // placed horizontally.
    m_App.Devices().ExcitationPolarizerPlacedByHand(ani.SelectedAniProfType >= 2 ? 'H' : 'V');
    return Start(kMeasTypeAnisotropy, IsStageMode(s.MeasMode) ? 1 : 0, "");
  }
  const size_t slot = static_cast<size_t>(s.UseBoard >= 0 && s.UseBoard < kBoardKindCount ? s.UseBoard : 0);
  data.SetLifetimeMeasCond(cond);
  // The progress windows take the emission mode from this condition as they open.
  if (m_App.m_ConditionDialogs.recomputeTimeSpectrumRange) m_App.m_ConditionDialogs.recomputeTimeSpectrumRange();
  // A request for one clearing: the flag is reset to 0 below, so the next start keeps the data
  // collected until then.
  if (data.GetClearBeforeMeasure() == 1) {
    if (plat::ui::View* v = m_App.View(ViewKind::kLifetime))
      plat::SendMessage(v->GetSafeHwnd(), WM_DELETE_ALL_DATA, 0, 0);
    if (m_App.m_ConditionDialogs.clearTimeResolvedSpectra) m_App.m_ConditionDialogs.clearTimeResolvedSpectra();
    if (plat::ui::View* v = m_App.View(ViewKind::kSpectrum))
      plat::SendMessage(v->GetSafeHwnd(), WM_DELETE_ALL_DATA, 0, 0);
    data.SetClearBeforeMeasure(0);
  }
  SetTimeSpectrumFlags(data, IsTimeBasedStop(cond, s.UseBoard, s.BoardConfig));
  *data.EditIRFMeasCond(slot) = IrfFromLifetime(cond, data.GetIRFMeasCond(slot), s.UseBoard, s.BoardConfig);
  // The stage is used when the condition asks for several samples through Multi and the measuring
  // mode is 1 or 2. With Multi 0, mode 2 still passes 0.
  return Start(kMeasTypeLifetime, cond.Multi != 0 && IsStageMode(s.MeasMode) ? 1 : 0, cond.TeachingFile);
}

// Nothing is stored until the overwrite question has been answered, so a refusal leaves both the
// IRF and the lifetime condition unchanged.
bool MeasureCommands::AfterIrfOk(const CLifetimeMeasCond& dialogCond) {
  CDataManager& data = m_App.m_DataManager;
  const CDataManagerSettings& s = data.GetSettings();
  const size_t slot = static_cast<size_t>(s.UseBoard >= 0 && s.UseBoard < kBoardKindCount ? s.UseBoard : 0);
  CLifetimeMeasCond irf = dialogCond;
  irf.MultiEMWL = EMWL_SINGLE;
  // An IRF of the same condition is replaced by the measurement: ask first.
  // The profile condition is filled as the measurement will; when it
  // cannot be (no timing record), any IRF may be the one.
  const ConditionDialogs& hooks = m_App.m_ConditionDialogs;
  bool same = false;
  CMeasCondition mc;
  bool filled = false;
  // The hook takes precedence; the else branch builds the same kind of profile condition from the
  // device state.
  if (hooks.fillIrfCondition) {
    filled = hooks.fillIrfCondition(mc, irf);
  } else {
    ProfileFillState state = m_App.Devices().ProfileState();
    // Board and configuration must be set before TimingRecordOf is called, since it receives this
    // state to find the record.
    state.useBoard = s.UseBoard;
    state.boardConfig = s.BoardConfig;
    filled = FillProfileInfoFromLifetimeCond(mc, irf, true, state, TimingRecordOf(data, state));
  }
  same = filled ? data.FindIRFByCondition(mc) != nullptr : data.GetIRFProfileCount() > 0;
  if (same &&
      plat::MessageBox(res::LoadString(text::kIrfOverwrite), "", plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
    return false;
  *data.EditIRFMeasCond(slot) = irf;
  // The lifetime condition follows the accepted IRF, except for the fields that LifetimeFromIrf
  // restores from the current one.
  data.SetLifetimeMeasCond(LifetimeFromIrf(irf, data.GetLifetimeMeasCond()));
  return Start(kMeasTypeIrf, 0, "");
}

bool MeasureCommands::AfterSpectrumOk(const CSpectMeasCond& cond) {
  ShellDevices& d = m_App.Devices();
  CDataManager& data = m_App.m_DataManager;
  const CDataManagerSettings& s = data.GetSettings();
  int open = 0, automatic = 1;
  // The shutter is switched after the operator has closed the notice; there is no way to decline.
  if (d.ShutterState(open, automatic) && automatic == 0) {
    plat::MessageBox(res::LoadString(text::kShutterAutomatic), "", plat::MB_OK | plat::MB_ICONINFORMATION);
    d.SetShutterAutomatic();
  }
  const size_t slot = static_cast<size_t>(s.UseBoard >= 0 && s.UseBoard < kBoardKindCount ? s.UseBoard : 0);
  *data.EditSpectMeasCond(slot) = cond;
  int preScan = 0;
  // The question needs a step width below 5.0 and either a board that offers the pre-scan or an
  // external light. A step of 2.0 qualifies, while exactly 5.0 does not.
  if (cond.StepWidth < 5.0 && (boards::DescriptionOf(s.UseBoard).offersPreScan || d.UsesExternalLight()))
    preScan =
        plat::MessageBox(res::LoadString(text::kPreScan), "", plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES
            ? 1
            : 0;
  // Set for each spectrum, also with 0, so that a pre-scan chosen earlier does not carry over. It
  // must come before Start.
  d.SetScanFlags(preScan, 0);
  return Start(kMeasTypeSpectrum, cond.Multi != 0 && IsStageMode(s.MeasMode) ? 1 : 0, cond.TeachingFile);
}

// The common end of the three After...Ok methods. On failure the stage error decides the message:
// a value other than 0 reports the stage, and 0 reports the teaching files.
bool MeasureCommands::Start(int type, int useStage, const std::string& teaching) {
  ShellDevices& d = m_App.Devices();
  int stageError = 0;
  if (d.StartMeasurement(type, useStage, teaching, &stageError) == 1) {
    // Read after the start, so the buttons show the shutter as the started measurement left it.
    int open = 0, automatic = 1;
    d.ShutterState(open, automatic);
    if (m_Frame.setShutterButtons) m_Frame.setShutterButtons(open, automatic);
    return true;
  }
  plat::MessageBox(res::LoadString(stageError != 0 ? text::kStageDisconnected : text::kTeachingFilesFailed), "",
                   plat::MB_OK | plat::MB_ICONWARNING);
  return false;
}

void MeasureCommands::OnIntensityRegulation() {
  const ConditionDialogs& hooks = m_App.m_ConditionDialogs;
  if (hooks.intensityRegulation) hooks.intensityRegulation(Context(), m_Frame.setShutterButtons);
  // The buttons are refreshed once more after the dialog, also when no dialog was available.
  int open = 0, automatic = 1;
  if (m_App.Devices().ShutterState(open, automatic) && m_Frame.setShutterButtons)
    m_Frame.setShutterButtons(open, automatic);
}

void MeasureCommands::OnLightSourceSetting() {
  ShellDevices& d = m_App.Devices();
  const CDataManagerSettings& s = m_App.m_DataManager.GetSettings();
  const ConditionDialogs& hooks = m_App.m_ConditionDialogs;
  if (!hooks.lightSetting) {
    plat::MessageBox(res::Localized("The light source setting is not available.", "光源設定は使用できません。"), "",
                     plat::MB_OK | plat::MB_ICONWARNING);
    return;
  }
  // Must be read before the dialog runs, because it is the value to return to if the trigger check
  // is refused.
  const int lightBefore = d.ExternalLightIndex();
  if (hooks.lightSetting(Context()) != 1) return;
  auto failed = [] {
    plat::MessageBox(res::LoadString(text::kLightSourceIntegrationFailed), "", plat::MB_OK | plat::MB_ICONWARNING);
  };
  // The board that measures applies its timing where it is the board in use,
  // the module always in the configuration of the module alone.
  const boards::BoardDescription& board = boards::MeasuringBoardOf(s.UseBoard, s.BoardConfig);
  if (board.kind == s.UseBoard || s.BoardConfig == BOARD_CONFIG_TDC_ONLY) {
    const boards::TimingFlags f = board.lightTiming;
    auto apply = [&] {
      // A failure is reported but does not end the command; the trigger check and the update of
      // the frame still follow.
      if (d.ApplyTimingWith(board.kind, f.flag1, f.flag2, f.flag3) != 1) failed();
    };
    apply();
    // The operands are ordered on purpose: the trigger is checked even if the light source is
    // unchanged, but the old source is restored just when it differs. The second apply then loads
    // the timing for the restored source.
    if (board.checksTrigger && !TriggerAccepted(d) && d.ExternalLightIndex() != lightBefore) {
      d.SetExternalLightIndex(lightBefore);
      apply();
    }
  }
  if (m_Frame.updateLightSourceInfo) m_Frame.updateLightSourceInfo();
}

}  // namespace shell
