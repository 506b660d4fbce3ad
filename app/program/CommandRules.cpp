/*
 * Decides from a snapshot of the program's state whether a command is enabled. It changes nothing
 * and keeps no state, so the answer is only as current as the CommandState passed in.
 */
#include "app/program/CommandRules.h"

namespace program {

std::optional<bool> IsCommandEnabled(int id, const CommandState& s) {
  const bool idle = !s.running && !s.supportMode && !s.printing;
  // The polarizer matters only for the anisotropy kind: without one, an idle program with ready
  // devices passes for lifetime but not for anisotropy.
  const bool instrumentReady = idle && s.devicesReady && (!s.anisotropyKind || s.emissionPolarizer);
  switch (id) {
    case cmd::kEasyMeasurement:
    case cmd::kLightSourceSetting:
      return instrumentReady && !s.tdcTimingAdjust;
    case cmd::kIntensityRegulation:
      return instrumentReady;
    case cmd::kSpectrumMeasurement:
    case cmd::kLifetimeMeasurement:
    case cmd::kSave:
      return idle;
    case cmd::kIrfMeasurement:
      return idle && !s.anisotropyKind;
    case cmd::kTimeResolvedSpectrum:
      return idle && s.lifetimeProfiles > 0;
    case cmd::kCancel:
      return s.running;
    case cmd::kPause:
      return s.running && !s.printing;
    case cmd::kTile:
    case cmd::kSpectrumFileNames:
    case cmd::kLifetimeFileNames:
    case cmd::kAbout:
    case cmd::kFileNew:
    case cmd::kPageSetup:
    case cmd::kExit:
    case cmd::kPrint:
      return true;
    case cmd::kAniLogFolder:
      return s.anisotropyEnabled;
    case cmd::kFileOpen:
    case cmd::kFileSave:
    case cmd::kFileSaveAs:
      return !s.printing;
    case cmd::kCountingRate:
      return false;  // no handler
    case cmd::kTcc900Setting:
      return s.tcc900Menu && s.cardOpen && !s.running;
    case cmd::kSpectrographSetting:
      return s.monarelMenu && s.spectrographOpen && !s.running;
    case cmd::kQuillonSetting:
      return s.tdcMenu && s.tdcInitialized && !s.running;
    // An empty result is not the same as false: kShutterOpen, for example, ends here, and the
    // caller has to decide its state elsewhere.
    default:
      return std::nullopt;
  }
}

}  // namespace program
