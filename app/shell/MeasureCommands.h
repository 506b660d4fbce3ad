#pragma once
// The three measurement commands of the main frame (spectrum, lifetime or
// anisotropy, IRF): the common frame around the condition dialog, the
// condition bookkeeping after OK and the start of the measurement manager.
// The condition dialogs belong to the measurement windows; the program
// hands them in as hooks.
#include <functional>
#include <string>

#include "app/data/AniMeasCond.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/data/MeasCondition.h"
#include "app/data/SpectMeasCond.h"
#include "platform/core/hook_list.h"

class CDataManager;
class CLumivexApp;
class CXYStage;
class CZantor;
class QWidget;

namespace shell {

// What a condition dialog is given besides its condition copy.
struct ConditionDialogContext {
  CZantor* instrument = nullptr;
  int useBoard = 0;
  CXYStage* stage = nullptr;
  CDataManager* data = nullptr;
  QWidget* parent = nullptr;
};

// The condition dialogs, each run modally on the copy it is given; 1 on OK.
// fillIrfCondition fills a profile condition from an IRF condition as the
// measurement will (false: not filled).
struct ConditionDialogs {
  std::function<int(CLifetimeMeasCond&, const ConditionDialogContext&)> lifetime;
  std::function<int(CAniMeasCondData&, const ConditionDialogContext&)> anisotropy;
  std::function<int(CLifetimeMeasCond&, const ConditionDialogContext&)> irf;
  std::function<int(CSpectMeasCond&, const ConditionDialogContext&)> spectrum;
  std::function<bool(CMeasCondition&, const CLifetimeMeasCond&)> fillIrfCondition;
  // The light-source set-up dialog; 1 on OK.
  std::function<int(const ConditionDialogContext&)> lightSetting;
  // The intensity regulation dialog; it keeps the shutter buttons with the
  // shutter while it runs.
  std::function<void(const ConditionDialogContext&, std::function<void(int open, int automatic)> setShutterButtons)>
      intensityRegulation;
  // The spectrum window drops its time-resolved spectra, the full-range
  // one too (a lifetime start that clears the data first).
  std::function<void()> clearTimeResolvedSpectra;
  // The time-resolved-spectrum window takes the data time range anew (a
  // lifetime start).
  std::function<void()> recomputeTimeSpectrumRange;
};

constexpr auto HooksOf(plat::hooks::Of<ConditionDialogs>) {
  using namespace plat::hooks;
  using S = ConditionDialogs;
  return List(Wired("lifetime", &S::lifetime), Wired("anisotropy", &S::anisotropy), Wired("irf", &S::irf),
              Wired("spectrum", &S::spectrum), Defaulted("fillIrfCondition", &S::fillIrfCondition),
              Wired("lightSetting", &S::lightSetting), Wired("intensityRegulation", &S::intensityRegulation),
              Wired("clearTimeResolvedSpectra", &S::clearTimeResolvedSpectra),
              Wired("recomputeTimeSpectrumRange", &S::recomputeTimeSpectrumRange));
}
static_assert(plat::hooks::Listed<ConditionDialogs>());

// What the commands change on the frame around them.
struct MeasureFrame {
  enum Combo { kMeasMenu, kMeasKind, kBoard };
  std::function<void()> disableButtons;
  std::function<void(Combo, bool enabled)> enableCombo;
  std::function<void(int open, int automatic)> setShutterButtons;
  std::function<void()> updateLightSourceInfo;
};

constexpr auto HooksOf(plat::hooks::Of<MeasureFrame>) {
  using namespace plat::hooks;
  using S = MeasureFrame;
  return List(Wired("disableButtons", &S::disableButtons), Wired("enableCombo", &S::enableCombo),
              Wired("setShutterButtons", &S::setShutterButtons),
              Wired("updateLightSourceInfo", &S::updateLightSourceInfo));
}
static_assert(plat::hooks::Listed<MeasureFrame>());

// The measurement types StartMeasurement takes.
inline constexpr int kMeasTypeSpectrum = 0, kMeasTypeLifetime = 1, kMeasTypeIrf = 2, kMeasTypeAnisotropy = 8;

// Whether a lifetime condition's stop condition ends a time-resolved set
// by time: emission mode 1 or 2 with its wavelengths from start, end and
// step, and a stop condition that measures time on the board in use.
bool IsTimeBasedStop(const CLifetimeMeasCond& cond, int useBoard, int boardConfig);
bool IsTimeBasedStop(const CSMCondition& cond, int useBoard, int boardConfig);
// The time-spectrum flags of an accepted lifetime condition: the
// time-based-stop flag (the full-range spectrum of the time-resolved set)
// and the correction flag of the settings.
void SetTimeSpectrumFlags(CDataManager& data, bool timeBased);

// The IRF condition that follows a new lifetime condition, and the lifetime
// condition that follows a new IRF condition.
CLifetimeMeasCond IrfFromLifetime(const CLifetimeMeasCond& lifetime, const CLifetimeMeasCond& irfBefore, int useBoard,
                                  int boardConfig);
CLifetimeMeasCond LifetimeFromIrf(const CLifetimeMeasCond& irf, const CLifetimeMeasCond& lifetimeBefore);

class MeasureCommands {
 public:
  MeasureCommands(CLumivexApp& app, MeasureFrame frame, QWidget* parent);

  void OnLifetimeMeasurement();
  void OnIrfMeasurement();
  void OnSpectrumMeasurement();
  // The light-source set-up, then the new light source's timing (and on
  // the Parvel board a check for its trigger).
  void OnLightSourceSetting();
  // The iris and shutter by hand; the shutter buttons then show the shutter.
  void OnIntensityRegulation();
  const MeasureFrame& Frame() const { return m_Frame; }

 private:
  enum class Kind { Spectrum, Lifetime, Irf };
  void Run(Kind kind);
  // 1 OK, 0 Cancel (or nothing to run); started: the measurement runs.
  int RunCondition(Kind kind, bool& started);
  bool AfterLifetimeOk(const CLifetimeMeasCond& cond, const CAniMeasCondData& ani);
  bool AfterIrfOk(const CLifetimeMeasCond& cond);
  bool AfterSpectrumOk(const CSpectMeasCond& cond);
  // True when the measurement manager started.
  bool Start(int type, int useStage, const std::string& teaching);
  void SendToViews(int enable);
  void EnableCombos(bool enabled);
  ConditionDialogContext Context();

  CLumivexApp& m_App;
  MeasureFrame m_Frame;
  QWidget* m_Parent;
};

}  // namespace shell
