/*
 * Finds the handler for a window message and runs it. A WM_COMMAND is tried first as an exact (id,
 * code) entry, then as an id range, and last, like other messages, by its message number. Handles
 * walks the same path as Dispatch without running a handler, so the two must be changed together.
 * MappedTarget sends its messages through the map and turns to its fallback when Dispatch returns
 * false.
 */
#include "platform/ui/message_map.h"

namespace plat::ui {

MessageMap& MessageMap::On(uint32_t msg, Handler handler) {
  messages_[msg] = std::move(handler);
  return *this;
}

MessageMap& MessageMap::OnNotify(int id, int code, CommandHandler handler) {
  commands_[{id, code}] = std::move(handler);
  return *this;
}

MessageMap& MessageMap::OnCommandRange(int first, int last, RangeHandler handler) {
  ranges_.push_back({first, last, std::move(handler)});
  return *this;
}

const MessageMap::CommandHandler* MessageMap::FindCommand(int id, int code) const {
  const auto it = commands_.find({id, code});
  // An entry holding an empty function counts as absent, so the search goes on to the ranges.
  return it != commands_.end() && it->second ? &it->second : nullptr;
}

const MessageMap::Range* MessageMap::FindRange(int id, int code) const {
  if (code != BN_CLICKED) return nullptr;
  // Newest first: with 100..200 added before 150..160, id 155 goes to the second range.
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it)
    if (it->handler && id >= it->first && id <= it->last) return &*it;
  return nullptr;
}

bool MessageMap::Handles(uint32_t msg, WPARAM wParam) const {
  if (msg == WM_COMMAND) {
    const int id = CommandId(wParam), code = CommandCode(wParam);
    if (FindCommand(id, code) || FindRange(id, code)) return true;
  }
  const auto it = messages_.find(msg);
  return it != messages_.end() && it->second;
}

bool MessageMap::Dispatch(uint32_t msg, WPARAM wParam, LPARAM lParam, LRESULT* result) const {
  // Handlers run from copies: one may change the map while it runs.
  if (msg == WM_COMMAND) {
    const int id = CommandId(wParam), code = CommandCode(wParam);
    if (const CommandHandler* h = FindCommand(id, code)) {
      const CommandHandler run = *h;
      run();
      if (result) *result = 0;
      return true;
    }
    if (const Range* r = FindRange(id, code)) {
      const RangeHandler run = r->handler;
      run(id);
      if (result) *result = 0;
      return true;
    }
  }
  const auto it = messages_.find(msg);
  if (it == messages_.end() || !it->second) return false;
  const Handler run = it->second;
  const LRESULT r = run(wParam, lParam);
  if (result) *result = r;
  return true;
}

// Unregisters here, while map_ and fallback_ still exist; the base destructor runs after both are
// gone.
MappedTarget::~MappedTarget() { Unregister(); }

LRESULT MappedTarget::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (map_.Dispatch(msg, wParam, lParam, &result)) return result;
  return fallback_ ? fallback_(msg, wParam, lParam) : 0;
}

}  // namespace plat::ui
