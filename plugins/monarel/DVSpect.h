#pragma once
// The model of one SP-series spectrograph: its features, its last known state,
// the commands that move it and the parsing of its answers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/sync.h"
#include "plugins/monarel/Monarel.h"
#include "plugins/monarel/SpectCtrl.h"

namespace monarel {

struct tagSPECTGRATING {
  int32_t turret;         // 1-based
  int32_t indexInTurret;  // 1-based
  char grooveDensity[128];
  char blaze[128];
  char blazeUnit[128];
};
static_assert(sizeof(tagSPECTGRATING) == 392);

enum SlitPort { kFrontEntrance = 0, kSideEntrance = 1, kFrontExit = 2, kSideExit = 3 };

struct SpectModelInfo {
  const char* name;
  int code;
  int turrets;
  int gratingsPerTurret;
  const char* gotoFormat;
  double step;
  bool homesSlits;
};
// The features of a model name (compared without case); null for an unknown name.
const SpectModelInfo* FindSpectModel(const std::string& name);

class CDVSpect {
 public:
  CDVSpect();
  ~CDVSpect();
  CDVSpect(const CDVSpect&) = delete;
  CDVSpect& operator=(const CDVSpect&) = delete;

  // Waits of the model (after a grating change); tests count them instead.
  void SetClock(plat::Clock* clock) { m_pClock = clock ? clock : &plat::SystemClock(); }
  void Wait(uint32_t ms) const;

  int SelectModel(const std::string& name);
  int GetModelCode() const { return m_ModelCode; }
  int GetTurretCount() const;
  int GetGratingsPerTurret() const;
  double GetWavelengthStep() const;
  int MaxGratingNumber() const;

  bool Connect(const std::string& port);
  bool Disconnect();
  CSpectCtrl& Transport() { return m_Ctrl; }

  void SetSlitEnable(SlitPort port, int enable) { m_SlitEnable[port] = enable; }
  int GetSlitEnable(SlitPort port) const { return m_SlitEnable[port]; }

  int SetWavelength(double nm);
  int SelectGrating(const tagSPECTGRATING& entry);
  int SetEntranceSlit(double um);
  int SetExitSlit(double um);
  int SetSlitWidth(SlitPort port, double um);
  int SetEntranceMirror(int v);
  int SetExitMirror(int v);
  // The set-up's mirror ports: -1 (no motor) is only kept, a motorised
  // mirror is sent to its port (0 front, 1 side).
  void SetupMirrors(int entrance, int exit);
  int HomeSlit(const std::string& name);
  int SetShutter(bool open);
  int ApplyParameter(const tagSPECTPARAM& record, bool byPosition);

  int ReadGratings();
  int ReadGratingNumber();
  double ReadWavelength();
  double ReadSlitWidth(SlitPort port);
  bool IsShutterClosed();
  bool ReadState();
  bool GetCurrentParameter(tagSPECTPARAM* out, bool readState, bool gratingAsPosition);

  double GetCurrentWavelength() const { return m_Wavelength; }
  int GetCurrentGrating() const { return m_Grating; }
  double GetEntranceSlitWidth() const;
  double GetExitSlitWidth() const;
  int GetEntranceMirrorState() const { return m_EntranceMirror; }
  int GetExitMirrorState() const { return m_ExitMirror; }
  double GetSlitWidth(SlitPort port) const { return m_SlitWidth[port]; }
  bool IsSlitAvailable(SlitPort port) const { return m_SlitAvailable[port] != 0; }
  // The mirror setters send commands (after the first ReadState).
  bool AreMirrorsAvailable() const { return m_EntranceMirrorAvailable != 0 && m_ExitMirrorAvailable != 0; }

  std::size_t GratingCount() const { return m_Gratings.size(); }
  const tagSPECTGRATING* GratingAt(std::size_t position) const;
  static int GratingNumberOf(const tagSPECTGRATING& entry, int gratingsPerTurret);
  int PositionOfGrating(int number) const;
  bool GetGratingCaption(int position, std::string* caption) const;
  int FindGratingByCaption(const char* text) const;
  bool EnsureListedGrating(int number);
  void ClearGratings() { m_Gratings.clear(); }

  static const char* SlitCommand(SlitPort port);

 private:
  bool Send(const std::string& command, char* answer = nullptr, std::size_t size = 0);
  int SetSideSlits(SlitPort front, SlitPort side, int mirror, double* noMirrorWidth, double x);

  CSpectCtrl m_Ctrl;
  int m_ModelCode = -1;
  std::vector<std::unique_ptr<tagSPECTGRATING>> m_Gratings;
  int m_Grating = 0;
  double m_Wavelength = 0.0;
  int m_SlitAvailable[4] = {0, 0, 0, 0};
  double m_SlitWidth[4] = {0, 0, 0, 0};
  double m_EntranceNoMirrorWidth = 0.0;
  double m_ExitNoMirrorWidth = 0.0;
  int m_EntranceMirrorAvailable = 0;
  int m_ExitMirrorAvailable = 0;
  int m_EntranceMirror = -1;
  int m_ExitMirror = -1;
  int m_SlitEnable[4] = {1, 1, 1, 1};
  std::vector<std::string> m_HomedSlits;  // each slit is homed once per process
  plat::Clock* m_pClock = &plat::SystemClock();
};

}  // namespace monarel
