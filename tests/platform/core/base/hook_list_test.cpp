/*
 * Holds the hook lists to two promises: a list covers the members of its struct, checked while
 * compiling, and a walk over a filled object reports them in list order. Each struct has a HooksOf
 * overload next to it, selected by the tag type Of<T>. Window's list takes in Common's through
 * BaseSet and reaches Dialogs' through its member, so one Walk over a Window passes through all
 * three lists.
 */
#include "platform/core/hook_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hooktest {

using plat::hooks::Empty;

struct Common {
  int* data = nullptr;
  std::function<void()> draw;
};
constexpr auto HooksOf(plat::hooks::Of<Common>) {
  using namespace plat::hooks;
  return List(Wired("data", &Common::data), Defaulted("draw", &Common::draw));
}

struct Dialogs {
  std::function<int()> open;
};
constexpr auto HooksOf(plat::hooks::Of<Dialogs>) {
  using namespace plat::hooks;
  return List(Wired("open", &Dialogs::open));
}

struct Window : Common {
  std::function<bool(int)> save;
  Dialogs dialogs;
  int rows = 0;
};
constexpr auto HooksOf(plat::hooks::Of<Window>) {
  using namespace plat::hooks;
  return List(BaseSet<Window, Common>(""), Wired("save", &Window::save), Wired("dialogs", &Window::dialogs),
              Value("rows", &Window::rows));
}

// A member added to a set and not to its list is caught at compile time.
struct Grown : Common {
  std::function<void()> added;
};
constexpr auto HooksOf(plat::hooks::Of<Grown>) {
  using namespace plat::hooks;
  return List(BaseSet<Grown, Common>(""));
}

static_assert(plat::hooks::Listed<Common>());
static_assert(plat::hooks::Listed<Window>());
// The list of Grown names its base but not its own member, so Listed has to be false here; were it
// true, a forgotten member would compile unnoticed.
static_assert(!plat::hooks::Listed<Grown>());

TEST(HookList, WalkVisitsBaseAndNestedSetsWithWhatEmptyMeans) {
  struct Seen {
    std::string path;
    Empty empty;
    bool set;
  };
  Window w;
  int value = 0;
  w.data = &value;
  w.dialogs.open = [] { return 1; };
  std::vector<Seen> seen;
  plat::hooks::Walk(
      w,
      [&seen](const std::string& path, Empty empty, bool set) {
        seen.push_back({path, empty, set});
      },
      "window.");
  // Base entries come before Window's own, and dialogs has no entry itself, only its inner hook.
  // rows counts as set although it is 0, because it is a plain value.
  const std::vector<Seen> expected = {
      {"window.data", Empty::kSkipsStep, true},  {"window.draw", Empty::kDefault, false},
      {"window.save", Empty::kSkipsStep, false}, {"window.dialogs.open", Empty::kSkipsStep, true},
      {"window.rows", Empty::kValue, true},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].path, expected[i].path);
    EXPECT_EQ(seen[i].empty, expected[i].empty) << seen[i].path;
    EXPECT_EQ(seen[i].set, expected[i].set) << seen[i].path;
  }
}

}  // namespace hooktest
