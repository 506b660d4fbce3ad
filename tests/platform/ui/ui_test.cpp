/*
 * Tests how messages, calls, message boxes and file dialogs are run on the UI thread, above all
 * those that come from workers. One application serves the whole program, and it is created only
 * after a comma-decimal locale has been put into the environment, because the number test depends
 * on that order. In the typical test a worker makes requests while the main thread turns the event
 * loop in SpinUntil, and then the recorded results are compared. Scripts, reporters and lists of
 * past requests are shared by the process, so the fixture resets them around each test.
 */
#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/held_locks.h"
#include "platform/core/hiddenwnd.h"
#include "platform/core/msgbox.h"
#include "platform/core/sync.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_target.h"
#include "tests/support/program_log.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Stays empty when no such locale could be found or compiled. The locale test then skips its last
// check.
std::string g_commaLocale;          // a comma-decimal locale in force when the application started
std::filesystem::path g_localeDir;  // where it was compiled, if it was

// Makes a comma-decimal locale the environment's, compiling one into a
// temporary folder when the system has none installed.
void UseCommaDecimalLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
    // setlocale returns null for a locale the system lacks, so the first installed name wins.
    if (std::setlocale(LC_ALL, name)) {
      g_commaLocale = name;
      break;
    }
  }
  if (g_commaLocale.empty()) {
    // The process id keeps test programs that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("lumivex-ui-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Noted before localedef runs, so TearDown removes the folder even when the compilation fails.
    g_localeDir = dir;
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    // localedef can exit with an error status after mere warnings and still write the locale, so
    // existing output counts as success too.
    if (std::system(cmd.c_str()) == 0 || fs::exists(dir / "de_DE.UTF-8")) {
      ::setenv("LOCPATH", dir.c_str(), 1);
      // Only a locale that setlocale accepts is used. LOCPATH has to be set first, since that is
      // where the C library looks for it.
      if (std::setlocale(LC_ALL, "de_DE.UTF-8")) g_commaLocale = "de_DE.UTF-8";
    }
  }
  // Undoes the trial calls above. The process is back in the C locale, and only the LC_ALL
  // variable carries the choice on to the application's start.
  std::setlocale(LC_ALL, "C");
  if (!g_commaLocale.empty()) ::setenv("LC_ALL", g_commaLocale.c_str(), 1);
}

// Holds the one application object for all the tests. The locale has to be in the environment
// before that object is constructed, and the application has to be gone before the locale's folder
// is deleted.
class UiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    UseCommaDecimalLocale();
    app_ = std::make_unique<plat::ui::Application>(argc_, argv_);
  }
  void TearDown() override {
    app_.reset();
    if (!g_localeDir.empty()) {
      // With an error code, a folder that can't be removed doesn't throw out of the tear-down.
      std::error_code ec;
      fs::remove_all(g_localeDir, ec);
    }
  }

 private:
  // Qt needs argc and argv to stay valid as long as the application lives, so they are members,
  // declared before app_ and thus destroyed after it.
  int argc_ = 1;
  char name_[16] = "platform_ui";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<plat::ui::Application> app_;
};

// Registers the environment during static initialisation, before the tests are run. GoogleTest
// takes ownership of the object and deletes it, so it must not be deleted here.
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// Runs the UI event loop until pred() holds or the time-out passes.
bool SpinUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so one that came true during the last round still
  // counts, and it is tested at least once whatever the time-out.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Handles pending events for at most 5 ms and returns early when there are none, so the
    // condition is polled often.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Gives each test a clean start. Several tests install callbacks that refer to their own local
// variables, so a callback left in place would be called with dead references by a later test.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    SpinUntil([] { return true; });
  }
  // Null removes a script, reporter or handler. The lists of asked boxes and dialogs are emptied
  // because tests check their exact length.
  static void Reset() {
    plat::ui::SetMessageBoxScript(nullptr);
    plat::ui::SetFileDialogScript(nullptr);
    plat::ui::ClearAskedFileDialogs();
    plat::ui::SetErrorReporter(nullptr);
    plat::SetHeldLockHandler(nullptr);
    plat::ClearAskedMessageBoxes();
  }
};

