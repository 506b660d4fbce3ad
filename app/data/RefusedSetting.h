#pragma once
// Settings values that were not taken: a device refused them, or they lie
// outside what the device or its table allows. Each becomes one line of the
// program's log naming the file, the section, the key and the value as the
// file holds it, so that a start that fails (or goes on with a default) says
// which value to mend. A device with a log of its own writes the same line
// there too.
#include <string>

// "Settings value refused: [Time] Normal_Delay0=99 in /p/Lumivex.ini (why)".
// A missing key shows as "(missing)"; a long value is cut.
std::string RefusedSettingText(const std::string& file, const std::string& section, const std::string& key,
                               const std::string& why);
// Writes that line to the program's log and returns it.
std::string LogRefusedSetting(const std::string& file, const std::string& section, const std::string& key,
                              const std::string& why);
