// The application object of the offscreen platform for the shell's Qt
// tests, and scripted answers for message boxes.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/msgbox.h"

namespace shelltest {

// Answers boxes from the queue (then with their default, or what answer
// gives when it is set), recording each.
struct BoxScript {
  BoxScript();
  ~BoxScript();
  std::deque<int> answers;
  std::function<int(const plat::MessageBoxRequest&)> answer;
  std::vector<plat::MessageBoxRequest> asked;
  std::vector<std::string> Texts() const;
};

}  // namespace shelltest
