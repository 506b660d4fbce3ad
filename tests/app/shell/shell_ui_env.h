// The application object of the offscreen platform for the shell's Qt
// tests, and scripted answers for message boxes.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/core/msgbox.h"

namespace shelltest {

// Answers boxes from the queue (then with their default), recording each.
struct BoxScript {
  BoxScript();
  ~BoxScript();
  std::deque<int> answers;
  std::vector<plat::MessageBoxRequest> asked;
  std::vector<std::string> Texts() const;
};

}  // namespace shelltest
