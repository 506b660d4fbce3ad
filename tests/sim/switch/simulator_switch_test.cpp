// The simulators' switch file: the commands of the user's own file run on
// the registered devices and the file goes; a file that is not plainly the
// user's own (a link, writable by others, another owner's, in a folder
// others may write, too large) is left alone and runs nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "sim/SimulatedDevices.h"
#include "sim/SimulatorSwitch.h"
#include "sim/zantor/control_unit.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The members are public because the lambdas in the case table reach them through a Switch&, which
// protected access would refuse inside a derived test class.
class Switch : public ::testing::Test {
 public:
  // The folder is made private first, since a switch file in a folder others may write is refused
  // whatever its own mode. The assertion ends a test before it can use a null unit.
  void SetUp() override {
    ::chmod(dir.path().c_str(), 0700);
    sim::RegisterSimulatedDevices(sim::SimulatorSettings{});
    unit = sim::SimulatedControlUnit();
    ASSERT_NE(unit, nullptr);
  }
  // The watcher stops before the devices are unregistered, so that it cannot run a command on
  // devices that are going away. StopSwitch also runs here for tests that never started the
  // watcher.
  void TearDown() override {
    sim::StopSwitch();
    unit.reset();
    sim::UnregisterSimulatedDevices();
  }
  // The file as the user writes it, with its mode.
  void Write(const std::string& text, mode_t mode = 0600) {
    // The temporary stream is flushed and closed at the end of this statement, and the chmod after
    // it sets the exact mode whatever the umask left.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
  }
  // symlink_status looks at the link itself, so a link counts as there even when its target is
  // gone.
  bool There() const { return fs::exists(fs::symlink_status(path)); }

  testsupport::TempDir dir{"sim-switch"};
  std::string path = dir / "Lumivex-simulator";
  std::shared_ptr<sim::zantor::ControlUnit> unit;
};

TEST_F(Switch, TheUsersFileRunsItsCommandsAndGoes) {
  Write("# a note\n\nCover Open\ninterrupt IRQ 5\nunplug toaster\ncover close # done\n");
  // Three of the four commands count: "unplug toaster" is refused, yet "cover close" after it
  // still runs, which the closed cover below confirms. The comment line, the blank line and the
  // trailing note count for nothing.
  EXPECT_EQ(sim::PollSwitchFile(path), 3);
  EXPECT_FALSE(There());
  EXPECT_TRUE(unit->State().coverClosed);
  // The cover's "CSW 1" and the interrupt asked for, in turn.
  EXPECT_EQ(unit->PendingInterrupts(), 2u);
  // Nothing there: nothing runs.
  EXPECT_EQ(sim::PollSwitchFile(path), 0);
}

TEST_F(Switch, CommandsOutsideItsListAreRefusedWithTheReason) {
  std::string why;
  EXPECT_FALSE(sim::RunSwitchCommand("unplug toaster", &why));
  EXPECT_EQ(why, "unplug unit, card, parvel or module");
  // The text has 17 bytes, one more than the limit.
  EXPECT_FALSE(sim::RunSwitchCommand("interrupt 0123456789ABCDEFG", &why));
  EXPECT_EQ(why, "an interrupt text of 1 to 16 bytes");
  EXPECT_FALSE(sim::RunSwitchCommand("open the pod bay doors", &why));
  EXPECT_EQ(why, "unknown command");
  EXPECT_TRUE(sim::RunSwitchCommand("silence unit"));
  EXPECT_TRUE(sim::RunSwitchCommand("answer unit"));
  EXPECT_TRUE(sim::RunSwitchCommand("silence card"));
  EXPECT_TRUE(sim::RunSwitchCommand("answer card"));
  EXPECT_TRUE(sim::RunSwitchCommand("silence module"));
  EXPECT_TRUE(sim::RunSwitchCommand("answer module"));
}

TEST_F(Switch, AFileNotPlainlyTheUsersOwnIsLeftAlone) {
  struct Case {
    const char* name;
    std::function<void(Switch&)> make;
  };
  // Each case spoils one property only. The oversized text has 2 + 5000 + 1 + 11 = 5014 bytes,
  // above the 4096 allowed.
  const Case cases[] = {
      {"writable by others", [](Switch& t) { t.Write("cover open\n", 0666); }},
      {"writable by the group", [](Switch& t) { t.Write("cover open\n", 0620); }},
      {"a link to the user's file",
       [](Switch& t) {
         // The target is itself a private file of the user, so the link is the only ground for
         // refusal.
         const std::string target = t.dir / "commands";
         std::ofstream(target) << "cover open\n";
         ::chmod(target.c_str(), 0600);
         fs::create_symlink(target, t.path);
       }},
      {"larger than 4 KiB", [](Switch& t) { t.Write("# " + std::string(5000, 'x') + "\ncover open\n"); }},
      {"in a folder others may write",
       [](Switch& t) {
         t.Write("cover open\n");
         ::chmod(t.dir.path().c_str(), 0777);
       }},
      {"a folder in its place", [](Switch& t) { fs::create_directory(t.path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A known start: if the cover is open after the poll, the refused file was run.
    unit->CloseCover();
    c.make(*this);
    // -1 means refused, unlike the 0 for no file at all.
    EXPECT_EQ(sim::PollSwitchFile(path), -1);
    EXPECT_TRUE(There()) << "not the user's to remove";
    EXPECT_TRUE(unit->State().coverClosed);
    ::chmod(dir.path().c_str(), 0700);
    // This clears a file, a link or a folder alike. A link left behind would make the next Write
    // go through to its target.
    fs::remove_all(path);
  }
}

TEST_F(Switch, AnotherOwnersFileIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser gives a file away";
  Write("cover open\n");
  ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
  EXPECT_EQ(sim::PollSwitchFile(path), -1);
  EXPECT_TRUE(There());
  EXPECT_TRUE(unit->State().coverClosed);
}

TEST_F(Switch, TheWatcherTakesTheFileWhileTheProgramRuns) {
  sim::StartSwitch(path);
  Write("cover open\n");
  // The wait ends as soon as the file goes; five seconds is only the limit for a watcher that
  // never takes it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (There() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(There());
  EXPECT_FALSE(unit->State().coverClosed);
  sim::StopSwitch();
  Write("cover close\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // two looks' time: none comes
  EXPECT_TRUE(There());
}

TEST(SwitchPath, TheUsersRuntimeFolderElseTheProgramsFolder) {
  const char* was = std::getenv("XDG_RUNTIME_DIR");
  // A copy is needed, because the setenv calls below may invalidate the pointer that getenv
  // returned.
  const std::string saved = was != nullptr ? was : "";
  testsupport::TempDir runtime{"sim-switch-runtime"};
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_EQ(sim::DefaultSwitchPath("/opt/lumivex"), runtime / "Lumivex-simulator");
  ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  // A relative runtime folder is passed over just like an unset one.
  EXPECT_EQ(sim::DefaultSwitchPath("/opt/lumivex"), "/opt/lumivex/Lumivex-simulator");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(sim::DefaultSwitchPath("/opt/lumivex"), "/opt/lumivex/Lumivex-simulator");
  // If the variable was not set before, the unsetenv above has already restored that state.
  if (was != nullptr) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
