/*
 * Connects two file-name commands of the main frame to their setup dialogs, writing the edited
 * copy back to the data manager only when the dialog returns 1.
 */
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
  // Without a frame no handler is installed. The handlers keep a reference to app and the frame
  // pointer, so both must outlive them.
  if (frame == nullptr) return;
  // The dialog edits a copy: the record is stored once it is confirmed.
  frame->SetCommandHandler(cmd::kSpectrumFileNames, [&app, frame] {
    CSpectrumSaveSetupData parts = app.m_DataManager.GetSpectrumSaveSetup();
    if (RunSpectrumSaveSetupDialog(parts, frame) == 1) *app.m_DataManager.EditSpectrumSaveSetup() = parts;
  });
  frame->SetCommandHandler(cmd::kLifetimeFileNames, [&app, frame] {
    CLifetimeSaveSetupData parts = app.m_DataManager.GetLifetimeSaveSetup();
    if (RunLifetimeSaveSetupDialog(parts, frame) == 1) *app.m_DataManager.EditLifetimeSaveSetup() = parts;
  });
}

}  // namespace shell
