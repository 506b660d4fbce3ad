// Stops of a staged save at each of its steps, as a kill or a crash stops it:
// the save runs in a child process that is killed at the step asked for.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/core/staged_writes.h"

namespace testsupport {

// The steps save takes when it runs to its end (here, in this process).
inline int StagedSteps(const std::function<void()>& save) {
  int steps = 0;
  plat::SetStagedWritesStepHook([&steps] { ++steps; });
  save();
  plat::SetStagedWritesStepHook(nullptr);
  return steps;
}

// Runs save in a child killed at its step stop (from 0); true when the child
// was killed there, false when it ended first or could not run.
inline bool KilledAtStep(int stop, const std::function<void()>& save) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    int step = 0;
    plat::SetStagedWritesStepHook([&step, stop] {
      if (step++ == stop) ::raise(SIGKILL);
    });
    save();
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace testsupport
