// Message maps: which entry a message or command reaches, and a mapped
// target that serves another thread's messages on the UI thread.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/sync.h"
#include "platform/ui/application.h"
#include "platform/ui/message_map.h"

namespace {

using plat::LPARAM;
using plat::LRESULT;
using plat::WPARAM;
using plat::ui::MakeCommandWParam;
using plat::ui::WM_COMMAND;

// Two distinct message ids for the tests below. kMsgB never gets an entry in a map, so it stands
// for a message that nobody mapped.
constexpr uint32_t kMsgA = plat::WM_USER + 10;
constexpr uint32_t kMsgB = plat::WM_USER + 11;

// The range 200 to 209 is added before the entry for 205 that lies inside it, yet 205 must reach
// its own entry. The plain WM_COMMAND entry must take only those commands that no command entry
// matches, such as 210 or an EN_CHANGE from 101.
TEST(MessageMap, EachMessageAndCommandReachesItsEntry) {
  std::vector<std::string> ran;
  plat::ui::MessageMap map;
  map.On(kMsgA,
         [&](WPARAM w, LPARAM l) -> LRESULT {
           ran.push_back("A");
           // Uses both parameters, so the result 2 + 3 = 5 shows that each one arrives and that
           // the return value reaches the caller.
           return static_cast<LRESULT>(w) + l;
         })
      .OnCommand(100, [&] { ran.push_back("click 100"); })
      .OnNotify(101, plat::ui::EN_KILLFOCUS, [&] { ran.push_back("kill focus 101"); })
      .OnCommandRange(200, 209, [&](int id) { ran.push_back("range " + std::to_string(id)); })
      .OnCommand(205, [&] { ran.push_back("click 205"); })
      .On(WM_COMMAND, [&](WPARAM, LPARAM) -> LRESULT {
        ran.push_back("other command");
        return 7;
      });

  struct Case {
    uint32_t msg;
    WPARAM w;
    LPARAM l;
    bool handled;
    LRESULT result;
    const char* ran;  // "" when nothing ran
  };
  const Case cases[] = {
      {kMsgA, 2, 3, true, 5, "A"},
      {kMsgB, 0, 0, false, -1, ""},
      {WM_COMMAND, MakeCommandWParam(100, plat::ui::BN_CLICKED), 0, true, 0, "click 100"},
      {WM_COMMAND, MakeCommandWParam(101, plat::ui::EN_KILLFOCUS), 0, true, 0, "kill focus 101"},
      // Another notification of 101 is not its kill-focus entry.
      {WM_COMMAND, MakeCommandWParam(101, plat::ui::EN_CHANGE), 0, true, 7, "other command"},
      {WM_COMMAND, MakeCommandWParam(200, plat::ui::BN_CLICKED), 0, true, 0, "range 200"},
      {WM_COMMAND, MakeCommandWParam(209, plat::ui::BN_CLICKED), 0, true, 0, "range 209"},
      {WM_COMMAND, MakeCommandWParam(205, plat::ui::BN_CLICKED), 0, true, 0, "click 205"},
      {WM_COMMAND, MakeCommandWParam(210, plat::ui::BN_CLICKED), 0, true, 7, "other command"},
      // A range takes clicks only.
      {WM_COMMAND, MakeCommandWParam(203, plat::ui::EN_CHANGE), 0, true, 7, "other command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "msg " << c.msg << " wParam " << std::hex << c.w);
    ran.clear();
    // Starts at a value no handler returns. The kMsgB case expects -1 back, so Dispatch must leave
    // the result alone when nothing matches, while a command handler without a return value must
    // set it to 0.
    LRESULT result = -1;
    EXPECT_EQ(map.Handles(c.msg, c.w), c.handled);
    EXPECT_EQ(map.Dispatch(c.msg, c.w, c.l, &result), c.handled);
    EXPECT_EQ(result, c.result);
    // Compares the whole list, so a second handler running for the same message fails, and so does
    // Handles if it runs the entry it only has to look for.
    EXPECT_EQ(ran, c.ran[0] ? std::vector<std::string>{c.ran} : std::vector<std::string>{});
  }
}

TEST(MessageMap, LaterEntryReplacesEarlierAndAHandlerMayReplaceItself) {
  plat::ui::MessageMap map;
  int base = 0, derived = 0;
  map.OnCommand(1, [&] { ++base; });
  map.OnCommand(1, [&] { ++derived; });  // a derived window takes the entry over
  // Passes no place for the result, which Dispatch must accept.
  map.Dispatch(WM_COMMAND, MakeCommandWParam(1, 0), 0, nullptr);
  EXPECT_EQ(base, 0);
  EXPECT_EQ(derived, 1);

  // The running handler is destroyed by its own replacement: it must not
  // run from the map's storage.
  std::string seen = "first";
  // The captured text lives inside the handler and is read after the handler has replaced its own
  // entry. At 64 characters it is too long for the usual in-place storage of a string, so a
  // handler destroyed too early would read freed memory.
  map.On(kMsgA, [&, text = std::string(64, 'x')](WPARAM, LPARAM) -> LRESULT {
    map.On(kMsgA, [](WPARAM, LPARAM) -> LRESULT { return 2; });
    seen = text;
    return 1;
  });
  LRESULT r = 0;
  ASSERT_TRUE(map.Dispatch(kMsgA, 0, 0, &r));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(seen, std::string(64, 'x'));
  ASSERT_TRUE(map.Dispatch(kMsgA, 0, 0, &r));
  EXPECT_EQ(r, 2);
}

// Twenty posts and then three sends from one worker must arrive in the order they were made, on
// the UI thread, with unmapped messages going to the fallback given to the constructor.
TEST(MappedTarget, ServesAWorkersMessagesOnTheUiThreadThroughItsMap) {
  std::vector<WPARAM> posted;
  std::vector<uint32_t> unmapped;
  bool allOnUi = true;
  plat::ui::MappedTarget target([&](uint32_t msg, WPARAM, LPARAM) -> LRESULT {
    unmapped.push_back(msg);
    return 99;
  });
  target.Map()
      .On(kMsgA,
          [&](WPARAM w, LPARAM) -> LRESULT {
            posted.push_back(w);
            allOnUi = allOnUi && plat::ui::IsUiThread();
            return 0;
          })
      .OnCommand(42, [&] { allOnUi = allOnUi && plat::ui::IsUiThread(); });
  // The starting value -1 differs from the expected answers 0, 0 and 99, so a send that gave
  // nothing back is noticed.
  std::atomic<LRESULT> sentA{-1}, sentB{-1}, sentCommand{-1};
  plat::Thread worker;
  worker.Start([&] {
    for (WPARAM i = 0; i < 20; ++i) plat::PostMessage(&target, kMsgA, i, 0);
    // A send returns only after its handler has run. Being made after the posts 0 to 19, it must
    // be handled as entry 20, which makes 21 entries in all.
    sentA = plat::SendMessage(&target, kMsgA, 20, 0);
    sentCommand = plat::SendMessage(&target, WM_COMMAND, MakeCommandWParam(42, 0), 0);
    sentB = plat::SendMessage(&target, kMsgB, 0, 0);
    return 0u;
  });
  while (worker.Wait(0) == plat::kWaitTimeout) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Called once the loop above has seen the worker end. Until then the main thread has to keep
  // handling events, because the worker's sends are answered there.
  worker.Join();
  EXPECT_EQ(sentA.load(), 0);
  EXPECT_EQ(sentCommand.load(), 0);
  EXPECT_EQ(sentB.load(), 99);  // the fallback's answer
  ASSERT_EQ(posted.size(), 21u);
  for (WPARAM i = 0; i <= 20; ++i) EXPECT_EQ(posted[i], i);
  // Exactly one entry: neither the kMsgA messages nor command 42 may reach the fallback as well.
  EXPECT_EQ(unmapped, std::vector<uint32_t>{kMsgB});
  EXPECT_TRUE(allOnUi);
}

}  // namespace
