#pragma once
// The frame's side of the Easy Measurement: what the sequence asks of the
// frame and its views, and the frame's messages that drive it.
#include "app/program/EasyMeasurement.h"

class CLumivexApp;
class CMainFrame;
namespace plat::ui {
class MessageMap;
}

namespace shell {

class FrameEasyWindows : public program::EasyWindows {
 public:
  FrameEasyWindows(CLumivexApp& app, CMainFrame& frame) : m_App(app), m_Frame(frame) {}
  CDataManager& Data() override;
  bool AnisotropyKind() const override;
  bool SupportMode() const override;
  void SetSupportMode(bool on) override;
  void ActivateLifetimeView() override;
  void ActivateAnisotropyView() override;
  void ClearLifetimeData() override;
  void SpectrumFinished() override;
  void DecayViewsFinished() override;
  void FitAfterMeasurement(bool anisotropyView, int order) override;
  int SaveData() override;
  void PostContinue() override;
  void UpdateCommandUI() override;

 private:
  CLumivexApp& m_App;
  CMainFrame& m_Frame;
};

// WM_SM_SELECT_MODE, WM_SM_CONTINUE, WM_SM_CONTINUE_EMISSION and
// WM_EMWL_CURSOR_CHANGED.
void InstallEasyMessages(program::EasyMeasurement& easy, CLumivexApp& app, plat::ui::MessageMap& map);

}  // namespace shell
