#pragma once
// The simulators' outside switch: a small text file that the user writes
// while the program runs with LUMIVEX_SIMULATE=1, one command a line, so
// that the sample cover, the instrument's interrupts and a board that goes
// away or falls silent can be tried in the running program. The simulated
// devices watch the file, run what it says and remove it.
//
// Commands (words separated by blanks, case-insensitive; "#" starts a note):
//   cover open | cover close        the sample cover ("CSW 1" on opening)
//   interrupt <text>                the control unit raises the interrupt
//                                   text (up to 16 bytes), e.g. "IRQ 5"
//   unplug unit|card|parvel|module  the device is removed
//   silence unit|card|module        the device stops answering (the card:
//                                   its page reads fail)
//   answer unit|card|module         it answers again
//
// The file is the user's own: only a regular file (no link) owned by the
// user, not writable by group or others, of at most 4 KiB, in a folder
// that is the user's and not writable by others, is read; anything else is
// left alone and said once in the program's log.
#include <string>

namespace sim {

// $XDG_RUNTIME_DIR/Lumivex-simulator when the variable names a folder, else
// Lumivex-simulator in folder (the program's folder).
std::string DefaultSwitchPath(const std::string& folder);

// Watches path (about five times a second) until StopSwitch; a second start
// watches the new path instead.
void StartSwitch(const std::string& path);
void StopSwitch();

// Runs one command line on the registered devices; false, with the reason,
// when it is not understood or the device is not there.
bool RunSwitchCommand(const std::string& line, std::string* why = nullptr);

// One look at the file: when it is there and the user's own, its commands
// run and it is removed. The number of commands run; -1 when a file was
// there but refused.
int PollSwitchFile(const std::string& path);

}  // namespace sim