// The application must keep number formatting in the C locale although the environment asks for a
// decimal comma. Under such a locale 0.5 would print as "0,5".
TEST_F(UiTest, NumbersStayInTheCLocale) {
  EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), "C");
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1lf", 0.5);
  EXPECT_STREQ(buf, "0.5");
  // With a decimal comma, atof would stop at the point and give 2.
  EXPECT_EQ(std::atof("2.25"), 2.25);
  // The checks above hold in either case. Only the comparison below needs the comma locale.
  if (g_commaLocale.empty()) GTEST_SKIP() << "no comma-decimal locale could be made";
  // The rest of the environment's locale is the user's.
  EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), g_commaLocale);
}

// The handler fills both vectors without a lock, which is sound only as long as each call runs on
// the UI thread, the same thread that reads them afterwards.
TEST_F(UiTest, WorkerPostsAndSendsRunOnTheUiThreadInOrder) {
  std::vector<plat::WPARAM> got;
  std::vector<bool> onUi;
  plat::ui::UiTarget target([&](uint32_t msg, plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
    got.push_back(w);
    onUi.push_back(plat::ui::IsUiThread());
    // Only the sent message gets a telling answer: the worker sends 50 and must get 500 back.
    return msg == plat::WM_USER + 2 ? static_cast<plat::LRESULT>(w * 10) : 0;
  });
  EXPECT_EQ(target.OwnerThread(), std::this_thread::get_id());
  std::atomic<plat::LRESULT> sent{-1};
  plat::Thread worker;
  worker.Start([&] {
    for (plat::WPARAM i = 0; i < 50; ++i) plat::PostMessage(&target, plat::WM_USER + 1, i, 0);
    sent = plat::SendMessage(&target, plat::WM_USER + 2, 50, 0);
    return 0u;
  });
  // The worker can't end by itself: its send waits for the UI thread, so events must be handled
  // here before joining makes sense.
  ASSERT_TRUE(SpinUntil([&] { return worker.Wait(0) == plat::kWaitObject0; }));
  EXPECT_EQ(sent.load(), 500);
  ASSERT_EQ(got.size(), 51u);
  for (plat::WPARAM i = 0; i <= 50; ++i) EXPECT_EQ(got[i], i);
  for (bool b : onUi) EXPECT_TRUE(b);
}

// Two threads send to each other at once. The UI thread sends 20 to the worker, whose handler
// sends 20 back to the UI thread and gets 21, and the doubled value 42 is the final answer. If a
// waiting UI thread didn't serve incoming sends, both would wait for ever.
TEST_F(UiTest, UiThreadWaitingOnAWorkerStillServesTheWorkersSends) {
  plat::ui::UiTarget ui([](uint32_t, plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
    return plat::ui::IsUiThread() ? static_cast<plat::LRESULT>(w + 1) : -1;
  });
  plat::HWND workerTarget = nullptr;
  plat::Event ready, stop;
  plat::Thread worker;
  worker.Start([&] {
    plat::QueueTarget t([&](uint32_t, plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
      // Asks the UI thread while the UI thread waits for this answer.
      return plat::SendMessage(&ui, plat::WM_USER, w, 0) * 2;
    });
    // Written before ready is set and read after it has been waited for, so the event makes the
    // pointer visible to the UI thread. The target is local to the worker, which keeps it alive
    // until stop is set.
    workerTarget = &t;
    ready.Set();
    while (!stop.IsSet()) t.PumpUntil([&] { return stop.IsSet(); }, 20ms);
    return 0u;
  });
  ready.Wait(plat::kInfinite);
  EXPECT_EQ(plat::SendMessage(workerTarget, plat::WM_USER, 20, 0), 42);
  // Set only once the answer is in. It ends the worker's pump loop, and the target goes away with
  // it.
  stop.Set();
  worker.Join();
}

