#pragma once
// The Setup menu's commands: the parts of the automatic spectrum and
// lifetime file names, each edited on a copy of the data manager's record
// and kept on OK.
class CLumivexApp;

namespace shell {

void AddSetupCommands(CLumivexApp& app);

}  // namespace shell
