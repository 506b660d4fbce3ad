// The program's log of one test: XDG_STATE_HOME points into a fresh folder
// for the life of the object (restored afterwards), so that what the code
// under test logs can be read back and nothing reaches the user's own log.
#pragma once

#include <stdlib.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

class ProgramLog {
 public:
  ProgramLog() {
    if (const char* old = ::getenv("XDG_STATE_HOME")) saved_ = old, had_ = true;
    ::setenv("XDG_STATE_HOME", dir_.path().c_str(), 1);
  }
  ~ProgramLog() {
    if (had_)
      ::setenv("XDG_STATE_HOME", saved_.c_str(), 1);
    else
      ::unsetenv("XDG_STATE_HOME");
  }
  ProgramLog(const ProgramLog&) = delete;
  ProgramLog& operator=(const ProgramLog&) = delete;

  // What the program's own log ("Lumivex.log") holds so far.
  std::string Text() const { return ReadBytes(dir_ / "Lumivex/Lumivex.log"); }

 private:
  TempDir dir_{"lumivex-log"};
  std::string saved_;
  bool had_ = false;
};

}  // namespace testsupport
