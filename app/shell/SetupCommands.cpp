#include "app/shell/SetupCommands.h"

#include "app/program/CommandRules.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/views/lifetime/LifetimeSaveSetupDlg.h"
#include "app/views/spectrum/SpectDialogs.h"

namespace shell {

namespace cmd = program::cmd;

void AddSetupCommands(CLumivexApp& app) {
  CMainFrame* frame = app.MainFrame();
  if (frame == nullptr) return;
  frame->SetCommandHandler(cmd::kSpectrumFileNames,
                           [&app, frame] { RunSpectrumSaveSetupDialog(app.m_DataManager.SpectrumSaveSetup, frame); });
  frame->SetCommandHandler(cmd::kLifetimeFileNames,
                           [&app, frame] { RunLifetimeSaveSetupDialog(app.m_DataManager.LifetimeSaveSetup, frame); });
}

}  // namespace shell