TEST_F(UiTest, DestroyedUiTargetDropsQueuedPosts) {
  int calls = 0;
  auto target = std::make_unique<plat::ui::UiTarget>([&](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    ++calls;
    return 0;
  });
  plat::HWND h = target.get();
  // Accepted while the target lives, but not delivered yet, since no events are handled before the
  // target is destroyed.
  EXPECT_TRUE(plat::PostMessage(h, plat::WM_USER, 0, 0));
  target.reset();
  // The handle now points to a destroyed object. PostMessage has to recognise this and refuse it.
  EXPECT_FALSE(plat::PostMessage(h, plat::WM_USER, 0, 0));
  // The condition never holds, so events are handled for the full 50 ms, giving a post that was
  // wrongly kept time to show up.
  SpinUntil([] { return false; }, 50ms);
  EXPECT_EQ(calls, 0);
}

// The thread that creates a hidden window decides its kind: a UiTarget served by the event loop on
// the UI thread, a QueueTarget that needs pumping on a worker.
TEST_F(UiTest, HiddenWindowsOfTheUiThreadRunOnItsLoopOthersOnTheirQueue) {
  std::vector<std::thread::id> ran;
  // Used by both windows without a lock. The UI window's message has been handled before the
  // worker starts, and the worker is joined before the list is read again.
  auto handler = [&](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    ran.push_back(std::this_thread::get_id());
    return 0;
  };
  auto onUi = plat::CreateHiddenWindow(handler);
  ASSERT_TRUE(onUi);
  EXPECT_NE(dynamic_cast<plat::ui::UiTarget*>(onUi.get()), nullptr);
  plat::PostMessage(onUi.get(), plat::WM_USER, 0, 0);
  ASSERT_TRUE(SpinUntil([&] { return ran.size() == 1; }));  // no PumpThreadMessages needed
  EXPECT_EQ(ran[0], std::this_thread::get_id());

  bool queueTarget = false;
  size_t pumped = 0;
  plat::Thread worker;
  worker.Start([&] {
    auto w = plat::CreateHiddenWindow(handler);
    queueTarget = dynamic_cast<plat::QueueTarget*>(w.get()) != nullptr;
    plat::PostMessage(w.get(), plat::WM_USER, 0, 0);
    // Has to be called by the worker itself, as the window's messages wait in that thread's queue.
    // It returns how many it handled, here 1.
    pumped = plat::PumpThreadMessages();
    return 0u;
  });
  worker.Join();
  EXPECT_TRUE(queueTarget);
  EXPECT_EQ(pumped, 1u);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_NE(ran[1], std::this_thread::get_id());
}

// The first message throws and the second is an ordinary one. The second being handled shows that
// the exception neither left the event loop nor stopped it.
TEST_F(UiTest, ExceptionInAHandlerIsReportedAndTheLoopGoesOn) {
  std::vector<std::string> reported;
  plat::ui::SetErrorReporter([&](const std::string& what) { reported.push_back(what); });
  int after = 0;
  plat::ui::UiTarget target([&](uint32_t msg, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    if (msg == plat::WM_USER) throw std::runtime_error("bad index in list");
    ++after;
    return 0;
  });
  plat::PostMessage(&target, plat::WM_USER, 0, 0);
  plat::PostMessage(&target, plat::WM_USER + 1, 0, 0);
  ASSERT_TRUE(SpinUntil([&] { return after == 1; }));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "bad index in list");
}

