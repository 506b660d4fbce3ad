#pragma once
// Settings files that the fit libraries read beside the executable: a test
// runs itself again from a private folder that holds its own files (a copy of
// the test program and links to the libraries), so tests running at the same
// time never see each other's settings.
#include <map>
#include <string>

namespace sandbox {

// True inside such a run.
bool Inside();
// Called by the test inside the run, so that the caller knows it ran.
void MarkRan();
// Runs the test binary's tests matching filter from a new private folder
// holding files (name -> content); returns the exit status (0 = passed;
// -2 when no test marked itself as run).
// With hugeStack the run gets a stack limit of 1 TiB, which threads then take
// as their default stack size: starting a thread fails there.
int Run(const std::string& filter, const std::map<std::string, std::string>& files, bool hugeStack = false);

}  // namespace sandbox
