#pragma once
// The commands of the main frame and the application, and the rule that
// enables each.
#include <optional>

namespace program {

namespace cmd {
inline constexpr int kEasyMeasurement = 1004;
inline constexpr int kSpectrumMeasurement = 1007;
inline constexpr int kLifetimeMeasurement = 1010;
inline constexpr int kIrfMeasurement = 1013;
inline constexpr int kTimeResolvedSpectrum = 1014;
inline constexpr int kSave = 1017;
inline constexpr int kIntensityRegulation = 1020;
inline constexpr int kLightSourceSetting = 1024;
inline constexpr int kCancel = 1066;
inline constexpr int kPause = 1068;
inline constexpr int kShutterOpen = 6057;
inline constexpr int kShutterClose = 6058;
inline constexpr int kTile = 57651;
inline constexpr int kSpectrumFileNames = 32788;
inline constexpr int kLifetimeFileNames = 32789;
inline constexpr int kAniLogFolder = 32799;
inline constexpr int kAbout = 57664;
inline constexpr int kFileNew = 57600;
inline constexpr int kFileOpen = 57601;
inline constexpr int kFileSave = 57603;
inline constexpr int kFileSaveAs = 57604;
inline constexpr int kPageSetup = 57606;
inline constexpr int kPrint = 57607;
inline constexpr int kExit = 57665;
inline constexpr int kToolBar = 59392;
inline constexpr int kStatusBar = 59393;
inline constexpr int kCountingRate = 32778;
inline constexpr int kTcc900Setting = 32772;
inline constexpr int kSpectrographSetting = 32775;
inline constexpr int kQuillonSetting = 32801;
}  // namespace cmd

// What the rules look at.
struct CommandState {
  bool running = false;  // a series runs or the worker has not ended
  bool supportMode = false;
  bool printing = false;
  bool devicesReady = false;
  bool anisotropyKind = false;
  bool emissionPolarizer = false;  // the instrument reports it connected
  bool tdcTimingAdjust = false;    // the TDC module in use (configuration 2/3) in timing adjustment
  int lifetimeProfiles = 0;
  bool anisotropyEnabled = false;  // AnisotrophyMeasure
  bool tcc900Menu = false, cardOpen = false;
  bool monarelMenu = false, spectrographOpen = false;
  bool tdcMenu = false, tdcInitialized = false;
};

// Whether the command is enabled; nullopt for a command without a rule of
// its own (the shutter buttons follow the shutter state; the view toggles).
std::optional<bool> IsCommandEnabled(int id, const CommandState& s);

}  // namespace program