TEST_F(UiTest, WorkersMessageBoxReachesTheScriptOnTheUiThreadAndWaitsForIt) {
  std::atomic<int> answer{0};
  plat::Thread worker;
  bool onUi = false;
  bool workerWaited = false;
  plat::MessageBoxRequest seen;
  plat::ui::SetMessageBoxScript([&](const plat::MessageBoxRequest& r) {
    onUi = plat::ui::IsUiThread();
    seen = r;
    // Gives a worker that failed to wait enough time to run on, so that the check on the next line
    // would catch it.
    plat::Sleep(20);
    // While the box is open the worker must still be running and answer must still hold its
    // starting 0.
    workerWaited = worker.Wait(0) == plat::kWaitTimeout && answer.load() == 0;
    return plat::IDNO;
  });
  worker.Start([&] {
    answer = plat::MessageBox("Board read failed", "Parvel", plat::MB_YESNO | plat::MB_ICONWARNING);
    return 0u;
  });
  ASSERT_TRUE(SpinUntil([&] { return worker.Wait(0) == plat::kWaitObject0; }));
  EXPECT_EQ(answer.load(), plat::IDNO);
  EXPECT_TRUE(onUi);
  EXPECT_TRUE(workerWaited);
  EXPECT_EQ(seen.text, "Board read failed");
  auto asked = plat::AskedMessageBoxes();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "Parvel");
  EXPECT_EQ(asked[0].answer, plat::IDNO);
}

// A worker that holds a lock marked as not to be held across a blocking call
// and asks the UI thread is reported, whichever way it asks; the UI thread's
// own calls run in place and are not.
TEST_F(UiTest, CallsOnTheUiThreadFromAWorkerHoldingAMarkedLockAreReported) {
  // Guards the reports, because the held-lock handler is called on the worker that makes the call.
  std::mutex m;
  std::vector<std::string> reports;
  plat::SetHeldLockHandler([&](const char* call) {
    std::lock_guard<std::mutex> lk(m);
    reports.emplace_back(call);
  });
  plat::ui::SetMessageBoxScript([](const plat::MessageBoxRequest&) { return plat::IDOK; });
  int ran = 0;
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"call", [&] { plat::ui::CallOnUiThread([&] { ++ran; }); }},
      {"message box", [] { plat::MessageBox("Board read failed", "Parvel", plat::MB_OK); }},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lk(m);
      reports.clear();
    }
    plat::Thread worker;
    worker.Start([&] {
      // The mark lasts until the worker's function returns, so it is in force during the call.
      plat::HeldLockMark mark;
      c.call();
      return 0u;
    });
    ASSERT_TRUE(SpinUntil([&] { return worker.Wait(0) == plat::kWaitObject0; })) << c.name;
    std::lock_guard<std::mutex> lk(m);
    ASSERT_FALSE(reports.empty()) << c.name;
    // Both cases expect the same name, so a message box asked for by a worker must go through
    // CallOnUiThread.
    EXPECT_EQ(reports.front(), "CallOnUiThread") << c.name;
  }
  EXPECT_EQ(ran, 1);  // a report does not stop the call
  {
    std::lock_guard<std::mutex> lk(m);
    reports.clear();
  }
  {
    plat::HeldLockMark mark;
    plat::ui::CallOnUiThread([&] { ++ran; });
    plat::MessageBox("Saved.", "", plat::MB_OK);
  }
  // The call has already run when CallOnUiThread returns, without any events being handled in
  // between.
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(reports.empty());
}

// Presses a button of the next message box that opens.
void PressWhenShown(std::function<void(QMessageBox*)> press) {
  // The function holds a pointer to itself so that it can set itself off again. That is a
  // reference cycle, which would never be freed unless it is broken once the box has been found.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [press, poll] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      press(box);
      *poll = nullptr;  // break the cycle
      return;
    }
    // The timer gets its own copy of the function, so clearing the shared one above doesn't
    // destroy the code that is running.
    QTimer::singleShot(5, *poll);
  };
  QTimer::singleShot(5, *poll);
}

