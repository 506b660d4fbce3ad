#pragma once
// The program's logs: plain text files of one line per event in
// $XDG_STATE_HOME/Lumivex/ (or ~/.local/state/Lumivex/). For failures that
// reach no caller who could report them (a settings write at shut-down).
#include <string>
#include <string_view>

#include "platform/core/api.h"

namespace plat {

// The program's own log, "Lumivex.log".
inline constexpr const char kProgramLog[] = "Lumivex";

// The folder of the logs; an XDG_STATE_HOME that is not absolute is not used.
PLAT_API std::string LogFolder();
// Appends "<UTC time> <text>" as one line to <name>.log in LogFolder(),
// creating folder and file as needed. Line breaks in text become blanks. The
// folder and the file are never reached through a link, and only a regular
// file is written. False when the line could not be written, or when name is
// not a plain file name.
PLAT_API bool AppendLogLine(std::string_view name, std::string_view text);

}  // namespace plat
