/*
 * Makes message targets through the installed factory, or else as queue targets recorded under the
 * creating thread's id, which is how PumpThreadMessages finds them. The record holds weak
 * references and so keeps no target alive.
 */
#include "platform/core/hiddenwnd.h"

#include <mutex>
#include <thread>
#include <vector>

namespace plat {

namespace {

struct Registry {
  std::mutex m;
  HiddenWindowFactory factory;
  std::vector<std::pair<std::thread::id, std::weak_ptr<QueueTarget>>> queues;
};

Registry& Reg() {
  static Registry* r = new Registry;  // outlives every library's static objects
  return *r;
}

}  // namespace

std::shared_ptr<MessageTarget> CreateHiddenWindow(HiddenWindowHandler handler) {
  Registry& r = Reg();
  HiddenWindowFactory factory;
  {
    std::lock_guard<std::mutex> lock(r.m);
    factory = r.factory;
  }
  // The factory gets a copy of handler, which stays intact for the queue target if null comes
  // back.
  if (factory)
    if (auto target = factory(handler)) return target;
  auto target = std::make_shared<QueueTarget>(std::move(handler));
  std::lock_guard<std::mutex> lock(r.m);
  std::erase_if(r.queues, [](auto& e) { return e.second.expired(); });
  r.queues.emplace_back(std::this_thread::get_id(), target);
  return target;
}

void SetHiddenWindowFactory(HiddenWindowFactory factory) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.m);
  r.factory = std::move(factory);
}

size_t PumpThreadMessages() {
  Registry& r = Reg();
  std::vector<std::shared_ptr<QueueTarget>> mine;
  {
    std::lock_guard<std::mutex> lock(r.m);
    for (auto& e : r.queues) {
      if (e.first != std::this_thread::get_id()) continue;
      if (auto t = e.second.lock()) mine.push_back(std::move(t));
    }
  }
  // Pumped with the registry unlocked, because a handler may create another hidden window, which
  // locks it.
  size_t n = 0;
  for (auto& t : mine) n += t->Pump();
  return n;
}

}  // namespace plat
