#pragma once
// A message map: the table of message -> handler of one window, so that no
// view or dialog writes its own switch. Commands (WM_COMMAND) are looked up
// by control id and notification code, everything else by message number.
// A MappedTarget is a UI-thread message target that dispatches through its
// map.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/ui/ui_target.h"

namespace plat::ui {

constexpr uint32_t WM_COMMAND = 0x0111;

// Notification codes carried in the high word of a command's wParam.
constexpr int BN_CLICKED = 0;
constexpr int CBN_SELCHANGE = 1;
constexpr int EN_SETFOCUS = 0x0100;
constexpr int EN_KILLFOCUS = 0x0200;
constexpr int EN_CHANGE = 0x0300;

constexpr WPARAM MakeCommandWParam(int id, int code) {
  return (static_cast<WPARAM>(static_cast<uint16_t>(code)) << 16) | static_cast<uint16_t>(id);
}
constexpr int CommandId(WPARAM w) { return static_cast<int>(w & 0xFFFF); }
constexpr int CommandCode(WPARAM w) { return static_cast<int>((w >> 16) & 0xFFFF); }

class PLAT_API MessageMap {
 public:
  using Handler = std::function<LRESULT(WPARAM, LPARAM)>;
  using CommandHandler = std::function<void()>;
  using RangeHandler = std::function<void(int id)>;

  // An entry for a key that has one already replaces it, so a derived
  // window can take over an entry of its base.
  MessageMap& On(uint32_t msg, Handler handler);
  // A click (BN_CLICKED) or a menu command of id.
  MessageMap& OnCommand(int id, CommandHandler handler) { return OnNotify(id, BN_CLICKED, std::move(handler)); }
  // A notification code (EN_KILLFOCUS, ...) from control id.
  MessageMap& OnNotify(int id, int code, CommandHandler handler);
  // Clicks of the ids first..last (inclusive) that have no entry of their own.
  MessageMap& OnCommandRange(int first, int last, RangeHandler handler);

  template <class T>
  MessageMap& On(uint32_t msg, T* self, LRESULT (T::*fn)(WPARAM, LPARAM)) {
    return On(msg, [self, fn](WPARAM w, LPARAM l) { return (self->*fn)(w, l); });
  }
  template <class T>
  MessageMap& OnCommand(int id, T* self, void (T::*fn)()) {
    return OnCommand(id, [self, fn] { (self->*fn)(); });
  }
  template <class T>
  MessageMap& OnNotify(int id, int code, T* self, void (T::*fn)()) {
    return OnNotify(id, code, [self, fn] { (self->*fn)(); });
  }

  // Runs the entry for the message and stores its result (0 for commands);
  // false when the map has none.
  bool Dispatch(uint32_t msg, WPARAM wParam, LPARAM lParam, LRESULT* result) const;
  bool Handles(uint32_t msg, WPARAM wParam) const;

 private:
  struct Range {
    int first, last;
    RangeHandler handler;
  };
  const CommandHandler* FindCommand(int id, int code) const;
  const Range* FindRange(int id, int code) const;

  std::map<uint32_t, Handler> messages_;
  std::map<std::pair<int, int>, CommandHandler> commands_;  // (id, code)
  std::vector<Range> ranges_;                               // later ones win
};

// A message target on the UI thread whose handler is its map; a message the
// map does not hold goes to the fallback (0 without one).
class PLAT_API MappedTarget : public UiTarget {
 public:
  using Fallback = std::function<LRESULT(uint32_t, WPARAM, LPARAM)>;
  MappedTarget() = default;
  explicit MappedTarget(Fallback fallback) : fallback_(std::move(fallback)) {}
  ~MappedTarget() override;
  MessageMap& Map() { return map_; }
  const MessageMap& Map() const { return map_; }
  LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

 private:
  MessageMap map_;
  Fallback fallback_;
};

}  // namespace plat::ui