// The button press is arranged before the box is asked for, since the box blocks its caller. The
// timer then fires in the event loop that runs while the box is open.
TEST_F(UiTest, RealMessageBoxShowsTheButtonsOfItsFlags) {
  QStringList buttons;
  QString title, text;
  bool noIsDefault = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  PressWhenShown([&](QMessageBox* box) {
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    for (auto* b : box->buttons()) buttons << b->text();
    // MB_DEFBUTTON2 makes the second button the default, which is No for a Yes and No box.
    noIsDefault = static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::No);
    box->button(QMessageBox::No)->click();
  });
  std::atomic<int> answer{0};
  plat::Thread worker;
  worker.Start([&] {
    answer =
        plat::MessageBox("Overwrite the IRF?", "Lumivex", plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_DEFBUTTON2);
    return 0u;
  });
  ASSERT_TRUE(SpinUntil([&] { return worker.Wait(0) == plat::kWaitObject0; }));
  EXPECT_EQ(answer.load(), plat::IDNO);
  EXPECT_EQ(title, "Lumivex");
  EXPECT_EQ(text, "Overwrite the IRF?");
  EXPECT_EQ(icon, QMessageBox::Question);
  EXPECT_EQ(buttons.size(), 2);
  EXPECT_TRUE(noIsDefault);

  // Escape on a box with Cancel answers Cancel; from the UI thread itself.
  PressWhenShown([](QMessageBox* box) { box->reject(); });
  EXPECT_EQ(plat::MessageBox("Save changes?", "Lumivex", plat::MB_YESNOCANCEL), plat::IDCANCEL);
}

// Qt's own texts follow the program's language: the message box's standard
// buttons and the file dialog's labels are Japanese under the Japanese
// interface, English again under the English one; a folder without Qt's
// Japanese catalogue leaves them English and says so in the program's log.
TEST_F(UiTest, QtsOwnTextsFollowTheProgramsLanguage) {
  testsupport::ProgramLog log;
  // With LUMIVEX_SHOTS set, the box and a file dialog are kept there.
  const char* shots = std::getenv("LUMIVEX_SHOTS");
  // Opens a real Yes and No box, collects the button texts and presses No. The buttons are looked
  // up by role, so their order doesn't depend on the desktop's layout.
  const auto yesNo = [shots](const char* name) {
    QStringList buttons;
    PressWhenShown([&](QMessageBox* box) {
      for (QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::No}) buttons << box->button(b)->text();
      if (shots != nullptr) box->grab().save(QString("%1/qt-message-box-%2.png").arg(shots, name));
      box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(plat::MessageBox("Overwrite the IRF?", "Lumivex", plat::MB_YESNO), plat::IDNO);
    return buttons;
  };
  struct Case {
    const char* name;
    bool japanese;
    std::string folder;
    bool loaded;
    QStringList buttons;
    QString lookIn;
  };
  // The order matters. The English case comes after the Japanese one, so it shows that the
  // translation is taken away again, and the last case asks for Japanese from a folder that has
  // none.
  const Case cases[] = {
      {"Japanese", true, {}, true, {"はい(&Y)", "いいえ(&N)"}, "アドレス:"},
      {"English again", false, {}, true, {"&Yes", "&No"}, "Look in:"},
      {"no Japanese catalogue there", true, "/nonexistent", false, {"&Yes", "&No"}, "Look in:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(plat::ui::UseQtJapanese(c.japanese, c.folder), c.loaded)
        << "Qt's Japanese translation (Debian package qt6-translations-l10n)";
    EXPECT_EQ(yesNo(c.name), c.buttons);
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), c.lookIn);
    if (shots != nullptr) {
      QFileDialog files(nullptr, "Save", "/tmp");
      files.setOption(QFileDialog::DontUseNativeDialog);
      files.setAcceptMode(QFileDialog::AcceptSave);
      files.show();
      SpinUntil([&] { return files.isVisible(); });
      files.grab().save(QString("%1/qt-file-dialog-%2.png").arg(shots, c.name));
    }
  }
  EXPECT_NE(log.Text().find("Qt's Japanese translation not found in /nonexistent"), std::string::npos);
  // The fixture's Reset doesn't touch the language, so it is put back here for the tests that
  // follow.
  plat::ui::UseQtJapanese(false);
}

