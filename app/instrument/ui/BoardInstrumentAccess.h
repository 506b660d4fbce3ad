#pragma once
// The instrument controller as the board dialogs drive it, and as the TCC900
// set-up dialog follows the card's direction. The board in use and the
// detector-failure flag stay with the program (the measurement manager and
// the main frame); they are read through the callbacks given.
#include <functional>

#include "app/boards/CountingBoard.h"
#include "app/boards/ui/BoardDialogPorts.h"
#include "app/boards/ui/TCC900SetupDialogs.h"
#include "app/instrument/Zantor.h"

class CZantorBoardInstrument : public IBoardDialogInstrument {
 public:
  // board: the board in use (its kind and TDC mode select the limits); may
  // be null. detectorFailed: the program's detector-failure flag.
  CZantorBoardInstrument(CZantor& zantor, CCountingBoard* board, std::function<bool()> detectorFailed = {})
      : m_Zantor(zantor), m_pBoard(board), m_DetectorFailed(std::move(detectorFailed)) {}

  int MoveIris(int position) override { return m_Zantor.MoveIris(position); }
  int GetIrisPosition() const override { return m_Zantor.Current().m_irisPosition; }
  int GetIrisMax() const override { return m_Zantor.m_nIrisStepMax; }
  int SetExcitation(bool on) override;
  int SetShutter(bool open) override { return m_Zantor.SetShutter(open ? 1 : 0); }
  bool HasShutterControl() const override { return m_Zantor.Current().m_shutterAuto != 0; }
  int GratingOrigin() override { return m_Zantor.GratingOrigin(); }
  int MoveGrating(double position) override;
  bool GratingNeedsOrigin() const override { return m_Zantor.Current().m_gratingAtOrigin == 0; }
  std::string GetErrorText(int result) const override;
  uint32_t GetCountingRateLimit(int mode) const override;
  uint32_t GetPMTProtectLimit(int mode) const override;
  bool DetectorFailed() const override { return m_DetectorFailed && m_DetectorFailed(); }
  bool IsDummy() const override { return m_Zantor.IsDummy(); }
  void SetIrisAuto(bool on) override { m_Zantor.Current().m_irisAuto = on ? 1 : 0; }

 private:
  int BoardKind() const;
  CZantor& m_Zantor;
  CCountingBoard* m_pBoard;
  std::function<bool()> m_DetectorFailed;
};

class CZantorTCC900Instrument : public ITCC900Instrument {
 public:
  explicit CZantorTCC900Instrument(CZantor& zantor) : m_Zantor(zantor) {}
  bool SetStartStopMode(int mode) override { return m_Zantor.SetStartStopMode(mode) == 0; }

 private:
  CZantor& m_Zantor;
};
