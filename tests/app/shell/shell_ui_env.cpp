/*
 * Provides one application object for the whole test run and answers message boxes from a script.
 * The environment registers itself during static initialisation, so it is known before the tests
 * run. The box handler finds the current BoxScript through g_script, so keep one script alive at a
 * time.
 */
#include "tests/app/shell/shell_ui_env.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace shelltest {
namespace {

class ShellUiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<plat::ui::Application>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  // The argument data are declared before app_, so they are destroyed after it.
  int argc_ = 1;
  char arg0_[8] = "shell";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<plat::ui::Application> app_;
};

[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new ShellUiEnvironment);

BoxScript* g_script = nullptr;

}  // namespace

BoxScript::BoxScript() {
  g_script = this;
  plat::ui::SetMessageBoxScript([](const plat::MessageBoxRequest& r) {
    // A queued answer wins over the callback, and the callback over the default. The box is
    // recorded last, so the callback does not yet see it in asked.
    int answer = plat::DefaultAnswer(r.flags);
    if (g_script != nullptr) {
      if (!g_script->answers.empty()) {
        answer = g_script->answers.front();
        g_script->answers.pop_front();
      } else if (g_script->answer) {
        answer = g_script->answer(r);
      }
      g_script->asked.push_back(r);
    }
    return answer;
  });
}

BoxScript::~BoxScript() {
  plat::ui::SetMessageBoxScript(nullptr);
  g_script = nullptr;
}

std::vector<std::string> BoxScript::Texts() const {
  std::vector<std::string> out;
  for (const auto& r : asked) out.push_back(r.text);
  return out;
}

}  // namespace shelltest