TEST_F(UiTest, FileDialogsAreScriptedAndRecorded) {
  plat::ui::SetFileDialogScript([](const plat::ui::FileDialogRequest& r) -> std::optional<std::string> {
    EXPECT_TRUE(plat::ui::IsUiThread());
    switch (r.kind) {
      case plat::ui::FileDialogKind::Open:
        return "/data/run1.set";
      case plat::ui::FileDialogKind::Save:
        // The name "cancel" plays a user who closes the dialog without choosing. The other answer
        // has no extension, so GetSaveFileName has to add it.
        return r.fileName == "cancel" ? std::nullopt : std::optional<std::string>("/data/g1");
      case plat::ui::FileDialogKind::Folder:
        return "/data/sets";
    }
    return std::nullopt;
  });
  EXPECT_EQ(plat::ui::GetOpenFileName("Open", "/data", "Set Files (*.set)|*.set||"), "/data/run1.set");
  EXPECT_EQ(plat::ui::GetSaveFileName("Save", "/data", "g1", "G-factor Files (*.gfa) |*.gfa||", "gfa"),
            "/data/g1.gfa");  // the default extension is added to a bare name
  EXPECT_EQ(plat::ui::GetSaveFileName("Save", "/data", "cancel", "", ".gfa"), std::nullopt);
  std::optional<std::string> fromWorker;
  plat::Thread worker;
  worker.Start([&] {
    // ChooseFolder returns only when the script has answered on the UI thread, hence the event
    // loop below.
    fromWorker = plat::ui::ChooseFolder("Choose", "/data");
    return 0u;
  });
  ASSERT_TRUE(SpinUntil([&] { return worker.Wait(0) == plat::kWaitObject0; }));
  EXPECT_EQ(fromWorker, "/data/sets");

  auto asked = plat::ui::AskedFileDialogs();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].kind, plat::ui::FileDialogKind::Open);
  EXPECT_EQ(asked[0].caption, "Open");
  EXPECT_EQ(asked[0].folder, "/data");
  EXPECT_EQ(asked[0].filter, "Set Files (*.set)|*.set||");
  EXPECT_EQ(asked[1].defaultExtension, "gfa");
  // The record holds the final path with its extension, not the bare "/data/g1" that the script
  // gave.
  EXPECT_EQ(asked[1].answer, "/data/g1.gfa");
  // The caller passed ".gfa", so the leading dot must be dropped.
  EXPECT_EQ(asked[2].defaultExtension, "gfa");
  EXPECT_EQ(asked[2].answer, std::nullopt);
  EXPECT_EQ(asked[3].kind, plat::ui::FileDialogKind::Folder);
  plat::ui::ClearAskedFileDialogs();
  EXPECT_TRUE(plat::ui::AskedFileDialogs().empty());
}

// A Windows filter alternates labels and patterns between bars. In the second case the pattern
// list "*.dat;*.irf" replaces the bracketed part of the label, the semicolon becomes a space,
// "*.*" becomes "*" and the pairs are joined by ";;". An empty label takes the pattern as its
// text.
TEST(QtFilter, WindowsFiltersBecomeQtFilters) {
  const std::pair<const char*, const char*> cases[] = {
      {"G-factor Files (*.gfa) |*.gfa||", "G-factor Files (*.gfa)"},
      {"Data (*.dat)|*.dat;*.irf|All Files (*.*)|*.*||", "Data (*.dat *.irf);;All Files (*)"},
      {"Text|*.txt", "Text (*.txt)"},
      {"|*.csv||", "*.csv (*.csv)"},
      {"Images (*.png *.bmp)", "Images (*.png *.bmp)"},  // already Qt's form
      {"", ""},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(plat::ui::QtFilter(in), out) << in;
}

}  // namespace
