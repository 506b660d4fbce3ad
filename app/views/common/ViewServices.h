#pragma once
// What every measurement view needs of the program, in one shape: each
// view's own services derive from it and add what only that view needs.
// The shell fills them; the list below says which the view does without.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/hook_list.h"
#include "platform/core/message.h"

class CDataManager;
namespace plat::ui {
class Dialog;
}

namespace views {

struct ViewServices {
  CDataManager* data = nullptr;
  std::function<bool()> measuring{};        // a measurement runs (worker alive or series pending)
  std::function<bool()> guided{};           // the guided measurement (Easy Measurement) runs
  std::function<plat::HWND()> mainFrame{};  // the main frame: saves on WM_SAVE_DATA, takes the reports
  std::function<bool()> stageConnected{};   // the XY stage is connected (stage columns of copies)
  std::function<bool()> printing{};         // the application's printing flag
  std::function<void(int)> setPrinting{};   // sets it for a print job
  // The name dialog of a rename: false when cancelled. The view's own dialog when empty.
  std::function<bool(std::string& name)> askName{};
  // Runs a set-up dialog modally; DoModal when empty. Tests replace it.
  std::function<int(plat::ui::Dialog&)> runDialog{};
  // Pops up a menu of (command, text) at the mouse; the chosen command or 0.
  // A plain menu when empty.
  std::function<int(const std::vector<std::pair<int, std::string>>&)> popupMenu{};

  bool Measuring() const { return measuring && measuring(); }
  bool Guided() const { return guided && guided(); }
  bool Printing() const { return printing && printing(); }
  bool StageConnected() const { return stageConnected && stageConnected(); }
  plat::HWND MainFrame() const { return mainFrame ? mainFrame() : nullptr; }
};

constexpr auto HooksOf(plat::hooks::Of<ViewServices>) {
  using namespace plat::hooks;
  using S = ViewServices;
  return List(Wired("data", &S::data), Wired("measuring", &S::measuring), Wired("guided", &S::guided),
              Wired("mainFrame", &S::mainFrame), Wired("stageConnected", &S::stageConnected),
              Wired("printing", &S::printing), Wired("setPrinting", &S::setPrinting), Defaulted("askName", &S::askName),
              Defaulted("runDialog", &S::runDialog), Defaulted("popupMenu", &S::popupMenu));
}
static_assert(plat::hooks::Listed<ViewServices>());

}  // namespace views
