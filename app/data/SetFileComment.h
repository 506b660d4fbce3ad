// The comment of a lifetime profile's set file: the names of the decay and
// of its IRF and the background-subtraction set-up, five lines of text.
#pragma once

#include <string>

#include "app/data/ProfileData.h"

// Fills text with the comment of profile. A profile whose BGSetup was never
// set first takes a copy of current (and stays not valid). Returns 1.
int WriteSetFileComment(CLifetimeProfData& profile, const BGSetupRecord& current, std::string& text);
// Reads a comment back into profile: 1 when every line was taken, 0 when a
// required line is missing or malformed (fields set so far stay).
int ParseSetFileComment(CLifetimeProfData& profile, const char* text);
