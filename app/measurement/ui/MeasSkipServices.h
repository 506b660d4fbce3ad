#pragma once

#include <functional>

#include "app/boards/ui/ProgressDialogs.h"
#include "app/measurement/MeasManager.h"

// What the progress windows' Skip does to the measurement manager: its
// pause, skip and saved-instrument flags; restore brings back the shutter
// and excitation an interrupt saved (nothing when empty).
class CMeasSkipServices final : public IProgressServices {
 public:
  explicit CMeasSkipServices(CMeasManager& manager, std::function<void()> restore = {})
      : m_Manager(manager), m_Restore(std::move(restore)) {}
  void SetSkip() override { m_Manager.Skip(); }
  void SetPause(bool on) override { m_Manager.SetPauseFlag(on); }
  void ClearInstrumentSaved() override { m_Manager.ClearInstrumentSaved(); }
  bool TakeInstrumentSaved() override { return m_Manager.TakeInstrumentSaved(); }
  void RestoreShutterAndExcitation() override {
    if (m_Restore) m_Restore();
  }

 private:
  CMeasManager& m_Manager;
  std::function<void()> m_Restore;
};
